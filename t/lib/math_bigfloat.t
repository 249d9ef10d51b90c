# requires: programs modules
# Math::BigFloat: parsing and text, exact sums and products, division and
# roots rounded to the accuracy or precision in force, the round modes,
# whole parts, comparison and mixing with Math::BigInt.  Expected values
# were computed with python3's decimal module when the test was written.
require "./t/lib/test.tqk";
use Math::BigFloat;
use Math::BigInt;

sub F { Math::BigFloat->new(@_) }

# Code run with F() for Math::BigFloat->new; a list result is joined with
# spaces, undef shows as "undef".
my @cases = (
    # parsing and text
    ['F("0.1")', '0.1'],
    ['F("-000123.4500")', '-123.45'],
    ['F("1.5e-7")', '0.00000015'],
    ['F("12e3")', '12000'],
    ['F(".5") . " " . F("5.")', '0.5 5'],
    ['F("1_000.000_1")', '1000.0001'],
    ['F("-0.0")', '0'],
    ['F("0x10") . " " . F("0b11")', '16 3'],
    ['F("1.2.3") . " " . F("e5") . " " . F("inf") . " " . F("-inf")', 'NaN NaN inf -inf'],
    ['F("-0.0012345")->bsstr . " " . F(1500)->bsstr . " " . F(0)->bsstr', '-12345e-7 15e+2 0e+0'],
    ['F("3.7")->numify + 1', '4.7'],
    ['F("12.345")->length', '5 3'],
    ['F("-12.345")->parts', '-12345 -3'],
    ['F("0.1")->exponent . " " . F("0.1")->mantissa', '-1 1'],
    # exact arithmetic
    ['F("0.1") + "0.2"', '0.3'],
    ['F("12345678901234567890.123456789") + "0.876543211"', '12345678901234567891'],
    ['F("123.456") * "-0.001"', '-0.123456'],
    ['F("1.1") ** 10', '2.5937424601'],
    ['F("1e-30") - F("1e-30")', '0'],
    ['F("1e20") - F("1e-20")', '99999999999999999999.99999999999999999999'],
    ['my $x = F("2.5"); $x++; $x -= "0.25"; $x', '3.25'],
    ['my $x = F("2.5"); my $y = $x * 2; "$x $y"', '2.5 5'],
    # division and roots
    ['F(1) / 3', '0.3333333333333333333333333333333333333333'],
    ['F(22) / 7', '3.142857142857142857142857142857142857143'],
    ['1 / F("0.0003")', '3333.333333333333333333333333333333333333'],
    ['scalar F(1)->bdiv(7, 10)', '0.1428571429'],
    ['scalar F(1)->bdiv(4, 10)', '0.2500000000'],
    ['F(2)->bsqrt', '1.41421356237309504880168872420969807857'],
    ['F(10)->bsqrt(10)', '3.162277660'],
    ['F("0.0625")->bsqrt', '0.25'],
    ['F(2)->broot(3)', '1.25992104989487316476721060727822835057'],
    ['F(27)->broot(3)', '3'],
    ['F(2) ** -3', '0.125'],
    ['F(7.5)->bdiv(2)', '3 1.5'],
    ['F(-7.5)->bdiv(2)', '-4 0.5'],
    ['F("7.5") % -2', '-0.5'],
    ['F(1) / 0', 'inf'],
    ['F(-1) / 0', '-inf'],
    ['F(0) / 0', 'NaN'],
    ['F(-2)->bsqrt', 'NaN'],
    # logarithm, exponential, fractional powers and pi
    ['F(2)->blog', '0.6931471805599453094172321214581765680755'],
    ['F(10)->blog(undef, 30)', '2.30258509299404568401799145468'],
    ['F("0.002")->blog(10, 15)', '-2.69897000433602'],
    ['F("1e-50")->blog(undef, 30)', '-115.129254649702284200899572734'],
    ['F(1000)->blog(10) . " " . F(0)->blog . " " . F(-1)->blog', '3 -inf NaN'],
    ['F(1)->bexp', '2.718281828459045235360287471352662497757'],
    ['F(-1)->bexp(20)', '0.36787944117144232160'],
    ['F("123.456")->bexp(25)', '413294435277809344957685400000000000000000000000000000'],
    ['F(2) ** "0.5"', '1.41421356237309504880168872420969807857'],
    ['F("1.5")->bpow("-2.25", 12)', '0.401600890493'],
    ['F(-2) ** "0.5"', 'NaN'],
    ['Math::BigFloat->bpi', '3.141592653589793238462643383279502884197'],
    ['Math::BigFloat->bpi(10)', '3.141592654'],
    # rounding
    ['F("2.71828")->bround(5) . " " . F("1.234550")->bround(5) . " " . F("1.234565")->bfround(-5)', '2.7183 1.2346 1.23456'],
    ['F("1.5")->bround(3)', '1.50'],
    ['F("123.456")->bfround(-2) . " " . F("123.456")->bfround(1) . " " . F("123.456")->bfround(0)', '123.46 120 123'],
    ['F("0.004")->bfround(-2) . " " . F("0.006")->bfround(-2)', '0.00 0.01'],
    ['join " ", map { F("-2.5")->bfround(0, $_) } qw(even odd +inf -inf zero trunc common)', '-2 -3 -2 -3 -2 -2 -3'],
    ['join " ", map { F("0.35")->bround(1, $_) } qw(even odd +inf -inf zero trunc common)', '0.4 0.3 0.4 0.3 0.3 0.3 0.4'],
    ['F("9.99")->bround(2)', '10'],
    ['Math::BigFloat->precision(-2); my $r = (F(10) / 3) . " " . F("1.005"); Math::BigFloat->precision(undef); $r', '3.33 1.00'],
    ['Math::BigFloat->accuracy(5); my $r = (F(2) / 3) . " " . F("123456"); Math::BigFloat->accuracy(undef); $r', '0.66667 123460'],
    ['Math::BigFloat->div_scale(10); my $r = F(1) / 3; Math::BigFloat->div_scale(40); $r', '0.3333333333'],
    ['my $x = F(1); $x->accuracy(4); $x / 3', '0.3333'],
    # whole parts
    ['join " ", map { F($_)->bfloor } "12.5", "-12.5", "-0.5", "7"', '12 -13 -1 7'],
    ['join " ", map { F($_)->bceil } "12.5", "-12.5", "0.001", "-0.5"', '13 -12 1 0'],
    ['join " ", map { F($_)->bint } "12.5", "-12.5", "-0.5"', '12 -12 0'],
    ['int(F("-3.99")) . " " . F("1234.5")->as_int . " " . ref(F("1.5")->as_int)', '-3 1234 Math::BigInt'],
    ['join "", F("3")->is_int, F("3.5")->is_int, F("30")->is_even, F("3")->is_odd, F("1")->is_one, F("10")->is_one', '101110'],
    ['F(5)->bfac . " " . F("5.5")->bfac', '120 NaN'],
    ['scalar(F(10)->bdiv(3, 10))->bfloor . " " . F("2.50")->bround(3)->bceil', '3 3'],
    # operations of whole numbers, on numbers whose mantissa has lost
    # their zeros (100 is 1e2)
    ['F(100)->bmodpow(3, 7) . " " . F(30)->bnok(3) . " " . Math::BigFloat->bgcd(100, 300) . " " . Math::BigFloat::blcm(4, "6e1")', '1 4060 100 60'],
    ['(F("1e3") & 1000) . " " . F("2.5")->bmodinv(7) . " " . join(",", F(-700)->btdiv(300))', '1000 NaN -2,-100'],
    ['F(3)->blsft(2) . " " . F(3)->brsft(2) . " " . F("1.5")->blsft(1, 10)', '12 0.75 15'],
    # comparison
    ['F("1e-5") <=> F("0.00001")', '0'],
    ['F("1.23") < 1.3 ? "lt" : "ge"', 'lt'],
    ['F("-1.5") <=> F("-1.25")', '-1'],
    ['F("100") <=> F("99.999999999999999999999")', '1'],
    ['F("-0.5")->bacmp("0.25")', '1'],
    ['F("NaN")->bcmp(1)', 'undef'],
    ['join ",", sort { $a <=> $b } map { F($_) } "0.5", "-2", "1e-3", "10"', '-2,0.001,0.5,10'],
    # mixed with Math::BigInt
    ['my $r = Math::BigInt->new(5) + F("0.5"); ref($r) . " $r"', 'Math::BigFloat 5.5'],
    ['my $r = F("0.5") * Math::BigInt->new(3); ref($r) . " $r"', 'Math::BigFloat 1.5'],
    ['Math::BigInt->new(7) / F(2)', '3.5'],
    ['F(Math::BigInt->new("123456789012345678901234567890")) / 1000', '123456789012345678901234567.89'],
);

