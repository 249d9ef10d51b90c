# requires: programs
# Arithmetic of two lexicals or a lexical and a constant (`$x + $y`,
# `2 * $x`, `$i < $j`, the assignment forms), an op's result written
# straight into a new lexical (`my $x = A op B`) and `my $x = EXPR` run by
# the declaration: plain integers and doubles, the 64-bit edges, strings,
# undef, tied and overloaded operands, the value of the declaration, and
# each declaration making its own value.
require "./t/lib/test.tqk";
use warnings;

my ($max, $min, $big) = (9223372036854775807, -9223372036854775808, 18446744073709551615);
my ($one, $two, $neg1, $i, $f, $g) = (1, 2, -1, 41, 1.5, 0.25);
my ($s, $t, $w, $three, $four) = ("10", "2.5", "3abc", 3.0, 4.0);
my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };
my @cases = (
    [$i + $one, 42, "integers added"],
    [$i - $two, 39, "integers subtracted"],
    [$i * $neg1, -41, "integers multiplied"],
    [$f + $g, 1.75, "doubles added"],
    [$f - $g, 1.25, "doubles subtracted"],
    [$f * $g, 0.375, "doubles multiplied"],
    [$i * $f, 61.5, "an integer times a double"],
    [$f * $i, 61.5, "a double times an integer"],
    [$three * $four, 12, "whole-number doubles"],
    [$max + $one, "9223372036854775808", "the largest integer plus one becomes unsigned"],
    [$min - $one, -9.22337203685478e+18, "the smallest integer minus one becomes a double"],
    [$max * $two, "18446744073709551614", "a product past the largest integer that fits unsigned"],
    [$min * $neg1, "9223372036854775808", "the smallest integer negated by a product"],
    [$max * $max, 8.50705917302346e+37, "a product past every integer"],
    [$big + $one, 1.84467440737096e+19, "the largest unsigned integer plus one becomes a double"],
    [$big - $one, "18446744073709551614", "an unsigned integer minus one"],
    [$s + $t, 12.5, "numeric strings"],
    [$w * $two, 6, "a string with a numeric start"],
    [$i * $i, 1681, "the same lexical on both sides"],
);
is("$_->[0]", "$_->[1]", $_->[2]) for @cases;
is(scalar(@warn), 1, "one warning");
ok(($warn[0] // "") =~ /^Argument "3abc" isn't numeric in multiplication \(\*\)/ ? 1 : 0, "it names the op");

# A constant on either side, and comparisons of two lexicals or a lexical
# and a constant.
my @const = (
    [2 * $i, 82, "a constant times a lexical"],
    [$i * 2, 82, "a lexical times a constant"],
    [$f * 0.5, 0.75, "a double constant"],
    [0.5 * $f, 0.75, "a double constant first"],
    [1 - $i, -40, "a constant minus a lexical"],
    [2 * $max, "18446744073709551614", "a constant product past the largest integer"],
    [-1 - $min, "9223372036854775807", "a constant minus the smallest integer"],
    [2 * $s, 20, "a constant times a numeric string"],
    [join(",", $i < $one, $one < $i, $i <= $i, $i > $two, $two >= $i, $i == $i, $i != $i), ",1,1,1,,1,",
     "comparisons of lexicals"],
    [join(",", $i < 42, 40 < $i, $i <= 40, $i > 41, $i >= 41, $i == 41, $i != 41), "1,1,,,1,1,",
     "comparisons with a constant"],
    [join(",", $big > $one, $min < $max, $f < $i, $s == 10, $i == 41.0), "1,1,1,1,1", "comparisons of other kinds"],
);
is("$_->[0]", "$_->[1]", $_->[2]) for @const;
my $k = 5;
$k += 2;
$k -= 10;
$k *= -4;
is($k, 12, "the assignment forms with a constant");

# The assignment forms, a lexical target that is an operand.
my ($x, $y) = (5, 3);
$x += $y;
$x -= $two;
$x *= $y;
is($x, 18, "+=, -= and *= of lexicals");
$y = $x - $y;
is($y, 15, "the target is the right operand");
$x = $x * $x;
is($x, 324, "the target is both operands");
my ($dx, $dy) = (0.5, 1.25);
my $d2 = $dx * $dx + $dy * $dy;
is($d2, 1.8125, "a sum of lexical products");

# undef and its warning with the variable's name; tied and overloaded.
@warn = ();
my $undef;
my $r = $undef + $one;
$r = $one - $undef;
chomp(@warn);
is($r, 1, "undef counts as 0");
is(scalar(@warn), 2, "two warnings");
ok(($warn[0] // "") =~ /^Use of uninitialized value \$undef in addition \(\+\)/ ? 1 : 0, "left: $warn[0]");
ok(($warn[1] // "") =~ /^Use of uninitialized value \$undef in subtraction \(-\)/ ? 1 : 0, "right: $warn[1]");

package Counted;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return 10 * ++$$s }
package Num;
use overload '+' => sub { "plus($_[1]," . ($_[2] ? "swapped" : "in order") . ")" },
    '*' => sub { die "no product\n" }, '""' => sub { "Num" };
package main;
tie my $tied, "Counted";
is(join(",", $tied + $one, $tied - $one, $tied * $two, $tied < $one, 2 * $tied), "11,19,60,,100",
   "a tied value is fetched once each time");
my $num = bless {}, "Num";
is(join(",", $num + $one, $one + $num), "plus(1,in order),plus(1,swapped)", "an overloaded operand");

# `my $x = A op B`.
my $z0 = $i + 1;
my $z1 = $f * 2;
my $z2 = $s . "x";
my $z3 = length $z2;
my $z4 = sqrt($four);
my @arr = (1);
my $z5 = push @arr, 2, 3;
is("$z0 $z1 $z2 $z3 $z4 $z5", "42 3 10x 3 2 3", "each kind of op into a new lexical");
my @refs;
my @subs;
for my $k (1 .. 3) {
    my $v = $k * 10;
    push @refs, \$v;
    push @subs, sub { $v };
}
is(join(",", map({ $$_ } @refs), map({ $_->() } @subs)), "10,20,30,10,20,30", "each run of the declaration makes its own value");
sub down { my $n = $_[0] - 1; return $_[0] <= 1 ? "1" : down($n) . $_[0] }
is(down(4), "1234", "each call has its own value");
my $outer = 7;
{
    my $outer = $outer + 1;
    is($outer, 8, "the right side sees the outer lexical");
}
is($outer, 7, "which is unchanged");
if ((my $c = $i * $two) > 80) {
    is($c, 82, "the declaration's value is the lexical");
}
is(join(",", map { my $e = $_ * $two; $e } 1 .. 3), "2,4,6", "as the value of a block");
my $o = $num + 2;
is($o, "plus(2,in order)", "an overloaded result is stored");
my $died = eval { my $p = $num * 2; 1 } ? "no" : $@;
is($died, "no product\n", "a die in the op");
@warn = ();
my $q = $undef * 3;
ok(($warn[0] // "") =~ /^Use of uninitialized value \$undef in multiplication/ ? 1 : 0, "the warning names the operand");

# `%` of two lexicals, of a lexical and a constant on either side and the
# assignment form, each against the same operands as strings (which go the
# general way): signs, the 64-bit edges, unsigned, doubles and strings on
# the left, right sides that are not positive; an operand after another
# lexical in a call's arguments; zero, undef, tied and overloaded.
{
    my @l = (-9223372036854775807 - 1, -9223372036854775807, -100, -7, -6, -1, 0, 1, 5, 6, 7, 100,
             9223372036854775807, 18446744073709551615, 7.5, -7.5, "12");
    my @r = (1, 2, 3, 7, 100, 9223372036854775807, -3, -1, 18446744073709551615, 2.5);
    my @k = (1, 3, 7, 100, 9223372036854775807, -3, -1);
    my @right = map { eval "sub { my (\$v) = \@_; \$v % $_ }" or die $@ } @k;
    my @left = map { eval "sub { my (\$v) = \@_; $_ % \$v }" or die $@ } @k;
    my @assign = map { eval "sub { my (\$v) = \@_; \$v %= $_; \$v }" or die $@ } @k;
    my ($bad, $n) = (0, 0);
    for my $x (@l) {
        my $sx = "$x";
        for my $y (@r) {
            my $sy = "$y";
            $n++;
            my ($got, $want) = ($x % $y, $sx % $sy);
            next if "$got" eq "$want";
            $bad++;
            diag("$x % $y: got $got, want $want");
        }
        for my $i (0 .. $#k) {
            $n += 3;
            my @got = ($right[$i]->($x), $assign[$i]->($x), $x ? $left[$i]->($x) : 0);
            my @want = ($sx % "$k[$i]", $sx % "$k[$i]", $x ? "$k[$i]" % $sx : 0);
            next if "@got" eq "@want";
            $bad++;
            diag("$x and $k[$i]: got @got, want @want");
        }
    }
    is($bad, 0, "the modulus of lexicals and constants ($n cases)");
    sub pair_args { join ":", @_ }
    my ($o, $i, $j) = ("o", 10, -10);
    is(join(",", pair_args($o, $i % 3), pair_args($o, $j % 3, $o), pair_args($i, $i % $i)), "o:1,o:2:o,10:0",
       "an operand after another lexical in the arguments");
    my ($zero, $u) = (0, undef);
    my @died = map { eval { $_->(); 1 } ? "lived" : $@ =~ /^Illegal modulus zero/ ? "zero" : $@ }
        sub { $i % $zero }, sub { my $v = 5; $v %= $zero }, sub { $i % 0 };
    is("@died", "zero zero zero", "a zero right side dies");
    @warn = ();
    my $m = $u % 3;
    is($m, 0, "undef counts as 0");
    ok(($warn[0] // "") =~ /^Use of uninitialized value \$u in modulus \(%\)/ ? 1 : 0, "and is named: $warn[0]");
}
{
    package Mod;
    use overload '%' => sub { "mod($_[1]," . ($_[2] ? "swapped" : "in order") . ")" }, '""' => sub { "Mod" };
    package main;
    tie my $tm, "Counted";
    my $three = 3;
    my $mo = bless {}, "Mod";
    is(join(",", $tm % 7, $tm % $three, $mo % 7, 7 % $mo, $mo % $three),
       "3,2,mod(7,in order),mod(7,swapped),mod(3,in order)", "a tied and an overloaded operand");
}

# `my $x = EXPR` for values of every other kind.
my @src = (3, "str", 2.5, [1]);
my %h = (k => "hv");
sub two { return "t" . $_[0] }
my @got;
for my $n (0 .. 3) {
    my $e = $src[$n];
    my $c = two($n);
    push @got, \$e, \$c;
}
${$got[0]}++;
is(join(",", map { ref $$_ ? "ref" : $$_ } @got), "4,t0,str,t1,2.5,t2,ref,t3", "elements and call results, each its own value");
is($src[0], 3, "the element copied is unchanged");
my $hv = $h{k};
my $un = $h{none};
my $cp = $outer;
my $tv = $tied;
is(join(",", $hv, defined $un ? "d" : "u", $cp, $tv), "hv,u,7,60", "a hash element, a missing one, a lexical, a tied value (fetched once)");
if ((my $m = $h{k}) eq "hv") {
    is($m, "hv", "the declaration's value in a condition");
}
# A lexical with a constant on either side (an integer constant's kind is
# known when compiling and only the lexical is tested) and the assignment
# forms, for values of every kind, against the same op reached with the
# value returned by a call: the same results and as many warnings.
{
    sub id { $_[0] }
    my @vals = (0, 1, -1, 41, $max, $min, $max - 1, $min + 1, $big, 2.5, -0.5, 1e19, "10", "3abc", undef, 4.0,
                "9223372036854775807");
    my @k = ('1', '-1', '2', '0', '9223372036854775807', '2.5', '"2"', '-9223372036854775807');
    my ($bad, $n) = (0, 0);
    for my $op ('+', '-', '*') {
        for my $k (@k) {
            my @pairs = (["\$x $op $k", "id(\$_[0]) $op $k"], ["$k $op \$x", "$k $op id(\$_[0])"],
                         ["\$x $op= $k; \$x", "my \@a = (\$_[0]); \$a[0] $op= $k; \$a[0]"],
                         ["my \$y = \$x $op $k; \$y", "my \$y = id(\$_[0]) $op $k; \$y"]);
            for my $pair (@pairs) {
                my $fused = eval "sub { my \$x = shift; $pair->[0] }" or die $@;
                my $other = eval "sub { $pair->[1] }" or die $@;
                for my $v (@vals) {
                    my ($w1, $w2) = (0, 0);
                    my $r1 = do { local $SIG{__WARN__} = sub { $w1++ }; $fused->($v) };
                    my $r2 = do { local $SIG{__WARN__} = sub { $w2++ }; $other->($v) };
                    $n++;
                    next if "$r1" eq "$r2" && $w1 == $w2;
                    $bad++;
                    diag("$pair->[0] with " . ($v // "undef") . ": $r1 ($w1 warnings), $r2 ($w2)");
                }
            }
        }
    }
    is($bad, 0, "a lexical and a constant, every form, the same as another path ($n cases)");
}
# The two lexicals read right after such an op (`f($x - 1, $y, $z)`) are
# pushed with its result: the same values, aliases in @_, a tied one
# fetched once, and the op's general case (the value not a plain integer).
{
    sub show { join ",", map { defined $_ ? $_ : "u" } @_ }
    sub bump { $_[1]++; $_[2] .= "!"; $_[0] }
    my @got;
    for my $x (5, 2.5, "7", "3abc", $max, $min, undef) {
        my ($y, $z) = ($x, "z");
        no warnings;
        push @got, show($x - 1, $y, $z) eq show(id($x) - 1, $y, $z) ? "ok" : show($x - 1, $y, $z);
        push @got, show(2 * $x, $z, $y) eq show(2 * id($x), $z, $y) ? "ok" : show(2 * $x, $z, $y);
    }
    is("@got", join(" ", ("ok") x 14), "each kind of value with the two lexicals after it");
    my ($n, $a, $b) = (3, 10, "b");
    my $r = bump($n + 1, $a, $b);
    is("$r $a $b", "4 11 b!", "the two lexicals are aliased in \@_");
    tie my $tv, "Counted";
    my ($c1, $c2) = (1, 2);
    is(join(",", $c1 + 1, $tv, $c2), "2,10,2", "a tied lexical fetched once");
    my $u = "u";
    is(show($n * 2, $u, $u), "6,u,u", "the same lexical twice");
}
done_testing();
