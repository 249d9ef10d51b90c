# requires: programs arrays tie
# A list assignment into an array or a hash keeps the right side's
# temporaries instead of copying them: every element must still be a value
# of its own, the swap and self-reference forms must stay right, and the
# result of the assignment must be what was stored.
require "./t/lib/test.tqk";

sub two { return ("p" . $_[0], "q" . $_[0]) }
my @a = two(1);
$a[0] .= "!";
is("@a", "p1! q1", "values from a call are the array's own");
my @b = map { ($_, $_) } "m" . 1;
$b[0] .= "!";
is("@b", "m1! m1", "one temporary twice on the list: two values");
my %h = map { ($_ => $_) } "k" . 1;
$h{k1} .= "!";
is($h{k1}, "k1!", "a temporary as key and value");
my @c = ("r" . 2) x 3;
$c[1] = "x";
is("@c", "r2 x r2", "a repeated temporary");
my @s = split /,/, "a,b,c";
$s[0] = "z";
is("@s", "z b c", "split's fields");
my $n = (my @t = split /,/, "u,v,w");
is($n, 3, "the count in scalar context");
my @r = (my @u = two(3));
$r[0] = "changed";
is("@u", "p3 q3", "the list result is a copy of what was stored");

# Swaps and assignments that read their own target.
my ($x, $y) = (1, 2);
($x, $y) = ($y, $x);
is("$x $y", "2 1", "scalar swap");
my @sw = (1, 2, 3);
@sw[0, 2] = @sw[2, 0];
is("@sw", "3 2 1", "slice swap");
my @g = (1, 2);
@g = (@g, 3);
is("@g", "1 2 3", "an array on its own right side");
@g = reverse @g;
is("@g", "3 2 1", "reverse into itself");
@g = map { $_ * 2 } @g;
is("@g", "6 4 2", "map into itself");
@g = (@g) x 2;
is("@g", "6 4 2 6 4 2", "repeat into itself");
my %hh = (a => 1);
%hh = (%hh, b => 2);
is(join(",", map { "$_=$hh{$_}" } sort keys %hh), "a=1,b=2", "a hash on its own right side");
%hh = reverse %hh;
is(join(",", map { "$_=$hh{$_}" } sort keys %hh), "1=a,2=b", "reverse a hash into itself");
my ($first, @rest) = (two(4), "t" . 4);
$rest[0] .= "!";
is("$first @rest", "p4 q4! t4", "a scalar then an array");

# Repeated keys: the last value wins and the list result has it once.
my %d;
my @res = (%d = (k => "v" . 1, k => "v" . 2));
is($d{k}, "v2", "the last value of a repeated key");
is("@res", "k v2", "the list result holds each key once");

# Objects and references taken over stay alive as long as their holder.
my @log;
package Obj;
sub new { return bless { n => $_[1] }, $_[0] }
sub DESTROY { push @log, $_[0]{n} }
package main;
{
    my @objs = (Obj->new(1), Obj->new(2));
    is(scalar(@log), 0, "objects in the array are alive");
    is($objs[1]{n}, 2, "and whole");
}
is(join(",", sort @log), "1,2", "and go with the array");
my @refs = ([1, 2], { k => 3 });
is($refs[0][1] + $refs[1]{k}, 5, "anonymous containers");

