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

# The format state of a handle through methods.
our $item;
format ITEM_TOP =
top @<
$%
.
format ITEM =
- @<<
$item
.
format OTHER =
other @<<
$item
.
my $out = '';
open(my $mem, '>', \$out) or die;
$mem->format_name('ITEM');
$mem->format_top_name('ITEM_TOP');
is($mem->format_lines_per_page(3), 60, 'format_lines_per_page gives the old length');
my $ff = $mem->format_formfeed("==\n");
for (qw(a b c)) { $item = $_; write $mem; }
$item = 'd';
$mem->format_write('OTHER');
$mem->format_formfeed($ff);
is($out, "top 1\n- a\n- b\n==\ntop 2\n- c\nother d\n", 'pages through the names, length and form feed set');
is($mem->format_page_number . ' ' . $mem->format_lines_left, '2 0', 'format_page_number and format_lines_left');
is($mem->format_name, 'main::ITEM', 'format_write leaves the format name as it was');
is(select(), 'main::STDOUT', 'and the selected handle');
close $mem;
done_testing();
