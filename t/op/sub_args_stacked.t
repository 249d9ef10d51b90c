# requires: programs
# A learnt call site of two or more written-out arguments into a sub
# whose body names no @_ leaves the arguments after the first where the
# call pushed them, the body's stack above them: whatever reads that @_
# (a symbolic *_, caller's @DB::args, a sort sub, a destructor run by the
# leave) sees the call's own arguments, aliases of the caller's values,
# wherever the stack went meanwhile; and every way out of such a call
# leaves its results at the caller's base.  Each case runs twice, so that
# the second round goes through the learnt sites.
require "./t/lib/test.tqk";
no strict 'refs';

# caller's @DB::args of the frame $up levels above the reader's caller
sub DB::args_at { my ($up) = @_; package DB; my @c = caller($up + 1); return join ",", map { $_ // 'u' } @DB::args }

sub three  { my ($p, $q, $r) = @_; return DB::args_at(0) }
sub id     { my $v = shift; return $v }
# @_ named symbolically: the aliases of the caller's values
sub bump   { my ($p, $q, $r) = @_; my $n = "_"; $$n[1] = "$q!"; $$n[2]++; $$n[0] .= '+'; return scalar(@$n) }
# through @DB::args, from a call below
sub set_up { package DB; my @c = caller(1); $DB::args[1] = 'set'; $DB::args[2] *= 10; return 1 }
sub via_db { my ($p, $q, $r) = @_; set_up(); return "$p,$q,$r" }
# the stack grown (moved) below the arguments before anything reads them
our $size = 200000;
sub big    { my ($n) = @_; my @l = (1) x $n; return scalar(@l) + @{[(2) x $n]} }
sub grow   { my ($p, $q, $r) = @_; my $n = big($size); return DB::args_at(0) . "|$n" }
# a recursion deep enough to move the stack several times; with $via the
# calls go through a reference (their @_ filled at each depth with other
# values, which a learnt call must not show)
sub levels { my ($k) = @_; return join ";", map { DB::args_at($_) } @$k }
our $via;
my $deep = \&deep;
sub deep   {
    my ($n, $t, $u) = @_;
    return $n ? ($via ? $deep->($n - 1, $t + 2, "v$n") : deep($n - 1, $t + 1, "u$n")) : levels([1, 2, 1500, 2999]);
}
# (levels' own caller is the frame of $n 0: DB::args_at(1))

# Before each case the same subs at the same depth through references,
# with other values: whatever a learnt call does not store, @_'s array
# holds from them.
sub clobber {
    my @d = ('d0', 'd1', 2);
    local $size = 1;
    $_->(@d) for \&three, \&bump, \&via_db, \&grow;
    local $via = 1;
    $deep->(3000, 0, 's');
}
my ($x, $y, $z) = ('a', 'b', 5);
my @e = ('e0', 'e1', 7);
my %h = (k => 'hv');
my @cases = (
    ['written-out arguments', sub { three(1, 'two', 3) }, '1,two,3'],
    ['arguments of calls',    sub { three(id(4), id(5), id(6)) }, '4,5,6'],
    ['lexicals aliased', sub { ($x, $y, $z) = ('a', 'b', 5); my $c = bump($x, $y, $z); "$c:$x,$y,$z" }, '3:a+,b!,6'],
    ['elements aliased', sub { @e = ('e0', 'e1', 7); $h{k} = 'hv'; my $c = bump($e[0], $h{k}, $e[2]); "$c:@e,$h{k}" },
     '3:e0+ e1 8,hv!'],
    ['through @DB::args', sub { my ($p, $q) = ('p', 3); via_db('x', $p, $q) . ":$p,$q" }, 'x,p,3:set,30'],
    ['the stack grown below', sub { grow(7, 8, 9) }, '7,8,9|400000'],
    ['deep recursion', sub { deep(3000, 0, 's') }, '0,3000,u1;1,2999,u2;1499,1501,u1500;2998,2,u2999'],
);
for my $round (1, 2) {
    for (@cases) {
        clobber();
        is($_->[1]->(), $_->[2], "$_->[0], round $round");
    }
}

# tied and magical arguments: the binding takes the general way, which
# reads @_ made from the stack
{
    package Counted;
    sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, n => 0 }, $c }
    sub FETCH { my $s = shift; $s->{n}++; return $s->{v} }
    sub STORE { my ($s, $v) = @_; $s->{v} = $v }
}
sub bound3 { my ($p, $q, $r) = @_; return "$p,$q,$r" }
for my $round (1, 2) {
    tie my $t, 'Counted', 'tv';
    is(bound3(1, $t, 3), '1,tv,3', "a tied argument bound, round $round");
    ok(tied($t)->{n} >= 1, "its FETCH ran, round $round");
    'xyz' =~ /(y)(z)/;
    is(bound3($1, $2, 'w'), 'y,z,w', "match variables as arguments, round $round");
}

