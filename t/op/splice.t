# requires: programs loops list-ops
# splice: offsets and lengths from either end, past the end, replacement
# lists of every size, and the results in list and scalar context.
require "./t/lib/test.tqk";

sub show { return join(",", map { defined $_ ? $_ : "u" } @_) }

# offset, length ("-": absent), replacement, result (list), array after
my @cases = (
    [ 1, "-", [], [qw(b c d e)], "a" ],
    [ 0, "-", [], [qw(a b c d e)], "" ],
    [ -2, "-", [], [qw(d e)], "a,b,c" ],
    [ 1, 2, [], [qw(b c)], "a,d,e" ],
    [ 1, -1, [], [qw(b c d)], "a,e" ],
    [ 1, -10, [], [], "a,b,c,d,e" ],
    [ -2, 1, ["x", "y"], ["d"], "a,b,c,x,y,e" ],
    [ 0, 0, ["x", "y"], [], "x,y,a,b,c,d,e" ],
    [ 5, 0, ["x"], [], "a,b,c,d,e,x" ],
    [ 3, 10, ["x"], [qw(d e)], "a,b,c,x" ],
    [ 0, 4, ["x"], [qw(a b c d)], "x,e" ],
    [ 4, 1, ["x", "y", "z"], ["e"], "a,b,c,d,x,y,z" ],
    [ 1, 3, ["x", "y", "z"], [qw(b c d)], "a,x,y,z,e" ],
    [ -5, 2, [], [qw(a b)], "c,d,e" ],
    [ 1, 9223372036854775807, [], [qw(b c d e)], "a" ],
    [ 1, 9223372036854775807, ["x"], [qw(b c d e)], "a,x" ],
    [ 1, -9223372036854775807 - 1, [], [], "a,b,c,d,e" ],
    [ 0, 1, [], ["a"], "b,c,d,e" ],
    [ 1, 1, [], ["b"], "a,c,d,e" ],
    [ 2, 1, [], ["c"], "a,b,d,e" ],
    [ 3, 1, [], ["d"], "a,b,c,e" ],
    [ -1, 1, [], ["e"], "a,b,c,d" ],
    [ -5, 1, [], ["a"], "b,c,d,e" ],
    [ 5, 1, [], [], "a,b,c,d,e" ],
    [ "1", 1, [], ["b"], "a,c,d,e" ],
);
for my $c (@cases) {
    my ($off, $len, $new, $got, $after) = @$c;
    my @a = qw(a b c d e);
    my @r = $len ne "-" ? splice(@a, $off, $len, @$new) : splice(@a, $off);
    my $what = "splice(" . join(",", $off, $len ne "-" ? $len : (), @$new) . ")";
    is(show(@r), show(@$got), "$what returns");
    is(show(@a), $after, "$what leaves");
    my @b = qw(a b c d e);
    my $last = $len ne "-" ? splice(@b, $off, $len, @$new) : splice(@b, $off);
    my @want = @$got ? ($got->[-1]) : ();
    ok(@want ? $last eq $want[0] : !defined $last, "$what in scalar context");
    is(show(@b), $after, "$what in scalar context leaves");
}

