# requires: programs modules loops patterns io filesys
# Devel::Subtimer under tarq -d:Subtimer: the profile file of small
# programs, compared as text once the times are masked (time records
# dropped, tick counts replaced by N): definitions before first events,
# calls, returns, gotos and unwinding by die, hexadecimal ids, the totals
# over the placeholder; unbuffered writing; a forked child that writes
# nothing; END blocks; and write failures that leave the totals blank.
require "./t/lib/test.tqk";
use Errno qw(ENOSPC);
use Cwd qw(getcwd);

my $dir = "/tmp/tq_subtimer_$$";
mkdir $dir or die "mkdir $dir: $!";
my $out = "$dir/prof.out";

# Runs the program text under the profiler; gives back the exit status,
# standard output and standard error, and the profile file's text.
sub profile {
    my ($text, $env, $prefix) = @_;
    open(my $fh, '>', "$dir/prog.tq") or die;
    print $fh $text;
    close $fh;
    unlink $out;
    $env = '' unless defined $env;
    $prefix = '' unless defined $prefix;
    my $stdout = `$prefix env TARQ_SUBTIMER_OUT_FILE_NAME='$out' $env '$^X' -d:Subtimer '$dir/prog.tq' 2>'$dir/err'`;
    my $status = $? >> 8;
    local $/;
    open(my $e, '<', "$dir/err") or die;
    my $err = <$e>;
    close $e;
    my $prof;
    if (open(my $p, '<', $out)) {
        $prof = <$p>;
        close $p;
    }
    return ($status, $stdout, $err, $prof);
}

# The totals line keeps the placeholder's width (shown as [240]).
sub mask {
    my ($prof) = @_;
    $prof =~ s/^(\$rrun_utime=-?\d+; \$rrun_stime=-?\d+; \$rrun_rtime=-?\d+;\n\$total_marks=\d+)( *)\n/
        "$1 [" . (length($1) + length($2)) . "]\n"/me;
    $prof =~ s/^\@ \d+ \d+ \d+\n//mg;
    # Calibration can come out below zero on a busy machine.
    $prof =~ s/(\$\w+time)=-?\d+/$1=N/g;
    return $prof;
}

# The header and the totals as a run with $marks events leaves them.
sub framed {
    my ($marks, $part2) = @_;
    my $totals = "\$rrun_utime=N; \$rrun_stime=N; \$rrun_rtime=N;\n\$total_marks=$marks";
    return "#fOrTyTwO\n\$hz=100;\n\$XS_VERSION='Subtimer 20080331.00';\n# All values are given in HZ\n"
        . "\$over_utime=N; \$over_stime=N; \$over_rtime=N;\n\$over_tests=10000;\n"
        . $totals . " [240]\n\nPART2\n" . $part2;
}

my $calls = <<'P';
sub inner { return $_[0] + 1 }
sub outer { my $x = inner(1); return inner($x) }
sub jump { goto &inner }
my $r = outer();
my $ref = \&inner;
$ref->(1);
my $glob = *inner;
&$glob(2);
jump(3);
my $anon = sub { 1 };
$anon->();
sub s6 {1} sub s7 {1} sub s8 {1} sub s9 {1} sub s10 {1}
s6(); s7(); s8(); s9(); s10();
print "r=$r\n";
P
my $calls_part2 = "& 2 main outer\n+ 2\n& 3 main inner\n+ 3\n- 3\n+ 3\n- 3\n- 2\n"
    . "+ 3\n- 3\n+ 3\n- 3\n& 4 main jump\n+ 4\n* 3\n- 4\n& 5 main __ANON__\n+ 5\n- 5\n"
    . "& 6 main s6\n+ 6\n- 6\n& 7 main s7\n+ 7\n- 7\n& 8 main s8\n+ 8\n- 8\n& 9 main s9\n+ 9\n- 9\n"
    . "& a main s10\n+ a\n- a\n";
my $dies = "sub a1 { a2() } sub a2 { a3() } sub a3 { die \"x\\n\" }\neval { a1() };\nprint \$\@;\n";
my $dies_part2 = "& 2 main a1\n+ 2\n& 3 main a2\n+ 3\n& 4 main a3\n+ 4\n/ 4\n/ 3\n/ 2\n";
my $fork = <<'P';
sub kid { 1 } sub parent_sub { 1 }
my $pid = fork;
die "fork: $!" unless defined $pid;
if (!$pid) { kid() for 1 .. 5; exit 0 }
waitpid($pid, 0);
parent_sub();
P
my $fork_part2 = "& 2 main parent_sub\n+ 2\n- 2\n";

