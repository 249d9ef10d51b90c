/* The part of leaving a scope that the hot paths run inline: the save
 * entries every sub call and block leaves behind and whose restoring runs
 * no code. */
#ifndef TARQ_SCOPE_INLINE_H
#define TARQ_SCOPE_INLINE_H

#include "tarq/tarq.h"

/* The room compare of a learnt call site (S_gv_entersub_fixed): the
 * current level's highest usable context index (si_cxmax), or -1 while a
 * signal or another run-loop task waits, so that the compare every such
 * entry makes anyway sends it the general way, whose go-on gives the run
 * loop its turn.  The signal handler sets it to -1 after raising
 * TQ_sig_pending; whatever makes it the level's index again (a level
 * switch, a growth, a despatch) stores that first and then looks at
 * TQ_sig_pending, so a signal that comes in between is never lost. */
extern volatile sig_atomic_t TQ_cx_limit;

/* TQ_cx_limit for the current level, as described there. */
static inline void Tarq_cx_limit_sync(void)
{
    const stackinfo *const si = TQ_curstackinfo;
    TQ_cx_limit = si ? si->si_cxmax : -1;
    if (TQ_sig_pending)
        TQ_cx_limit = -1;
}

/* Asks the run loop for a despatch at its next op (Tarq_despatch_signals_op):
 * TQ_sig_pending raised and the learnt sites' compare tripped. */
static inline void Tarq_sig_raise(void)
{
    TQ_sig_pending = 1;
    TQ_cx_limit = -1;
}

/* Makes room for n more save-stack words: the stack grows by half, or to
 * what is needed when that is more. */
static inline void S_savestack_room(I32 n)
{
    if (TQ_UNLIKELY(TQ_savestack_ix + n > TQ_savestack_max)) {
        Tarq_savestack_grow();
        if (TQ_savestack_ix + n > TQ_savestack_max)
            Tarq_savestack_grow_cnt(n);
    }
}

/* Code run between or inside ops without their knowledge (a warning's
 * hook, a signal's handler) can free what holds the values the ops still
 * have waiting on the argument stack (the hook empties the array whose
 * elements a join is walking): the values the current statement has on
 * the stack are held until it ends, the top 128 of them at most (a map's
 * items below them are held by the map, and a hook run for every item
 * must not walk them all each time).  The one item there that is no
 * value is a split's pattern op, pushed as is. */
void Tarq_hold_statement_values(void);

/* Holds the values waiting on the stack below an op about to run code
 * (see core/compiler/op_hold.cpp), from the start its extent names up to
 * the top: extent >> 16 is 0 for the count (the low 16 bits) of values
 * below the top, 1 .. 254 for a mark that many down the mark stack (the
 * count then below it), 255 for all of the statement. */
void Tarq_hold_waiting(U32 extent);

/* An op about to run a FETCH, a tie method or an overloaded operator's
 * method: when values of its statement wait below it that the code could
 * free (OpWAITING), they are held first. */
static inline void S_hold_for_code(void)
{
    if (TQ_UNLIKELY(TQ_op && OpWAITING(TQ_op)))
        Tarq_hold_statement_values();
}

/* Whether sv is a value Tarq_hold_values takes a reference on. */
static inline bool S_needs_hold(const SV *sv)
{
    return sv && !(SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVs_PADMY));
}

/* Holds the values from .. to - 1 when one of them has one of the flags
 * (get magic; a reference, which may be overloaded); returns whether it
 * did. */
static inline bool S_hold_if(SV **from, SV **to, U32 flags)
{
    for (SV **p = from; p < to; p++)
        if (TQ_UNLIKELY(*p && (SvFLAGS(*p) & flags))) {
            Tarq_hold_values(from, to);
            return true;
        }
    return false;
}

/* Holds the two operands of a binary op (sp[-1] and sp[0]) when either
 * has get magic: the FETCH of one could free the other, or the variable
 * an assignment is about to write. */
static inline void S_hold_operands(SV **sp)
{
    if (TQ_UNLIKELY((SvFLAGS(sp[-1]) | SvFLAGS(sp[0])) & SVs_GMG))
        Tarq_hold_values(sp - 1, sp + 1);
}

/* Whether a pad entry going out of scope is a plain scalar that only the
 * pad holds: clearing it is dropping its validity flags (what S_clearsv
 * does for it after all its checks). */
static inline bool S_clearsv_plain(const SV *sv)
{
    return SvREFCNT(sv) == 1 && SvTYPE(sv) < SVt_PVMG &&
           !(SvFLAGS(sv) & (SVf_THINKFIRST | SVs_OBJECT | SVs_MAGICAL));
}

/* A scalar only the pad holds that shares a shared key string (a copy of
 * a hash key or of a class name) gives the share back and is left
 * empty, its string never copied out as a write to it would; false,
 * changing nothing, for anything else. */