# every way out leaves the results at the caller's base: among other
# values in a list, in scalar and void context
sub ret_list  { my ($p, $q, $r) = @_; return ($r, $q, $p) }
sub ret_str   { my ($p, $q, $r) = @_; return "$p$q$r" }
sub ret_ref   { my ($p, $q, $r) = @_; return [$p, $r] }
sub ret_last  { my ($p, $q, $r) = @_; my $s = $p + $q; $s }
sub ret_loop  { my ($p, $q, $r) = @_; for my $i (1 .. 3) { return $i * $p if $i == $q } return 'none' }
sub ret_int   { my ($p, $q, $r) = @_; return $r if $p > $q; return $p }
sub ret_want  { my ($p, $q, $r) = @_; return wantarray ? 'list' : defined(wantarray) ? 'scalar' : 'void' }
sub ret_count { my ($p, $q, $r) = @_; return ($p, $q, $r, $p) }
my $voided = 0;
sub ret_void  { my ($p, $q) = @_; $voided += $p + $q; return }
for my $round (1, 2) {
    is(join(",", 'x', ret_list(1, 2, 3), 'y', ret_list(4, 5, 6)), 'x,3,2,1,y,6,5,4', "list results, round $round");
    is(join(",", 'x', ret_str('a', 'b', 'c'), ret_str('d', 'e', 'f')), 'x,abc,def', "string results, round $round");
    is(join(",", map { "@$_" } ret_ref(1, 2, 3), ret_ref(4, 5, 6)), '1 3,4 6', "fresh references, round $round");
    is(join(",", ret_last(1, 2, 0), ret_last(3, 4, 0)), '3,7', "the last value, round $round");
    is(join(",", ret_loop(5, 2, 0), ret_loop(5, 9, 0)), '10,none', "return out of a loop, round $round");
    is(ret_int(3, 1, 'r') . ret_int(1, 3, 'r'), 'r1', "integers returned, round $round");
    my $s = ret_want(1, 2, 3);
    my @l = ret_want(1, 2, 3);
    ret_want(1, 2, 3);
    is("$s,@l", 'scalar,list', "context, round $round");
    my $c = ret_count(7, 8, 9);
    is($c, 7, "a list in scalar context, round $round");
    ret_void(1, 2) for 1 .. 3;
    is($voided, 9 * $round, "void calls, round $round");
    is(id(1) + ret_int(2, 1, 40) * id(3), 121, "inside an expression, round $round");
}

# the caller's @_ after, and a sort sub, which sees the enclosing @_
sub keep      { my $r = three($_[0], $_[1], 9); return join(",", @_) . "|$r|" . scalar(@_) }
our $in_sort;
sub by_args   { $in_sort = join ",", @_; $a <=> $b }
sub sorting   { my ($p, $q, $r) = @_; my @s = sort by_args 2, 1; return "@s|$in_sort" }
for my $round (1, 2) {
    is(keep('k', 'l'), "k,l|k,l,9|2", "the caller's \@_ after, round $round");
    is(sorting('s', 't', 'u'), '1 2|s,t,u', "a sort sub's \@_, round $round");
}

# a destructor run as the call is left (a lexical of the body's own, an
# object) sees the call's arguments through @DB::args
our $seen;
{
    package Peek;
    sub new { return bless {}, shift }
    # (run in an eval frame of its own: the call left is two frames up)
    sub DESTROY { $main::seen = DB::args_at(2) }
}
sub guarded { my ($p, $q, $r) = @_; my $g = Peek->new; return $r if $p; return $q }
sub guarded_end { my ($p, $q, $r) = @_; my $g = Peek->new; $q . $r }
for my $round (1, 2) {
    $seen = '';
    is(guarded(1, 'q', 'r'), 'r', "a return with a destructor, round $round");
    is($seen, '1,q,r', "the destructor sees the arguments, round $round");
    $seen = '';
    is(guarded(0, 'q2', 'r2'), 'q2', "the other return, round $round");
    is($seen, '0,q2,r2', "the destructor sees them again, round $round");
    $seen = '';
    is(guarded_end('a', 'b', 'c'), 'bc', "the end of the body, round $round");
    is($seen, 'a,b,c', "and at the end, round $round");
}

# a die part way through, caught by the caller, with __DIE__ reading the
# arguments; the same depths after
sub dies3 { my ($p, $q, $r) = @_; die "at $q\n" if $p; return $r }
sub over3 { my ($p, $q) = @_; return dies3($p, $q, $q + 1) + 0 }
for my $round (1, 2) {
    my $args = '';
    {
        local $SIG{__DIE__} = sub { $args = DB::args_at(1) };
        is(eval { over3(1, 5); 1 } ? 'lived' : $@, "at 5\n", "die part way, round $round");
    }
    is($args, '1,5,6', "__DIE__ sees the arguments, round $round");
    is(over3(0, 5), 6, "the same depths after the die, round $round");
    is(join(",", 'x', ret_list(1, 2, 3)), 'x,3,2,1', "a call after the die, round $round");
}
done_testing();
