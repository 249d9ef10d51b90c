# requires: programs arrays tie sub-refs
# An array reference dereferenced in list context (@$r): empty, sparse,
# large enough to grow the stack, aliased, tied and overloaded; and the
# value of a sub whose last statement is a foreach loop, in each context.
require "./t/lib/test.tqk";

sub show { return join(",", map { defined $_ ? $_ : "u" } @_) }

my $empty = [];
my @none = @$empty;
is(scalar(@none) . " " . show(1, @$empty, 2), "0 1,2", "an empty array gives no values");
my $sparse = [];
$sparse->[3] = "d";
$sparse->[1] = "b";
is(show(@$sparse), "u,b,u,d", "holes give undef");
my $big = [1 .. 100000];
my @copy = @$big;
my $sum = 0;
$sum += $_ for @copy;
is(scalar(@copy) . " $sum", "100000 5000050000", "a list longer than the free stack");
my $nums = [1, 2, 3];
sub bump_all { $_++ for @_ }
bump_all(@$nums);
is(show(@$nums), "2,3,4", "the values are the elements themselves");
my @pairs = map { [$_, $_ * 2] } @$nums;
is(show(map { @$_ } @pairs), "2,4,3,6,4,8", "through map");

package Three;
sub TIEARRAY { return bless [] }
sub FETCH { return "t$_[1]" }
sub FETCHSIZE { return 3 }
package Listy;
use overload '@{}' => sub { return ["o1", "o2"] }, fallback => 1;
package main;
tie my @tied, "Three";
my $tref = \@tied;
my $obj = bless {}, "Listy";
is(show(@$tref) . " " . show(@$obj), "t0,t1,t2 o1,o2", "a tied array and \@{} overloading");
my $name = "pkg_list";
our @pkg_list = (7, 8);
{
    no strict 'refs';
    is(show(@$name), "7,8", "a name without strict refs");
}
my $undef_ref;
is(scalar(my @from_undef = @$undef_ref), 0, "an undefined value gives no values");
my $not_array = {};
my $err = eval { my @x = @$not_array; 1 } ? "" : $@;
is($err =~ /^Not an ARRAY reference at / ? 1 : 0, 1, "a hash reference dies");

# A foreach as a sub's last statement, left at its end or by last.
sub runs_out { for my $i (1, 2) { } }
sub leaves { for my $i (1 .. 3) { last if $i == 2 } }
sub walks { my @x = (4, 5); for (@x) { $_ } }
my @l = runs_out();
my $s = runs_out();
is(scalar(@l) . " [" . show(@l) . "] " . show($s), "1 [] ", "a loop that runs out");
my @lv = leaves();
my $sv = leaves();
is(scalar(@lv) . " " . show($sv), "0 u", "a loop left by last");
my @lw = walks();
is(scalar(@lw) . " " . show(walks()), "1 ", "a loop over an array");
runs_out();
leaves();
ok(1, "and each in void context");
done_testing();
