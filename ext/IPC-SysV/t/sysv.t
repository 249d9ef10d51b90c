# requires: programs modules sysv-ipc patterns
# IPC::SysV: constants, ftok's project ids, a shared memory segment
# attached, written and read back (forged, detached and out-of-range
# addresses refused), and the status objects packed and unpacked.
require "./t/lib/test.tqk";
use IPC::SysV qw(IPC_PRIVATE IPC_CREAT IPC_RMID IPC_STAT SHM_RDONLY S_IRWXU ftok shmat shmdt memread memwrite);
use IPC::SharedMem;
use IPC::Msg;
use IPC::Semaphore;

plan(37);

# Constants from the headers.
my @c = IPC::SysV::_constant('IPC_STAT');
ok(!defined($c[0]) && $c[1] == 2, '_constant gives undef and the value');
is(join(',', IPC_RMID, IPC::SysV::IPC_SET(), IPC_STAT, IPC_CREAT), '0,1,2,512', 'header values');
chomp(my $page = `getconf PAGESIZE`);
is(IPC::SysV::SHMLBA(), $page, 'SHMLBA is the page size');
is(IPC::SysV::_constant('SHM_SHARE_MMU'), 'Your vendor has not defined IPC::SysV macro SHM_SHARE_MMU, used',
   'a name this system lacks');
is(IPC::SysV::_constant('IPC_NOSUCH'), 'IPC_NOSUCH is not a valid IPC::SysV macro', 'an unknown name');

# ftok: the project id as an integer, a one-character string or 1.
my $dir = '/tmp';
my $three = "3";
my @ids = ([ftok($dir, 'A'), ftok($dir, 65)], [ftok($dir, $three), ftok($dir, 51)],
           [ftok($dir), ftok($dir, 1)], [ftok($dir, undef), ftok($dir, 1)]);
ok(!grep({ !defined($_->[0]) || $_->[0] != $_->[1] } @ids) && ftok($dir, 3) != ftok($dir, 51),
   'ftok takes a character code, an integer, or 1 by default');
ok(!eval { ftok($dir, 3.5); 1 } && $@ =~ /^invalid project id/, 'a fraction is no project id');
ok(!eval { ftok($dir, 'AB'); 1 } && $@ =~ /^invalid project id/, 'nor is a longer string');
ok(!defined(ftok('/nonexistent/path', 1)), 'ftok of a missing path is undef');

# A segment, attached and accessed.
my $id = shmget(IPC_PRIVATE, 64, IPC_CREAT | S_IRWXU);
END { shmctl($id, IPC_RMID, 0) if defined $id }
ok(defined $id, 'a segment is made') or diag("shmget: $!");
my $addr = shmat($id, undef, 0);
is(length($addr), length(pack('J', 0)), 'an address value is the size of a pointer');
memwrite($addr, 'abcdefgh', 0, 8);
memwrite($addr, 'xyz', 0, 5);
memwrite($addr, 'PQRS', 6, 2);
my $buf;
ok(memread($addr, $buf, 0, 9), 'memread is true');
is(unpack('H*', $buf), '78797a0000' . '66' . '5051' . '00', 'memwrite pads with zero bytes and cuts to size');
my $empty;
memread($addr, $empty, 0, 0);
ok(defined($empty) && $empty eq '', 'memread of no bytes into undef gives the empty string');
my $via_op;
is(shmread($id, $via_op, 0, 3) && $via_op, 'xyz', 'the segment holds what was written');

my @refused = (
    ['memread', sub { memread($addr, $buf, 60, 5) }, qr/^IPC::SysV::memread: position 60 and size 5 lie outside the segment of 64 bytes/],
    ['memwrite', sub { memwrite($addr, 'x', 64, 1) }, qr/^IPC::SysV::memwrite: position 64 and size 1 lie outside/],
    ['negative pos', sub { memread($addr, $buf, -1, 2) }, qr/lie outside the segment/],
    ['negative size', sub { memwrite($addr, 'x', 0, -1) }, qr/lie outside the segment/],
    ['forged address', sub { memwrite(pack('J', unpack('J', $addr) + 8), 'x', 0, 1) },
     qr/^IPC::SysV::memwrite: the address is not that of a segment attached by shmat/],
    ['short address', sub { memread('abcd', $buf, 0, 1) }, qr/^invalid address value/],
);
foreach my $r (@refused) {
    ok(!eval { $r->[1]->(); 1 } && $@ =~ $r->[2], "refused: $r->[0]") or diag("got: $@");
}
my $ro = shmat($id, undef, SHM_RDONLY);
ok(!eval { memwrite($ro, 'x', 0, 1); 1 } && $@ =~ /attached read-only/, 'a read-only attachment is not written');
my $r = shmdt($addr);
ok(defined($r) && !$r, 'shmdt gives 0, a false value');
ok(!eval { memread($addr, $buf, 0, 1); 1 } && $@ =~ /not that of a segment attached/, 'a detached address is refused');
shmdt($ro);

# Status objects against the system's own structures.
my $ds = '';
shmctl($id, IPC_STAT, $ds);
my $st = 'IPC::SharedMem::stat'->new->unpack($ds);
ok($st->segsz == 64 && $st->mode == S_IRWXU && $st->cpid == $$, 'unpack of shmctl data');
# (The kernel's own fields outside the object, such as the key and the
# sequence number, pack as 0.)
is(join(',', @{ 'IPC::SharedMem::stat'->new->unpack($st->pack) }), join(',', @$st), 'pack and unpack round-trip the fields');
my $msg = 'IPC::Msg::stat'->new(uid => 5, gid => 6, mode => 0640, qbytes => 1 << 40, ctime => -2);
my $back = 'IPC::Msg::stat'->new->unpack($msg->pack);
is(join(',', @$back[0, 1, 4, 6, 11]), join(',', 5, 6, 0640, 1 << 40, -2), 'a message status round-trips');
my $sem = 'IPC::Semaphore::stat'->new(uid => 1, gid => 2, cuid => 3, cgid => 4, mode => 5);
is(length($sem->pack), 104, 'a semaphore status packs to the structure size');
is(join(',', @{ 'IPC::Semaphore::stat'->new->unpack($sem->pack) }), '1,2,3,4,5,0,0,0',
   'missing fields pack as 0');
ok(!eval { IPC::Msg::stat::unpack('IPC::Msg::stat'->new, 'x' x 119); 1 }
   && $@ =~ /^Bad arg length for IPC::Msg::stat, length is 119, should be 120 at /, 'a short structure');
@My::Stat::ISA = ('IPC::SharedMem::stat');
ok(!eval { IPC::SharedMem::stat::pack(bless [], 'My::Stat'); 1 }
   && $@ =~ /^Method pack not called a IPC::SharedMem::stat object at /, 'a subclass object is refused');

# set on each kind of object: field pairs change the current status, a
# status object is written as given.
for my $case (['IPC::Msg', IPC_PRIVATE, S_IRWXU], ['IPC::Semaphore', IPC_PRIVATE, 1, S_IRWXU],
              ['IPC::SharedMem', IPC_PRIVATE, 64, S_IRWXU]) {
    my ($class, @args) = @$case;
    my $obj = $class->new(@args);
    ok($obj && $obj->set(mode => 0640) && ($obj->stat->mode & 0777) == 0640, "$class: set(mode => ...)");
    my $status = $obj->stat;
    $status->mode(0600);
    ok($obj->set($status) && ($obj->stat->mode & 0777) == 0600, "$class: set(status)");
    $obj->remove;
}
