# requires: inc list-ops modules
# Proxy constants of every table kind (integer, floating, unsigned,
# string, yes), the missing names, a value computed at boot, read-only
# values, and names the package declared or defined before the boot.
BEGIN {
    unshift @INC, substr($^X, 0, rindex($^X, '/')) . '/../lib/test';
    eval "sub ProxyExt::TQ_P_DECLARED; sub ProxyExt::TQ_P_DEFINED { 9 } sub ProxyExt::TQ_P_GONE { 3 }";
}
use ProxyExt;
require "./t/lib/test.tqk";

plan(21);

# Each kind as a stash entry first: a reference to a read-only value.
# (Names used in the source are named in strings: a name in the source
# is looked up, and so turned into a sub, when the script is compiled.)
foreach my $name (qw(TQ_P_INT TQ_P_NUM TQ_P_UNS TQ_P_TEXT CHAR_BIT TQ_P_COMPUTED)) {
    ok(ref($ProxyExt::{$name}) eq 'SCALAR', "$name is a proxy entry before its first use");
}
my @values = (
    ['TQ_P_INT', -5], ['LONG_MIN', '-9223372036854775808'], ['TQ_P_NUM', 2.5],
    ['DBL_MANT_DIG', 53], ['ULONG_MAX', '18446744073709551615'], ['TQ_P_UNS', 7],
    ['_PATH_DEVNULL', '/dev/null'], ['TQ_P_TEXT', 'text'], ['TQ_P_COMPUTED', 42],
);
is(join(',', map { eval "ProxyExt::$_->[0]()" } @values), join(',', map { $_->[1] } @values),
   'the values of every kind');
ok(ProxyExt::ULONG_MAX() == ~0, 'an unsigned value stays unsigned');
ok(eval '\ProxyExt::CHAR_BIT()' == \!!1, 'a yes name is the immortal true value');
ok(!eval '${\ ProxyExt::TQ_P_NUM()} = 1; 1' && $@ =~ /^Modification of a read-only value attempted/,
   'values are read-only');

# The missing names of every kind, after the value tables.
my @missing = qw(TQ_P_INT_NONE TQ_P_NUM_NONE TQ_P_TEXT_NONE TQ_P_YES_NONE TQ_P_GONE);
is(join(',', sort grep { $ExtUtils::Constant::ProxySubs::Missing{ProxyExt}{$_} } @missing),
   join(',', sort @missing), 'names the headers lack are recorded as missing');
is($ProxyExt::{TQ_P_INT_NONE}, '', 'a missing name is declared with the empty prototype');
is(ProxyExt::constant('TQ_P_NUM_NONE'), 'Your vendor has not defined ProxyExt macro TQ_P_NUM_NONE, used',
   'constant explains a missing name');
is(ProxyExt::constant('TQ_P_OTHER'), 'TQ_P_OTHER is not a valid ProxyExt macro', 'and an unknown one');
my @order = @{ ProxyExt::order() };
is(join(' ', @order),
   'TQ_P_INT LONG_MIN TQ_P_DECLARED TQ_P_NUM DBL_MANT_DIG TQ_P_DEFINED ULONG_MAX TQ_P_UNS '
   . '_PATH_DEVNULL TQ_P_TEXT CHAR_BIT '
   . 'TQ_P_INT_NONE TQ_P_NUM_NONE TQ_P_TEXT_NONE TQ_P_YES_NONE TQ_P_GONE',
   'the tables by kind: integer, floating, unsigned, string, yes, then missing');

# Names the package had before the boot.
ok(!grep({ ref(\$ProxyExt::{$_}) ne 'GLOB' } qw(TQ_P_DECLARED TQ_P_DEFINED)), 'both are real subs, not proxy entries');
is(eval 'ProxyExt::TQ_P_DECLARED()', 11, 'a declared name becomes a constant sub with its value');
is(eval 'ProxyExt::TQ_P_DEFINED()', 0.5, 'a defined one is replaced by the constant');
ok(exists(&ProxyExt::TQ_P_GONE) && !defined(&ProxyExt::TQ_P_GONE), 'a missing name loses its body');
ok(!eval { ProxyExt::TQ_P_GONE(); 1 }, 'and cannot be called');
ok(!eval { ProxyExt::constant(); 1 } && $@ =~ /^Usage: ProxyExt::constant\(sv\)/, 'constant takes one argument');
