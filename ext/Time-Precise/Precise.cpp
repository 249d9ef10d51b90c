// The compiled half of Time::Precise: microsecond and nanosecond sleeps,
// fractional alarms, interval timers, the POSIX clocks, processor time and
// the time of day with microseconds.  Two plain clock readers are published
// in the module-global hash for other compiled code.
#include "tarq/tarq.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

// The interpreter's record and result of its last stat.
TQ_API struct stat TQ_statcache;
// Zero after a stat that worked. Time::Precise::stat sets it to -1 first, so a stale 0 can't pass
// for success.
TQ_API I32 TQ_laststatval;
TQ_API GV *TQ_defgv;

// Declared noreturn because callers put no else after their argument-count checks: the lines that
// follow read mark[1] and up and rely on the count being right.
TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));

namespace {

// A double, so dividing nanoseconds by it keeps the fraction. US_PER_S is an integer type because
// it is used for whole-number division and remainder.
constexpr double NS_PER_S = 1e9;
constexpr long US_PER_S = 1000000;

// Arms ITIMER_REAL and returns setitimer's status, 0 or -1. Each count is split because tv_usec
// must stay below one million: 2500000 becomes 2 s and 500000 us. A usec of 0 disarms the timer,
// and a uinterval of 0 makes it fire once. old may be NULL when the previous setting isn't wanted.
int ualarm_itimero(struct itimerval *old, long usec, long uinterval)
{
    struct itimerval it;
    it.it_value.tv_sec = usec / US_PER_S;
    it.it_value.tv_usec = usec % US_PER_S;
    it.it_interval.tv_sec = uinterval / US_PER_S;
    it.it_interval.tv_usec = uinterval % US_PER_S;
    return setitimer(ITIMER_REAL, &it, old);
}

// The real-time timer set; the microseconds left on the previous one, 0
// when none was set or the timer could not be set.
long set_real_timer(long usec, long uinterval)
{
    struct itimerval old;
    if (ualarm_itimero(&old, usec, uinterval) != 0)
        return 0;
    // Joins both parts again: 1 s and 250000 us left give 1250000.
    return (long)old.it_value.tv_sec * US_PER_S + old.it_value.tv_usec;
}

// Takes the floating-point value directly when the scalar already holds one and converts it
// otherwise.
NV arg_nv(SV *sv)
{
    return SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv);
}

IV arg_iv(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC);
}

// Splits a nanosecond count into whole seconds and the rest: 1.5e9 gives 1 s and 500000000 ns. The
// cast truncates, so callers reject negative counts first to keep tv_nsec from going negative.
void to_timespec(NV nsec, struct timespec *ts)
{
    ts->tv_sec = (time_t)(nsec / NS_PER_S);
    ts->tv_nsec = (long)(nsec - (NV)ts->tv_sec * NS_PER_S);
}

// What a sleep interrupted with remainder rem slept of req, in ns.
NV slept_ns(const struct timespec *req, const struct timespec *rem)
{
    time_t s = req->tv_sec - rem->tv_sec;
    long ns = req->tv_nsec - rem->tv_nsec;
    // Borrows a second when the nanosecond parts subtract below zero. For 2.1 s requested and 0.6
    // s remaining, 2 s and -500000000 ns become 1 s and 500000000 ns, so 1.5e9 is returned.
    if (ns < 0) {
        s--;
        ns += (long)NS_PER_S;
    }
    return (NV)s * NS_PER_S + (NV)ns;
}

// Results from the first argument slot.
void ret1(SV **mark, SV *sv)
{
    // This overwrites the first argument's slot, so arguments have to be read before the call.
    // Setting the stack pointer to mark + 1 also drops any further arguments.
    mark[1] = sv;
    TQ_stack_sp = mark + 1;
}

SV *mortal_nv(NV n)
{
    return Tarq_sv_2mortal(Tarq_newSVnv(n));
}

SV *mortal_iv(IV n)
{
    return Tarq_sv_2mortal(Tarq_newSViv(n));
}

// Decides how many values gettimeofday and the timer functions push.
bool list_context(void)
{
    // the calling op's context, else that of the enclosing sub
    return OP_GIMME(TQ_op, Tarq_block_gimme()) == G_ARRAY;
}

} // namespace

