# requires: programs loops
# The lexicals of a loop's body are new at every round: each kind of value
# left in one (integer, double, string, a hash key's string, a reference,
# an object, a weak reference) is gone at the next round, whoever else
# still holds the old one keeps it, and an object goes at the end of the
# round that made it, before the next round starts.
require "./t/lib/test.tqk";

package Noted;
my @events;
sub new { return bless { n => $_[1] }, $_[0] }
sub DESTROY { push @events, "free$_[0]{n}" }
package main;

my %h = (key => 1);
my $target = [9];
my @kinds = (
    [ "integer", sub { 41 + $_[0] } ],
    [ "double", sub { 0.5 + $_[0] } ],
    [ "string", sub { "s" . $_[0] } ],
    [ "hash key", sub { (keys %h)[0] } ],
    [ "reference", sub { $target } ],
    [ "object", sub { Noted->new($_[0]) } ],
);
for my $kind (@kinds) {
    my ($name, $make) = @$kind;
    my ($fresh, $held, $i) = (0, "", 0);
    my @refs;
    while ($i < 3) {
        my $v;
        my $w;
        $fresh++ if !defined $v && !defined $w;
        $v = $make->($i);
        $w = "$i";
        $w .= "x";
        push @refs, \$w if $i == 1;   # held from outside: a new one next round
        $i++;
    }
    $held = ${ $refs[0] };
    is("$fresh $held", "3 1x", "$name: new lexicals at every round, a held one keeps its value");
}
is(join(",", @events), "free0,free1,free2", "an object in a body's lexical goes at the end of its round");

# The object goes before the next round's first statement, in a C-style
# loop, a while with a continue block (which still sees the body's
# lexicals) and a foreach.
@events = ();
for (my $n = 0; $n < 2; $n++) { push @events, "round$n"; my $o = Noted->new($n); }
my $k = 0;
while ($k < 2) { push @events, "w$k"; my $o = Noted->new("w$k"); } continue { push @events, "c$k"; $k++ }
for my $n (0 .. 1) { my $p = "plain$n"; my $o = Noted->new("f$n"); push @events, $p; }
is(join(",", @events),
    "round0,free0,round1,free1,w0,c0,freew0,w1,c1,freew1,plain0,freef0,plain1,freef1",
    "destruction order against the next round");

# A plain lexical after one that runs code (a weak reference, an object):
# both cleared, in the order they were declared.
use Scalar::Util qw(weaken);
@events = ();
my $strong = Noted->new("kept");
for my $n (0 .. 1) {
    my $o = Noted->new("o$n");
    my $weak = $strong;
    weaken($weak);
    my $x = $n * 2;
    push @events, defined $weak ? "weak$x" : "gone";
}
is(join(",", @events), "weak0,freeo0,weak2,freeo1", "weak and plain lexicals after an object");
undef $strong;
is($events[-1], "freekept", "the weak lexicals left the object alone");

done_testing();
