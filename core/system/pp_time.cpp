/* Time: the operators time, times, localtime, gmtime, alarm and sleep,
 * and the small calendar library behind localtime and gmtime.
 *
 * A time is a double counting seconds since 1970-01-01 00:00:00 UTC.
 * gmtime breaks it down by its own arithmetic, so that it covers some
 * 2^31 years either side of the epoch and never asks the system.
 * localtime gives times within the classic 32-bit range to the system's
 * localtime as they are; any other time is moved into a "safe" year
 * between 2010 and 2037 that has the same leap status and the same
 * weekday on 1 January, converted there by the system (so that the zone's
 * rules apply), and then given its true year back. */
#include "tarq/tarq.h"
#include "pp.h"

#include <math.h>
#include <string.h>
#include <stdint.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

/* The process times that times fills (clock ticks). */
static struct tms TQ_timesbuf;

namespace {

/* The broken-down time of the library: the fields of the system's tm,
 * each a signed 32-bit integer. */
struct TM {
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};

constexpr int days_in_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};
constexpr int julian_days_by_month[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};
constexpr int length_of_year[2] = {365, 366};

/* Full years by their place in the 28-year solar cycle. */
constexpr int safe_years[28] = {
    2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2024, 2025, 2026, 2027, 2028, 2029,
    2030, 2031, 2032, 2033, 2034, 2035, 2036, 2037, 2010, 2011, 2012, 2013, 2014, 2015,
};
static_assert(sizeof(safe_years) / sizeof(safe_years[0]) == 28);

constexpr double days_in_gregorian_cycle = 146097.0;
/* Day 13879 after the epoch is 2008-01-01: counting starts there for
 * later times, which keeps the year loop short for present-day dates. */
constexpr double cheat_days = 13879.0;
constexpr int64_t cheat_year = 108;

/* The range of times the operators accept: full years within a signed
 * 32-bit integer. */
constexpr double time_max = 67767976233316800.0;
constexpr double time_min = -67768100567755200.0;

const char *const day_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char *const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

} // namespace

/* Leap flag of a year counted from 1900. */
static inline int S_is_leap(int64_t year)
{
    const int64_t y = year + 1900;
    return (y % 400 == 0) || (y % 4 == 0 && y % 100 != 0);
}

/* 1 for a full year divisible by 100 but not by 400. */
static inline int S_is_exception_century(int64_t year)
{
    return (year % 100 == 0) && (year % 400 != 0);
}

/* The shift of a full year's place in the 28-year cycle caused by the
 * century years (which skip a leap day) between 2000 and that year. */
static int64_t S_cycle_offset(int64_t year)
{
    const int64_t start_year = 2000;
    int64_t year_diff = year - start_year;
    if (year > start_year)
        year_diff--;
    return (year_diff / 100 - year_diff / 400) * 16;
}

/* A full year between 2010 and 2037 with the same leap status and the
 * same weekday on 1 January as the full year given. */
static int S_safe_year(int64_t year)
{
    int64_t cycle = year + S_cycle_offset(year);
    if (S_is_exception_century(year))
        cycle += 11;
    if (S_is_exception_century(year - 1))
        cycle += 17;
    cycle %= 28;
    if (cycle < 0)
        cycle += 28;
    return safe_years[cycle];
}

/* The nine fields of a system record into a TM. */
static void S_copy_little_tm_to_big_TM(const struct tm *src, TM *dest)
{
    dest->tm_sec = src->tm_sec;
    dest->tm_min = src->tm_min;
    dest->tm_hour = src->tm_hour;
    dest->tm_mday = src->tm_mday;
    dest->tm_mon = src->tm_mon;
    dest->tm_year = src->tm_year;
    dest->tm_wday = src->tm_wday;
    dest->tm_yday = src->tm_yday;
    dest->tm_isdst = src->tm_isdst;
}

/* Seconds since the epoch of a UTC record.  Only called for years near
 * the epoch (the safe years), so the year loop stays short. */
static double S_timegm64(const TM *date)
{
    double days = 0;
    int64_t year = date->tm_year;
    if (year > 70) {
        for (int64_t y = 70; y < year; y++)
            days += length_of_year[S_is_leap(y)];
    } else if (year < 70) {
        for (int64_t y = 69; y >= year; y--)
            days -= length_of_year[S_is_leap(y)];
    }
    days += julian_days_by_month[S_is_leap(year)][date->tm_mon];
    days += date->tm_mday - 1;
    return days * 60.0 * 60.0 * 24.0 + date->tm_hour * 3600 + date->tm_min * 60 + date->tm_sec;
}

/* The quotient of two doubles with its fraction dropped (toward zero). */
static inline double S_trunc_div(double a, double b)
{
    return trunc(a / b);
}

/* Breaks the time *in (whole seconds, not a NaN, within the accepted
 * range) down into UTC.  NULL when the year does not fit the record's
 * 32-bit field (only near the lower end of the range). */