// Time::Precise::constant(name), generated from constants.tbl: (undef,
// value) for a name this system defines, else one message.
#include "constants.inc"

// Seconds since the epoch with a microsecond fraction, or -1 when the clock can't be read. The
// boot function stores this function's address as an integer under "Time::NVtime", so compiled
// callers depend on its exact signature.
TQ_API NV myNVtime(void)
{
    struct timeval tv;
    if (gettimeofday(&tv, NULL) != 0)
        return -1.0;
    return (NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0;
}

// Fills ret[0] with seconds and ret[1] with microseconds; the caller supplies room for both. It is
// published by address under "Time::U2time", so the signature must stay as it is.
TQ_API void myU2time(UV ret[2])
{
    struct timeval tv;
    gettimeofday(&tv, NULL);
    ret[0] = (UV)tv.tv_sec;
    ret[1] = (UV)tv.tv_usec;
}

// Passes NULL for the old timer, so the return value is the setitimer status and not the time
// left.
TQ_API int pxt_ualarm_itimer(int usec, int uinterval)
{
    return ualarm_itimero(NULL, usec, uinterval);
}

TQ_API int pxt_ualarm(int usec, int uinterval)
{
    return ualarm_itimero(NULL, usec, uinterval);
}

// Sleeps for a number of microseconds and returns the time measured around the sleep, so a sleep
// cut short by a signal reports what really passed.
static void XS_Time__Precise_usleep(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 1)
        Tarq_croak_xs_usage(cv, "useconds");
    NV useconds = arg_nv(mark[1]);
    struct timeval t0, t1;
    gettimeofday(&t0, NULL);
    if (useconds < 0)
        Tarq_croak("Time::Precise::usleep(%g): negative time not invented yet", (double)useconds);
    // Longer waits go to sleep() for the whole seconds and leave the rest to usleep(): 2500000
    // sleeps 2 s, then 500000 us.
    if (useconds > 1e6) {
        const IV seconds = (IV)(useconds / 1e6);
        if (seconds) {
            sleep((unsigned)seconds);
            useconds -= 1e6 * (NV)seconds;
        }
    }
    usleep((useconds_t)(U32)useconds);
    gettimeofday(&t1, NULL);
    // The microsecond difference may be negative and still adds up: from 10.9 s to 12.1 s is
    // 2000000 - 800000 = 1200000.
    const NV elapsed = 1e6 * (NV)(t1.tv_sec - t0.tv_sec) + (NV)(t1.tv_usec - t0.tv_usec);
    ret1(mark, mortal_nv(elapsed));
}

// Unlike usleep, this doesn't measure: a completed sleep returns the requested count itself.
static void XS_Time__Precise_nanosleep(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 1)
        Tarq_croak_xs_usage(cv, "nsec");
    const NV nsec = arg_nv(mark[1]);
    if (nsec < 0)
        Tarq_croak("Time::Precise::nanosleep(%g): negative time not invented yet", (double)nsec);
    struct timespec req, rem;
    to_timespec(nsec, &req);
    NV result = nsec;
    // On a signal the kernel has filled rem, so the time slept can be worked out. On other errors
    // rem isn't meaningful and the result is 0.
    if (nanosleep(&req, &rem) != 0)
        result = errno == EINTR ? slept_ns(&req, &rem) : 0;
    ret1(mark, mortal_nv(result));
}

// Sleeps for fractional seconds, or until a signal arrives when called without arguments, and
// returns the measured seconds. There is no usage check, so arguments after the first are ignored.
static void XS_Time__Precise_sleep(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    struct timeval t0, t1;
    gettimeofday(&t0, NULL);
    if (items > 0) {
        const NV s = arg_nv(mark[1]);
        // Written as a negated comparison so that NaN, which compares false with everything, is
        // refused along with negative numbers.
        if (!(s >= 0))
            Tarq_croak("Time::Precise::sleep(%g): negative time not invented yet", (double)s);
        // Separates whole seconds from the fraction: 2.25 gives 2 for sleep() and 250000 for
        // usleep().
        const UV whole = (UV)s;
        const NV frac = s - (NV)whole;
        const UV uus = (UV)(frac * 1e6);
        const IV sus = (IV)uus;
        if (sus < 0)
            Tarq_croak("Time::Precise::sleep(%g): internal error: useconds < 0 (unsigned %lu signed %ld)",
                       (double)s, (unsigned long)uus, (long)sus);
        if (s >= 1.0)
            sleep((unsigned)whole);
        usleep((useconds_t)uus);
    } else {
        pause();
    }
    gettimeofday(&t1, NULL);
    const NV elapsed = (NV)(t1.tv_sec - t0.tv_sec) + 0.000001 * (NV)(t1.tv_usec - t0.tv_usec);
    ret1(mark, mortal_nv(elapsed));
}

