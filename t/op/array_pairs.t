# requires: programs sub-refs
# `[]` and `[f(), g()]` right after trees of such arrays were freed (whose
# parts the free keeps for them) make new arrays like any other: distinct,
# empty or holding exactly their two elements, growing, shrinking, blessed
# or weakened afterwards without touching the others; a tree freed while
# the interpreter is about to run short of values still leaves everything
# working.
require "./t/lib/test.tqk";

package Obj;
our $gone = 0;
sub DESTROY { $gone++ }
package main;

sub tree { my $d = shift; return $d ? [tree($d - 1), tree($d - 1)] : []; }
sub one { return $_[0] }
sub obj { return bless { n => $_[0] }, "Obj" }

# Builds n arrays of each shape, changes them after building, and checks
# each one against what was done to it.
sub exercise {
    my $n = shift;
    my (@empty, @pairs, %addr);
    for my $i (1 .. $n) {
        push @empty, [];
        push @pairs, [one("a$i"), one("b$i")];
    }
    $addr{$_} = 1 for @empty, @pairs;
    my @bad;
    for my $i (1 .. $n) {
        my ($e, $p) = ($empty[$i - 1], $pairs[$i - 1]);
        push @bad, "empty $i holds " . scalar(@$e) if @$e;
        push @bad, "pair $i is @$p" unless "@$p" eq "a$i b$i";
        my $k = $i % 5;
        if ($k == 0) { push @$e, 1 .. 9; push @$p, "c"; }
        elsif ($k == 1) { unshift @$e, "x"; shift @$p; }
        elsif ($k == 2) { splice(@$p, 1, 0, 1 .. 4); $e->[3] = "d"; }
        elsif ($k == 3) { bless $e, "Obj"; bless $p, "Other"; }
        else { $#$p = -1; $#$e = 20; }
    }
    for my $i (1 .. $n) {
        my ($e, $p) = ($empty[$i - 1], $pairs[$i - 1]);
        my $k = $i % 5;
        my $got = join(",", map { $_ // "u" } @$e) . "|" . join(",", @$p) . "|" . ref($e) . ref($p);
        my $want = $k == 0 ? "1,2,3,4,5,6,7,8,9|a$i,b$i,c|ARRAYARRAY"
                 : $k == 1 ? "x|b$i|ARRAYARRAY"
                 : $k == 2 ? "u,u,u,d|a$i,1,2,3,4,b$i|ARRAYARRAY"
                 : $k == 3 ? "|a$i,b$i|ObjOther"
                 : join(",", ("u") x 21) . "||ARRAYARRAY";
        push @bad, "$i: $got" unless $got eq $want;
    }
    return (scalar(keys %addr) == 2 * $n ? "distinct" : "shared") . (@bad ? " @bad[0 .. 2]" : "");
}

my @cases = (
    ["after a small tree", sub { tree(3) }, 20],
    ["after a tree of 32767 arrays", sub { tree(14) }, 20000],
    ["after many trees", sub { [map { tree(5) } 1 .. 50] }, 3000],
);
for my $c (@cases) {
    my ($name, $make, $n) = @$c;
    { my $t = $make->(); }
    $Obj::gone = 0;
    is(exercise($n) . " $Obj::gone", "distinct " . int($n / 5), $name);
}

# Objects held by the pairs go when their arrays go, once each.
{
    { my $t = tree(6); }
    $Obj::gone = 0;
    my @held = map { [obj($_), obj(-$_)] } 1 .. 100;
    is($Obj::gone, 0, "objects in new pairs live while held");
    @held = ();
    is($Obj::gone, 200, "and go with their arrays");
}

# A weak reference to a new array is cleared by its free alone.
SKIP: {
    last SKIP unless eval { require Scalar::Util; defined &Scalar::Util::weaken };
    { my $t = tree(6); }
    my ($a, $b) = ([], [one(1), one(2)]);
    my ($wa, $wb) = ($a, $b);
    Scalar::Util::weaken($wa);
    Scalar::Util::weaken($wb);
    { my $t = tree(6); }
    my $c = [one(3), one(4)];
    is(defined($wa) . defined($wb) . "@$c", "113 4", "weak references to new arrays stay while they live");
    undef $a;
    undef $b;
    is((defined($wa) ? "d" : "u") . (defined($wb) ? "d" : "u"), "uu", "and clear when they go");
}

# A tree freed, then values made by the hundred thousand (taking more than
# the free lists hold), then arrays again.
{
    { my $t = tree(12); }
    my @big = map { "v$_" } 1 .. 300000;
    my $t2 = tree(10);
    my $count = 0;
    my @todo = ($t2);
    while (@todo) { my $n = pop @todo; $count++; push @todo, @$n; }
    is(scalar(@big) . " $big[-1] $count " . exercise(500), "300000 v300000 2047 distinct", "arrays after the values ran short");
}
done_testing();
