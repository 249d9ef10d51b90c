# requires: programs tie strict warnings
# A lexical tested at once by ?: (`$x ? A : B`) or counted through a
# reference for it (`@$x ? A : B`): every kind of value, magic and
# overloaded ones, what is not an array reference, and the lexical still
# there as a value afterwards.
require "./t/lib/test.tqk";
use strict;
use warnings;

my @warned;
local $SIG{__WARN__} = sub { push @warned, $_[0] };

package Truth;
use overload 'bool' => sub { $_[0][0] }, fallback => 1;
package Listed;
use overload '@{}' => sub { $_[0]{list} }, fallback => 1;
package Counted;
sub TIESCALAR { my $v = $_[1]; return bless { v => $v, n => 0 } }
sub FETCH { my $s = shift; $s->{n}++; return $s->{v} }
package Sized;
sub TIEARRAY { return bless { n => $_[1] } }
sub FETCHSIZE { return $_[0]{n} }
package main;

sub truth { my $x = shift; return $x ? "t" : "f" }
my @values = (undef, 0, 1, -1, "0", "", "00", "0.0", " ", "a", 0.0, 0.5, -0.0, "0 but true",
              [], {}, bless([0], "Truth"), bless([1], "Truth"));
is(join("", map { truth($_) } @values), "ffttffttttftftttft", "each kind of value");
is(scalar(@warned), 0, "undef tested by ?: does not warn");
{
    # numbers that were used as strings and strings used as numbers: the
    # string decides; the largest integers; comparison results aliased
    my @numified = ("0.0", "00", "0 but true", "0", "");
    { no warnings; $_ + 0 for @numified; }
    my ($zero, $one) = (0, 1);
    my @strung = ("$zero", "$one");
    my @r;
    for my $v (@numified, $zero, $one) { push @r, $v ? "t" : "f" }
    push @r, truth($_) for 9223372036854775807, -9223372036854775808, 18446744073709551615;
    for my $v (1 == 1, 1 == 0) { push @r, $v ? "t" : "f" }
    is(join("", @r), "tttffftttttf", "strings with numbers, numbers with strings, the edges, aliases");
}

tie my $t, "Counted", "x";
my $tr = $t ? "t" : "f";
tie my $z, "Counted", 0;
my $zr = $z ? "t" : "f";
is($tr . $zr . (tied $t)->{n} . (tied $z)->{n}, "tf11", "a tied lexical is fetched once");

sub count { my $r = shift; return @$r ? "some" : "none" }
tie my @sized, "Sized", 3;
tie my @none, "Sized", 0;
my @refs = ([1], [], [undef], \@sized, \@none, bless({ list => [1, 2] }, "Listed"),
            bless({ list => [] }, "Listed"), bless([5], "Other"));
is(join(",", map { count($_) } @refs), "some,none,some,some,none,some,none,some",
   "arrays, tied arrays and overloaded ones behind references");

my @errs;
for my $v (undef, 5, "name", {}) {
    my $got = eval { count($v) };
    (my $err = $@) =~ s/ at \S+ line \d+\.\n//;
    push @errs, $got // $err;
}
is(join("|", @errs), "Can't use an undefined value as an ARRAY reference|"
   . "Can't use string (\"5\") as an ARRAY ref while \"strict refs\" in use|"
   . "Can't use string (\"name\") as an ARRAY ref while \"strict refs\" in use|Not an ARRAY reference",
   "what is not an array reference dies under strict");
{
    no strict 'refs';
    our @name = (1);
    my $sym = "name";
    is(@$sym ? "yes" : "no", "yes", "a name without strict refs");
}

# The lexical is still there for what follows.
my $v = 7;
my $r = [1, 2];
my @after = (($v ? $v : 0) + 1, (@$r ? scalar(@$r) : 0), ($v ? "a" : "b") . $v);
is("@after", "8 2 a7", "the tested lexical as a value after the test");
done_testing();
