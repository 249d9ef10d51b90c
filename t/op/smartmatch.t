# requires: programs loops arrays
# The smart match: each kind of right operand (undef, code, hash, array,
# plain values) against each kind of left operand, in the order the
# rules are tried.
require "./t/lib/test.tqk";

my $u;
my %h = (a => 1, b => 2);
my %same = (b => 0, a => 9);
my %fewer = (b => 0);
my %empty;
my @a = (1, 2, 3);
my @holes = (1, $u);
my @self;
$self[0] = \@self;
my @self2;
$self2[0] = \@self2;
my $calls = 0;
my $count = sub { $calls++; 1 };

# Each row: the result of the match, the wanted truth, the name.
my @rows = (
    [ ($u ~~ $u), 1, "undef ~~ undef" ],
    [ (1 ~~ $u), 0, "defined ~~ undef" ],
    [ ($u ~~ 0), 0, "undef ~~ 0" ],
    [ ($u ~~ [1, $u]), 1, "undef ~~ an array with an undef" ],
    [ ($u ~~ [1, 2]), 0, "undef ~~ an array of defined values" ],
    [ (5 ~~ sub { $_[0] == 5 }), 1, "value ~~ code calls it with the value" ],
    [ (4 ~~ sub { $_[0] == 5 }), 0, "and takes its result" ],
    [ (\%h ~~ sub { $_[0] eq "a" || $_[0] eq "b" }), 1, "hash ~~ code tries every key" ],
    [ (\@a ~~ sub { $_[0] < 3 }), 0, "array ~~ code needs every element" ],
    [ (\%empty ~~ sub { die "called" }), 1, "an empty hash ~~ code is true uncalled" ],
    [ ("a" ~~ %h), 1, "key ~~ hash" ],
    [ ("z" ~~ %h), 0, "missing key ~~ hash" ],
    [ (%h ~~ %same), 1, "hashes with the same keys" ],
    [ (%h ~~ %fewer), 0, "hashes with other keys" ],
    [ ([qw(x b)] ~~ %h), 1, "array ~~ hash: any element a key" ],
    [ ([qw(x y)] ~~ %h), 0, "array ~~ hash: none" ],
    [ ($u ~~ %h), 0, "undef ~~ hash" ],
    [ (%h ~~ [qw(q a)]), 1, "hash ~~ array: any element a key" ],
    [ (\@a ~~ [1, 2, 3]), 1, "equal arrays" ],
    [ (\@a ~~ [1, 2]), 0, "arrays of other lengths" ],
    [ ([1, [2, 3]] ~~ [1, [2, 3]]), 1, "nested arrays recurse" ],
    [ ([1, [2, 3]] ~~ [1, [2, 4]]), 0, "a nested difference" ],
    [ (\@self ~~ \@self), 1, "a self-referencing array against itself" ],
    [ (\@self ~~ \@self2), 0, "two distinct self-referencing arrays" ],
    [ (2 ~~ @a), 1, "value ~~ array: any element" ],
    [ (7 ~~ @a), 0, "value ~~ array: none" ],
    [ ("10" ~~ 10.0), 1, "string ~~ number compares numbers" ],
    [ ("10" ~~ "10.0"), 0, "string ~~ string compares strings" ],
    [ (1 ~~ "1abc"), 0, "number ~~ non-numeric string compares strings" ],
    [ (10 ~~ "10.0"), 1, "number ~~ numeric string compares numbers" ],
    [ ("abc" ~~ "abc"), 1, "equal strings" ],
);
for my $row (@rows) {
    is($row->[0] ? 1 : 0, $row->[1], $row->[2]);
}
my @code_args;
my $seen = [1, 2] ~~ sub { $code_args[@code_args] = scalar(@_); 1 };
is("@code_args", "1 1", "array ~~ code calls once per element with it");

# An object on the right breaks encapsulation; on the left it is a
# plain value.
my $obj = bless {}, "Some::Class";
eval { my $r = 1 ~~ $obj };
is($@, "Smart matching a non-overloaded object breaks encapsulation at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "object on the right dies");
ok(!($obj ~~ "x"), "object on the left compares as a string");
ok(($obj ~~ "$obj"), "with its reference string");

done_testing();
