# requires: programs modules
# Optrix package functions: op numbers and names, the key hash, the quoting
# functions, cast_I32, the walk-debug flag, the roots, and the constants
# with their EXPORT_OK order.
require "./t/lib/test.tqk";
use Optrix qw(opnumber ppname hash cast_I32 cstring tarqstring cchar walkoptree_debug main_root main_start
              main_cv svref_2object class);

my $maxo = 0;
$maxo++ while defined ppname($maxo);

# [expression, result, expected]
my @cases = (
    ['opnumber entersub',      opnumber('entersub'),       173],
    ['opnumber pp_entersub',   opnumber('pp_entersub'),    173],
    ['opnumber null',          opnumber('null'),           0],
    ['opnumber unknown',       opnumber('no_such_op'),     -1],
    ['opnumber bare pp_',      opnumber('pp_'),            -1],
    ['ppname 0',               ppname(0),                  'pp_null'],
    ['ppname 173',             ppname(173),                'pp_entersub'],
    ['ppname -1',              ppname(-1),                 undef],
    ['ppname maxo',            ppname($maxo),              undef],
    ['hash empty',             hash(''),                   '0x0'],
    ['hash abc',               hash('abc'),                '0xed131f5b'],
    ['hash hello world',       hash('hello world'),        '0x3e4a5a57'],
    ['cstring undef',          cstring(undef),             '0'],
    ['cstring plain',          cstring('ab'),              '"ab"'],
    ['cstring quote, bslash',  cstring("a\"b\\c"),         '"a\\"b\\\\c"'],
    ['cstring ??=',            cstring('??='),             '"\\077?="'],
    ['cstring ?? alone',       cstring('??'),              '"??"'],
    ['cstring $ and @',        cstring('$x@y'),            '"$x@y"'],
    ['cstring escapes',        cstring("\n\r\t\a\b\f\x0b"), '"\\n\\r\\t\\a\\b\\f\\v"'],
    ['cstring high byte',      cstring("\xff\x01"),        '"\\377\\001"'],
    ['tarqstring $ and @',     tarqstring('$x@y'),         '"\\$x\\@y"'],
    ['tarqstring ??=',         tarqstring('??='),          '"??="'],
    ['tarqstring vtab',        tarqstring("\x0b"),         '"\\013"'],
    ['tarqstring utf8',        tarqstring("\x{263a}\$\n\\"), '"\\x{263a}\\$\\n\\\\"'],
    ['tarqstring undef',       tarqstring(undef),          '0'],
    ['cchar empty',            cchar(''),                  "'\\000'"],
    ['cchar quote',            cchar("'"),                 "'\\''"],
    ['cchar backslash',        cchar("\\x"),               "'\\\\'"],
    ['cchar vtab',             cchar("\x0b"),              "'\\v'"],
    ['cchar letter',           cchar('qz'),                "'q'"],
    ['cchar high byte',        cchar("\x80"),              "'\\200'"],
    ['cast_I32 small',         cast_I32(-5),               -5],
    ['cast_I32 2**31',         cast_I32(2147483648),       -2147483648],
    ['cast_I32 2**32+5',       cast_I32(4294967301),       5],
    ['cast_I32 -2**31-1',      cast_I32(-2147483649),      2147483647],
);

my @names = qw(CVf_ANON CVf_CLONE CVf_CLONED CVf_CONST CVf_LVALUE CVf_METHOD CVf_NODEBUG CVf_UNIQUE
               CVf_WEAKOUTSIDE GVf_IMPORTED_AV GVf_IMPORTED_CV GVf_IMPORTED_HV GVf_IMPORTED_SV HEf_SVKEY);
plan(@cases + 14);

for my $c (@cases) {
    is($c->[1], $c->[2], $c->[0]);
}

is(join(',', Optrix::OPf_KIDS(), Optrix::SVf_IVisUV(), Optrix::HEf_SVKEY(), Optrix::RXf_NULL(), Optrix::G_ARRAY()),
   '4,-2147483648,-2,-2147483648,3', 'constants, sign-extended from 32 bits');
is(join(' ', @Optrix::EXPORT_OK[0 .. $#names]), "@names", 'EXPORT_OK starts with the constants in order');
is($Optrix::EXPORT_OK[217], 'RXf_NULL', 'the last constant');
ok(!(grep { $_ eq 'svref_2object' } @Optrix::EXPORT_OK[0 .. 217]) ? 1 : 0, 'no function among the constants');
is(scalar(grep { defined &{"Optrix::$_"} } @Optrix::EXPORT_OK[0 .. 217]), 218, 'every constant is a sub');

# The walk-debug flag: set by a true argument, never cleared.
is(walkoptree_debug(), 0, 'walkoptree_debug starts clear');
walkoptree_debug(1);
walkoptree_debug(0);
is(walkoptree_debug(), 1, 'a false argument leaves it set');

is(main_root()->name, 'leave', 'main_root');
is(main_start()->name, 'enter', 'main_start');
is(class(main_cv()), 'CV', 'main_cv');
is(join(',', map { class($_) } Optrix::sv_undef(), Optrix::threadsv_names()), 'SPECIAL', 'threadsv_names is empty');
my $x = 1;
is(Optrix::address($x), ${ svref_2object(\$x) }, 'address: of the argument itself');
ok(!eval { Optrix::opnumber(); 1 } && $@ =~ /^Usage: Optrix::opnumber\(name\)/ ? 1 : 0, 'usage message');
ok(!eval { Optrix::walkoptree('x', 'name'); 1 } && $@ =~ /^opsv is not a reference/ ? 1 : 0,
   'walkoptree of a non-reference');
