# requires: programs modules
# Subs whose bound lexicals the body only reads or passes on, called
# through warm call sites with plain integers: whatever else gets hold of
# one of those lexicals (a callee through its @_, caller's @DB::args, a
# symbolic @_, a closure, an eval, an alias) sees it as the general way
# leaves it, a value bound later is the later call's own, and a pad read
# after the calls shows the lexicals out of scope.  Each call site runs
# at least three times (a site learns the sub's shape at its first call).
require "./t/lib/test.tqk";
use Optrix qw(svref_2object);

# A lexical that something else took hold of keeps the value of its own
# call: [name, how the callee takes hold of its first argument].
our (@held, @log);
sub hold_ref  { push @held, \$_[0]; 0 }
sub hold_db   { my ($v) = @_; package DB; my @c = caller(0); push @main::held, \$DB::args[0]; 0 }
sub hold_sym  { my ($v) = @_; no strict 'refs'; push @held, \${"_"}[0]; 0 }
sub hold_eval { my ($v) = @_; eval 'push @held, \$_[0]'; 0 }
sub hold_ro   { Internals::SvREADONLY($_[0], 1); push @held, \$_[0]; 0 }
sub hold_light { my ($v) = @_; push @held, \$_[0]; 0 }
{ package Holder; sub keep { push @main::held, \$_[1]; 0 } sub keep_light { my ($s, $v) = @_; push @main::held, \$_[1]; 0 } }
my $holder = bless {}, 'Holder';
# (every second call takes hold: the calls between leave a lexical in the
# pad to bind into)
sub via_ref  { my ($x, $y) = @_; hold_ref($x) if $y; return $x + $y }
sub via_db   { my ($x, $y) = @_; hold_db($x) if $y; return $x + $y }
sub via_sym  { my ($x, $y) = @_; hold_sym($x) if $y; return $x + $y }
sub via_eval { my ($x, $y) = @_; hold_eval($x) if $y; return $x + $y }
sub via_ro   { my ($x, $y) = @_; hold_ro($x) if $y; return $x + $y }
sub via_meth { my ($x, $y) = @_; $holder->keep($x) if $y; return $x + $y }
sub via_light { my ($x, $y) = @_; hold_light($x) if $y; return $x + $y }
sub via_lmeth { my ($x, $y) = @_; $holder->keep_light($x) if $y; return $x + $y }
sub via_cond { my ($x, $y) = @_; hold_ref($y < 0 ? 0 : $x) if $y; return $x + $y }
sub via_shift { my $x = shift; hold_ref($x) if $x % 2 == 0; return $x + 1 }
# (each through call sites of its own, written out: a learnt site's)
for my $name (qw(ref db sym eval ro meth light lmeth cond shift)) {
    eval "sub run_$name { my \@s; push \@s, via_$name(\$_, \$_ % 2 ? 0 : 1) for 1 .. 4;"
       . " for my \$i (5 .. 8) { push \@s, via_$name(\$i, \$i % 2 ? 0 : 1) } \@s } 1" or die $@;
    @held = ();
    my @sums = &{"run_$name"}();
    is("@sums", $name eq 'shift' ? "2 3 4 5 6 7 8 9" : "1 3 3 5 5 7 7 9", "$name: the results");
    is(join(" ", map { $$_ } @held), "2 4 6 8", "$name: each held lexical keeps its call's value");
}
# Recursion over the same depths, every other level taking hold.
sub down_hold { my ($n, $v) = @_; hold_ref($v) if $n % 2; return $v if $n == 0; return down_hold($n - 1, $v + 1) }
@held = ();
my $dh = down_hold(5, 0) + down_hold(5, 10) + down_hold(5, 20);
is($dh . " " . join(" ", map { $$_ } @held), "45 0 2 4 10 12 14 20 22 24", "recursion, every other depth held");

