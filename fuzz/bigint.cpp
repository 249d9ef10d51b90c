/* Big numbers from text: the input is two number texts (decimal with a
 * fraction and an exponent, 0x, 0b and 0o prefixes, underscores, inf,
 * NaN) separated by a NUL byte, read by Math::BigInt (also through
 * from_hex, from_bin and from_oct) and Math::BigFloat.  The integers that
 * come out must keep the identities of their arithmetic: the text of a
 * value and its hexadecimal and binary texts read back as the value,
 * (a + b) - b and a * b / b are a, the floored quotient q and remainder r
 * of a by b give q * b + r = a with r smaller than b and of its sign, and
 * the square root s of a >= 0 has s * s <= a < (s + 1) ** 2; the text of a
 * float reads back as the float.  One that does not aborts, so the fuzzer
 * keeps it like a crash.  Texts longer than 300 bytes and exponents of
 * four digits or more are skipped (1e99999 asks for that many digits). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Math::BigInt;
use Math::BigFloat;
sub FUZZ::broken { print STDERR "bigint: $_[0]\n"; kill 'ABRT', $$ }
sub FUZZ::one {
    my ($ta, $tb) = split /\0/, $_[0], 2;
    $tb = '7' unless defined $tb;
    for ($ta, $tb) {
        return if length > 300 || /[eE][-+_]*\d[\d_]*\d[\d_]*\d[\d_]*\d/;
    }
    my @o = map { my $t = $_; map { eval { Math::BigInt->$_($t) } } qw(from_hex from_bin from_oct) } $ta, $tb;
    my ($a, $b) = map { Math::BigInt->new($_) } $ta, $tb;
    for my $v ($a, $b) {
        next unless $v->is_finite;
        FUZZ::broken("the text of $v") unless Math::BigInt->new($v->bstr) == $v;
        FUZZ::broken("the hexadecimal text of $v") unless Math::BigInt->from_hex($v->as_hex) == $v;
        FUZZ::broken("the binary text of $v") unless Math::BigInt->from_bin($v->as_bin) == $v;
    }
    if ($a->is_finite && $b->is_finite) {
        FUZZ::broken("$a + $b - $b") unless $a + $b - $b == $a;
        unless ($b->is_zero) {
            FUZZ::broken("$a * $b / $b") unless $a * $b / $b == $a;
            my ($q, $r) = $a->copy->bdiv($b);
            FUZZ::broken("$a / $b: q * b + r") unless $q * $b + $r == $a;
            FUZZ::broken("$a / $b: the remainder $r")
                unless $r->copy->babs < $b->copy->babs && ($r->is_zero || $r->sign eq $b->sign);
        }
        unless ($a->is_negative) {
            my $s = $a->copy->bsqrt;
            FUZZ::broken("the square root of $a: $s") unless $s * $s <= $a && ($s + 1) ** 2 > $a;
        }
    }
    my ($fa, $fb) = map { eval { Math::BigFloat->new($_) } } $ta, $tb;
    for my $f (grep { defined && $_->is_finite } $fa, $fb) {
        FUZZ::broken("the text of the float $f") unless Math::BigFloat->new($f->bstr) == $f;
    }
    if (defined $fa && defined $fb && $fa->is_finite && $fb->is_finite) {
        my @r = eval { ($fa + $fb, $fa - $fb, $fa * $fb, $fb->is_zero ? () : $fa / $fb, $fa <=> $fb) };
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 1024)
