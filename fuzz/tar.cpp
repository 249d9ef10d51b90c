/* Tar archives: the input is an archive (plain, or gzip-compressed when
 * it begins as gzip does) read by Archive::Tar from an in-memory handle;
 * its entries are listed and their contents fetched, and the archive is
 * written again (to a string, never to files) and read back, which must
 * give the same regular files with the same contents (one that does not
 * aborts, so the fuzzer keeps it like a crash).  Nothing is extracted. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Archive::Tar ();
sub FUZZ::broken { print STDERR "tar: $_[0]\n"; kill 'ABRT', $$ }
sub FUZZ::files {
    my ($tar) = @_;
    return join "\0", map { ($_->full_path, $_->get_content) } grep { $_->type eq '0' } $tar->get_files;
}
sub FUZZ::one {
    open my $fh, '<', \$_[0] or return;
    my $tar = Archive::Tar->new;
    $tar->read($fh) or return;
    my @names = $tar->list_files;
    my @props = $tar->list_files([qw(name size mode mtime type linkname uname gname)]);
    my @contents = map { $tar->get_content($_) } @names[0 .. ($#names < 20 ? $#names : 19)];
    my $data = $tar->write;
    return unless defined $data;
    open my $again, '<', \$data or return;
    my $back = Archive::Tar->new;
    FUZZ::broken('the archive written does not read back') unless defined $back->read($again);
    FUZZ::broken('the files read back differ') unless FUZZ::files($back) eq FUZZ::files($tar);
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 1 << 15)