static TM *S_gmtime64_r(const double *in, TM *p)
{
    double time = *in;
    p->tm_isdst = 0;

    int sec = (int)fmod(time, 60.0);
    time = S_trunc_div(time, 60.0);
    int min = (int)fmod(time, 60.0);
    time = S_trunc_div(time, 60.0);
    int hour = (int)fmod(time, 24.0);
    double days = S_trunc_div(time, 24.0);

    /* fmod keeps the sign of the dividend: borrow for negative times. */
    if (sec < 0) {
        sec += 60;
        min -= 1;
    }
    if (min < 0) {
        min += 60;
        hour -= 1;
    }
    if (hour < 0) {
        hour += 24;
        days -= 1.0;
    }

    /* Day 0 was a Thursday. */
    int wday = (int)fmod(days + 4.0, 7.0);
    if (wday < 0)
        wday += 7;

    int64_t year = 70;
    if (days >= cheat_days) {
        year = cheat_year;
        days -= cheat_days;
    }

    int leap;
    int mon;
    if (days >= 0) {
        /* Whole 400-year cycles first: each is exactly 146097 days. */
        const int64_t cycles = (int64_t)floor(days / days_in_gregorian_cycle);
        if (cycles) {
            year += cycles * 400;
            days -= (double)cycles * days_in_gregorian_cycle;
        }
        leap = S_is_leap(year);
        while (days >= length_of_year[leap]) {
            days -= length_of_year[leap];
            year++;
            leap = S_is_leap(year);
        }
        mon = 0;
        while (days >= days_in_month[leap][mon]) {
            days -= days_in_month[leap][mon];
            mon++;
        }
    } else {
        year--;
        /* One cycle too far up, so the loop below walks down at most
         * 400 years. */
        const int64_t cycles = (int64_t)ceil(days / days_in_gregorian_cycle + 1.0);
        if (cycles) {
            year += cycles * 400;
            days -= (double)cycles * days_in_gregorian_cycle;
        }
        leap = S_is_leap(year);
        while (days < -length_of_year[leap]) {
            days += length_of_year[leap];
            year--;
            leap = S_is_leap(year);
        }
        mon = 11;
        while (days < -days_in_month[leap][mon]) {
            days += days_in_month[leap][mon];
            mon--;
        }
        days += days_in_month[leap][mon];
    }

    if (year < INT32_MIN || year > INT32_MAX)
        return NULL;
    p->tm_year = (int32_t)year;
    p->tm_mday = (int)days + 1;
    p->tm_yday = julian_days_by_month[leap][mon] + (int)days;
    p->tm_sec = sec;
    p->tm_min = min;
    p->tm_hour = hour;
    p->tm_mon = mon;
    p->tm_wday = wday;
    return p;
}

/* The system's localtime of *t copied into *p; on failure *p is zeroed
 * and the result is NULL.  The system record is static: copy at once. */
static struct tm *S_localtime_r(const time_t *t, struct tm *p)
{
    const struct tm *r = localtime(t);
    if (!r) {
        memset(p, 0, sizeof(*p));
        return NULL;
    }
    *p = *r;
    return p;
}

/* Breaks the time *in (whole seconds, not a NaN, within the accepted
 * range) down into local time.  NULL when the system cannot convert. */
static TM *S_localtime64_r(const double *in, TM *local_tm)
{
    const double time = *in;
    struct tm safe_date;

    if (time >= -2147483648.0 && time <= 2147483647.0) {
        const time_t safe_time = (time_t)time;
        if (!S_localtime_r(&safe_time, &safe_date))
            return NULL;
        S_copy_little_tm_to_big_TM(&safe_date, local_tm);
        return local_tm;
    }

    TM gm_tm;
    if (!S_gmtime64_r(in, &gm_tm))
        return NULL;
    const int64_t orig_year = gm_tm.tm_year;
    if (gm_tm.tm_year > 137 || gm_tm.tm_year < 70)
        gm_tm.tm_year = S_safe_year(orig_year + 1900) - 1900;

    const time_t safe_time = (time_t)S_timegm64(&gm_tm);
    if (!S_localtime_r(&safe_time, &safe_date))
        return NULL;
    S_copy_little_tm_to_big_TM(&safe_date, local_tm);

    /* The zone may move the date across a year boundary of the safe
     * year: carry that over to the true year. */
    int64_t year = orig_year;
    const int month_diff = local_tm->tm_mon - gm_tm.tm_mon;
    if (month_diff == 11)
        year--;
    if (month_diff == -11)
        year++;
    if (year < INT32_MIN || year > INT32_MAX)
        return NULL;
    local_tm->tm_year = (int32_t)year;

    /* The safe year may be a leap year where the true one is not. */
    if (!S_is_leap(year) && local_tm->tm_yday == 365)
        local_tm->tm_yday = 364;
    return local_tm;
}

/* localtime [TIME], gmtime [TIME]: nine fields in list context, a date
 * text in scalar context; the empty list or undef for a time outside the
 * range (with warnings in the overflow category).  Can die (magic on the
 * operand, fatal warnings). */
