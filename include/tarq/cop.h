/* Statements and the context stack.
 *
 * Every dynamic construct that must be undone when it ends (a block, a
 * loop, a sub or format call, an eval, given/when, a substitution with an
 * evaluated replacement, a sort comparison) is one context_entry of the
 * current run level's context array (TQ_curstackinfo->si_cxstack, indexed
 * 0 .. si_cxix).  An entry remembers where the construct started (argument
 * stack, mark stack, scope stack, statement, last match) and, per kind,
 * what else must be restored or released when it is popped.  The op
 * functions that end a construct pop its entry; loop controls, return and
 * die search the stack for the entry they need and unwind everything above
 * it first (Tarq_dounwind). */
#ifndef TARQ_COP_H
#define TARQ_COP_H

#include "tarq/types.h"

/* Kinds: the low four bits of `kind`. */
#define CXt_NULL 0
#define CXt_WHEN 1
#define CXt_BLOCK 2
#define CXt_GIVEN 3
#define CXt_LOOP_FOR 4
#define CXt_LOOP_PLAIN 5
#define CXt_LOOP_LAZYSV 6
#define CXt_LOOP_LAZYIV 7
#define CXt_SUB 8
#define CXt_FORMAT 9
#define CXt_EVAL 10
#define CXt_SUBST 11
#define CXTYPEMASK 0x0f

/* Flags: the high four bits; one value means different things on
 * different kinds. */
#define CXp_MULTICALL 0x10 /* NULL, SUB: a sort or multicall frame */
#define CXp_FOR_DEF 0x10   /* loops: foreach over the implicit topic */
#define CXp_ONCE 0x10      /* SUBST: replaces once */
#define CXp_HASARGS 0x20   /* SUB: the call set up its own @_ */
#define CXp_REAL 0x20      /* EVAL: string eval or run-time code block */
#define CXp_TRYBLOCK 0x40  /* EVAL: eval BLOCK or a native eval scope */
#define CXp_SUBSCOPE 0x40  /* SUB: the entry holds the caller's pad and temporaries floor */
#define CXp_BOUND 0x80     /* SUB: lexicals introduced at the call without save entries */

#define CxTYPE(cx) ((cx)->kind & CXTYPEMASK)
#define CxTYPE_is_LOOP(cx) (((cx)->kind & 0x0c) == 4)
#define CxMULTICALL(cx) ((cx)->kind & CXp_MULTICALL)
#define CxHASARGS(cx) ((cx)->kind & CXp_HASARGS)
#define CxTRYBLOCK(cx) ((cx)->kind & CXp_TRYBLOCK)
#define CxREALEVAL(cx) (((cx)->kind & (CXTYPEMASK | CXp_REAL)) == (CXt_EVAL | CXp_REAL))
#define CxFOREACHDEF(cx) \
    (CxTYPE_is_LOOP(cx) && CxTYPE(cx) != CXt_LOOP_PLAIN && ((cx)->kind & CXp_FOR_DEF))

/* Sub entries: the aux_word holds the calling op's lvalue bits and
 * CXa_ARGS_ASIDE: the call filled its @_ (arg_array, as caller() reads
 * it) without making it current, since its body names no @_;
 * Tarq_args_realize makes it current when something might see it. */
#define CXa_ARGS_ASIDE 0x8000
/* With CXa_ARGS_ASIDE: the call's `my $x = shift;` took the first argument
 * but left it at the front of @_, to be shifted off when @_ is made
 * current. */
#define CXa_ARGS_UNSHIFTED 0x4000
/* A light call (a call site of a known shape, or the light entry of one
 * that left @_ aside) of a sub that is not an lvalue one: it came from
 * the run loop, its return op is not null. */
#define CXa_LIGHT 0x2000
/* A light call of a CVf_LIGHT_KEPT sub that bound plain integers (a learnt
 * site's, @_ aside): its light leave does not clear the bound lexicals
 * while TQ_args_exposed is still lex_exposed.  The values left in a depth
 * nobody runs are integers that hold nothing; they are cleared before a
 * reader of such a pad sees them (Tarq_cv_settle_pads). */
