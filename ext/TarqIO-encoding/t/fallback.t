# requires: programs modules io readline patterns
# $TarqIO::encoding::fallback set before the layer module loads is the
# check value of the layers; an error of the encoding dies through the
# I/O operation and leaves the next handle working.
require "./t/lib/test.tqk";
use Encode ();
$TarqIO::encoding::fallback = Encode::FB_CROAK();
plan(4);

my $bytes = "ok\n\xE9\n";
open(my $in, '<:encoding(ascii)', \$bytes) or die "open: $!";
is($TarqIO::encoding::fallback, 1, 'loading the layer keeps the value set before');
# The layer decodes a chunk at a time: the bad byte kills the first read.
ok(!eval { my $l = <$in>; 1 } && $@ =~ /^ascii "\\xE9" does not map to Unicode/, 'a bad byte dies under FB_CROAK');
close $in;

my $out = '';
open(my $o, '>:encoding(ascii)', \$out) or die;
print $o "a\x{263a}\n";
ok(!eval { close $o; 1 } && $@ =~ /^"\\x\{263a\}" does not map to ascii/, 'so does a character that cannot be written');
open($o, '>:encoding(ascii)', \$out) or die;
print $o "plain\n";
close $o;
is($out, "plain\n", 'and the next handle writes');
