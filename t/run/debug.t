# The debugging flags from the language: $^D keeps the bits the flag word
# shows, programs run unchanged whatever the flags are, and -D (which needs
# a build with debugging support) warns and goes on.
require "./t/lib/test.tqk";
plan(9);

my @cases = (
    [0, 0, "zero"],
    [0x40, 64, "the profile bit"],
    [0x0A, 10, "stack and trace bits"],
    [-1, 0x03FEEFFF, "only the shown bits read back"],
    [0x80000, 0x80000, "the debugger-package bit"],
);
for my $c (@cases) {
    $^D = $c->[0];
    is($^D, $c->[1], "\$^D: $c->[2]");
}

$^D = 0x4A;
my $sum = 0;
$sum += $_ for 1 .. 10;
is($sum, 55, "a program runs with the flags set");
$^D = 0;

my $warning = "Recompile tarq with -DDEBUGGING to use -D switch (did you mean -d ?)\n";
my $out = `$^X -Dx -e "print 7" 2>&1`;
is($out, $warning . "7", "-D warns and the program runs");
$out = `$^X -X -D -e "print 8" 2>&1`;
is($out, "8", "-X silences the warning");
$out = `$^X -D1 -le "print \$^D" 2>&1`;
is($out, $warning . "0\n", "-D sets no flags");
