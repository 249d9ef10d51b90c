// The compiled half of Time::Piece: formatting with the system's
// strftime, parsing with its strptime, normalisation of broken-down
// times without time zones, and re-reading the zone environment.
#include "tarq/tarq.h"

#include <string.h>
#include <time.h>


namespace {

// Pushes the 11 integers of a normalised time: the nine fields, then
// zeros for the daylight-saving flag, epoch seconds and is-local flag.
void push_tm(SV **mark, const struct tm *t)
{
    EXTEND(mark, 11);
    const int fields[11] = {t->tm_sec, t->tm_min, t->tm_hour, t->tm_mday, t->tm_mon, t->tm_year,
                            t->tm_wday, t->tm_yday, 0, 0, 0};
    for (int i = 0; i < 11; i++)
        mark[1 + i] = Tarq_sv_2mortal(Tarq_newSViv(fields[i]));
    TQ_stack_sp = mark + 11;
}

// The broken-down time of the epoch: 1970-01-01 00:00:00, a Thursday.
void epoch_tm(struct tm *t)
{
    const time_t zero = 0;
    gmtime_r(&zero, t);
}

// Normalises t without time zones; the day of week is always computed
// afresh (one the caller gave is not kept).
void normalise(struct tm *t)
{
    t->tm_wday = -1;
    Tarq_mini_mktime(t);
}

} // namespace

// _strftime(fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1)
static void XS_Time__Piece__strftime(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    const SSize_t items = TQ_stack_sp - mark;
    if (items < 7 || items > 10)
        Tarq_croak_xs_usage(cv, "fmt, sec, min, hour, mday, mon, year, wday = -1, yday = -1, isdst = -1");
    const char *fmt = SvPV_nolen(mark[1]);
    int v[9];
    for (int i = 0; i < 9; i++)
        v[i] = 1 + i < items ? (int)SvIV(mark[2 + i]) : -1;
    // The formatter normalises the fields itself (the day of week always
    // computed afresh) and grows its buffer as the result needs.
    (void)v[6];
    char *buf = Tarq_my_strftime(fmt, v[0], v[1], v[2], v[3], v[4], v[5], -1, v[7], v[8]);
    SV *ret;
    if (buf) {
        ret = Tarq_sv_2mortal(Tarq_newSVpv(buf, 0));
        Safefree(buf);
    } else {
        ret = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    }
    Tarq_xs_return_one(mark, ret);
}

// _tzset(): a changed TZ takes effect.
static void XS_Time__Piece__tzset(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    tzset();
    TQ_stack_sp = mark;
}

// _strptime(string, format): the 11 integers of the time parsed.
static void XS_Time__Piece__strptime(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 2)
        Tarq_croak_xs_usage(cv, "string, format");
    const char *string = SvPV_nolen(mark[1]);
    const char *format = SvPV_nolen(mark[2]);
    struct tm t;
    epoch_tm(&t);
    const char *rest = strptime(string, format, &t);
    if (!rest)
        Tarq_croak("Error parsing time");
    if (*rest)
        Tarq_warn("garbage at end of string in strptime: %s", rest);
    normalise(&t);
    push_tm(mark, &t);
}

// _mini_mktime(sec, min, hour, mday, mon, year): the 11 integers of the
// normalised time.
static void XS_Time__Piece__mini_mktime(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 6)
        Tarq_croak_xs_usage(cv, "sec, min, hour, mday, mon, year");
    struct tm t;
    epoch_tm(&t);
    t.tm_sec = (int)SvIV(mark[1]);
    t.tm_min = (int)SvIV(mark[2]);
    t.tm_hour = (int)SvIV(mark[3]);
    t.tm_mday = (int)SvIV(mark[4]);
    t.tm_mon = (int)SvIV(mark[5]);
    t.tm_year = (int)SvIV(mark[6]);
    normalise(&t);
    push_tm(mark, &t);
}

TQ_API void boot_Time__Piece(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.15_01", 7);
    Tarq_newXS_flags("Time::Piece::_strftime", XS_Time__Piece__strftime, "Piece", "$$$$$$$;$$$", 0);
    Tarq_newXS_flags("Time::Piece::_tzset", XS_Time__Piece__tzset, "Piece", "", 0);
    Tarq_newXS_flags("Time::Piece::_strptime", XS_Time__Piece__strptime, "Piece", "$$", 0);
    Tarq_newXS_flags("Time::Piece::_mini_mktime", XS_Time__Piece__mini_mktime, "Piece", "$$$$$$", 0);
    Tarq_xs_boot_end(ax);
}
