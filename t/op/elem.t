# requires: programs loops arrays
# Element access: autovivification through every depth, negative
# indexes, reads that create nothing, local on elements, and list
# assignment (swaps, counts, hashes with repeated keys, odd lists).
require "./t/lib/test.tqk";

my %h;
$h{a}[2]{b}++;
is(ref($h{a}), "ARRAY", "an lvalue use vivifies an array");
is(ref($h{a}[2]), "HASH", "and a hash below it");
is($h{a}[2]{b}, 1, "the leaf is incremented");
is(scalar(@{ $h{a} }), 3, "the array got its length");
my $r;
$r->{x}{y} = 5;
is($r->{x}{y}, 5, "vivifying from an undefined scalar");
my @aoa;
$aoa[1][1] = "z";
is(defined($aoa[0]) ? "def" : "undef", "undef", "the skipped element stays undefined");
my %probe;
my $v = $probe{p}{q};
is(join(",", keys %probe), "p", "a read vivifies the intermediate level");
ok(!exists $probe{p}{q}, "but not the last");
my @arr = (10, 20, 30);
is($arr[-1], 30, "index -1");
is($arr[-3], 10, "index -3");
ok(!defined $arr[-4], "an index before the start reads undef");
$arr[-1] = 33;
is("@arr", "10 20 33", "assigning through a negative index");
eval { $arr[-4] = 1 };
is($@, "Modification of non-creatable array value attempted, subscript -4 at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "before the start dies in lvalue use");
# An index too large for any array, as a float too: out of memory, not a
# wrapped (negative) subscript.
for my $index ('9**9**9', '1e30', '2**63', '18446744073709551615') {
    my @x;
    my $ok = eval "\$x[$index] = 1; 1";
    is($ok ? 'stored' : $@ =~ /^(.*?) at /s ? $1 : $@, 'Out of memory during array extend', "assigning at index $index");
}
# Read, tested, deleted or stored through a slice, such an index names no
# element either (it used to wrap round to the last one), whether it is a
# constant, a lexical or a value behind a tie.
{
    package PassTie;
    sub TIESCALAR { my ($class, $v) = @_; return bless \$v, $class }
    sub FETCH { return ${ $_[0] } }
}
for my $index (18446744073709551615, 18446744073709551611, 1e30, 9**9**9, "18446744073709551615", "1e30", "inf") {
    tie my $tied, "PassTie", $index;
    for my $i ($index, $tied) {
        my @x = (1, 2, 3);
        my @seen = (defined $x[$i] ? "read" : "-", exists $x[$i] ? "exists" : "-",
                    defined((@x[$i])[0]) ? "slice" : "-", defined(delete $x[$i]) ? "deleted" : "-");
        my $store = eval { $x[$i] = 9; 1 } ? "stored" : $@ =~ /^(.*?) at /s ? $1 : $@;
        my $slice = eval { @x[$i] = (9); 1 } ? "stored" : $@ =~ /^(.*?) at /s ? $1 : $@;
        is("@seen | $store | $slice | @x", "- - - - | Out of memory during array extend | Out of memory during array extend | 1 2 3",
           "index $index" . (ref tied $i ? " (tied)" : ""));
    }
}
# A list slice too: such an index names no item of the list.
{
    my ($u, $d) = (18446744073709551615, 1e30);
    my @got = map { defined $_ ? $_ : "u" } (10, 20, 30)[$u, $d, -1, 9**9**9];
    is("@got", "u u 30 u", "list slice at indexes beyond the integers");
    is(scalar((10, 20, 30)[$u]) // "u", "u", "and in scalar context");
}
for my $index ('-9223372036854775808', '-1e30', '-4294967297') {
    my @x = (1);
    eval "\$x[$index] = 1; 1";
    my $want = $index eq '-4294967297' ? $index : '-9223372036854775808';
    is($@ =~ /^(.*?) at /s ? $1 : $@, "Modification of non-creatable array value attempted, subscript $want", "storing at $index names the subscript");
}
my @sparse;
$sparse[5] = 1;
is(scalar(@sparse), 6, "storing past the end extends");
my $missing = $arr[100];
is(scalar(@arr), 3, "reading past the end creates nothing");

# An element passed to a sub is created only when the sub assigns to it.
sub reads { my $x = $_[0]; return 1 }
sub writes { $_[0] = "set" }
my %args;
my @argv;
reads($args{r}, $argv[3]);
is(join(",", scalar(keys %args), scalar(@argv)), "0,0", "reading a passed element creates nothing");
writes($args{w});
writes($argv[2]);
is("$args{w} " . scalar(@argv) . " $argv[2]", "set 3 set", "assigning creates it");

# local on elements.
our %g = (k => "old");
our @ga = (1, 2, 3);
sub peek { return (exists $g{k} ? $g{k} : "gone") . "/" . (exists $g{n} ? $g{n} : "gone") . "/" . $ga[1] }
sub with_local { local $g{k} = "new"; local $g{n} = "added"; local $ga[1] = "two"; return peek() }
is(with_local(), "new/added/two", "local elements inside");
is(peek(), "old/gone/2", "restored, and the new key deleted");

# local on an element of a tied hash whose class can delete.
package TiedHash;
sub TIEHASH { return bless {}, $_[0] }
sub FETCH { return $_[0]{$_[1]} }
sub STORE { $_[0]{$_[1]} = $_[2] }
sub EXISTS { return exists $_[0]{$_[1]} }
sub DELETE { return delete $_[0]{$_[1]} }
package main;
tie my %t, "TiedHash";
$t{a} = 1;
sub tied_local { local $t{b} = 2; local $t{a} = 3; return "$t{a}$t{b}" }
is(tied_local(), "32", "local on tied elements");
is((exists $t{b} ? "b" : "no b") . " $t{a}", "no b 1", "the new one deleted, the old one restored");

# List assignment.
my ($x, $y) = (1, 2);
($x, $y) = ($y, $x);
is("$x $y", "2 1", "a swap");
my @sw = (1, 2, 3);
@sw[0, 2] = @sw[2, 0];
is("@sw", "3 2 1", "a slice swap");
my $count = (my ($p, $q) = (5, 6, 7));
is($count, 3, "the count is the number of right values");
is(scalar(my @e = ()), 0, "an empty list counts 0");
$count = (my %d = (a => 1, b => 2, a => 3));
is($count, 4, "a repeated key counts 2 less");
is(join(",", map { "$_=$d{$_}" } "a", "b"), "a=3,b=2", "the later value wins");
my @pairs = (%d = (a => 1, b => 2, a => 3));
is("@pairs", "b 2 a 3", "list context gives the hash's final pairs");
@pairs = (%d = (k => 1, k => 2, k => 3));
is("@pairs", "k 3", "one key repeated");
my ($first, @rest) = (1, 2, 3);
is("$first|@rest", "1|2 3", "an array takes the rest");
my ($m, $n2) = (9);
ok(!defined $n2, "missing values give undef");
my @got = (($x, $y) = (7, 8, 9));
is("@got", "7 8", "list result: the targets");
my $skip; ($skip, $x) = (4, 5); ($x) = (6);
is($x, 6, "a shorter list");

# The array base moves positive indexes only.
{
    $[ = 1;
    my @b = (5, 6, 7);
    my ($one, $zero, $three, $neg) = (1, 0, 3, -1);
    is("$b[$one] $b[$zero] $b[$three] $b[$neg]", "5 5 7 7", "\$[ = 1 makes 1 the first index");
    # constant indexes 0 and 1, read, subtracted and stored, directly and
    # through a reference: 0 names the first element as 1 does
    my $r = \@b;
    my $x = 100;
    my @got = ($b[0], $b[1], $r->[0], $r->[1], $x - $b[1], $x - $r->[0], $x - $b[0], $x - $r->[1], $b[2], $r->[2]);
    $b[1] = 50;
    $r->[0] .= "z";
    $r->[1] += 1;
    $b[0] *= 2;
    is("@got|@b", "5 5 5 5 95 95 95 95 6 6|102 6 7", "\$[ = 1 with the constant indexes 0 and 1");
    # sums as indexes, elements in arithmetic, a block's element reads
    my @c = (5, 6, 7);
    my $rc = \@c;
    my $two = 2;
    @got = ($c[$one + 1], $rc->[$two - 1], $x - $c[$two], $x - $rc->[$three], map { $c[$_] } 1 .. 3);
    $c[$two] = 60;
    $rc->[$three] += 1;
    is("@got|@c", "6 5 94 93 5 6 7|5 60 8", "\$[ = 1 with sums, arithmetic and a block");
}
{
    # the base ends with its block
    my @c = (5, 6, 7);
    my ($one, $r) = (1, \@c);
    is("$c[$one] $r->[$one] $c[$one + 1] " . (10 - $c[$one]), "6 6 7 4", "outside the block indexes start at 0");
}


# Reads of existing elements and of holes, through indexes in variables.
my @holes;
$holes[3] = "three";
my ($one, $neg, $far, $back) = (1, -1, 7, -5);
ok(!defined $holes[$one] && $holes[$neg] eq "three" && !defined $holes[$back], "a hole, the last element, before the first");
sub look { return scalar(@_) }
look($holes[$far], $holes[$one]);
is(scalar(@holes), 4, "passing missing elements to a sub creates none");
sub set_first { $_[0] = "set" }
set_first($holes[$one]);
is($holes[$one], "set", "but assigning through \@_ does");
package CountFetch;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return ++$$s }
package main;
my @with_tied = (0);
tie $with_tied[0], "CountFetch";
my $zero = 0;
is($with_tied[$zero] . $with_tied[$zero], "12", "an element with get magic is fetched each time");
my $ref_to_with_tied = \@with_tied;
is($ref_to_with_tied->[$zero] . $ref_to_with_tied->[$zero], "34", "and so through a reference");

# Arrays whose $# was taken carry magic of their own, which must neither
# hide a tie nor change plain element access.
package CountArray;
sub TIEARRAY { return bless { n => 0 } }
sub FETCH { my ($s, $i) = @_; return "f$i." . ++$s->{n} }
sub STORE { my ($s, $i, $v) = @_; $s->{"s$i"} = $v }
sub FETCHSIZE { return 3 }
package main;
my @counted;
my $tie_obj = tie @counted, "CountArray";
my $last_counted = $#counted;
my ($two, $minus1) = (2, -1);
is("$last_counted $counted[$two] $counted[$minus1]", "2 f2.1 f2.2", "a tied array with \$# still fetches through the tie");
$counted[$one] = "v";
is($tie_obj->{s1}, "v", "and stores through it");
my @measured = (10, 20, 30);
my $top = $#measured;
my $mref = \@measured;
is("$measured[$one] $measured[$minus1] $mref->[$top] $mref->[$minus1]", "20 30 30 30", "reads of an array with \$#");
$measured[$minus1] = 33;
$mref->[$zero] += 1;
$measured[5] = 60;
is(join(",", map { $_ // "u" } @measured) . " $#measured", "11,20,33,u,u,60 5", "writes and growth of an array with \$#");

# A reference held by a scalar with get magic, and an object that
# overloads array dereference, are both followed.
package RefFetch;
sub TIESCALAR { my $target = $_[1]; return bless \$target }
sub FETCH { my $s = shift; return $$s }
package ArrayLike;
use overload '@{}' => sub { return $_[0]->{items} }, fallback => 1;
package main;
tie my $magic_ref, "RefFetch", [7, 8, 9];
my $array_like = bless { items => [4, 5, 6] }, "ArrayLike";
is("$magic_ref->[$one] $array_like->[$one] @$array_like[$zero, $two]", "8 5 4 6", "dereference through get magic and overloading");
done_testing();