# Operations on random operands, results as mantissa and exponent:
# [operation, operands, accuracy or precision and round mode, result].
my @random = (
    ['root3 944152458.29882866579237589831 24', '98102643333858886237886e-20'],
    ['mul -5553892070008705970.8396245619 -2584048517.65350320703926717984', '14351526570713543120337820642603194563900261346770208512096e-30'],
    ['div 8.0297702E-12 4687233831006.7907660 2 trunc', '17e-25'],
    ['add 711564806.153420782105213382136 0.4', '711564806553420782105213382136e-21'],
    ['round 131850.77949083766081 6 trunc', '13185e+1'],
    ['div 2.4889E+10 32902486242082768831 40 zero', '7564473947919047877956431591796804359202e-49'],
    ['fround 1.4793662164769074021E+22 0 trunc', '14793662164769074021e+3'],
    ['fround -8.32667876889064886098263842936E+31 -12 even', '-832667876889064886098263842936e+2'],
    ['sub -9.5680E+6 -33648829573849040269966550.1605', '336488295738490402603985501605e-4'],
    ['fround -1.45906032706E+21 0 common', '-145906032706e+10'],
    ['div 3.7187306E-10 2.1902883752924974216E+20 12 even', '169782693546e-41'],
    ['sqrt 685401829781783.623110899424884 39', '261801800945253931442764999286476499845e-31'],
    ['div 8 8.89203528723817944203427502251E+31 4 common', '8997e-35'],
    ['round -533733347934947220.0 6 even', '-533733e+12'],
    ['fround 87775832265143616064.3165600998 -6 zero', '8777583226514361606431656e-5'],
    ['round -9244373276709650789.12898215404 7 zero', '-9244373e+12'],
    ['round -0.051578510313871505643 8 common', '-5157851e-8'],
);

