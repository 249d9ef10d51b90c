# requires: programs arrays tie
# Two values exchanged by a list assignment, ($x, $y) = ($y, $x) and
# @a[$i, $j] = @a[$j, $i]: every kind of value, the same value on both
# sides, missing elements, references to the elements, magic, read-only
# values and the assignment's count.
require "./t/lib/test.tqk";

sub show { return join(",", map { defined $_ ? $_ : "u" } @_) }

# Every pair of kinds, then each value used again as what it now is.
my $aref = [1];
my @kinds = (7, -3, 2.5, "str", "\x{263a}wide", undef, $aref, "12abc", 1e300);
my $pairs = 0;
for my $i (0 .. $#kinds) {
    for my $j (0 .. $#kinds) {
        my ($x, $y) = ($kinds[$i], $kinds[$j]);
        my $n = 0 + ($x // 0);   # cache a number in a string, a string in a number
        my $s = "" . ($y // "");
        ($x, $y) = ($y, $x);
        $pairs++ if Test::same($x, $kinds[$j]) && Test::same($y, $kinds[$i]);
    }
}
is($pairs, @kinds * @kinds, "each pair of kinds is exchanged");
my ($p, $q) = (41, "x");
($p, $q) = ($q, $p);
$p .= "y";
$q += 1;
is("$p $q", "xy 42", "the exchanged values work as strings and numbers");
my ($w, $b) = ("\x{100}", "\xff");
($w, $b) = ($b, $w);
is(length($w) . length($b) . ord($w) . "," . ord($b), "11255,256", "UTF-8 marks go with their strings");

# Slices: the same element, negative and missing subscripts.
my @a = (1, 2, 3, 4);
my ($i, $j, $neg, $far) = (0, 3, -1, 6);
@a[$i, $j] = @a[$j, $i];
is(show(@a), "4,2,3,1", "a slice swap");
@a[$i, $i] = @a[$i, $i];
is(show(@a), "4,2,3,1", "an element with itself");
@a[1, $neg] = @a[$neg, 1];
is(show(@a), "4,1,3,2", "a negative subscript");
@a[$i, $far] = @a[$far, $i];
is(show(@a), "u,1,3,2,u,u,4", "a missing element: created, and undef goes the other way");
my $r = \@a;
@$r[1, 2] = @$r[2, 1];
($a[2], $a[3]) = ($a[3], $a[2]);
is(show(@a), "u,3,2,1,u,u,4", "through a reference, and as a list of elements");

# A reference to an element follows the element, not the value.
my @e = ("left", "right");
my $first = \$e[0];
@e[0, 1] = @e[1, 0];
is($$first, "right", "a reference to an element sees its new value");
for my $alias (@e) { $alias .= "!" }
($e[0], $e[1]) = ($e[1], $e[0]);
is(show(@e), "left!,right!", "elements aliased before");

# Magic and read-only values keep the general assignment.
package Logged;
my @log;
sub TIESCALAR { my $v = $_[1]; return bless \$v }
sub FETCH { push @log, "F"; return ${ $_[0] } }
sub STORE { push @log, "S$_[1]"; ${ $_[0] } = $_[1] }
package main;
tie my $t, "Logged", "tv";
my $plain = "pv";
($t, $plain) = ($plain, $t);
is("$plain " . join("", @log), "tv FSpv", "a tied scalar is fetched and stored");
untie $t;
my $err = "";
for my $ro (1) {
    my $other = 2;
    $err = eval { ($ro, $other) = ($other, $ro); 1 } ? "" : $@;
}
is($err =~ /^Modification of a read-only value attempted at / ? 1 : 0, 1, "a read-only value dies");
my @ro_kept = (5, 6);
is(eval { ($ro_kept[0], $ro_kept[1]) = ($ro_kept[1], $ro_kept[0]); "@ro_kept" }, "6 5", "and the next swap works");

# Slices of one array at two lexical or constant subscripts, in the
# shapes the engine exchanges at once, next to those it must not.
my @c = (1, 2, 3);
my ($zero, $two, $one_s) = (0, 2, "1");
@c[0, -1] = @c[-1, 0];
@c[$zero, $one_s] = @c[$one_s, $zero];
is(show(@c), "2,3,1", "constant and string subscripts");
@c[0, 4] = @c[4, 0];
is(show(@c), "u,3,1,u,2", "a constant subscript past the end");
package Ring;
my @ring_log;
sub TIEARRAY { return bless [10, 20, 30] }
sub FETCH { push @ring_log, "F$_[1]"; return $_[0][$_[1]] }
sub STORE { push @ring_log, "S$_[1]=$_[2]"; $_[0][$_[1]] = $_[2] }
sub FETCHSIZE { return 3 }
package main;
my $ring = tie my @tied, "Ring";
@tied[$zero, $two] = @tied[$two, $zero];
is("@$ring " . join(" ", @ring_log), "30 20 10 F2 F0 S0=30 S2=10", "a tied array fetches and stores");
my @magic_elem = (1, 2);
tie $magic_elem[0], "Logged", "m";
@log = ();
@magic_elem[$zero, 1] = @magic_elem[1, $zero];
is("$magic_elem[1] " . join("", @log), "m FS2", "an element with magic");
untie $magic_elem[0];
my @measured = (5, 6, 7);
my $top = $#measured;
@measured[$zero, $top] = @measured[$top, $zero];
is(show(@measured), "7,6,5", "an array whose \$# was taken");
my $undef_ref;
@$undef_ref[$zero, 1] = @$undef_ref[1, $zero];
is(ref($undef_ref) . " " . scalar(@$undef_ref), "ARRAY 2", "an undefined lexical becomes an array of two");
my $hash_ref = {};
my $herr = eval { @$hash_ref[$zero, 1] = @$hash_ref[1, $zero]; 1 } ? "" : $@;
is($herr =~ /^Not an ARRAY reference at / ? 1 : 0, 1, "a hash reference dies");
use Scalar::Util qw(weaken isweak);
my $target = [1];
my @weak = ($target, 2);
weaken($weak[0]);
@weak[$zero, 1] = @weak[1, $zero];
is((isweak($weak[1]) ? "weak" : "strong") . " $weak[0] $weak[1][0]", "strong 2 1", "a copied weak reference is a strong one");
my @seen = (1, 2);
my $seen_ref = \@seen;
weaken($seen_ref);
@seen[$zero, 1] = @seen[1, $zero];
is(show(@seen), "2,1", "an array a weak reference points to");
{
    package OtherArray;
    our $inner = [1, 2];
    use overload '@{}' => sub { $inner };
}
my $outer = bless ["own", "self"], "OtherArray";
@$outer[$zero, 1] = @$outer[1, $zero];
is(show(@$OtherArray::inner), "2,1", "\@{} overloading picks the array");
{
    $[ = 1;
    my @based = (1, 2, 3);
    my ($p1, $p3) = (1, 3);
    @based[$p1, $p3] = @based[$p3, $p1];
    is(show(@based), "3,2,1", "the array base applies");
}

# Outside void context the assignment still counts and gives its targets.
my ($c, $d) = (1, 2);
my $count = (($c, $d) = ($d, $c));
is("$count $c $d", "2 2 1", "the count in scalar context");
my @res = (($c, $d) = ($d, $c));
is("@res $c $d", "1 2 1 2", "the targets in list context");
done_testing();
