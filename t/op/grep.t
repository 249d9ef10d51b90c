# requires: programs loops arrays
# grep and map: aliasing of the topic, results in list and scalar context,
# blocks that make several values or none, nesting, and the topic's
# restoration.
require "./t/lib/test.tqk";

my @a = (1 .. 6);
is(join(",", grep { $_ % 2 } @a), "1,3,5", "grep keeps the true ones");
is(scalar(grep { $_ > 2 } @a), 4, "grep counts in scalar context");
my $none = grep { 1 } ();
is($none, 0, "grep over nothing counts 0");
is(join(",", grep($_ > 4, @a)), "5,6", "grep EXPR form");
is(join(",", map { $_ * 10 } 1 .. 3), "10,20,30", "map one value each");
is(join(",", map { ($_, $_) } 1 .. 3), "1,1,2,2,3,3", "map grows the list");
my $count = map { ($_, $_) } 1 .. 3;
is($count, 6, "map counts its values in scalar context");
is(join(",", map { $_ > 2 ? ($_) x 3 : () } 1 .. 4), "3,3,3,4,4,4", "map with empty and long results");
is(join(",", map { () } 1 .. 3), "", "map with no values");
my @e = map { $_ } ();
is(scalar(@e), 0, "map over nothing");
is(join(",", map { my $d = $_ * 2; $d + 1 } 1 .. 3), "3,5,7", "a block with statements");
is(join(",", map(($_ + 1, $_ - 1), 10, 20)), "11,9,21,19", "map EXPR with a list");
is(join(" ", map { my $x = $_; map { "$x$_" } "a", "b" } 1, 2), "1a 1b 2a 2b", "nested map");
is(join(",", grep { my $y = $_; grep { $_ == $y } 2, 4 } 1 .. 5), "2,4", "grep inside grep");
is(join(",", map { $_ => 1 } "k"), "k,1", "map with a fat comma");
my %h = map { ($_ => $_ * $_) } 1 .. 3;
is(join(",", map { "$_=$h{$_}" } 1 .. 3), "1=1,2=4,3=9", "map builds a hash");

# The topic aliases the items.
my @b = (1, 2, 3);
grep { $_ *= 2 } @b;
is("@b", "2 4 6", "modifying the topic in grep modifies the array");
map { ++$_ } @b;
is("@b", "3 5 7", "and in map");
my @c = map { $_ } @b;
$c[0] = 99;
is($b[0], 3, "map returns copies");
++$_ for grep { $_ > 4 } @b;
is("@b", "3 6 8", "grep returns the elements themselves");

# $_ is restored; a large map keeps every value.
$_ = "outer";
my @r = grep { $_ } 1, 2;
is($_, "outer", "the topic is restored after grep");
@r = map { $_ } 1, 2;
is($_, "outer", "and after map");
my @big = map { ($_, $_ + 1) } 1 .. 1000;
is(scalar(@big), 2000, "a long map");
is($big[1999], 1001, "its last value");
my $sum = 0;
$sum += $_ for map { $_ * 2 } grep { $_ % 3 == 0 } 1 .. 30;
is($sum, 330, "map over grep");

# Each item's block starts from the match that was current before the
# grep, whatever the blocks before it matched or saved.
"x9" =~ /(\d)/;
my @nines = grep { /(\d)/; $1 eq "9" } "a1", "c", "b2", "d";
is("@nines $1", "c d 9", "a failed match in the block sees the outer match, which is back afterwards");
our $seen;
sub seen { return $seen }
my @saved = grep { local $seen = $_; /(\d)/; seen() > 1 } 1, 2, 3;
is("@saved " . (defined $seen ? $seen : "u") . " $1", "2 3 u 9", "a block that localises");
my @closures = map { my $v = $_; sub { $v } } 1, 2;
is(join(",", map { $_->() } @closures), "1,2", "a block with its own lexical");
my $err = eval { my @x = grep { die "stop at $_\n" if $_ == 2; 1 } 1, 2, 3; 1 } ? "" : $@;
is("$err$1", "stop at 2\n9", "dying in the block");
done_testing();
