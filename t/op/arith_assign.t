# requires: programs
# The assignment forms of + - and * with a right side of any kind (`$s +=
# 1 / $i`, `$x *= f()`), whose plain cases go on to the next op: plain
# integers and doubles, the 64-bit edges, strings, undef on either side,
# elements, aliases of constants, tied, overloaded and magical left sides,
# and integer arithmetic.
require "./t/lib/test.tqk";
use warnings;

sub id { $_[0] }
my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };

my @cases = (
    [sub { my $x = 41; $x += id(1); $x }, 42, 'integers added'],
    [sub { my $x = 41; $x -= id(2); $x }, 39, 'integers subtracted'],
    [sub { my $x = 41; $x *= id(-1); $x }, -41, 'integers multiplied'],
    [sub { my $x = 1.5; $x += 1 / id(4); $x }, 1.75, 'doubles added'],
    [sub { my $x = 1.5; $x -= 1 / id(4); $x }, 1.25, 'doubles subtracted'],
    [sub { my $x = 1.5; $x *= 1 / id(4); $x }, 0.375, 'doubles multiplied'],
    [sub { my $x = 3; $x *= id(0.5); $x }, 1.5, 'an integer times a double'],
    [sub { my $x = 9223372036854775807; $x += id(1); $x }, '9223372036854775808', 'past the largest integer: unsigned'],
    [sub { my $x = -9223372036854775808; $x -= id(1); $x }, -9.22337203685478e+18, 'below the smallest: a double'],
    [sub { my $x = 9223372036854775807; $x *= id(2); $x }, '18446744073709551614', 'a product past the largest integer'],
    [sub { my $x = 18446744073709551615; $x += id(1); $x }, 1.84467440737096e+19, 'past the largest unsigned: a double'],
    [sub { my $x = "10"; $x += id(2.5); $x }, 12.5, 'a numeric string'],
    [sub { my $x; $x += id(3); $x }, 3, 'an undefined left side, without a warning'],
    [sub { my $x; $x -= id(3); $x }, -3, 'an undefined left side subtracted from'],
    [sub { my @a = (1, 2); $a[1] *= id(21); "@a" }, '1 42', 'an element'],
    [sub { my %h; $h{k} += id(2) for 1 .. 3; $h{k} }, 6, 'a new hash element, three times'],
    [sub { my $s = 0; $s += 1 / $_ for 1 .. 4; sprintf '%.4f', $s }, '2.0833', 'a sum of quotients'],
    [sub { my $x = 5; my $r = \($x += id(1)); $$r *= id(2); $x }, 12, 'the result is the variable'],
    [sub { use integer; my $x = 7; $x += id(-10); $x *= id(3); $x }, -9, 'integer arithmetic'],
);
for my $c (@cases) {
    is($c->[0]->(), "$c->[1]", $c->[2]);
}
is(scalar(@warn), 0, 'no warnings so far');

{
    my $x = 1;
    $x += id(undef);
    is($x, 1, 'an undefined right side');
    ok(@warn == 1 && $warn[0] =~ /^Use of uninitialized value in addition \(\+\) at / ? 1 : 0, 'warns');
}

my @died = (
    [sub { for my $c (1) { $c += id(1) } }, qr/^Modification of a read-only value attempted at /, 'an alias of a constant'],
    [sub { "a" =~ /(a)/; $1 *= id(2) }, qr/^Modification of a read-only value attempted at /, 'a match variable'],
);
for my $d (@died) {
    ok(!eval { $d->[0]->(); 1 } && $@ =~ $d->[1] ? 1 : 0, "dies: $d->[2]");
}

package Counted;
sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, fetch => 0, store => 0 }, $c }
sub FETCH { $_[0]{fetch}++; return $_[0]{v} }
sub STORE { $_[0]{store}++; $_[0]{v} = $_[1] }

package Money;
use overload '+' => sub { Money->new($_[0]{c} + (ref $_[1] ? $_[1]{c} : $_[1])) },
    '*' => sub { Money->new($_[0]{c} * $_[1]) }, '""' => sub { "$_[0]{c}c" };
sub new { bless { c => $_[1] }, $_[0] }

package main;
{
    tie my $t, 'Counted', 10;
    $t += main::id(5);
    $t *= main::id(2);
    is(join(' ', $t, tied($t)->{fetch}, tied($t)->{store}), '30 3 2', 'a tied left side: fetched and stored once each');
    my $m = Money->new(5);
    $m += id(3);
    $m *= id(2);
    is("$m " . ref($m), '16c Money', 'an overloaded left side');
    my $n = 4;
    $n += Money->new(1);
    is("$n", '5c', 'an overloaded right side');
    my $str = "abc";
    my $lv = \substr($str, 1, 1);
    $$lv += id(7);
    is($str, 'a7c', 'a left side with set magic');
}

done_testing();
