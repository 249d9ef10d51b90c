# A call site that has learnt its sub keeps that sub and its flags, and
# calls it the short way only while its glob still holds that very sub,
# a real one, with the same flags.  Each change to the name below is made
# after a site has called the name twice (so that it has learnt it); the
# site must then give what a site compiled after the change gives (the
# general way, learning from nothing), and what is written here.
require "./t/lib/test.tqk";
use warnings;
no warnings qw(redefine once);

sub show { my ($x, $y, $z) = @_; "A$x$y$z" }
sub two { my ($x, $y) = @_; "two$x$y" }
sub sh { my $x = shift; "sh$x" . scalar(@_) }

# [name, the change (code run once the site is warm), what the site gives
# after it (a die's message up to " at ")]
my @cases = (
    ['another sub of the same shape', sub { *t = sub { my ($x, $y, $z) = @_; "B$x$y$z" } }, 'B123'],
    ['a sub binding two', sub { *t = \&two }, 'two12'],
    ['a sub that shifts', sub { *t = \&sh }, 'sh12'],
    ['a sub of no light shape', sub { *t = sub { "plain@_" } }, 'plain1 2 3'],
    ['the glob assigned', sub { *t = *two }, 'two12'],
    ['the glob assigned by name', sub { *t = "sh" }, 'sh12'],
    ['the sub undefined', sub { undef &t }, 'Undefined subroutine &main::t called'],
    ['the glob undefined', sub { undef *t }, 'Undefined subroutine &main::t called'],
    ['redefined by a string eval', sub { eval 'sub t { my ($p, $q, $r) = @_; "E$r$q$p" } 1' or die $@ }, 'E321'],
    ['redefined with a new shape', sub { eval 'sub t { my ($p, $q) = @_; "F$p$q" } 1' or die $@ }, 'F12'],
);
for my $c (@cases) {
    my ($name, $change, $want) = @$c;
    # t a sub of its own (the changes undefine it)
    undef *t;
    eval 'sub t { my ($x, $y, $z) = @_; "A$x$y$z" } 1' or die $@;
    # a fresh site for each case, warmed up
    my $site = eval 'sub { my ($p) = @_; t($p, 2, 3) }' or die $@;
    $site->(1) for 1 .. 2;
    # (the first sub kept alive: its flags stay what the site learnt)
    my $first = \&t;
    $change->();
    my $cold = eval 'sub { my ($p) = @_; t($p, 2, 3) }' or die $@;
    my @got = map { my $r = eval { $_->(1) }; defined $r ? $r : (split / at /, $@)[0] } $site, $cold;
    is($got[0], $want, "$name: the learnt site");
    is($got[1], $want, "$name: a new site");
    # and back: the site takes the first sub again
    *t = \&show;
    is($site->(1), 'A123', "$name: the first sub again");
}

# local *name: the site calls the local sub inside the scope, the first
# one after it
{
    *t = \&show;
    my $site = sub { my ($p) = @_; t($p, 2, 3) };
    $site->(1) for 1 .. 2;
    my @in;
    {
        local *t = sub { my ($x, $y, $z) = @_; "L$x$y$z" };
        push @in, $site->(1), $site->(4);
    }
    is(join(",", @in, $site->(1)), 'L123,L423,A123', 'local *name and back');
}

# AUTOLOAD: once the sub is gone, the site's call goes there
{
    package P;
    our $AUTOLOAD;
    sub t { my ($x, $y, $z) = @_; "P$x$y$z" }
    sub AUTOLOAD { my $n = $AUTOLOAD; "auto($n:@_)" }
    package main;
    my $site = sub { my ($p) = @_; P::t($p, 2, 3) };
    $site->(1) for 1 .. 2;
    undef &P::t;
    is($site->(1), 'auto(P::t:1 2 3)', 'AUTOLOAD once the sub is undefined');
}

# The glob deleted from its package: the site still holds its glob and
# that glob's sub; a name compiled afterwards is another glob
{
    sub gone { my ($x, $y, $z) = @_; "G$x$y$z" }
    my $site = sub { my ($p) = @_; gone($p, 2, 3) };
    $site->(1) for 1 .. 2;
    delete $main::{gone};
    is($site->(5), 'G523', 'the glob deleted from the package: its own sub');
    my $cold = eval 'sub { my ($p) = @_; gone($p, 2, 3) }' or die $@;
    ok(!defined eval { $cold->(1) } && $@ =~ /^Undefined subroutine &main::gone called/, 'a new glob of that name');
}

# A glob whose sub slot holds a cached method (what a method call left in
# an empty glob of a derived class) is no sub of its own, even when the
# cached method is the very sub the site learnt
{
    package Base;
    sub m3 { my ($x, $y, $z) = @_; "M$x$y$z" }
    package Derived;
    our @ISA = ('Base');
    package main;
    *Derived::m3 = \&Base::m3;
    my $site = sub { my ($p) = @_; Derived::m3($p, 2, 3) };
    is($site->(1) . $site->(1), 'M123M123', 'a sub shared with a base class');
    undef *Derived::m3;
    is(Derived->m3(2, 3), 'MDerived23', 'the method found through the base class');
    ok(!defined eval { $site->(1) } && $@ =~ /^Undefined subroutine &Derived::m3 called/,
       'the method cached in the glob is not called by name');
}

# The sub replaced while a call of it through the learnt site is running:
# the running body goes on, and its own recursive site calls the new sub
{
    sub r {
        my ($n, $y, $z) = @_;
        *r = sub { my ($m, $p, $q) = @_; "new$m" } if $n == 2;
        return $n <= 0 ? "end" : "$n:" . r($n - 1, $y, $z);
    }
    my $site = sub { my ($p) = @_; r($p, 0, 0) };
    is($site->(1), '1:end', 'the recursive sub first');
    is($site->(3), '3:2:new1', 'replaced half way down');
    is($site->(3), 'new3', 'the new sub from then on');
}
done_testing();
