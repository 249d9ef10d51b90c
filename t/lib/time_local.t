# requires: modules
# Time::Local: timegm and timelocal against known instants, the year
# forms, range checks, carrying with the _nocheck forms, and local times
# that occur twice or not at all around daylight-saving changes of an
# hour, half an hour and two hours.
require "./t/lib/test.tqk";
use Time::Local qw(timegm timelocal timegm_nocheck timelocal_nocheck timegm_posix timelocal_posix
                   timegm_modern timelocal_modern);
use POSIX ();

my @gm = (
    # sec min hour mday mon year => epoch
    [[0, 0, 0, 1, 0, 1970], 0],
    [[20, 13, 22, 14, 10, 2023], 1700000000],
    [[0, 0, 0, 29, 1, 2000], 951782400],
    [[59, 59, 23, 31, 11, 1969], -1],
    [[0, 0, 0, 1, 0, 1900], -2208988800],
    [[59, 59, 23, 31, 11, 9999], 253402300799],
    [[0, 0, 0, 1, 0, 123], 1672531200],
);
for my $c (@gm) {
    is(timegm(@{ $c->[0] }), $c->[1], "timegm(@{ $c->[0] })");
}
my $year = (localtime)[5] + 1900;
my $two = ($year + 10) % 100;
is((gmtime timegm(0, 0, 0, 1, 0, $two))[5] + 1900, $year + 10, 'a two-digit year within 50 years ahead');
$two = ($year - 60) % 100;
is((gmtime timegm(0, 0, 0, 1, 0, $two))[5] + 1900, $year + 40, 'and one 60 years back counts forward');
my @bad = (
    [[0, 0, 0, 30, 1, 2023], "Day '30' out of range 1..28"],
    [[0, 0, 0, 30, 1, 2024], "Day '30' out of range 1..29"],
    [[0, 0, 0, 1, 12, 2024], "Month '12' out of range 0..11"],
    [[0, 0, 24, 1, 0, 2024], "Hour '24' out of range 0..23"],
    [[60, 0, 0, 1, 0, 2024], "Second '60' out of range 0..59"],
);
for my $c (@bad) {
    my $ok = eval { timegm(@{ $c->[0] }); 1 };
    my $err = $@;
    ok(!$ok && index($err, $c->[1]) == 0 && $err =~ /at \S+time_local\.t line/ ? 1 : 0, "refused: $c->[1]");
}
is(timegm_nocheck(0, 0, 0, 32, 0, 2024), timegm(0, 0, 0, 1, 1, 2024), 'nocheck carries a day into the month');
is(timegm_nocheck(0, 0, 0, 1, 12, 2023), timegm(0, 0, 0, 1, 0, 2024), 'and a month into the year');
is(timegm_nocheck(-1, 0, 0, 1, 0, 1970), -1, 'and a negative second back');

$ENV{TZ} = 'Europe/Berlin';
POSIX::tzset();
my @local = (
    [[0, 0, 12, 15, 5, 2024], 1718445600, 'summer time'],
    [[0, 0, 0, 1, 0, 2000], 946681200, 'winter time'],
    [[0, 30, 2, 27, 9, 2024], 1729989000, 'a time that occurs twice gives the first'],
    [[0, 30, 2, 31, 2, 2024], 1711848600, 'a time in the gap gives the one an hour later'],
);
for my $c (@local) {
    is(timelocal(@{ $c->[0] }), $c->[1], $c->[2]);
}
is(timelocal_nocheck(0, 0, 12, 0, 6, 2024), 1719741600, 'timelocal_nocheck carries too');
is(timelocal_posix(0, 0, 12, 15, 5, 124), 1718445600, 'timelocal_posix counts years from 1900');
is(timegm_posix(0, 0, 0, 1, 0, 70), 0, 'and so does timegm_posix');
is(timegm_modern(0, 0, 0, 1, 0, 99), -59042995200, 'timegm_modern takes the year itself');
is(timelocal_modern(0, 0, 12, 15, 5, 2024), 1718445600, 'and so does timelocal_modern');

# zone, reading (sec min hour mday mon year), instant: readings that occur
# twice give the first instant, those in a gap the later reading
my @zones = (
    ['Europe/London',      [0, 30, 1, 25, 9, 2026], 1792888200],
    ['Europe/London',      [0, 30, 1, 29, 2, 2026], 1774747800],
    ['Australia/Lord_Howe', [0, 45, 1, 5, 3, 2026],  1775313900],
    ['Australia/Lord_Howe', [0, 15, 2, 4, 9, 2026],  1791042300],
    ['Antarctica/Troll',   [0, 30, 2, 25, 9, 2026], 1792888200],
    ['Antarctica/Troll',   [0, 30, 1, 29, 2, 2026], 1774747800],
);
for my $c (@zones) {
    $ENV{TZ} = $c->[0];
    POSIX::tzset();
    is(timelocal(@{ $c->[1] }), $c->[2], "$c->[0]: @{ $c->[1] }");
}
$ENV{TZ} = 'Europe/Berlin';
POSIX::tzset();
my $now = time;
is(timelocal(localtime $now), $now, 'timelocal inverts localtime');
done_testing();
