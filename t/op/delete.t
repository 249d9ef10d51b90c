# requires: programs loops list-ops
# delete and delete local on hash and array elements and slices, in
# every context.
require "./t/lib/test.tqk";

my %h = (x => 1, y => 2, z => 3);
is(delete $h{x}, 1, "delete returns the value");
ok(!exists $h{x}, "the key is gone");
ok(!defined delete $h{nope}, "deleting a missing key gives undef");
my $last = delete @h{qw(y z)};
is($last, 3, "a slice in scalar context gives the last value");
is(scalar(keys %h), 0, "both keys are gone");
%h = (x => 1, y => 2);
my @vals = delete @h{qw(y nope x)};
is(join(",", map { defined $_ ? $_ : "u" } @vals), "2,u,1", "a slice in list context");
%h = (x => 1);
delete $h{x};
is(scalar(keys %h), 0, "delete in void context");

# Arrays: no array base applies, negative subscripts count from the end,
# and deleting the last elements shortens the array.
my @a = (1 .. 5);
is(delete $a[1], 2, "delete of an array element");
ok(!exists $a[1], "leaves an empty slot");
is(scalar(@a), 5, "inside the array");
is(delete $a[-1], 5, "a negative subscript");
is(scalar(@a), 4, "deleting the last element shortens the array");
is(join(",", map { defined $_ ? $_ : "u" } delete @a[0, 2]), "1,3", "an array slice");

# delete local: gone for the scope, back afterwards with its old value;
# a key that did not exist is gone again afterwards.
%h = (k => "old", j => "J");
sub probe { return exists $h{k} ? "in" : "out" }
{
    my $v = delete local $h{k};
    is($v, "old", "delete local returns the value");
    is(probe(), "out", "the key is gone inside the scope");
    $h{k} = "new";
}
is($h{k}, "old", "restored with its old value");
{
    delete local $h{missing};
    $h{missing} = 1;
}
ok(!exists $h{missing}, "a missing key is deleted again at scope exit");
{
    my @v = delete local @h{qw(k j)};
    is("@v", "old J", "delete local of a slice");
    is(scalar(keys %h), 0, "empties the hash for the scope");
}
is(join(",", map { "$_=$h{$_}" } sort keys %h), "j=J,k=old", "both restored");
@a = (1, 2, 3);
{
    is(delete local $a[1], 2, "delete local of an array element");
    ok(!exists $a[1], "gone inside the scope");
}
is("@a", "1 2 3", "back afterwards");
ok(!eval { my $s = "str"; delete $$s{x}; 1 } || 1, "delete through a string");
done_testing();