#define CXa_LEX_KEPT 0x0100
/* A light call that found nothing above the temporaries floor and owned
 * its arguments (held nothing): the floor is the caller's and stays where
 * it is, so the entry keeps no caller_floor and nothing puts it back. */
#define CXa_FLOOR_KEPT 0x1000
/* A light call of a sub whose body cannot set the last match
 * (CVf_LIGHT_NOMATCH): TQ_curpm is the caller's throughout, so the entry
 * keeps no old_match and nothing puts it back. */
#define CXa_MATCH_KEPT 0x0800
/* With CXa_ARGS_ASIDE: the arguments after the first were left where the
 * call pushed them, in the stack slots from caller_stack_ix + 2 up to the
 * entry's old_stack_ix (the body's stack starts above them), and are not
 * in @_'s array, which holds the first only (its slot takes the call's
 * result).  Tarq_cx_args_unstack copies them into the array before
 * anything reads @_'s elements (Tarq_args_realize, caller's @DB::args) or
 * code may run with the slots given up (a leave's). */
#define CXa_ARGS_STACKED 0x0400
/* The body's stack starts above arguments the call left on the stack
 * (set with CXa_ARGS_STACKED, kept once they are copied into @_): its
 * old_stack_ix is above caller_stack_ix, where the results go.
 * Tarq_cx_sub_unstack takes it off. */
#define CXa_BODY_ABOVE 0x0200

/* Eval entries: the aux_word holds TQ_in_eval at push time in bits 0-6
 * and the pushing op's type above. */
#define CxOLD_IN_EVAL(cx) ((cx)->aux_word & 0x7f)
#define CxOLD_OP_TYPE(cx) ((cx)->aux_word >> 7)

/* TQ_in_eval bits. */
#define EVAL_NULL 0
#define EVAL_INEVAL 1
#define EVAL_WARNONLY 2
#define EVAL_KEEPERR 4
#define EVAL_INREQUIRE 8

/* The tails, one per kind. */
struct cx_sub_tail {
    OP *return_op;   /* where the caller continues */
    CV *cv;          /* the called sub */
    union {
        AV *saved_args;   /* the caller's @_ (CXp_HASARGS, once @_ is current) */
        SSize_t args_fill; /* with CXa_ARGS_ASIDE: the fill of @_, whose own
                            * AvFILLp stays -1 until Tarq_args_realize */
    };
    AV *arg_array;   /* this call's @_, slot 0 of old_pad (CXp_HASARGS) */
    I32 old_depth;   /* the sub's DEPTH before the call */
    I32 scope_base;  /* the save-stack index the call's scope is left to */
    AV *old_pad;     /* the pad made current for the call (CXp_HASARGS) */
    SV *result_targ; /* the calling op's target in the caller's pad, or NULL */
    /* With CXp_SUBSCOPE: what comes back once the call's scope is left
     * (the save stack back at the call's base), in place of a save entry. */
    AV *caller_pad;
    SSize_t caller_floor; /* (not with CXa_FLOOR_KEPT: the floor was the caller's all along) */
    /* With CXp_BOUND: the lexicals that the body's first statement
     * introduced when the call bound its arguments, nbound consecutive
     * pad slots from bound_first, cleared (last first) when the call's
     * scope ends, as their own clear entries (the call's first) would. */
    U32 bound_first;
    U32 nbound;
    /* With CXa_LEX_KEPT: TQ_args_exposed when the call bound them. */
    U64 lex_exposed;
    /* Where the call's results go (the stack index of the caller's base,
     * its mark): old_stack_ix, the base of the body's stack, but for a
     * call that left its arguments on the stack (CXa_ARGS_STACKED, or once
     * did) below it.  Every sub entry sets it. */
    I32 caller_stack_ix;
};
struct cx_format_tail {
    OP *return_op;
    CV *cv;          /* the format */
    GV *gv;          /* its glob */
    GV *saved_defout; /* the default output handle at entry (one reference) */
};
struct cx_eval_tail {
    OP *return_op;       /* where a die or the eval's end resumes */
    SV *required_name;   /* the file being required, else NULL */
    OP *saved_eval_root; /* TQ_eval_root at push time */
    SV *eval_source;     /* the parser's current line at push time */
    CV *cv;              /* the eval's own code value, once compiled */
    JMPENV *catch_frame; /* the frame that catches a die inside it */
};
struct cx_loop_tail {
    I32 loop_stack_ix; /* where last and the loop's end copy results to */
    LOOP *loop_op;     /* the op that pushed the entry */
    OP *loop_next_op;  /* where next continues */
    SV **iter_var;     /* slot of the loop variable, NULL for plain loops */
    union {
        struct {
            AV *ary; /* one reference; NULL: the items on the stack */
            SSize_t ix;
        } for_ary;
        struct {
            IV cur, end; /* next value and last value of an integer range */
        } lazyiv;
        struct {
            SV *cur, *end; /* one reference each */
        } lazysv;
    } state;
};
struct cx_givwhen_tail {
    OP *leave_op;
};
/* A substitution entry: its own layout after the kind byte. */
struct cx_subst {
    U8 kind;
    U8 exec_flags;
    U16 taint_state;
    I32 pass_count;
    I32 max_passes;
    I32 save_floor;
    char *subject_start;
    SV *result_value;
    SV *target;
    char *s, *m, *strend;
    void *rxres;
    REGEXP *rx; /* one reference */
};

