# requires: programs modules loops sub-refs patterns
# Devel::Shimkit's formatted output and display tests: the system
# library's formatted prints and bounded copies, the interpreter's
# formatting into values (handed-on argument lists, set magic, %-p), the
# display helpers, and a die with a formatted number.
require "./t/lib/test.tqk";
use Devel::Shimkit;

sub show { return join(",", map { defined $_ ? "'$_'" : 'undef' } @_); }

my @cases = (
    ['my_sprintf', [], "'8','foobar42'"],
    ['my_snprintf', [], "'8','foobar42'"],
    ['my_strlfunc', [], "'3','foo','6','foobar','9','foobarb','10','1234567','4','1234','16','1234567'"],
    ['vnewSVpvf', [], "'Tarq-42'"],
    ['sv_vcatpvf', ["x"], "'xTarq-42'"],
    ['sv_vsetpvf', ["x"], "'Tarq-42'"],
    ['SVf', [42], "'[42]'"],
    ['SVf', ["a b"], "'[a b]'"],
    ['SVf', [undef], "'[]'"],
    ['pv_escape_can_unicode', [], "'1'"],
    ['pv_pretty', [], join(",", map { ("'$_'") x 2 }
        'foobarbaz', '<leftpv_p\retty\nright>', 'N\375 Batter\355', '\301g\346tis Byrju...')],
    ['pv_display', [], join(",", map { ("'$_'") x 2 } '"foob\0rbaz"\0', '"pv_di"...\0')],
);

# The setters and appenders work on the caller's variable.
my @in_place = (
    ['sv_catpvf_mg', "a", "aTarq-42"],
    ['Tarq_sv_catpvf_mg', "a", "a-Tarq-43"],
    ['sv_catpvf_mg_nocontext', "a", "a-Tarq-44"],
    ['sv_setpvf_mg', "a", "abc-42"],
    ['Tarq_sv_setpvf_mg', "a", "foo-43"],
    ['sv_setpvf_mg_nocontext', 1, "bar-44"],
);

# croak_NVgf: twenty significant digits and a newline, no location.
my @numbers = ([1.5, "1.5\n"], [0.1, "0.10000000000000000555\n"], ["1e300", "1.0000000000000000525e+300\n"],
               [-2, "-2\n"]);

plan(@cases + @in_place + @numbers + 3);

for my $c (@cases) {
    my ($name, $args, $want) = @$c;
    my $f = \&{"Devel::Shimkit::$name"};
    is(show($f->(@$args)), $want, "$name");
}

for my $c (@in_place) {
    my ($name, $start, $want) = @$c;
    my $f = \&{"Devel::Shimkit::$name"};
    my $v = $start;
    my @r = $f->($v);
    is(@r . ":$v", "0:$want", "$name");
}

for my $c (@numbers) {
    eval { Devel::Shimkit::croak_NVgf($c->[0]) };
    is($@, $c->[1], "croak_NVgf($c->[0])");
}

my $ref = [];
is(Devel::Shimkit::SVf($ref), "[$ref]", 'SVf of a reference: its string form');
my $orig = "keep";
Devel::Shimkit::sv_vcatpvf($orig);
is($orig, "keep", 'sv_vcatpvf works on a copy');

package Counter;
sub TIESCALAR { my $v = "t"; return bless \$v, shift }
sub FETCH { return ${$_[0]} }
sub STORE { $main::stores++; ${$_[0]} = $_[1] }
package main;
our $stores = 0;
tie my $tied, 'Counter';
Devel::Shimkit::sv_catpvf_mg($tied);
is("$stores:$tied", "1:tTarq-42", 'sv_catpvf_mg runs set magic once');
