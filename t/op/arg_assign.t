# requires: programs arrays tie
# `my (...) = @_`: copies of the arguments, undef for missing ones, each
# call and each pass through a loop with its own variables, whatever @_ is
# (the caller's through &name;, localised, tied), and the same assignment
# where its value is used.
require "./t/lib/test.tqk";

sub three { my ($x, $y, $z) = @_; return join(",", map { defined $_ ? $_ : "u" } $x, $y, $z) }
sub bump { my ($v) = @_; $v++; return $v }
sub outer { &three }
sub localised { local @_ = ("l1", "l2"); my ($p, $q) = @_; return "$p$q" }
sub depth { my ($n, $acc) = @_; return $n ? depth($n - 1, "$acc$n") : $acc }
my $orig = 5;
my @cases = (
    [three(1, 2, 3), "1,2,3", "as many arguments as variables"],
    [three(1), "1,u,u", "missing ones are undef"],
    [three(1, 2, 3, 4), "1,2,3", "extra ones are left in \@_"],
    [bump($orig) . "/$orig", "6/5", "the variables are copies"],
    [outer("a", "b"), "a,b,u", "the caller's \@_ through &name;"],
    [localised(), "l1l2", "a localised \@_"],
    [depth(3, ""), "321", "each call its own variables"],
);
is($_->[0], $_->[1], $_->[2]) for @cases;

my @subs;
sub capture { for my $i (1 .. 3) { @_ = ($i * 10); my ($v) = @_; push @subs, sub { $v } } }
capture();
is(join(",", map { $_->() } @subs), "10,20,30", "each pass through a loop gets a new variable");

package CountedArgs;
sub TIEARRAY { my @log; return bless \@log }
sub FETCHSIZE { 2 }
sub FETCH { my ($s, $i) = @_; push @$s, $i; return "t$i" }
package main;
sub tied_args { tie @_, "CountedArgs"; my ($a, $b) = @_; return "$a$b" }
is(tied_args(), "t0t1", "a tied \@_ is fetched element by element");

# Plain values and others mixed in one list: each variable gets its own
# argument, a tied one fetched once per copy.
package CountedScalar;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return "f" . ++$$s }
package main;
tie my $ts, "CountedScalar";
sub four { my ($p, $q, $r, $s) = @_; return join(",", map { defined $_ ? $_ : "u" } $p, $q, $r, $s) }
is(join(";", four(1, $ts, [2]->[0], "s"), four($ts, 2.5), four("a", 1, $ts)), "1,f1,2,s;f2,2.5,u,u;a,1,f3,u",
   "plain and other values mixed");

sub counted { my $n = (my ($p, $q) = @_); return "$n:$p" }
is(counted(7, 8, 9), "3:7", "in scalar context the assignment counts the arguments");
sub tested { if ((my ($p) = @_)) { return "yes $p" } return "no" }
is(tested(4) . "," . tested(), "yes 4,no", "as a condition");
# Arguments bound as they go into @_ (lexicals, constants, arithmetic): a
# reference keeps its referent alive as long as the variable does, and @_
# still aliases the arguments themselves.
package Tracked;
sub new { return bless {}, $_[0] }
sub DESTROY { $main::freed++ }
package main;
our $freed = 0;
sub keep_ref { my ($r, $n) = @_; my $alias = \$_[1]; $$alias = "set"; return ref($r) . ",$n," . scalar(@_) }
sub shift_ref { my $r = shift; return ref($r) . ":" . scalar(@_) . ":@_" }
{
    my $obj = Tracked->new;
    my $n = 4;
    is(keep_ref($obj, $n) . ",$n", "Tracked,4,2,set", "a reference and an integer bound, \@_ aliasing them");
    is(shift_ref($obj, 1, 2 + 1), "Tracked:2:1 3", "my \$x = shift of a reference leaves the rest in \@_");
    is($freed, 0, "the referent outlives the calls");
}
is($freed, 1, "and goes with its last reference");
my ($top) = @_;
ok(!defined $top, "at file level \@_ is the main program's");
done_testing();
