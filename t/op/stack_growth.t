# requires: programs loops list-ops tie
# Ops that push many values, or run code that does, while they hold their
# own place on the argument stack: the stack grows (and moves) under them.
# Each case grows it past the size the cases before it reached.
require "./t/lib/test.tqk";

# Code that grows the stack to n values.
sub grow { my @x = (1) x $_[0]; return scalar(@x) }

# The first growths of the stack, past its first 128 slots.
for my $n (127, 128) {
    my @f = split(/,/, "a," x $n);
    is(scalar(@f), $n, "split of $n fields");
}
for my $n (127, 128, 1000) {
    my @a = (7) x $n;
    is(scalar(@a) . " " . ($a[0] + $a[-1]), "$n 14", "(7) x $n has $n elements");
}

# A tied array's PUSH and UNSHIFT run on the caller's stack.
package GrowArray;
sub TIEARRAY { bless { a => [] }, $_[0] }
sub FETCHSIZE { scalar @{ $_[0]{a} } }
sub PUSH { my $s = shift; main::grow(2000); push @{ $s->{a} }, @_ }
sub UNSHIFT { my $s = shift; main::grow(2500); unshift @{ $s->{a} }, @_ }
package main;
tie my @ta, "GrowArray";
my @got = (push(@ta, 1 .. 30), unshift(@ta, 0), "end");
is("@got", "30 31 end", "push and unshift on a tied array whose methods grow the stack");

# Code blocks in split's pattern run between the pushes of the fields.
my $runs = 0;
my @cb = split(/,(?{ $runs++; grow(3000 + $runs) })/, join(",", 1 .. 300));
is(scalar(@cb) . " " . $cb[0] . " " . $cb[-1], "300 1 300", "split with a code block that grows the stack");
is($runs, 299, "the code block ran at each separator");

# unpack's values past the stack's size, alone and in groups.
my @bytes = unpack("C*", "a" x 5000);
is(scalar(@bytes) . " " . $bytes[-1], "5000 97", "unpack of 5000 values");
my $in_list = () = unpack("(C C)3000 C/a", ("ab" x 3000) . "\003xyz");
is($in_list, 6001, "unpack of groups, then a counted item");

# split pushing more fields than the stack holds, into every kind of target.
for my $n (10000, 20000) {
    my @f = split(/,/, "a," x $n);
    is(scalar(@f), $n, "split of $n fields");
}
our @g = split(/,/, "b," x 30000);
is(scalar(@g) . $g[-1], "30000b", "split into a package array");
my $count = () = split(/,/, "c," x 40000, -1);
is($count, 40001, "split counted, with a limit");
my @pairs = split(/(,)/, "x," x 50000);
is(scalar(@pairs), 100000, "split keeps its captures past the stack's size");

# A list repeated past the stack's size.
for my $n (110000, 150000) {
    my @a = (7) x $n;
    is(scalar(@a) . " " . ($a[0] + $a[-1]), "$n 14", "(7) x $n has $n elements");
}
my @ab = (1, 2) x 100000;
is(scalar(@ab) . " " . $ab[199998] . $ab[199999], "200000 12", "a two-item list repeated 100000 times");

# Values whose get magic runs code while an op reads its items.
package Grow;
sub TIESCALAR { my ($c, $v) = @_; return bless \$v, $c }
sub FETCH { main::grow(5000); return ${ $_[0] } }
sub STORE { ${ $_[0] } = $_[1] }
package main;
tie my $g, "Grow", 3;
tie my $h, "Grow", "k";
my @many = (1 .. 20);
my $ar = [@many, $g, $g, @many];
is(scalar(@$ar) . " " . $ar->[20] . $ar->[21] . " " . $ar->[-1], "42 33 20", "an anonymous list of tied items");
my $hr = { $h => $g, (map { ("x$_" => $_) } 1 .. 20), z => $g };
is(join(",", scalar(keys %$hr), $hr->{k}, $hr->{z}, $hr->{x20}), "22,3,3,20", "an anonymous hash of tied items");
my @rep = (4, 5) x $g;
is("@rep", "4 5 4 5 4 5", "a list repeated by a tied count");
is(join("-", $g, 1 .. 3, $g), "3-1-2-3-3", "join of tied items");

# Empty anonymous containers and reverse of nothing return one value where
# they took none.
my @anon = map { ([], {}, scalar(reverse())) } 1 .. 300;
is(scalar(@anon) . ref($anon[0]) . ref($anon[-2]), "900ARRAYHASH", "empty anonymous containers in a long list");

done_testing();
