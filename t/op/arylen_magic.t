# requires: programs arrays
# An array whose $# was taken as a value that can change it ($#a passed to
# a sub, \$#a) keeps a record of that value; the array stays a plain array
# for element access, copies and swaps, and the $#a value follows it.  And
# copies of values whose get magic ran (tied scalars, $#a) hold the value
# fetched, each kind as a plain value would.
require "./t/lib/test.tqk";
use warnings;

sub last_ix { return $_[0] }
sub swap_in { my ($r, $i, $j) = @_; @$r[$i, $j] = @$r[$j, $i]; }

my @a = (10, 20, 30, 40);
my $len = \$#a;
my $end = last_ix($#a);
my ($i, $j, $r) = (1, -1, \@a);
is("$end $$len $a[$i] $a[$j] $r->[$i] $r->[$j] $a[2] $r->[-2]", "3 3 20 40 20 40 30 30", "reads of an array whose \$# is a value");
$a[$i] += 1;
$r->[$j] = 41;
@a[0, 2] = @a[2, 0];
swap_in($r, 1, 3);
is(join(",", @a) . " $$len", "30,41,10,21 3", "stores and swaps");
push @a, 50;
$a[7] = 70;
is("$$len $#a " . scalar(@a), "7 7 8", "the \$# value follows growth");
$$len = 1;
is(join(",", @a), "30,41", "assigning the \$# value shrinks the array");
my @copy = @a;
my $anon = [@a, 5];
is("@copy | @$anon | " . (\$copy[0] == \$a[0] ? "shared" : "own"), "30 41 | 30 41 5 | own", "copies of its elements are new values");
is(join(",", map { $_ * 2 } grep { $_ > 35 } @a), "82", "map and grep alias its elements");
$_++ for @a;
is("@a", "31 42", "foreach aliases its elements");
{
    local $a[1] = "L";
    is("@a $$len", "31 L 1", "local on an element");
}
is("@a", "31 42", "and restored");
my @pairs;
while (my ($k, $v) = each @a) { push @pairs, "$k=$v" }
is("@pairs", "0=31 1=42", "each over it");

# a tie added after the record, and taken away again
package Fixed;
sub TIEARRAY { bless { n => 0 } }
sub FETCH { "t$_[1]." . ++$_[0]{n} }
sub FETCHSIZE { 2 }
sub STORE { $_[0]{"s$_[1]"} = $_[2] }
package main;
my $obj = tie @a, "Fixed";
is("$a[$i] $r->[$i] $$len", "t1.1 t1.2 1", "a tie after \$# was taken is seen");
$a[$i] = "x";
is($obj->{s1}, "x", "stores go to the tie");
undef $obj;
untie @a;
@a = (1, 2, 3);
is("$a[$i] $r->[$j] $$len", "2 3 2", "and after untie the array is plain again");

# The record outlives neither the array nor a lexical array's scope.
my @lens;
for my $n (1 .. 3) {
    my @r = (1) x $n;
    push @lens, \$#r;
    is(${$lens[-1]}, $n - 1, "the \$# value of a new lexical array, pass $n");
}
my $gone;
{
    my @t = (1, 2);
    $gone = \$#t;
}
is(defined($$gone) ? "defined $$gone" : "undef", "undef", "the \$# value of a freed array");
my $dead = do { my $x = [1, 2, 3]; \$#$x };
is(defined($$dead) ? "defined" : "undef", "undef", "and of a freed anonymous array");

# Copies of values fetched by get magic.
package Give;
sub TIESCALAR { my ($c, $v) = @_; bless [$v], $c }
sub FETCH { $_[0][0] }
package main;
my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] =~ /isn't numeric/ ? "numeric" : $_[0] };
my @kinds = (
    [3, "3 4 3"], [-7, "-7 -6 -7"], [1.5, "1.5 2.5 1"], ["12", "12 13 12"], ["1abc", "1abc 2 1"],
    [18446744073709551615, "18446744073709551615 1.84467440737096e+19 18446744073709551615"],
    [2**70, "1.18059162071741e+21 1.18059162071741e+21 1.18059162071741e+21"],
);
for my $k (@kinds) {
    tie my $t, "Give", $k->[0];
    my $c = $t;
    is("$c " . ($c + 1) . " " . int($c), $k->[1], "a copy of a tied " . $k->[0]);
}
is("@warn", "numeric", "only the string that is no number warns, once");
{
    @warn = ();
    tie my $t, "Give", "1abc";
    my $c = $t;
    my $n1 = $c + 0;
    my $n2 = $c + 0;
    is("$n1 $n2 @warn", "1 1 numeric", "a copied non-number warns on its first numeric use");
}
tie my $tref, "Give", [8, 9];
my $cref = $tref;
is("$$cref[1] " . ref($cref), "9 ARRAY", "a copy of a tied reference");
tie my $tundef, "Give", undef;
my $cundef = $tundef;
is(defined($cundef) ? "defined" : "undef", "undef", "a copy of a tied undef");
my @nums = (5, 6, 7);
my $plain = last_ix($#nums);
$plain += 10;
is("$plain $#nums", "12 2", "a copy of the \$# value is a number of its own");

done_testing();
