# requires: programs loops tie
require "./t/lib/test.tqk";

# Statement-modifier loops (EXPR while COND, EXPR until COND).  One whose
# ops save nothing runs without a block of its own: the lexicals declared
# before it in the enclosing block keep their values through it and after
# it, and everything else (declarations, calls, dies, matches) keeps its
# block.

my @cum = (0.25, 0.5, 0.75, 1);
my @out;
for my $i (0 .. 7) {
    my $r = $i / 8;
    my $k = 0;
    $k++ while $k < $#cum && $r >= $cum[$k];
    my $after = "$r:$k";
    push @out, $after;
}
is(join(',', @out), '0:0,0.125:0,0.25:1,0.375:1,0.5:2,0.625:2,0.75:3,0.875:3',
   'lexicals before and after a plain loop in a foreach body');

my ($n, $m) = (0, 10);
$n += 2 until $n >= $m;
$m-- while $m > $n - 3;
is("$n $m", '10 7', 'until and while forms');

my %h = (a => 1);
$h{a} *= 3 while $h{a} < 50;
my @a = (1);
$a[0] .= 'x' while length $a[0] < 4;
is("$h{a} $a[0]", '81 1xxx', 'hash and array elements');

# a declaration in the condition keeps its block
my $i = 0;
my @seen;
push(@seen, $i++) while (my $t = $i) < 3;
is(join(',', @seen), '0,1,2', 'a declaration in the condition');

# a tied condition: FETCH runs each time, its local is undone
our $depth = 0;
{
    package Countdown;
    sub TIESCALAR { my ($c, $v) = @_; bless \$v, $c }
    sub FETCH { local $main::depth = $main::depth + 1; ${ $_[0] }-- }
}
tie my $cd, 'Countdown', 4;
my $runs = 0;
$runs++ while $cd > 0;
is("$runs $depth", '4 0', 'a tied condition');

# a die from inside, caught outside: the lexicals around are unharmed
sub steps {
    my $before = 'kept';
    my ($x, $z) = (0, shift);
    my $ok = eval { $x += 10 / $z while $x < 30; 1 };
    return join ':', $before, $x, $ok ? 'ok' : 'died';
}
is(steps(5) . ' ' . steps(0), 'kept:30:ok kept:0:died', 'a die inside the loop');

# recursion through a sub holding such a loop
sub depth_sum {
    my $d = shift;
    my $s = 0;
    $s += $d while $s < 3 * $d;
    return $d ? $s + depth_sum($d - 1) : $s;
}
is(depth_sum(4), 30, 'recursion');

# the match state a loop leaves is seen after it
my $text = 'a1b2c3';
my $count = 0;
$count++ while $text =~ /(\d)/g;
is("$count", '3', 'a pattern loop');

done_testing();
