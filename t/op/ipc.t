# requires: sysv-ipc
# System V message queues, semaphore sets and shared memory.
require "./t/lib/test.tqk";
$| = 1;

# This system's values.
my ($IPC_PRIVATE, $IPC_CREAT, $IPC_NOWAIT) = (0, 01000, 04000);
my ($IPC_RMID, $IPC_STAT) = (0, 2);
my ($GETVAL, $GETALL, $SETVAL, $SETALL) = (12, 13, 16, 17);
my ($EAGAIN, $EFAULT, $EINVAL, $ENOMSG) = (11, 14, 22, 42);

my $q = msgget($IPC_PRIVATE, $IPC_CREAT | 0600);
if (!defined $q) {
    print "1..0 # skip: no System V IPC here ($!)\n";
    exit 0;
}
my $sem = semget($IPC_PRIVATE, 2, $IPC_CREAT | 0600);
my $shm = shmget($IPC_PRIVATE, 100, $IPC_CREAT | 0600);
END {
    msgctl($q, $IPC_RMID, 0) if defined $q;
    semctl($sem, 0, $IPC_RMID, 0) if defined $sem;
    shmctl($shm, $IPC_RMID, 0) if defined $shm;
}

# Message queues: a native long type, then the text.
ok(msgsnd($q, pack("l!", 7) . "hello", 0), "msgsnd");
ok(msgsnd($q, pack("l!", 9) . "world", 0), "msgsnd another type");
my $buf;
ok(msgrcv($q, $buf, 100, 9, 0), "msgrcv by type");
is(join(":", unpack("l! a*", $buf)), "9:world", "the message of that type");
ok(msgrcv($q, $buf, 100, 0, 0), "msgrcv of any type");
is(join(":", unpack("l! a*", $buf)), "7:hello", "the first message left");
$! = 0;
ok(!msgrcv($q, $buf, 100, 0, $IPC_NOWAIT) && $! == $ENOMSG, "an empty queue with IPC_NOWAIT gives 0 and ENOMSG");
ok(!eval { msgsnd($q, "abc", 0); 1 } && $@ =~ /^Arg too short for msgsnd at /, "a message shorter than its type dies");
my $ds = "";
is(msgctl($q, $IPC_STAT, $ds), "0 but true", "msgctl IPC_STAT");
ok(length($ds) > 0, "fills the status record");

# Semaphores: operations are triples of shorts.
is(semctl($sem, 0, $SETALL, pack("s2", 3, 4)), "0 but true", "semctl SETALL");
my $all = "";
ok(semctl($sem, 0, $GETALL, $all), "semctl GETALL");
is(join(",", unpack("s2", $all)), "3,4", "gives every value");
ok(semop($sem, pack("s3s3", 0, -1, 0, 1, 2, 0)), "semop with two operations");
is(semctl($sem, 0, $GETVAL, 0) . "," . semctl($sem, 1, $GETVAL, 0), "2,6", "both applied");
ok(semctl($sem, 1, $SETVAL, 0), "semctl SETVAL");
$! = 0;
ok(!semop($sem, pack("s3", 1, -1, $IPC_NOWAIT)) && $! == $EAGAIN, "a semop that would block gives 0 and EAGAIN");
for my $bad ("", "abcd", "abcdefg") {
    $! = 0;
    ok(!semop($sem, $bad) && $! == $EINVAL, "an operation string of " . length($bad) . " bytes gives EINVAL");
}
ok(!eval { semctl($sem, 0, $SETALL, "abc"); 1 }
   && $@ =~ /^Bad arg length for semctl, is 3, should be 4 at /, "SETALL with a short record dies");

# Shared memory, with every access checked against the segment size.
ok(shmwrite($shm, "abcdef", 10, 4), "shmwrite cuts the string to the size");
ok(shmwrite($shm, "xy", 20, 4), "shmwrite pads a short string with zero bytes");
my $r;
ok(shmread($shm, $r, 8, 8), "shmread");
is($r, "\0\0abcd\0\0", "reads what was written");
ok(shmread($shm, $r, 20, 4) && $r eq "xy\0\0", "the padding is zero bytes");
ok(shmwrite($shm, "z", 99, 1) && shmread($shm, $r, 99, 1) && $r eq "z", "the last byte can be used");
for my $c ([96, 5], [100, 1], [-1, 5], [0, -1], [0, 101], [2**62, 2**62]) {
    my ($pos, $size) = @$c;
    $! = 0;
    my $rd = shmread($shm, $r, $pos, $size);
    my $rd_errno = $! + 0;
    $! = 0;
    my $wr = shmwrite($shm, "data", $pos, $size);
    ok(!$rd && !$wr && $rd_errno == $EFAULT && $! == $EFAULT, "position $pos, size $size: 0 and EFAULT");
}
$ds = "";
ok(shmctl($shm, $IPC_STAT, $ds) && length($ds) > 0, "shmctl IPC_STAT fills the status record");

# Commands that fill a record get a buffer, never the integer as an address.
for my $c (["msgctl", sub { msgctl($q, 3, $_[0]) }], ["semctl", sub { semctl($sem, 0, 3, $_[0]) }],
           ["shmctl", sub { shmctl($shm, 3, $_[0]) }]) {
    my $info = 0;
    ok(defined($c->[1]->($info)) && length($info) > 8, "$c->[0] IPC_INFO fills a record");
}

# Removal.
is(shmctl($shm, $IPC_RMID, 0), "0 but true", "shmctl IPC_RMID");
is(semctl($sem, 0, $IPC_RMID, 0), "0 but true", "semctl IPC_RMID");
is(msgctl($q, $IPC_RMID, 0), "0 but true", "msgctl IPC_RMID");
ok(!defined(msgctl($q, $IPC_STAT, $ds)), "a removed queue is gone");
undef $q; undef $sem; undef $shm;

done_testing();
