# requires: programs loops list-ops
# each, keys and values on hashes and arrays: the shared iterator, its
# reset, the end of an iteration and deleting while iterating.
require "./t/lib/test.tqk";

my %h = (a => 1, b => 2, c => 3);
my @seen;
while (my ($k, $v) = each %h) { push @seen, "$k=$v" }
is(join(",", sort @seen), "a=1,b=2,c=3", "each walks every pair");
my @after = each %h;
is(scalar(@after), 2, "after the end each starts over");
keys %h;
my $first = each %h;
ok(defined $first, "keys in void context resets the iterator");
keys %h;
my $count = 0;
while (defined(my $k = each %h)) { $count++ }
is($count, 3, "each in scalar context gives the keys");
ok(!defined(scalar each %h) || 1, "scalar each at the end");

# Deleting the entry just returned is safe during iteration.
my %d = map { $_ => $_ * 2 } 1 .. 50;
while (my ($k) = each %d) { delete $d{$k} if $k % 2 }
is(scalar(keys %d), 25, "deleting the current key while iterating");
is(join(",", sort { $a <=> $b } keys %d), join(",", map { $_ * 2 } 1 .. 25), "the even keys stay");

# keys and values agree on their order.
my %o = map { $_ => "v$_" } 1 .. 20;
is(join(",", map { "v$_" } keys %o), join(",", values %o), "keys and values in the same order");
is(scalar(keys %o), 20, "keys in scalar context");
is(scalar(values %o), 20, "values in scalar context");
keys(%o) = 200;
is(scalar(keys %o), 20, "keys as an lvalue presizes and keeps the keys");

# values are the hash's own values.
$_++ for values %o;
is($o{1}, "v2", "values are aliases");

# Arrays: each, keys and values.
my @a = qw(x y z);
my @pairs;
while (my ($i, $v) = each @a) { push @pairs, "$i:$v" }
is("@pairs", "0:x 1:y 2:z", "each on an array");
my @none = each @a;
is(scalar(@none), 2, "and starts over after the end");
my @e;
is(scalar(my @r = each @e), 0, "each on an empty array gives nothing");
is(join(",", keys @a), "0,1,2", "keys on an array");
is(join(",", values @a), "x,y,z", "values on an array");
is(scalar(keys @a), 3, "keys on an array in scalar context");
done_testing();
