/* Statements and the context stack.  So far only the least of a context
 * entry that the stacks need: its size, its kind byte and the argument-stack
 * position it saved; the context stack's own step gives the entries their
 * per-kind fields. */
#ifndef TARQ_COP_H
#define TARQ_COP_H

#include "tarq/types.h"

/* Context kinds read outside the context stack. */
#define CXt_SUB 8
#define CXt_FORMAT 9
#define CXt_EVAL 10
#define CXp_TRYBLOCK 0x40

/* One context entry of a run level's context array. */
struct context_entry {
    U8 cx_type;         /* CXt_* with its private bits */
    U8 blk_gimme;       /* the wanted context */
    I32 blk_oldsp;      /* argument-stack position at entry */
    I32 blk_oldmarksp;  /* mark-stack position at entry */
    I32 blk_oldscopesp; /* scope-stack position at entry */
    I32 blk_oldsaveix;  /* save-stack position at entry */
    COP *blk_oldcop;    /* the statement at entry */
    PMOP *blk_oldpm;    /* the last successful match at entry */
    void *cx_u[8];      /* the kind's own fields */
};

#endif
