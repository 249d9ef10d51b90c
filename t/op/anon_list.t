# requires: programs sub-refs tie
# Anonymous arrays made from call results and other values: each element
# its own value (also when the same value is listed twice), magical values
# copied as they are then, destructors once and at the right time; the
# element count behind a reference (plain, tied, overloaded).
require "./t/lib/test.tqk";
our @log;
package Guard;
sub new { return bless { n => $_[1] }, $_[0] }
sub DESTROY { push @main::log, "free $_[0]{n}" }
package main;

sub t { return "v" . $_[0] }
my $r = [t(1), t(1)];
$r->[0] .= "x";
is("@$r", "v1x v1", "results of calls are separate elements");
$r = [(t(2)) x 2];
$r->[1] .= "y";
is("@$r", "v2 v2y", "the same value listed twice gives two elements");
my $x = "lex";
$r = [$x];
$r->[0] = "changed";
is($x, "lex", "a variable is copied");
"ab" =~ /(a)/;
$r = [$1];
"cd" =~ /(c)/;
is($r->[0], "a", "a capture variable is copied as it is then");
sub nested { my $d = shift; return $d ? [nested($d - 1), nested($d - 1)] : [] }
my $tree = nested(3);
is(scalar(@{ $tree->[1][0] }) . scalar(@{ $tree->[1][0][1] }), "20", "nested results build a tree");

@log = ();
{
    my $held = [Guard->new("g"), Guard->new("h")];
    push @log, "in";
}
push @log, "out";
is(join(",", @log), "in,free h,free g,out", "elements made from temporaries are freed once, with their array, last first");

# An anonymous array of any size grows and shrinks at both ends as others.
my @grown;
for my $n (1 .. 6) {
    my $a = [1 .. $n];
    push @$a, "p";
    unshift @$a, "u";
    $#$a = $n + 3;
    splice(@$a, 1, 1);
    $a->[$n + 6] = "z";
    push @grown, join(",", map { $_ // "-" } @$a);
}
is(join(" ", @grown), join(" ", map { join(",", "u", 2 .. $_, "p", "-", "-", ("-") x 3, "z") } 1 .. 6), "anonymous arrays of every small size grow");

package Sized;
sub TIEARRAY { bless [] }
sub FETCHSIZE { 7 }
package Counted;
use overload '@{}' => sub { [1, 2, 3] }, fallback => 1;
package main;
tie my @tied, "Sized";
my $o = bless {}, "Counted";
my @plain = (1, 2);
my $pr = \@plain;
my @counts = (scalar(@$pr), scalar(@{ \@tied }), scalar(@$o), (@$pr ? "yes" : "no"), (@{ [] } ? "yes" : "no"));
is("@counts", "2 7 3 yes no", "element counts through references");
my $tr = \@tied;
my $empty = [];
my @tests = (@$pr ? "p" : "-", @$tr ? "t" : "-", @$o ? "o" : "-", @$empty ? "e" : "-",
             (eval { use strict; my $u; @$u ? "u" : "-" } // ($@ =~ /^Can't use an undefined value as an ARRAY reference/ ? "die" : $@)));
is("@tests", "p t o - die", "?: testing the elements behind a reference");
my @out;
for my $r ([1, 2], [3], []) {
    for my $c (scalar @$r) { $c .= "x"; push @out, $c }
    push @out, scalar(@$r) + 0, scalar(@$r) . "";
}
is("@out", "2x 2 2 1x 1 1 0x 0 0", "a count's target changed through an alias counts afresh");
# `[]` gives a new empty array each time it runs, wherever it stands.
sub empty { return [] }
my @e = (map({ [] } 1 .. 2), [[], []], empty(), empty());
push @{ $e[0] }, "a";
push @{ $e[2][1] }, "b";
$e[3][2] = "c";
my %addrs = map { ($_ => 1) } @e[0, 1, 3, 4], @{ $e[2] };
is(join("|", map { scalar(@$_) } @e) . "|" . join("|", map { scalar(@$_) } @{ $e[2] }) . "|" . scalar(keys %addrs),
   "1|0|2|3|0|0|1|6", "each [] is an array of its own");

# The last items, when they are the newest temporaries, become elements
# as they are; the others are copied, and a die while copying frees what
# was taken.
$x = "mid";
$r = [t(3), $x, t(4)];
$r->[1] .= "!";
$r->[2] .= "?";
is("@$r|$x", "v3 mid! v4?|mid", "results of calls around a variable");
package Dying;
sub TIESCALAR { bless [] }
sub FETCH { die "fetch\n" }
package main;
tie my $dies, "Dying";
@log = ();
my $ok = eval { my $d = [$dies, Guard->new("d")]; 1 };
push @log, "after";
is(($ok ? "lived" : $@) . join(",", @log), "fetch\nfree d,after", "a die copying an item frees the items taken");

# Results of recursive list-context calls handed on as they are, also with
# other temporaries of the call that go when it returns.
sub rows { my $d = shift; return $d ? (rows($d - 1), [$d, t($d)]) : ([0]) }
is(join(" ", map { "@$_" } rows(3)), "0 1 v1 2 v2 3 v3", "temporaries returned through recursion");
sub guarded { my $d = shift; return $d ? (Guard->new("x$d") && (guarded($d - 1), "r$d")) : () }
@log = ();
my @rs = guarded(3);
push @log, "end";
is(join(",", @rs, @log), "r1,r2,r3,free x1,free x2,free x3,end", "a call's own temporaries go when it returns");
# Every item a call: results that are not the call's own temporaries (a
# package variable, an lvalue sub's variable, an array's elements) are
# copied; calls giving several values or none; many arrays in one statement.
our $gv = "glob";
our @ga = (1, 2);
sub gl { return $gv }
sub none { return }
sub two { return ("a", "b") }
sub arr { return @ga }
my $lvar;
sub lvs :lvalue { $lvar }
sub ctx { return wantarray ? "list" : "scalar" }
package Meth;
sub m { return "m$_[1]" }
package main;
my $m = bless {}, "Meth";
my @made = ([gl(), gl()], [none(), none()], [two(), none(), two()], [arr(), arr()], [lvs(), lvs()],
            [ctx(), ctx()], [$m->m(1), $m->m(2)], [none()]);
is(join("|", map { join(",", map { $_ // "u" } @$_) } @made), "glob,glob||a,b,a,b|1,2,1,2|u,u|list,list|m1,m2|",
   "[...] of calls");
$made[0][0] .= "x";
$made[3][0] .= "y";
$made[4][0] = "set";
is(join(" ", $gv, @ga, $lvar // "u", $made[0][1]), "glob 1 2 u glob", "their elements are copies");
my @many = (map({ [] } 1 .. 100000), map({ [none(), two()] } 1 .. 50000));
my %seen = map { ($_ => 1) } @many;
is(scalar(@many) . " " . scalar(keys %seen) . " " . join(",", @{ $many[-1] }), "150000 150000 a,b", "many arrays in one statement");
done_testing();
