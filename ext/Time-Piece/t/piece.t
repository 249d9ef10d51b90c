# requires: programs modules loops time patterns
# Time::Piece: normalisation without zones, strftime, strptime, and the
# objects built on them.
require "./t/lib/test.tqk";
use Time::Piece;

my @norm = (
    # arguments, fields sec,min,hour,mday,mon,year,wday,yday
    [[0, 0, 0, 32, 0, 100], '0,0,0,1,1,100,2,31', 'day 32 of January 2000 is Tuesday 1 February'],
    [[0, 0, 0, 29, 1, 100], '0,0,0,29,1,100,2,59', '29 February 2000 stays'],
    [[0, 0, 0, 29, 1, 101], '0,0,0,1,2,101,4,59', '29 February 2001 is 1 March'],
    [[-1, 0, 0, 1, 0, 70], '59,59,23,31,11,69,3,364', 'a second before the epoch'],
    [[60, 0, 0, 1, 0, 70], '60,0,0,1,0,70,4,0', 'a leap second is kept'],
    [[61, 0, 0, 1, 0, 70], '1,1,0,1,0,70,4,0', '61 seconds carry'],
    [[0, 0, 0, 0, 0, 70], '0,0,0,1,0,70,4,0', 'day 0 of month 0 is read through the day of year'],
);
plan(@norm + 19);
foreach my $c (@norm) {
    my @r = &Time::Piece::_mini_mktime(@{ $c->[0] });
    is(join(',', @r[0 .. 7]) . "|" . join(',', @r[8 .. 10]), "$c->[1]|0,0,0", $c->[2]);
}

is(Time::Piece::_strftime('%Y-%m-%d', 0, 0, 0, 0, 0, 70), '1969-12-31', 'strftime with day 0 and no day of year');
is(Time::Piece::_strftime('', 0, 0, 0, 1, 0, 70), '', 'an empty format');
is(length(Time::Piece::_strftime('%Y' x 40, 0, 0, 0, 1, 0, 70)), 160, 'a result longer than 127 bytes comes whole');
is(join(',', (Time::Piece::_strptime('2010-02-30', '%Y-%m-%d'))[3 .. 5]), '2,2,110', 'strptime normalises 30 February');
ok(!eval { Time::Piece::_strptime('nonsense', '%Y-%m-%d'); 1 } && $@ =~ /^Error parsing time/, 'a text that does not match dies');
my $warned = '';
{
    local $SIG{__WARN__} = sub { $warned = $_[0] };
    Time::Piece::_strptime('2010-01-01 extra', '%Y-%m-%d');
}
ok($warned =~ /^garbage at end of string in strptime:  extra/, 'text left over warns');

my $t = gmtime(1_000_000_000);
is($t->datetime, '2001-09-09T01:46:40', 'gmtime gives an object');
is("$t", 'Sun Sep  9 01:46:40 2001', 'which reads as a date');
is(join(' ', $t->year, $t->mon, $t->mday, $t->yday, $t->wdayname, $t->monname, $t->epoch),
   '2001 9 9 251 Sun Sep 1000000000', 'with its fields');
my $p = Time::Piece->strptime('2010-02-28 12:00:00', '%Y-%m-%d %H:%M:%S');
is(($p + 86400)->ymd, '2010-03-01', 'strptime and adding a day');
# the epoch of a parsed time, near and far from 1970 (the year 2000000000
# too, whose years are not walked one by one)
for my $c (['0001-01-01 00:00:00', '%Y-%m-%d %H:%M:%S', -62135596800], ['1900-03-01 00:00:00', '%Y-%m-%d %H:%M:%S', -2203891200],
           ['1969-12-31 23:59:59', '%Y-%m-%d %H:%M:%S', -1], ['2400-02-29 12:00:00', '%Y-%m-%d %H:%M:%S', 13574606400],
           ['9999-12-31 23:59:59', '%Y-%m-%d %H:%M:%S', 253402300799], ['179801797999999', '%s', 179801797999999],
           ['63113841832780799', '%s', 63113841832780799]) {
    is(Time::Piece->strptime($c->[0], $c->[1])->epoch, $c->[2], "the epoch of $c->[0]");
}
is(Time::Piece->strptime('63113841832780800', '%s')->ymd, '2000000000-01-01', 'a far epoch gives its year');
is($p - gmtime($p->epoch - 90), 90, 'the difference of two times is seconds');
