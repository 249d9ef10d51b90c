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
done_testing();