my %op = (
    add    => sub { $_[0] + $_[1] },
    sub    => sub { $_[0] - F($_[1]) },
    mul    => sub { $_[0]->bmul($_[1]) },
    div    => sub { scalar $_[0]->bdiv($_[1], $_[2], undef, $_[3]) },
    sqrt   => sub { $_[0]->bsqrt($_[1]) },
    root3  => sub { $_[0]->broot(3, $_[1]) },
    round  => sub { $_[0]->bround($_[1], $_[2]) },
    fround => sub { $_[0]->bfround($_[1], $_[2]) },
);

plan(@cases + @random + 1);
for my $c (@random) {
    my ($op, $x, @args) = split ' ', $c->[0];
    is($op{$op}->(F($x), @args)->bsstr, $c->[1], $c->[0]);
}
for my $c (@cases) {
    my ($code, $want) = @$c;
    my @r = eval $code;
    my $got = $@ ne '' ? "died: $@" : join ' ', map { defined $_ ? "$_" : 'undef' } @r;
    is($got, $want, $code);
}

my $r = eval q{
    use Math::BigFloat ':constant';
    my $x = 0.1 + 0.2;
    ref($x) . ' ' . $x;
};
is($r, 'Math::BigFloat 0.3', 'use Math::BigFloat ":constant"');
