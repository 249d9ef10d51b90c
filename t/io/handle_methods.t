# requires: io modules
# Handles are objects of IO::File, which inherits from IO::Handle and
# IO::Seekable from the start: loading IO::Handle alone gives every handle
# its methods.
require "./t/lib/test.tqk";
use IO::Handle;

is("@IO::File::ISA", "IO::Handle IO::Seekable Exporter", 'the classes IO::File starts with');
ok(!$INC{'IO/File.tqk'} && !$INC{'IO/Seekable.tqk'}, 'without loading IO::File');
my $old = STDOUT->autoflush(1);
ok(defined $old && $|, 'STDOUT->autoflush sets $|');
$| = 0;

my $file = "t/io/tmp-handle-methods-$$";
open(my $fh, '>', $file) or die "$file: $!";
ok($fh->opened, 'a lexical handle has the methods');
$fh->autoflush(1);
$fh->print("a", "b");
$fh->printf("%03d\n", 7);
is(-s $file, 6, 'print and printf through methods, flushed at once');
ok($fh->close, 'close');
ok(!$fh->opened, 'and it is closed');
open(FH, '<', $file) or die;
is(FH->getline, "ab007\n", 'a bareword handle reads through getline');
close FH;
unlink $file;
done_testing();
