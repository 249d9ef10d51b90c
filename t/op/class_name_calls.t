# requires: programs sub-refs
# Calls on a class written as a bareword (Point->new) and bless into the
# class name passed along: the name a method gets, writes to its copies,
# the call site and bless following the class as it is deleted, made
# again, given methods and parents later, and many classes through one
# bless; lexicals holding copies of hash keys cleared at scope ends.
require "./t/lib/test.tqk";

package Named;
sub name { my ($class) = @_; return $class }
sub grow { my $c = shift; $c .= "::Inner"; return $c }
sub poke { $_[0] .= "x"; 1 }
sub make { my ($class, %a) = @_; return bless {%a}, $class }
package main;

is(Named->name, "Named", "a bareword invocant is the class name");
is(Named->grow . "|" . Named->name, "Named::Inner|Named", "a copy of the name can be written, the name stays");
my $poked = eval { Named->poke } ? "lived" : $@;
ok($poked =~ /^Modification of a read-only value attempted/ ? 1 : 0, "the name itself is read-only");
my @names;
push @names, Named->name for 1 .. 3;
is("@names", "Named Named Named", "the same call site again");
is(ref(Named->make(a => 1)), "Named", "bless into the copied name");

# One call site and one bless site while the class changes under them.
sub call_m { return Chg->m }
sub make_chg { my ($class) = @_; return bless [], $class }
eval q{ sub Chg::m { "one" } 1 } or die $@;
my @r = (call_m(), call_m());
delete $Chg::{m};
eval q{ sub ChgBase::m { "base" } 1 } or die $@;
@Chg::ISA = ("ChgBase");
push @r, call_m();
eval q{ no warnings 'redefine'; sub Chg::m { "two" } 1 } or die $@;
push @r, call_m();
is("@r", "one one base two", "the call site follows methods and parents added later");

my $before = make_chg("Chg");
delete $main::{"Chg::"};
eval q{ sub Chg::m { "three" } 1 } or die $@;
push @r, call_m();
my $after = make_chg("Chg");
is($r[-1], "three", "a call after the class was deleted and made again finds the new class");
ok($after->can("m") && $after->m eq "three" ? 1 : 0, "bless after the class was made again blesses into the new one");
is($before->m, "two", "an object of the deleted class keeps its old class");

# The name copied into a lexical that held a long string, a number and
# the name before; written, used as a key, compared, blessed into.
sub Named::take { my ($c, $w) = @_; $c .= $w if defined $w; my %k = ($c => 1); return join(":", $c, keys %k, $c eq "Named" ? "eq" : "ne") }
my @t = (Named::take("x" x 100), Named->take, Named::take(12), Named->take("::W"), Named->take, "Named"->take);
is(join(",", @t), ("x" x 100) . ":" . ("x" x 100) . ":ne,Named:Named:eq,12:12:ne,Named::W:Named::W:ne,Named:Named:eq,Named:Named:eq",
   "the name in a lexical that held other values");
sub Rem::make { my ($class) = @_; return bless {}, $class }
my $old = Rem->make;
delete $main::{"Rem::"};
eval q{ sub Rem::make { my ($class) = @_; return bless {}, $class } sub Rem::v { "new" } 1 } or die $@;
my $new = Rem->make;
ok(!$old->can("v") && $new->can("v") && ref($new) eq "Rem" ? 1 : 0, "bless by a class-name invocant follows the class made again");

# bless into the class of the last bless, by a copy of its name, for
# every kind of referent and class state (each made three times over).
package Ov; use overload '""' => sub { "ov:$_[0]{n}" }, fallback => 1;
sub make { my ($class, $x) = @_; return bless $x, $class }
package Plain; sub make { my ($class, $x) = @_; return bless $x, $class }
package TH; sub TIEHASH { bless {}, shift } sub FETCH { "t$_[1]" }
package Gone; our @gone; sub make { my ($class, $x) = @_; return bless $x, $class } sub DESTROY { push @gone, ref $_[0] }
package main;
is(join(",", map { "" . Ov->make({ n => $_ }) } 1 .. 3), "ov:1,ov:2,ov:3", "an overloaded class");
my @early = map { Plain->make({}) } 1 .. 3;
eval q{ package Plain; use overload '""' => sub { "late" }, fallback => 1; 1 } or die $@;
is(join(",", map { "" . Plain->make({}) } 1 .. 3), "late,late,late", "overloading added after objects were made");
my $rb = Plain->make({ n => 7 });
Ov->make($rb); Ov->make($rb);
is(ref($rb) . " $rb", "Ov ov:7", "rebless into the class of the last bless");
Plain->make($rb);
is(ref($rb) . " $rb", "Plain late", "and back");
is(join(",", map { ref } map { (Plain->make(\my $s), Plain->make([]), Plain->make(sub { 1 })) } 1 .. 2),
   "Plain,Plain,Plain,Plain,Plain,Plain", "a scalar, an array and a sub");
