# requires: programs
# A learnt call site tests no pending signal of its own: the signal makes
# the room compare it makes anyway send it the general way.  So the
# signal must be seen whatever level the recursion runs on, while its
# context stack grows, and again after a handler that itself recursed
# through the same sites (its level switched away and back).  Each shape
# recurses until the handler's flag, read at each level's call, stops it;
# the signal comes from a child at a time the parent does not choose, and
# a run the signal misses tells nothing: the next one is tried.
require "./t/lib/test.tqk";
use lib 't/lib/lib';
use Tq::SignalLater;
no warnings 'recursion';

my $got = 0;
my $levels = 20000;
sub dig { my ($n, $stop, $limit) = @_; return $n if $stop >= 1; return $n if $n >= $limit; return dig($n + 1, $got, $limit) }

# How deep the recursion got when the signal stopped it, as each shape
# runs it (the full depth: it did not stop).
my $inner;
my @shapes = (
    ['on the main level', sub { dig(0, 0, $levels) }],
    ['in a sort block (a level of its own)', sub { my $d; my @s = sort { $d = dig(0, 0, $levels); $a <=> $b } 2, 1; $d }],
    ['at depths whose pads are new', sub {
        # (a new named sub each run, whose site calls it by name)
        my $name = "fresh" . int(rand(1e9));
        eval "sub $name { my (\$n, \$stop, \$limit) = \@_; return \$n if \$stop >= 1; return \$n if \$n >= \$limit;"
            . " return $name(\$n + 1, \$got, \$limit) } 1" or die $@;
        &$name(0, 0, $levels);
    }],
);
sub stopped_by_signal { Tq::SignalLater::stops(\$got, $levels, $_[0]) }
dig(0, 0, $levels); # the pads of every depth
{
    local $SIG{USR1} = sub { $got = 1 };
    ok(stopped_by_signal($_->[1]), "a signal stops a recursion $_->[0]") for @shapes;
}
{
    # the handler recurses through the same site, on its own level; the
    # recursion it interrupted, and the next one, still see signals
    local $SIG{USR1} = sub { $inner = dig(0, 0, 300); $got = 1 };
    $inner = 0;
    ok(stopped_by_signal(sub { dig(0, 0, $levels) }), 'a handler that recurses through the same site');
    is($inner, 300, 'the handler\'s recursion');
    ok(stopped_by_signal(sub { dig(0, 0, $levels) }), 'and a signal after it');
}
$got = 0;
is(dig(0, 0, 500), 500, 'the recursion runs to its end with no signal');
done_testing();
