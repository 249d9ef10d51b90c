# requires: programs modules loops patterns
# ISO-2022-JP: the escape sequences of each set both ways, characters
# that have no place in it, and a mail header of encoded words in it.
require "./t/lib/test.tqk";
use Encode qw(encode decode find_encoding);

# text, its bytes as hex
my @both = (
    ["\x{65e5}\x{672c}",            '1b2442467c4b5c1b2842'],
    ["a \x{30c6}\x{30b9}\x{30c8} b", '61201b2442254625392548 1b28422062'],
    ["\x{3042}\n\x{3044}",           '1b244224221b28420a1b244224241b2842'],
    ["plain ascii",                  '706c61696e206173636969'],
    ["\x{a5}1",                     '1b284a5c1b284231'],
    ['',                             ''],
);
foreach my $c (@both) {
    (my $hex = $c->[1]) =~ s/ //g;
    is(unpack('H*', encode('iso-2022-jp', my $s = $c->[0])), $hex, "encode of " . join(' ', map { sprintf '%x', ord } split //, $c->[0]));
    is(decode('iso-2022-jp', pack('H*', $hex)), $c->[0], "decode of $hex");
}
# JIS X 0201 Roman and katakana, the older escape for JIS X 0208, bytes
# outside the sets
is(decode('iso-2022-jp', "\e(J\x5c\x7e\e(B"), "\x{a5}\x{203e}", 'JIS X 0201 Roman');
is(decode('iso-2022-jp', "\e(I\x31\x32\e(B"), "\x{ff71}\x{ff72}", 'JIS X 0201 katakana');
is(decode('iso-2022-jp', "\e\$\@\x46\x7c\e(B"), "\x{65e5}", 'ESC $ @');
is(decode('iso-2022-jp', "a\xe9b"), "a\x{fffd}b", 'a byte above 0x7F');
is(encode('iso-2022-jp', my $e = "x\x{20ac}y"), 'x?y', 'a character it has not');
ok(!eval { encode('iso-2022-jp', my $f = "\x{20ac}", Encode::FB_CROAK); 1 } && $@ =~ /does not map to iso-2022-jp/,
   'and with FB_CROAK');
is(find_encoding('ISO-2022-JP')->name, 'iso-2022-jp', 'the name in any case');
is(find_encoding('iso-2022-jp')->mime_name, 'ISO-2022-JP', 'its MIME name');
is(decode('MIME-Header', '=?iso-2022-jp?b?GyRCRnxLXDhsJE4lRiU5JUgbKEI=?='),
   "\x{65e5}\x{672c}\x{8a9e}\x{306e}\x{30c6}\x{30b9}\x{30c8}", 'an encoded word of a header');
done_testing();