// Sets the real-time timer in microseconds and returns the microseconds left on the one it
// replaces. alarm uses the same timer, so each call to either replaces the other's setting.
static void XS_Time__Precise_ualarm(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items < 1 || items > 2)
        Tarq_croak_xs_usage(cv, "useconds, uinterval=0");
    const int useconds = (int)arg_iv(mark[1]);
    const int uinterval = items > 1 ? (int)arg_iv(mark[2]) : 0;
    if (useconds < 0 || uinterval < 0)
        Tarq_croak("Time::Precise::ualarm(%d, %d): negative time not invented yet", useconds, uinterval);
    ret1(mark, mortal_iv(set_real_timer(useconds, uinterval)));
}

// Seconds to a 32-bit microsecond count, cut at the largest one.
static long alarm_usec(NV seconds)
{
    // For 3000 seconds the product is 3e9, above 2147483647, so the timer is set to about 2147.48
    // seconds. Comparing as a floating-point number before the cast keeps the conversion in range.
    const NV us = seconds * 1000000.0;
    return us > (NV)INT32_MAX ? (long)INT32_MAX : (long)(int32_t)us;
}

static void XS_Time__Precise_alarm(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items < 1 || items > 2)
        Tarq_croak_xs_usage(cv, "seconds, interval=0");
    const NV seconds = arg_nv(mark[1]);
    const NV interval = items > 1 ? arg_nv(mark[2]) : 0;
    if (seconds < 0 || interval < 0)
        Tarq_croak("Time::Precise::alarm(%g, %g): negative time not invented yet", (double)seconds,
                   (double)interval);
    const long left = set_real_timer(alarm_usec(seconds), alarm_usec(interval));
    // Turns the remaining microseconds back into seconds: 2500000 gives 2 + 0.5.
    ret1(mark, mortal_nv((NV)(left / US_PER_S) + (NV)(left % US_PER_S) / 1e6));
}

// Gives seconds and microseconds as two integers in list context, else one fractional number. If
// the clock can't be read, nothing is pushed and the result is an empty list.
static void XS_Time__Precise_gettimeofday(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    struct timeval tv;
    SV **sp = mark;
    if (gettimeofday(&tv, NULL) == 0) {
        EXTEND(sp, 2);
        if (list_context()) {
            *++sp = mortal_iv((IV)tv.tv_sec);
            *++sp = mortal_iv((IV)tv.tv_usec);
        } else {
            *++sp = mortal_nv((NV)tv.tv_sec + (NV)tv.tv_usec / 1000000.0);
        }
    }
    TQ_stack_sp = sp;
}

static void XS_Time__Precise_time(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    ret1(mark, mortal_nv(myNVtime()));
}

// The timer's value (and, in list context, its interval) in seconds.
static void push_timer(SV **mark, const struct itimerval *it)
{
    SV **sp = mark;
    // Makes room for two values whatever the context, since the interval is pushed after the
    // context test.
    EXTEND(sp, 2);
    *++sp = mortal_nv((NV)it->it_value.tv_sec + 0.000001 * (NV)it->it_value.tv_usec);
    if (list_context())
        *++sp = mortal_nv((NV)it->it_interval.tv_sec + 0.000001 * (NV)it->it_interval.tv_usec);
    TQ_stack_sp = sp;
}

// Truncates to whole microseconds: 1.25 gives 1 s and 250000 us. Anything below one microsecond
// becomes zero, which setitimer takes as "disarm" for the value and "no repeat" for the interval.
static void to_timeval(NV d, struct timeval *tv)
{
    tv->tv_sec = (time_t)d;
    tv->tv_usec = (suseconds_t)((d - (NV)tv->tv_sec) * 1000000.0);
}

