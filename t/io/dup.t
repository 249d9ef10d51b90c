# requires: io
# Duplicated handles and descriptors, and a reopened STDOUT that child
# processes inherit.
require "./t/lib/test.tqk";
plan(10);

my $dir = "t/io/tmp-dup-$$";
system("mkdir", "-p", $dir);
my $f = "$dir/out";

ok(open(SAVE, ">&STDOUT"), "dup of STDOUT by name");
my $reopened = open(STDOUT, ">", $f);
print "from print\n";
system("echo from a child");
my $fd = fileno(STDOUT);
close(STDOUT);
ok(open(STDOUT, ">&SAVE"), "STDOUT restored from the copy");
ok($reopened, "STDOUT reopened on a file");
is($fd, 1, "STDOUT keeps descriptor 1");
close(SAVE);

open(IN, "<", $f);
my @got = <IN>;
is(join("", @got), "from print\nfrom a child\n", "the child wrote into the file");

ok(open(D, "<&", \*IN), "three-argument dup of a handle");
ok(fileno(D) != fileno(IN), "a dup has its own descriptor");
ok(open(S, "<&=", fileno(IN)), "reuse of a descriptor number");
is(fileno(S), fileno(IN), "same descriptor");
ok(!open(N, "<&", "NOSUCHHANDLE"), "dup of a missing handle fails");
close(D);
close(IN);

system("rm", "-rf", $dir);
