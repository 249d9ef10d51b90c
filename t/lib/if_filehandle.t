# requires: modules io
# The if pragma (a module used or not by a condition, import arguments,
# no if) and FileHandle (an IO::File under the older name, the exported
# constants and method functions).
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);

use if 1, 'POSIX' => qw(floor);
use if 0, 'No::Such::Module' => qw(anything);
is(floor(2.7), 2, 'use if with a true condition imports what is asked');
ok(!defined &main::ceil && !exists $INC{'No/Such/Module.tqk'} ? 1 : 0, 'only that; a false condition loads nothing');
{
    use if 1, 'strict';
    ok(!eval q{$undeclared = 1; 1} && $@ =~ /Global symbol/ ? 1 : 0, 'a pragma through if');
    no if 1, 'strict';
    ok(eval q{$undeclared2 = 1; 1} ? 1 : 0, 'no if calls unimport');
}
ok(!eval q{use if (1); 1} && $@ =~ /Too few arguments to 'use if'/ ? 1 : 0, 'a true condition without a module dies');

use FileHandle;
use FileHandle qw(autoflush);
my $dir = tempdir(CLEANUP => 1);
my $fh = FileHandle->new("> $dir/f");
ok($fh && $fh->isa('IO::File') && ref $fh eq 'FileHandle' ? 1 : 0, 'FileHandle->new opens a FileHandle, an IO::File');
$fh->print("one\n", "two\n");
$fh->close;
my $in = FileHandle->new("$dir/f", 'r') or die;
is(join('', $in->getlines), "one\ntwo\n", 'reading it back');
is(join(',', _IOFBF(), _IOLBF(), _IONBF()), join(',', IO::Handle::_IOFBF(), IO::Handle::_IOLBF(), IO::Handle::_IONBF()),
   'the buffering constants are exported');
my $out = FileHandle->new("> $dir/g") or die;
autoflush($out, 1);
print $out 'x';
is(-s "$dir/g", 1, 'autoflush as a function');
ok(!eval q{use FileHandle qw(no_such_name); 1} && $@ =~ /"no_such_name" is not exported by the FileHandle module/ ? 1 : 0,
   'a name it does not have dies');
my ($pr, $pw) = FileHandle::pipe();
$pw->autoflush(1);
print $pw "through the pipe\n";
close $pw;
is(ref($pr) . ' ' . scalar(<$pr>), "FileHandle through the pipe\n", 'FileHandle::pipe gives a reader and a writer');
done_testing();
