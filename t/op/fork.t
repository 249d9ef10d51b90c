# requires: io
# fork, wait and waitpid: pids, $? and $$ in the child.
require "./t/lib/test.tqk";
plan(9);

my $parent = $$;
pipe(R, W);
my $pid = fork();
if ($pid == 0) {
    close(R);
    print W "child $$\n";
    close(W);
    exec("sh", "-c", "exit 5");
}
close(W);
ok($pid > 0, "the parent gets the child's pid");
my $line = <R>;
isnt($line, "child $parent\n", "\$\$ is the child's own pid in the child");
is($line, "child $pid\n", "and equals what fork returned");
is(waitpid($pid, 0), $pid, "waitpid returns the pid");
is($?, 1280, "exit code 5 in \$?");
is(wait(), -1, "wait without children gives -1");
is($?, -1, "and \$? -1");

$pid = fork();
if ($pid == 0) {
    exec("sleep", "1");
}
is(waitpid($pid, 1), 0, "a non-blocking waitpid of a running child gives 0");
is(wait(), $pid, "wait returns the child that ended");
