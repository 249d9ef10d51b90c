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
