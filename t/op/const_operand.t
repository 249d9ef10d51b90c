# requires: programs
# A constant right operand of +, - and the numeric comparisons: plain
# integers, the edges where the integer result does not fit, other kinds
# of left operand (strings, doubles, unsigned, undef, tied, overloaded),
# the assignment forms, and a constant reached from two places.
require "./t/lib/test.tqk";
use warnings;

my ($max, $min, $big) = (9223372036854775807, -9223372036854775808, 18446744073709551615);
my ($i, $s, $f, $neg) = (41, "10", 1.5, -3);
my @cases = (
    [$i + 1, 42, "integer plus a constant"],
    [$i - 1, 40, "integer minus a constant"],
    [$neg - 5, -8, "negative minus a constant"],
    [$max + 1, "9223372036854775808", "the largest integer plus one becomes unsigned"],
    [$min - 1, -9.22337203685478e+18, "the smallest integer minus one becomes a double"],
    [$big - 1, 18446744073709551614, "an unsigned value minus a constant"],
    [$s + 1, 11, "a numeric string"],
    [$f + 1, 2.5, "a double"],
    [$i - 1.5, 39.5, "a double constant"],
    [join(",", $i < 42, $i < 41, $i <= 41, $i <= 40, $i > 40, $i > 41, $i >= 41, $i >= 42), "1,,1,,1,,1,",
     "the four orderings at each side of equal"],
    [join(",", $i == 41, $i == 42, $i != 42, $i != 41), "1,,1,", "equality and inequality"],
    [join(",", $big > 1, $max < -1, $f < 2, $s == 10), "1,,1,1", "comparisons of other kinds"],
);
is("$_->[0]", "$_->[1]", $_->[2]) for @cases;

# A left operand that is no lexical (a call's result, an element), run
# twice each: the same edges, through the constant's own function for
# each op.
sub id { $_[0] }
for my $run (1, 2) {
    my ($inf, @e) = (9**9**9, $max, $min, $big, "10", 1.5, -3, 41, 3.0);
    my $nan = $inf - $inf;
    my @got = (id($max) + 1, $e[1] - 1, id($big) - 1, id("10") + 1, $e[4] + 1, id(-3) - 5, id(41) - 1, $e[7] + 1,
               id(1.5) - 1.5, id($min) + -1, id($max) - -1, id($inf) - 1 == $inf);
    is("@got", "9223372036854775808 -9.22337203685478e+18 18446744073709551614 11 2.5 -8 40 4 0"
       . " -9.22337203685478e+18 9223372036854775808 1", "sums of a value on the stack and a constant, run $run");
    is(join(",", id(41) < 42, id(41) < 41, id(41) <= 41, id(41) > 41, id(41) >= 41, id(41) == 41, id(41) != 41,
            id($big) > 1, id($max) < -1, id(1.5) < 2, id("10") == 10, id($min) < 0, id($nan) < 1, id($nan) != 1,
            id($inf) > 1e308, id(2.5) >= 2.5, id(2.5) == 2),
       "1,,1,,1,1,,1,,1,1,1,,1,1,1,", "comparisons of a value on the stack with a constant, run $run");
}

# Doubles against a constant, each op run twice (its target is ready the
# second time): a double with a fraction on either side, whole doubles,
# infinity and not-a-number.
my ($w, $inf) = (3.0, 9**9**9);
my $nan = $inf - $inf;
my @d = ($f, $w, $nan, $inf);
for my $run (1, 2) {
    my @dbl = (
        [$d[0] + 1, 2.5], [$d[0] - 2, -0.5], [$d[0] + 0.25, 1.75], [$d[1] + 0.5, 3.5], [$d[1] - 1, 2],
        [$d[1] + 1.5, 4.5], [($f * 2) - 0.5, 2.5],
        [join(",", $d[0] < 2, $d[0] <= 1.5, $d[0] > 1.4999, $d[0] >= 1.5001, $d[0] == 1.5, $d[0] != 1.5), "1,1,1,,1,"],
        [join(",", $d[1] < 3.5, $d[1] == 3, $d[1] != 3.25), "1,1,1"],
        [join(",", $d[2] < 1.5, $d[2] > 1.5, $d[2] == 1.5, $d[2] != 1.5, $d[2] <= 0.5, $d[2] >= 0.5), ",,,1,,"],
        [join(",", $d[3] > 1.5, -$d[3] < 0.5, $d[3] - 0.5 == $inf), "1,1,1"],
    );
    is(join(" ", map { $_->[0] } @dbl), join(" ", map { $_->[1] } @dbl), "doubles and a constant, run $run");
}

