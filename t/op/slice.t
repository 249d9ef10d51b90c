# requires: programs loops list-ops
# Array, hash and list slices: values, lvalues, local, context, negative
# and out-of-range subscripts.
require "./t/lib/test.tqk";

sub show { return join(",", map { defined $_ ? $_ : "u" } @_) }

my @a = qw(a b c d);
is(show(@a[1, 0]), "b,a", "an array slice");
my @copy = @a[-1, 5];
is(show(@copy), "d,u", "negative and missing subscripts");
my $s = @a[1, 0];
is($s, "a", "in scalar context the last subscript's element");
my @e = ();
my $none = @a[@e];
ok(!defined $none, "an empty slice in scalar context is undef");
@a[0, 1] = qw(A B);
is("@a", "A B c d", "a slice as an lvalue");
@a[4, 5] = (1, 2);
is(scalar(@a), 6, "assigning past the end extends the array");
($a[0], @a[1, 2]) = (9, 8, 7);
is("@a[0..2]", "9 8 7", "in a list assignment");
$_ .= "!" for @a[0, 1];
is("@a[0,1]", "9! 8!", "slice elements are aliases");

my %h = (x => 1, y => 2, z => 3);
is(show(@h{qw(x z nope)}), "1,3,u", "a hash slice");
my $hs = @h{qw(x y)};
is($hs, 2, "a hash slice in scalar context");
@h{qw(p q)} = (10, 20);
is("$h{p} $h{q}", "10 20", "a hash slice as an lvalue");
my $ref = \%h;
is(show(@$ref{qw(x y)}), "1,2", "a slice through a reference");
is(show(@{$ref}{qw(p)}), "10", "and through a block");

# local on slices restores values and existence.
our @g = (1, 2, 3);
our %gh = (a => 1);
sub gstate { return scalar(@g) . ":" . join(",", map { defined $_ ? $_ : "u" } @g) . "|" . join(",", map { "$_=$gh{$_}" } sort keys %gh) }
{
    local @g[0, 5] = ("L", "M");
    local @gh{qw(a b)} = ("A", "B");
    is(gstate(), "6:L,2,3,u,u,M|a=A,b=B", "local slices inside the scope");
}
is(gstate(), "3:1,2,3|a=1", "and restored, created elements gone");

# List slices.
is(show((1, 2, 3)[1]), "2", "(list)[1]");
is(show((1, 2, 3)[-1, 0]), "3,1", "negative subscripts");
is(show((1, 2, 3)[5, 6]), "", "all out of range gives the empty list");
is(show((1, 2, 3)[1, 5]), "2,u", "partly out of range gives undef for the rest");
is(show(()[0]), "", "a slice of the empty list");
my $ls = (4, 5, 6)[0, 2];
is($ls, 6, "a list slice in scalar context");
my ($first) = (sort { $b <=> $a } 3, 9, 4)[0];
is($first, 9, "a slice of a function's list");
done_testing();
