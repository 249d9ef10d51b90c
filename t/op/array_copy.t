# requires: programs arrays sub-refs tie
# my @x = @y and my @x = @$r: every kind of element copied into a value of
# its own (holes become undef elements), each pass of a loop its own new
# array, magic on the source array or on an element, references that are
# not plain array references, and the assignment's value where it is used.
require "./t/lib/test.tqk";

sub show { return join(",", map { !defined $_ ? "u" : ref $_ ? ref $_ : $_ } @_) }

my @src = (1, "two", 3.5, undef, [4], \"x", -7, 18446744073709551615);
$src[10] = "ten";
my $r = \@src;
{
    my @by_name = @src;
    my @by_ref = @$r;
    $by_name[0] = "c";
    $by_ref[1] .= "!";
    $by_ref[4][0] = 5;
    is(show(@by_name) . " | " . show(@by_ref), "c,two,3.5,u,ARRAY,SCALAR,-7,18446744073709551615,u,u,ten | " .
       "1,two!,3.5,u,ARRAY,SCALAR,-7,18446744073709551615,u,u,ten", "every kind of element is copied");
    is("$src[0] $src[1] $src[4][0] " . (exists $by_name[8] ? "exists" : "missing") . " " . (exists $src[8] ? "exists" : "missing"),
       "1 two 5 exists missing", "the copies are values of their own; holes become elements");
}
my (@kept, @sizes);
for my $i (1 .. 3) {
    my @c = @$r;
    push @c, $i;
    push @sizes, scalar(@c);
    push @kept, \@c;
}
is("@sizes " . join(",", map { $_->[-1] } @kept) . " " . ($kept[0] == $kept[1] ? "same" : "own"), "12 12 12 1,2,3 own", "each pass gets a new array");
my @empty;
{
    my @none = @empty;
    my $er = [];
    my @none_too = @$er;
    is(scalar(@none) . scalar(@none_too), "00", "empty sources");
}

package Pair;
sub TIEARRAY { bless [] }
sub FETCHSIZE { 2 }
sub FETCH { "f$_[1]" }
package Up;
sub TIESCALAR { my $n = 0; bless \$n }
sub FETCH { ++${ $_[0] } }
package main;
tie my @tied, "Pair";
my @with_tied = (1, 2);
tie $with_tied[1], "Up";
{
    my @from_tie = @tied;
    my @from_elem = @with_tied;
    my @again = @with_tied;
    is("@from_tie | @from_elem | @again", "f0 f1 | 1 1 | 1 2", "a tied array and a tied element are fetched");
}
my $undef;
my $err = eval { use strict; my @x = @$undef; 1 } ? "" : $@;
is($err =~ /^Can't use an undefined value as an ARRAY reference/ ? 1 : 0, 1, "an undefined reference dies under strict");
my $href = {};
$err = eval { my @x = @$href; 1 } ? "" : $@;
is($err =~ /^Not an ARRAY reference/ ? 1 : 0, 1, "so does a reference to a hash");
my $count = do { my $n = (my @x = @src) };
my @outer = (5, 6);
{
    my @outer = @outer;
    push @outer, 7;
    is("$count @outer", "11 5 6 7", "the count in scalar context, and an outer array of the same name");
}
is("@outer", "5 6", "which is left as it was");
done_testing();
