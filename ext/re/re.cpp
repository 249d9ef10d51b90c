/* The re module: the debugging build of the pattern engine.  The engine
 * itself is core/regex/regcomp.cpp and core/regex/regexec.cpp compiled with TARQ_RE_DEBUG; this file holds
 * the module's boot function and its two functions, re::install (the
 * address of the engine table, for the lexical hint "regcomp") and
 * re::regmust (a pattern's anchored and floating substrings). */
#include "regcomp.h"

/* ---- the module's functions ------------------------------------------------- */

/* Interpreter services the module calls; their owners' headers do not
 * declare them yet. */
TQ_API CV *Tarq_newXS(const char *name, XSUB subaddr, const char *filename);
TQ_API CV *Tarq_newXS_flags(const char *name, XSUB subaddr, const char *filename, const char *proto,
                            U32 flags);
TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));
TQ_API REGEXP *Tarq_get_re_arg(SV *sv);

/* re::install(): the address of the debugging engine's table, as a mortal
 * integer; the colours are read again before the next trace line. */
static void XS_re_install(CV *cv)
{
    SV **sp = TQ_stack_sp;
    SV **mark = TQ_stack_base + POPMARK;
    if (sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    TQ_colorset = 0;
    SV *ret = Tarq_sv_2mortal(Tarq_newSViv(PTR2IV(&my_reg_engine)));
    EXTEND(mark, 1);
    mark[1] = ret;
    TQ_stack_sp = mark + 1;
}

/* re::regmust($re): undef for anything but a compiled pattern; otherwise
 * copies of its anchored and floating substrings (false when absent). */
static void XS_re_regmust(CV *cv)
{
    SV **sp = TQ_stack_sp;
    SV **mark = TQ_stack_base + POPMARK;
    if (sp - mark != 1)
        Tarq_croak_xs_usage(cv, "sv");
    REGEXP *re = Tarq_get_re_arg(mark[1]);
    if (!re) {
        mark[1] = &TQ_sv_undef;
        TQ_stack_sp = mark + 1;
        return;
    }
    const substr_hints *h = RX_HINTS(re);
    SV *an = NULL, *fl = NULL;
    if (h) {
        an = h->anchored.text ? h->anchored.text : h->anchored.text_utf8;
        fl = h->floating.text ? h->floating.text : h->floating.text_utf8;
    }
    SV *ra = an ? Tarq_sv_mortalcopy(an) : &TQ_sv_no;
    SV *rf = fl ? Tarq_sv_mortalcopy(fl) : &TQ_sv_no;
    EXTEND(mark, 2);
    mark[1] = ra;
    mark[2] = rf;
    TQ_stack_sp = mark + 2;
}

/* The boot function: checks the module version against the one it was
 * built as, registers the two functions, runs the UNITCHECK blocks queued
 * so far and returns true. */
extern "C" __attribute__((visibility("default"))) void boot_re(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "0.11", 4);
    Tarq_newXS("re::install", XS_re_install, "re.cpp");
    Tarq_newXS_flags("re::regmust", XS_re_regmust, "re.cpp", "$", 0);
    Tarq_xs_boot_end(ax);
}
