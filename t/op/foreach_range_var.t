# requires: programs loops sub-refs
# The variable of `for my $x (A .. B)`: each pass's value its own when a
# closure or a reference keeps it, assignments to it not changing the
# count, every way out of the loop, objects it is given freed as they are
# replaced and when the loop ends, recursion, and an outer variable as the
# loop's variable restored afterwards.
require "./t/lib/test.tqk";
our @log;
package Obj;
sub new { bless { n => $_[1] } }
sub DESTROY { push @main::log, "d$_[0]{n}" }
package main;

my (@subs, @refs, @seen);
for my $i (1 .. 3) { push @subs, sub { $i }; push @refs, \$i }
for my $i (1 .. 3) { $i *= 10; push @seen, $i }
for my $s ("aa" .. "ad") { push @seen, $s }
for my $i (reverse 1 .. 3) { push @seen, $i }
is(join(",", map { $_->() } @subs) . " " . join(",", map { $$_ } @refs) . " @seen",
   "1,2,3 1,2,3 10 20 30 aa ab ac ad 3 2 1", "closures, references, assignments, strings, reverse");

my @ways;
OUTER: for my $i (1 .. 3) { for my $j (1 .. 3) { next OUTER if $j == 2; push @ways, "$i$j" } }
my $again = 0;
for my $i (1 .. 2) { $again++ == 0 and redo; push @ways, "r$i" }
eval { for my $i (1 .. 3) { die "d$i\n" if $i == 2 } };
chomp(my $err = $@);
push @ways, $err;
for my $i (1 .. 3) { last if $i == 2; push @ways, "l$i" }
is("@ways", "11 21 31 r1 r2 d2 l1", "next with a label, redo, die and last");

for my $i (1 .. 2) { $i = Obj->new($i); push @log, "set$i->{n}" }
push @log, "after";
is("@log", "set1 d1 set2 d2 after", "objects given to the variable are freed when replaced and when the loop ends");

sub rec {
    my $d = shift;
    my $s = "";
    for my $i (1 .. 2) { $s .= $d . $i . ($d < 2 ? "(" . rec($d + 1) . ")" : "") }
    return $s;
}
is(rec(1), "11(2122)12(2122)", "each call's loop has its own variable");
my $x = "outer";
my @inner;
for $x (1 .. 2) { push @inner, $x }
is("@inner $x", "1 2 outer", "an outer variable used by the loop is restored");
my @sums = map { my $t = 0; for my $k (1 .. $_) { $t += $k } $t } 1 .. 4;
is("@sums", "1 3 6 10", "loops in a map block");
done_testing();
