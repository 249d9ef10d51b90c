# requires: programs
# Negation of every kind of operand, the step of a counting loop, and an
# integer copied over a variable (or out of an op's result) that held a
# double or a string before: the quick forms give what the general ones
# give.
require "./t/lib/test.tqk";
use warnings;

my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };

{ package Neg; use overload "neg" => sub { "neg(" . $_[0][0] . ")" }, '""' => sub { "N" }; }
{ package Cnt; sub TIESCALAR { my $v = $_[1]; bless \$v } sub FETCH { ${$_[0]} += 1 } sub STORE {} }

my ($one, $max, $min, $big) = (1, 9223372036854775807, -9223372036854775807 - 1, 18446744073709551615);
my ($f, $zero, $inf) = (2.5, 0.0, 9**9**9);
my $nan = $inf - $inf;
my ($s, $w, $plus, $numstr) = ("foo", "-bar", "+baz", "12");
my $used = "7";
my $forced = $used + 0;
my $o = bless [5], "Neg";
# Each op runs twice: the first run readies its target, the second takes
# the quick form where there is one.
sub neg_cases {
    tie my $t, "Cnt", 10;
    return (
        [-$one, "-1", "an integer"],
        [- -$one, "1", "twice"],
        [-$max, "-9223372036854775807", "the largest integer"],
        [-$min, "9223372036854775808", "the smallest integer becomes unsigned"],
        [-$big, "-1.84467440737096e+19", "the largest unsigned integer becomes a double"],
        [-$f, "-2.5", "a double"],
        [sprintf("%g", -$zero), "-0", "zero as a double keeps its sign"],
        [-$inf == $inf * -1 ? 1 : 0, 1, "infinity"],
        [(-$nan) != (-$nan) ? 1 : 0, 1, "not a number"],
        [-$s, "-foo", "a word"],
        [-$w, "+bar", "a word with a minus"],
        [-$plus, "-baz", "a word with a plus"],
        [-$numstr, "-12", "a numeric string"],
        [-$used, "-7", "a string used as a number"],
        [-$t, "-11", "a tied value, fetched once"],
        [-$o, "neg(5)", "overloaded"],
    );
}
for my $run (1, 2) {
    is("$_->[0]", "$_->[1]", "negation, run $run: $_->[2]") for neg_cases();
}
is(scalar(@warn), 0, "no warnings");
my $x = 3;
$x = -$x;
is($x, -3, "into the operand's own variable");

# The step of a counting loop.
my @refs;
for my $i (1 .. 3) { push @refs, \$i }
is(join(",", map { $$_ } @refs), "1,2,3", "a referenced loop variable is kept; the next step makes another");
my @subs;
for my $i (1 .. 3) { push @subs, sub { $i } }
is(join(",", map { $_->() } @subs), "1,2,3", "each closure sees its own step");
my $got = "";
for my $i (1 .. 4) { $got .= $i; $i = "x$i"; $got .= $i }
is($got, "1x12x23x34x4", "a string assigned in the body; the count goes on");
$got = "";
for my $i (1 .. 2) { for my $j ($i .. 3) { $got .= "$i$j " } }
is($got, "11 12 13 22 23 ", "nested, the inner range from the outer variable");
$got = "";
for my $i (5 .. 4) { $got .= "no" }
for my $i (5 .. 5) { $got .= $i }
is($got, "5", "empty and single ranges");
$got = "";
for my $i (1 .. 10) { next if $i % 2; last if $i > 6; $got .= $i }
is($got, "246", "next and last");
$got = "";
my $redo = 0;
for my $i (1 .. 3) { $got .= $i; redo if $i == 2 && !$redo++ }
is($got, "1223", "redo repeats the step's value");
$got = "";
for my $i (9223372036854775806 .. 9223372036854775807) { $got .= "$i " }
is($got, "9223372036854775806 9223372036854775807 ", "up to the largest integer");
$got = "";
for our $g (1 .. 3) { $got .= $g }
is($got . (defined $g ? "d" : "u"), "123u", "a package variable, restored after");
sub count_to { my $n = 0; for my $i (1 .. $_[0]) { $n += $i; die "at $i\n" if $i == $_[1] } $n }
is(eval { count_to(5, 3) } // $@, "at 3\n", "a die in the body");
is(count_to(4, 0), 10, "and the loop runs again after it");

# An integer over a variable that held a double or a string.
my ($d, $str, $u) = (1.5, "12abcdef", 7);
my $seen = "$d";
{ no warnings; $seen = $str + 0; }
$d = $u;
$str = $u;
is(join(",", $d, $d / 2, $str, $str . "x"), "7,3.5,7,7x", "integers over a double and a string");
$d = $big;
is("$d", "18446744073709551615", "an unsigned integer over a double body");
$d = 0.25;
is($d * 2, 0.5, "a double again");
my ($sum, $alt, $sign) = (0, 0, 1);
for my $k (1 .. 4) { $sum += 1 / $k; $alt += $sign / $k; $sign = -$sign }
is(sprintf("%.6f %.6f %d", $sum, $alt, $sign), "2.083333 0.583333 1", "alternating sums");
done_testing();
