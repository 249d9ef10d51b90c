# requires: programs modules loops patterns
# MIME::QuotedPrint: escapes, trailing blanks, soft line breaks at 76
# columns, line ends and binary mode; the decoder's tolerance.
require "./t/lib/test.tqk";
use MIME::QuotedPrint;

my @encode = (
    # input, arguments after it, result, name
    ["foo bar  \n", [], "foo bar=20=20\n", 'trailing blanks are escaped'],
    ["tab\t\nx", [], "tab=09\nx=\n", 'a trailing tab too; no final newline gives a soft break'],
    ["line\n", [], "line\n", 'a final newline ends the text'],
    ["x=y\xe9\r\n", [], "x=3Dy=E9=0D\n", '"=", high bytes and carriage returns are escaped'],
    ['a' x 100, [], ('a' x 75) . "=\n" . ('a' x 25) . "=\n", 'a long line is broken after 75 characters'],
    [('a' x 74) . "\xe9b", [], ('a' x 74) . "=\n=E9b=\n", 'an escape never straddles a soft break'],
    [('a' x 73) . '=', [], ('a' x 73) . "=\n=3D=\n", 'an escape past column 72 starts a new line'],
    [('a' x 76) . "\n", [], ('a' x 76) . "\n", 'a line of exactly 76 characters'],
    ['x' x 80, ["\r\n"], ('x' x 75) . "=\r\n" . ('x' x 5) . "=\r\n", 'eol for soft and hard breaks'],
    ["a\nb", ["\n", 1], "a=0Ab=\n", 'binary mode escapes newlines'],
    ["a\nb c ", [''], 'a=0Ab c=20', 'an empty eol makes no line breaks'],
    ['', [], '', 'the empty string'],
);
my @decode = (
    ['=41=62=63=4a=4A', 'AbcJJ', 'escapes in upper and lower case'],
    ["soft=\nbreak", 'softbreak', 'a soft line break'],
    ["soft=  \r\nbreak", 'softbreak', 'a soft break with blanks and CR LF'],
    ['a=zz=', 'a=zz=', 'an "=" that starts nothing stays'],
    ["trail \t \nx", "trail\nx", 'blanks before a line end go'],
    ['end  ', 'end  ', 'blanks at the very end stay'],
    ["crlf\r\nlone\rcr", "crlf\nlone\rcr", 'CR LF becomes LF, a lone CR stays'],
);
plan(@encode + @decode + 2);
foreach my $c (@encode) {
    is(&encode_qp($c->[0], @{ $c->[1] }), $c->[2], $c->[3]);
}
foreach my $c (@decode) {
    is(decode_qp($c->[0]), $c->[1], $c->[2]);
}
my $text = join('', map { chr } 0 .. 255) x 3;
is(decode_qp(encode_qp($text)), $text, 'a round trip of every byte');
ok(!eval { encode_qp("\x{263a}"); 1 } && $@ =~ /^Wide character/, 'a character above 255 dies');
