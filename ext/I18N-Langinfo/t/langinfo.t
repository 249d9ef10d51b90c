# requires: programs modules patterns
# I18N::Langinfo in the C locale: items by their codes, the codes by name
# against the headers' values, unknown names and codes.
# The C locale: the interpreter takes its locale from the environment
# when it starts, so the test runs itself again under LC_ALL=C.
BEGIN {
    if (($ENV{LC_ALL} // '') ne 'C') {
        $ENV{LC_ALL} = 'C';
        exec($^X, $0) or die "exec: $!";
    }
}
require "./t/lib/test.tqk";
use I18N::Langinfo qw(langinfo CODESET DAY_1 DAY_7 ABMON_12 MON_1 RADIXCHAR D_FMT YESEXPR);

plan(9);

my @items = ([CODESET, 'ANSI_X3.4-1968'], [DAY_1, 'Sunday'], [DAY_7, 'Saturday'], [ABMON_12, 'Dec'],
             [MON_1, 'January'], [RADIXCHAR, '.'], [D_FMT, '%m/%d/%y'], [YESEXPR, '^[yY]']);
is(join('|', map { langinfo($_->[0]) } @items), join('|', map { $_->[1] } @items), 'items of the C locale');
# The codes are this system's (the category in the high bits).
is(join(',', CODESET, DAY_1, ABMON_12), join(',', 14, 0x20007, 0x20000 + 25), 'item codes from the headers');
my @pair = I18N::Langinfo::constant('DAY_3');
ok(!defined($pair[0]) && $pair[1] == DAY_1() + 2, 'constant gives undef and the code');
is(scalar(my @one = I18N::Langinfo::constant('FOO')), 1, 'an unknown name gives one value');
is(I18N::Langinfo::constant('FOO'), 'FOO is not a valid I18N::Langinfo macro', 'the not-valid message');
ok(!eval { I18N::Langinfo::NOSUCH(); 1 } && $@ =~ /^NOSUCH is not a valid I18N::Langinfo macro at /,
   'an unknown constant dies');
is(langinfo(0x7fff0000), '', 'a code the system does not know gives its empty text');
ok(!eval { &langinfo(); 1 } && $@ =~ /^Usage: I18N::Langinfo::langinfo\(code\)/, 'langinfo takes one argument');
ok(!eval { &I18N::Langinfo::constant(1, 2); 1 } && $@ =~ /^Usage: I18N::Langinfo::constant\(sv\)/,
   'constant takes one argument');
