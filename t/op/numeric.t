# requires: programs require
# The numeric operators at the 64-bit limits: integers stay exact while
# they fit, fall back to doubles when they do not; remainder follows the
# right operand's sign; shifts, exponentiation, comparison and the numeric
# functions.  Operands are variables so that the ops run at run time.
require "./t/lib/test.tqk";

$max = 9223372036854775807;
$min = -9223372036854775808;
$umax = 18446744073709551615;
$m1 = -1;
$zero = 0;

is($max - $m1, "9223372036854775808", "IV_MAX - -1 is an unsigned integer");
is($umax - $m1, "1.84467440737096e+19", "UV_MAX - -1 overflows to a double");
is($min * 1, "-9223372036854775808", "IV_MIN * 1");
is($min * $m1, "9223372036854775808", "IV_MIN * -1 is unsigned");
$big = 4294967296;
is($big * $big, "1.84467440737096e+19", "2**32 * 2**32 overflows");
$a = 4294967295; $b = 4294967297;
is($a * $b, "18446744073709551615", "a product of exactly UV_MAX");
$never_set -= 3;
is($never_set, -3, "undef -= 3");
$six = 6; $three = 3;
is($six / $three, 2, "6 / 3");

$s = 7; $t = 3; $ns = -7; $nt = -3;
is($s % $t, 1, "7 % 3");
is($ns % $t, 2, "-7 % 3");
is($s % $nt, -2, "7 % -3");
is($ns % $nt, -1, "-7 % -3");
$f = 7.9;
is($f % $t, 1, "7.9 % 3 truncates");
$e20 = 1e20;
is($e20 % $t, 1, "1e20 % 3 through fmod");

$two = 2; $mtwo = -2; $ten = 10;
is($two ** $ten, 1024, "2 ** 10");
$p63 = 63;
is($mtwo ** $p63, "-9.22337203685478e+18", "(-2) ** 63 is a double");
$p32 = 32; $p33 = 33;
is($three ** $p32, "1853020188851841", "3 ** 32 is an integer");
is($three ** $p33, "5.55906056655552e+15", "3 ** 33 goes through pow");
$mthree = -3;
is($mthree ** $three, -27, "(-3) ** 3");
is($two ** $m1, 0.5, "2 ** -1");

$one = 1; $s64 = 64; $m8 = -8;
is($one << $s64, 1, "shift counts use six bits");
is($one << $m1, "9223372036854775808", "1 << -1");
is($m8 >> $one, "9223372036854775804", "a right shift is logical");

$ab = "ab";
is($ab x 3, "ababab", "string repetition");
is($ab x -1, "", "negative count");
is($ab x 0, "", "zero count");
@l = (1, 2) x 2;
is(join(",", @l), "1,2,1,2", "list repetition");
# A result longer than the free stack moves the stack under the mark.
@l = (7, 3, (1, 2) x 50000);
is(scalar(@l) . "," . $l[0] . $l[1] . $l[-1], "100002,732", "list repetition that grows the stack");

ok($umax > $m1, "UV_MAX > -1");
ok($m1 < $umax, "-1 < UV_MAX");
$over = 9223372036854775808;
ok($over > $max, "2**63 > IV_MAX");
$inf = 9 ** 9 ** 9;
$nan = $inf - $inf;
ok(!($nan < 1) && !($nan > 1) && !($nan <= 1) && !($nan >= 1), "NaN orders with nothing");
ok($nan != $nan, "NaN != NaN");
ok(!defined($nan <=> 1), "NaN <=> 1 is undef");
{
    # NaN has no integer: as one it is 0, from a number or from the string
    # "nan" (which took the UV_MAX of a value beyond the integers).
    no warnings;
    my @int;
    for my $v ($nan, -$nan, 'nan', 'NaN', '-nan') {
        my $w = $v;
        push @int, join(',', $w | 0, sprintf('%d', $w), sprintf('%u', $w), $w >> 1);
    }
    is(join(' ', @int), join(' ', ('0,0,0,0') x 5), 'NaN as an integer, numbers and strings');
}
is($one <=> $two, -1, "1 <=> 2");
is($two <=> $one, 1, "2 <=> 1");
$x15 = 1.5;
is($x15 <=> 1.5, 0, "1.5 <=> 1.5");
ok("abc" lt "abd", "string lt");
is("abc" cmp "abd", -1, "string cmp");
$s10 = "10"; $s9 = "9";
ok(!($s10 < $s9) && $s10 lt $s9, "numeric and string order differ");
ok("a" le "a" && "b" ge "a" && "b" gt "a" && "a" ne "b", "the other string tests");

