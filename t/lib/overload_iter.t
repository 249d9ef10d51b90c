# requires: modules
# An object whose class overloads <> answers every shape of line read:
# into a new or existing variable, an element, a condition, a list.
require "./t/lib/test.tqk";

package Counter;
use overload '<>' => sub { my $s = shift; return $s->{i} < 3 ? $s->{i}++ : undef };
sub new { return bless { i => 0 }, shift }

package main;
my $it = Counter->new;
my $x = <$it>;
our $g = <$it>;
my %h; $h{k} = <$it>;
is(join(",", $x, $g, $h{k}), "0,1,2", "assigned to a lexical, a package variable and an element");
is(defined(my $end = <$it>) ? "defined" : "undef", "undef", "the end of the iteration");

my @seen;
$it = Counter->new;
while (defined(my $v = <$it>)) { push @seen, $v }
is("@seen", "0 1 2", "a while loop reading into a new variable");
$it = Counter->new;
is(scalar(<$it>) . "|" . join(",", <$it>), "0|1", "scalar context and list context (one call each)");
done_testing();