static inline bool S_clear_shared_string(SV *sv)
{
    const U32 f = SvFLAGS(sv);
    if (SvREFCNT(sv) != 1 || (f & (SVf_READONLY | SVf_FAKE | SVs_OBJECT | SVs_MAGICAL | SVf_ROK | SVp_POK)) !=
                                 (SVf_READONLY | SVf_FAKE | SVp_POK) ||
        SvTYPE(sv) < SVt_PV || SvTYPE(sv) > SVt_PVNV || SvLEN(sv) || !SvPVX_const(sv))
        return false;
    Tarq_unshare_hek((HEK *)(SvPVX(sv) - HEK_BASESIZE));
    SvPV_set(sv, nullptr);
    SvCUR_set(sv, 0);
    SvFLAGS(sv) = f & ~(SVf_READONLY | SVf_FAKE);
    return true;
}

/* Clears the lexical sv going out of scope when that runs no code: a
 * plain scalar that only the pad holds, or one holding a plain strong
 * reference whose target stays alive.  Returns false, changing nothing,
 * for anything else. */
static inline bool S_clear_lexical_plain(SV *sv)
{
    if (!S_clearsv_plain(sv) && !S_clear_shared_string(sv)) {
        if (SvREFCNT(sv) != 1 ||
            (SvFLAGS(sv) & (SVTYPEMASK | SVf_THINKFIRST | SVprv_WEAKREF)) != (SVt_IV | SVf_ROK) ||
            SvREFCNT(SvRV(sv)) < 2)
            return false;
        SvREFCNT(SvRV(sv))--;
        SvRV_set(sv, nullptr);
    }
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVs_PADSTALE;
    return true;
}

/* The clears of plain lexicals (S_clearsv_plain) on top of the save
 * stack down towards base, in a few registers for the loops that leave
 * their body's lexicals at every round: true when the stack is back at
 * base; otherwise the entry on top needs the other restorings. */
[[gnu::always_inline]] static inline bool S_leave_plain_lexicals(I32 base)
{
    ANY *const ss = TQ_savestack;
    I32 ix = TQ_savestack_ix;
    SV **const pad = TQ_curpad;
    while (ix > base && ss[ix - 1].any_i32 == SAVEt_CLEARSV) {
        SV *const sv = pad[ss[ix - 2].any_iv];
        if (!S_clearsv_plain(sv))
            break;
        SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVs_PADSTALE;
        ix -= 2;
    }
    TQ_savestack_ix = ix;
    return ix <= base;
}

/* Restores save entries from the top down towards base while they are of
 * the kinds that run no code (the clear of a plain lexical or of one
 * holding a reference that frees nothing, a saved integer, the pad, a sub
 * call's entry or a reference drop that frees nothing), with the stack
 * index and the pad in locals: nothing else can push or pop meanwhile.  Returns true when the stack is back at base; otherwise the
 * entry on top needs the general restoring. */
static inline bool S_leave_plain_entries(I32 base)
{
    ANY *const ss = TQ_savestack;
    I32 ix = TQ_savestack_ix;
    SV **pad = TQ_curpad;
    while (ix > base) {
        const I32 t = ss[ix - 1].any_i32;
        if (t == SAVEt_CLEARSV) {
            if (!S_clear_lexical_plain(pad[ss[ix - 2].any_iv]))
                break;
            ix -= 2;
        } else if (t == SAVEt_SUBCALL && (!ss[ix - 2].any_ptr || SvREFCNT((SV *)ss[ix - 2].any_ptr) > 1)) {
            if (SV *const cv = (SV *)ss[ix - 2].any_ptr)
                SvREFCNT(cv)--;
            AV *const comppad = (AV *)ss[ix - 3].any_ptr;
            TQ_comppad = comppad;
            TQ_curpad = pad = comppad ? AvARRAY(comppad) : nullptr;
            TQ_tmps_floor = (SSize_t)ss[ix - 4].any_iv;
            ix -= 4;
        } else if (t == SAVEt_IV) {
            *(IV *)ss[ix - 2].any_ptr = ss[ix - 3].any_iv;
            ix -= 3;
        } else if (t == SAVEt_COMPPAD) {
            AV *const comppad = (AV *)ss[ix - 2].any_ptr;
            TQ_comppad = comppad;
            TQ_curpad = pad = comppad ? AvARRAY(comppad) : nullptr;
            ix -= 2;
        } else if (t == SAVEt_FREESV && SvREFCNT((SV *)ss[ix - 2].any_ptr) > 1) {
            SvREFCNT((SV *)ss[ix - 2].any_ptr)--;
            ix -= 2;
        } else {
            break;
        }
    }
    TQ_savestack_ix = ix;
    return ix <= base;
}

#endif
