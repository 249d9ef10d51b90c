# requires: programs sub-refs
# Trees of plain arrays (arrays of references to arrays, the shape `[...]`
# of `[...]` builds) freed when dropped: everything goes, destructors of the
# objects held run in the order of a depth-first walk that takes the last
# element of each array first, at any depth; arrays held from elsewhere,
# blessed or weakly referred to stay whole or are told.
require "./t/lib/test.tqk";

package Leaf;
our @order;
sub DESTROY { push @order, $_[0]{id} }
package main;

my $id = 0;
# A full tree of plain arrays, an object in every array's last slot, and
# empty arrays among them.
sub build {
    my $d = shift;
    my $leaf = bless { id => $id++ }, "Leaf";
    return $d ? [build($d - 1), [], build($d - 1), $leaf] : [[], $leaf];
}
# A chain of plain arrays, each holding the next and an object.
sub chain {
    my $n = shift;
    my $c;
    $c = [bless({ id => $id++ }, "Leaf"), $c] for 1 .. $n;
    return $c;
}
# Arrays of every size, grown, shifted and spliced after being built.
sub wide {
    my $d = shift;
    my $a = [map { $d ? wide($d - 1) : bless({ id => $id++ }, "Leaf") } 1 .. 3 + 4 * $d];
    shift @$a;
    splice(@$a, 1, 1);
    push @$a, bless({ id => $id++ }, "Leaf"), [] if $d;
    return $a;
}
sub walk_order {
    my @todo = ($_[0]);
    my @seen;
    while (@todo) {
        my $n = pop @todo;
        if (ref $n eq "Leaf") { push @seen, $n->{id}; next }
        push @todo, ref($_) ? $_ : () for @$n;
    }
    return join ",", @seen;
}
for my $case (["a tree 6 deep", sub { build(6) }], ["a chain 40 deep", sub { chain(40) }],
              ["a chain 700 deep", sub { chain(700) }], ["a chain of 200000", sub { chain(200000) }],
              ["arrays of all sizes changed after building", sub { wide(3) }]) {
    my ($name, $make) = @$case;
    my $t = $make->();
    my $want = walk_order($t);
    @Leaf::order = ();
    undef $t;
    is(join(",", @Leaf::order), $want, "$name is freed depth first, last element first");
}

# Parts held from elsewhere survive; weak references to freed parts clear.
{
    my $shared = [bless({ id => "s" }, "Leaf"), [1, 2]];
    my $t = [[[$shared]], [[3]], $shared];
    my $inner = $t->[1][0];
    @Leaf::order = ();
    undef $t;
    is(join(",", @Leaf::order) . "|" . scalar(@$shared) . "|@{$shared->[1]}|@$inner", "|2|1 2|3",
       "an array held elsewhere keeps its elements");
}
SKIP: {
    my $weak_ok = eval { require Scalar::Util; defined &Scalar::Util::weaken };
    last SKIP unless $weak_ok;
    my $t = [[[1]], [[2]]];
    my $w = $t->[0][0];
    Scalar::Util::weaken($w);
    undef $t;
    ok(!defined $w, "a weak reference to an inner array clears");
}
{
    package Node;
    our @seen;
    sub DESTROY { push @seen, join("", map { ref($_) ? scalar(@$_) : $_ } @{ $_[0] }) }
    package main;
    my $t = [[bless([[1, 2, 3], "x"], "Node")], [bless([[4]], "Node")]];
    undef $t;
    is("@Node::seen", "1 3x", "a blessed array inside sees what it holds when destroyed");
}
done_testing();
