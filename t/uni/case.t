# requires: string-ops loops
# Case mapping beyond ASCII goes through the Unicode tables, with the
# multi-character mappings of the special casing data.
require "./t/lib/test.tqk";

sub u { my $s = $_[0]; utf8::upgrade($s); return $s }

my @cases = (
    # function, input, expected, name
    ["uc", u("\x{e9}t\x{e9}"), "\x{c9}T\x{c9}", "Latin-1 letters in a UTF-8 string"],
    ["lc", u("\x{c0}\x{de}"), "\x{e0}\x{fe}", "lower case of Latin-1 capitals"],
    ["uc", "\x{3b1}\x{3b2}\x{3c9}", "\x{391}\x{392}\x{3a9}", "Greek"],
    ["lc", "\x{410}\x{42f}", "\x{430}\x{44f}", "Cyrillic"],
    ["uc", u("stra\x{df}e"), "STRASSE", "sharp s upper-cases to two letters"],
    ["uc", "\x{149}", "\x{2bc}N", "n preceded by apostrophe"],
    ["lc", "\x{130}", "i\x{307}", "capital I with dot above"],
    ["ucfirst", "\x{1c6}x", "\x{1c5}x", "title case differs from upper case"],
    ["uc", "\x{263a}", "\x{263a}", "a character without case maps to itself"],
    ["lcfirst", "\x{391}BC", "\x{3b1}BC", "lcfirst"],
);
plan(scalar(@cases) + 2);
for my $c (@cases) {
    my ($f, $in, $want, $name) = @$c;
    my $got = $f eq "uc" ? uc($in) : $f eq "lc" ? lc($in) : $f eq "ucfirst" ? ucfirst($in) : lcfirst($in);
    is($got, $want, $name);
}
is(length(uc("\x{df}\x{100}")), 3, "the length counts the expanded characters");
is(uc("abc\x{101}"), "ABC\x{100}", "ASCII and wider characters together");
