# requires: time
# time, times, gmtime and localtime over the whole range, alarm and sleep.
require "./t/lib/test.tqk";
use warnings;

# gmtime in list context: time => "sec,min,hour,mday,mon,year,wday,yday,isdst".
my @gm = (
    [0,                   "0,0,0,1,0,70,4,0,0"],
    [-1,                  "59,59,23,31,11,69,3,364,0"],
    [-0.5,                "59,59,23,31,11,69,3,364,0"],
    [1199145600,          "0,0,0,1,0,108,2,0,0"],
    [1199145599,          "59,59,23,31,11,107,1,364,0"],
    [2147483648,          "8,14,3,19,0,138,2,18,0"],
    [-2147483649,         "51,45,20,13,11,1,5,346,0"],
    [951782400,           "0,0,0,29,1,100,2,59,0"],
    [4133980799,          "59,59,23,31,11,200,5,364,0"],
    [-62135596801,        "59,59,23,31,11,-1900,0,365,0"],
    [253402300800,        "0,0,0,1,0,8100,6,0,0"],
    [1e15,                "40,46,1,5,6,31688808,0,186,0"],
    [-1e15,               "20,13,22,29,5,-31688669,0,179,0"],
    [67767976233316800,   "0,0,12,29,11,2147481747,0,362,0"],
    [-67768040609740800,  "0,0,0,1,0,-2147483648,4,0,0"],
);
for my $c (@gm) {
    is(join(",", gmtime($c->[0])), $c->[1], "gmtime($c->[0])");
}

my @text = (
    [0,                 "Thu Jan  1 00:00:00 1970"],
    [2147483648,        "Tue Jan 19 03:14:08 2038"],
    [-2147483649,       "Fri Dec 13 20:45:51 1901"],
    [67767976233316800, "Sun Dec 29 12:00:00 2147483647"],
);
for my $c (@text) {
    is(scalar(gmtime($c->[0])), $c->[1], "scalar gmtime($c->[0])");
}

# Outside the range: a warning in the overflow category, then undef or ().
my @w;
$SIG{__WARN__} = sub { push @w, $_[0] };
my @range = (
    ["gmtime",    67767976233316808,  "too large"],
    ["gmtime",    -67768100567755208, "too small"],
    ["localtime", 67767976233316808,  "too large"],
    ["gmtime",    9**9**9,            "too large"],
    ["gmtime",    9**9**9 - 9**9**9,  "too large"],
);
for my $c (@range) {
    my ($op, $t, $why) = @$c;
    @w = ();
    my $s = $op eq "gmtime" ? gmtime($t) : localtime($t);
    my @l = $op eq "gmtime" ? gmtime($t) : localtime($t);
    ok(!defined($s) && @l == 0, "$op($t) gives undef and ()");
    like_first(\@w, qr/^\Q$op\E\(\S+\) \Q$why\E at /, "$op($t) warns $why");
    ok((grep { /\) failed at / } @w) == 2, "$op($t) warns failed");
}
@w = ();
my $edge = gmtime(-67768100567755200);
ok(!grep({ /too small/ } @w), "the lower bound itself passes the range check");
ok(!defined($edge) && grep({ /failed/ } @w), "but its year does not fit: failed");
{
    no warnings;
    @w = ();
    my $s = gmtime(67767976233316808);
    ok(!defined($s) && @w == 0, "no warnings without the category");
}
delete $SIG{__WARN__};

sub like_first {
    my ($list, $re, $name) = @_;
    ok(@$list && $list->[0] =~ $re, $name) or diag("got: @$list");
}

# localtime: UTC equals gmtime, inside and outside the system's range.
$ENV{TZ} = "UTC";
for my $t (0, -1, 2147483648, -2**33, 4133980799, 1e12) {
    is(join(",", localtime($t)), join(",", gmtime($t)), "localtime($t) in UTC");
}
is(scalar(localtime(0)), "Thu Jan  1 00:00:00 1970", "scalar localtime in UTC");

# A zone with daylight saving time; the dates past 2037 take the safe year.
SKIP: {
    if (!-e "/usr/share/zoneinfo/America/New_York") {
        ok(1, "skip: no zone file") for 1 .. 5;
        last SKIP;
    }
    $ENV{TZ} = "America/New_York";
    my @dst = (
        [0,          "0,0,19,31,11,69,3,364,0"],
        [1783000000, "40,46,9,2,6,126,4,182,1"],
        [2540000000, "20,33,23,27,5,150,1,177,1"],
        [4133980799, "59,59,18,31,11,200,5,364,0"],
        [2147483648, "8,14,22,18,0,138,1,17,0"],
    );
    for my $c (@dst) {
        is(join(",", localtime($c->[0])), $c->[1], "localtime($c->[0]) in New York");
    }
}
$ENV{TZ} = "UTC";

my $now = time;
ok($now > 1_500_000_000 && $now == int($now), "time is whole seconds");
my @t = times;
ok(@t == 4 && !grep({ $_ < 0 } @t), "times gives four non-negative numbers");
my $user = times;
ok($user >= 0 && $user <= $t[0] + 1, "times in scalar context is the user time");

is(alarm(5), 0, "no earlier alarm");
is(alarm(0), 5, "alarm gives the seconds left");
my $rang = 0;
$SIG{ALRM} = sub { $rang++ };
alarm(1);
my $slept = sleep(10);
ok($rang == 1 && $slept >= 0 && $slept < 5, "a caught alarm ends sleep early");
alarm(1);
$slept = sleep;
ok($rang == 2 && $slept < 5, "sleep without an operand returns after a signal");
my $r = eval { local $SIG{ALRM} = sub { die "timeout\n" }; alarm(1); sleep(10); 1 };
is($@, "timeout\n", "a handler can die out of sleep");

done_testing();
