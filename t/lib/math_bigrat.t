# requires: programs modules
# Math::BigRat and the bigint, bignum and bigrat pragmas.  Expected values
# were computed with python3's fractions and decimal modules when the
# test was written.
require "./t/lib/test.tqk";
use Math::BigRat;

sub R { Math::BigRat->new(@_) }

# Code run with R() for Math::BigRat->new; a list result is joined with
# spaces, undef shows as "undef".
my @cases = (
    ['R("3/4")', '3/4'],
    ['R("-6/4") . " " . R(3, -9) . " " . R("6/3")', '-3/2 -1/3 2'],
    ['R("0.125") . " " . R("1e-3") . " " . R("-2.5e2") . " " . R("0.333")', '1/8 1/1000 -250 333/1000'],
    ['R("1/0") . " " . R("0/5") . " " . R("x") . " " . R("-inf")', 'inf 0 NaN -inf'],
    ['R(Math::BigFloat->new("1.25")) . " " . R(Math::BigInt->new(7))', '5/4 7'],
    ['R("3/4") + "1/6"', '11/12'],
    ['my $s = R(0); $s += R(1, $_) for 1 .. 20; $s', '55835135/15519504'],
    ['R("100000000000000000001/3") * "3/7"', '100000000000000000001/7'],
    ['1 - R("3/4")', '1/4'],
    ['R("3/4") / "3/8"', '2'],
    ['2 / R("3/4")', '8/3'],
    ['R("2/3") ** -3', '27/8'],
    ['R("-2/3") ** 3', '-8/27'],
    ['R("-7/2")->bdiv(2)', '-2 1/2'],
    ['R("7/2") % R("-3/2")', '-1'],
    ['R("9/4")->bsqrt . " " . R("8/27")->broot(3)', '3/2 2/3'],
    ['R("-7/2")->bfloor . " " . R("-7/2")->bceil . " " . R("-7/2")->bint . " " . R("7/2")->as_int', '-4 -3 -3 3'],
    ['R("3/4")->numerator . " " . R("-3/4")->numerator . " " . R("-3/4")->denominator', '3 -3 4'],
    ['R("-3/4")->parts', '-3 4'],
    ['R("1/3")->as_float(10) . " " . R("1/8")->as_float', '0.3333333333 0.125'],
    ['R("1/3")->numify', '0.333333333333333'],
    ['R(1)->bexp(10) . " " . R(1000)->blog(10) . " " . Math::BigRat->bpi(5) . " " . R("255/2")->to_hex', '679570457/250000000 3 3927/1250 7f'],
    ['R(100)->bmodpow(3, 7) . " " . Math::BigRat->bgcd(12, 18) . " " . R("5/2")->bnok(2)', '1 6 NaN'],
    ['R("1/3") <=> R("0.333")', '1'],
    ['R("-1/3") <=> R("-1/4")', '-1'],
    ['R("2/4") == R("1/2") ? "eq" : "ne"', 'eq'],
    ['join "", R(3)->is_int, R("3/2")->is_int, R(1)->is_one, R("-1")->is_one("-"), R(0)->is_zero, R("4")->is_even', '101111'],
    ['ref(R("3/4") + 1) . " " . ref(Math::BigInt->new(1) + R("1/2")) . " " . (Math::BigInt->new(1) + R("1/2"))', 'Math::BigRat Math::BigRat 3/2'],
);

my @pragmas = (
    ['use bigint; my $y = 2 ** 100; ref($y) . " $y"', 'Math::BigInt 1267650600228229401496703205376'],
    ['use bigint; 7 / 2 . " " . (1.5 + 1) . " " . (0x10 + 010 + 0b11) . " " . ref(12)', '3 2 27 Math::BigInt'],
    ['use bigint; inf() . " " . NaN()', 'inf NaN'],
    ['use bigint; { no bigint; 7 / 2 }', '3.5'],
    ['{ use bigint; } 7 / 2', '3.5'],
    ['use bignum; my $z = 0.1 + 0.2; ref($z) . " $z"', 'Math::BigFloat 0.3'],
    ['use bignum; (1 / 4) . " " . ref(2 ** 10) . " " . (2 ** 10) . " " . sqrt(2)', '0.25 Math::BigInt 1024 1.41421356237309504880168872420969807857'],
    ['use bignum; 2 ** -2', '0.25'],
    ['use bigrat; (1/3 + 1/6) . " " . (0.25 * 3) . " " . ref(1/3)', '1/2 3/4 Math::BigRat'],
);

plan(@cases + @pragmas);
for my $c (@cases, @pragmas) {
    my ($code, $want) = @$c;
    my @r = eval $code;
    my $got = $@ ne '' ? "died: $@" : join ' ', map { defined $_ ? "$_" : 'undef' } @r;
    is($got, $want, $code);
}
