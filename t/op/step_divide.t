# requires: programs
# ++, -- and / go on to the next op in their plain cases (a plain integer
# stepped in place, two plain numbers divided): every other value still
# gets what the ops give it (the 64-bit edges, strings, undef, doubles,
# elements, read-only, tied and magical values, division by zero, the
# assignment form).
require "./t/lib/test.tqk";
use warnings;

my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };

my @cases = (
    [sub { my $i = 41; $i++; $i }, 42, '++ of an integer'],
    [sub { my $i = 41; ++$i }, 42, 'the value of ++'],
    [sub { my $i = 9223372036854775807; $i++; $i }, '9223372036854775808', '++ of the largest integer'],
    [sub { my $i = 18446744073709551614; $i++; $i }, '18446744073709551615', '++ of an unsigned integer'],
    [sub { my $s = "az"; $s++; $s }, 'ba', '++ of a string'],
    [sub { my $s = "9"; $s++; $s }, 10, '++ of a numeric string'],
    [sub { my $u; $u++; $u }, 1, '++ of undef'],
    [sub { my $f = 1.5; $f++; $f }, 2.5, '++ of a double'],
    [sub { my $i = 1; $i++ for 1 .. 5; $i }, 6, '++ in a loop'],
    [sub { my @a = (1, 2); $a[1]++; $a[0]--; "@a" }, '0 3', 'elements'],
    [sub { my $i = 43; $i--; $i }, 42, '-- of an integer'],
    [sub { my $i = -9223372036854775808; $i--; $i }, -9.22337203685478e+18, '-- of the smallest integer'],
    [sub { my $s = "az"; $s--; $s }, -1, '-- of a string'],
    [sub { my $u; $u--; $u }, -1, '-- of undef'],
    [sub { my $f = 0.5; $f--; $f }, -0.5, '-- of a double'],
    [sub { my ($a, $b) = (7, 2); $a / $b }, 3.5, 'integers divided'],
    [sub { my ($a, $b) = (6, 3); my $q = $a / $b; $q }, 2, 'an exact quotient'],
    [sub { my ($a, $b) = (1.5, 0.25); ($a + 0) / ($b + 0) }, 6, 'doubles divided'],
    [sub { my ($a, $b) = ("10", "4"); $a / $b }, 2.5, 'numeric strings divided'],
    [sub { my $x = 9; $x /= 2 * 1; $x }, 4.5, 'the assignment form'],
    [sub { my $s = 0; $s += 1 / $_ for 1 .. 3; sprintf '%.6f', $s }, '1.833333', 'quotients in a loop'],
);
for my $c (@cases) {
    is($c->[0]->(), "$c->[1]", $c->[2]);
}
ok(@warn == 1 && $warn[0] =~ /^Lost precision when decrementing -9223372036854775808\.000000 by 1 at / ? 1 : 0,
   'the one warning: -- past the smallest integer');
@warn = ();

{
    my $u;
    my $q = $u / 2;
    ok($q == 0 && @warn == 1 && $warn[0] =~ /^Use of uninitialized value \$u in division \(\/\) at / ? 1 : 0,
       'an undefined operand warns with its name');
}

my @died = (
    [sub { my ($a, $z) = (1, 0); $a / $z }, qr/^Illegal division by zero at /, 'division by zero'],
    [sub { for my $c (1) { $c++ } }, qr/^Modification of a read-only value attempted at /, '++ of a constant'],
    [sub { for my $c (1) { $c-- } }, qr/^Modification of a read-only value attempted at /, '-- of a constant'],
);
for my $d (@died) {
    ok(!eval { $d->[0]->(); 1 } && $@ =~ $d->[1] ? 1 : 0, "dies: $d->[2]");
}

package Counted;
sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, fetch => 0, store => 0 }, $c }
sub FETCH { $_[0]{fetch}++; return $_[0]{v} }
sub STORE { $_[0]{store}++; $_[0]{v} = $_[1] }

package main;
{
    tie my $t, 'Counted', 10;
    $t++;
    $t--;
    $t--;
    is(join(' ', $t, tied($t)->{fetch}, tied($t)->{store}), '9 4 3', 'a tied scalar stepped');
    my $str = "a5c";
    my $lv = \substr($str, 1, 1);
    $$lv++;
    is($str, 'a6c', '++ of a value with set magic');
    my $n = 3;
    my $r = \$n;
    $$r++;
    is($n, 4, '++ through a reference');
}

done_testing();
