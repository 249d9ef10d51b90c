# requires: programs loops list-ops
# sort: the built-in orders, blocks and subs, stability, reverse and
# descending forms, in-place sorts, the quicksort, and comparisons that die.
require "./t/lib/test.tqk";

# Plain string and numeric orders over a table of inputs.
my @cases = (
    # input, string order, numeric order
    [ [], [], [] ],
    [ [5], [5], [5] ],
    [ [3, 1, 2], [1, 2, 3], [1, 2, 3] ],
    [ [10, 9, 100, 1], [1, 10, 100, 9], [1, 9, 10, 100] ],
    [ [2, 2, 1, 1], [1, 1, 2, 2], [1, 1, 2, 2] ],
    [ [-1, -10, 0.5, 3], [-1, -10, 0.5, 3], [-10, -1, 0.5, 3] ],
    [ [1 .. 12], [1, 10, 11, 12, 2 .. 9], [1 .. 12] ],
    [ [reverse 1 .. 12], [1, 10, 11, 12, 2 .. 9], [1 .. 12] ],
);
for my $c (@cases) {
    my @in = @{ $c->[0] };
    my @num = @{ $c->[2] };
    is(join(" ", sort @in), join(" ", @{ $c->[1] }), "string sort of (@in)");
    is(join(" ", sort { $a <=> $b } @in), "@num", "numeric sort of (@in)");
    is(join(" ", reverse sort { $a <=> $b } @in), join(" ", reverse @num), "reverse numeric sort of (@in)");
    is(join(" ", sort { $b <=> $a } @in), join(" ", reverse @num), "descending sort of (@in)");
}

# Integers beyond 2**53 sort exactly while every item is an integer.
is(join(" ", sort { $a <=> $b } 9007199254740993, 9007199254740992), "9007199254740992 9007199254740993",
   "large integers compare as integers");
is(join(" ", sort { $a <=> $b } 3, 1.5, 2), "1.5 2 3", "a float among integers");

# Stability: equal keys keep their input order, ascending and descending;
# reverse sort turns them around.
my @recs = ([1, "a"], [0, "b"], [1, "c"], [0, "d"], [1, "e"]);
is(join("", map { $_->[1] } sort { $a->[0] <=> $b->[0] } @recs), "bdace", "stable ascending");
is(join("", map { $_->[1] } sort { $b->[0] <=> $a->[0] } @recs), "acebd", "stable descending");
is(join("", map { $_->[1] } reverse sort { $a->[0] <=> $b->[0] } @recs), "ecadb", "reverse sort");

# Named subs, a ($$) prototype, a code reference.
sub by_num { $a <=> $b }
sub by_args($$) { my ($x, $y) = @_; return $y <=> $x }
my $cmp = sub { $b cmp $a };
is(join(" ", sort by_num 3, 11, 2), "2 3 11", "named sub");
our ($a, $b) = ("A", "B");
is(join(" ", sort by_args 3, 11, 2), "11 3 2", "(\$\$) sub gets its operands in \@_");
is("$a$b", "AB", "\$a and \$b untouched by a (\$\$) sort");
is(join(" ", sort $cmp qw(b c a)), "c b a", "code reference");
is("$a$b", "AB", "\$a and \$b restored after a sort");
is(join(" ", sort { my @in = sort { $b <=> $a } ($a, $b); $in[1] <=> $in[0] ? $a <=> $b : 0 } 3, 1, 2), "1 2 3",
   "a sort inside a comparison");

# Context, empty slots, in-place sorts.
my $s = sort 3, 1;
ok(!defined $s, "scalar context gives undef");
my @inplace = (5, 3, 9, 1, 7);
@inplace = sort { $a <=> $b } @inplace;
is("@inplace", "1 3 5 7 9", "in place with a block");
@inplace = reverse sort @inplace;
is("@inplace", "9 7 5 3 1", "in place, reversed");
my @dup = (3, 1, 3, 2, 1);
@dup = sort { $a <=> $b } @dup;
is("@dup", "1 1 2 3 3", "in place with repeated values");

