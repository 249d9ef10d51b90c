# requires: programs modules io readline patterns
# POSIX time functions: mktime, strftime normalising its fields, asctime,
# ctime, difftime, times, clock and the time-zone names.
BEGIN { $ENV{TZ} = 'UTC' }
require "./t/lib/test.tqk";
use POSIX qw(mktime strftime asctime ctime difftime tzset tzname);
tzset();

plan(29);

is(mktime(0, 0, 0, 1, 0, 70), '0 but true', 'mktime of the epoch is "0 but true"');
is(mktime(0, 0, 0, 1, 0, 100), 946684800, 'mktime of 2000-01-01');
is(mktime(0, 0, 0, 1, 0, 200), 4102444800, 'a time past 2038');
ok(!defined(mktime(59, 59, 23, 31, 11, 69)), 'the failure value -1 (one second before the epoch) is undef');
is(strftime('%Y-%m-%d', 0, 0, 0, 32, 0, 100), '2000-02-01', 'strftime normalises mday 32 of January');
is(strftime('%A %j', 0, 0, 0, 1, 0, 100), 'Saturday 001', 'week day and year day are computed');
is(strftime('%H:%M:%S', 3661, 0, 0, 1, 0, 100), '01:01:01', 'seconds carry into minutes and hours');
is(strftime('%3000Y', 0, 0, 0, 1, 0, 100), '%3000Y', 'a text over 100 times the format gives the format back');
# Fields far out of range: months beyond the year are whole years, days
# and times carry across them, and years before 1 are counted in the same
# 400-year cycle (year 0 is a leap year).
for my $case (
    [[0, 0, 0, 1, 14, 100], '2001-03-01 00:00:00 060 Thu', 'month 14'],
    [[0, 0, 0, 1, 26, 100], '2002-03-01 00:00:00 060 Fri', 'month 26'],
    [[0, 0, 0, 1, -11, 100], '1999-02-01 00:00:00 032 Mon', 'month -11'],
    [[0, 0, 0, 1, -13, 100], '1998-12-01 00:00:00 335 Tue', 'month -13'],
    [[3, -495294, -81688, 425, 552, 124], '2060-11-25 09:06:03 330 Thu', 'every field out of range'],
    [[0, 0, 0, 60, 0, -1900], '0-02-29 00:00:00 060 Tue', 'year 0 is a leap year'],
    [[0, 0, 0, 0, 0, -1900], '-1-12-31 00:00:00 365 Fri', 'the day before year 0'],
) {
    my ($fields, $want, $name) = @$case;
    is(strftime('%Y-%m-%d %H:%M:%S %j %a', @$fields), $want, "strftime: $name");
}
my $max = 2**31 - 1;
is(strftime('%Y', 0, 0, 0, 1, 0, $max), $max, 'a year beyond the largest is kept at it');
my $in_range = qr/ (?:0[1-9]|1[0-2]) (?:0[1-9]|[12]\d|3[01]) (?:[01]\d|2[0-3]) [0-5]\d [0-5]\d\z/;
my ($high, $low) = map { strftime('%Y %m %d %H %M %S', ($_) x 6) } $max, -$max - 1;
my $low_year = -$max - 1 + 1900;
ok($high =~ /\A$max$in_range/ && $low =~ /\A$low_year$in_range/ ? 1 : 0,
   'every field at its limit: the years kept at the limits, the rest in range');
is(asctime(0, 0, 0, 1, 0, 100), "Sun Jan  1 00:00:00 2000\n", 'asctime with six fields takes wday 0');
is(ctime(946684800), "Sat Jan  1 00:00:00 2000\n", 'ctime');
is(difftime(10, 3), 7, 'difftime');
my @t = POSIX::times();
ok(@t == 5 && $t[0] > 0, 'times gives five values');
is(join(',', tzname()), 'UTC,UTC', 'tzname after tzset');
ok(POSIX::clock() >= 0 && !eval { POSIX::asctime(1, 2, 3); 1 }
   && $@ =~ /^Usage: POSIX::asctime\(sec, min, hour, mday, mon, year, wday = 0, yday = 0, isdst = -1\)/,
   'clock, and the usage of asctime');
{
    # A FETCH of a later argument empties the array whose element is the
    # format, read before it.
    package EmptyPB; sub TIESCALAR { bless [] } sub FETCH { @main::pb = (); push my @j, map { "q$_" x 12 } 1 .. 20; 0 }
    package main;
    our @pb = (join "|", ("%Y-%m-%d") x 4);
    tie my $sec, 'EmptyPB';
    is(strftime($pb[0], $sec, 0, 0, 1, 0, 100), join("|", ("2000-01-01") x 4), 'strftime, a FETCH frees the format');
}
{
    # %z and %Z give the offset and name the zone has at the local time
    # formatted, summer or winter; $! is left as it was.
    my @zones = (
        # zone, January, July
        ['America/New_York', '-0500 EST', '-0400 EDT'],
        ['Europe/London', '+0000 GMT', '+0100 BST'],
        ['Asia/Kolkata', '+0530 IST', '+0530 IST'],
        ['Australia/Lord_Howe', '+1100 +11', '+1030 +1030'],
    );
    for my $z (@zones) {
        local $ENV{TZ} = $z->[0];
        tzset();
        $! = 2;
        my @got = map { strftime('%z %Z', 0, 0, 12, 15, $_, 124) } 0, 6;
        is("@got | " . ($! + 0), "$z->[1] $z->[2] | 2", "strftime %z %Z in $z->[0]");
    }
    tzset();
    is(strftime('%z %Z', 0, 0, 12, 15, 6, 124), '+0000 UTC', 'strftime %z %Z in UTC again');
}
