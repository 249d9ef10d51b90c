# requires: programs modules io readline patterns
# A code reference as $TarqIO::encoding::fallback: the methods then leave
# their source as it was, and the layer still reads and writes every
# character once, the bad ones through the callback, characters cut at a
# chunk's end whole, and the ends of the input and the output reported.
require "./t/lib/test.tqk";
use Encode ();
plan(5);

my $file = "/tmp/tq_fallback_code_$$";
END { unlink $file }
sub slurp {
    my ($layers, $from) = @_;
    open(my $fh, "<$layers", $from) or die "open: $!";
    local $/;
    my $s = <$fh>;
    close $fh;
    return $s;
}

$TarqIO::encoding::fallback = sub { sprintf "<%02X>", $_[0] };
# 1500 times four bytes: characters of two bytes fall across the chunks.
my $bytes = ("a\xC3\xA9\xFF" x 1500) . "\xE2\x82";
my $want = ("a\x{e9}<FF>" x 1500) . "<E2><82>";
open(my $o, '>:raw', $file) or die;
print $o $bytes;
close $o;
is(slurp(':encoding(UTF-8)', $file) eq $want ? 1 : 0, 1, 'a file read through the callback');
is(slurp(':encoding(UTF-8)', \$bytes) eq $want ? 1 : 0, 1, 'an in-memory file read through the callback');
my $sj = "ab\x82\xA0\x88";
is(slurp(':encoding(shiftjis)', \$sj), "ab\x{3042}<88>", 'a double-byte set, cut off at the end');

$TarqIO::encoding::fallback = sub { sprintf "[%X]", $_[0] };
my $out = '';
open(my $w, '>:encoding(latin1)', \$out) or die;
print $w "x\x{263a}\x{e9}" for 1 .. 1000;
ok(eval { close $w; 1 }, 'the close finds nothing left');
is($out eq ("x[263A]\xE9" x 1000) ? 1 : 0, 1, 'writing: every character once, the unmapped ones through the callback');
