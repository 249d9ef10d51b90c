# requires: programs loops list-ops
# The built-in orders with code running inside their comparisons: the
# warning an undefined item gives, caught by a handler that frees what
# the items came from, and an overloaded comparison that dies under a die
# handler.  The items are merged where they lie on the stack; the handlers
# must neither see the merge's links there nor free the items under it.
require "./t/lib/test.tqk";
use warnings;

our @src;
my $warned;
my $free = 0;
$SIG{__WARN__} = sub { $warned++; @src = () if $free };
sub show { join(",", map { defined($_) ? $_ : "u" } @_) }

my @cases = (
    # name, sort, expected
    ['numeric',    sub { sort { $a <=> $b } @src[0 .. $#src], 10 }, 'u,u,1,2,3,4,5,6,7,8,9,10'],
    ['descending', sub { sort { $b <=> $a } @src }, '9,8,7,6,5,4,3,2,1,u,u'],
    ['integer',    sub { use integer; sort { $a <=> $b } map { $_ } @src }, 'u,u,1,2,3,4,5,6,7,8,9'],
    ['string',     sub { sort { $a cmp $b } @src, "0" }, 'u,u,0,1,2,3,4,5,6,7,8,9'],
    ['plain',      sub { reverse sort @src }, '9,8,7,6,5,4,3,2,1,u,u'],
    ['in a sub',   sub { my @l = (@src, f()); sort { $a <=> $b } @l, f() }, 'u,u,u,0,u,0,1,2,3,4,5,6,7,8,9'],
);
sub f { return (undef, 0) }
for my $free_it (0, 1) {
    $free = $free_it;
    for my $c (@cases) {
        @src = (5, 1, undef, 4, 3, undef, 2, 8, 7, 6, 9);
        $warned = 0;
        my @got = $c->[1]->();
        is(show(@got), $c->[2], "$c->[0], the handler " . ($free ? "frees the source" : "counts"));
        ok($warned > 0, "$c->[0]: warned");
    }
}

# A sort in place keeps its array whole while the handler runs.
@src = (3, undef, 1, 2, undef, 9, 8, 7, 6, 5, 4);
$free = 1;
my $err = eval { @src = sort { $a <=> $b } @src; 1 } ? "" : $@;
like_ok($err, "Modification of a read-only value attempted", "in place: the handler cannot clear it");
$free = 0;
@src = (3, undef, 1, 2, undef, 9, 8, 7, 6, 5, 4);
@src = sort { $a <=> $b } @src;
is(show(@src), 'u,u,1,2,3,4,5,6,7,8,9', "in place");
sub like_ok { ok(index($_[0], $_[1]) >= 0, $_[2]) }

package Num;
use overload '<=>' => sub { my ($x, $y, $swap) = @_; die "no order for 4\n" if $x->{v} == 4 || $y->{v} == 4;
                            my $c = $x->{v} <=> (ref $y ? $y->{v} : $y); $swap ? -$c : $c },
    '""' => sub { $_[0]{v} };
package main;
my @died;
{
    local $SIG{__DIE__} = sub { push @died, $_[0] };
    my @nums = map { bless { v => $_ }, 'Num' } 9, 1, 8, 2, 7, 3, 6, 4, 5, 10, 11, 12;
    my @got = eval { sort { $a <=> $b } @nums };
    is($@, "no order for 4\n", "an overloaded comparison dies");
    is(scalar(@died), 1, "the die handler ran once");
    @nums = grep { $_->{v} != 4 } @nums;
    is(join(",", sort { $a <=> $b } @nums), '1,2,3,5,6,7,8,9,10,11,12', "and sorts without the item");
}
done_testing();
