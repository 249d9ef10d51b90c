# requires: programs modules
# List::Util: the compiled reducers and the block runners.
require "./t/lib/test.tqk";
use List::Util qw(first min max sum sum0 minstr maxstr reduce shuffle product any all none uniq pairs head tail);

package Num;
use overload '>' => sub { my ($l, $r, $swap) = @_; my $x = $l->[0]; my $y = ref $r ? $r->[0] : $r;
                          $swap ? $y > $x : $x > $y },
             '+' => sub { Num->new($_[0][0] + (ref $_[1] ? $_[1][0] : $_[1])) },
             '""' => sub { "N" . $_[0][0] };
sub new { bless [$_[1]], $_[0] }
package main;

# [expression, expected, name]
my @cases = (
    [sub { min(3, 1, 2) },          1,          'min'],
    [sub { max(3, 1, 2) },          3,          'max'],
    [sub { max(1, '1.0') },         '1.0',      'max keeps the last of equal elements'],
    [sub { min(1, '1.0') },         1,          'min keeps the first of equal elements'],
    [sub { min('3 apples', 5) },    '3 apples', 'min returns the element itself'],
    [sub { sum(1, 2) },             3,          'sum'],
    [sub { sum(1.5, 2.25, -1) },    2.75,       'sum of doubles'],
    [sub { minstr('y', 'x', 'x') }, 'x',        'minstr'],
    [sub { maxstr('a', 'c', 'b') }, 'c',        'maxstr'],
    [sub { reduce { $a * $b } 1 .. 6 }, 720,    'reduce'],
    [sub { first { $_ > 3 } 1 .. 9 }, 4,        'first'],
    [sub { first { $_ > 30 } 1 .. 9 }, undef,   'first without a match'],
    [sub { reduce { $a } 7 },       7,          'reduce of one element'],
    [sub { sum0() },                0,          'sum0 of nothing'],
    [sub { product(2, 3, 4) },      24,         'product'],
    [sub { (any { $_ == 2 } 1, 2, 3) ? 1 : 0 }, 1, 'any'],
    [sub { (all { $_ > 0 } 1, 2, 3) ? 1 : 0 },  1, 'all'],
    [sub { (none { $_ > 5 } 1, 2, 3) ? 1 : 0 }, 1, 'none'],
    [sub { join ',', uniq(1, 1, 2, undef, undef, 3, 2) }, '1,2,,3', 'uniq'],
    [sub { join ',', map { $_->key . '=' . $_->value } pairs(a => 1, b => 2) }, 'a=1,b=2', 'pairs'],
    [sub { join ',', head(2, 1 .. 5) }, '1,2', 'head'],
    [sub { join ',', tail(-3, 1 .. 5) }, '4,5', 'tail with a negative size'],
    [sub { max(Num->new(2), Num->new(5), Num->new(3)) . '' }, 'N5', 'max through overloaded >'],
    [sub { sum(1, 2, Num->new(10)) . '' }, 'N13', 'sum through overloaded +'],
);
plan(@cases + 22);
is($_->[0]->(), $_->[1], $_->[2]) for @cases;

# Empty lists and missing arguments.
my @undef = map { defined($_) ? 1 : 0 } (scalar(min()), scalar(max()), scalar(sum()), scalar(minstr()),
                                         scalar(maxstr()), scalar(reduce { $a } ()), scalar(first { 1 } ()));
is("@undef", "0 0 0 0 0 0 0", 'empty lists give undef');
ok(!eval { &List::Util::reduce(); 1 } && $@ =~ /^Usage: List::Util::reduce\(block, \.\.\.\)/ ? 1 : 0, 'reduce without arguments');
ok(!eval { &List::Util::first(); 1 } && $@ =~ /^Usage: List::Util::first\(block, \.\.\.\)/ ? 1 : 0, 'first without arguments');
ok(!eval { &List::Util::reduce(1, 2, 3); 1 } && $@ =~ /^Not a subroutine reference/ ? 1 : 0, 'a block that is not code');
sub declared;
ok(!eval { &List::Util::first(\&declared, 1); 1 } && $@ =~ /^Not a subroutine with a body/ ? 1 : 0, 'a sub without a body');
ok(!eval { &List::Util::first(\&List::Util::min, 1); 1 } && $@ =~ /^Not a subroutine with a body/ ? 1 : 0,
   'a compiled function as the block');

# $a and $b: the caller's package variables, restored afterwards, also
# when the block dies; $b aliases the element.
our ($a, $b) = ('A', 'B');
is((reduce { $a . $b } qw(x y z)), 'xyz', 'reduce joins');
is("$a$b", 'AB', '$a and $b restored');
ok(!eval { reduce { die "boom\n" } 1, 2; 1 } && $@ eq "boom\n" && "$a$b" eq 'AB', 'restored after a die');
my @l = (1, 2, 3);
reduce { $b = 0 } @l;
is("@l", '1 0 0', 'assigning $b changes the element');
my $r = \(first { $_ == 2 } @l = (1, 2, 3));
$$r = 20;
is("@l", '1 20 3', 'first returns the element itself');

# Nested and recursive blocks, closures, return in a block.
sub fact { reduce { $a * $b } 1 .. $_[0] }
is((reduce { $a + fact($b) } 0, 1 .. 4), 33, 'a block calling a sub that runs reduce');
my $depth;
$depth = sub { my $d = shift; $d > 3 ? $d : first { $depth->($d + 1) } 1 };
is($depth->(0), 1, 'first recursing through its own block');
my $limit = 3;
is((first { $_ > $limit } 1 .. 9), 4, 'a block closing over a lexical');
is((first { return 1 if $_ == 5; 0 } 1 .. 9), 5, 'return inside the block');

# shuffle keeps the elements.
my @s = shuffle(1 .. 50);
is(join(',', sort { $a <=> $b } @s), join(',', 1 .. 50), 'shuffle is a permutation');

# A block, a FETCH or an overloaded comparison that empties the array the
# arguments came from: each function still sees the values it was given.
{
    package ClearL;
    sub TIESCALAR { bless [$_[1]] }
    sub FETCH { @main::lb = (); push my @j, map { "q$_" x 4 } 1 .. 20; $_[0][0] }
    package ClearN;
    use overload '>' => sub { @main::lb = (); push my @j, map { "q$_" x 4 } 1 .. 20; 0 }, '0+' => sub { 0 };
    package main;
    our @lb;
    tie my $ts, 'ClearL', 'zz';
    tie my $tn, 'ClearL', 5;
    my $on = bless [], 'ClearN';
    my @held = (
        [sub { first { @lb = (); $_ eq 'v3v3v3' } @lb }, 'v3v3v3', 'first'],
        [sub { reduce { @lb = (); "$a$b" } @lb }, 'v1v1v1v2v2v2v3v3v3v4v4v4', 'reduce'],
        [sub { minstr(@lb, $ts) }, 'v1v1v1', 'minstr, a FETCH'],
        [sub { @lb = (1, 9, 3); max($tn, @lb) }, 9, 'max, a FETCH'],
        [sub { @lb = (1, 9, 3); sum($tn, @lb) }, 18, 'sum, a FETCH'],
        [sub { @lb = (1, 9, 3); ref min($on, @lb) }, 'ClearN', 'min, an overloaded >'],
    );
    for my $c (@held) {
        @lb = map { "v$_" x 3 } 1 .. 4;
        is($c->[0]->(), $c->[1], "$c->[2]: the array emptied meanwhile");
    }
}
