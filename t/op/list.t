# requires: programs loops list-ops
# Lists and anonymous arrays: the comma in scalar context, [] copies,
# nested structures.
require "./t/lib/test.tqk";

my $x = (4, 5, 6);
is($x, 6, "a list in scalar context is its last item");
my @e = ();
my $c = () = (1, 2, 3);
is($c, 3, "a list assignment counts the right side");

my $v = "orig";
my $r = [1, $v, [2, 3]];
$v = "changed";
is(ref $r, "ARRAY", "[...] makes an array reference");
is($r->[1], "orig", "its elements are copies");
is(scalar(@$r), 3, "with the items given");
is($r->[2][1], 3, "nested");
is(scalar(@{ [] }), 0, "an empty anonymous array");
my @two = ([1], [1]);
isnt($two[0], $two[1], "each [] is a new array");
my @aoa = map { [$_, $_ * $_] } 1 .. 3;
is(join(",", map { "@$_" } @aoa), "1 1,2 4,3 9", "arrays of arrays");

done_testing();
