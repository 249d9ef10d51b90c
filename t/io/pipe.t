# requires: io
# Pipes to and from commands: the two-argument, three-argument and list
# forms, forked opens, and the child's status from close.
require "./t/lib/test.tqk";
plan(16);

ok(open(P, "echo hello; exit 3 |"), "two-argument pipe from a shell command");
is(scalar(<P>), "hello\n", "its output");
ok(!close(P), "close of a failed child is false");
is($?, 768, "exit code 3 gives 768");

open(P, "-|", "sh", "-c", 'kill -9 $$');
close(P);
is($?, 9, "a child killed by signal 9 gives 9");

open(P, "-|", "echo", "a;b", '$HOME');
is(scalar(<P>), "a;b \$HOME\n", "the list form passes no shell");
ok(close(P), "close of a successful child");
is($?, 0, "status 0");

open(P, "echo one; echo two |");
my @lines = <P>;
close(P);
is(join("", @lines), "one\ntwo\n", "list context reads all records");

my $dir = "t/io/tmp-pipe-$$";
system("mkdir", "-p", $dir);
ok(open(W, "|-", "cat > $dir/out"), "three-argument pipe to a command");
print W "written\n";
close(W);
open(IN, "<", "$dir/out");
is(scalar(<IN>), "written\n", "the command got the output");
close(IN);

ok(open(W, "| cat >> $dir/out"), "two-argument pipe to a command");
print W "more\n";
close(W);
open(IN, "<", "$dir/out");
my @all = <IN>;
is(scalar(@all), 2, "second write arrived");
close(IN);

# A forked open returns the child's pid in the parent and 0 in the child.
my $pid = open(KID, "-|");
if ($pid == 0) {
    print "from the child\n";
    exec("true");
}
ok($pid > 0, "parent gets the child's pid");
is(scalar(<KID>), "from the child\n", "child's output");
ok(close(KID), "child ended well");

system("rm", "-rf", $dir);
