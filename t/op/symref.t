# requires: programs loops list-ops
# Symbolic references: names used as references reach package variables,
# and under strict references they die with the exact message.
require "./t/lib/test.tqk";

our $sv = "scalar";
our @av = (1, 2);
our %hv = (k => "v");
sub named { return "sub:@_" }
my $n = "sv";
is(${"sv"}, "scalar", "\${name}");
is(${$n}, "scalar", "\${\$name}");
is(join(",", @{"av"}), "1,2", "\@{name}");
is(${"hv"}{k}, "v", "\${name}{key}");
is(&{"named"}(1), "sub:1", "&{name}(...)");
${"main::made"} = 3;
our $made;
is($made, 3, "assigning through a name creates the variable");
is(${*sv}, "scalar", "a glob as a scalar reference");
is(*{"av"}{ARRAY}, \@av, "*{name}");
my $gr = \*hv;
is(*{$gr}{HASH}, \%hv, "*{\$globref}");
ok(!defined ${"never_seen_before"}, "an unknown name reads undef");

sub strict_err {
    my ($code, $what) = @_;
    my $r = eval { $code->(); 1 };
    return $r ? "lived" : $@;
}
BEGIN { $^H |= 0x2 }
my $name = "sv";
my $long = "x" x 40;
my @cases = (
    [ sub { my $v = ${$name} }, "Can't use string (\"sv\") as a SCALAR ref while \"strict refs\" in use", __LINE__ ],
    [ sub { my @v = @{$name} }, "Can't use string (\"sv\") as an ARRAY ref while \"strict refs\" in use", __LINE__ ],
    [ sub { my %v = %{$name} }, "Can't use string (\"sv\") as a HASH ref while \"strict refs\" in use", __LINE__ ],
    [ sub { my $v = *{$name} }, "Can't use string (\"sv\") as a symbol ref while \"strict refs\" in use", __LINE__ ],
    [ sub { my $v = ${$long} }, "Can't use string (\"" . ("x" x 32) . "\"...) as a SCALAR ref while \"strict refs\" in use", __LINE__ ],
    [ sub { my $u; my $v = ${$u} }, "Can't use an undefined value as a SCALAR reference", __LINE__ ],
    [ sub { my $u; my @v = @{$u} }, "Can't use an undefined value as an ARRAY reference", __LINE__ ],
);
my $i = 0;
for my $c (@cases) {
    is(strict_err($c->[0]), "$c->[1] at " . __FILE__ . " line $c->[2].\n", "strict refs case " . ++$i);
}
ok(strict_err(sub { my $v = ${\"ok"} }) eq "lived", "real references still work");
done_testing();
