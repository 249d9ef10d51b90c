# requires: programs loops
# A signal arriving while a loop runs only ops that go on to the next op
# themselves (arithmetic, comparisons, pushes, element access, anonymous
# arrays) is still handled: each shape loops until the alarm's handler
# dies.
require "./t/lib/test.tqk";
use lib 't/lib/lib';
use Tq::SignalLater;

sub id { $_[0] }

my @shapes = (
    ['statement modifier', sub { my $n = 0; $n = $n + 1 while 1; }],
    ['while with ?:', sub { my ($n, $m) = (0, 1); while (1) { $n = $n + $m; my $v = $n < 5 ? $n : $m } }],
    ['compared to a double', sub { my ($n, $big) = (0, 9**20); while ($n < $big) { $n = 1 + $n } }],
    ['redo', sub { my $n = 0; { $n = $n * 1 + 1; redo } }],
    ['arithmetic of call results', sub { my $n = 0; while (1) { $n = id($n) + id(1) - id(0) * id(2) } }],
    ['element reads, stores and sums', sub { my @a = (1, 2); my $r = \@a; while (1) { $a[0] = $r->[1]; $r->[1] = 3 - $a[0] } }],
    ['an element as the condition', sub { my $r = [1]; 1 while $r->[0]; }],
    ['anonymous arrays', sub { my $t; $t = [id([]), id([])] while 1; }],
    ['compared elements', sub { my @a = (1, 2); 1 while $a[0] < $a[1]; }],
    ['until compared sums', sub { my ($i, $j) = (1, 2); 1 until $i + 0 >= $j * 1; }],
    ['compared doubles', sub { my @a = (1.5, 2.5); my $n = 0; $n = $n + 1 while $a[0] < $a[1] && $a[1] > 0.5; }],
);
for my $s (@shapes) {
    local $SIG{ALRM} = sub { die "alarm\n" };
    alarm 1;
    my $ok = eval { $s->[1]->(); 1 };
    alarm 0;
    is($ok ? "ended" : $@, "alarm\n", $s->[0]);
}

# A recursion whose levels all go on from the call into the body and from
# the body's end to the caller, never back to the run loop: a signal that
# comes in while it runs is handled at the next call, not once it is over.
# dig reads the flag the handler sets one level down (in its argument) and
# stops there; the pads of every depth are made by a first run, so that
# the levels take their common paths.  The signal comes from a child, at
# a time the parent does not choose: a run that it reaches between two
# recursions tells nothing and the next one is tried.
{
    no warnings 'recursion';
    my $got = 0;
    my $levels = 20000;
    sub dig { my ($n, $stop, $limit) = @_; return $n if $stop >= 1; return $n if $n >= $limit; return dig($n + 1, $got, $limit) }
    dig(0, 0, $levels);
    local $SIG{USR1} = sub { $got = 1 };
    my $stopped = Tq::SignalLater::stops(\$got, $levels, sub { dig(0, 0, $levels) });
    ok($stopped, 'a signal in a recursion of calls that go on is handled before it ends');
}
done_testing();