# A comparison that dies: the error passes out, the array still holds each
# element once and can be changed afterwards.
for my $limit (1, 5, 40) {
    my @a = map { ($_ * 37) % 101 } 1 .. 60;
    my $want = join(",", sort { $a <=> $b } @a);
    my $n = 0;
    eval { @a = sort { die "stop\n" if ++$n > $limit; $a <=> $b } @a; 1 };
    is($@, "stop\n", "die after $limit comparisons passes out");
    is(join(",", sort { $a <=> $b } @a), $want, "the array is a permutation of its input ($limit)");
    push @a, 1000;
    is(scalar(@a), 61, "the array is writable again ($limit)");
}
my $n = 0;
my @r = eval { sort { die "list\n" if ++$n > 3; $a <=> $b } 1 .. 300 };
is($@, "list\n", "a die while sorting a list");
ok(!eval { @inplace = sort { push @inplace, 1; 0 } @inplace; 1 }, "the array is read-only during the sort");
is($@, "Modification of a read-only value attempted at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n",
   "with the read-only message");
is("@inplace", "9 7 5 3 1", "and keeps its elements");
# splice and a shorter $#array were not refused: the sorted order was
# written back over freed elements and past the shrunk block.
for my $change ('splice(@inplace, 0, 3)', 'splice(@inplace, 1, 0, 7, 8)', '$#inplace = 1') {
    my $ok = eval "\@inplace = sort { $change; \$a <=> \$b } \@inplace; 1" ? 1 : 0;
    is($ok . ($@ =~ /^Modification of a read-only value attempted/ ? ' ro' : " $@"), '0 ro', "$change in the routine is refused");
    is("@inplace", "9 7 5 3 1", "the array keeps its elements ($change)");
}

