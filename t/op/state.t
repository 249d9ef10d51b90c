# requires: programs feature-pragma
# state variables keep their value across runs of their scope; an
# initialiser runs only the first time, once per closure made.
require "./t/lib/test.tqk";
use feature 'state';

my $calls = 0;
sub init { $calls++; return 100 }
sub counter { state $v = init(); return $v++ }
my @got = map { counter() } 1..3;
is("@got $calls", "100 101 102 1", "the initialiser runs once, the value persists");

sub adder { state $n = 0; $n += 5; return $n }
@got = map { adder() } 1..3;
is("@got", "5 10 15", "an update of the initialised variable is kept");

sub plain { state $u; $u .= "x"; return $u }
plain();
is(plain(), "xx", "a state variable without an initialiser");

my @gen = map { sub { state $n = 10; return $n++ } } 1..2;
$gen[0]->() for 1..3;
is($gen[0]->() . " " . $gen[1]->(), "13 10", "each closure has its own state variable");

my @loop;
for my $i (1..3) { state $first = $i * 10; push @loop, $first }
is("@loop", "10 10 10", "a state variable in a loop body is set on the first pass");

sub value_of { my $x = (state $s = 5) + 1; $s++; return $x }
is(value_of() . value_of(), "67", "the declaration's value, first time and later");

sub deep { my $d = shift; state $top = "set$d"; return $d ? deep($d - 1) : $top }
is(deep(2), "set2", "a recursive call sees the value set by the outer call");

my $e = eval 'sub { state $z = 7; return $z++ }' or die $@;
$e->();
is($e->(), 8, "in a sub compiled by a string eval");

sub aggregate { state @a; state %h; push @a, scalar @a; $h{$_[0]} = 1; return "@a " . join "", sort keys %h }
aggregate("b");
is(aggregate("a"), "0 1 ab", "state arrays and hashes");
done_testing();
