# requires: programs arrays tie
# The count of an array behind a reference (`@$r` in scalar context) and a
# list assignment into an array: plain, sparse, tied and magical arrays,
# each count a value of its own, and values that run code while they are
# copied into the array being assigned.
require "./t/lib/test.tqk";

my ($empty, $three, $sparse) = ([], [1, 2, 3], []);
$sparse->[5] = 1;
is(join(",", scalar(@$empty), scalar(@$three), scalar(@$sparse)), "0,3,6", "counts");
is(join(",", map { @$_ ? "y" : "n" } $empty, $three), "n,y", "as a truth value");
my $n = @$three;
$n++;
my @counts;
push @counts, scalar(@$_) for $three, $empty, $three;
is("$n @counts " . scalar(@$three), "4 3 0 3 3", "each count is a value of its own");
my $last = $#$three;
push @$three, 4;
is(scalar(@$three) . " $last $#$three", "4 2 3", "an array whose last index was taken");

package Sized;
sub TIEARRAY { return bless { n => $_[1] } }
sub FETCHSIZE { return $_[0]{n}++ }
package main;
tie my @tied, "Sized", 7;
my $tref = \@tied;
is(scalar(@$tref) . " " . scalar(@$tref), "7 8", "a tied array is asked each time");

# List assignment into an array.
my $v = 5;
my @a = (1, "two", 2.5, undef, \$v, $v);
$a[5]++;
is(join(",", map { defined $_ ? (ref $_ ? ref $_ : $_) : "u" } @a) . " $v", "1,two,2.5,u,SCALAR,6 5",
   "each kind of value is copied");
my @r = ($v) x 3;
$r[0]++;
is("@r", "6 5 5", "a repeated value gives values of their own");
is(scalar(@a = (7, 8)), 2, "the count of the assignment");
is("@a", "7 8", "a shorter list replaces a longer one");
@a = (@a, 9);
is("@a", "7 8 9", "the array itself on the right");

package Pusher;
sub TIESCALAR { return bless [] }
sub FETCH { push @main::target, "fetched"; return "v" }
package main;
our @target;
tie my $pusher, "Pusher";
@target = (1, $pusher, 3);
is("@target", "1 v 3", "a value whose fetch changes the array being assigned");
@target = ($pusher);
is("@target", "v", "the fetch as the only value");
done_testing();