# Whole-array forms and the offset past the end.
my @a = (1 .. 5);
is(show(splice(@a)), "1,2,3,4,5", "splice(\@a) empties the array");
is(scalar(@a), 0, "nothing is left");
@a = (1 .. 5);
my @warned;
my $wline;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    local $^W = 1;
    $wline = __LINE__; my @r = splice(@a, 10);
    is(scalar(@r), 0, "an offset past the end removes nothing");
}
is(scalar(@warned), 1, "and warns once");
is($warned[0], "splice() offset past end of array at " . __FILE__ . " line $wline.\n", "with the offset message");
ok(!eval { splice(@a, -6, 1); 1 }, "an offset before the start dies");
is($@, "Modification of non-creatable array value attempted, subscript -6 at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "naming the offset");
ok(!eval { splice(@a, -9223372036854775807 - 1, 1); 1 }, "so does the most negative offset");
is($@, "Modification of non-creatable array value attempted, subscript -9223372036854775808 at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "naming it whole");

# The new items are copied before the array changes, so moving elements
# within the array keeps them.
@a = qw(a b c d);
splice(@a, 0, 2, @a);
is(show(@a), "a,b,c,d,c,d", "splicing an array into itself");
@a = qw(a b c d);
splice(@a, 1, 3, $a[3], $a[1]);
is(show(@a), "a,d,b", "replacing elements by other elements");

# One element taken out is the element itself, not a copy; the slots it
# leaves behind read as nothing, and the array grows again at either end.
@a = qw(a b c d e f);
my $ref = \$a[4];
my ($taken) = splice(@a, 4, 1);
$$ref .= "!";
is("$taken " . show(@a), "e a,b,c,d,f", "the element taken out is a value of its own");
$#a = 8;
unshift @a, "u";
push @a, "p";
is(show(@a), "u,a,b,c,d,f,u,u,u,u,p", "the freed slots at either end hold nothing");
my @holes = (1);
$holes[3] = 4;
my @out = splice(@holes, 1, 1);
is(show(@out) . " " . show(@holes) . " " . (exists $holes[1] ? "exists" : "missing"), "u 1,u,4 missing", "taking a missing element");
package Noisy;
my @gone;
sub new { bless [$_[1]] }
sub DESTROY { push @gone, $_[0][0] }
package main;
my @objs = map { Noisy->new($_) } 1 .. 3;
splice(@objs, 1, 1);
is(join(",", @gone) . " " . scalar(@objs), "2 2", "an element taken in void context is freed after the statement");

# Removed elements whose destructors look at the array and add to it: in
# void and scalar context the last one goes at the statement's end, the
# others once the array is whole again, with the replacement in place.
package Peek;
our (@log, @arr);
sub new { bless [$_[1]] }
sub DESTROY { push @log, $_[0][0] . ":" . join("", map { ref $_ ? "o" : $_ } @arr); push @arr, "z" }
package main;
for my $c (
    # offset, length, replacement, the array (numbers are objects), the log, the array after
    [0, 2, [], [1, 2, "b"], "1:b 2:bz end", "b,z,z"],
    [2, 3, [], ["a", "b", 1, 2, 3, "c"], "1:abc 2:abcz 3:abczz end", "a,b,c,z,z,z"],
    [1, 3, [], ["a", 1, 2, 3, "b", "c", "d"], "1:abcd 2:abcdz 3:abcdzz end", "a,b,c,d,z,z,z"],
    [0, 2, ["x", "y", "w"], [1, 2, "b"], "1:xywb 2:xywbz end", "x,y,w,b,z,z"],
    [1, 2, ["x", "y"], ["a", 1, 2, "b"], "1:axyb 2:axybz end", "a,x,y,b,z,z"],
    [1, 3, ["x"], ["a", 1, 2, 3, "b"], "1:axb 2:axbz 3:axbzz end", "a,x,b,z,z,z"],
) {
    my ($off, $len, $new, $start, $log, $after) = @$c;
    @Peek::log = ();
    @Peek::arr = map { /^\d$/ ? Peek->new($_) : $_ } @$start;
    splice(@Peek::arr, $off, $len, @$new);
    push @Peek::log, "end";
    is("@Peek::log", $log, "destructors of splice($off, $len, @$new) of @$start in void context");
    is(show(@Peek::arr), $after, "and the array they leave");
}
@Peek::log = ();
@Peek::arr = (Peek->new(1), Peek->new(2), Peek->new(3), "b");
my $kept = splice(@Peek::arr, 0, 3);
push @Peek::log, "kept $kept->[0]";
undef $kept;
is("@Peek::log", "1:b 2:bz kept 3 3:bzz", "in scalar context the last one is the result");

# Queue-like use from both ends keeps the order right.
my @q = (1 .. 10);
splice(@q, 0, 1) for 1 .. 3;
splice(@q, 0, 0, "x") for 1 .. 2;
splice(@q, 1, 0, "y");
is(show(@q), "x,y,x,4,5,6,7,8,9,10", "front removals and insertions");
done_testing();
