# requires: programs
# Constants and lexical reads push their value and run the next op at
# once: lists long enough to grow the stack while they are pushed, at the
# top level and below values a caller left, and lexicals that are tied,
# read-only or aliased are pushed as the variables they are.
require "./t/lib/test.tqk";

# 3000 values, every other one the lexical $x (3), the others the even
# numbers 2 .. 3000: sum 1500 * 3 + 1500 * 1501.
my $src = 'sub { my ($x) = @_; my @a = (' . join(', ', map { $_ % 2 ? '$x' : $_ } 1 .. 3000) . '); '
    . 'my $s = 0; $s += $_ for @a; return scalar(@a) . " $s" }';
my $long = eval $src or die $@;
is($long->(3), '3000 2256000', 'a long list of constants and lexicals');
my @outer = (1 .. 700, $long->(3), 1 .. 700);
is(scalar(@outer) . " $outer[700]", '1401 3000 2256000', 'the same below values waiting on the stack');
sub deep { my $n = shift; return $n ? deep($n - 1) : $long->(3) }
is(deep(200), '3000 2256000', 'the same two hundred calls down');

package Counted;
sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, n => 0 }, $c }
sub FETCH { $_[0]{n}++; return $_[0]{v} }
sub STORE { $_[0]{v} = $_[1] }
package main;

{
    tie my $t, 'Counted', 7;
    my @l = ($t, 1, $t);
    is("@l " . tied($t)->{n}, '7 1 7 2', 'a tied lexical is fetched once for each time it is read');
    my $y = 5;
    $_++ for ($y, my $z = 1);
    is("$y $z", '6 2', 'a lexical pushed is the variable, which an alias changes');
    my @e = eval { for (1, 2) { $_++ } 1 };
    ok($@ =~ /^Modification of a read-only value attempted at / ? 1 : 0, 'a constant pushed stays read-only');
}

done_testing();