# Values that hold something: released at the leave, whatever came before.
{ package Tracked; sub new { bless { n => $_[1] }, $_[0] } sub DESTROY { push @main::log, "D$_[0]{n}" } }
sub take  { my ($o, $n) = @_; return $n + 1 }
sub take1 { my $o = shift; return 1 }
for my $i (1 .. 3) { take1($i); { my $o = Tracked->new("l$i"); take1($o); take($o, 1) } push @log, "c$i" }
for my $i (1 .. 3) {
    take($i, 1); take(Tracked->new($i), 1); push @log, "a$i";
    take1(Tracked->new("s$i")); push @log, "b$i";
}
is("@log", join(" ", (map { "Dl$_ c$_" } 1 .. 3), map { "D$_ a$_ Ds$_ b$_" } 1 .. 3),
   "an object bound is released at the leave");

# Recursion over the same depths with integers, references and strings in
# turn; a die part way.
sub down { my ($n, $v) = @_; return ref $v ? "r$$v" : $v if $n == 0; return down($n - 1, $v) }
is(join(" ", map { down(3, $_) } 1, \2, "s", 4, \5, 6), "1 r2 s 4 r5 6", "recursion with every kind of value");
sub dies { my ($x) = @_; die "d$x\n" if $x == 2; return $x }
my @d = map { my $r = eval { dies($_) }; defined $r ? $r : $@ } 1 .. 4;
is(join(",", @d), "1,d2\n,3,4", "a die part way");
is(down(2, 7) + down(2, 8), 15, "again after the die");

# Code that finds the lexicals by name or holds them itself: the sub is
# not one whose lexicals are left, and the general way's results hold.
my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };
sub outer_eval { my ($x) = @_; sub inner_eval { use warnings; eval '$x' } return $x + 1 }
my $o = 0;
$o += outer_eval($_) for 1 .. 3;
my $seen = inner_eval();
is($o . " " . (defined $seen ? $seen : "undef"), "9 undef", "a named inner sub's eval sees the lexical out of scope");
sub closure { my ($x, $y) = @_; return $y ? sub { $x } : undef }
my @cl = grep { defined } map { closure($_, $_ % 2 ? 0 : 1) } 1 .. 6;
is(join(" ", map { $_->() } @cl), "2 4 6", "closures made in the body");
sub alias { my ($x, $y) = @_; if ($y) { push @held, \$_ for $x } return $x }
@held = ();
alias($_, $_ % 2 ? 0 : 1) for 1 .. 6;
is(join(" ", map { $$_ } @held), "2 4 6", "a lexical aliased by foreach");
sub refd { my ($x, $y) = @_; push @held, \$x if $y; return $x }
@held = ();
refd($_, $_ % 2 ? 0 : 1) for 1 .. 6;
is(join(" ", map { $$_ } @held), "2 4 6", "a lexical referenced");
sub strs { my ($x, $y) = @_; return "$x" . ($y / 2) }
is(join(" ", map { strs($_, 3) } 1 .. 3), "11.5 21.5 31.5", "read as a string and a number");

# A pad read after the calls: every lexical of a depth no call runs is out
# of scope (not holding the last call's integer).
sub deep { my ($n, $m) = @_; return $m if $n == 0; return deep($n - 1, $m + 1) }
is(deep(3, 0) + deep(3, 0) + deep(3, 0), 9, "deep");
for my $f ([deep => \&deep], [strs => \&strs], [via_shift => \&via_shift]) {
    my ($name, $cv) = @$f;
    my ($names, @pads) = svref_2object($cv)->PADLIST->ARRAY;
    my @lex = grep { my $n = $names->ARRAYelt($_); ref($n) =~ /PV/ && $n->PV =~ /^\$[xymn]$/ } 0 .. $names->FILL;
    my @live;
    for my $pad (@pads) {
        push @live, grep { ($pad->ARRAYelt($_)->FLAGS & 0x10100) != 0x10000 } @lex;
    }
    is(scalar(@lex) . " " . scalar(@live), scalar(@lex) ? scalar(@lex) . " 0" : "x", "$name: pads read after the calls");
}
is(scalar(@warn), 1, "one warning");
ok($warn[0] =~ /^Variable "\$x" is not available/ ? 1 : 0, "the warning");
done_testing();
