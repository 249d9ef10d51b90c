/* The interpreter's stacks.  So far only the temporaries (mortal) stack:
 * making a value mortal pushes it here and sets SVs_TEMP; Tarq_free_tmps
 * drops the entries above TQ_tmps_floor at statement boundaries and scope
 * exits. */
#ifndef TARQ_SCOPE_H
#define TARQ_SCOPE_H

#include "tarq/types.h"

/* The temporaries stack: entries 0..TQ_tmps_ix are in use (-1 when
 * empty); entries at or below TQ_tmps_floor belong to an outer scope. */
TQ_API SV **TQ_tmps_stack;
TQ_API SSize_t TQ_tmps_ix;
TQ_API SSize_t TQ_tmps_floor;
TQ_API SSize_t TQ_tmps_max;

/* Makes room for at least n more temporaries.  Dies "panic: memory wrap"
 * when the size would overflow. */
TQ_API void Tarq_tmps_grow(SSize_t n);
/* Releases the temporaries above the floor (may run destructors). */
TQ_API void Tarq_free_tmps(void);

#define FREETMPS (TQ_tmps_ix > TQ_tmps_floor ? Tarq_free_tmps() : (void)0)

/* Pushes sv on the temporaries stack (the stack takes the caller's
 * reference), growing it when full. */
#define TQ_TMPS_PUSH(sv)                         \
    do {                                         \
        if (TQ_tmps_ix + 1 >= TQ_tmps_max)       \
            Tarq_tmps_grow(1);                   \
        TQ_tmps_stack[++TQ_tmps_ix] = (sv);      \
    } while (0)

#endif
