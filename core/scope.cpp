/* The interpreter's stacks.  So far the temporaries (mortal) stack: a
 * growable array of values whose references it holds, freed above
 * TQ_tmps_floor at statement boundaries and scope exits. */
#include "tarq/tarq.h"

SV **TQ_tmps_stack;
SSize_t TQ_tmps_ix = -1;
SSize_t TQ_tmps_floor = -1;
SSize_t TQ_tmps_max;

/* Grows geometrically by at least 128 entries (512 once the stack is
 * large), so the cost of a push stays constant.  Can die: "panic: memory
 * wrap". */
void Tarq_tmps_grow(SSize_t n)
{
    if (TQ_tmps_max >= 512 && n < 512)
        n = 512;
    else if (n < 128)
        n = 128;
    const SSize_t new_max = TQ_tmps_ix + n + 1;
    Renew(TQ_tmps_stack, (size_t)new_max, SV *);
    TQ_tmps_max = new_max;
}

/* Releases every temporary above the floor.  The index is re-read after
 * every release: a destructor may make new temporaries. */
void Tarq_free_tmps(void)
{
    const SSize_t myfloor = TQ_tmps_floor;
    while (TQ_tmps_ix > myfloor) {
        SV *sv = TQ_tmps_stack[TQ_tmps_ix];
        TQ_tmps_stack[TQ_tmps_ix--] = NULL;
        if (sv && sv != &TQ_sv_undef) {
            SvTEMP_off(sv);
            SvREFCNT_dec(sv);
        }
    }
}
