# requires: programs arrays tie modules
# `my $x = shift;` and `my $x = pop;` of @_, and the copies of arguments
# into lexicals both they and `my (...) = @_` make: the value taken off
# (undef when @_ is empty), the caller's @_ shrinking through &name;, @_
# that owns its elements or is tied, lexicals whose slot held another kind
# of value or was captured on an earlier call, and references held by
# lexicals: when their targets are freed, weak ones.
require "./t/lib/test.tqk";

sub first { my $x = shift; return defined $x ? "$x/" . scalar(@_) : "u/" . scalar(@_) }
sub last_one { my $x = pop; return defined $x ? "$x/" . scalar(@_) : "u" }
sub two { my $self = shift; my $n = shift; return "$self,$n,@_" }
sub inner { my $x = shift; return $x }
sub outer { my $got = &inner; return "$got:" . join(",", @_) }
sub owned { push @_, "p"; my $x = shift; my $y = pop; return "$x$y" . scalar(@_) }
sub kept { my $x = shift; $x .= "!"; return $x }
my $orig = "o";
my @cases = (
    [first(7, 8), "7/1", "shift takes the first argument"],
    [first(), "u/0", "shift of an empty \@_ is undef"],
    [last_one(7, 8), "8/1", "pop takes the last argument"],
    [last_one(), "u", "pop of an empty \@_ is undef"],
    [two("s", 3, "r"), "s,3,r", "shift after shift"],
    [outer("a", "b", "c"), "a:b,c", "&name; shifts the caller's \@_"],
    [owned("a", "b"), "ap1", "\@_ that owns its elements"],
    [kept($orig) . $orig, "o!o", "the lexical is a copy"],
    [first(18446744073709551615), "18446744073709551615/0", "an unsigned integer keeps its value"],
    [first(-9223372036854775808), "-9223372036854775808/0", "the smallest integer keeps its value"],
);
is($_->[0], $_->[1], $_->[2]) for @cases;

# One slot per lexical is reused call after call: each kind of value
# after each other kind, and a slot whose value a closure kept.
sub kind { my $v = shift; my ($w) = @_; return ref($v) ? "ref:" . ref($v) . "/$w" : "$v/$w" }
my @seq = ([5, 5], ["str", "s"], [6, 7], [[1], 8], [9, 9], [1.5, 2.5], [10, 10], [undef, 11]);
is(join(" ", map { kind(@$_) } @seq), "5/5 str/s 6/7 ref:ARRAY/8 9/9 1.5/2.5 10/10 /11",
   "a lexical's slot takes each kind of value after another");
my @subs;
sub capture { my $v = shift; my ($w) = @_; push @subs, sub { "$v$w" }; return }
capture($_, $_ * 2) for 1 .. 3;
is(join(",", map { $_->() } @subs), "12,24,36", "a captured lexical is not overwritten by the next call");

# A reference in a lexical: its target lives while something else holds
# it and is freed when the sub returns if the lexical was the last holder.
package Noisy;
sub new { my ($class, $n) = @_; return bless { n => $n }, $class }
sub DESTROY { push @main::freed, $_[0]{n} }
package main;
use Scalar::Util qw(weaken isweak);
our @freed;
sub hold { my ($o) = @_; my $p = shift; push @freed, "in:$o->{n}$p->{n}"; return }
sub last_holder { my $own = Noisy->new("own"); my ($o) = @_; return }
sub weak_arg { my ($o) = @_; return isweak($o) ? "weak" : "strong" }
sub weakened { my ($o) = @_; weaken($o); return defined $o ? "kept" : "gone" }
{
    my $keep = Noisy->new("kept");
    hold($keep);
    push @freed, "after";
    hold(Noisy->new("tmp"));
    push @freed, "next";
    last_holder($keep);
    push @freed, "end";
    my $w = $keep;
    weaken($w);
    push @freed, weak_arg($w), weakened($keep), defined $w ? "alive" : "dead";
}
is(join(",", @freed), "in:keptkept,after,in:tmptmp,tmp,next,own,end,strong,kept,alive,kept",
   "a reference lexical frees its target only when it was the last holder; weak references");

# An element as the only argument of a sub starting with `my $x = shift;`
# keeps its value in the lexical when the sub then frees it through its
# array; an object it refers to lives while the lexical does; caller's
# view of the arguments shows it while it lives.
our @elems;
sub take_elem { my $x = shift; @elems = (); my @j = map { [$_] } 1 .. 20; push @freed, "cleared"; return ref($x) ? $x->{n} : $x }
sub db_args { package DB; my @c = caller(2); return join ",", map { ref($_) ? ref($_) : $_ // "u" } @DB::args }
sub via { return db_args() }
sub peek_elem { my $x = shift; return (ref($x) || $x) . ":" . via() }
@freed = ();
@elems = (7);
my @got = (take_elem($elems[0]));
@elems = (Noisy->new("elem"));
push @got, take_elem($elems[0]);
push @freed, "next";
@elems = (5, [1], "s");
push @got, peek_elem($elems[0]), peek_elem($elems[1]), peek_elem($elems[2]);
is(join(",", @got, @freed), "7,elem,5:5,ARRAY:ARRAY,s:s,cleared,cleared,elem,next",
   "an element argument taken by shift");

# Magic values as arguments: get magic runs once, a tied @_ shifts
# through its class.
sub upper { my $x = shift; return $x }
"abc" =~ /(b)/;
is(upper($1), "b", "a match variable as the argument");
package CountedScalar;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return "f" . ++$$s }
package ShiftLog;
sub TIEARRAY { return bless { log => [] } }
sub FETCHSIZE { 1 }
sub SHIFT { my $s = shift; push @{ $s->{log} }, "shift"; return "from tie" }
package main;
tie my $t, "CountedScalar";
is(upper($t) . "," . upper($t), "f1,f2", "a tied argument is fetched once per copy");
sub tied_shift { my $o = tie @_, "ShiftLog"; my $x = shift; return "$x:@{ $o->{log} }" }
is(tied_shift(), "from tie:shift", "a tied \@_ shifts through its class");

# Used as a value, the assignment is not folded into the shift.
sub cond { if ((my $x = shift)) { return "yes $x" } return "no" }
is(cond(4) . "," . cond(0), "yes 4,no", "as a condition");
sub chained { (my $x = shift) =~ s/a/b/; return $x }
is(chained("aa"), "ba", "as an lvalue");
my @argv_copy = @ARGV;
my $top = shift;
ok(!defined $top && @argv_copy == 0, "at file level shift takes from \@ARGV");
done_testing();
