# requires: io
# The descriptor-level handle operators: sysopen, pipe, umask, truncate,
# flock, fcntl, ioctl, binmode and the four-argument select.
require "./t/lib/test.tqk";
plan(27);

my $dir = "t/io/tmp-handle-ops-$$";
system("mkdir", "-p", $dir);
my $f = "$dir/file";

# O_WRONLY|O_CREAT|O_EXCL on this platform: 1|64|128.
ok(sysopen(S, $f, 1 | 64 | 128, 0600), "sysopen creates a file");
print S "abcdefghij\n";
close(S);
ok(!sysopen(S, $f, 1 | 64 | 128, 0600), "an exclusive create of an existing file fails");
ok(sysopen(S, $f, 0), "sysopen for reading");
is(scalar(<S>), "abcdefghij\n", "reads what was written");
close(S);

ok(pipe(R, W), "pipe");
syswrite(W, "through the pipe\n");
close(W);
is(scalar(<R>), "through the pipe\n", "data through the pipe");
close(R);

my $old = umask(027);
is(umask(), 027, "umask sets the mask");
is(umask(), 027, "umask without an operand leaves it");
umask($old);

ok(open(T, "+<", $f), "open for truncating");
ok(truncate(T, 4), "truncate a handle");
close(T);
open(T, "<", $f);
is(scalar(<T>), "abcd", "the file was cut");
close(T);
ok(truncate($f, 2), "truncate a file name");
open(T, "<", $f);
is(scalar(<T>), "ab", "cut by name");
close(T);
open(T, ">>", $f);
print T "xyz";
ok(truncate(T, 4), "truncate flushes buffered output first");
close(T);
open(T, "<", $f);
is(scalar(<T>), "abxy", "the buffered output was written before the cut");

# flock: 1 shared, 2 exclusive, 4 non-blocking, 8 unlock.
open(L, ">>", $f);
ok(flock(L, 2), "exclusive lock");
my $pid = fork();
if ($pid == 0) {
    open(L2, ">>", $f);
    my $got = flock(L2, 2 | 4);
    my $e = $! + 0;
    exec("sh", "-c", "exit " . ($got ? 1 : $e == 11 ? 2 : 3));
}
waitpid($pid, 0);
is($?, 512, "another process's non-blocking lock fails with EAGAIN");
ok(flock(L, 8), "unlock");
is(flock(L, 3), 0, "operation 3 is invalid");
close(L);

# fcntl F_GETFD (1): descriptors above 2 are close-on-exec.
open(F, "<", $f);
is(fcntl(F, 1, 0), 1, "close-on-exec set on a new descriptor");
is(fcntl(STDIN, 1, 0), "0 but true", "but not on the standard ones");
close(F);

ok(binmode(STDOUT, ":raw"), "binmode with :raw");

pipe(R, W);
syswrite(W, "x");
my $bits = pack("C", 1 << fileno(R));
my ($n, $left) = select($bits, $NONE, $NONE, 1);
is($n, 1, "select sees a readable pipe");
is(unpack("C", $bits), 1 << fileno(R), "and leaves its bit set");
ok($left > 0.5, "the time left comes back in list context");
is(scalar(select($NONE, $NONE, $NONE, -1)), 0, "a negative timeout polls");
my $r = eval { select("\x01", $NONE, $NONE, 0); 1 };
ok(!$r, "a constant vector dies");
close(R);
close(W);

system("rm", "-rf", $dir);
