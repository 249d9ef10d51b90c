# requires: programs arrays sub-refs tie
# \@a and \%h of lexicals: the reference is to the variable itself, in any
# context and in lists; a variable of a loop's body that a reference keeps
# outlives the pass, and the next pass gets a new one; \(@a) refers to the
# elements and \my @a declares.
require "./t/lib/test.tqk";

my @a = (1, 2);
my %h = (k => "v");
my ($ra, $rh) = (\@a, \%h);
push @$ra, 3;
$rh->{n} = 4;
is("@a " . join(",", map { "$_=$h{$_}" } sort keys %h), "1 2 3 k=v,n=4", "writes go through the references");
is((\@a == $ra ? "same" : "other") . " " . (\%h == $rh ? "same" : "other"), "same same", "each reference is to the variable");
my @list = (\@a, \%h, 5);
my $anon = [\@a, \@a];
is(ref($list[0]) . " " . ref($list[1]) . " " . ($anon->[0] == $anon->[1] ? "same" : "other"), "ARRAY HASH same", "in lists");
my $n = \@a;
is(scalar(@$n) . " " . scalar(@{ \@a }) . " " . ${ \%h }{k}, "3 3 v", "in scalar context");
sub grow { my ($r) = @_; push @$r, "g"; return scalar @$r }
is(grow(\@a) . " $a[-1]", "4 g", "as an argument");

my (@kept, @seen);
for my $i (1 .. 3) {
    my @k = ($i);
    my %m = (i => $i);
    push @seen, (@kept && \@k == $kept[-1][0] ? "reused" : "new");
    push @kept, [\@k, \%m];
}
is(join(",", map { "@{$_->[0]}$_->[1]{i}" } @kept) . " @seen", "11,22,33 new new new", "each pass's variables are their own");

my @refs = \(@a);
${ $refs[0] } = "x";
is(scalar(@refs) . " $a[0]", "4 x", "\\(\@a) refers to each element");
my $decl = \my @fresh;
push @$decl, 9;
is("@fresh", "9", "\\my \@a declares the array it refers to");

my $make = do { my @c = (7); sub { \@c } };
is(($make->() == $make->() ? "same" : "other") . " " . $make->()->[0], "same 7", "a closure's array");

package Seq;
sub TIEARRAY { bless { n => 0 } }
sub FETCH { "f" . ++$_[0]{n} }
sub FETCHSIZE { 2 }
package main;
tie my @tied, "Seq";
my $rt = \@tied;
is("$rt->[0] $rt->[1] " . scalar(@$rt), "f1 f2 2", "a tied array through its reference");

our @log;
package Mark;
sub DESTROY { push @main::log, "freed" }
package main;
{
    my @holder = (bless {}, "Mark");
    my $r = \@holder;
    push @log, "in";
}
push @log, "out";
is("@log", "in freed out", "an array referred to only in its scope is freed at its end");
done_testing();