// Arms the chosen timer and returns the setting it replaced, in seconds, through push_timer. A
// failed call returns an empty list.
static void XS_Time__Precise_setitimer(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items < 2 || items > 3)
        Tarq_croak_xs_usage(cv, "which, seconds, interval = 0");
    const int which = (int)arg_iv(mark[1]);
    const NV seconds = arg_nv(mark[2]);
    const NV interval = items > 2 ? arg_nv(mark[3]) : 0;
    if (seconds < 0 || interval < 0)
        Tarq_croak("Time::Precise::setitimer(%ld, %g, %g): negative time not invented yet", (long)which,
                   (double)seconds, (double)interval);
    struct itimerval it, old;
    to_timeval(seconds, &it.it_value);
    to_timeval(interval, &it.it_interval);
    if (setitimer((__itimer_which_t)which, &it, &old) == 0)
        push_timer(mark, &old);
    else
        TQ_stack_sp = mark;
}

static void XS_Time__Precise_getitimer(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 1)
        Tarq_croak_xs_usage(cv, "which");
    const int which = (int)arg_iv(mark[1]);
    struct itimerval it;
    if (getitimer((__itimer_which_t)which, &it) == 0)
        push_timer(mark, &it);
    else
        TQ_stack_sp = mark;
}

// Shared body of clock_gettime and clock_getres; res picks the resolution. The clock defaults to
// CLOCK_REALTIME, and failure is reported as -1 instead of an exception.
static void clock_common(CV *cv, bool res)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items > 1)
        Tarq_croak_xs_usage(cv, "clock_id = CLOCK_REALTIME");
    const clockid_t id = items > 0 ? (clockid_t)arg_iv(mark[1]) : CLOCK_REALTIME;
    struct timespec ts;
    const int status = res ? clock_getres(id, &ts) : clock_gettime(id, &ts);
    ret1(mark, mortal_nv(status == 0 ? (NV)ts.tv_sec + (NV)ts.tv_nsec / 1e9 : -1.0));
}

static void XS_Time__Precise_clock_gettime(CV *cv)
{
    clock_common(cv, false);
}

static void XS_Time__Precise_clock_getres(CV *cv)
{
    clock_common(cv, true);
}

// With TIMER_ABSTIME in flags, nsec is a point on the clock and not a duration. A completed sleep
// returns nsec unchanged in both cases.
static void XS_Time__Precise_clock_nanosleep(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items < 2 || items > 3)
        Tarq_croak_xs_usage(cv, "clock_id, nsec, flags = 0");
    const clockid_t id = (clockid_t)arg_iv(mark[1]);
    const NV nsec = arg_nv(mark[2]);
    const int flags = items > 2 ? (int)arg_iv(mark[3]) : 0;
    if (nsec < 0)
        Tarq_croak("Time::Precise::clock_nanosleep(..., %g): negative time not invented yet", (double)nsec);
    struct timespec req, rem;
    to_timespec(nsec, &req);
    memset(&rem, 0, sizeof rem);
    // clock_nanosleep returns its error number directly and doesn't set errno, hence the test on
    // err. An absolute sleep leaves rem unwritten, so the slept time is computed for relative
    // sleeps and an interrupted absolute one gives 0.
    const int err = clock_nanosleep(id, flags, &req, &rem);
    NV result = nsec;
    if (err != 0)
        result = (err == EINTR && !(flags & TIMER_ABSTIME)) ? slept_ns(&req, &rem) : 0;
    ret1(mark, mortal_nv(result));
}

static void XS_Time__Precise_clock(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    const clock_t c = clock();
    // Processor time in seconds. clock() signals failure with (clock_t)-1, which has to be tested
    // before the division and is passed on as -1.
    ret1(mark, mortal_nv(c == (clock_t)-1 ? -1.0 : (NV)c / (NV)CLOCKS_PER_SEC));
}