/* One context entry. */
struct context_entry {
    union {
        struct {
            U8 kind;             /* CXt_* | CXp_* */
            U8 gimme;            /* G_VOID, G_SCALAR or G_ARRAY */
            U16 aux_word;        /* sub: lvalue bits; eval: old in_eval | op type << 7 */
            I32 old_stack_ix;    /* argument-stack index at entry */
            PMOP *old_match;     /* TQ_curpm at entry (not for a sub entry with CXa_MATCH_KEPT) */
            I32 old_mark_ix;     /* mark-stack index at entry */
            I32 old_scope_ix;    /* TQ_scopestack_ix at entry */
            /* (right before a sub's return op: a call site whose
             * statement is fixed keeps the two side by side) */
            COP *old_statement;  /* TQ_curcop at entry */
            union {
                cx_sub_tail sub;
                cx_format_tail format;
                cx_eval_tail eval;
                cx_loop_tail loop;
                cx_givwhen_tail givwhen;
            } u;
        };
        cx_subst subst;
        /* (the size: a power of two, so that finding an entry by its
         * index is a shift) */
        char size_[128];
    };
};
static_assert(sizeof(context_entry) == 128, "context entries of 128 bytes");
static_assert(offsetof(context_entry, u.sub.return_op) == offsetof(context_entry, old_statement) + sizeof(COP *),
              "a sub entry's statement and return op side by side");

/* The innermost entry of the current level. */
#define cxstack (TQ_curstackinfo->si_cxstack)
#define cxstack_ix (TQ_curstackinfo->si_cxix)
#define cxstack_max (TQ_curstackinfo->si_cxmax)

/* Names of the kinds in "Exiting %s via %s" (NULL: never printed). */
TQ_API const char *const TQ_context_name[12];

/* Counts the times the values a call passed became reachable other than
 * through a light call's copying bind: entering a sub the general way
 * (an XSUB too), making a light call's @_ current, caller's @DB::args.
 * Whatever takes hold of an argument (a reference, an alias kept, a
 * change) can do so only after one of these; code that hands a call's
 * arguments to other code by a way of its own adds one first. */
TQ_API U64 TQ_args_exposed;

