// The compiled half of Fcntl: the platform's file-control constants,
// installed at boot as proxy constants of the stash, and
// Fcntl::constant, which explains a name that is not one of them.
#include "tarq/tarq.h"

#include "constants.inc"

extern "C" TQ_API void boot_Fcntl(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "1.06", 4);
    Tarq_newXS("Fcntl::constant", XS_Fcntl_constant, "Fcntl");
    S_install_constants();
    TQ_sub_generation++;
    if (TQ_unitcheckav && AvFILLp(TQ_unitcheckav) >= 0)
        Tarq_call_list(TQ_scopestack_ix, TQ_unitcheckav);
    mark = TQ_stack_base + ax - 1;
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}
