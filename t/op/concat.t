# requires: programs loops
# Concatenation into the op's target: byte strings and numbers of every
# kind on either side, one op's target reused by results of other kinds
# (UTF-8, longer, shorter), an operand twice, a lexical target, and the
# numbers keeping their values after their strings were made.
require "./t/lib/test.tqk";

my @cases = (
    # left, right, result
    [ "k", 4711, "k4711" ],
    [ -12, "x", "-12x" ],
    [ 18446744073709551615, "", "18446744073709551615" ],
    [ 0.5, 1e21, "0.51e+21" ],
    [ "", "", "" ],
    [ "\x{263a}", "a", "\x{263a}a" ],
    [ "ab", "\xe9", "ab\xe9" ],
    [ "a" x 40, "b" x 40, "a" x 40 . "b" x 40 ],
    [ 3, 4, "34" ],
    [ "\xe9", "\x{100}", "\xe9\x{100}" ],
    [ "k", -9223372036854775808, "k-9223372036854775808" ],
);
for my $round (1, 2) {
    for my $n (0 .. $#cases) {
        my ($l, $r, $want) = @{ $cases[$n] };
        my $got = $l . $r;
        ok($got eq $want ? 1 : 0, "round $round, case $n: the string");
        is(length($got), length($want), "round $round, case $n: the length");
    }
}

my $i = 41;
my $s = "n" . $i;
$i++;
is("$s $i " . ($i + 1), "n41 42 43", "an integer keeps its value after its string was made");
my $d = 2.5;
$s = $d . "";
$d *= 2;
is("$s $d", "2.5 5", "so does a double");
my $t = "ab";
is($t . $t, "abab", "one operand on both sides");
my @built;
for my $k (1 .. 3) {
    my $x = "k" . $k;
    push @built, \$x;
}
is(join(",", map { $$_ } @built), "k1,k2,k3", "a lexical target in a loop, each a value of its own");
"abc" =~ /(b)/;
is("<" . $1 . ">", "<b>", "a capture variable");
{
    package Up;
    use overload '""' => sub { uc ${ $_[0] } }, '.' => sub { my ($a, $b, $swap) = @_; $swap ? "$b+" . uc($$a) : uc($$a) . "+$b" };
}
my $o = bless \(my $v = "obj"), 'Up';
is("x" . $o, "x+OBJ", "an overloaded operand");
done_testing();
