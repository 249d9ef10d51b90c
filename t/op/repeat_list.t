# requires: programs arrays
# A list repeated into more values than the argument stack holds: the
# stack grows under the operator, which must go on from the grown stack.
require "./t/lib/test.tqk";

for my $n (1, 127, 128, 129, 1000, 300_000) {
    my @a = (1) x $n;
    is(scalar(@a), $n, "(1) x $n makes $n values");
    my @b = ("a", "b") x $n;
    is(scalar(@b), 2 * $n, "two values x $n");
    is("$b[0]$b[1]$b[-2]$b[-1]", "abab", "in order, to the end");
}
my @c = (my $x = 5, 6) x 3;
$c[0] = 9;
is("@c $x", "9 6 5 6 5 6 5", "each repeated value is a copy");
is(scalar(my @d = (1, 2) x 0), 0, "zero times");
is(join(",", map { $_ * 2 } (3) x 4), "6,6,6,6", "the repeat feeds a list operator");
done_testing();
