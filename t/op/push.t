# requires: programs loops list-ops
# push, pop, shift and unshift, with their counts, copies and tied arrays.
require "./t/lib/test.tqk";

my @a;
is(push(@a, 1, 2, 3), 3, "push returns the new count");
is(push(@a), 3, "push of nothing returns the count");
is(unshift(@a, -1, 0), 5, "unshift returns the new count");
is("@a", "-1 0 1 2 3", "unshift keeps the order of its list");
is(pop(@a), 3, "pop takes the last");
is(shift(@a), -1, "shift takes the first");
is("@a", "0 1 2", "what is left");
my @e;
ok(!defined pop(@e), "pop of an empty array");
ok(!defined shift(@e), "shift of an empty array");
is(scalar(@e), 0, "stays empty");

# Stored values are copies.
my $x = "orig";
push @a, $x;
unshift @a, $x;
$x = "changed";
is("$a[0] $a[-1]", "orig orig", "push and unshift store copies");
my $r = \$a[-1];
my $rp = \pop(@a);
ok($r == $rp, "pop returns the element itself");

# shift and pop default to @_ in a sub.
sub first_last { my $f = shift; my $l = pop; return "$f-$l-" . scalar(@_) }
is(first_last(1, 2, 3, 4), "1-4-2", "shift and pop on \@_");

done_testing();
