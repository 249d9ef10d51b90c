# requires: patterns loops
# Unicode property classes in patterns.
require "./t/lib/test.tqk";

my @cases = (
    # pattern, subject, matches?
    ['\p{IsAlpha}', "\x{3b1}", 1],
    ['\p{IsAlpha}', "\x{663}", 0],
    ['\p{Lu}', "\x{391}", 1],
    ['\p{Lu}', "\x{3b1}", 0],
    ['\p{Ll}', "\x{3b1}", 1],
    ['\p{L&}', "\x{1c5}", 1],
    ['\p{Greek}', "\x{3a9}", 1],
    ['\p{Script=Latin}', "\x{100}", 1],
    ['\p{InCyrillic}', "\x{416}", 1],
    ['\P{Lu}', "\x{3b1}", 1],
    ['\p{^Lu}', "\x{391}", 0],
    ['\w', "\x{4e00}", 1],
    ['\d', "\x{663}", 1],
    ['\s', "\x{2028}", 1],
    ['[\p{Lu}\d]', "\x{663}", 1],
    ['[[:alpha:]]', "\x{3b1}", 1],
    ['[[:^alpha:]]', "\x{3b1}", 0],
    ['[[:^alpha:]]', "\x{663}", 1],
    ['[[:digit:]x]', "\x{663}", 1],
    ['[\w]', "\x{4e00}", 1],
    ['[^\w]', "\x{4e00}", 0],
    ['\p{Uppercase_Letter}', "A", 1],
    ['\p{White_Space}', "\x{3000}", 1],
    # the class words without "Is", and their ASCII-only Posix forms
    ['\p{Word}', "\x{4e00}", 1],
    ['\p{Word}', "-", 0],
    ['\p{Alnum}', "\x{663}", 1],
    ['\p{ASCII}', "\x7f", 1],
    ['\p{ASCII}', "\x{e9}", 0],
    ['\p{XDigit}', "f", 1],
    ['\p{Print}', " ", 1],
    ['\p{Graph}', " ", 0],
    ['\p{Blank}', "\t", 1],
    ['\p{PosixAlpha}', "z", 1],
    ['\p{PosixAlpha}', "\x{3b1}", 0],
    ['\p{PosixDigit}', "\x{663}", 0],
    ['\p{IsPosixPunct}', "\$", 1],
    ['\p{PosixPunct}', "\x{2010}", 0],
    ['\p{PosixSpace}', "\x0b", 1],
    ['\p{PosixWord}', "_", 1],
    ['\P{PosixUpper}', "a", 1],
);
plan(scalar(@cases) + 2);
for my $c (@cases) {
    my ($re, $s, $want) = @$c;
    my $got = $s =~ /^$re$/ ? 1 : 0;
    is($got, $want, "$re against U+" . sprintf("%04X", ord $s));
}
sub InVowels { return "0061\n0065\n0069\n006F\n0075\n" }
ok("e" =~ /\p{InVowels}/ && "x" !~ /\p{InVowels}/, "a property the program defines");
ok(!eval { "a" =~ /\p{NoSuchProperty}/; 1 } && index($@, "Can't find Unicode property definition") >= 0,
   "an unknown property is an error");
