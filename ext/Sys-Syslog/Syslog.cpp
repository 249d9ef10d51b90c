// The compiled half of Sys::Syslog: the system logger's calls, the
// priority-mask functions and the logger's constants (proxy constants of
// the stash).
#include "tarq/tarq.h"

#include "constants.inc"

#include <syslog.h>

namespace {

// The identity text of the last openlog_xs: the logger keeps the pointer
// it was given, so the text must outlive the call.
char *ident_copy = NULL;

// The shift count of LOG_MASK and LOG_UPTO, taken modulo 32.
unsigned shift_of(IV pri)
{
    return (unsigned)((UV)pri & 31);
}

// The three functions this system's headers give no use here: they read
// and check their arguments, then say so.
void not_defined(CV *cv, I32 nargs, const char *params, const char *name)
{
    const I32 ax = Tarq_xs_args(cv, nargs, nargs, params, NULL);
    Tarq_xs_hold_args(ax, nargs);
    for (I32 i = 1; i <= nargs; i++)
        (void)SvIV(Tarq_xs_arg(ax, i - 1));
    Tarq_croak("Your vendor has not defined the Sys::Syslog macro %s", name);
}

} // namespace

// Sys::Syslog::LOG_FAC(p)
static void XS_Sys__Syslog_LOG_FAC(CV *cv)
{
    not_defined(cv, 1, "p", "LOG_FAC");
}

// Sys::Syslog::LOG_PRI(p)
static void XS_Sys__Syslog_LOG_PRI(CV *cv)
{
    not_defined(cv, 1, "p", "LOG_PRI");
}

// Sys::Syslog::LOG_MAKEPRI(fac, pri)
static void XS_Sys__Syslog_LOG_MAKEPRI(CV *cv)
{
    not_defined(cv, 2, "fac, pri", "LOG_MAKEPRI");
}

// Sys::Syslog::LOG_MASK(pri): the mask bit of one priority.
static void XS_Sys__Syslog_LOG_MASK(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "pri", NULL);
    const unsigned s = shift_of(SvIV(Tarq_xs_arg(ax, 0)));
    Tarq_xs_return_iv(ax, (I32)(1U << s));
}

// Sys::Syslog::LOG_UPTO(pri): the mask of every priority up to pri.
static void XS_Sys__Syslog_LOG_UPTO(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "pri", NULL);
    // pri + 1 in unsigned arithmetic: the largest integer wraps, as the
    // count is taken modulo 32 anyway
    const unsigned s = shift_of((IV)((UV)SvIV(Tarq_xs_arg(ax, 0)) + 1));
    Tarq_xs_return_iv(ax, (I32)((1U << s) - 1));
}

// Sys::Syslog::openlog_xs(ident, option, facility)
static void XS_Sys__Syslog_openlog_xs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "ident, option, facility", NULL);
    Tarq_xs_hold_args(ax, 3);
    const char *ident = SvPV_nolen(Tarq_xs_arg(ax, 0));
    const int option = (int)SvIV(Tarq_xs_arg(ax, 1));
    const int facility = (int)SvIV(Tarq_xs_arg(ax, 2));
    char *copy = Tarq_savepv(ident);
    openlog(copy, option, facility);
    // The logger now holds the new copy only.
    Tarq_safesysfree(ident_copy);
    ident_copy = copy;
    Tarq_xs_return_empty(ax);
}

// Sys::Syslog::syslog_xs(priority, message): the message is logged as it
// is (a "%" in it is no directive).
static void XS_Sys__Syslog_syslog_xs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "priority, message", NULL);
    Tarq_xs_hold_args(ax, 2);
    const int priority = (int)SvIV(Tarq_xs_arg(ax, 0));
    const char *message = SvPV_nolen(Tarq_xs_arg(ax, 1));
    syslog(priority, "%s", message);
    Tarq_xs_return_empty(ax);
}

// Sys::Syslog::setlogmask_xs(mask): the previous mask.
static void XS_Sys__Syslog_setlogmask_xs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "mask", NULL);
    Tarq_xs_return_iv(ax, setlogmask((int)SvIV(Tarq_xs_arg(ax, 0))));
}

// Sys::Syslog::closelog_xs()
static void XS_Sys__Syslog_closelog_xs(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 0, 0, "", NULL);
    closelog();
    Tarq_safesysfree(ident_copy);
    ident_copy = NULL;
    Tarq_xs_return_empty(ax);
}

TQ_API void boot_Sys__Syslog(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("0.27", 4);
    Tarq_newXS("Sys::Syslog::constant", XS_Sys__Syslog_constant, "Syslog");
    Tarq_newXS("Sys::Syslog::LOG_FAC", XS_Sys__Syslog_LOG_FAC, "Syslog");
    Tarq_newXS("Sys::Syslog::LOG_PRI", XS_Sys__Syslog_LOG_PRI, "Syslog");
    Tarq_newXS("Sys::Syslog::LOG_MAKEPRI", XS_Sys__Syslog_LOG_MAKEPRI, "Syslog");
    Tarq_newXS("Sys::Syslog::LOG_MASK", XS_Sys__Syslog_LOG_MASK, "Syslog");
    Tarq_newXS("Sys::Syslog::LOG_UPTO", XS_Sys__Syslog_LOG_UPTO, "Syslog");
    Tarq_newXS("Sys::Syslog::openlog_xs", XS_Sys__Syslog_openlog_xs, "Syslog");
    Tarq_newXS("Sys::Syslog::syslog_xs", XS_Sys__Syslog_syslog_xs, "Syslog");
    Tarq_newXS("Sys::Syslog::setlogmask_xs", XS_Sys__Syslog_setlogmask_xs, "Syslog");
    Tarq_newXS("Sys::Syslog::closelog_xs", XS_Sys__Syslog_closelog_xs, "Syslog");
    S_install_constants();
    TQ_sub_generation++;
    Tarq_xs_boot_end(ax);
}