tie my %th, 'TH';
my @tied = map { Plain->make(\%th) } 1 .. 3;
is(ref($tied[2]) . " " . $tied[2]{k} . " " . ref(tied %th), "Plain tk TH", "a tied hash");
my $ro = join ",", map { eval { Plain->make(\1); 1 } ? "lived" : $@ =~ /^Modification of a read-only value attempted/ ? "ro" : $@ } 1 .. 3;
is($ro, "ro,ro,ro", "a read-only referent");
{ my @g = map { Gone->make({}) } 1 .. 3; }
is("@Gone::gone", "Gone Gone Gone", "destructors run");

# `bless { KEY => $var }, $class` at one site for classes taking turns,
# by word and by string, with a class that overloads, and a class that
# is a tied variable, a reference or empty.
package Base2; sub new { my ($class, $n) = @_; return bless { n => $n }, $class } sub n { $_[0]{n} }
package Sub2; our @ISA = ("Base2"); use overload '""' => sub { "s" . $_[0]{n} }, fallback => 1;
package CName; sub TIESCALAR { bless [] } sub FETCH { $main::cfetch++; "Base2" }
package main;
my $sub = "Sub2";
my @turns = map { (Base2->new($_), Base2->new($_), Sub2->new($_), $sub->new($_)) } 1 .. 2;
is(join(",", map { ref($_) . ":" . $_->n } @turns), "Base2:1,Base2:1,Sub2:1,Sub2:1,Base2:2,Base2:2,Sub2:2,Sub2:2",
   "classes taking turns at one bless site");
is(join(",", map { "$_" } @turns[2, 3, 6]), "s1,s1,s2", "the overloading class's objects overload");
our $cfetch = 0;
tie my $tc, "CName";
my @tied_class = map { Base2::new($tc, $_) } 1 .. 2;
is(join(",", map { ref } @tied_class) . " $cfetch", "Base2,Base2 2", "a tied class name, fetched once a call");
my $bad = join ",", map { eval { Base2::new($_, 1); 1 } ? "lived" : $@ =~ /^Attempt to bless into a reference/ ? "ref" : $@ } [], {};
is($bad, "ref,ref", "a reference as the class");
my @w2;
{ local $SIG{__WARN__} = sub { push @w2, $_[0] }; local $^W = 1; push @w2, ref(Base2::new("", 1)) }
ok(@w2 == 2 && $w2[0] =~ /^Explicit blessing to '' \(assuming package main\)/ && $w2[1] eq "main" ? 1 : 0, "an empty class name");

# Many classes through one bless site and one call site.
my $src = "";
$src .= "package K$_; sub new { my (\$class) = \@_; bless { n => $_ }, \$class } sub n { \$_[0]{n} }\n" for 1 .. 40;
eval "$src; 1" or die $@;
my @objs;
for my $round (1 .. 2) {
    push @objs, K1->new, K2->new, K3->new, K17->new, K33->new, K40->new;
}
is(join(",", map { ref($_) . "=" . $_->n } @objs[0 .. 5]),
   "K1=1,K2=2,K3=3,K17=17,K33=33,K40=40", "each class blessed into itself");
is(join(",", map { ref } @objs[6 .. 11]), "K1,K2,K3,K17,K33,K40", "and again");

# Lexicals holding copies of hash keys, cleared at each scope end while
# the keys live on (or go) elsewhere.
my %h = (alpha => 1, beta => 2);
my (@seen, @kept);
for my $i (1 .. 3) {
    my ($k) = sort keys %h;
    my $j = $k;
    push @seen, $k;
    push @kept, sub { $j };
    $h{"gamma$i"} = $i;
}
is("@seen", "alpha alpha alpha", "a key copied into a lexical each time round");
is(join(",", map { $_->() } @kept), "alpha,alpha,alpha", "a closure keeps its copy after the scope ends");
%h = ();
is(join(",", map { $_->() } @kept), "alpha,alpha,alpha", "and after the hash is emptied");
sub key_copy { my ($k) = @_; my $c = $k; $c .= "!"; return $c }
is(join(",", map { key_copy($_) } sort keys %{ { one => 1, two => 2 } }), "one!,two!", "copies of keys written in a sub");
done_testing();
