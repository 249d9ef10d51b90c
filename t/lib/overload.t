# requires: loops modules list-ops
# use overload: operators, conversions, comparisons through <=> and cmp,
# fallback, nomethod, methods given by name, and the helper functions.
require "./t/lib/test.tqk";

package Num;
use overload
    '+'   => \&add,
    '-'   => sub { my ($a, $b, $swap) = @_; Num->new($swap ? _v($b) - $a->{v} : $a->{v} - _v($b)) },
    '""'  => sub { "Num(" . $_[0]->{v} . ")" },
    '<=>' => sub { my ($a, $b, $swap) = @_; my $r = $a->{v} <=> _v($b); $swap ? -$r : $r },
    'cmp' => 'compare',
    '0+'  => sub { $_[0]->{v} },
    fallback => undef;
sub new { my ($class, $v) = @_; return bless { v => $v }, $class }
sub _v { ref $_[0] ? $_[0]->{v} : $_[0] }
sub add { my ($a, $b) = @_; return Num->new($a->{v} + _v($b)) }
sub compare { my ($a, $b, $swap) = @_; my $r = "$a" cmp "$b"; $swap ? -$r : $r }

package Str;
use overload '""' => sub { 'str:' . ${ $_[0] } }, fallback => 1;
sub new { my ($class, $v) = @_; return bless \$v, $class }

package Strict;
use overload '+' => sub { 42 }, fallback => 0;

package Catch;
use overload 'nomethod' => sub { my ($a, $b, $swap, $op) = @_; "nomethod($op)" };

package main;

my $p = Num->new(5);
my $q = Num->new(7);
my $s = Str->new('x');
my $strict = bless {}, 'Strict';
my $catch = bless {}, 'Catch';

my @cases = (
    ["" . ($p + $q), 'Num(12)', '+ between objects'],
    ["" . ($p + 1), 'Num(6)', '+ with a plain number'],
    ["" . (10 - $p), 'Num(5)', '- with swapped operands'],
    ["$p", 'Num(5)', 'string conversion'],
    [$p < $q ? 1 : 0, 1, '< through <=>'],
    [$p == Num->new(5) ? 1 : 0, 1, '== through <=>'],
    [$q >= 8 ? 1 : 0, 0, '>= through <=>'],
    [$p lt $q ? 1 : 0, 1, 'lt through cmp given by name'],
    [join(' ', map { "$_" } sort { $a <=> $b } (Num->new(3), Num->new(1), Num->new(2))),
     'Num(1) Num(2) Num(3)', 'sort with <=>'],
    [do { my $c = $p; $c += 2; "$c" }, 'Num(7)', '+= through +'],
    ["$p" eq 'Num(5)' ? 1 : 0, 1, 'the object is unchanged'],
    [$s . '!', 'str:x!', 'fallback 1: . through the string conversion'],
    [$s eq 'str:x' ? 1 : 0, 1, 'fallback 1: eq through the string conversion'],
    [$catch * 2, 'nomethod(*)', 'nomethod gets the operation name'],
    [overload::Overloaded($p) ? 1 : 0, 1, 'overload::Overloaded'],
    [overload::Overloaded(bless {}, 'Plain') ? 1 : 0, 0, 'a class without overloading'],
    [ref(overload::Method($p, '+')), 'CODE', 'overload::Method'],
    [overload::Method($p, '+') == \&Num::add ? 1 : 0, 1, 'overload::Method gives the sub'],
    [substr(overload::StrVal($p), 0, 10), 'Num=HASH(0', 'overload::StrVal ignores the conversion'],
    [bad_key(1), 'lives: overload arg \'nosuch\' is invalid at (eval', 'an unknown key warns under warnings'],
    [bad_key(0), 'lives: ', 'and is quiet without them'],
);

# Declares an unknown operation, with or without warnings in scope.
sub bad_key {
    my ($warn) = @_;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    my $code = 'package Bad' . $warn . '; ' . ($warn ? 'use warnings;' : 'no warnings;')
        . " use overload 'nosuch' => sub { 1 }; 1";
    my $ok = eval $code;
    return ($ok ? 'lives: ' : "dies: $@") . join('', map { substr($_, 0, 41) } @w);
}
plan(@cases + 2);
foreach my $c (@cases) {
    is($c->[0], $c->[1], $c->[2]);
}

sub starts_with {
    my ($got, $want, $name) = @_;
    return is(substr($got, 0, length $want), $want, $name);
}
eval { my $x = $strict - 1 };
starts_with($@, "Operation \"-\": no method found,\n\tleft argument in overloaded package Strict,\n"
    . "\tright argument has no overloaded magic at t/lib/overload.t line ", 'fallback 0: a missing operation dies');
eval { my $x = $p * 2 };
starts_with($@, "Operation \"*\": no method found,\n\tleft argument in overloaded package Num,\n",
    'fallback undef: no way to derive * dies');
