# requires: programs arrays tie warnings
# `my (scalars, %h) = @_` and `my (scalars, @a) = @_`: the container gets
# copies of the rest of the arguments, as any list assignment gives them,
# whatever the arguments are (duplicate keys, an odd count, undef, numbers,
# references, tied values) and whatever @_ is.
require "./t/lib/test.tqk";
use warnings;

sub show_hash { my %h = @_; return join(",", map { "$_=" . (defined $h{$_} ? $h{$_} : "u") } sort keys %h) }
sub opts { my ($class, %o) = @_; return (defined $class ? $class : "") . ":" . show_hash(%o) }
sub rest { my ($x, $y, @r) = @_; return join(",", map { defined $_ ? $_ : "u" } $x, $y, scalar(@r), @r) }
my $v = "b";
my @cases = (
    [opts("C", a => 1, b => "two"), "C:a=1,b=two", "scalar then pairs"],
    [opts("C", a => 1, a => 2, b => 3, a => 4), "C:a=4,b=3", "a repeated key: the last value wins"],
    [opts("C"), "C:", "no pairs"],
    [opts(), ":", "no arguments at all"],
    [opts("C", 1 => "x", 2.5 => "y", -3 => "z"), "C:-3=z,1=x,2.5=y", "numbers as keys"],
    [opts("C", k => undef, "a$v" => "c$v"), "C:ab=cb,k=u", "undef and built strings"],
    [show_hash(), "", "my %h = \@_ of nothing"],
    [rest(1, 2, 3, 4), "1,2,2,3,4", "two scalars and an array"],
    [rest(1), "1,u,0", "fewer arguments than scalars"],
    [rest(1, 2, undef, "s"), "1,2,2,u,s", "undef in the array"],
);
is($_->[0], $_->[1], $_->[2]) for @cases;

# The values are copies: neither side sees the other's changes.
sub change { my ($c, %o) = @_; $o{a} .= "+"; my ($r, @a) = @_; $a[0] .= "!"; return "$o{a} $a[0] $_[2]" }
my $arg = "v";
is(change("c", a => $arg) . " $arg", "v+ a! v v", "copies, not aliases");
sub keep { my (%o) = @_; $_[1] = "new"; return $o{k} }
my $kv = "old";
is(keep(k => $kv) . " $kv", "old new", "\@_ still aliases the caller's variables");
sub strings { my (%o) = @_; my $c = { %o }; return join(",", map { length($_) . (utf8::is_utf8($_) ? "u" : "b") } @$c{qw(w e b)}) }
is(strings(w => "\x{263a}\x{263b}", e => "", b => "caf\x{e9}"), "2u,0b,4b", "wide, empty and byte strings copied");

# A key that is a reference is its string; each call and each pass gets
# its own hash.
my $ref = [1];
is(opts("C", $ref => 1), "C:$ref=1", "a reference as a key");
sub count_down { my ($n, %seen) = @_; return $n ? count_down($n - 1, %seen, "k$n" => $n) : show_hash(%seen) }
is(count_down(3), "k1=1,k2=2,k3=3", "each call its own hash");
my @subs;
for my $i (1 .. 3) { @_ = (x => $i); my (%h) = @_; push @subs, sub { $h{x} } }
is(join(",", map { $_->() } @subs), "1,2,3", "a hash captured in a loop is new each pass");
sub localised { local @_ = (k => "l"); my ($c, %h) = ("c", @_); my (%g) = @_; return "$h{k}$g{k}" }
is(localised(), "ll", "a localised \@_");

# Odd counts warn as any hash assignment does.
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] =~ /^(.*?) at / ? $1 : $_[0] };
    is(opts("C", a => 1, "b"), "C:a=1,b=u", "an odd count: the last key gets undef");
    my $h = {};
    is(show_hash($h), "$h=u", "a lone reference");
    is(opts("C", undef, 1), "C:=1", "an undef key is the empty string");
}
is(join("|", @warned),
   "Odd number of elements in hash assignment|Reference found where even-sized list expected|"
   . "Use of uninitialized value within \@_ in list assignment", "the warnings");

# Tied values among the arguments are fetched once each, in order; a tied
# @_ is read element by element.
package Counter;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return "f" . ++$$s }
package Args;
sub TIEARRAY { return bless [] }
sub FETCHSIZE { 5 }
sub FETCH { return "t$_[1]" }
package main;
tie my $t, "Counter";
is(opts("C", a => $t, b => $t, $t => 1), "C:a=f1,b=f2,f3=1", "tied values");
sub tied_args { tie @_, "Args"; my ($c, %h) = @_; my (@a) = @_; return "$c " . show_hash(%h) . " @a" }
is(tied_args(), "t0 t1=t2,t3=t4 t0 t1 t2 t3 t4", "a tied \@_");
done_testing();