# The op's own target is reused: results pushed in a loop stay apart.
my @r;
push @r, $_ - 1 for 1 .. 3;
is("@r", "0 1 2", "each result is its own value");
my $x = 5;
$x -= 1;
$x += 10;
is($x, 14, "the assignment forms");
my ($t, $u) = (0, 7);
is(join(",", ($t || $u) - 1, ($u || $t) - 1, ($t && $u) + 1), "6,6,1", "a constant reached from both sides of a condition");

my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };
my $undef;
my $r = $undef - 1;
$r = id($undef) + 2;
my $word = "abc";
$r = $word + 1;
$r = $undef < 1;
chomp(@warn);
is(scalar(@warn), 4, "four warnings");
ok($warn[0] =~ /^Use of uninitialized value \$undef in subtraction \(-\)/ ? 1 : 0, "undef names the op: $warn[0]");
ok($warn[1] =~ /^Use of uninitialized value in addition \(\+\)/ ? 1 : 0, "an undefined result: $warn[1]");
ok($warn[2] =~ /^Argument "abc" isn't numeric in addition \(\+\)/ ? 1 : 0, "a word names the op: $warn[2]");
ok($warn[3] =~ /^Use of uninitialized value \$undef in numeric lt \(<\)/ ? 1 : 0, "in a comparison: $warn[3]");

package Counted;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return 10 * ++$$s }
package Num;
use overload '+' => sub { "plus($_[1]," . ($_[2] ? "swapped" : "in order") . ")" },
    '-' => sub { "minus($_[1])" }, '<' => sub { "lt($_[1])" }, '""' => sub { "Num" };
package main;
tie my $tied, "Counted";
is(join(",", $tied + 1, $tied - 1, $tied < 25), "11,19,", "a tied value is fetched once each time");
my $n = bless {}, "Num";
is(join(",", $n + 1, $n - 2, $n < 3), "plus(1,in order),minus(2),lt(3)", "an overloaded value gets the constant");
is(join(",", id($n) + 1, id($n) - 2, id($n) < 3), "plus(1,in order),minus(2),lt(3)", "an overloaded call result");

# A constant integer on the left of + and something else on the right
# (`1 + f()`): the add reads the constant itself; every other case puts it
# below the right operand as it was.
{
    my ($inf, $c, @e) = (9**9**9, 1, 5, "x");
    my @got = (1 + id(41), 1 + id($max), -1 + id($min), 1 + id(0.5), 1 + id("10"), 1 + id(2) + id(3),
               1 + (1 + id(1)), $c ? 1 + id(5) : 0, 1 + id($big - 1), 1 + id(-2), 1 + id($inf) == $inf ? "inf" : "no",
               map({ 1 + id($_) } 1 .. 3), 2 + $e[0]);
    is("@got", "42 9223372036854775808 -9.22337203685478e+18 1.5 11 6 3 6 18446744073709551615 -1 inf 2 3 4 7",
       "a constant plus a value on the stack");
    is(join(",", 1 + id($n), 1 + $tied), "plus(1,swapped),41", "an overloaded and a tied right operand");
    # after a lexical, whose op pushes the constant with itself
    my ($x, $y) = (5, 5);
    $x += 1 + id(2.0);
    $y += 1 + id(2);
    my @l = ($x, 1 + id(2.0), $y + (1 + id(3)), $x - (1 + id(0.5)));
    is("$x $y @l", "8 8 8 3 12 6.5", "the constant after a lexical");
    @warn = ();
    my $r = 1 + id(undef) + 1 + $e[1];
    chomp(@warn);
    is(scalar(@warn), 2, "two warnings");
    ok($warn[0] =~ /^Use of uninitialized value in addition \(\+\)/ ? 1 : 0, "undef: $warn[0]");
    ok($warn[1] =~ /^Argument "x" isn't numeric in addition \(\+\)/ ? 1 : 0, "a word: $warn[1]");
}
done_testing();
