# requires: modules io programs
# IPC::Open2 and IPC::Open3: the three pipes, errors on the output pipe
# when CHLD_ERR is false, handles given as variables, globs and names,
# the "<&" and ">&" forms, a command through the shell, the writer flushed
# at every print, the failed exec reported here, and the child left for
# the caller to reap.
require "./t/lib/test.tqk";
use IPC::Open3;
use IPC::Open2;
use Symbol qw(gensym);
use File::Temp qw(tempdir);

alarm 60;    # a pipe left open by mistake would hang the test
my $dir = tempdir(CLEANUP => 1);
my $echo = 'while (<STDIN>) { print "out:$_"; print STDERR "err:$_" } exit 7';

my $err = gensym;
my $pid = open3(my $in, my $out, $err, $^X, '-e', $echo);
ok($pid > 0 && ref($in) eq 'GLOB' && ref($out) eq 'GLOB' ? 1 : 0, 'open3 fills the undefined variables with handles');
print $in "a\nb\n";
close $in;
my @out = <$out>;
my @err = <$err>;
is(join('', @out) . '|' . join('', @err), "out:a\nout:b\n|err:a\nerr:b\n", 'the input, output and error pipes');
is(waitpid($pid, 0), $pid, 'the caller reaps the child');
is($? >> 8, 7, 'and gets its status');

$pid = open3(my $in2, my $out2, undef, $^X, '-e', '$| = 1; print "1\n"; print STDERR "2\n"; print "3\n"');
close $in2;
is(join('', <$out2>), "1\n2\n3\n", 'CHLD_ERR undef: errors come on the output pipe');
waitpid($pid, 0);
$pid = open3(\*IN3, \*OUT3, \*OUT3, $^X, '-e', 'print STDERR "e\n"');
close IN3;
is(join('', <OUT3>), "e\n", 'the same handle for output and error: one pipe');
waitpid($pid, 0);

# handles by name, in the caller's package
$pid = open3('WR', 'RD', 'ER', $^X, '-e', 'print uc <STDIN>; print STDERR "x"');
print WR "name\n";
close WR;
is(<RD> . <ER>, "NAME\nx", 'handles named by strings');
waitpid($pid, 0);

# "<&" and ">&"
open(my $src, '>', "$dir/src") or die;
print $src "from a file\n";
close $src;
open(FROMFILE, '<', "$dir/src") or die;
$pid = open3('<&FROMFILE', my $out4, undef, $^X, '-e', 'print "read:", <STDIN>');
is(<$out4>, "read:from a file\n", '"<&NAME": the child reads that handle');
ok(!defined fileno(FROMFILE) ? 1 : 0, 'which is closed here');
waitpid($pid, 0);
open(TOFILE, '>', "$dir/dst") or die;
$pid = open3(my $in5, '>&TOFILE', undef, $^X, '-e', 'print "written:", <STDIN>');
print $in5 "line\n";
close $in5;
waitpid($pid, 0);
close TOFILE;
open(my $dst, '<', "$dir/dst") or die;
is(<$dst>, "written:line\n", '">&NAME": the child writes to that handle');
close $dst;

# open2: reader first; errors where ours go
open(my $saved, '>&', \*STDERR) or die;
open(STDERR, '>', "$dir/errors") or die;
$pid = open2(my $rd, my $wr, $^X, '-e', '$| = 1; while (<STDIN>) { print "echo:$_"; print STDERR "seen\n" }');
# Reading an answer before closing the writer needs each print flushed.
print $wr "one\n";
my $first = <$rd>;
print $wr "two\n";
my $second = <$rd>;
close $wr;
waitpid($pid, 0);
open(STDERR, '>&', $saved) or die;
is("$first$second", "echo:one\necho:two\n", 'open2: one line at a time, the writer flushed at every print');
open(my $ef, '<', "$dir/errors") or die;
is(join('', <$ef>), "seen\nseen\n", 'the child\'s errors went to our standard error');
close $ef;
$pid = open2(my $rd2, my $wr2, 'echo a b | tr a-z A-Z');
close $wr2;
is(<$rd2>, "A B\n", 'a command of one string goes through the shell');
waitpid($pid, 0);

# '-': a fork without exec
$pid = open3(my $in6, my $out6, undef, '-');
if (!$pid) {
    my $line = <STDIN>;
    print "child:$line";
    require POSIX;
    POSIX::_exit(0);
}
print $in6 "hi\n";
is(<$out6>, "child:hi\n", "the command '-' forks and gives 0 in the child");
waitpid($pid, 0);

# failures
ok(!eval { open3(my $i, my $o, undef, "$dir/no-such-program", 'arg'); 1 }
   && $@ eq "open3: exec of $dir/no-such-program arg failed: No such file or directory at $0 line " . (__LINE__ - 1) . ".\n" ? 1 : 0,
   'a command that cannot run dies here, at the caller\'s line');
ok(!eval { open2(my $o, my $i, "$dir/no-such-program"); 1 } && $@ =~ /^open2: exec of \S+ failed: No such file or directory at / ? 1 : 0,
   'open2 says open2');
is(waitpid(-1, 0), -1, 'the failed child was reaped');
ok(!eval { open3(my $i, my $o, undef); 1 } && $@ =~ /^open3\(\): not enough arguments at / ? 1 : 0, 'no command dies');
done_testing();