# A tied array gets each value through its store.
package Rec;
my @stored;
sub TIEARRAY { return bless [], shift }
sub STORE { push @stored, $_[2]; $_[0][$_[1]] = $_[2] }
sub FETCH { $_[0][$_[1]] }
sub FETCHSIZE { scalar @{$_[0]} }
sub STORESIZE { $#{$_[0]} = $_[1] - 1 }
sub CLEAR { @{$_[0]} = () }
sub EXTEND { }
package main;
tie my @tied, "Rec";
@tied = two(5);
is("@stored", "p5 q5", "a tied array stores each value");

# An empty target that the compiler could not prove apart from the right
# side: the values are still the container's own, and a fetch that changes
# the container sees it as a copy-first assignment would.
my $subj = "ab";
my @caps = ($subj =~ /(\w)/g);
$caps[0] .= "!";
is("@caps $1 $subj", "a! b b ab", "groups of a list //g into a fresh array");
my %pairs = ("k=v" =~ /(\w)=(\w)/g);
$pairs{k} .= "!";
is("$pairs{k} $2", "v! v", "groups into a fresh hash");
my @box;
package Pusher;
sub TIESCALAR { return bless { box => $_[1] }, $_[0] }
sub FETCH { push @{ $_[0]{box} }, "x", "y"; return "v" }
package main;
tie my $pusher, "Pusher", \@box;
@box = ($pusher, $pusher, @{ [] });
is("@box", "v v", "a fetch that grows the empty target happens before it is cleared");
# Right sides that reach the target in ways the compiler cannot see (a
# reference to it, aliases from map/grep/a sub, its own elements), and
# targets of ops whose result value lives in the op (concatenation,
# sprintf, join): each must end as a copy-first assignment would.
our @pa;
my @alias_cases = (
    ["own elements swapped", sub { my @a = (1, 2); @a = ($a[1], $a[0]); "@a" }, "2 1"],
    ["prepend to itself", sub { my @a = (1, 2); @a = (0, @a); "@a" }, "0 1 2"],
    ["itself through a reference", sub { my @a = (1, 2); my $r = \@a; @a = (@$r, 3); "@a" }, "1 2 3"],
    ["a reference's array from its own elements", sub { my @a = (1, 2, 3); my $r = \@a; @$r = (@a[1, 2], $a[0]); "@a" }, "2 3 1"],
    ["aliases from map", sub { my @a = (1, 2); @a = map { $_ } @a; "@a" }, "1 2"],
    ["aliases from grep", sub { my @a = (1, 2, 3); @a = grep { $_ != 2 } @a; "@a" }, "1 3"],
    ["a slice of itself", sub { my @a = (1, 2, 3); @a = @a[2, 0]; "@a" }, "3 1"],
    ["a sub's list of the target", sub { @pa = (1, 2); @pa = (pa_list(), pa_list()); "@pa" }, "1 2 1 2"],
    ["a localised array from itself", sub { @pa = (1, 2); my $in; { local @pa = (@pa, 5); $in = "@pa" } "$in|@pa" }, "1 2 5|1 2"],
    ["an array and a scalar rotated", sub { my ($p, @q) = (5, 6, 7); ($p, @q) = (@q, $p); "$p @q" }, "6 7 5"],
    ["three scalars rotated", sub { my ($x, $y, $z) = (1, 2, 3); ($x, $y, $z) = ($z, $x, $y); "$x$y$z" }, "312"],
    ["a hash through a reference", sub { my %h = (a => 1); my $r = \%h; %h = (%$r, b => 2); join ",", map { "$_=$h{$_}" } sort keys %h }, "a=1,b=2"],
    ["a hash from its own values", sub { my %h = (a => 1, b => 2); %h = map { $_ => $h{$_} * 10 } keys %h; join ",", map { "$_=$h{$_}" } sort keys %h }, "a=10,b=20"],
    ["a hash element from itself", sub { my %h = (k => "v"); %h = (k => $h{k} . "x"); $h{k} }, "vx"],
    ["one lexical twice", sub { my $s = "q"; my @h = ($s, $s); $h[0] .= "!"; "$s @h" }, "q q! q"],
    ["op results in a loop", sub {
         my @all;
         for my $i (1 .. 3) { my @b = ($i . "y", $i * 2, sprintf("%d!", $i), join("-", $i, $i)); push @all, \@b }
         join ",", map { "@$_" } @all }, "1y 2 1! 1-1,2y 4 2! 2-2,3y 6 3! 3-3"],
    ["op results into a hash in a loop", sub {
         my @all;
         for my $i (1 .. 3) { my %h = (k => $i . "v"); push @all, \%h }
         join ",", map { $_->{k} } @all }, "1v,2v,3v"],
);
sub pa_list { @pa }
is($_->[1]->(), $_->[2], "aliasing: $_->[0]") for @alias_cases;
done_testing();