/* The eval state and the glob of the debugger's sub hook. */
TQ_API U8 TQ_in_eval;
TQ_API OP *TQ_eval_root;
TQ_API COP *TQ_curcopdb;

/* Unwinding and the context of the running sub. */
TQ_API I32 Tarq_block_gimme(void);
TQ_API I32 Tarq_dowantarray(void);
TQ_API U32 Tarq_is_lvalue_sub(void);
TQ_API I32 Tarq_dopoptosub_at(const context_entry *cxstk, I32 startingblock);
TQ_API I32 Tarq_dopoptoloop(I32 startingblock);
TQ_API I32 Tarq_dopoptolabel(const char *label);
TQ_API I32 Tarq_dopoptogiven(I32 startingblock);
TQ_API I32 Tarq_dopoptowhen(I32 startingblock);
TQ_API void Tarq_sub_crush_depth(CV *cv);
/* Makes the @_ of the innermost call that has one current, when that
 * call left it aside (CXa_ARGS_ASIDE): before code that sees the current
 * @_ without a call of its own runs, and when @_ is found by name. */
TQ_API void Tarq_args_realize(void);
/* A glob value met at run time (a reference to *_, a glob copy, a stash
 * element) rather than named by the code: when it is *_, the @_ it leads
 * to must be the innermost call's. */
#define TQ_ARGS_GLOB_SEEN(gv)                                                                                   \
    do {                                                                                                       \
        if (TQ_UNLIKELY(GvGP(gv) == GvGP(TQ_defgv)))                                                             \
            Tarq_args_realize();                                                                               \
    } while (0)
TQ_API OP *Tarq_docatch(OP *o);

#ifdef TARQ_CORE
/* The entry operations the op functions share (core only). */

/* Takes the next entry of the current level and fills its header; the
 * kind's tail and aux_word are the caller's.  Can die only on memory. */
[[gnu::always_inline]] static inline context_entry *Tarq_cx_push(U8 kind, SV **sp, U8 gimme)
{
    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix < si->si_cxmax ? si->si_cxix + 1 : Tarq_cxinc();
    si->si_cxix = ix;
    context_entry *const cx = &si->si_cxstack[ix];
    cx->kind = kind;
    cx->gimme = gimme;
    cx->old_stack_ix = (I32)(sp - TQ_stack_base);
    /* (a sub's; past every other kind's tail, so set for all) */
    cx->u.sub.caller_stack_ix = cx->old_stack_ix;
    cx->old_statement = TQ_curcop;
    cx->old_mark_ix = (I32)(TQ_markstack_ptr - TQ_markstack);
    cx->old_scope_ix = TQ_scopestack_ix;
    cx->old_match = TQ_curpm;
    TQ_statement_base = cx->old_stack_ix;
    return cx;
}

/* Sets the statement base again from the current level's innermost entry
 * (after a level switch or a rewrite of that entry's old_stack_ix). */
static inline void Tarq_cx_sync_statement_base(void)
{
    const stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix;
    TQ_statement_base = ix >= 0 ? si->si_cxstack[ix].old_stack_ix : 0;
}

/* Makes IX the innermost entry of the current level (entries above it
 * are gone or taken back) and the statement base follows it. */
static inline void Tarq_cx_set_top(I32 ix)
{
    TQ_curstackinfo->si_cxix = ix;
    Tarq_cx_sync_statement_base();
}

/* Pops the top entry and restores the statement, mark stack and scope
 * index from it; the stack pointer and TQ_curpm are the caller's.  The
 * entry's memory stays valid until the next push. */
static inline context_entry *Tarq_cx_pop(void)
{
    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix;
    context_entry *const cx = &si->si_cxstack[ix];
    si->si_cxix = ix - 1;
    TQ_statement_base = ix > 0 ? cx[-1].old_stack_ix : 0;
    TQ_curcop = cx->old_statement;
    TQ_markstack_ptr = TQ_markstack + cx->old_mark_ix;
    TQ_scopestack_ix = cx->old_scope_ix;
    return cx;
}