$twelve = 12;
is($twelve & 10, 8, "numeric and");
is($twelve | 3, 15, "numeric or");
is($twelve ^ 10, 6, "numeric xor");
is(~$zero, "18446744073709551615", "~0");
$foo = "foo"; $mfoo = "-foo"; $pfoo = "+foo";
is(-$foo, "-foo", "negating a word");
is(-$mfoo, "+foo", "negating -word");
is(-$pfoo, "-foo", "negating +word");
is(-$s10, -10, "negating a numeric string");
$s15 = "1.5";
is(-$s15, -1.5, "negating a decimal string");
is(-$min, "9223372036854775808", "-IV_MIN is unsigned");
ok(!!"0.0" && !"" && !"0", "truth of strings");

eval { log($zero) }; is($@, "Can't take log of 0 at " . __FILE__ . " line " . __LINE__ . ".\n", "log of 0");
eval { sqrt($m1) }; is($@, "Can't take sqrt of -1 at " . __FILE__ . " line " . __LINE__ . ".\n", "sqrt of -1");
eval { $one / $zero }; is($@, "Illegal division by zero at " . __FILE__ . " line " . __LINE__ . ".\n", "1 / 0");
eval { $one % $zero }; is($@, "Illegal modulus zero at " . __FILE__ . " line " . __LINE__ . ".\n", "1 % 0");
is(sqrt($zero), 0, "sqrt(0)");

$m75 = -7.5; $p75 = 7.5;
is(int($m75), -7, "int(-7.5)");
is(int($p75), 7, "int(7.5)");
is(int($e20), "1e+20", "int(1e20) stays a double");
is(abs($min), "9223372036854775808", "abs(IV_MIN)");
$mhalf = -0.5;
is(abs($mhalf), 0.5, "abs(-0.5)");
is(oct("0x1F"), 31, "oct 0x");
is(oct("x1F"), 31, "oct x");
is(oct(" 0b101"), 5, "oct 0b");
is(oct("755"), 493, "oct");
is(oct("1_0"), 8, "oct with an underscore");
is(hex("ff"), 255, "hex");
is(hex("0xff"), 255, "hex with 0x");
is(hex("100000000"), 4294967296, "hex beyond 32 bits is an integer");

srand(42);
$r1 = rand(); $r2 = rand(10);
srand(42);
ok(rand() == $r1 && rand(10) == $r2, "srand repeats the sequence");
ok($r2 >= 0 && $r2 < 10, "rand(10) in range");
$r0 = rand(0);
ok($r0 >= 0 && $r0 < 1, "rand(0) is rand(1)");

# Doubles computed at run time: a whole one takes the exact integer path,
# one with a fraction the double path.
my ($half, $quarter, $big, $whole) = (0.5, 0.25, 9007199254740993, 4.0);
my @mixed = (
    [$half + $half + $big, "9007199254740994", "halves that make a whole number add exactly"],
    [$whole + $big, "9007199254740997", "a whole double and a large integer"],
    [$big - $whole * $half, "9007199254740991", "a product that is whole"],
    [3 + $quarter, "3.25", "an integer and a fraction"],
    [$quarter * 3 - $half, "0.25", "fractions stay doubles"],
    [-$half + $half, "0", "a sum of fractions that is zero"],
    [1e300 * 10 * $half, "5e+300", "a large double"],
);
is("" . $_->[0], $_->[1], $_->[2]) for @mixed;

