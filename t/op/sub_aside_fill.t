# requires: programs
# Calls of subs whose bodies name no @_ leave their @_ aside, its count
# kept by the call: whatever reads that @_ later (caller's @DB::args, a
# symbolic *_, the general entry at the same depth) sees the arguments of
# the call, and nothing of it once the call is left.
require "./t/lib/test.tqk";
no strict 'refs';

# caller's @DB::args of the frame $up levels above the reader's caller
sub DB::args_at { my ($up) = @_; package DB; my @c = caller($up + 1); return join ",", map { $_ // 'u' } @DB::args }

sub pair  { my ($x, $y) = @_; return DB::args_at(0) }
sub first { my $x = shift; return DB::args_at(0) . "/$x" }
sub three { my ($p, $q, $r) = @_; return DB::args_at(0) }
# (no $_ in the bodies called: naming *_ makes @_ current)
sub levels { my ($k) = @_; my @r; for my $i (1 .. $k) { push @r, DB::args_at($i) } return join ";", @r }
sub down  { my ($n, $t) = @_; return $n ? down($n - 1, $t . $n) : levels(4) }
sub shifted_down { my $n = shift; return $n ? shifted_down($n - 1, $n) : levels(3) }

my @cases = (
    ['two bound',             sub { pair(1, 2) },           '1,2'],
    ['one bound by shift',    sub { first(7, 8) },          '7,8/7'],
    ['fewer than bound',      sub { three(4, 5) },          '4,5'],
    ['more than bound',       sub { pair(1, 2, 3, 4) },     '1,2,3,4'],
    ['an array of arguments', sub { my @a = (5, 6, 7); three(@a) }, '5,6,7'],
    ['none',                  sub { my @e; three(@e) },     ''],
    ['recursion, each depth', sub { down(3, 'x') },         '0,x321;1,x32;2,x3;3,x'],
    ['recursion by shift',    sub { shifted_down(2) },      '0,1;1,2;2'],
);
for my $round (1, 2) {
    is($_->[1]->(), $_->[2], "$_->[0], round $round") for @cases;
}

# @_ named symbolically: made current from the call's count, then shifted
# and popped as any @_
sub sym   { my ($p, $q, $r) = @_; my $n = "_"; my $k = scalar(@$n) . ",$#$n"; my $s = shift @$n; my $p = pop @$n; return "$k,$s,$p," . scalar(@$n) }
sub sym_s { my $x = shift; my $n = "_"; my $k = scalar(@$n) . ",$#$n"; my $s = shift @$n; return "$k,$s," . scalar(@$n) }
for my $round (1, 2) {
    is(sym(1, 2, 3), '3,2,1,3,1', "symbolic \@_ of three, round $round");
    is(sym(4, 5),    '2,1,4,5,0', "symbolic \@_ of two, round $round");
    is(sym_s(1, 2, 3), '2,1,2,1', "symbolic \@_ after shift, round $round");
    is(pair(8, 9),   '8,9',       "the same depth after, round $round");
}

# the caller's own @_ around such calls, and the general entries of the
# same subs at the same depths
sub around { my $r = pair(@_, 'z'); return join(",", @_) . "|$r|" . scalar(@_) }
is(around(1, 2), '1,2|1,2,z|2', "the caller's \@_ after the call");
sub product { my ($x, $y) = @_; return $x * $y }
sub amp { &product }
is(amp(3, 4), 12, '&name; hands over the caller\'s @_');
is(product(5, 6), 30, 'a learnt site after &name;');
is(pair(6), '6', 'the same depth after &name;');
my $code = \&three;
is($code->(1, 2, 3, 4), '1,2,3,4', 'a call through a reference');
is(three(9), '9', 'a learnt site after it');

# goto &sub in a sub that such a call reaches, and from one that hands on
sub target { return join ",", scalar(@_), @_ }
sub jumper { goto &target }
sub via_jump { my ($a, $b) = @_; return jumper($b, $a) . "|" . DB::args_at(0) }
sub wrap { my ($a, $b) = @_; return via_jump($a + 1, $b + 1) }
is(via_jump(1, 2), '2,2,1|1,2', 'goto &sub below');
is(wrap(1, 2), '2,3,2|2,3', 'goto &sub two calls below');

# a die part way through, with the frames still aside, and the depth used
# again after
sub dies { my ($x, $y) = @_; die DB::args_at(0) . "\n" if $x; return $y }
sub over { my ($x) = @_; return dies($x, $x + 10) }
is(eval { over(1); 1 } ? 'lived' : $@, "1,11\n", 'die part way reads the args');
is(over(0), 10, 'the same depths after the die');
is(eval { dies(2, 3); 1 } ? 'lived' : $@, "2,3\n", 'die at the top');
is(pair('a', 'b'), 'a,b', 'a call after the dies');
done_testing();
