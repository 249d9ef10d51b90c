# requires: programs modules io readline patterns filesys
# POSIX descriptors, processes and identity: open, pipe, read, write,
# dup2, lseek, close, nice, the configuration values, access, mkfifo,
# lchown, uname, tmpnam, getcwd, and the limits put on write.
require "./t/lib/test.tqk";
use POSIX ();
use Fcntl qw(O_RDONLY O_WRONLY O_CREAT O_TRUNC SEEK_SET SEEK_END);

plan(27);

my $dir = "/tmp/tarq-posix-$$";
mkdir $dir or die "$dir: $!";
END { system('rm', '-rf', $dir) if defined $dir }

my ($r, $w) = POSIX::pipe();
ok(defined($w) && $r != $w, 'pipe gives two descriptors');
is(POSIX::write($w, 'hello world', 5), 5, 'write sends nbytes');
is(POSIX::write($w, 'ab', 100), 2, 'but never more than the string holds');
my $buf = 'old contents';
is(POSIX::read($r, $buf, 100), 7, 'read gives the count');
is($buf, 'helloab', 'and the buffer takes exactly what was read');
ok(!defined(POSIX::lseek($r, 0, SEEK_SET)) || POSIX::lseek($r, 0, SEEK_SET) == -1, 'lseek on a pipe is -1');
is(POSIX::lseek($r, 0, SEEK_SET), -1, 'a number, not undef');
POSIX::write($w, 'xyz', 3);
my $target = '';
POSIX::read($r, \$target, 3);
is($target, 'xyz', 'read into a reference fills the referenced scalar');
my $none = 'keep';
is(POSIX::read($r, $none, 0), '0 but true', 'reading no bytes is "0 but true"');
is($none, '', 'and leaves an empty buffer');
POSIX::write($w, 'more', 4);
my @bad;
for my $into ([], {}, sub { 1 }, \*STDOUT, bless([], 'IO::Handle')) {
    my $ok = eval { POSIX::read($r, $into, 1); 1 };
    push @bad, "$into " . ($ok ? 'lived' : $@) unless !$ok && $@ =~ /^Can't coerce \w+ to string/;
}
is(join('; ', @bad), '', 'read into a reference to an aggregate, code or a glob dies');
ok(POSIX::close($w) && POSIX::close($r), 'close');
ok(!defined(POSIX::close($r)) && $!{EBADF}, 'closing again fails with EBADF');

my $file = "$dir/f";
my $fd = POSIX::open($file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
ok($fd > 2, 'open makes a file');
POSIX::write($fd, 'abcdef', 6);
is(POSIX::lseek($fd, 0, SEEK_END), 6, 'lseek gives the offset');
POSIX::close($fd);
my $saved = POSIX::dup(0);
POSIX::close(0);
is(POSIX::open($file), '0 but true', 'descriptor 0 comes back as "0 but true"');
ok(POSIX::dup2($saved, 0) == 0 || POSIX::dup2($saved, 0) eq '0 but true', 'dup2 puts it back');
POSIX::close($saved);

my $prio = POSIX::nice(0);
ok(defined($prio) && $prio == getpriority(0, 0), 'nice(0) gives the current priority');
ok(getpriority(0, 0) != 0 || $prio eq '0 but true', 'a priority of 0 is "0 but true"');
ok(POSIX::sysconf(POSIX::_SC_OPEN_MAX()) > 0 && !defined(POSIX::sysconf(-1)), 'sysconf');
ok(POSIX::pathconf($dir, POSIX::_PC_NAME_MAX()) > 0, 'pathconf');
ok(POSIX::access($file, POSIX::R_OK()) && !defined(POSIX::access("$dir/none", POSIX::F_OK())), 'access');
ok(POSIX::mkfifo("$dir/fifo", 0600) && -p "$dir/fifo", 'mkfifo');
symlink($file, "$dir/link");
ok(POSIX::lchown($<, 1, "$dir/link") && (lstat "$dir/link")[5] == 1 && (stat $file)[5] != 1,
   'lchown changes the link itself (ids first, path last)');
my @u = POSIX::uname();
is(scalar(@u) . $u[0], '5Linux', 'uname');
my $tmp = POSIX::tmpnam();
chdir $dir;
is(POSIX::getcwd(), $dir, 'getcwd');
chdir '/';
ok(length($tmp) > 0 && length($tmp) < POSIX::L_tmpnam() && !-e $tmp, 'tmpnam gives a name');