OP *Tarq_pp_gmtime(OP *op)
{
    dSP;
    const char *const opname = TQ_op->type == OP_LOCALTIME ? "localtime" : "gmtime";
    double when;
    bool bad = false;

    if (!(TQ_op->flags & OPf_KIDS) || (TQ_op->private_ & 15) == 0) {
        when = (double)time(NULL);
    } else {
        SV *const sv = POPs;
        PUTBACK;
        const NV input = SvNOK(sv) && !SvGMAGICAL(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv);
        when = floor(input);
        if (isnan(when)) {
            /* Not a time at all: reported as too large, then as failed. */
            Tarq_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) too large", opname, when);
            bad = true;
        }
        SPAGAIN;
    }

    TM tmbuf;
    TM *err = NULL;
    if (!bad) {
        PUTBACK;
        if (when < time_min)
            Tarq_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) too small", opname, when);
        else if (when > time_max)
            Tarq_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) too large", opname, when);
        else if (TQ_op->type == OP_LOCALTIME)
            err = S_localtime64_r(&when, &tmbuf);
        else
            err = S_gmtime64_r(&when, &tmbuf);
        SPAGAIN;
    }
    if (!err) {
        PUTBACK;
        Tarq_ck_warner(packWARN(WARN_OVERFLOW), "%s(%.0f) failed", opname, when);
        SPAGAIN;
    }

    I32 gimme = TQ_op->flags & OPf_WANT;
    if (!gimme)
        gimme = Tarq_dowantarray();
    if (gimme == G_ARRAY) {
        if (err) {
            EXTEND(sp, 9);
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_sec)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_min)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_hour)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_mday)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_mon)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSVnv((NV)tmbuf.tm_year)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_wday)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_yday)));
            PUSHs(Tarq_sv_2mortal(Tarq_newSViv(tmbuf.tm_isdst)));
        }
    } else if (!err) {
        XPUSHs(&TQ_sv_undef);
    } else {
        SV *const tsv = Tarq_newSVpvf("%s %s %2d %02d:%02d:%02d %.0f", day_names[tmbuf.tm_wday],
                                      month_names[tmbuf.tm_mon], tmbuf.tm_mday, tmbuf.tm_hour,
                                      tmbuf.tm_min, tmbuf.tm_sec, (double)tmbuf.tm_year + 1900.0);
        XPUSHs(Tarq_sv_2mortal(tsv));
    }
    PUTBACK;
    return TQ_op->next;
}

/* Sets the op's target to iv, runs its set magic and pushes it. */
static OP *S_push_targ_iv(SV **sp, IV iv)
{
    SV *const targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setiv(targ, iv);
    SvSETMAGIC(targ);
    XPUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* time: whole seconds since the epoch. */
OP *Tarq_pp_time(OP *op)
{
    dSP;
    return S_push_targ_iv(sp, (IV)time(NULL));
}

/* times: user time, or in list context user, system, children's user and
 * children's system time, in seconds. */
OP *Tarq_pp_tms(OP *op)
{
    dSP;
    EXTEND(sp, 4);
    (void)times(&TQ_timesbuf);
    const double tick = (double)TQ_clocktick;
    PUSHs(Tarq_sv_2mortal(Tarq_newSVnv((double)TQ_timesbuf.tms_utime / tick)));
    I32 gimme = TQ_op->flags & OPf_WANT;
    if (!gimme)
        gimme = Tarq_dowantarray();
    if (gimme == G_ARRAY) {
        PUSHs(Tarq_sv_2mortal(Tarq_newSVnv((double)TQ_timesbuf.tms_stime / tick)));
        PUSHs(Tarq_sv_2mortal(Tarq_newSVnv((double)TQ_timesbuf.tms_cutime / tick)));
        PUSHs(Tarq_sv_2mortal(Tarq_newSVnv((double)TQ_timesbuf.tms_cstime / tick)));
    }
    PUTBACK;
    return TQ_op->next;
}

/* alarm SECONDS: the seconds that were left on the previous alarm.  A
 * caught SIGALRM runs its handler between ops.  Can die (magic). */
OP *Tarq_pp_alarm(OP *op)
{
    dSP;
    SV *const sv = POPs;
    PUTBACK;
    const IV secs = SvIV(sv);
    SPAGAIN;
    const int left = (int)alarm((unsigned int)secs);
    if (left < 0) {
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return TQ_op->next;
    }
    return S_push_targ_iv(sp, left);
}

/* sleep [SECONDS]: sleeps (for ever without an operand: until a signal is
 * caught) and gives the whole seconds that passed.  A caught signal ends
 * the sleep early; its handler runs before the next op.  Can die
 * (magic). */
OP *Tarq_pp_sleep(OP *op)
{
    dSP;
    const time_t lasttime = time(NULL);
    if (!(TQ_op->flags & OPf_KIDS) || (TQ_op->private_ & 15) == 0) {
        (void)pause();
    } else {
        SV *const sv = POPs;
        PUTBACK;
        const IV secs = SvIV(sv);
        SPAGAIN;
        (void)sleep((unsigned int)secs);
    }
    const time_t when = time(NULL);
    return S_push_targ_iv(sp, (IV)(when - lasttime));
}
