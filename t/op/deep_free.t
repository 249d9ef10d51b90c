# requires: sub-refs
# Freeing values nested far deeper than the C stack could recurse: chains
# of arrays, hashes, objects and closures go when they are dropped and at
# exit, and destructors run in the order, and nest the way, they do for
# shallow values: an object before what it holds, the elements of an
# array from the last to the first, each with all it holds before the next.
require "./t/lib/test.tqk";

my $N = 1000000;

my $x;
$x = [$x] for 1 .. $N;
undef $x;
ok(1, "a chain of $N arrays is freed by undef");
$x = { a => $x } for 1 .. $N;
$x = 0;
ok(1, "a chain of $N hashes is freed by assignment");
{
    my $y;
    $y = [ 1, { k => $y }, "s" ] for 1 .. $N;
}
ok(1, "a chain of arrays and hashes is freed at scope exit");

# Objects: the outer one first, then inward; every destructor runs once.
package Node;
our @order;
our $expect;
our $bad = 0;
sub DESTROY {
    my $self = shift;
    if (defined $expect) {
        $bad++ if $self->[0] != $expect;
        $expect--;
    } else {
        push @order, $self->[0];
    }
}
package main;
$Node::expect = $N;
my $o;
$o = bless [ $_, $o ], "Node" for 1 .. $N;
undef $o;
is("$Node::bad $Node::expect", "0 0", "a chain of $N objects is destroyed outermost first");
$Node::expect = undef;

# A tree: the order must be that of a depth-first walk that takes the
# last element of each array first.  The spine is deep; side branches
# hang off it at every level.
sub tree {
    my ($depth) = @_;
    my $id = 0;
    my $root;
    my @spine;
    for my $d (1 .. $depth) {
        my $leaf = bless [ $id++ ], "Node";
        my $node = bless [ $id++, undef, $leaf ], "Node";
        push @{$node}, bless([ $id++, bless([ $id++ ], "Node") ], "Node") if $d % 3 == 0;
        push @spine, $node;
    }
    for my $d (1 .. $depth - 1) { $spine[$d - 1][1] = $spine[$d] }
    return $spine[0];
}
sub expected_order {
    my @todo = ($_[0]);
    my @seen;
    while (@todo) {
        my $n = pop @todo;
        next unless ref $n;
        push @seen, $n->[0];
        push @todo, @{$n}[ 1 .. $#$n ];
    }
    return join ",", @seen;
}
for my $depth (10, 3000) {
    my $t = tree($depth);
    my $want = expected_order($t);
    @Node::order = ();
    undef $t;
    is(join(",", @Node::order), $want, "a tree $depth deep is destroyed depth first");
}

# A destructor that frees another deep structure nests its frees inside
# its own call; one that dies reports it and the freeing goes on.
package Owner;
our @log;
use warnings;
sub DESTROY {
    my $self = shift;
    push @log, "in $self->[0]";
    undef $self->[1];
    push @log, "out $self->[0]";
    die "from $self->[0]\n" if $self->[0] == 2;
}
no warnings;
package main;
{
    my @warnings;
    local $SIG{__WARN__} = sub { push @warnings, $_[0] };
    my $inner;
    $inner = [$inner] for 1 .. 1000;
    my $chain;
    $chain = [$chain] for 1 .. 1000;
    $chain = [ bless([ 2, [ bless([ 3, $inner ], "Owner") ] ], "Owner"), $chain ];
    undef $inner;
    $chain = [$chain] for 1 .. 1000;
    $chain = bless [ 1, $chain ], "Owner";
    undef $chain;
    is(join("|", @Owner::log), "in 1|in 2|in 3|out 3|out 2|out 1", "destructors nest as they free");
    is(join("", @warnings), "\t(in cleanup) from 2\n", "a dying destructor only warns");
    @Node::order = ();
    my $t = tree(2000);
    my $want = expected_order($t);
    undef $t;
    is(join(",", @Node::order), $want, "and deep frees after it keep their order");
}

# A destructor that keeps its object: it lives on, and goes later.
package Keeper;
our @kept;
our $gone = 0;
our $keep = 1;
sub DESTROY { my $self = shift; if ($self->[0] == 500 && $keep) { push @kept, $self; $keep = 0 } else { $gone++ } }
package main;
{
    my $k;
    $k = bless [ $_, $k ], "Keeper" for 1 .. 1000;
    undef $k;
    is("$Keeper::gone " . scalar(@Keeper::kept), "500 1", "a destructor deep down may keep its object");
    is($Keeper::kept[0][1][1][0], 498, "with what it holds");
    @Keeper::kept = ();
    is($Keeper::gone, 1000, "which is freed when dropped");
}

# Closures, each holding the one made before it.
my $f = sub { 0 };
for my $i (1 .. 100000) { my $g = $f; $f = sub { $g->() + 1 } }
undef $f;
ok(1, "a chain of 100000 closures is freed");

# What is left at exit is freed without recursing too.
our $global;
$global = [$global] for 1 .. $N;
my $lexical;
$lexical = { a => $lexical } for 1 .. $N;
our $objects;
$objects = bless [ 0, $objects ], "Node" for 1 .. 100000;
done_testing();
