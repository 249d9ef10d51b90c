# requires: programs modules loops time filesys
# Time::Precise: sleeps, alarms, interval timers and clocks.
require "./t/lib/test.tqk";
use Time::Precise qw(usleep nanosleep sleep ualarm alarm gettimeofday time setitimer getitimer
    clock_gettime clock_getres clock clock_nanosleep tv_interval
    ITIMER_REAL ITIMER_VIRTUAL CLOCK_REALTIME CLOCK_MONOTONIC TIMER_ABSTIME CLOCKS_PER_SEC);
plan(29);

my $t0 = time;
ok($t0 > 1e9, 'time: seconds since the epoch');
my @tv = gettimeofday;
ok(@tv == 2 && $tv[0] == int($tv[0]) && $tv[1] >= 0 && $tv[1] < 1_000_000, 'gettimeofday in list context');
my $tvs = gettimeofday;
ok(abs($tvs - $tv[0]) < 5, 'gettimeofday in scalar context: seconds');

my $slept = sleep(0.25);
ok($slept >= 0.24 && $slept < 1.5, "sleep(0.25) slept about a quarter second ($slept)");
my $us = usleep(20_000);
ok($us >= 19_000 && $us < 1_000_000, "usleep(20000) ($us)");
my $us2 = usleep(1_100_000);
ok($us2 >= 1_090_000 && $us2 < 2_500_000, "usleep above a second goes through sleep ($us2)");
is(nanosleep(0), 0, 'nanosleep(0) returns at once');
my $ns = nanosleep(10_000_000);
is($ns, 10_000_000, 'nanosleep: the count when it completes');
is(clock_nanosleep(CLOCK_MONOTONIC, 1_000_000), 1_000_000, 'clock_nanosleep, relative');

# Timers: getitimer after setitimer, then cleared.
setitimer(ITIMER_REAL, 10);
my ($left, $interval) = getitimer(ITIMER_REAL);
ok($left > 9 && $left <= 10 && $interval == 0, "getitimer after setitimer ($left)");
my $prev = setitimer(ITIMER_REAL, 0);
ok($prev > 9 && $prev <= 10, 'setitimer(0) returns what was left');
is(scalar(getitimer(ITIMER_REAL)), 0, 'and clears the timer');

# An alarm of a fraction of a second delivers SIGALRM.
my $rang = 0;
local $SIG{ALRM} = sub { $rang++ };
alarm(0.1);
sleep(2);
is($rang, 1, 'alarm(0.1) rings once');
ualarm(500_000);
my $before = ualarm(0);
ok($before > 0 && $before <= 500_000, "ualarm returns what was left ($before)");

ok(abs(clock_gettime(CLOCK_REALTIME) - time) < 1, 'clock_gettime(CLOCK_REALTIME) is the time of day');
ok(clock_gettime(CLOCK_MONOTONIC) > 0 && clock_getres(CLOCK_MONOTONIC) > 0
    && clock_getres(CLOCK_MONOTONIC) < 0.01, 'the monotonic clock and its resolution');
is(clock_gettime(-12345), -1, 'an unknown clock gives -1');
ok(clock() >= 0 && CLOCKS_PER_SEC == 1_000_000, 'clock: processor seconds');
ok(tv_interval([1, 500_000], [3, 0]) == 1.5, 'tv_interval');

my @errors;
for my $code (sub { sleep(-1) }, sub { usleep(-1) }, sub { nanosleep(-5) }, sub { alarm(-1) },
              sub { setitimer(ITIMER_REAL, -1) }) {
    eval { $code->() };
    push @errors, $@ =~ /negative time not invented yet/ ? 'ok' : $@;
}
is(join(',', @errors), 'ok,ok,ok,ok,ok', 'negative times die');

# stat: the interpreter's stat with the nanoseconds of the times.
my $file = "/tmp/tq_precise_$$";
open(my $fh, '>', $file) or die "$file: $!";
close $fh;
my @core = CORE::stat($file);
my @fine = Time::Precise::stat($file);
ok(@fine == 13 && int($fine[9]) == $core[9] && abs($fine[9] - $core[9]) < 1 && $fine[7] == 0,
    'stat: 13 fields, the times with their fractions');
is(scalar(my @none = Time::Precise::stat("$file.missing")), 0, 'stat of a missing file: the empty list');
{
    local $_ = $file;
    my @topic = Time::Precise::stat();
    is($topic[1], $core[1], 'stat without an argument examines $_');
}
unlink $file;

# The constant lookup: (undef, value) for a defined name, one message for
# an unknown name or one this system lacks.
for my $case (['CLOCK_MONOTONIC', 'undef|1'], ['CLOCK_THREAD_CPUTIME_ID', 'undef|3'],
              ['ITIMER_PROF', 'undef|2'], ['d_precise_stat', 'undef|4'],
              ['CLOCK_NOPE', 'CLOCK_NOPE is not a valid Time::Precise macro'],
              ['CLOCK_HIGHRES', 'Your vendor has not defined Time::Precise macro CLOCK_HIGHRES, used']) {
    my ($name, $want) = @$case;
    is(join('|', map { defined $_ ? $_ : 'undef' } Time::Precise::constant($name)), $want, "constant($name)");
}
