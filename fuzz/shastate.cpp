/* Digest::SHA's state texts: the input is written to a file and loaded
 * as a state; one that loads is fed more data, dumped and digested. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Digest::SHA ();
my $file = ($ENV{TMPDIR} || '/tmp') . "/tq-fuzz-shastate-$$";
sub FUZZ::one {
    open my $fh, '>', $file or die "$file: $!";
    binmode $fh;
    print $fh $_[0];
    close $fh;
    my $sha = Digest::SHA->load($file);
    unlink $file;
    return unless $sha;
    $sha->add("abc" x 50);
    my $copy = $sha->clone;
    $copy->dump($file);
    unlink $file;
    my $hex = $sha->hexdigest;
    my $b64 = $copy->b64digest;
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
