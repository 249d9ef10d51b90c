# requires: programs modules io readline patterns
# POSIX time functions: mktime, strftime normalising its fields, asctime,
# ctime, difftime, times, clock and the time-zone names.
BEGIN { $ENV{TZ} = 'UTC' }
require "./t/lib/test.tqk";
use POSIX qw(mktime strftime asctime ctime difftime tzset tzname);
tzset();

plan(14);

is(mktime(0, 0, 0, 1, 0, 70), '0 but true', 'mktime of the epoch is "0 but true"');
is(mktime(0, 0, 0, 1, 0, 100), 946684800, 'mktime of 2000-01-01');
is(mktime(0, 0, 0, 1, 0, 200), 4102444800, 'a time past 2038');
ok(!defined(mktime(59, 59, 23, 31, 11, 69)), 'the failure value -1 (one second before the epoch) is undef');
is(strftime('%Y-%m-%d', 0, 0, 0, 32, 0, 100), '2000-02-01', 'strftime normalises mday 32 of January');
is(strftime('%A %j', 0, 0, 0, 1, 0, 100), 'Saturday 001', 'week day and year day are computed');
is(strftime('%H:%M:%S', 3661, 0, 0, 1, 0, 100), '01:01:01', 'seconds carry into minutes and hours');
is(strftime('%3000Y', 0, 0, 0, 1, 0, 100), '%3000Y', 'a text over 100 times the format gives the format back');
is(asctime(0, 0, 0, 1, 0, 100), "Sun Jan  1 00:00:00 2000\n", 'asctime with six fields takes wday 0');
is(ctime(946684800), "Sat Jan  1 00:00:00 2000\n", 'ctime');
is(difftime(10, 3), 7, 'difftime');
my @t = POSIX::times();
ok(@t == 5 && $t[0] > 0, 'times gives five values');
is(join(',', tzname()), 'UTC,UTC', 'tzname after tzset');
ok(POSIX::clock() >= 0 && !eval { POSIX::asctime(1, 2, 3); 1 }
   && $@ =~ /^Usage: POSIX::asctime\(sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1\)/,
   'clock, and the usage of asctime');
