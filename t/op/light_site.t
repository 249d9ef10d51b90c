# A call site of written-out arguments (or of calls' results) into a sub
# that binds them with `my (...) = @_;` takes the sub's shape at its first
# call and enters it by a short way from then on.  Whatever the site meets
# later (another sub or body under the name, other arguments, a count the
# sub does not bind) it must give what the general way gives: each case
# against the same body called through a code reference.
require "./t/lib/test.tqk";
use warnings;

sub show { join ",", map { defined $_ ? (ref $_ ? ref $_ : $_) : "u" } @_ }
sub ctx { wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }

# The bodies the name t3 gets in turn (compiled as its own, and as a code
# value to compare with).  They show copies of their lexicals: showing
# the lexicals themselves would give them strings, which a call binds the
# general way.
my @bodies = (
    [ "three aside",    'my ($x, $y, $z) = @_; show(my @v = ($x, $y, $z, ctx()))' ],
    [ "three, \@_ seen", 'my ($x, $y, $z) = @_; show(my @v = ($x, $y, $z, scalar(@_), $_[1]))' ],
    [ "two lexicals",   'my ($x, $y) = @_; show(my @v = ($x, $y))' ],
    [ "two, \@_ seen",  'my ($x, $y) = @_; show(my @v = ($x, $y, @_))' ],
    [ "four lexicals",  'my ($x, $y, $z, $v) = @_; show(my @v = ($x, $y, $z, $v))' ],
    [ "one lexical",    'my ($x) = @_; show(my @v = ($x, 1))' ],
    [ "shift",          'my $x = shift; show(my @v = ($x, @_))' ],
    [ "general",        'my $w = 0; my ($x, $y, $z) = @_; show(my @v = ($x, $y, $z))' ],
    [ "changes \$_[0]", 'my ($x, $y, $z) = @_; $_[0] = "set"; show(my @v = ($x, $y, $z))' ],
    [ "recurses",       'my ($x, $y, $z) = @_; return $x if $x <= 0 || $x > 20; t3($x - 1, $y, $z) + 1' ],
);
sub one { $_[0] }
sub two { (@_, "b") }
sub none { () }
# One site of fixed arguments, one of calls' results, one whose call
# returns more or fewer values than the sub binds.
sub fixed { my ($p, $q, $r) = @_; return t3($p, $q, $r) }
sub fixed_list { my ($p, $q, $r) = @_; my @v = t3($p, $q, $r); return $v[0] }
sub results { my ($p, $q, $r) = @_; return t3(one($p), one($q), one($r)) }
sub counts { no warnings "uninitialized"; my ($p, $q, $r) = @_; return t3(two($p), one($q)) . "|" . t3(none(), one($q), one($r)) }
my $max = ~0;
# (integers first: a lexical given another kind of value at a depth keeps
# that kind, and is bound the general way at that depth from then on)
my @lists = ([1, 2, 3], [-7, 0, 12], [$max, -1, $max >> 1], [4, 5, 6], [1, 2, "three"], [1, "two", 3], [1.5, 2, 3],
             [undef, 2, 3], [[1], 2, 3], [4, 5, 6]);
for my $b (@bodies) {
    # (strings and undef where the bodies count)
    no warnings qw(numeric uninitialized);
    my ($name, $body) = @$b;
    my $code = eval "sub { $body }" or die $@;
    {
        local $SIG{__WARN__} = sub { die @_ unless $_[0] =~ /^Subroutine t3 redefined/ };
        eval "sub t3 { $body } 1" or die $@;
    }
    # and sites that first meet this body
    my @fresh = map { eval "sub { my (\$p, \$q, \$r) = \@_; return $_ }" or die $@ }
        't3($p, $q, $r)', 't3(one($p), one($q), one($r))', 't3($p, $q)', 't3($p, $q, $r, 4)', 't3(one($p), one($q))',
        't3($p)';
    for my $l (@lists) {
        my @a = @$l;
        my $args = show(@a);
        # (the twin gets copies: a body may assign to its @_)
        my $want = $code->(@{ [@a] });
        is(fixed(@a), $want, "$name: fixed($args)");
        is(fixed_list(@a), (my @w = $code->(@{ [@a] }))[0], "$name: fixed($args) in list context");
        is(results(@a), $want, "$name: results($args)");
        is($fresh[0]->(@a), $want, "$name: a fresh site, fixed($args)");
        is($fresh[1]->(@a), $want, "$name: a fresh site, results($args)");
        is($fresh[2]->(@a), $code->(@{ [ @a[0, 1] ] }), "$name: a fresh site of two ($args)");
        is($fresh[3]->(@a), $code->(@{ [ @a, 4 ] }), "$name: a fresh site of four ($args)");
        is($fresh[4]->(@a), $code->(@{ [ @a[0, 1] ] }), "$name: a fresh site of two results ($args)");
        is($fresh[5]->(@a), $code->(@{ [ $a[0] ] }), "$name: a fresh site of one ($args)");
        is(counts(@a), $code->(two($a[0]), one($a[1])) . "|" . $code->(none(), one($a[1]), one($a[2])),
           "$name: counts($args)");
    }
}

