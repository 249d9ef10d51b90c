# requires: programs modules io readline sockets patterns
# The compiled IO methods: positions, temporary files, poll, blocking
# mode, ungetc, the error and untaint flags, flush, sync, setvbuf.
require "./t/lib/test.tqk";
use IO::Handle;
use IO::Seekable;
use IO::File;
plan(18);

my $file = "/tmp/tq_io_$$";
open(my $fh, '+>', $file) or die "$file: $!";
print $fh "abcdef\n";
ok(IO::Handle::flush($fh), 'flush of a handle with output');
is(IO::Handle::sync($fh), '0 but true', 'sync gives 0 but true');
seek($fh, 2, 0);
my $pos = IO::Seekable::getpos($fh);
ok(defined $pos, 'getpos gives a position');
my $c = getc($fh);
is(IO::Seekable::setpos($fh, $pos), '0 but true', 'setpos to it gives 0 but true');
is(getc($fh), $c, 'and reading starts there again');
is(IO::Handle::ungetc($fh, ord('Z')), ord('Z'), 'ungetc gives the byte back');
is(getc($fh), 'Z', 'which is read next');
is(IO::Handle::error($fh), 0, 'no error on the handle');
is(IO::Handle::clearerr($fh), 0, 'clearerr');
close $fh;
unlink $file;

package My::Tmp;
our @ISA = ('IO::File');
package main;
my $tmp = IO::File::new_tmpfile('My::Tmp');
ok(ref($tmp) eq 'My::Tmp', 'new_tmpfile blesses into the class asked for');
print $tmp "kept\n";
seek($tmp, 0, 0);
is(scalar(<$tmp>), "kept\n", 'and reads back what was written');
ok(!grep({ /^_GEN_/ } keys %My::Tmp::), 'its glob is anonymous');

socketpair(my $a, my $b, 1, 1, 0) or die "socketpair: $!";
is(IO::Handle::blocking($a), 1, 'a fresh socket blocks');
is(IO::Handle::blocking($a, 0), 1, 'switching it off gives the old mode');
is(IO::Handle::blocking($a), 0, 'and the mode is off now');
syswrite($b, "x");
my ($fd, $mask) = (fileno($a), IO::Poll::POLLIN());
is(IO::Poll::_poll(1000, $fd, $mask), 1, 'poll finds the socket readable');
ok($mask & IO::Poll::POLLIN(), 'and says so in the mask argument');
ok(!eval { IO::Handle::setvbuf($a, 1, 2, 3); 1 } && $@ =~ /^IO::Handle::setvbuf not implemented on this architecture/,
   'setvbuf is not available');