// Time::Precise::stat([FILE]): the interpreter's own stat of FILE ($_
// without exactly one argument), with the access, modification and change
// times carrying their nanoseconds.
static void XS_Time__Precise_stat(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    // The stat op gets its own mortal copy, pushed into the slot where the first argument stood.
    SV *const arg = Tarq_sv_2mortal(Tarq_newSVsv(items == 1 ? mark[1] : GvSVn(TQ_defgv)));
    // Held as an offset because the stack may be moved while the op runs; base is worked out again
    // from it afterwards.
    const I32 ax = (I32)(mark - TQ_stack_base);
    SV **sp = mark;
    XPUSHs(arg);
    PUTBACK;
    ENTER;
    TQ_laststatval = -1;
    (void)TQ_ppaddr[OP_STAT](TQ_op);
    LEAVE;
    SV **base = TQ_stack_base + ax;
    const SSize_t got = TQ_stack_sp - base;
    // On failure whatever the op pushed is dropped, so the caller gets an empty list.
    if (TQ_laststatval != 0) {
        TQ_stack_sp = base;
        return;
    }
    // Thirteen values are the full list-context result. With any other count, such as the single
    // value of scalar context, the op's result stays as it is.
    if (got == 13) {
        const struct timespec *times[3] = {&TQ_statcache.st_atim, &TQ_statcache.st_mtim, &TQ_statcache.st_ctim};
        // base points one below the first value, so base[9] to base[11] are fields 8 to 10:
        // access, modification and change time. A time with no nanoseconds keeps the integer the
        // op pushed.
        for (int i = 0; i < 3; i++) {
            if (times[i]->tv_nsec != 0)
                base[9 + i] = mortal_nv((NV)times[i]->tv_sec + 1e-9 * (NV)times[i]->tv_nsec);
        }
    }
}

TQ_API void boot_Time__Precise(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    static const char file[] = "Precise";
    // The version check comes before any function is registered, so a mismatch that dies here
    // leaves none of them defined.
    Tarq_xs_version_bootcheck(items, ax, "1.9719", 6);
    // In the prototype strings, arguments after the semicolon are optional; they should agree with
    // the count checks in the functions themselves.
    Tarq_newXS_flags("Time::Precise::constant", XS_Time__Precise_constant, file, "$", 0);
    Tarq_newXS_flags("Time::Precise::usleep", XS_Time__Precise_usleep, file, "$", 0);
    Tarq_newXS_flags("Time::Precise::nanosleep", XS_Time__Precise_nanosleep, file, "$", 0);
    Tarq_newXS_flags("Time::Precise::sleep", XS_Time__Precise_sleep, file, ";@", 0);
    Tarq_newXS_flags("Time::Precise::ualarm", XS_Time__Precise_ualarm, file, "$;$", 0);
    Tarq_newXS_flags("Time::Precise::alarm", XS_Time__Precise_alarm, file, "$;$", 0);
    Tarq_newXS_flags("Time::Precise::gettimeofday", XS_Time__Precise_gettimeofday, file, "", 0);
    Tarq_newXS_flags("Time::Precise::time", XS_Time__Precise_time, file, "", 0);
    Tarq_newXS_flags("Time::Precise::setitimer", XS_Time__Precise_setitimer, file, "$$;$", 0);
    Tarq_newXS_flags("Time::Precise::getitimer", XS_Time__Precise_getitimer, file, "$", 0);
    Tarq_newXS_flags("Time::Precise::clock_gettime", XS_Time__Precise_clock_gettime, file, ";$", 0);
    Tarq_newXS_flags("Time::Precise::clock_getres", XS_Time__Precise_clock_getres, file, ";$", 0);
    Tarq_newXS_flags("Time::Precise::clock_nanosleep", XS_Time__Precise_clock_nanosleep, file, "$$;$", 0);
    Tarq_newXS_flags("Time::Precise::clock", XS_Time__Precise_clock, file, "", 0);
    Tarq_newXS_flags("Time::Precise::stat", XS_Time__Precise_stat, file, ";$", 0);
    (void)Tarq_hv_store(TQ_modglobal, "Time::NVtime", 12, Tarq_newSViv(PTR2IV(&myNVtime)), 0);
    (void)Tarq_hv_store(TQ_modglobal, "Time::U2time", 12, Tarq_newSViv(PTR2IV(&myU2time)), 0);
    Tarq_xs_boot_end(ax);
}