# The same name given a new body by compiling, and an XSUB, between calls.
{
    no warnings "redefine";
    eval 'sub t3 { my ($x, $y, $z) = @_; "old $x $y $z" } 1' or die $@;
    is(fixed(1, 2, 3), "old 1 2 3", "a compiled body");
    eval 'sub t3 { my ($x, $y, $z, $v) = @_; "new $x $y $z " . ($v // "u") } 1' or die $@;
    is(fixed(1, 2, 3), "new 1 2 3 u", "another body with one lexical more");
    *t3 = sub { "anon " . scalar(@_) };
    is(fixed(1, 2, 3), "anon 3", "a body that binds nothing");
    undef &t3;
    ok(!eval { fixed(1, 2, 3); 1 } && $@ =~ /^Undefined subroutine / ? 1 : 0,
       "an undefined sub dies") or diag($@);
}

# Context, the enclosing sub's when the call is its last value.
sub c3 { my ($x, $y, $z) = @_; ctx() }
sub c_site { my ($p) = @_; c3($p, 2, 3) }
{
    my @l = c_site(1);
    my $s = c_site(1);
    my $v;
    c_site(1);
    is("$l[0] $s", "list scalar", "wantarray through the site");
}

# Recursion through fixed sites: results, the deep recursion warning at
# depth 100 (once per descent, also once every depth has its pad), and a
# die from deep inside (eval, __DIE__, a destructor during the unwinding)
# after which the sub's depth is right again.
sub tak { my ($x, $y, $z) = @_; return $z if $y >= $x; return tak(tak($x - 1, $y, $z), tak($y - 1, $z, $x), tak($z - 1, $x, $y)) }
is(tak(18, 12, 6), 7, "tak");
is(tak(12, 8, 4) . tak(8, 4, 2), "53", "tak again");
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    sub deep { my ($n, $m) = @_; return $n ? deep($n - 1, $m) + 1 : $m }
    is(deep(150, 5), 155, "150 levels");
    is(deep(150, 6), 156, "150 levels, every pad made");
    is(scalar(@w), 2, "a warning per descent");
    ok(($w[1] // "") =~ /^Deep recursion on subroutine "main::deep" at / ? 1 : 0, "the deep recursion warning");
}
{
    package Guard;
    my $log = "";
    sub new { bless { n => $_[1] }, $_[0] }
    sub DESTROY { $log .= "d$_[0]{n} " }
    sub log { my $l = $log; $log = ""; $l }
}
sub thrower {
    my ($n, $g) = @_;
    die "bottom $g\n" unless $n;
    my $guard = Guard->new($n) if $n == 2;
    return thrower($n - 1, $g) + 1;
}
{
    my $seen = "";
    local $SIG{__DIE__} = sub { $seen .= "die:$_[0]" };
    ok(!eval { thrower(5, 9); 1 }, "die from the bottom");
    is($@, "bottom 9\n", "its message");
    is($seen, "die:bottom 9\n", "__DIE__ saw it");
    is(Guard::log(), "d2 ", "the destructor ran while unwinding");
    is(deep(98, 0), 98, "the depth is back after the die (no early warning)");
}

# References bound the short way are counted: an object goes when its
# last holder lets it go, also when an argument after it sends the call
# the general way once its reference is bound.
{
    package Obj;
    my $gone = 0;
    sub new { bless {}, shift }
    sub DESTROY { $gone++ }
    sub gone { $gone }
}
sub r2 { my ($o, $n) = @_; return ref($o) . $n }
sub r_site { my ($o, $n) = @_; return r2($o, $n) }
sub s1 { my $o = shift; return ref($o) . scalar(@_) }
sub s_site { my ($o, $n) = @_; return s1($o) . s1($o, $n) }
{
    my @r;
    for my $n (1, "two", 3, 4) {
        my $o = Obj->new;
        push @r, r_site($o, $n), s_site($o, $n);
        my $was = Obj::gone();
        undef $o;
        push @r, Obj::gone() - $was;
    }
    is("@r", "Obj1 Obj0Obj1 1 Objtwo Obj0Obj1 1 Obj3 Obj0Obj1 1 Obj4 Obj0Obj1 1", "references as arguments");
}

# Elements as arguments (the call does not own them: they are held until
# the caller's statement ends) at sites that learned them, into bodies
# that empty the array they came from: the lexicals and @_ still have them.
our @gl;
sub e3 { my ($x, $y, $z) = @_; @gl = (); return join ",", $x, $y, $z, @_ }
sub e_shift { my $x = shift; @gl = (); return join ",", $x, @_ }
sub e_site { @gl = (1, 2, 3); my $r = e3($gl[0], $gl[1], $gl[2]); @gl = (4, 5); return $r . "|" . e_shift($gl[0], $gl[1]) }
is(e_site() . " " . e_site(), "1,2,3,1,2,3|4,5 1,2,3,1,2,3|4,5", "elements as arguments");

# A destructor that runs while a call is left (its lexical going) and
# itself calls through learnt sites, `my $x = shift;` and `my (...) =
# @_;` ones: the call it interrupts still returns its own value.
{
    package Tidy;
    my @log;
    sub new { bless [$_[1]], $_[0] }
    sub DESTROY { push @log, main::d1($_[0][0]) . main::d3($_[0][0], 1, 2) }
    sub log { my @l = @log; @log = (); "@l" }
}
sub d1 { my $x = shift; return $x + 1 }
sub d3 { my ($x, $y, $z) = @_; return $x + $y + $z }
sub holder { my ($n, $m) = @_; my $t = Tidy->new($n); return d1($m) + d3($m, $n, 0) }
is(join(",", map { holder($_, 10) } 1 .. 3) . " " . Tidy::log(), "22,23,24 24 35 46", "a destructor calling while a call is left");

# Temporaries among the arguments of a sub that leaves @_ aside, seen
# through @DB::args and through @_ found by name at run time.
sub db_copy { package DB; my @c = caller(1); my @a = @DB::args; @DB::args = (); return join ",", @a }
sub t_db { my ($x, $y, $z) = @_; my $s = db_copy(); return "$s/" . ($x + $y + $z) }
sub t_named { my ($x, $y, $z) = @_; my $n = "_"; no strict "refs"; my @a = @{$n}; $a[0] = 9; return join ",", @a, $x }
sub t_sites { return t_db((map { $_ + 0 } 4, 5), 6) . " " . t_named((map { $_ * 1 } 4, 5), 6) }
is(t_sites() . " " . t_sites(), "4,5,6/15 9,5,6,4 4,5,6/15 9,5,6,4", "temporaries as arguments");

# caller() and @DB::args see the arguments, local in the body is undone.
sub args_seen { package DB; my @c = caller(1); return join ",", map { defined($_) ? $_ : "u" } @DB::args }
sub a3 { my ($x, $y, $z) = @_; return args_seen() }
sub a_site { my ($p, $q) = @_; return a3($p, $q, 3) }
is(a_site(1, 2), "1,2,3", "\@DB::args of a call entered the short way");
our $g = "outer";
sub l3 { my ($x, $y, $z) = @_; local $g = $x; return $z ? "$g" . l3($y, $z, $z - 1) : $g }
sub l_site { my ($p) = @_; return l3($p, 2, 1) }
is(l_site(7) . " $g", "72 outer", "local in the body");
ok(!eval { sub l4 { my ($x, $y) = @_; local $g = $x; die "x\n" if $y; 1 } sub l4s { my ($p) = @_; l4($p, 1) } l4s(5) },
   "a die with a local");
is($g, "outer", "the local is undone");

# Magic arguments take the general way at a site that learned integers.
{
    package Count;
    my $n = 0;
    sub TIESCALAR { my $v = $_[1]; bless \$v }
    sub FETCH { $n++; ${ $_[0] } }
    sub fetches { my $f = $n; $n = 0; $f }
}
sub m3 { my ($x, $y, $z) = @_; "$x $y $z" }
sub m_site { my ($p, $q, $r) = @_; return m3($p, $q, $r) }
sub m_tied { tie my $t, "Count", 42; my $q = 2; return m3($t, $q, 3) }
is(m_site(1, 2, 3), "1 2 3", "integers first");
is(m_tied() . " " . Count::fetches(), "42 2 3 1", "a tied argument is fetched once");

# A ($$) sort sub that is also called at a fixed site.
sub by2($$) { my ($x, $y) = @_; $x <=> $y }
sub by_site { my ($p, $q) = @_; return by2($p, $q) }
is(join(",", sort by2 3, 1, 2) . " " . by_site(2, 1) . by_site(1, 2), "1,2,3 1-1", "a sort sub");

# goto &sub out of a sub entered the short way.
sub go3 { my ($x, $y, $z) = @_; goto &m3 }
sub go_site { my ($p) = @_; return go3($p, 2, 3) }
is(go_site(1) . "|" . go_site(4), "1 2 3|4 2 3", "goto &sub");

# A signal arriving in a recursion made of such calls is handled inside it.
{
    use Time::Precise qw(ualarm);
    my ($fired, $depth) = (0, 0);
    local $SIG{ALRM} = sub { $fired++; my $d = 0; $d++ while caller($d); $depth = $d };
    ualarm(20_000);
    my $r;
    $r = tak(18, 12, 6) until $fired;
    ok($depth > 2, "the handler ran inside the recursion") or diag("depth $depth");
}

done_testing();
