// The compiled half of Sys::Hostname: ghname(), the host's name as the
// system gives it.
#include "tarq/tarq.h"

#include <unistd.h>

extern "C" TQ_API CV *Tarq_newXS(const char *name, XSUB subaddr, const char *filename);
extern "C" TQ_API void Tarq_croak_xs_usage(const CV *cv, const char *params) __attribute__((noreturn));

// Sys::Hostname::ghname(): the name, or undef when the system has none
// to give.
static void XS_Sys__Hostname_ghname(CV *cv)
{
    SV **sp = TQ_stack_sp;
    SV **mark = TQ_stack_base + POPMARK;
    if (sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    char name[257];
    SV *ret;
    if (gethostname(name, 256) == -1) {
        ret = &TQ_sv_undef;
    } else {
        name[256] = '\0';
        ret = Tarq_sv_2mortal(Tarq_newSVpv(name, 0));
    }
    EXTEND(mark, 1);
    mark[1] = ret;
    TQ_stack_sp = mark + 1;
}

extern "C" TQ_API void boot_Sys__Hostname(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "1.11", 4);
    Tarq_newXS("Sys::Hostname::ghname", XS_Sys__Hostname_ghname, "Hostname");
    if (TQ_unitcheckav && AvFILLp(TQ_unitcheckav) >= 0)
        Tarq_call_list(TQ_scopestack_ix, TQ_unitcheckav);
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}
