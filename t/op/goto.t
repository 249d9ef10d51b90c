# requires: programs loops arrays
# goto LABEL forwards, backwards, out of loops and subs and into blocks;
# goto with a code reference as a tail call; the errors.
require "./t/lib/test.tqk";

my $s = "";
goto FORWARD;
$s .= "skipped";
FORWARD: $s .= "f";
is($s, "f", "a label later in the same block");
my $i = 0;
AGAIN: $i++;
goto AGAIN if $i < 3;
is($i, 3, "a label earlier: a loop made of goto");
$s = "";
for my $k (1 .. 3) { goto DONE if $k == 2; $s .= $k }
DONE: is($s, "1", "out of a foreach");
sub leave_sub { goto OUTSIDE }
$s = "before";
leave_sub();
$s = "not reached";
OUTSIDE: is($s, "before", "out of a sub to the caller's code");
my $computed = "TARGET";
$s = "";
goto $computed;
$s = "no";
TARGET: is($s, "", "a computed label");
$s = "";
W: while (1) { while (1) { goto OUT2 } }
OUT2: ok(1, "out of nested whiles");

# goto with a code reference: the new sub replaces the running one.
my $inner = sub { my @c = caller(0); return join(",", scalar(@_), @_) . "|" . $c[3] };
sub outer { push @_, "added"; goto $inner }
is(outer(1, 2), "3,1,2,added|main::__ANON__", "the current \@_ goes on, with its changes");
my $list = sub { return (7, 8, 9) };
sub lists { goto $list }
my @l = lists();
is("@l", "7 8 9", "the new sub's list goes to the first sub's caller");
my $scalar = lists();
is($scalar, 9, "in the first sub's context");
my $depth;
$depth = sub { my $n = $_[0]; return "end" if $n <= 0; @_ = ($n - 1); goto $depth };
is($depth->(1000), "end", "a tail call does not grow the stack of calls");
my $isa = UNIVERSAL->can("isa");
sub native { goto $isa }
my $obj = bless {}, "Some";
is(native($obj, "Some") ? "yes" : "no", "yes", "goto a native function passes \@_ on");
is(native($obj, "Other") ? "yes" : "no", "no", "and returns its result");
my $who = sub { (caller(1))[3] };
sub middle { goto $who }
sub top { return middle() }
is(top(), "main::top", "caller no longer sees the sub that went away");

# The errors.
eval { goto NOWHERE; };
is($@, "Can't find label NOWHERE at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "an unknown label");
my $empty = "";
eval { goto $empty; };
is($@, "goto must have label at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "an empty computed label");
sub from_eval { eval { goto $inner }; return $@ }
is(from_eval(), "Can't goto subroutine from an eval-block at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "goto &sub inside eval BLOCK");
sub from_string { eval 'goto $inner'; return $@ }
is(from_string(), "Can't goto subroutine from an eval-string at (eval 1) line 1.\n", "goto &sub inside eval STRING");
eval { for my $k (1) { } goto INLOOP; for my $k (1 .. 2) { INLOOP: $s = 1 } };
is($@, "Can't \"goto\" into the middle of a foreach loop at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "into a foreach");

my $deep = "goto DEEP; " . ("if (1) { " x 40) . "DEEP: 1; " . ("} " x 40);
eval $deep;
is($@, "Target of goto is too deeply nested at (eval 2) line 1.\n", "a label nested too deep");

done_testing();
