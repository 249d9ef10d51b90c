# requires: programs sub-refs warnings
# What a sub call sets up and takes down: destructors of each level's
# lexicals when calls return or die, temporaries freed at the end of the
# caller's statement, a sub freed by its own call, AUTOLOAD, and the deep
# recursion warning.
require "./t/lib/test.tqk";
use warnings;
our @log;

package Guard;
sub new { my ($class, $n) = @_; return bless { n => $n }, $class }
sub DESTROY { push @main::log, "free $_[0]{n}" }
package main;

sub down { my ($n) = @_; my $g = Guard->new("d$n"); die "bottom\n" if $n == 0; down($n - 1); push @log, "no" }
sub make { return Guard->new("tmp$_[0]") }
my $mine = "kept";

@log = ();
my $ok = eval { down(2); 1 };
is($@, "bottom\n", "a die from three levels down reaches the eval");
is(join(",", @log), "free d0,free d1,free d2", "each level's lexicals are freed, innermost first");
is($mine, "kept", "the caller's lexicals are untouched");

@log = ();
make(1);
push @log, "after";
eval { down(0) };
make(2);
push @log, "after die";
for my $i (1 .. 3) { make("r$i") if $i == 2; push @log, "loop $i" }
is(join(",", @log), "free tmp1,after,free d0,free tmp2,after die,loop 1,free tmpr2,loop 2,loop 3",
   "a call's temporary result is freed at the end of the caller's statement, also after a die");

@log = ();
my $code;
{
    my $g = Guard->new("captured");
    $code = sub { my $x = $g; undef $code; push @log, "ran"; return "result" };
}
my $r = $code->();
push @log, "back $mine";
is($r, "result", "a sub that drops the last reference to itself returns its result");
is(join(",", @log), "ran,free captured,back kept", "it is freed when its call ends, with what it captured");

# The same sub leaving by goto &sub and by die: its lexicals go first, then
# the sub with what it captured, before the next sub runs or the eval
# catches the die.
sub target { push @log, "target @_"; return "t" }
@log = ();
{ my $g = Guard->new("captured"); $code = sub { my $l = Guard->new("lexical"); my $c = $g; undef $code; goto &target } }
push @log, "got " . $code->(1, 2);
{ my $g = Guard->new("captured2"); $code = sub { my $l = Guard->new("lexical2"); my $c = $g; undef $code; die "d\n" } }
eval { $code->() };
push @log, "caught $@";
is(join(",", @log), "free lexical,free captured,target 1 2,got t,free lexical2,free captured2,caught d\n",
   "a sub freed by its own call that leaves by goto &sub or die");

# The order the lexicals of a call go in when they are the last holders of
# their objects: later declarations first, then the arguments' variables,
# last first; the same when a die, goto &sub or a tied argument's FETCH
# ends the call.
sub two_args { my ($p, $q) = @_; my $r = Guard->new("later"); $_[0] = $_[1] = undef; return }
sub shifted { my $s = shift; undef $main::held; my $r = Guard->new("later"); return }
sub two_die { my ($p, $q) = @_; $_[0] = $_[1] = undef; die "stop\n" }
sub two_goto { my ($p, $q) = @_; $_[0] = $_[1] = undef; @_ = (); goto &make_none }
sub make_none { push @log, "goto"; return }
package DiesOnFetch;
sub TIESCALAR { return bless [] }
sub FETCH { die "fetch\n" }
package main;
tie my $dies, "DiesOnFetch";
sub fetch_die { my ($p, $q, $x) = @_; push @log, "no"; return }
our $held;
my @order = (
    [sub { two_args(Guard->new("p"), Guard->new("q")) }, "free later,free q,free p", "a return"],
    [sub { $held = Guard->new("s"); shifted($held) }, "free later,free s", "my \$x = shift"],
    [sub { eval { two_die(Guard->new("p"), Guard->new("q")) } }, "free q,free p", "a die"],
    [sub { two_goto(Guard->new("p"), Guard->new("q")) }, "free q,free p,goto", "goto &sub"],
    [sub { eval { fetch_die(Guard->new("p"), Guard->new("q"), $dies) }; push @log, $@ }, "free q,free p,fetch\n",
     "a tied argument's FETCH that dies"],
);
for my $c (@order) {
    @log = ();
    $c->[0]->();
    is(join(",", @log), $c->[1], "the lexicals' order: $c->[2]");
}
is(join(",", map { defined $_ ? $_ : "u" } sub { my ($p, $q, $x) = @_; ($p, $q, $x) }->(1, 2)), "1,2,u",
   "a call after those starts with fresh variables");

# Subs the interpreter calls itself (a destructor, a tied STORE) leave as
# other calls do, back to where it called them: a destructor with its own
# lexicals run while a recursive call hands back its list leaves the list
# whole.
package Quiet;
sub new { return bless {}, $_[0] }
sub DESTROY { my ($self) = @_; my $n = 1; return $n }
package Stored;
sub TIESCALAR { return bless [] }
sub FETCH { return 1 }
sub STORE { my ($self, $v) = @_; my $w = $v; return $w }
package main;
sub listed { my ($d) = @_; return $d ? (listed($d - 1), Quiet->new->{n}, $d) : () }
is(join(",", map { defined $_ ? $_ : "u" } listed(2)), "u,1,u,2", "a destructor run while a list result is made");
tie my $stored, "Stored";
sub stores { my ($v) = @_; $stored = $v; return $v + 1 }
is(stores(4) + stores(5), 11, "a tied STORE run inside a call");

