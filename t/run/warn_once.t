# Under -w (or a warnings pragma that covers "once") a name the program
# uses only once is reported after compilation, at the line that used it;
# names used twice, declared, special, or used under no warnings 'once'
# are not.
require "./t/lib/test.tqk";

my $prog = "t/run/tmp-warn-once-$$.tq";
open my $fh, '>', $prog or die "$prog: $!";
print $fh <<'PROG';
$twice = 1; $twice++;
our $declared = 1;
use vars qw($predeclared); $predeclared = 1;
@ISA = (); $VERSION = 1;
$typo = 1;
{ no warnings 'once'; $quiet = 1; }
$Other::name = 2;
print FH "x" if $twice > 5;
print "ran\n";
PROG
close $fh;

sub run_sorted { my $out = `$^X @_ $prog 2>&1`; return join "", sort split /^/, $out }
is(run_sorted("-w"),
   join("", sort "ran\n",
        "Name \"main::typo\" used only once: possible typo at $prog line 5.\n",
        "Name \"Other::name\" used only once: possible typo at $prog line 7.\n",
        "Name \"main::FH\" used only once: possible typo at $prog line 8.\n"),
   "-w names each name used once, at its line");
is(run_sorted(""), "ran\n", "without warnings nothing is said");
is(run_sorted("-Mwarnings"), run_sorted("-w"), "the warnings pragma for the whole file says the same");
unlink $prog;
done_testing();
