# requires: programs arrays
# shift and pop without an operand: @_ inside a sub, whichever array @_ is
# when they run (assigned, localised, emptied, the caller's through &name;),
# and @ARGV at file level.
require "./t/lib/test.tqk";

sub ends { my $x = shift; my $y = pop; return "$x-$y-" . scalar(@_) }
sub localised { local @_ = (7, 8); return shift }
sub outer { &inner }
sub inner { return shift() . "/" . shift() }
sub defaulted { my $v = shift // "none"; $v }
sub assigned { @_ = (9); shift }
sub emptied { undef @_; my $x = shift; defined $x ? "d" : "u" }
sub counted { my ($n) = @_; return $n <= 0 ? 0 : shift(@_) + counted($n - 1) }
sub alias { $_[0] = "changed"; my $r = \shift; $$r = "via shift" }
my @cases = (
    [ends(1, 2, 3, 4), "1-4-2", "shift and pop of the arguments"],
    [localised(1), 7, "a localised \@_"],
    [outer(5, 6), "5/6", "the caller's \@_ through &name;"],
    [defaulted() . defaulted(0), "none0", "an empty \@_ gives undef"],
    [assigned(1, 2), 9, "an assigned \@_"],
    [emptied(1), "u", "an undefined \@_"],
    [counted(4), 10, "each level shifts its own \@_"],
    [sub { shift }->(42), 42, "an anonymous sub"],
    [eval 'sub { shift }->(43)', 43, "a sub compiled by eval"],
);
is($_->[0], $_->[1], $_->[2]) for @cases;
my $v = "orig";
alias($v);
is($v, "via shift", "shift gives the caller's value itself");
@ARGV = (11, 12);
is(shift, 11, "shift at file level takes \@ARGV");
is(pop, 12, "so does pop");
my $evald = eval 'shift';
ok(!defined $evald, "and so does a string eval at file level");
done_testing();
