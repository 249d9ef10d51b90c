# requires: programs modules loops time patterns
# Time::Seconds, the difference of two times as one, and the calendar
# methods of Time::Piece: ISO weeks and adding months or years.
require "./t/lib/test.tqk";
use Time::Piece;
use Time::Seconds;

my @weeks = (
    # date, ISO week
    ['2020-12-31', 53], ['2021-01-01', 53], ['2021-01-03', 53], ['2021-01-04', 1],
    ['2024-12-30', 1], ['2026-12-28', 53], ['2027-01-03', 53], ['2008-12-29', 1],
    ['2015-12-31', 53], ['2016-01-01', 53], ['2023-11-14', 46], ['2024-02-29', 9],
);
my @months = (
    # date, months added, result
    ['2023-11-14 22:13:20', 3, '2024-02-14T22:13:20'],
    ['2023-11-14 22:13:20', -11, '2022-12-14T22:13:20'],
    ['2024-01-31 00:00:00', 1, '2024-03-02T00:00:00'],
    ['2023-01-31 00:00:00', 1, '2023-03-03T00:00:00'],
    ['2024-03-31 06:00:00', -13, '2023-03-03T06:00:00'],
    ['2024-05-10 00:00:00', -12, '2023-05-10T00:00:00'],
    ['2024-05-10 00:00:00', 0, '2024-05-10T00:00:00'],
);
plan(@weeks + @months + 8);
for my $c (@weeks) {
    is(Time::Piece->strptime($c->[0], '%Y-%m-%d')->week, $c->[1], "week of $c->[0]");
}
for my $c (@months) {
    my $t = Time::Piece->strptime($c->[0], '%Y-%m-%d %H:%M:%S');
    is($t->add_months($c->[1])->datetime, $c->[2], "$c->[0] and $c->[1] months");
}
my $t = gmtime(1_700_000_000);
is($t->add_years(-2)->ymd . ' ' . $t->add_years(1)->ymd, '2021-11-14 2024-11-14', 'add_years');
{
    # a local time keeps its time of day across a change of offset
    local $ENV{TZ} = 'America/New_York';
    Time::Piece::_tzset();
    my $l = localtime(1_705_338_000);
    my $j = $l->add_months(6);
    is($j->datetime . ' ' . $j->epoch, '2024-07-15T12:00:00 1721059200', 'add_months of a local time across summer time');
}
Time::Piece::_tzset();

my $later = $t + ONE_DAY * 3 + ONE_HOUR;
my $d = $later - $t;
is(ref($d) . " $d " . $d->hours . ' ' . $d->days, 'Time::Seconds 262800 73 3.04166666666667', 'the difference of two times is a Time::Seconds');
is(($t + $d)->datetime, $later->datetime, 'which adds to a time');
my $s = Time::Seconds->new(100_000);
is(join(' | ', $s->pretty, Time::Seconds->new(-61)->pretty, Time::Seconds->new(59)->pretty),
   '1 days, 3 hours, 46 minutes, 40 seconds | minus 1 minutes, 1 seconds | 59 seconds', 'pretty');
is(join(' ', $s + 5, $s - 5, 5 - $s, ($s <=> 99_999), ($s > ONE_DAY ? 'more' : 'less'), int $s->minutes), '100005 99995 -99995 1 more 1666',
   'arithmetic and comparison');
my $c = $s; $c += 10; $c -= 4;
is("$c $s", '100006 100000', 'the assignment forms change a copy');
is(join(' ', ONE_MINUTE, ONE_HOUR, ONE_WEEK, ONE_MONTH, ONE_YEAR, ONE_FINANCIAL_MONTH, LEAP_YEAR, NON_LEAP_YEAR),
   '60 3600 604800 2629744 31557600 2592000 31622400 31536000', 'the constants');
