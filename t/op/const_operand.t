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
my $word = "abc";
$r = $word + 1;
$r = $undef < 1;
chomp(@warn);
is(scalar(@warn), 3, "three warnings");
ok($warn[0] =~ /^Use of uninitialized value \$undef in subtraction \(-\)/ ? 1 : 0, "undef names the op: $warn[0]");
ok($warn[1] =~ /^Argument "abc" isn't numeric in addition \(\+\)/ ? 1 : 0, "a word names the op: $warn[1]");
ok($warn[2] =~ /^Use of uninitialized value \$undef in numeric lt \(<\)/ ? 1 : 0, "in a comparison: $warn[2]");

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
done_testing();
