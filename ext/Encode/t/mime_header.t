# requires: programs modules loops patterns
# The encoded words of mail headers: decoding Base64 and Q words of any
# charset, the blanks between words, folded lines and words left as they
# are; encoding in words of at most 75 characters that split no character.
require "./t/lib/test.tqk";
use Encode qw(encode decode find_encoding);

my @decode = (
    ['=?UTF-8?B?w6llIQ==?=',                           "\x{e9}e!"],
    ['=?utf-8?q?caf=C3=A9_au_lait?=',                  "caf\x{e9} au lait"],
    ['=?ISO-8859-1?Q?=E9t=E9?= time',                  "\x{e9}t\x{e9} time"],
    ['Re: =?UTF-8?B?5p2x5Lqs?=  x',                    "Re: \x{6771}\x{4eac}  x"],
    ["=?UTF-8?Q?a?= \t =?UTF-8?Q?b?=",                 'ab'],
    ["=?UTF-8?Q?a?=\r\n =?UTF-8?Q?b?=",                'ab'],
    ["=?UTF-8?Q?a?= x =?UTF-8?Q?b?=",                  'a x b'],
    ["plain\n\ttext",                                  "plain\ttext"],
    ['=?UTF-8*en?Q?tag?=',                             'tag'],
    ['=?no-such-charset?Q?x?= =?UTF-8?Q?y?=',          '=?no-such-charset?Q?x?= y'],
    ['=?UTF-8?B?not base64?=',                         '=?UTF-8?B?not base64?='],
    ['=?UTF-8?X?x?= 1 + 1 =? 2',                       '=?UTF-8?X?x?= 1 + 1 =? 2'],
    ['',                                               ''],
);
foreach my $c (@decode) {
    is(decode('MIME-Header', $c->[0]), $c->[1], "decode '$c->[0]'");
}

my @encode = (
    ['MIME-Header', "caf\x{e9}",   '=?UTF-8?B?Y2Fmw6k=?='],
    ['MIME-B',      'a b',         '=?UTF-8?B?YSBi?='],
    ['MIME-Q',      "caf\x{e9} ?", '=?UTF-8?Q?caf=C3=A9_=3F?='],
    ['MIME-Q',      'x_y=z',       '=?UTF-8?Q?x=5Fy=3Dz?='],
    ['MIME-Q',      '',            '=?UTF-8?Q??='],
);
foreach my $c (@encode) {
    is(encode($c->[0], $c->[1]), $c->[2], "$c->[0] of '$c->[1]'");
}

# long texts of characters of one to four bytes: every word fits, none
# splits a character, and each decodes back
my $long = join('', map { ("a", "\x{e9}", "\x{6771}", "\x{1f600}")[$_ % 4] x ($_ % 5) } 1 .. 60);
foreach my $name ('MIME-Header', 'MIME-Q') {
    my $e = encode($name, $long);
    my @words = split(/\r\n /, $e);
    ok(@words > 3, "$name: the long text takes several words");
    my @long = grep { length($_) > 75 } @words;
    is(scalar(@long), 0, "$name: no word is longer than 75");
    my @split = grep { my $d = decode('MIME-Header', $_); $d eq '' || $d =~ /\x{fffd}/ } @words;
    is(scalar(@split), 0, "$name: each word decodes alone");
    is(decode('MIME-Header', $e), $long, "$name: the long text decodes back");
}

is(find_encoding('mime-q')->name, 'MIME-Q', 'the names are found in any case');
done_testing();