# Lexical operands at the 64-bit edges: plain integers that overflow leave
# the integer route; doubles with a fraction on either side.
my ($imax, $imin, $one_l, $two_l, $mone_l) = (9223372036854775807, -9223372036854775808, 1, 2, -1);
my ($frac, $inf_l, $whole_l) = (0.5, 9**9**9, 2.0);
my $nan_l = $inf_l - $inf_l;
my $acc = $imax;
$acc += $one_l;
my @edges = (
    [$imax + $one_l, "9223372036854775808", "IV_MAX + 1 is unsigned"],
    [$imin + $mone_l, "-9.22337203685478e+18", "IV_MIN + -1 is a double"],
    [$imin - $one_l, "-9.22337203685478e+18", "IV_MIN - 1 is a double"],
    [$imax - $mone_l, "9223372036854775808", "IV_MAX - -1 is unsigned"],
    [$imax * $two_l, "18446744073709551614", "IV_MAX * 2 is unsigned"],
    [$imin * $two_l, "-1.84467440737096e+19", "IV_MIN * 2 is a double"],
    [$imin * $mone_l, "9223372036854775808", "IV_MIN * -1 is unsigned"],
    [$mone_l * $imax, "-9223372036854775807", "-1 * IV_MAX"],
    [$acc, "9223372036854775808", "IV_MAX += 1"],
    [$frac + $whole_l, "2.5", "a fraction and a whole double"],
    [$whole_l * $frac, "1", "a whole double times a fraction"],
    [$whole_l - $whole_l, "0", "whole doubles subtract exactly"],
    [$inf_l + $frac, "inf", "infinity plus a fraction"],
    [$frac - $inf_l, "-inf", "a fraction minus infinity"],
    [-$frac * $frac, "-0.25", "a negative product"],
    [$frac * 0.0, "0", "zero product"],
);
is("" . $_->[0], $_->[1], $_->[2]) for @edges;
my $nan_product = $nan_l * $frac;
ok($nan_product != $nan_product, "NaN times a fraction is NaN");
my $dual = "3 apples";
{ no warnings; is($dual + $frac, 3.5, "a string that begins with a number"); }
my $both = "12"; { my $n = $both + 0; }
is($both * $two_l, 24, "a string with a cached integer");
is(ref(\$both), "SCALAR", "still a plain scalar");
{
    use integer;
    my ($big, $small) = (9223372036854775807, 3);
    is($big + $one_l, "-9223372036854775808", "use integer wraps");
    is(7.5 * $small, 21, "use integer truncates doubles");
}

# The 15-digit string form of doubles near the edges of the short-decimal
# form (plain digits) and the general one (exponents, rounding).
{
    my ($p1, $p2, $k) = (0.1, 0.2, 3);
    my @forms = ([$p1 + $p2, '0.3'], [$p1 / 1000, '0.0001'], [$p1 / 10000, '1e-05'], [0.00012345 * $k / 3, '0.00012345'],
                 [123456789012345 * $p1 * 10, '123456789012345'], [1234567890123456 * $k / 3, '1.23456789012346e+15'],
                 [99999999999999.95 * $k / 3, '100000000000000'], [-1234.5678 * $k / 3, '-1234.5678'], [1 / $k, '0.333333333333333'],
                 [1e6 + 0.25 * $k / 3, '1000000.25'], [4.35 * 100, '435'], [999999999999999 * $k / 3, '999999999999999'],
                 [0.000123456789 * $k / 3, '0.000123456789'], [7.5 / $k * 2, '5']);
    is("" . $_->[0], $_->[1], "string form $_->[1]") for @forms;
}