# program, environment, exit status, standard output, masked profile, name
my @runs = (
    ["my \$x = 1;\n", '', 0, '', framed(0, ''), 'a run that calls no sub'],
    [$calls, '', 0, "r=3\n", framed(25, $calls_part2), 'calls by name, reference, glob, goto and anonymous; id 10 is a'],
    [$calls, 'TARQ_SUBTIMER_BUFFER=0', 0, "r=3\n", framed(25, $calls_part2), 'the same unbuffered'],
    [$calls, 'TARQ_SUBTIMER_BUFFER=3', 0, "r=3\n", framed(25, $calls_part2), 'the same with a buffer written every few events'],
    [$dies, '', 0, "x\n", framed(6, $dies_part2), 'a die through three levels gives three die events'],
    [$fork, '', 0, '', framed(2, $fork_part2), 'a forked child writes nothing (buffered)'],
    [$fork, 'TARQ_SUBTIMER_BUFFER=0', 0, '', framed(2, $fork_part2), 'a forked child writes nothing (unbuffered)'],
    ["sub fin { 1 }\nEND { fin() }\nexit 3;\n", '', 3, '', framed(4, "& 2 main END\n+ 2\n& 3 main fin\n+ 3\n- 3\n- 2\n"),
     'END blocks are profiled and the totals written once, after them'],
);
plan(2 * @runs + 8);
for my $run (@runs) {
    my ($text, $env, $want_status, $want_out, $want_prof, $name) = @$run;
    my ($status, $stdout, $err, $prof) = profile($text, $env);
    is("$status|$stdout|$err", "$want_status|$want_out|", "$name: the program's own output and status");
    my $masked = defined $prof ? mask($prof) : undef;
    $masked =~ s/^\+ & Devel::Subtimer::write\n- & Devel::Subtimer::write\n//mg if defined $masked;
    is($masked, $want_prof, "$name: the profile");
}

# A run killed before its end: unbuffered, its events are in the file;
# either way the totals placeholder stays blank.
my $killed = "sub step { 1 }\nstep() for 1 .. 3;\nkill 'KILL', \$\$;\n";
my $blank = ' ' x 240;
my ($status, $stdout, $err, $prof) = profile($killed, 'TARQ_SUBTIMER_BUFFER=0');
ok(mask($prof) =~ /\n\$over_tests=10000;\n$blank\n\nPART2\n& 2 main step\n(\+ 2\n- 2\n){3}\z/ ? 1 : 0,
   'unbuffered, every event is written at once (a killed run keeps them)');
($status, $stdout, $err, $prof) = profile($killed, '');
ok(mask($prof) =~ /\n\$over_tests=10000;\n$blank\n\nPART2\n\z/ ? 1 : 0,
   'buffered, a killed run leaves only the header and the blank totals');

# The default file name, in the current directory.
open(my $fh, '>', "$dir/plain.tq") or die;
print $fh "sub one { 1 } one();\n";
close $fh;
unlink "$dir/tmon.out", $out;
my $tarq = $^X =~ m{^/} ? $^X : getcwd() . "/$^X";
system("cd '$dir' && '$tarq' -d:Subtimer plain.tq");
ok(-s "$dir/tmon.out" && !-e $out ? 1 : 0, 'without a file name the profile is tmon.out');

# Write failures: an output that takes nothing stops the run at start-up;
# a file that stops growing halfway leaves the totals blank, and the run
# says so on standard error and in its exit status.
($status, $stdout, $err, $prof) = profile("print \"ran\\n\";\n", "TARQ_SUBTIMER_OUT_FILE_NAME=/dev/full");
my $enospc = ENOSPC;
ok($status != 0 && $stdout eq '' && $err =~ /^Subtimer: unable to write '\/dev\/full', errno = $enospc\n/ ? 1 : 0,
   'an output that cannot take the header stops the run');
{
    local $SIG{XFSZ} = 'IGNORE';
    for my $env ('TARQ_SUBTIMER_BUFFER=0', '') {
        ($status, $stdout, $err, $prof) = profile("sub s1 { 1 }\ns1() for 1 .. 2000;\nprint \"done\\n\";\n", $env, 'ulimit -f 1 &&');
        ok($status == 1 && $stdout eq "done\n" && $err =~ /^Subtimer: error writing '\Q$out\E': .*; the profile is incomplete\n/
           && $err =~ /\nSubtimer: the profile '\Q$out\E' is incomplete: .*\n\z/ && index($prof, "\n$blank\n\nPART2\n") > 0 ? 1 : 0,
           "a write that fails halfway is reported and the totals stay blank ($env)");
    }
}

# Without the debugger switch the module refuses to load.
my $plain = `'$^X' -e 'use Devel::Subtimer; print "ran\\n"' 2>&1`;
ok($plain =~ /^Subtimer: run tarq with -d to use Subtimer\.\n/ && $plain !~ /ran/ ? 1 : 0,
   'loading the profiler without -d dies');
ok(`env TARQ_SUBTIMER_OUT_FILE_NAME='$out' '$^X' -d:Subtimer -e 'print defined(&Devel::Subtimer::NONESUCH_noxs) ? "yes" : "no"' 2>&1` eq 'yes' ? 1 : 0,
   'the language half defines the calibration sub');

unlink $out, "$dir/prog.tq", "$dir/err", "$dir/plain.tq", "$dir/tmon.out";
rmdir $dir;
