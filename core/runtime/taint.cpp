/* Taint checks.
 *
 * Under -T (or -t, for warnings only) data from outside the program carries
 * taint magic, and reading it raises TQ_tainted for the expression being
 * evaluated.  An operation that could let such data reach the outside
 * world calls Tarq_taint_proper first: with a tainted expression that is a
 * death (a warning under -t or -U).  Tarq_taint_env checks the environment
 * a command would inherit before it runs.
 *
 * The debugging-output entry points of a build with debugging flags live
 * here too; this build prints nothing through them. */
#include "tarq/tarq.h"
#include "tarq/tarqvars.h"
#include "op.h"

#include <stdarg.h>
#include <string.h>

constinit bool TQ_tainting = false;
bool TQ_tainted;
const char TQ_no_security[] = "Insecure dependency in %s%s";

/* Reports a tainted expression: f (by default "Insecure dependency in
 * %s%s") with s and the reason taint checks are on.  Dies unless -t or -U
 * asked for warnings.  Does nothing when the expression is clean. */
void Tarq_taint_proper(const char *f, const char *s)
{
    if (!TQ_tainted)
        return;
    if (!f)
        f = TQ_no_security;
    const char *ug;
    if (TQ_euid != TQ_uid)
        ug = " while running setuid";
    else if (TQ_egid != TQ_gid)
        ug = " while running setgid";
    else if (TQ_taint_warn)
        ug = " while running with -t switch";
    else
        ug = " while running with -T switch";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (TQ_unsafe || TQ_taint_warn)
        Tarq_ck_warner_d(packWARN(WARN_TAINT), f, s, ug);
    else
        Tarq_croak(f, s, ug);
#pragma GCC diagnostic pop
}

/* Whether a TERM value is a plain terminal name: an optional first
 * letter, digit or "_", then only those and "-_.+". */
static bool S_term_is_plain(const char *t, STRLEN len)
{
    const char *const end = t + len;
    auto word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    if (t < end && word(*t))
        t++;
    for (; t < end; t++)
        if (!word(*t) && !strchr("-_.+", *t))
            return false;
    return true;
}

/* An element of %ENV without creating it, or NULL. */
static SV *S_env_elem(HV *env, const char *name)
{
    SV **const svp = Tarq_hv_fetch(env, name, (I32)strlen(name), 0);
    return svp && *svp != &TQ_sv_placeholder ? *svp : NULL;
}

/* The checks made before a command runs with the program's environment:
 * %ENV must be the process environment, and PATH, TERM, IFS, CDPATH, ENV
 * and BASH_ENV must not be tainted (PATH must not name an unsafe
 * directory).  Each failure goes through Tarq_taint_proper, so under -t
 * the later checks still run.  Can die. */
void Tarq_taint_env(void)
{
    if (!TQ_envgv)
        return;
    HV *const env = GvGP(TQ_envgv) ? GvHV(TQ_envgv) : NULL;
    if (!env || !SvRMAGICAL(env) || !Tarq_mg_find((SV *)env, 'E')) {
        const bool was_tainted = TQ_tainted;
        const GV *const egv = GvGP(TQ_envgv) && GvEGV(TQ_envgv) ? GvEGV(TQ_envgv) : TQ_envgv;
        TQ_tainted = true;
        if (GvNAMELEN(egv) == 3 && memcmp(GvNAME(egv), "ENV", 3) == 0) {
            Tarq_taint_proper("%%ENV is aliased to %s%s", "another variable");
        } else {
            SV *const name = Tarq_sv_2mortal(Tarq_newSVpvn(GvNAME(egv), (STRLEN)GvNAMELEN(egv)));
            Tarq_taint_proper("%%ENV is aliased to %%%s%s", SvPVX_const(name));
        }
        TQ_tainted = was_tainted;
        /* Without the hash there is nothing more to look at. */
        if (!env)
            return;
    }

    SV *sv = S_env_elem(env, "PATH");
    if (sv) {
        if (Tarq_sv_tainted(sv)) {
            TQ_tainted = true;
            Tarq_taint_proper("Insecure %s%s", "$ENV{PATH}");
        }
        const MAGIC *const mg = SvMAGICAL(sv) ? Tarq_mg_find(sv, 'e') : NULL;
        if (mg && (mg->mg_flags & MGf_TAINTEDDIR)) {
            TQ_tainted = true;
            Tarq_taint_proper("Insecure directory in %s%s", "$ENV{PATH}");
        }
    }

    sv = S_env_elem(env, "TERM");
    if (sv && Tarq_sv_tainted(sv)) {
        const bool was_tainted = TQ_tainted;
        STRLEN len;
        const char *const t = SvPV_const(sv, len);
        TQ_tainted = was_tainted;
        if (!S_term_is_plain(t, len)) {
            TQ_tainted = true;
            Tarq_taint_proper("Insecure $ENV{%s}%s", "TERM");
        }
    }

    static const char *const misc_env[] = {"IFS", "CDPATH", "ENV", "BASH_ENV"};
    for (const char *name : misc_env) {
        sv = S_env_elem(env, name);
        if (sv && Tarq_sv_tainted(sv)) {
            TQ_tainted = true;
            Tarq_taint_proper("Insecure $ENV{%s}%s", name);
        }
    }
}

/* ------------------------------------------------- debugging output */

/* This build has no debugging flags: the trace entry points print
 * nothing. */
void Tarq_deb(const char *pat, ...)
{
    (void)pat;
}

void Tarq_vdeb(const char *pat, va_list *args)
{
    (void)pat;
    (void)args;
}

I32 Tarq_debstackptrs(void) { return 0; }

void Tarq_deb_stack_all(void) {}

/* The stack listing's lead-in, unless the statement is the debugger's own
 * (and the debugger flag 0x80000 is off); the listing itself is empty in
 * this build. */
I32 Tarq_debstack(void)
{
    if (TQ_curcop && TQ_curcop->stash == TQ_debstash && !(TQ_debug & 0x80000))
        return 0;
    TarqIO_printf(Tarq_TarqIO_stderr(), "    =>  ");
    return 0;
}
