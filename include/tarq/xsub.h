/* Helpers of compiled extension functions: the two ends of the boot
 * convention, and giving back one value.  Included by tarq.h. */
#ifndef TARQ_XSUB_H
#define TARQ_XSUB_H

#include "tarq/types.h"

/* The start of a boot function: takes the call's mark and checks the
 * module's version against version (Tarq_xs_version_bootcheck); returns
 * the index of the first argument, for Tarq_xs_boot_end. */
static inline I32 Tarq_xs_boot_start(const char *version, STRLEN version_len)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, version, version_len);
    return ax;
}

/* The end of a boot function: runs the UNITCHECK blocks queued while the
 * module loaded, and returns true. */
static inline void Tarq_xs_boot_end(I32 ax)
{
    if (TQ_unitcheckav && AvFILLp(TQ_unitcheckav) >= 0)
        Tarq_call_list(TQ_scopestack_ix, TQ_unitcheckav);
    SV **const mark = TQ_stack_base + ax - 1;
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}

/* Gives back sv as the only result of a function whose arguments started
 * after mark (the stack grows when it called with none). */
static inline void Tarq_xs_return_one(SV **mark, SV *sv)
{
    SV **sp = TQ_stack_sp;
    EXTEND(mark, 1);
    (void)sp;
    mark[1] = sv;
    TQ_stack_sp = mark + 1;
}

#endif
