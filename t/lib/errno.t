# requires: io loops list-ops tie
# Errno: the constants of this machine and the hash %!, true for the
# error $! holds.
require "./t/lib/test.tqk";
use Errno qw(ENOENT EACCES EAGAIN EWOULDBLOCK :POSIX);

plan(12);

is(ENOENT, 2, 'ENOENT has the system number');
is(EWOULDBLOCK, EAGAIN, 'an alias has the number of its name');
ok(defined &main::EINTR, 'the :POSIX tag exports EINTR');
ok(!open(my $fh, '<', '/nonexistent/dir/file'), 'opening a missing file fails');
is(0 + $!, ENOENT, '$! holds ENOENT');
is($!{ENOENT}, ENOENT, '$!{ENOENT} is the number while $! holds it');
is($!{EACCES}, 0, 'another name is 0');
is($!{ENOSUCHERROR}, '', 'a name the system does not have is the empty string');
ok(exists $!{EACCES} && !exists $!{ENOSUCHERROR}, 'exists knows the names');
ok(scalar(grep { $_ eq 'ENOENT' } keys %!), 'keys lists the names');
$! = EACCES;
ok($!{EACCES} && !$!{ENOENT}, '%! follows $!');
eval { $!{ENOENT} = 1 };
is(substr($@, 0, 24), 'ERRNO hash is read only!', 'storing into %! dies');
