# requires: programs modules io readline patterns
# Sys::Syslog: the mask functions, the constants (with the values given
# to facilities this system lacks), the functions that die, and messages
# logged through LOG_PERROR, which copies them to standard error.
require "./t/lib/test.tqk";
use Sys::Syslog qw(:standard :macros);

plan(17);

my @masks = ([LOG_MASK(LOG_ERR), 8], [LOG_UPTO(LOG_ERR), 15], [LOG_MASK(LOG_EMERG), 1],
             [LOG_UPTO(LOG_DEBUG), 255], [LOG_MASK(33), 2],
             [LOG_UPTO(9223372036854775807), 0], [LOG_UPTO(-9223372036854775807 - 1), 1]);
is(join(',', map { $_->[0] } @masks), join(',', map { $_->[1] } @masks),
   'LOG_MASK and LOG_UPTO (shift counts modulo 32)');
is(join(',', LOG_FTP, LOG_PERROR, LOG_FACMASK, LOG_LOCAL7), '88,32,1016,184', 'header values');
is(join(',', LOG_SECURITY, LOG_NTP, LOG_CONSOLE, LOG_RAS), join(',', LOG_AUTH, LOG_DAEMON, LOG_USER, LOG_AUTH),
   'facilities this system lacks log as standard ones');
is(Sys::Syslog::_PATH_LOG(), '/dev/log', '_PATH_LOG is a string');

ok(!eval { LOG_AUDIT(); 1 } && $@ =~ /^Your vendor has not defined Sys::Syslog macro LOG_AUDIT, used at /,
   'a name this system lacks dies with the vendor message');
is(Sys::Syslog::constant('LOG_NOSUCH'), 'LOG_NOSUCH is not a valid Sys::Syslog macro', 'an unknown name');
ok(!eval { LOG_FAC(8); 1 } && $@ =~ /^Your vendor has not defined the Sys::Syslog macro LOG_FAC at /,
   'LOG_FAC dies');
ok(!eval { Sys::Syslog::LOG_FAC(); 1 } && $@ =~ /^Usage: Sys::Syslog::LOG_FAC\(p\) at /,
   'after checking its arguments');
ok(!eval { LOG_MAKEPRI(LOG_USER, LOG_ERR); 1 } && $@ =~ /macro LOG_MAKEPRI at /, 'LOG_MAKEPRI dies');
ok(!eval { Sys::Syslog::syslog_xs(1); 1 } && $@ =~ /^Usage: Sys::Syslog::syslog_xs\(priority, message\)/,
   'syslog_xs takes two arguments');

# A child logs with LOG_PERROR; what reaches its standard error is
# compared.  No log daemon need be listening.
my $prog = "/tmp/tarq-syslog-$$.tq";
open(my $fh, '>', $prog) or die "$prog: $!";
print $fh <<'CHILD';
use Sys::Syslog qw(:standard :macros);
openlog('tqlog', 'perror', 'local0');
syslog('info', 'formatted %s %d%%', 'x', 5);
Sys::Syslog::syslog_xs(LOG_INFO, 'raw %s %d %n');
$! = 2;
syslog('err|user', 'errno: %m');
print STDOUT setlogmask(LOG_UPTO(LOG_ERR)), "\n";
syslog('info', 'masked out');
syslog('err', 'kept');
print STDOUT setlogmask(0), "\n";
closelog();
openlog('second', 'perror,pid', LOG_USER);
syslog(LOG_ERR, 'after reopening');
closelog();
CHILD
close $fh;
my @out = `$^X $prog 2>&1 1>/tmp/tarq-syslog-$$.out`;
open(my $oh, '<', "/tmp/tarq-syslog-$$.out");
my @masks_seen = <$oh>;
close $oh;
unlink $prog, "/tmp/tarq-syslog-$$.out";
chomp(@out, @masks_seen);
is($out[0], 'tqlog: formatted x 5%', 'syslog formats its arguments');
is($out[1], 'tqlog: raw %s %d %n', 'syslog_xs logs "%" as it is');
is($out[2], 'tqlog: errno: ' . do { local $! = 2; "$!" }, '%m is the error text');
is($out[3], 'tqlog: kept', 'the mask drops lower priorities');
like_pid($out[4]);
is(scalar(@out), 5, 'nothing else was logged');
is(join(',', @masks_seen), '255,' . LOG_UPTO(LOG_ERR), 'setlogmask gives the previous mask');

sub like_pid {
    ok($_[0] =~ /^second\[\d+\]: after reopening$/, 'a second openlog with its own identity and pid')
        or diag("got: $_[0]");
}