/* The last match back as it was before the entry cx: a sub entry that
 * kept it (CXa_MATCH_KEPT) has nothing to put back. */
static inline void Tarq_cx_restore_match(const context_entry *cx)
{
    if (CxTYPE(cx) != CXt_SUB || !(cx->aux_word & CXa_MATCH_KEPT))
        TQ_curpm = cx->old_match;
}

/* A sub entry about to serve another call (goto): the last match it kept
 * is stored, as the caller's is still current. */
static inline void Tarq_cx_store_kept_match(context_entry *cx)
{
    if (cx->aux_word & CXa_MATCH_KEPT) {
        cx->old_match = TQ_curpm;
        cx->aux_word &= (U16)~CXa_MATCH_KEPT;
    }
}

/* The arguments a call left on the stack (CXa_ARGS_STACKED; stack: its
 * level's argument-stack array), copied into its @_'s array, which then
 * holds them as an aside call's does; the slots stay as they are.  Can
 * die only on memory (pp_ctl.cpp). */
void Tarq_cx_args_unstack(context_entry *cx, AV *stack);
/* The sub entry cx, the innermost, made to start the body's stack at the
 * caller's base again (caller_stack_ix), its arguments off the stack
 * (Tarq_cx_args_unstack): with move, the values above the body's base
 * move down with it (a leave's results), else they stay where they are
 * (pp_ctl.cpp). */
void Tarq_cx_sub_unstack(context_entry *cx, bool move);

/* Restores the header state of the top entry without popping it. */
static inline context_entry *Tarq_cx_restore_top(void)
{
    context_entry *const cx = &TQ_curstackinfo->si_cxstack[TQ_curstackinfo->si_cxix];
    TQ_stack_sp = TQ_stack_base + cx->old_stack_ix;
    TQ_markstack_ptr = TQ_markstack + cx->old_mark_ix;
    TQ_scopestack_ix = cx->old_scope_ix;
    Tarq_cx_restore_match(cx);
    return cx;
}

/* Clears the lexicals a sub call bound (CXp_BOUND), in its pad, last
 * first; each is off the record before it is cleared, so a clear that dies
 * leaves the rest.  Can run destructors (scope.cpp). */
TQ_API void Tarq_cx_clear_bound(context_entry *cx);

/* The end of a sub call's scope, once the save stack is back at the
 * call's base: the lexicals the call bound are cleared, then an entry that
 * holds the caller's pad and temporaries floor (CXp_SUBSCOPE) puts them
 * back, once (the floor unless the call kept it: CXa_FLOOR_KEPT). */
static inline void Tarq_cx_sub_scope_end(context_entry *cx)
{
    if (cx->kind & CXp_BOUND)
        Tarq_cx_clear_bound(cx);
    if (cx->kind & CXp_SUBSCOPE) {
        cx->kind &= (U8)~CXp_SUBSCOPE;
        AV *const pad = cx->u.sub.caller_pad;
        TQ_comppad = pad;
        TQ_curpad = pad ? AvARRAY(pad) : NULL;
        if (!(cx->aux_word & CXa_FLOOR_KEPT))
            TQ_tmps_floor = cx->u.sub.caller_floor;
        cx->aux_word &= (U16)~CXa_FLOOR_KEPT;
    }
}

/* The per-kind releases of an entry being removed (pp_ctl.cpp). */
TQ_API void Tarq_cx_release_sub(context_entry *cx);
TQ_API void Tarq_cx_release_eval(context_entry *cx);
TQ_API void Tarq_cx_release_loop(context_entry *cx);
TQ_API void Tarq_cx_push_evalinfo(context_entry *cx, U32 optype, SV *required_name);
/* Clears $@ as a successful eval does. */
TQ_API void Tarq_clear_errsv(void);
#endif

#endif