# Undefined comparison routines.
my $none;
ok(!eval { my @x = sort $none 1, 2; 1 }, "an undefined routine dies");
is($@, "Undefined subroutine in sort at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "with its message");

# 100,000 random numbers, merge sort and quicksort.
srand(42);
my @big = map { int(rand(1_000_000)) } 1 .. 100_000;
my @m = sort { $a <=> $b } @big;
my $ok = @m == @big;
for my $i (1 .. $#m) { if ($m[$i - 1] > $m[$i]) { $ok = 0; last } }
ok($ok, "100,000 numbers in order");
{
    BEGIN { $^H |= 0x20000; $^H{sort} = 0x1 }
    my @q = sort { $a <=> $b } @big;
    is(join(",", @q), join(",", @m), "the quicksort agrees");
    my @qs = sort @big;
    is(join(",", @qs), join(",", sort { $a cmp $b } @m), "the quicksort in string order");
    is(join("", map { $_->[0] } sort { $a->[0] <=> $b->[0] } (@recs) x 60), "0" x 120 . "1" x 180, "quicksort of 300 records by key");
}
{
    BEGIN { $^H |= 0x20000; $^H{sort} = 0x101 }
    my @many = map { [$_ % 3, $_] } 1 .. 400;
    my @st = sort { $a->[0] <=> $b->[0] } @many;
    my $want = join(",", (grep { $_ % 3 == 0 } 1 .. 400), (grep { $_ % 3 == 1 } 1 .. 400), (grep { $_ % 3 == 2 } 1 .. 400));
    is(join(",", map { $_->[1] } @st), $want, "the stable quicksort keeps equal keys in order");
    @st = sort { $b->[0] <=> $a->[0] } @many;
    $want = join(",", (grep { $_ % 3 == 2 } 1 .. 400), (grep { $_ % 3 == 1 } 1 .. 400), (grep { $_ % 3 == 0 } 1 .. 400));
    is(join(",", map { $_->[1] } @st), $want, "also descending");
}
{
    # Many integers compared numerically, equal values told apart by their
    # text ("7" and "07" are both the integer 7): the order of equal values
    # is kept, ascending, descending and reversed.
    my @vals = map { my $n = ($_ * 7919) % 50; $_ % 2 ? "$n" : sprintf("%03d", $n) } 1 .. 1000;
    $_ += 0 for my @nums = @vals;    # numbers only: the plain integer form
    @vals = map { my $v = $_; my $i = $v + 0; $v } @vals;    # text with its integer cached
    my @idx = (0 .. $#vals);
    my $by_key = join(",", map { $vals[$_] } sort { $vals[$a] <=> $vals[$b] || $a <=> $b } @idx);
    is(join(",", sort { $a <=> $b } @vals), $by_key, "a numeric sort of 1000 integers keeps equal ones in order");
    my $by_key_desc = join(",", map { $vals[$_] } sort { $vals[$b] <=> $vals[$a] || $a <=> $b } @idx);
    is(join(",", sort { $b <=> $a } @vals), $by_key_desc, "also descending");
    my $rev = join(",", reverse map { $vals[$_] } sort { $vals[$a] <=> $vals[$b] || $a <=> $b } @idx);
    is(join(",", reverse sort { $a <=> $b } @vals), $rev, "and reversed");
    my @mixed = (@nums, 2.5, -1);
    is(join(",", (sort { $a <=> $b } @mixed)[0, 1, -2, -1]), "-1,0,49,49", "a number that is not an integer joins the sort");
    use integer;
    is(join(",", (sort { $a <=> $b } 2**62, -5, @nums)[0, 1, -1]), "-5,0,4611686018427387904", "integer sort with 64-bit values");
}
# cmp of byte strings, UTF-8 strings and one of each, against the order of
# their characters' numbers
{
    my @s = ('', 'a', 'ab', 'abc', 'b', "\x{e9}", "a\x{e9}", "\x{263a}", "a\x{263a}", "\0", "a\0", 'B');
    my @u = map { my $c = $_; utf8::upgrade($c); $c } @s;
    my ($bad, $n) = (0, 0);
    for my $x (@s, @u) {
        for my $y (@s, @u) {
            my @a = map { ord } split //, $x;
            my @b = map { ord } split //, $y;
            my $want = 0;
            for my $k (0 .. ($#a < $#b ? $#a : $#b)) {
                $want = $a[$k] <=> $b[$k];
                last if $want;
            }
            $want ||= @a <=> @b;
            $n++;
            $bad++ if ($x cmp $y) != $want;
        }
    }
    is($bad, 0, "cmp orders $n pairs by their characters");
    my @sorted = sort { $a cmp $b } @u, @s;
    is(join('|', map { join ',', map { ord } split // } @sorted[0, 1, -1]), '||9786', 'and sort with a cmp block agrees');
}
# A numeric sort orders integers past 2**53 and unsigned ones as <=> does
# (as doubles, neighbours there compared equal and kept their input order),
# whatever form the block takes.
{
    my @v = (18446744073709551615, 18446744073709551614, 9223372036854775808, 9223372036854775807,
             9007199254740993, 9007199254740992, -9223372036854775807, -9223372036854775808, 0);
    my $up = "-9223372036854775808 -9223372036854775807 0 9007199254740992 9007199254740993 "
           . "9223372036854775807 9223372036854775808 18446744073709551614 18446744073709551615";
    my $down = join " ", reverse split / /, $up;
    my @w = @v;
    @w = sort { $a <=> $b } @w;
    my @cases = (
        [join(" ", sort { $a <=> $b } @v), $up, "ascending"],
        [join(" ", sort { $b <=> $a } @v), $down, "descending"],
        [join(" ", reverse sort { $a <=> $b } @v), $down, "reversed"],
        [join(" ", sort { my $r = $a <=> $b; $r } @v), $up, "a block the sort cannot read"],
        ["@w", $up, "in place"],
        [join(" ", sort { $a <=> $b } map { "$_" } @v), $up, "the numbers as strings"],
        [join(" ", sort { $a <=> $b } 2**63, 9223372036854775807, -2**63, -9223372036854775807),
         "-9223372036854775808 -9223372036854775807 9223372036854775807 9223372036854775808", "whole doubles among them"],
    );
    is($_->[0], $_->[1], "big integers sorted numerically: $_->[2]") for @cases;
}
# A routine's result counts by its sign, also when it is an unsigned
# integer or a double beyond the signed range; a fraction counts as 0.
{
    my @cases = (
        [sub { $a - $b }, [18446744073709551615, 0, 5], '0 5 18446744073709551615', 'an unsigned difference'],
        [sub { 1e300 * ($a <=> $b) }, [3, 1, 2], '1 2 3', 'a huge double'],
        [sub { -1e300 * ($a <=> $b) }, [3, 1, 2], '3 2 1', 'a huge negative double'],
        [sub { "1e300" * ($a <=> $b) . "" }, [3, 1, 2], '1 2 3', 'a huge number in a string'],
        [sub { 0.5 * ($a <=> $b) }, [3, 1, 2], '3 1 2', 'a fraction is equal'],
    );
    for my $c (@cases) {
        my ($cmp, $in, $want, $name) = @$c;
        is(join(' ', sort $cmp @$in), $want, "routine result: $name");
    }
}
done_testing();
