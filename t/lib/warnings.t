# requires: warnings loops list-ops inc modules
# The warnings pragma: the masks it builds, categories switched on, off and
# made fatal, and the run-time checks for modules.
require "./t/lib/test.tqk";

my @warned;
$SIG{__WARN__} = sub { push @warned, $_[0] };

# Two bits per category (on at 2c, fatal at 2c+1), 12 bytes for 48; the
# masks grow beyond them for the categories modules register.
sub first12 { return substr(unpack("H*", $_[0]), 0, 24) }
my @layout = (
    [$warnings::Offsets{'all'}, 0, 'offset of all'],
    [$warnings::Offsets{'once'}, 28, 'offset of once'],
    [$warnings::Offsets{'uninitialized'}, 82, 'offset of uninitialized'],
    [$warnings::Offsets{'illegal_prototype'}, 94, 'offset of the last category'],
    [first12($warnings::Bits{'all'}), "55" x 12, 'all: every on bit'],
    [first12($warnings::DeadBits{'all'}), "aa" x 12, 'all: every fatal bit'],
    [first12($warnings::Bits{'once'}), "00000010" . "00" x 8, 'once: bit 28'],
    [first12($warnings::DeadBits{'once'}), "00000020" . "00" x 8, 'once fatal: bit 29'],
    [first12($warnings::Bits{'closure'}), "04" . "00" x 11, 'closure: bit 2'],
    [first12($warnings::Bits{'illegal_prototype'}), "00" x 11 . "40", 'the last category'],
);

# The compile-time mask each pragma line leaves.
my %mask;
BEGIN { $mask{none} = unpack("H*", ${^WARNING_BITS}) }
use warnings;
BEGIN { $mask{all} = unpack("H*", ${^WARNING_BITS}) }
no warnings 'once';
BEGIN { $mask{no_once} = unpack("H*", ${^WARNING_BITS}) }
no warnings;
BEGIN { $mask{off} = unpack("H*", ${^WARNING_BITS}) }
use warnings qw(void misc);
BEGIN { $mask{some} = unpack("H*", ${^WARNING_BITS}) }
use warnings FATAL => 'misc';
BEGIN { $mask{fatal} = unpack("H*", ${^WARNING_BITS}) }
no warnings;
my @masks = (
    [$mask{none}, "00" x 12, 'no pragma: all off'],
    [$mask{all}, "55" x 12, 'use warnings: all on'],
    [$mask{no_once}, "545555" . "45" . "55" x 8, "no warnings 'once': once and all off"],
    [$mask{off}, "00" x 12, 'no warnings: all off'],
    [$mask{some}, "00000001" . "00" x 7 . "04", 'void and misc'],
    [$mask{fatal}, "00000003" . "00" x 7 . "04", 'misc fatal'],
);

# Run-time effects: which warnings a statement issues.
sub warned_by {
    @warned = ();
    eval "#line 1 case\n" . $_[0] . "\n1;";
    return join('', @warned) . ($@ ? "died: $@" : '');
}
my $numeric = qq{Argument "abc" isn't numeric in addition (+) at case line 1.\n};
my @effects = (
    ['use warnings; my $x = "abc" + 1;', $numeric],
    ['use warnings; no warnings "numeric"; my $x = "abc" + 1;', ''],
    ['use warnings "misc"; my $x = "abc" + 1;', ''],
    ['use warnings; { no warnings; } my $x = "abc" + 1;', $numeric],
    ['use warnings FATAL => "numeric"; my $x = "abc" + 1; warn "not reached\n";', "died: $numeric"],
    ['use warnings FATAL => "all"; no warnings "numeric"; my $x = "abc" + 1;', ''],
    ['use warnings FATAL => "all", NONFATAL => "numeric"; my $x = "abc" + 1;', $numeric],
    ['use warnings "nonesuch";',
     "died: Unknown warnings category 'nonesuch' at case line 1.\nBEGIN failed--compilation aborted at case line 1.\n"],
);

# A module's own category, and the checks it makes for its caller.
{
    package Old::Mod;
    use warnings::register;
    sub f { warnings::warnif('deprecated', 'f is deprecated'); return 1 }
    sub g { warnings::warnif('g called'); return 1 }
    sub on { return warnings::enabled() }
}
my @checks = (
    ['use warnings; Old::Mod::f();', "f is deprecated at case line 1.\n"],
    ['use warnings; no warnings "deprecated"; Old::Mod::f();', ''],
    ['Old::Mod::f();', ''],
    ['use warnings "Old::Mod"; Old::Mod::g();', "g called at case line 1.\n"],
    ['use warnings; no warnings "Old::Mod"; Old::Mod::g();', ''],
    ['use warnings FATAL => "Old::Mod"; Old::Mod::g();', "died: g called at case line 1.\n"],
    ['use warnings; print Old::Mod::on() ? "" : "off";', ''],
    ['no warnings; print Old::Mod::on() ? "on" : "";', ''],
);

plan(@layout + @masks + @effects + @checks + 1);
foreach my $t (@layout, @masks) {
    is($t->[0], $t->[1], $t->[2]);
}
foreach my $t (@effects, @checks) {
    is(warned_by($t->[0]), $t->[1], $t->[0]);
}
ok(defined $warnings::Bits{'Old::Mod'} && $warnings::Offsets{'Old::Mod'} >= 96,
   'registered categories come after the built-in ones');
