# requires: programs loops
# Integers made at run time read back as decimal strings: each side of
# every power of ten, their negatives, and the 64-bit limits.
require "./t/lib/test.tqk";

my $one = 1;
my @cases;
my $p = $one;
for my $k (0 .. 19) {
    my $ten = "1" . "0" x $k;
    push @cases, [$p - 1, $k ? "9" x $k : "0"], [$p, $ten], [$p + 1, $k ? "1" . "0" x ($k - 1) . "1" : "2"];
    $p *= 10 if $k < 19;
}
push @cases, map { [-$_->[0], "-$_->[1]"] } grep { $_->[0] != 0 && $_->[0] < 9223372036854775807 } @cases;
push @cases, [9223372036854775806 + $one, "9223372036854775807"], [-9223372036854775807 - $one, "-9223372036854775808"],
    [18446744073709551614 + $one, "18446744073709551615"], [9223372036854775807 + $one, "9223372036854775808"];
for my $c (@cases) {
    my ($n, $want) = @$c;
    is("$n", $want, "integer $want");
    is("k$n", "k$want", "integer $want after a prefix");
}
done_testing();
