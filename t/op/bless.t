# requires: programs loops list-ops
# References and objects: \ over lists, ref, bless and re-bless, the
# empty class, *glob{THING}, $#array and prototypes of built-ins.
require "./t/lib/test.tqk";

my @refs = \(my $s, my @arr, my %hash);
is(join(",", map { ref } @refs), "SCALAR,ARRAY,HASH", "\\ over a list gives a reference to each");
is(join(",", map { ref } \(1, 2, 3)), "SCALAR,SCALAR,SCALAR", "three references to constants");
is(ref(\\1), "REF", "a reference to a reference");
is(ref(sub { 1 }), "CODE", "a code reference");
is(ref(\*STDOUT), "GLOB", "a glob reference");
is(ref(1), "", "ref of a non-reference is empty");
my $t = 5;
my $rt = \($t + 1);
$$rt = 9;
is($t, 5, "a reference to a temporary refers to a copy");

my $obj = bless {}, "Animal";
is(ref $obj, "Animal", "bless into a class");
bless $obj, "Dog";
is(ref $obj, "Dog", "re-bless into another class");
package Here;
sub make { return bless [] }
package main;
is(ref(Here::make()), "Here", "one-argument bless uses the current package");
my @w;
my $bl;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    local $^W = 1;
    $bl = __LINE__; is(ref(bless {}, ""), "main", "bless into the empty string blesses into main");
}
is($w[0], "Explicit blessing to '' (assuming package main) at " . __FILE__ . " line $bl.\n", "and warns");
ok(!eval { bless {}, $obj; 1 }, "bless into a reference dies");
is($@, "Attempt to bless into a reference at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "with its message");

# *glob{THING}
our @ga = (1);
our %gh;
sub gsub { 1 }
is(ref *ga{ARRAY}, "ARRAY", "*glob{ARRAY}");
is(*ga{ARRAY}, \@ga, "refers to the array");
is(ref *gsub{CODE}, "CODE", "*glob{CODE}");
is(ref *ga{SCALAR}, "SCALAR", "*glob{SCALAR} is created when missing");
is(*ga{NAME}, "ga", "*glob{NAME}");
is(*ga{PACKAGE}, "main", "*glob{PACKAGE}");
is(*Here::make{PACKAGE}, "Here", "*glob{PACKAGE} of another package");
ok(!defined *ga{BOGUS}, "an unknown key is undef");
ok(!defined *ga{CODE}, "an empty slot is undef");

# $#array
my @six = (1 .. 6);
is($#six, 5, "\$#array is the last index");
$#six = 2;
is("@six", "1 2 3", "assigning to it shortens the array");
$#six = 4;
is(scalar(@six), 5, "and lengthens it");
my $ar = [1, 2];
is($#$ar, 1, "\$#\$ref");
is($#{$ar}, 1, "\$#{\$ref}");

# Prototypes of built-ins and of subs.
sub with_proto($;@) { 1 }
my $none;
my @protos = (
    [ "CORE::length", "_" ], [ "CORE::push", "\\@@" ], [ "CORE::splice", "\\@;\$\$@" ],
    [ "CORE::open", "*;\$@" ], [ "CORE::time", "" ], [ "CORE::mkdir", "_;\$" ],
    [ "CORE::keys", "\\[@%]" ], [ "CORE::system", $none ], [ "CORE::if", $none ],
    [ "CORE::readpipe", "_" ], [ "with_proto", "\$;@" ], [ "gsub", $none ],
);
for my $p (@protos) {
    is(prototype($p->[0]), $p->[1], "prototype of $p->[0]");
}
is(prototype(\&with_proto), "\$;@", "prototype through a code reference");
ok(!eval { prototype("CORE::nosuch"); 1 }, "an unknown built-in dies");
is($@, "Can't find an opnumber for \"nosuch\" at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "naming it");

# One bless site with many class names, with a class removed and made
# again in between.
sub bless_as { return bless {}, $_[0] }
my @classes = map { ref bless_as($_) } "Alpha", "Beta", "Alpha", "main::Gamma";
is("@classes", "Alpha Beta Alpha main::Gamma", "each call blesses into its own class");
{ no strict; *{"Alpha::who"} = sub { "alpha 1" }; }
my $old = bless_as("Alpha");
delete $::{"Alpha::"};
eval 'package Alpha; sub who { "alpha 2" } 1' or die $@;
is(bless_as("Alpha")->who . "," . $old->who, "alpha 2,alpha 1", "a class made again is a new class");
is(Alpha->who, "alpha 2", "for class method calls too");
done_testing();
