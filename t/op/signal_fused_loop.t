# requires: programs loops
# A signal arriving while a loop runs only ops that go on to the next op
# themselves (arithmetic, comparisons, pushes, element access, anonymous
# arrays) is still handled: each shape loops until the alarm's handler
# dies.
require "./t/lib/test.tqk";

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
);
for my $s (@shapes) {
    local $SIG{ALRM} = sub { die "alarm\n" };
    alarm 1;
    my $ok = eval { $s->[1]->(); 1 };
    alarm 0;
    is($ok ? "ended" : $@, "alarm\n", $s->[0]);
}
done_testing();