package Lazy;
our $AUTOLOAD;
sub AUTOLOAD { my $g = Guard->new("auto"); return "auto:$AUTOLOAD:@_" }
package main;
@log = ();
my $auto = Lazy::missing(1, 2);
push @log, "after auto";
is($auto, "auto:Lazy::missing:1 2", "an undefined sub runs AUTOLOAD with the arguments");
is(join(",", @log), "free auto,after auto", "AUTOLOAD's lexicals are freed when it returns");

my @warnings;
$SIG{__WARN__} = sub { push @warnings, $_[0] };
sub deep { my $n = shift; return $n ? deep($n - 1) : 0 }
my $anon;
$anon = sub { my $n = shift; return $n ? $anon->($n - 1) : 0 };
deep(98);
is(scalar(@warnings), 0, "no warning below 100 levels");
deep(150);
$anon->(120);
is(scalar(@warnings), 2, "one warning for each call chain past 100 levels");
is($warnings[0] =~ /^Deep recursion on subroutine "main::deep" at / ? 1 : 0, 1, "it names the sub");
is($warnings[1] =~ /^Deep recursion on anonymous subroutine at / ? 1 : 0, 1, "or says it is anonymous");
{
    no warnings "recursion";
    sub quiet { my $n = shift; return $n ? quiet($n - 1) : 0 }
}
quiet(150);
is(scalar(@warnings), 2, "the warning can be switched off where the sub calls itself");
# A sub that ties its @_ leaves it behind: the next call at the same depth
# sees its own arguments (they were the tie's FETCHes from then on),
# also after a goto &sub, a die, and between levels of a recursion.
package TiedArgs;
sub TIEARRAY { bless [], $_[0] }
sub FETCH { "t$_[1]" }
sub FETCHSIZE { 2 }
sub STORE { }
sub STORESIZE { }
sub CLEAR { }
sub EXTEND { }
package main;
{
    sub tie_args { my $was = "@_"; tie @_, 'TiedArgs' if $_[0] eq 'tie'; die "out\n" if $was =~ /die/; "$was/@_" }
    sub tie_then_goto { tie @_, 'TiedArgs'; goto &tie_args }
    sub tie_deep { my $n = shift; tie @_, 'TiedArgs' if $n == 2; $n ? tie_deep($n - 1, "a$n") . "|@_" : "@_" }
    my @got = (tie_args('tie', 'b'), tie_args('x', 'y'));
    eval { tie_args('tie', 'die') };
    push @got, tie_args('p'), tie_then_goto(1), tie_args('q', 'r'), tie_deep(3, 'x'), tie_deep(3, 'x');
    is(join(' ', @got), 'tie b/t0 t1 x y/x y p/p t0 t1/t0 t1 q r/q r a1|a2|t0 t1|x a1|a2|t0 t1|x', 'a tied @_ is not left for the next call');
}
# goto &sub out of a sub whose @_ is tied hands over what the tie holds
# (copies the new call owns: changing them stores nothing), to a sub of
# the language and to a native one; a FETCH that dies there is the
# goto's error.
package TiedNums;
our $stores = 0;
sub TIEARRAY { my $size; bless \$size, $_[0] }
sub FETCH { die "no $_[1]\n" if $_[1] > 5; 10 * ($_[1] + 1) }
sub FETCHSIZE { ${ $_[0] } // 3 }
sub STORE { $stores++ }
sub STORESIZE { } sub CLEAR { } sub EXTEND { }
package main;
{
    require List::Util;
    sub bump { $_[0]++; "@_" }
    sub nums_to { my ($size, $to) = splice(@_, 0, 2); my $t = tie @_, 'TiedNums'; $$t = $size; goto &$to }
    my $v = 1;
    my @got = (nums_to(3, \&bump, $v), $v, $TiedNums::stores, nums_to(2, \&List::Util::sum));
    push @got, eval { nums_to(7, \&bump); 1 } ? 'lived' : $@, nums_to(1, \&bump);
    is(join('|', @got), "11 20 30|1|0|30|no 6\n|11", 'goto &sub from a tied @_');
}

# Calls and returns that go on to the next op without the run loop do so
# as jumps: a recursion thousands of levels deep (a second time, on the
# pads the first made) needs no C stack of its own, here a small one.
{
    my $code = 'no warnings "recursion"; sub dig { my ($n, $stop, $limit) = @_; return $n if $stop >= 1;'
      . ' return $n if $n >= $limit; return dig($n + 1, 0, $limit) } dig(0, 0, 30000); print dig(0, 0, 30000)';
    my $got = `ulimit -s 1024 && "$^X" -e '$code' 2>&1`;
    is("$got $?", '30000 0', 'a deep recursion on a small C stack');
}

done_testing();
