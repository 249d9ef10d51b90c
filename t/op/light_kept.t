# What a learnt call site leaves out of its call's context entry and the
# leave does not put back: the temporaries floor when nothing is above it
# and the last match when the body cannot set one.  Each case runs through
# warm sites (a loop of three) into a light sub and into its twin, whose
# first statement is something else (entered the general way); both must
# show the same: when temporaries are freed, $1 after and inside a call,
# die part way through such calls, goto, and the first statement named.
require "./t/lib/test.tqk";
use warnings;

my (@log, @fetched);

# Runs the driver code with the one-letter names in it (X(...)) standing
# for the subs named, so that each call is a named call's site.
sub drive { my ($code, %name) = @_; $code =~ s/\b([A-Z])\(/$name{$1}(/g; my $r = eval $code; die $@ if $@; $r }

{ package Obj; sub new { bless { n => $_[1] }, $_[0] } sub DESTROY { push @log, "d$_[0]{n}" } }

# Temporaries: an object made by a statement of the callee goes at the end
# of that statement, one in the returned value's statement when the caller's
# statement ends, and the caller's temporaries, waiting on the stack (the
# result of the call before, in a list) or not (the left side of an &&),
# outlive the calls after them.
sub tl { my ($n, $k) = @_; my $u = Obj->new($n)->{n}; push @log, "s$n"; return Obj->new($n + 1)->{n} + $k }
sub tg { my $w; my ($n, $k) = @_; my $u = Obj->new($n)->{n}; push @log, "s$n"; return Obj->new($n + 1)->{n} + $k }
sub ml { my $n = shift; return Obj->new($n) }
sub mg { my $w; my $n = shift; return Obj->new($n) }
sub sl { my ($n) = @_; my $t = "x"; $t .= $n; push @log, "b$n"; return $n }
sub sg { my $w; my ($n) = @_; my $t = "x"; $t .= $n; push @log, "b$n"; return $n }
my $temps = q{
    my @seen;
    for my $i (1 .. 3) {
        @log = ();
        my $v = T(10, $i);
        push @log, "v$v";
        my @l = (M(20)->{n}, S(1), M(30)->{n}, S(2));
        push @log, "l@l";
        if (Obj->new(5)->{n} && S(3)) { push @log, "in" }
        push @seen, join " ", @log;
    }
    join "|", @seen;
};
my %temps = (light => drive($temps, T => "tl", M => "ml", S => "sl"), general => drive($temps, T => "tg", M => "mg", S => "sg"));
my $round = sub { "d10 s10 d11 v" . (11 + $_[0]) . " b1 b2 d[23]0 d[23]0 l20 1 30 2 b3 in d5" };
ok(scalar($temps{light} =~ /^${\ join '\|', map { $round->($_) } 1 .. 3}$/), "temporaries freed in order, the caller's waiting ones kept");
is($temps{light}, $temps{general}, "temporaries: against the general way");

# $1 after a call and inside it: a body without a match sees the caller's,
# one with a match, a sub it calls, a string eval, a sort block or a goto
# into a sub that matches leave the caller's as it was.
sub inner_match { "zq" =~ /(q)/; return $1 }
sub nm_l { my ($x) = @_; my $in = $1; my $got = inner_match(); return "$in$got" . ($1 // "u") }
sub nm_g { my $w; my ($x) = @_; my $in = $1; my $got = inner_match(); return "$in$got" . ($1 // "u") }
sub m_l { my ($x) = @_; my $in = $1; $x =~ /(.)/; return "$in$1" }
sub m_g { my $w; my ($x) = @_; my $in = $1; $x =~ /(.)/; return "$in$1" }
sub ev_l { my ($x) = @_; my $r = eval q{ $x =~ /(.)/; $1 }; return "$1$r" }
sub ev_g { my $w; my ($x) = @_; my $r = eval q{ $x =~ /(.)/; $1 }; return "$1$r" }
sub so_l { my ($x) = @_; my @s = sort { ($a =~ /(\d)/)[0] <=> ($b =~ /(\d)/)[0] } ("b2", "a1"); return "$1@s" }
sub so_g { my $w; my ($x) = @_; my @s = sort { ($a =~ /(\d)/)[0] <=> ($b =~ /(\d)/)[0] } ("b2", "a1"); return "$1@s" }
sub goto_l { my ($x) = @_; goto &m_l }
sub goto_g { my $w; my ($x) = @_; goto &m_g }
my @cases = (
    [ "nm", "aqa", "no match in the body" ],
    [ "m", "ak", "a match in the body" ],
    [ "ev", "ak", "a string eval" ],
    [ "so", "aa1 b2", "a sort block" ],
    [ "goto", "ak", "goto into a sub that matches" ],
);
my $dollar1 = q{ my @r; for my $i (1 .. 3) { "ab" =~ /(a)/; push @r, L("k") . "/$1" } join ",", @r };
for my $c (@cases) {
    my ($base, $want, $name) = @$c;
    my $l = drive($dollar1, L => "${base}_l");
    is($l, join(",", ("$want/a") x 3), "\$1: $name (light)");
    is($l, drive($dollar1, L => "${base}_g"), "\$1: $name (against the general way)");
}

# die part way through light calls that kept their floor and match,
# caught further out: the destructors of each frame's objects run during
# the unwinding, the caller's temporaries and $1 are as before the calls,
# and the statements after free their temporaries again.
sub deep_l { my ($n, $o) = @_; my $obj = Obj->new("f$n"); die "bottom\n" unless $n; return deep_l($n - 1, $o) + 1 }
sub deep_g { my $w; my ($n, $o) = @_; my $obj = Obj->new("f$n"); die "bottom\n" unless $n; return deep_g($n - 1, $o) + 1 }
my $deep = q{
    my @seen;
    for my $i (1 .. 3) {
        @log = ();
        "cd" =~ /(c)/;
        local $SIG{__DIE__} = sub { push @log, "die" };
        my $r = eval { D(3, 0) };
        push @log, "e$@";
        push @log, "m$1";
        my $u = Obj->new("after")->{n};
        push @log, "end";
        push @seen, join " ", @log;
    }
    join "|", @seen;
};
my %deep = (light => drive($deep, D => "deep_l"), general => drive($deep, D => "deep_g"));
ok(scalar($deep{light} =~ /^die (df\d ){4}ebottom\n mc dafter end(\|die (df\d ){4}ebottom\n mc dafter end){2}$/),
   "die through kept frames");
is($deep{light}, $deep{general}, "die through kept frames: against the general way");

# A return out of a loop and a block inside the light sub, then a call that
# makes temporaries at once.
sub loop_l { my ($n) = @_; for my $i (1 .. 5) { { return $i * $n if $i == 2 } } return 0 }
sub loop_g { my $w; my ($n) = @_; for my $i (1 .. 5) { { return $i * $n if $i == 2 } } return 0 }
my (@rl, @rg);
for my $i (1 .. 3) {
    push @rl, loop_l($i) . ":" . Obj->new("r")->{n};
    push @rg, loop_g($i) . ":" . Obj->new("r")->{n};
}
is("@rl", "2:r 4:r 6:r", "return from a loop in a light call");
is("@rl", "@rg", "return from a loop: against the general way");

# The body's first statement is the one that runs while the binding's
# general copies run (a tied argument, whose FETCH sees it as its caller's),
# and the next statement the one named once the binding is done.
{ package Fetch; sub TIESCALAR { bless {}, $_[0] } sub FETCH { push @fetched, (caller(0))[2]; 5 } }
tie my $tied, "Fetch";
sub whereami { return (caller(0))[2] }
my $bind_line = __LINE__ + 2;
sub bl {
    my ($x, $y) = @_;
    return whereami() . ":$x$y";
}
my @bl;
for my $i (1 .. 3) {
    push @bl, bl(1, 2), bl(1, $tied);
}
my $next = $bind_line + 1;
is("@bl", join(" ", ("$next:12", "$next:15") x 3), "the statement named after the binding");
is("@fetched", join(" ", ($bind_line) x 3), "the first statement named while the binding copies");

done_testing();
