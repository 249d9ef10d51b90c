# requires: programs modules loops sub-refs patterns
# Devel::Shimkit's frame: the per-module context, the constant subs made
# by the helper copies of the three source files, the signal options they
# all see, and the usage check of every function.
require "./t/lib/test.tqk";
use Devel::Shimkit;

# The context integer is 42 after loading; MY_CXT_1 compares and adds 1.
my @cxt = (
    ['MY_CXT_1', 1], ['MY_CXT_CLONE', 42], ['MY_CXT_2', 1], ['MY_CXT_1', 0],
    ['MY_CXT_2', 0], ['MY_CXT_CLONE', 42], ['MY_CXT_2', 0],
);

# Functions called with one argument too many or too few, and the usage
# text each dies with.
my @usage = (
    ['MY_CXT_1', [1], '()'],
    ['compare_TQ_signals', [1], '()'],
    ['call_newCONSTSUB_2', [1], '()'],
    ['newSVuv', [], '(uv)'],
    ['TestSvUV_set', [1, 2, 3], '(sv, val)'],
    ['SvPV_renew', [1, 2], '(sv, nlen, insv)'],
    ['call_sv', [1], '(sv, flags, ...)'],
    ['load_module', [1, 2], '(flags, name, version, ...)'],
    ['dXSTARG', [], '(iv)'],
);

plan(@cxt + 5 + 2 * @usage + 3);

for my $c (@cxt) {
    my $f = \&{"Devel::Shimkit::$c->[0]"};
    is($f->(), $c->[1], "$c->[0] gives $c->[1]");
}

ok(!defined(&Devel::Shimkit::test_value_1) && !defined(&Devel::Shimkit::test_value_3),
   'no constant subs before the helpers run');
Devel::Shimkit::call_newCONSTSUB_1();
Devel::Shimkit::call_newCONSTSUB_2();
Devel::Shimkit::call_newCONSTSUB_3();
is(join(",", Devel::Shimkit::test_value_1(), Devel::Shimkit::test_value_2(), Devel::Shimkit::test_value_3()),
   "1,2,3", 'each file defines its own constant sub');
{
    local $SIG{__WARN__} = sub { };
    Devel::Shimkit::call_newCONSTSUB_2();
}
is(Devel::Shimkit::test_value_2(), 2, 'a second definition keeps the value');
is(Devel::Shimkit::compare_TQ_signals(), 1, 'the three files see the same signal options');
{
    local $ENV{TARQ_SIGNALS} = "unsafe";
    my $out = `$^X -e "use Devel::Shimkit; print Devel::Shimkit::compare_TQ_signals()"`;
    is($out, "1", 'also with unsafe signals');
}

for my $u (@usage) {
    my ($name, $args, $params) = @$u;
    my $f = \&{"Devel::Shimkit::$name"};
    my $ok = eval { $f->(@$args); 1 };
    ok(!$ok, "$name with " . @$args . " arguments dies");
    my $want = "Usage: Devel::Shimkit::$name$params at ";
    is(substr($@, 0, length $want), $want, "$name: the usage text");
}

# Open-ended parameter lists take more; dXSTARG and dAXMARK use the first
# argument as given.
is(join(",", Devel::Shimkit::call_sv(sub { scalar @_ }, 2, 1, 2, 3)), "3,1", 'call_sv passes on any number');
is(Devel::Shimkit::dXSTARG(41, 'extra'), 42, 'dXSTARG ignores extra arguments');
is(Devel::Shimkit::dAXMARK(43, 'extra'), 42, 'dAXMARK ignores extra arguments');
