# requires: programs modules
# Math::BigInt: parsing, the operators and methods, NaN and inf, tests,
# conversions and rounding.  Expected values of the arithmetic were
# computed with python3's integers when the test was written.
require "./t/lib/test.tqk";
use Math::BigInt;

sub N { Math::BigInt->new(@_) }

# Each case is code run with N() for Math::BigInt->new; a list result is
# joined with spaces, undef shows as "undef".
my @cases = (
    # parsing
    ['N("123456789012345678901234567890")', '123456789012345678901234567890'],
    ['N("  -0042 ")', '-42'],
    ['N("+1_000_000")', '1000000'],
    ['N("1.5e3")', '1500'],
    ['N("12300e-2")', '123'],
    ['N("1.5")', 'NaN'],
    ['N("1e-1")', 'NaN'],
    ['N("-0")', '0'],
    ['N("0x1F")', '31'],
    ['N("-0b1011")', '-11'],
    ['N("0o777")', '511'],
    ['N("abc")', 'NaN'],
    ['N("1__0")', 'NaN'],
    ['N("")', 'NaN'],
    ['N("-inf")', '-inf'],
    ['N("Infinity")', 'inf'],
    ['N("nan")', 'NaN'],
    ['N(1e20)', '100000000000000000000'],
    ['N(-17)', '-17'],
    ['Math::BigInt->from_hex("123456789abcdef0123")', '5373003642731685151011'],
    ['Math::BigInt->from_hex("-0xff")', '-255'],
    ['Math::BigInt->from_bin("0b1011")', '11'],
    ['Math::BigInt->from_oct("0777")', '511'],
    ['Math::BigInt->from_hex("xyz")', 'NaN'],
    # operators (copies) and methods (in place)
    ['N(2) ** 100', '1267650600228229401496703205376'],
    ['N("12345678901234567890") * "98765432109876543210"', '1219326311370217952237463801111263526900'],
    ['10 - N(3)', '7'],
    ['2 ** N(10)', '1024'],
    ['100 / N(7)', '14'],
    ['N(10) ** 30 / 7', '142857142857142857142857142857'],
    ['N(-10) ** 30 / 7', '142857142857142857142857142857'],
    ['-(N(10) ** 30) / 7', '-142857142857142857142857142858'],
    ['-(N(10) ** 30) % 7', '6'],
    ['N(-7)->bdiv(2)', '-4 1'],
    ['N(7)->bdiv(-2)', '-4 -1'],
    ['N(-7)->bdiv(-2)', '3 -1'],
    ['N(-7)->btdiv(2)', '-3 -1'],
    ['N(7)->btmod(-2)', '1'],
    ['-N(2) ** 64 >> 3', '-2305843009213693952'],
    ['N(2) ** 64 + 1 & -N(2) ** 32', '18446744073709551616'],
    ['~N(10) ** 20', '-100000000000000000001'],
    ['N(1) << 70', '1180591620717411303424'],
    ['N(1234)->blsft(3, 10)', '1234000'],
    ['N(-1234)->brsft(2, 10)', '-13'],
    ['my $x = N(5); my $y = $x; $y++; $y += 10; "$x $y"', '5 16'],
    ['my $x = N(5); $x->badd(1)->bmul(3); $x', '18'],
    ['my $x = N(9); my $y = $x + 1; "$x $y"', '9 10'],
    ['my $x = N(3); $x->bsub($x); $x', '0'],
    ['my $x = N(3); $x->bmul($x)->bmul($x); $x', '81'],
    ['N(50)->bnok(20)', '47129212243960'],
    ['N(100)->bfac->length', '158 0'],
    ['N(30)->bfac', '265252859812191058636308480000000'],
    ['N(10)->bpow(40)->bsqrt', '100000000000000000000'],
    ['sqrt(N(99))', '9'],
    ['N(10)->bpow(30)->broot(3)', '10000000000'],
    ['N(-27)->broot(3)', '-3'],
    ['N(-4)->broot(2)', 'NaN'],
    ['N(3)->bmodinv(11)', '4'],
    ['N(-3)->bmodinv(11)', '7'],
    ['N(6)->bmodinv(9)', 'NaN'],
    ['N(4)->bmodpow(13, 497)', '445'],
    ['N(3)->bmodpow(-1, 11)', '4'],
    ['N(-2)->bmodpow(3, 5)', '2'],
    ['Math::BigInt::bgcd(12, 18, -30)', '6'],
    ['Math::BigInt->blcm(4, 6, 10)', '60'],
    ['N(1000)->blog(10)', '3'],
    ['N(999)->blog(10)', '2'],
    ['N(-12)->babs . " " . N(12)->bneg . " " . N(-12)->bsgn . " " . N(0)->bneg', '12 -12 -1 0'],
    ['N(-12)->band(10) . " " . N(-12)->bior(10) . " " . N(-12)->bxor(-10)', '0 -2 2'],
    # NaN and inf
    ['N("inf") + N("-inf")', 'NaN'],
    ['N("inf") - 5', 'inf'],
    ['N("-inf") * -2', 'inf'],
    ['N("inf") * 0', 'NaN'],
    ['N(5) / 0', 'inf'],
    ['N(-5)->bdiv(0)', '-inf -5'],
    ['N(0) / 0', 'NaN'],
    ['N(5) / N("inf")', '0'],
    ['N(-5)->bdiv(N("inf"))', '-1 inf'],
    ['N("NaN") + 1', 'NaN'],
    ['N(2) ** -1', 'NaN'],
    ['N(-1) ** -3', '-1'],
    ['N(-4)->bsqrt', 'NaN'],
    ['N(-3)->bfac', 'NaN'],
    ['N("inf")->bsqrt', 'inf'],
    # comparison
    ['N("123456789012345678901") <=> N("123456789012345678900")', '1'],
    ['N(-5) <=> N(-4)', '-1'],
    ['N(-5)->bacmp(4)', '1'],
    ['N("-inf") <=> N(-10) ** 50', '-1'],
    ['N("NaN")->bcmp(1)', 'undef'],
    ['join "", map { $_ ? 1 : 0 } N("NaN") == N("NaN"), N("NaN") != 1, N("NaN") < 1, N("NaN") >= 1, 1 > N("NaN")', '01000'],
    ['join "", map { $_ ? 1 : 0 } 3 < N(4), 3 > N(4), 4 <= N(4), 5 >= N(4), 4 != N(4)', '10110'],
    ['N(10) == 10 && N(10) != 11 && N(10) > 9 && 9 < N(10) && N(10) eq "10" ? "yes" : "no"', 'yes'],
    ['join ",", map { $_->bstr } sort { $a <=> $b } map { N($_) } 10, -3, "1e20", 7', '-3,7,10,100000000000000000000'],
    ['N(3)->beq(3) . N(3)->bne(3) . N(3)->blt(4) . N(3)->ble(3) . N(3)->bgt(3) . N(3)->bge(4)', '101100'],
    # tests and sign
    ['join "", map { N($_)->is_zero } 0, 1, "NaN"', '100'],
    ['join "", N(1)->is_one, N(-1)->is_one, N(-1)->is_one("-"), N(7)->is_odd, N(7)->is_even, N("inf")->is_odd', '101100'],
    ['join "", N(5)->is_positive, N(0)->is_positive, N(0)->is_negative, N(-5)->is_neg, N("-inf")->is_negative', '10011'],
    ['join "", N("inf")->is_inf, N("inf")->is_inf("-"), N("-inf")->is_inf("-"), N(5)->is_inf, N("NaN")->is_nan', '10101'],
    ['join " ", map { N($_)->sign } 5, -5, 0, "NaN", "inf", "-inf"', '+ - + NaN +inf -inf'],
    ['N(0) ? "true" : "false"', 'false'],
    ['N(-3) ? "true" : "false"', 'true'],
    # conversions
    ['N(1234500)->bsstr', '12345e+2'],
    ['N(-7)->bsstr', '-7e+0'],
    ['N(-255)->as_hex . " " . N(-255)->to_hex', '-0xff -ff'],
    ['N(10)->as_bin . " " . N(0)->as_bin', '0b1010 0b0'],
    ['N(8)->as_oct . " " . N(8)->to_oct', '010 10'],
    ['(N(2) ** 80)->numify', '1.20892581961463e+24'],
    ['N(123)->numify + 1', '124'],
    ['N(1234500)->parts', '12345 2'],
    ['N(-7)->mantissa . " " . N(-7)->exponent', '-7 0'],
    ['N(12345)->digit(0) . N(12345)->digit(1) . N(12345)->digit(-1) . N(12345)->digit(9)', '5410'],
    ['N(12)->copy->badd(1) . " " . ref(N(5)->copy)', '13 Math::BigInt'],
    # rounding
    ['N(123456)->bround(2)', '120000'],
    ['N(125)->bround(2) . " " . N(135)->bround(2) . " " . N(-125)->bround(2)', '120 140 -120'],
    ['join " ", map { N(125)->bround(2, $_) } qw(even odd +inf -inf zero trunc common)', '120 130 130 120 120 120 130'],
    ['join " ", map { N(-125)->bround(2, $_) } qw(even odd +inf -inf zero trunc common)', '-120 -130 -120 -130 -120 -120 -130'],
    ['join " ", map { N(-126)->bround(2, $_) } qw(even trunc zero)', '-130 -120 -130'],
    ['N(999)->bround(2)', '1000'],
    ['N(12345)->bfround(2)', '12300'],
    ['N(12355)->bfround(1)', '12360'],
    ['N(450)->bfround(3) . " " . N(550)->bfround(3) . " " . N(12)->bfround(-2)', '0 1000 12'],
    ['my $x = N(123456); $x->accuracy(3); my $y = $x + 1; "$x $y " . $x->accuracy', '123000 123000 3'],
    ['Math::BigInt->accuracy(2); my $r = N(12345) . " " . (N(999) + 2); Math::BigInt->accuracy(undef); $r', '12000 1000'],
    ['Math::BigInt->round_mode("common"); my $r = N(125)->bround(2); Math::BigInt->round_mode("even"); "$r " . Math::BigInt->round_mode', '130 even'],
    ['Math::BigInt->config->{lib}', 'Math::BigInt::Quickmath'],
);

plan(scalar @cases + 3);
for my $c (@cases) {
    my ($code, $want) = @$c;
    my @r = eval $code;
    my $got = $@ ne '' ? "died: $@" : join ' ', map { defined $_ ? "$_" : 'undef' } @r;
    is($got, $want, $code);
}

ok(!eval { Math::BigInt->round_mode('sideways'); 1 } && $@ =~ /^Unknown round mode 'sideways'/ ? 1 : 0,
   'an unknown round mode dies');
{
    # Integer constants are objects under :constant.
    my $r = eval q{
        use Math::BigInt ':constant';
        my $x = 2 ** 100;
        ref($x) . ' ' . $x;
    };
    is($r, 'Math::BigInt 1267650600228229401496703205376', 'use Math::BigInt ":constant"');
}
my $big = N('1' . '0' x 200);
is(($big * $big / $big - $big) . '', '0', 'a 201-digit number squared and divided back');
