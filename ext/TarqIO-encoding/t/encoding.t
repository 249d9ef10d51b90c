# requires: programs modules io readline loops patterns
# :encoding layers: reading and writing through Encode objects, across
# chunk boundaries, with fallbacks, unknown names, tell, binmode, and an
# encoding written in the language that needs whole lines.
require "./t/lib/test.tqk";
use Encode qw(encode decode);

my $file = "/tmp/tq_encoding_$$";
END { unlink $file }

sub put_bytes { open(my $fh, '>', $file) or die; binmode($fh); print $fh $_[0]; close $fh }
sub get_bytes { open(my $fh, '<', $file) or die; binmode($fh); local $/; my $b = <$fh>; close $fh; $b }
sub read_all {
    my ($layers) = @_;
    open(my $fh, "<$layers", $file) or die "open $layers: $!";
    local $/;
    my $text = <$fh>;
    close $fh;
    return $text;
}

# An encoding of the language: upper case on the way out, lower case on
# the way in; it needs whole lines and holds back a trailing "|".
package My::Upper;
our @ISA = ('Encode::Encoding');
our $encodes = 0;
sub decode { my ($self, $bytes) = @_; $_[1] = ''; return lc $bytes }
sub encode {
    my ($self, $str) = @_;
    $encodes++;
    my $rest = $str =~ s/\|\z// ? '|' : '';
    $_[1] = $rest;
    return uc $str;
}
sub needs_lines { 1 }
Encode::define_encoding(bless({Name => 'my-upper'}, 'My::Upper'), 'my-upper');
package main;

plan(16);

# A byte that does not decode comes back as its escape (the default
# fallback), not as U+FFFD.
put_bytes("caf\xE9\n");
is(read_all(':encoding(ascii)'), "caf\\xE9\n", 'ascii with the default fallback escapes a bad byte');

# UTF-16 with a mark, longer than a chunk, with a surrogate pair split
# between the first two chunks: the mark is read once, the pair whole.
my $text = ('x' x 510) . "\x{1f600}" . join('', map { chr(0x3b1 + $_ % 20) . "\n" } 1 .. 800) . "end\x{e9}\n";
put_bytes(encode('UTF-16', $text));
ok(read_all(':encoding(UTF-16)') eq $text, 'UTF-16 with a mark reads across chunk boundaries');

# UTF-8 with a three-byte character cut by the chunk boundary.
my $u8 = ('y' x 1023) . "\x{263a}" . ('z' x 2000) . "\n";
put_bytes(encode('UTF-8', $u8));
ok(read_all(':encoding(UTF-8)') eq $u8, 'UTF-8 with a character split between chunks');

# Writing: characters longer than the buffer, an astral character split at
# the buffer's end, come out as the encoding's bytes.
my $out_text = ('w' x 1021) . "\x{1f600}" . ('v' x 3000) . "\x{e9}\n";
open(my $w, '>:encoding(UTF-16LE)', $file) or die;
print $w $out_text;
close $w;
ok(get_bytes() eq encode('UTF-16LE', $out_text), 'UTF-16LE writes across buffer boundaries');

# A character the table cannot hold is written as its escape.
open($w, '>:encoding(iso-8859-1)', $file) or die;
print $w "caf\x{e9} \x{263a}\n";
close $w;
is(get_bytes(), "caf\xE9 \\x{263a}\n", 'an unmappable character is written as its escape');

# tell after a partial read gives the position of the first unread
# character below.
put_bytes(encode('UTF-8', "l\x{e9}ne1\nline2\n"));
open(my $r, '<:encoding(UTF-8)', $file) or die;
my $line = <$r>;
is($line, "l\x{e9}ne1\n", 'a line is read');
is(tell($r), 7, 'tell counts the bytes below');
is(scalar(<$r>), "line2\n", 'and reading goes on from there');
close $r;

# binmode without a layer removes the encoding layer.
put_bytes("\xC3\xA9\n");
open($r, '<:encoding(UTF-8)', $file) or die;
binmode($r);
is(length(scalar(<$r>)), 3, 'binmode pops the layer: bytes again');
close $r;

# In-memory files under an encoding layer.
my $mem = encode('UTF-16BE', "mem\x{263a}\n");
open($r, '<:encoding(UTF-16BE)', \$mem) or die;
is(scalar(<$r>), "mem\x{263a}\n", 'an in-memory file decodes');
close $r;

# An unknown name: the push fails with EINVAL and a warning.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    ok(!open(my $bad, '<:encoding(no-such-code)', $file), 'an unknown encoding fails the open');
    ok(grep({ /^Cannot find encoding "no-such-code"/ } @warned), 'with the warning');
}

# The language's encoding: needs_lines means one encode per line, and a
# character it cannot finish is refused at close.
$My::Upper::encodes = 0;
open($w, '>:encoding(my-upper)', $file) or die;
print $w "ab\ncd\n";
is($My::Upper::encodes, 2, 'two lines, two encode calls');
close $w;
is(get_bytes(), "AB\nCD\n", 'and both lines are written');
is(read_all(':encoding(my-upper)'), "ab\ncd\n", 'decode reads them back');
open($w, '>:encoding(my-upper)', $file) or die;
print $w "x|";
ok(!eval { close $w; 1 } && $@ =~ /^Close with partial character/, 'close refuses a partial character');