# Division of lexicals: integers and doubles as they are, the divisor
# zero in each form, and operands that keep their own forms.
my ($seven, $two_i, $big_i, $zero_i, $nzero, $fzero, $quarter) = (7, 2, 4611686018427387905, 0, -0.0, 0.0, 0.25);
my @quotients = (
    [$seven / $two_i, "3.5", "7 / 2"],
    [$seven / $quarter, "28", "7 / 0.25"],
    [$quarter / $seven, "0.0357142857142857", "0.25 / 7"],
    [$big_i / $one_l, "4.61168601842739e+18", "2**62 + 1 / 1 is a double"],
    [$seven / "2", "3.5", "a string divisor"],
    [-$seven / $two_i, "-3.5", "a negative quotient"],
);
is("" . $_->[0], $_->[1], $_->[2]) for @quotients;
for my $z ($zero_i, $nzero, $fzero) {
    my $err = eval { my $q = $seven / $z; 1 } ? "" : $@;
    is($err =~ /^Illegal division by zero at / ? 1 : 0, 1, "dividing by " . ($z eq "0" ? "integer " : "") . "zero");
}
my $sum = 0;
$sum += 1 / $_ for 1 .. 4;
is(sprintf("%.6f", $sum), "2.083333", "a harmonic sum");
my $halved = 9;
$halved /= $two_i;
is($halved, 4.5, "/= of integers");
# comparisons of doubles whose right side has a fraction, against the
# same comparison written the other way round (which takes the general way)
{
    my $inf = 9**9**9;
    my $nan = $inf - $inf;
    my @l = (-1.5, -0.0, 0.0, 0.5, 1, 2.25, 1e300, -$inf, $inf, $nan, 7, "0.5");
    my @r = (0.5, -1.5, 2.25, 1e-300, 3.75);
    my ($bad, $n) = (0, 0);
    for my $x (@l) {
        for my $y (@r) {
            my $got = join '', map { $_ ? 1 : 0 } $x < $y, $x <= $y, $x > $y, $x >= $y, $x != $y;
            my $want = join '', map { $_ ? 1 : 0 } $y > $x, $y >= $x, $y < $x, $y <= $x, $y != $x;
            $n++;
            $bad++ if $got ne $want;
        }
    }
    is($bad, 0, "$n pairs of doubles compare alike either way");
    my $nan2 = $nan;
    ok(!($nan2 < 0.5) && !($nan2 >= 0.5) && ($nan2 != 0.5) ? 1 : 0, 'NaN against a fraction');
}
# % and / of plain integers against the same operands given as strings
# (which go the general way)
{
    my @l = (-9223372036854775807 - 1, -9223372036854775807, -100, -7, -6, -1, 0, 1, 5, 6, 7, 100,
             9223372036854775807);
    my @r = (1, 2, 3, 7, 100, 9223372036854775807, -3, -1);
    my ($bad, $n) = (0, 0);
    for my $x (@l) {
        for my $y (@r) {
            my ($sx, $sy) = ("$x", "$y");
            $n++;
            $bad++ if ($x % $y) != ($sx % $sy) || ($x % $y) . "" ne ($sx % $sy) . "";
            $bad++ if ($x / $y) != ($sx / $sy) || ($x / $y) . "" ne ($sx / $sy) . "";
        }
    }
    is($bad, 0, "$n pairs of integers divide alike either way");
    # integers mixed with doubles that have a fraction, either side
    my @m = (-7, 0, 3, 9223372036854775807, 0.5, -2.25, 0.001, 1e300, 2.0, 1e15, 9e18, -4e18, 4096.0);
    ($bad, $n) = (0, 0);
    for my $x (@m) {
        for my $y (@m) {
            my ($sx, $sy) = ("$x", "$y");
            $n++;
            my $got = join ',', $x + $y, $x - $y, $x * $y, $x < $y ? 1 : 0, $x >= $y ? 1 : 0, $x != $y ? 1 : 0;
            my $want = join ',', $sx + $sy, $sx - $sy, $sx * $sy, $sx < $sy ? 1 : 0, $sx >= $sy ? 1 : 0,
                $sx != $sy ? 1 : 0;
            $bad++ if $got ne $want;
        }
    }
    is($bad, 0, "$n pairs of integers and doubles add, subtract, multiply and compare alike");
    # the edges of "a double with a fraction", which goes straight to double
    # arithmetic: a fraction just below 2**52, whole doubles near and past
    # the integers' edges (which take the integer route when they fit it),
    # infinity and not-a-number, each on either side
    my ($one, $half, $quarter, $two, $twofive) = (1, 0.5, 0.25, 2, 2.5);
    my ($frac, $d92, $dmin, $d15, $d64, $inf) =
        (2251799813685248.5, 9.2e18, -9223372036854775808.0, 1.5e19, 18446744073709551616.0, 9**9**9);
    my $nan = $inf - $inf;
    my @edge = ($d15 - $one, $one - $d15, $frac - $one, $one + $frac, $d92 - $one, $one - $d92, $half * $d92,
                $d92 * $half, $dmin + $one, $one + $dmin, $half + $dmin, $d64 - $one, $twofive - $d64,
                $quarter * $d15, $frac * $two, 18446744073709551615 - $d15, $d92 - 4096.0, $dmin + $d92,
                $d92 + $dmin);
    is("@edge", "14999999999999999999 -1.5e+19 2.25179981368525e+15 2.25179981368525e+15 9199999999999999999"
       . " -9199999999999999999 4.6e+18 4.6e+18 -9223372036854775807 -9223372036854775807 -9.22337203685478e+18"
       . " 1.84467440737096e+19 -1.84467440737096e+19 3.75e+18 4.5035996273705e+15 3446744073709551615"
       . " 9199999999999995904 -23372036854775808 -23372036854775808",
       "arithmetic at the edges of doubles with a fraction");
    is(join(",", $one + $inf == $inf, $inf - $half == $inf, $half - $inf == -$inf, $one + $nan != $one + $nan,
            $nan * $half != $nan * $half), "1,1,1,1,1", "infinity and not-a-number on either side");
    my $acc = 0.5;
    $acc += 2 for 1 .. 3;
    $acc *= 3;
    $acc -= 1;
    is($acc, 18.5, 'assignment forms with a double on the left');
    my $m = 17;
    $m %= 5;
    my $d = 7;
    $d /= 2;
    is("$m $d " . (7.5 / 2.5) . " " . (1 / 3), "2 3.5 3 0.333333333333333", 'assignment forms and doubles');
    ok(!defined(eval { my $z = 0; 1 / $z }) && $@ =~ /division by zero/ ? 1 : 0, 'division by a plain zero dies');
    ok(!defined(eval { my $z = 0; 1 % $z }) && $@ =~ /modulus zero/ ? 1 : 0, 'and modulus zero');
}
# A string of an integer past 2**53 read as a double first (by division,
# or with a fraction) still gives every digit to integer arithmetic after.
{
    my @cases = (
        ["9007199254740993", sub { $_[0] * 1.5 }, "9007199254740993 9007199254740992"],
        ["18446744073709551615", sub { $_[0] / 2 }, "18446744073709551615 18446744073709551614"],
        ["9223372036854775807", sub { $_[0] + 0.5 }, "9223372036854775807 9223372036854775806"],
        ["-9223372036854775808", sub { $_[0] / 2 }, "-9223372036854775808 -9223372036854775807"],
    );
    for my $c (@cases) {
        my ($s, $as_double, $want) = @$c;
        my $v = $s;
        $as_double->($v);
        is(($v + 0) . " " . ($v < 0 ? $v + 1 : $v - 1), $want, "$s after a double read");
    }
}
# An undefined operand is the integer 0, in the plain and the assignment
# forms alike: no digits lost, no negative zero.
{
    my @cases = (
        ['undef + IV_MAX', sub { my $u; no warnings; $u + 9223372036854775807 }, sub { my $u; $u += 9223372036854775807; $u }, '9223372036854775807'],
        ['undef - IV_MAX', sub { my $u; no warnings; $u - 9223372036854775807 }, sub { my $u; $u -= 9223372036854775807; $u }, '-9223372036854775807'],
        ['undef + UV_MAX', sub { my $u; no warnings; $u + 18446744073709551615 }, sub { my $u; $u += 18446744073709551615; $u }, '18446744073709551615'],
        ['undef - "x1"', sub { my $u; no warnings; $u - "x1" }, sub { my $u; no warnings; $u -= "x1"; $u }, '0'],
        ['undef + -0.0', sub { my $u; no warnings; $u + -0.0 }, sub { my $u; $u += -0.0; $u }, '0'],
        ['undef - 0.0', sub { my $u; no warnings; $u - 0.0 }, sub { my $u; $u -= 0.0; $u }, '0'],
        ['undef * -1', sub { my $u; no warnings; $u * -1 }, sub { my $u; no warnings; $u *= -1; $u }, '0'],
        ['-1 * undef', sub { my $u; no warnings; -1 * $u }, sub { my $u = -1; my $v; no warnings; $u *= $v; $u }, '0'],
    );
    for my $c (@cases) {
        my ($name, $plain, $assign, $want) = @$c;
        is($plain->() . ' ' . $assign->(), "$want $want", $name);
    }
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    my ($u, $v);
    my $r = $u + 9223372036854775807;
    $r = $u * $v;
    my $w = $u;
    $w += 1;
    is(scalar(@warned) . ' ' . join('', map { /uninitialized value (\$\w)/ ? $1 : '?' } @warned), '3 $u$v$u',
       'the plain forms warn once for each undefined operand, the assignment form not');
}
done_testing();
