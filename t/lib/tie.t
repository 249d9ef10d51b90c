# requires: tie loops modules list-ops
# The Tie base classes: the Std classes behind a plain container, and the
# methods Tie::Array and Tie::Hash build from the few a class defines.
require "./t/lib/test.tqk";
use Tie::Hash;
use Tie::Array;
use Tie::Scalar;

# An array class with only the four required methods, over a hash.
package Sparse;
our @ISA = ('Tie::Array');
sub TIEARRAY  { bless { n => 0, v => {} }, shift }
sub FETCH     { $_[0]{v}{ $_[1] } }
sub STORE     { $_[0]{n} = $_[1] + 1 if $_[1] >= $_[0]{n}; $_[0]{v}{ $_[1] } = $_[2] }
sub FETCHSIZE { $_[0]{n} }
sub STORESIZE { my ($s, $n) = @_; delete $s->{v}{$_} for $n .. $s->{n} - 1; $s->{n} = $n }

# A hash class counting its stores.
package Counting;
our @ISA = ('Tie::StdHash');
our $stores = 0;
sub STORE { $stores++; $_[0]->SUPER::STORE($_[1], $_[2]) }

package main;

tie my %h, 'Tie::StdHash';
%h = (a => 1, b => 2);
$h{c} = 3;
delete $h{a};
tie my @a, 'Tie::StdArray';
@a = (1, 2, 3);
push @a, 4;
my $shifted = shift @a;
tie my $s, 'Tie::StdScalar', 'start';
my $start = $s;
$s = 'next';
tie my @sp, 'Sparse';
push @sp, 'a', 'b', 'c';
my $popped = pop @sp;
unshift @sp, 'z';
my @removed = splice(@sp, 1, 1, 'x', 'y');
tie my %c, 'Counting';
$c{k} = 1;
$c{l} = 2;

my @cases = (
    [join(',', map { "$_=$h{$_}" } sort keys %h), 'b=2,c=3', 'Tie::StdHash: store, delete, keys'],
    [exists $h{b} && !exists $h{a} ? 1 : 0, 1, 'Tie::StdHash: exists'],
    [ref tied(%h), 'Tie::StdHash', 'the object behind the hash'],
    ["@a", '2 3 4', 'Tie::StdArray: list assignment, push, shift'],
    [$shifted, 1, 'Tie::StdArray: the shifted value'],
    [scalar(@a), 3, 'Tie::StdArray: the size'],
    [$start . ' ' . $s, 'start next', 'Tie::StdScalar: initial value and store'],
    [$popped, 'c', 'Tie::Array: POP from FETCH and STORESIZE'],
    ["@sp", 'z x y b', 'Tie::Array: PUSH, UNSHIFT and SPLICE from the basic methods'],
    ["@removed", 'a', 'Tie::Array: SPLICE returns the removed elements'],
    [$Counting::stores, 2, 'a subclass of Tie::StdHash overrides one method'],
    [$c{k} + $c{l}, 3, 'the rest is inherited'],
);

plan(@cases + 2);
is($_->[0], $_->[1], $_->[2]) foreach @cases;

package NoTie;
our @ISA = ('Tie::Hash');
package main;
my $line = __LINE__ + 1;
eval { tie my %x, 'NoTie' };
is($@, "NoTie doesn't define a TIEHASH method at t/lib/tie.t line $line.\n", 'a class without TIEHASH');
eval { tie my %y, 'Tie::StdHash'; (tied %y)->Tie::Hash::EXISTS('k') };
is(substr($@, 0, 38), "Tie::StdHash doesn't define an EXISTS ", 'the base class methods name the class');
