// The compiled half of Sys::Hostname: ghname(), the host's name as the
// system gives it.
#include "tarq/tarq.h"

#include <unistd.h>


// Sys::Hostname::ghname(): the name, or undef when the system has none
// to give.
static void XS_Sys__Hostname_ghname(CV *cv)
{
    SV **mark = TQ_stack_base + POPMARK;
    if (TQ_stack_sp - mark != 0)
        Tarq_croak_xs_usage(cv, "");
    char name[257];
    SV *ret;
    if (gethostname(name, 256) == -1) {
        ret = &TQ_sv_undef;
    } else {
        name[256] = '\0';
        ret = Tarq_sv_2mortal(Tarq_newSVpv(name, 0));
    }
    Tarq_xs_return_one(mark, ret);
}

TQ_API void boot_Sys__Hostname(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.11", 4);
    Tarq_newXS("Sys::Hostname::ghname", XS_Sys__Hostname_ghname, "Hostname");
    Tarq_xs_boot_end(ax);
}
