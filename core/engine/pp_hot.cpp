/* The hot op functions: constants and variables, statement starts, marks,
 * the logical and conditional ops, scalar assignment, concatenation,
 * numeric equality and addition, pre-increment, join, and the sub call
 * and return.
 *
 * Every op function takes its operands from the top of the argument stack
 * and leaves its results there, keeping the stack pointer in a local that
 * it writes back before any call that can die or grow the stack.  Ops
 * with a target store their result in a scalar of the running pad (or in
 * the left operand for the assignment forms) so that the common paths
 * allocate nothing.  Integer arithmetic works on magnitudes in unsigned
 * 64-bit words, so no signed overflow can happen in C++. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "hv_inline.h"
#include "scope_inline.h"
#include "sv_internal.h"

#include <stdlib.h>
#include <string.h>

#include "pp.h"

/* --------------------------------------------------- values and marks */

OP *Tarq_pp_const(OP *op)
{
    dSP;
    XPUSHs(cSVOPx_sv(op));
    PUTBACK;
    return op->next;
}

/* A constant pushed and the op after it run at once (see Tarq_peep). */
OP *Tarq_pp_const_go(OP *op)
{
    SV **const sp = TQ_stack_sp;
    if (TQ_UNLIKELY(sp >= TQ_stack_max))
        return Tarq_pp_const(TQ_op);
    sp[1] = cSVOPx_sv(op);
    TQ_stack_sp = sp + 1;
    return S_go_on(op->next);
}

OP *Tarq_pp_gv(OP *op)
{
    dSP;
    XPUSHs(cSVOPx_sv(op));
    PUTBACK;
    return op->next;
}

OP *Tarq_pp_gvsv(OP *op)
{
    dSP;
    EXTEND(sp, 1);
    GV *const gv = (GV *)cSVOPx_sv(op);
    SV *sv;
    if (op->private_ & OPpLVAL_INTRO) {
        PUTBACK;
        sv = Tarq_save_scalar(gv);
        SPAGAIN;
    } else {
        sv = GvSV(gv);
        if (!sv) {
            PUTBACK;
            sv = GvSV(Tarq_gv_add_by_type(gv, SVt_NULL));
            SPAGAIN;
        }
    }
    if (op->private_ & OPpDEREF) {
        PUTBACK;
        sv = Tarq_vivify_ref(sv, op->private_ & OPpDEREF);
        SPAGAIN;
    }
    PUSHs(sv);
    PUTBACK;
    return op->next;
}

/* An element at a constant index (0 to 255, in the private byte) of a
 * package array, or with OPf_SPECIAL of the lexical array in the op's pad
 * slot.  An lvalue use creates the element; a missing one reads as undef,
 * and a magical one as a copy outside lvalue use.  Can die (magic). */
OP *Tarq_pp_aelemfast(OP *op)
{
    AV *av;
    if (op->flags & OPf_SPECIAL) {
        av = (AV *)PAD_SV(op->targ);
    } else {
        GV *const gv = (GV *)cSVOPx_sv(op);
        av = GvAV(gv) ? GvAV(gv) : GvAV(Tarq_gv_add_by_type(gv, SVt_PVAV));
    }
    const bool lval = (op->flags & OPf_MOD) != 0;
    const SSize_t key = (I32)op->private_;
    SV **svp;
    /* An element that is there in an array without magic: what the fetch
     * gives, found at once. */
    if (!SvRMAGICAL(av) && key >= 0 && key <= AvFILLp(av) && AvARRAY(av)[key] &&
        AvARRAY(av)[key] != &TQ_sv_undef && !SvIS_FREED(AvARRAY(av)[key]))
        svp = &AvARRAY(av)[key];
    else
        svp = Tarq_av_fetch(av, (I32)key, lval);
    SV *sv = svp ? *svp : &TQ_sv_undef;
    if (!lval) {
        if (SvGMAGICAL(sv))
            sv = Tarq_sv_mortalcopy(sv);
    } else if ((op->flags & TQ_AELEMFAST_DEREF) && svp && !(SvFLAGS(sv) & (SVf_OK | SVf_ROK))) {
        /* `$_[0]{x}` on an undefined element: it becomes the reference. */
        sv = Tarq_vivify_ref(sv, (U32)(op->flags & TQ_AELEMFAST_DEREF) << TQ_AELEMFAST_DEREF_SHIFT);
    }
    dSP;
    XPUSHs(sv);
    PUTBACK;
    return op->next;
}

/* padsv with everything: a full stack, a declaration (cleared at scope
 * exit), a dereference that vivifies. */
[[gnu::noinline]] static OP *S_padsv_general(OP *op)
{
    dSP;
    EXTEND(sp, 1);
    PUSHs(PAD_SV(op->targ));
    PUTBACK;
    if (op->flags & OPf_MOD) {
        if ((op->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO)
            S_intro_lexical(op->targ);
        if (op->private_ & OPpDEREF) {
            SV *const v = Tarq_vivify_ref(TQ_stack_sp[0], op->private_ & OPpDEREF);
            *TQ_stack_sp = v;
        }
    }
    return op->next;
}

/* A `my` declaration with room on the stack: its clearing at scope exit
 * pushed inline.  (Out of line, so that the plain read below saves no
 * registers.) */
[[gnu::noinline]] static OP *S_padsv_intro(OP *op, SV **sp, SV *sv)
{
    S_intro_lexical(op->targ);
    sp[1] = sv;
    TQ_stack_sp = sp + 1;
    return op->next;
}

/* The common case calls nothing: room on the stack, a plain read or
 * assignment, a dereference of a value that is already defined (there
 * is nothing to vivify), or a `my` declaration. */
OP *Tarq_pp_padsv(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const sv = PAD_SV(op->targ);
    if (TQ_LIKELY(TQ_stack_max - sp >= 1)) {
        const U8 lval = (op->flags & OPf_MOD) ? op->private_ & (OPpLVAL_INTRO | OPpDEREF | OPpPAD_STATE) : 0;
        if (!(lval & (OPpLVAL_INTRO | OPpDEREF)) ||
            (!(lval & OPpLVAL_INTRO) && (SvFLAGS(sv) & (SVf_OK | SVf_ROK)) && !SvGMAGICAL(sv))) {
            sp[1] = sv;
            TQ_stack_sp = sp + 1;
            return op->next;
        }
        if (lval == OPpLVAL_INTRO)
            return S_padsv_intro(op, sp, sv);
    }
    return S_padsv_general(TQ_op);
}

/* A lexical read that is not a declaration or a dereference, pushed and
 * the op after it run at once (see Tarq_peep). */
OP *Tarq_pp_padsv_go(OP *op)
{
    SV **const sp = TQ_stack_sp;
    if (TQ_UNLIKELY(sp >= TQ_stack_max))
        return Tarq_pp_padsv(TQ_op);
    sp[1] = PAD_SV(op->targ);
    TQ_stack_sp = sp + 1;
    return S_go_on(op->next);
}

/* A `my` scalar whose value the op before it wrote in already (`my $x =
 * A op B`): the declaration alone, nothing pushed. */
[[gnu::noinline]] static OP *S_padsv_intro_grow(OP *op)
{
    S_intro_lexical(op->targ);
    return op->next;
}

OP *Tarq_pp_padsv_intro(OP *op)
{
    /* the growing of the save stack out of line keeps this one short */
    if (TQ_UNLIKELY(TQ_savestack_ix + 2 > TQ_savestack_max))
        return S_padsv_intro_grow(TQ_op);
    S_intro_lexical_in_room(op->targ);
    return S_go_on(op->next);
}

/* `my $x = EXPR` for a value EXPR left on the stack: the declaration and
 * the assignment (what padsv and sassign do in turn), the lexical
 * replacing the value. */
[[gnu::noinline]] static OP *S_intro_assign_general(SV *var, SV *value)
{
    if (TQ_UNLIKELY(TQ_tainting) && TQ_tainted && !(SvMAGICAL(value) && Tarq_mg_find(value, 't')))
        TQ_tainted = false;
    if (var != value && !S_copy_plain_scalar(var, value)) {
        Tarq_sv_setsv_flags(var, value, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(var);
    }
    return TQ_op->next;
}

OP *Tarq_pp_padsv_intro_assign(OP *op)
{
    SV *const value = *TQ_stack_sp;
    SV *const var = PAD_SV(op->targ);
    S_intro_lexical(op->targ);
    *TQ_stack_sp = var;
    if (TQ_LIKELY(!TQ_tainting) && var != value && S_copy_plain_scalar(var, value))
        return S_go_on(op->next);
    return S_intro_assign_general(var, value);
}

OP *Tarq_pp_pushmark(OP *op)
{
    PUSHMARK(TQ_stack_sp);
    return op->next;
}

/* A mark below which values wait that the call it starts could free (see
 * core/compiler/op_hold.cpp): they are held until the statement ends. */
OP *Tarq_pp_pushmark_hold(OP *op)
{
    Tarq_hold_waiting(op->targ);
    PUSHMARK(TQ_stack_sp);
    return op->next;
}

OP *Tarq_pp_null(OP *op)
{
    return op->next;
}

OP *Tarq_pp_stringify(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    Tarq_sv_copypv(targ, *TQ_stack_sp);
    SvSETMAGIC(targ);
    *TQ_stack_sp = targ;
    return op->next;
}

/* ----------------------------------------------------------- statements */

/* The stack position of the innermost context entry (the base when the
 * level has none), kept in TQ_statement_base by every change of that entry.
 * The sanitizer build checks the kept index against the entry. */
static inline SV **S_statement_sp(void)
{
#ifdef __SANITIZE_ADDRESS__
    const I32 ix = cxstack_ix;
    const I32 want = ix >= 0 ? cxstack[ix].old_stack_ix : 0;
    if (TQ_UNLIKELY(TQ_statement_base != want)) {
        fprintf(stderr, "panic: statement base %d, innermost context entry's %d\n", (int)TQ_statement_base,
                (int)want);
        abort();
    }
#endif
    return TQ_stack_base + TQ_statement_base;
}

OP *Tarq_pp_nextstate(OP *op)
{
    TQ_curcop = (COP *)op;
    TQ_tainted = false;
    TQ_stack_sp = S_statement_sp();
    op = S_free_temps_op(op);
    return op->next;
}

/* nextstate running the op after it at once (see Tarq_peep).  A run of
 * statements whose ops all go on is one chain of calls, each the last
 * thing its function does: a jump when the compiler makes it one (see
 * TQ_GO_ON_JUMPS), a C frame per op otherwise, where this goes back to the
 * run loop instead. */
OP *Tarq_pp_nextstate_go(OP *op)
{
    TQ_curcop = (COP *)op;
    TQ_tainted = false;
    TQ_stack_sp = S_statement_sp();
    op = S_free_temps_op(op);
#if TQ_GO_ON_JUMPS
    return S_go_on(op->next);
#else
    return op->next;
#endif
}

/* nextstate followed by a mark (a call's or a list op's): the mark is
 * pushed here and the op after it runs at once.  The mark stays in the
 * chain for whatever else reaches it, and a mark given another function
 * since (one holding the values below it) runs as it is. */
[[gnu::noinline]] static OP *S_nextstate_mark_general(OP *op)
{
    FREETMPS;
    OP *const mark = op->next;
    if (mark->ppaddr != Tarq_pp_pushmark)
        return mark;
    PUSHMARK(TQ_stack_sp);
    return mark->next;
}

OP *Tarq_pp_nextstate_mark(OP *op)
{
    TQ_curcop = (COP *)op;
    TQ_tainted = false;
    TQ_stack_sp = S_statement_sp();
    /* the common case calls nothing: no temporaries to free, room for the
     * mark, which is the statement's base */
    OP *const mark = op->next;
    I32 *const markp = TQ_markstack_ptr + 1;
    if (TQ_UNLIKELY(TQ_tmps_ix > TQ_tmps_floor || markp == TQ_markstack_max || mark->ppaddr != Tarq_pp_pushmark))
        return S_nextstate_mark_general(TQ_op);
    TQ_markstack_ptr = markp;
    *markp = TQ_statement_base;
    return S_go_on_to(mark->next);
}

/* With OPf_SPECIAL the loop runs without a block of its own and saves
 * nothing (a plain statement-modifier loop): there is no scope to leave. */
OP *Tarq_pp_unstack(OP *op)
{
    TQ_tainted = false;
    TQ_stack_sp = S_statement_sp();
    op = S_free_temps_op(op);
    if (TQ_LIKELY(!(op->flags & OPf_SPECIAL))) {
        /* the body's lexicals, whose clearing runs no code in the common
         * case, without the general restoring's call */
        const I32 oldsave = TQ_scopestack[TQ_scopestack_ix - 1];
        if (TQ_savestack_ix > oldsave && !S_leave_plain_lexicals(oldsave))
            Tarq_leave_scope(oldsave);
    }
    return op->next;
}

/* --------------------------------------------------------------- logic */

/* and, andassign: a false value stays as the result; a true one is
 * popped (only by and) and the other branch runs. */
OP *Tarq_pp_and(OP *op)
{
    if (!S_true(*TQ_stack_sp))
        return op->next;
    if (op->type == OP_AND)
        --TQ_stack_sp;
    return cLOGOPx(op)->other;
}

OP *Tarq_pp_or(OP *op)
{
    if (S_true(*TQ_stack_sp))
        return op->next;
    if (op->type == OP_OR)
        --TQ_stack_sp;
    return cLOGOPx(op)->other;
}

OP *Tarq_pp_cond_expr(OP *op)
{
    SV *const sv = *TQ_stack_sp--;
    return S_true(sv) ? cLOGOPx(op)->other : op->next;
}

/* Definedness by kind; runs get magic on a plain value. */
static bool S_defined(SV *sv)
{
    switch (SvTYPE(sv)) {
    case SVt_PVAV:
        return AvMAX((AV *)sv) >= 0 || SvGMAGICAL(sv) || (SvRMAGICAL(sv) && Tarq_mg_find(sv, 'P'));
    case SVt_PVHV:
        return HvARRAY((HV *)sv) || SvGMAGICAL(sv) || (SvRMAGICAL(sv) && Tarq_mg_find(sv, 'P'));
    case SVt_PVCV:
        return CvROOT((CV *)sv) != NULL;
    default:
        SvGETMAGIC(sv);
        return SvOK(sv);
    }
}

/* defined, and the defined-or ops dor (pops an undefined left value) and
 * dorassign (keeps it for the assignment in its other branch). */
OP *Tarq_pp_defined(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    if (op->type != OP_DEFINED) {
        if (sv && SvANY(sv) && S_defined(sv))
            return op->next;
        if (op->type == OP_DOR)
            --TQ_stack_sp;
        return cLOGOPx(op)->other;
    }
    *TQ_stack_sp = (sv && SvANY(sv) && S_defined(sv)) ? &TQ_sv_yes : &TQ_sv_no;
    return op->next;
}

/* ----------------------------------------------------------- assignment */

/* The rare glob forms of a void-context assignment of a sub reference to
 * a glob name.  Returns the variable the assignment goes on with, or NULL
 * when the assignment is complete (a constant-sub proxy was made). */
static SV *S_sassign_cv_to_gv(SV *value, SV *var)
{
    SV *const r = SvRV(value);
    const bool code = SvTYPE(r) == SVt_PVCV || SvTYPE(r) == SVt_PVFM;
    if (!code && SvTYPE(var) != SVt_PVGV) {
        U8 want = (U8)(TQ_op->flags & OPf_WANT);
        if (!want)
            want = (U8)Tarq_block_gimme();
        if (want == G_VOID) {
            SV *const found = (SV *)Tarq_gv_fetchsv(var, 16, SVt_PVGV);
            if (found && SvTYPE(found) != SVt_PVGV && !SvOK(found)) {
                if (SvTYPE(found) < SVt_IV)
                    Tarq_sv_upgrade(found, SVt_IV);
                SvRV_set(found, SvREFCNT_inc(r));
                SvFLAGS(found) |= 0x8800;
                return NULL;
            }
        }
    }
    if (SvTYPE(var) != SVt_PVGV)
        var = (SV *)Tarq_gv_fetchsv(var, GV_ADD, SVt_PVGV);
    if (!code) {
        SV *repl;
        if (SvROK(r)) {
            ENTER;
            repl = SvREFCNT_inc((SV *)Tarq_newCONSTSUB(GvSTASH((GV *)var), NULL, SvRV(r)));
            LEAVE;
        } else {
            repl = SvREFCNT_inc((SV *)GvCV((GV *)r));
        }
        SvRV_set(value, repl);
        SvREFCNT_dec(r);
    }
    return var;
}

/* `VAR = EXPR` where the value is the target of the op that made it just
 * now, which only this assignment reads: a long plain string trades its
 * buffer with a plain string variable instead of being copied, and the
 * target keeps the variable's old buffer, empty, for its next run.  True
 * when it was done.  (Short strings are copied: a buffer of the right
 * size is as cheap as the trade.) */
[[gnu::noinline]] static bool S_take_target_string(SV *var, SV *value)
{
    const OP *const made = cBINOPx(TQ_op)->first;
    constexpr U32 vmask = SVTYPEMASK | SVf_OK | SVs_MAGICAL | SVf_READONLY | SVf_FAKE | SVf_OOK | SVs_TEMP;
    if (!made->targ || !(TQ_opargs[made->type] & OA_TARGET) || PAD_SV(made->targ) != value || var == value ||
        (SvFLAGS(value) & vmask) != (SVt_PV | SVf_POK | SVp_POK) || SvREFCNT(value) != 1 || SvCUR(value) < 256 ||
        !SvLEN(value) || SvTYPE(var) > SVt_PV || SvTYPE(var) == SVt_BIND ||
        (SvFLAGS(var) & (SVs_MAGICAL | SVf_THINKFIRST | SVf_OOK)) || TQ_tainting)
        return false;
    /* A variable below the string kind (undefined, an integer or a double)
     * has no buffer to give the target: its head's value word holds the
     * integer, not a string. */
    char *old = nullptr;
    STRLEN old_len = 0;
    if (SvTYPE(var) < SVt_PV) {
        Tarq_sv_upgrade(var, SVt_PV);
    } else {
        old = SvPVX(var);
        old_len = SvLEN(var);
    }
    SvPV_set(var, SvPVX(value));
    SvLEN_set(var, SvLEN(value));
    SvCUR_set(var, SvCUR(value));
    SvFLAGS(var) = (SvFLAGS(var) & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK | (SvFLAGS(value) & SVf_UTF8);
    SvFLAGS(value) &= SV_CLEAR_OK_MASK;
    SvPV_set(value, old_len ? old : NULL);
    SvLEN_set(value, old_len);
    SvCUR_set(value, 0);
    if (old_len)
        *old = '\0';
    return true;
}

[[gnu::noinline]] static OP *S_sassign_general(OP *op);

/* The common case, saving no registers: a plain integer or reference
 * copied as S_copy_plain_scalar copies it, nothing else to look at. */
OP *Tarq_pp_sassign(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const value = sp[-1], *const var = sp[0];
    if (TQ_LIKELY(!(op->private_ & (OPpASSIGN_BACKWARDS | OPpASSIGN_CV_TO_GV)) &&
                  S_sassign_plain(var, value))) {
        sp[-1] = var;
        TQ_stack_sp = sp - 1;
        return op->next;
    }
    return S_sassign_general(TQ_op);
}

/* `$x = EXPR` into a lexical: the padsv of $x, followed by the plain
 * sassign (see S_try_padsv_sassign), copies the value EXPR left itself in
 * the common case; anything else pushes $x and runs the assignment. */
OP *Tarq_pp_padsv_sassign(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const var = PAD_SV(op->targ);
    if (S_sassign_plain(var, *sp)) {
        *sp = var;
        return S_go_on(op->next->next);
    }
    return Tarq_pp_padsv(TQ_op);
}

static OP *S_sassign_general(OP *op)
{
    dSP;
    SV *value = sp[-1];
    SV *var = sp[0];
    S_hold_operands(sp);
    if (op->private_ & OPpASSIGN_BACKWARDS) {
        SV *const t = value;
        value = var;
        var = t;
    }
    --sp;
    if (TQ_UNLIKELY(TQ_tainting) && TQ_tainted && !(SvMAGICAL(value) && Tarq_mg_find(value, 't')))
        TQ_tainted = false;
    if (TQ_UNLIKELY(op->private_ & OPpASSIGN_CV_TO_GV)) {
        PUTBACK;
        SV *const v = S_sassign_cv_to_gv(value, var);
        SPAGAIN;
        if (!v) {
            *sp = var;
            PUTBACK;
            return op->next;
        }
        var = v;
    }
    *sp = var;
    PUTBACK;
    /* only a plain string an op's target holds can be taken over: the
     * one-word test keeps numbers away from the out-of-line check */
    if (TQ_UNLIKELY((SvFLAGS(value) & (SVs_PADTMP | SVTYPEMASK | SVf_POK)) == (SVs_PADTMP | SVt_PV | SVf_POK)) &&
        !(op->private_ & OPpASSIGN_BACKWARDS) && S_take_target_string(var, value))
        return op->next;
    if (var != value && !S_copy_plain_scalar(var, value)) {
        Tarq_sv_setsv_flags(var, value, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(var);
    }
    return op->next;
}

/* ---------------------------------------------------------- concat */

/* Whether a concatenation operand is a plain byte string, or a plain
 * number whose string the general way would make (and cache) as well. */
static inline bool S_concat_operand(SV *sv)
{
    const U32 f = SvFLAGS(sv);
    if (SvTYPE(sv) > SVt_PVMG)
        return false;
    if ((f & (SVf_POK | SVf_UTF8 | SVs_GMG | SVf_ROK)) == SVf_POK)
        return true;
    return !(f & (SVf_POK | SVs_GMG | SVf_ROK)) && (f & (SVf_IOK | SVf_NOK));
}

/* targ = left . right for two plain byte strings or numbers into a
 * target without magic that has the room: the bytes go in at once, as
 * the general way's copy and append leave them (a byte string, the
 * numbers' strings cached in them).  False, with nothing changed, when
 * anything else is involved. */
static bool S_concat_plain(SV *targ, SV *left, SV *right)
{
    constexpr U32 tmask = SVf_THINKFIRST | SVs_GMG | SVs_SMG | SVs_RMG | SVf_OOK;
    if ((SvFLAGS(targ) & tmask) || SvTYPE(targ) < SVt_PV || SvTYPE(targ) > SVt_PVMG || !S_concat_operand(left) ||
        !S_concat_operand(right))
        return false;
    STRLEN llen, rlen;
    const char *const lpv = SvPOK(left) ? (llen = SvCUR(left), SvPVX_const(left)) : Tarq_sv_2pv_flags(left, &llen, 0);
    const char *const rpv =
        SvPOK(right) ? (rlen = SvCUR(right), SvPVX_const(right)) : Tarq_sv_2pv_flags(right, &rlen, 0);
    if (SvLEN(targ) <= llen + rlen || SvUTF8(left) || SvUTF8(right)) {
        /* The general way takes it from here; the numbers' strings are
         * cached already, as it would cache them. */
        return false;
    }
    char *const d = SvPVX(targ);
    Tarq_copy_bytes(d, lpv, llen);
    Tarq_copy_bytes(d + llen, rpv, rlen);
    d[llen + rlen] = '\0';
    SvCUR_set(targ, llen + rlen);
    SvFLAGS(targ) = (SvFLAGS(targ) & SV_CLEAR_OK_MASK & ~SVf_UTF8) | SVf_POK | SVp_POK;
    return true;
}

[[gnu::noinline]] static OP *S_concat_general(OP *op);

OP *Tarq_pp_concat(OP *op)
{
    dSP;
    SV *left = sp[-1];
    SV *right = sp[0];
    SV *const targ = S_targlex(left, op);
    if (targ == left && left != right && !TQ_tainting) {
        /* appending a plain byte string to a plain byte string that has
         * the room: only its bytes change */
        constexpr U32 lmask = SVf_POK | SVf_UTF8 | SVs_GMG | SVs_SMG | SVs_RMG | SVf_THINKFIRST | SVf_OOK | SVf_IOK |
                              SVp_IOK | SVf_NOK | SVp_NOK;
        constexpr U32 rmask = SVf_POK | SVf_UTF8 | SVs_GMG | SVf_ROK;
        if ((SvFLAGS(left) & lmask) == SVf_POK && (SvFLAGS(right) & rmask) == SVf_POK) {
            const STRLEN cur = SvCUR(left), rlen = SvCUR(right);
            if (SvLEN(left) > cur + rlen) {
                char *const d = SvPVX(left) + cur;
                Tarq_copy_bytes(d, SvPVX_const(right), rlen);
                d[rlen] = '\0';
                SvCUR_set(left, cur + rlen);
                sp[-1] = left;
                TQ_stack_sp = sp - 1;
                return op->next;
            }
        }
    }
    if (targ != left && targ != right && !TQ_tainting && S_concat_plain(targ, left, right)) {
        sp[-1] = targ;
        TQ_stack_sp = sp - 1;
        return op->next;
    }
    return S_concat_general(TQ_op);
}

/* Concatenation past the plain cases above: overloading, magic, UTF-8,
 * numbers, growing the target. */
static OP *S_concat_general(OP *op)
{
    dSP;
    SV *left = sp[-1];
    SV *right = sp[0];
    S_hold_operands(sp);
    SV *const targ = S_targlex(left, op);
    if (TQ_UNLIKELY(SvAMAGIC(left) || SvAMAGIC(right))) {
        PUTBACK;
        SV *const res = Tarq_amagic_call(left, right, 63, (op->flags & OPf_STACKED) ? 4 : 0);
        if (res) {
            SV *const out = S_overload_result(targ, res);
            SPAGAIN;
            *--sp = out;
            PUTBACK;
            return op->next;
        }
    }
    PUTBACK;
    const bool bytes_hint = TQ_curcop && (TQ_curcop->hints & 0x8);
    const char *rpv = NULL;
    STRLEN rlen = 0;
    bool rbyte = true;
    bool rcopied = false;
    if (targ == right && right != left) {
        /* The target is about to be overwritten with the left string. */
        rpv = SvPV_const(right, rlen);
        rbyte = !SvUTF8(right) || bytes_hint;
        right = Tarq_newSVpvn_flags(rpv, rlen, SVs_TEMP);
        rpv = SvPVX_const(right);
        rcopied = true;
    }
    bool lbyte;
    if (targ == left) {
        SvGETMAGIC(left);
        if (!SvOK(left)) {
            if (left == right && ckWARN(WARN_UNINITIALIZED))
                Tarq_report_uninit(left);
            Tarq_sv_setpvn(left, "", 0);
        }
        STRLEN llen;
        (void)SvPV_force_nomg(left, llen);
        lbyte = !SvUTF8(left) || bytes_hint;
        if (bytes_hint)
            SvUTF8_off(targ);
    } else {
        STRLEN llen;
        const char *lpv = SvPV_const(left, llen);
        lbyte = !SvUTF8(left) || bytes_hint;
        Tarq_sv_setpvn(targ, lpv, llen);
        if (lbyte)
            SvUTF8_off(targ);
        else
            SvUTF8_on(targ);
    }
    if (!rcopied) {
        rpv = SvPOK(right) && !SvGMAGICAL(right) ? SvPVX_const(right) : SvPV_const(right, rlen);
        if (SvPOK(right))
            rlen = SvCUR(right);
        rbyte = !SvUTF8(right) || bytes_hint;
    }
    if (TQ_UNLIKELY(lbyte != rbyte)) {
        if (lbyte) {
            Tarq_sv_utf8_upgrade_flags_grow(targ, 0, rlen + 1);
        } else {
            if (!rcopied)
                right = Tarq_newSVpvn_flags(rpv, rlen, SVs_TEMP);
            Tarq_sv_utf8_upgrade_flags_grow(right, 0, 0);
            rpv = SvPV_const(right, rlen);
        }
    }
    Tarq_sv_catpvn_flags(targ, rpv, rlen, 0);
    SvSETMAGIC(targ);
    SPAGAIN;
    *--sp = targ;
    PUTBACK;
    return op->next;
}

/* -------------------------------------------------------- eq and add */

OP *Tarq_pp_eq(OP *op)
{
    S_fetch_operands();
    dSP;
    SV *const left = sp[-1];
    SV *const right = sp[0];
    if (TQ_UNLIKELY(SvAMAGIC(left) || SvAMAGIC(right))) {
        PUTBACK;
        SV *const res = Tarq_amagic_call(left, right, 21, 0);
        SPAGAIN;
        if (res) {
            *--sp = res;
            PUTBACK;
            return op->next;
        }
    }
    PUTBACK;
    bool equal;
    if (S_try_iv(right) && S_try_iv(left)) {
        const bool luv = SvIsUV(left), ruv = SvIsUV(right);
        if (luv == ruv)
            equal = SvUVX(left) == SvUVX(right);
        else if (luv)
            equal = SvIVX(right) >= 0 && (UV)SvIVX(right) == SvUVX(left);
        else
            equal = SvIVX(left) >= 0 && (UV)SvIVX(left) == SvUVX(right);
    } else {
        equal = SvNV(left) == SvNV(right);
    }
    SPAGAIN;
    *--sp = equal ? &TQ_sv_yes : &TQ_sv_no;
    PUTBACK;
    return op->next;
}

/* The general add: overloading, references, undef +=, unsigned and
 * mixed operands, integer sums that wrap. */
[[gnu::noinline]] static OP *S_add_general(OP *op)
{
    SV *const targ = S_targlex(TQ_stack_sp[-1], op);
    S_fetch_operands();
    dSP;
    SV *left = sp[-1];
    SV *right = sp[0];
    const bool stacked = op->flags & OPf_STACKED;
    if (TQ_UNLIKELY(SvAMAGIC(left) || SvAMAGIC(right))) {
        PUTBACK;
        SV *const res = Tarq_amagic_call(left, right, 30, stacked ? 4 : 0);
        if (res) {
            SV *const out = S_overload_result(targ, res);
            SPAGAIN;
            *--sp = out;
            PUTBACK;
            return op->next;
        }
    }
    PUTBACK;
    if (TQ_UNLIKELY(SvROK(right)))
        right = Tarq_sv_2num(right);
    if (TQ_UNLIKELY(SvROK(left)))
        left = Tarq_sv_2num(left);
    /* undef += n counts the left side as 0 without a warning (a target
     * with get magic takes part, whatever it fetched). */
    const bool useleft = !stacked || SvOK(left) || SvGMAGICAL(targ);
    if (S_try_iv(right) && S_try_iv_left(left, useleft)) {
        bool lneg = false, rneg;
        const UV lmag = SvOK(left) ? S_magnitude(left, &lneg) : 0;
        const UV rmag = S_magnitude(right, &rneg);
        UV res;
        bool neg;
        bool valid = true;
        if (lneg == rneg) {
            res = lmag + rmag;
            valid = res >= lmag;
            neg = lneg;
        } else if (lmag >= rmag) {
            res = lmag - rmag;
            neg = lneg;
        } else {
            res = rmag - lmag;
            neg = rneg;
        }
        if (valid) {
            if (!neg)
                Tarq_sv_setuv(targ, res);
            else if (res <= (UV)IV_MAX + 1)
                Tarq_sv_setiv(targ, (IV)((UV)0 - res));
            else
                Tarq_sv_setnv(targ, -(NV)res);
            goto done;
        }
    }
    {
        /* an unused left side is 0 all the same: 0 + -0.0 is 0 */
        const NV value = SvNV(right);
        Tarq_sv_setnv(targ, value + (useleft ? SvNV(left) : 0.0));
    }
done:
    SvSETMAGIC(targ);
    SPAGAIN;
    *--sp = targ;
    PUTBACK;
    return op->next;
}

/* Plain operands of other kinds that still need no general work: an
 * integer with a double that has a fraction, whole-number doubles in an
 * op's temporary. */
[[gnu::noinline]] static OP *S_add_mixed(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const left = sp[-1], *const right = sp[0];
    SV *const targ = S_targlex(left, op);
    NV l, r;
    IV li, ri, sum;
    if (S_plain_dbls(left, right, &l, &r) ? Tarq_targ_setnv(targ, l + r)
                                          : S_plain_int_form(left, &li) && S_plain_int_form(right, &ri) &&
                                                !__builtin_add_overflow(li, ri, &sum) && Tarq_targ_setiv(targ, sum)) {
        sp[-1] = targ;
        TQ_stack_sp = sp - 1;
        return op->next;
    }
    return S_add_general(TQ_op);
}

/* A constant right operand of an arithmetic or comparison op, run with
 * the op (see S_try_const_operand): plain integers are added, subtracted
 * or compared here and the chain goes on after the op; anything else
 * pushes the constant and lets the op itself run. */
/* The outcome of the numeric comparison cmp (lt, le, gt, ge, eq, ne) of
 * two plain integers, or of two doubles the comparison takes as they are
 * (see num_test): not-a-number is false but to ne. */
template <typename N>
static inline bool S_num_compare(const OP *cmp, N l, N r)
{
    switch (cmp->type) {
    case OP_LT:
        return l < r;
    case OP_LE:
        return l <= r;
    case OP_GT:
        return l > r;
    case OP_GE:
        return l >= r;
    case OP_EQ:
        return l == r;
    default:
        return l != r;
    }
}

[[gnu::noinline]] static OP *S_const_binop_push(SV *right)
{
    dSP;
    EXTEND(sp, 1);
    *++sp = right;
    PUTBACK;
    return TQ_op->next;
}

OP *Tarq_pp_const_binop(OP *op)
{
    OP *const bin = op->next;
    SV **sp = TQ_stack_sp;
    SV *const right = cSVOPx_sv(op);
    SV *const left = *sp;
    if (S_plain_ivs(left, right)) {
        const IV l = SvIVX(left), r = SvIVX(right);
        IV res;
        SV *out;
        if (bin->type == OP_ADD || bin->type == OP_SUBTRACT) {
            out = PAD_SV(bin->targ);
            if ((bin->type == OP_ADD ? __builtin_add_overflow(l, r, &res) : __builtin_sub_overflow(l, r, &res)) ||
                !Tarq_targ_setiv(out, res))
                goto general;
        } else {
            out = S_num_compare(bin, l, r) ? &TQ_sv_yes : &TQ_sv_no;
        }
        *sp = out;
        return bin->next;
    }
    {
        /* the doubles the op's own plain case takes (see num_test and
         * S_add_mixed) */
        NV l, r;
        if (S_plain_dbls(left, right, &l, &r)) {
            SV *out;
            if (bin->type == OP_ADD || bin->type == OP_SUBTRACT) {
                out = PAD_SV(bin->targ);
                if (!Tarq_targ_setnv(out, bin->type == OP_ADD ? l + r : l - r))
                    goto general;
            } else {
                out = S_num_compare(bin, l, r) ? &TQ_sv_yes : &TQ_sv_no;
            }
            *sp = out;
            return bin->next;
        }
    }
general:
    return S_const_binop_push(right);
}

/* The common cases call nothing: plain integers whose sum fits, plain
 * doubles, a target ready to take the number.  Go: the common case goes
 * on to the next op itself (see Tarq_arith_go). */
template <bool Go, bool Stacked = false>
[[gnu::always_inline]] static inline OP *S_add(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const left = sp[-1], *const right = sp[0];
    /* (the going forms know whether they are the assignment form) */
    SV *const targ = !Go ? S_targlex(left, op) : Stacked ? left : PAD_SV(op->targ);
    IV sum;
    if (S_plain_ivs(left, right) ? !__builtin_add_overflow(SvIVX(left), SvIVX(right), &sum) && Tarq_targ_setiv(targ, sum)
                                 : S_plain_nvs(left, right) && Tarq_targ_setnv(targ, SvNVX(left) + SvNVX(right))) {
        sp[-1] = targ;
        TQ_stack_sp = sp - 1;
        return Go ? S_go_on(op->next) : op->next;
    }
    return S_add_mixed(TQ_op);
}

OP *Tarq_pp_add(OP *op)
{
    return S_add<false>(op);
}

OP *Tarq_pp_add_go(OP *op)
{
    return S_add<true>(op);
}

OP *Tarq_pp_add_assign_go(OP *op)
{
    return S_add<true, true>(op);
}

/* `1 + EXPR`: a constant left operand that is a read-only plain signed
 * integer is not pushed (its op only goes on, see Tarq_pp_const_skip) but
 * read from the add's first kid, so that the add finds its right operand
 * alone on the stack.  The plain cases are those of S_add; anything else
 * puts the constant below the right operand and runs the add. */
[[gnu::noinline]] static OP *S_add_const_left_general(OP *op)
{
    dSP;
    EXTEND(sp, 1); /* may move the stack */
    sp[1] = sp[0];
    sp[0] = cSVOPx_sv(cBINOPx(op)->first);
    TQ_stack_sp = sp + 1;
    return Tarq_pp_add(TQ_op);
}

OP *Tarq_pp_add_const_left(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const left = cSVOPx_sv(cBINOPx(op)->first), *const right = *sp;
    SV *const targ = PAD_SV(op->targ);
    constexpr U32 mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
    IV sum;
    NV l, r;
    if ((SvFLAGS(right) & mask) == SVf_IOK ? !__builtin_add_overflow(SvIVX(left), SvIVX(right), &sum) &&
                                                 Tarq_targ_setiv(targ, sum)
                                           : S_plain_dbls(left, right, &l, &r) && Tarq_targ_setnv(targ, l + r)) {
        *sp = targ;
        return S_go_on(op->next);
    }
    return S_add_const_left_general(TQ_op);
}

OP *Tarq_pp_const_skip(OP *op)
{
    return S_go_on_to(op->next);
}

/* preinc and i_preinc: a plain signed integer below the maximum goes up
 * in place; everything else through the general increment. */
OP *Tarq_pp_preinc(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    switch (SvTYPE(sv)) {
    case SVt_PVAV:
    case SVt_PVHV:
    case SVt_PVCV:
    case SVt_PVFM:
    case SVt_PVIO:
        Tarq_croak("%s", TQ_no_modify);
    case SVt_PVGV:
    case SVt_PVLV:
        if (isGV_with_GP(sv))
            Tarq_croak("%s", TQ_no_modify);
        break;
    default:
        break;
    }
    if ((SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVf_READONLY)) == SVf_IOK &&
        SvIVX(sv) != IV_MAX) {
        ++SvIVX(sv);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
    } else {
        Tarq_sv_inc(sv);
    }
    SvSETMAGIC(sv);
    return op->next;
}

/* ++ of a plain integer of a scalar without magic that does not reach
 * the largest integer, going on to the next op (see Tarq_peep); anything
 * else runs preinc. */
OP *Tarq_pp_preinc_go(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    if (TQ_LIKELY((SvFLAGS(sv) & (SVf_IOK | SVf_NOK | SVf_POK | SVf_IVisUV | SVf_READONLY | SVs_GMG | SVs_SMG |
                                  SVs_RMG)) == SVf_IOK &&
                  SvTYPE(sv) < SVt_PVGV && SvIVX(sv) != IV_MAX)) {
        ++SvIVX(sv);
        SvFLAGS(sv) &= ~(U32)(SVp_NOK | SVp_POK);
        return S_go_on(op->next);
    }
    return Tarq_pp_preinc(TQ_op);
}

OP *Tarq_pp_join(OP *op)
{
    dSP;
    dMARK;
    SV *const targ = PAD_SV(op->targ);
    PUTBACK;
    const SSize_t mark_ix = mark - TQ_stack_base;
    Tarq_do_join(targ, mark[1], mark + 1, sp);
    mark = TQ_stack_base + mark_ix; /* the pieces' magic may move the stack */
    mark[1] = targ;
    TQ_stack_sp = mark + 1;
    return op->next;
}

/* ------------------------------------------------- element access */

static const char TQ_no_aelem[] = "Modification of non-creatable array value attempted, subscript %ld";
static const char TQ_no_helem_sv[] = "Modification of non-creatable hash value attempted, subscript \"%-p\"";
static const char TQ_no_localize_ref[] = "Can't localize through a reference";

/* What a dereference reads of sv once its get magic ran: a plain copy,
 * so that the dereference does not fetch it again. */
static SV *S_fetched_for_deref(SV *sv)
{
    if (!SvGMAGICAL(sv))
        return sv;
    SV *const copy = Tarq_sv_newmortal();
    Tarq_sv_setsv_flags(copy, sv, 0);
    return copy;
}

/* Turns an undefined value into a reference to a new scalar, array or
 * hash, as the dereference about to happen needs; returns what the
 * dereference is to read: sv, or for a value with get magic (a tied
 * scalar), a plain copy of the reference it fetched or stored.  Dies on a
 * read-only value. */
SV *Tarq_vivify_ref(SV *sv, U32 to_what)
{
    SvGETMAGIC(sv);
    if (SvFLAGS(sv) & (SVf_OK | SVf_ROK))
        return S_fetched_for_deref(sv);
    if (SvREADONLY(sv))
        Tarq_croak("%s", TQ_no_modify);
    S_make_room_for_ref(sv);
    SV *referent;
    switch (to_what) {
    case OPpDEREF_AV:
        referent = Tarq_newSV_type(SVt_PVAV);
        break;
    case OPpDEREF_HV:
        referent = Tarq_newSV_type(SVt_PVHV);
        break;
    default:
        referent = Tarq_newSV(0);
        break;
    }
    SvRV_set(sv, referent);
    SvROK_on(sv);
    SvSETMAGIC(sv);
    return S_fetched_for_deref(sv);
}

/* An element op is an lvalue when it is modified, or the last op of an
 * lvalue sub called as one. */
static inline bool S_elem_lvalue(void)
{
    return (TQ_op->flags & OPf_MOD) || ((TQ_op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub());
}

/* A deferred element: creating it waits until something assigns to it. */
static SV *S_deferred_elem(SV *container, SV *key, SSize_t index)
{
    SV *const lv = Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVLV));
    Tarq_sv_magic(lv, NULL, 'y', NULL, 0);
    MAGIC *const mg = Tarq_mg_find(lv, 'y');
    if (key) {
        mg->mg_obj = Tarq_newSVsv(key);
        mg->mg_flags |= MGf_REFCOUNTED;
    }
    LvTYPE(lv) = 'y';
    LvTARG(lv) = SvREFCNT_inc(container);
    LvTARGOFF(lv) = key ? 0 : (STRLEN)index;
    LvTARGLEN(lv) = 1;
    return lv;
}

/* Whether local on an element of a container with other magic can ask
 * whether the element exists: only a tied one whose class has both
 * EXISTS and DELETE (so that the element can be deleted again). */
static bool S_tie_can_delete(SV *container)
{
    MAGIC *const mg = Tarq_mg_find(container, 'P');
    if (!mg || !mg->mg_obj || !SvROK(mg->mg_obj) || !SvOBJECT(SvRV(mg->mg_obj)))
        return false;
    HV *const stash = SvSTASH(SvRV(mg->mg_obj));
    return Tarq_gv_fetchmethod_autoload(stash, "EXISTS", 1) && Tarq_gv_fetchmethod_autoload(stash, "DELETE", 1);
}

/* The array base ($[) the running statement was compiled under. */
static IV S_array_base(void)
{
    SV *const base = Tarq_refcounted_he_fetch(TQ_curcop->hints_hash, NULL, "$[", 2, 0, 0);
    return base && base != &TQ_sv_placeholder && SvOK(base) ? SvIV(base) : 0;
}

/* aelem with everything: magic, localising, vivifying, deferred and
 * created elements, the array base, odd indexes. */
[[gnu::noinline]] static OP *S_aelem_general(OP *op)
{
    dSP;
    if (TQ_UNLIKELY(SvGMAGICAL(sp[0])))
        Tarq_hold_values(sp - 1, sp + 1); /* the index's FETCH could free the array */
    SV *const elemsv = POPs;
    AV *const av = (AV *)POPs;
    PUTBACK;
    IV elem = S_elem_index(elemsv);
    const bool lval = S_elem_lvalue();
    const bool defer = (op->private_ & OPpLVAL_DEFER) && elem > Tarq_av_len(av);
    if (SvROK(elemsv) && !SvGMAGICAL(elemsv) && !SvAMAGIC(elemsv) && Tarq_ckwarn(packWARN(WARN_MISC)))
        Tarq_warner(packWARN(WARN_MISC), "Use of reference \"%-p\" as array index", (void *)elemsv);
    if (TQ_UNLIKELY(elem > 0 && (TQ_curcop->hints & 0x10)))
        elem -= S_array_base();
    if (SvTYPE(av) != SVt_PVAV) {
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return op->next;
    }
    bool existed = true;
    if ((op->private_ & OPpLVAL_INTRO) && (!SvRMAGICAL(av) || S_tie_can_delete((SV *)av)))
        existed = Tarq_av_exists(av, elem);
    SV **const svp = Tarq_av_fetch(av, elem, lval && !defer);
    SV *sv = svp ? *svp : &TQ_sv_undef;
    if (!lval) {
        if (SvGMAGICAL(sv))
            sv = Tarq_sv_mortalcopy(sv);
        SPAGAIN;
        XPUSHs(sv);
        PUTBACK;
        return op->next;
    }
    if (elem > 0 && (UV)elem > (UV)(SSize_t_MAX / sizeof(SV *)))
        Tarq_croak("Out of memory during array extend");
    if (!svp || sv == &TQ_sv_undef) {
        if (!defer)
            Tarq_croak(TQ_no_aelem, (long)elem);
        sv = S_deferred_elem((SV *)av, NULL, elem);
    } else if (op->private_ & OPpLVAL_INTRO) {
        /* The localised element is a new value in the same slot. */
        if (existed)
            sv = Tarq_save_aelem_flags(av, elem, (SV **)svp, SAVEf_SETMAGIC);
        else
            Tarq_save_adelete(av, elem);
    } else if (op->private_ & OPpDEREF)
        sv = Tarq_vivify_ref(sv, op->private_ & OPpDEREF);
    SPAGAIN;
    XPUSHs(sv);
    PUTBACK;
    return op->next;
}

/* An array whose elements are its own or @_'s (so nothing is deferred),
 * with no magic that takes over element access. */
static inline bool S_elem_array_plain(const AV *ary)
{
    return SvTYPE(ary) == SVt_PVAV && (AvREAL(ary) || AvREIFY(ary)) && !(SvRMAGICAL(ary) && Tarq_av_elem_magic(ary));
}

/* The element at subscript i of such an array, or NULL.  Fused: the
 * peephole pass made sure nothing is localised. */
template <bool Fused = false>
static inline SV *S_elem_direct_at(SV *container, IV i, const OP *elemop)
{
    AV *const ary = (AV *)container;
    /* an owning array without other magic passes the one-word test */
    if (((SvFLAGS(ary) & (SVTYPEMASK | SVpav_REAL | SVs_RMG)) != (SVt_PVAV | SVpav_REAL) && !S_elem_array_plain(ary)) ||
        (!Fused && (elemop->private_ & OPpLVAL_INTRO)) || (TQ_curcop->hints & 0x10))
        return nullptr;
    if (i < 0)
        i += AvFILLp(ary) + 1;
    if (i < 0 || i > AvFILLp(ary))
        return nullptr;
    SV *const elem = AvARRAY(ary)[i];
    if (!elem || elem == &TQ_sv_undef || SvIS_FREED(elem) || SvGMAGICAL(elem) ||
        ((elemop->private_ & OPpDEREF) && !(SvFLAGS(elem) & (SVf_OK | SVf_ROK))))
        return nullptr;
    return elem;
}

/* The element the aelem op elemop answers at once, or NULL: an integer
 * index of an element that exists in such an array, with nothing
 * localised and nothing to vivify (a dereference of a defined element). */
template <bool Fused = false>
static inline SV *S_elem_direct(SV *container, SV *ix, const OP *elemop)
{
    if ((SvFLAGS(ix) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) != SVf_IOK)
        return nullptr;
    return S_elem_direct_at<Fused>(container, SvIVX(ix), elemop);
}

OP *Tarq_pp_aelem(OP *op)
{
    SV **const sp = TQ_stack_sp;
    if (SV *const elem = S_elem_direct(sp[-1], sp[0], op)) {
        sp[-1] = elem;
        TQ_stack_sp = sp - 1;
        return op->next;
    }
    return S_aelem_general(TQ_op);
}

/* The array a plain reference points to, or NULL: no get magic on the
 * reference, no @{} overloading on its target. */
static inline AV *S_plain_av_ref(SV *rv)
{
    if ((SvFLAGS(rv) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return nullptr;
    SV *const target = SvRV(rv);
    return SvTYPE(target) == SVt_PVAV && !(SvFLAGS(target) & SVf_AMAGIC) ? (AV *)target : nullptr;
}

/* Element access in one step.  The peephole pass gives these functions to
 * the first op of `$a[$i]`, `$a[CONST]` (padav, index, aelem), `$r->[$i]`
 * and `$r->[CONST]` (padsv, rv2av, index, aelem), the index a lexical
 * read or an integer constant; the ops after it stay in the chain.  The
 * common case answers the element and goes on after the aelem; anything
 * else (no plain array behind the reference, a missing element, magic, an
 * index that is no plain integer) runs the first op's own function, and
 * the original chain after it does the rest. */
/* TQ_FUSE_SUM: the index is `$i + CONST` or `$i - CONST` (padsv, const,
 * add or subtract), a plain integer sum that does not overflow. */
/* TQ_FUSE_STORE: the element is the left side of a plain scalar
 * assignment right after it (`$a[$i] = VALUE`, the value already on the
 * stack), done here too when the value is one the assignment copies
 * inline. */
/* TQ_FUSE_ARITH: the element is the right operand of a + - or * right
 * after it (`X - $a[$i]`, X already on the stack), done here too in the
 * plain cases the op itself does first. */
/* TQ_FUSE_DEREF: the element op dereferences the element (`$a[$i]{k}`,
 * OPpDEREF), which then must be defined or a reference. */
enum : unsigned {
    TQ_FUSE_REF = 1, TQ_FUSE_CONST = 2, TQ_FUSE_SUM = 4, TQ_FUSE_STORE = 8, TQ_FUSE_ARITH = 16, TQ_FUSE_DEREF = 32
};

/* The plain case of + - or * (bin's type) that the op tries first: two
 * plain integers whose result fits or two plain doubles the op takes as
 * they are, stored into targ when it is ready for the number; false with
 * nothing changed otherwise. */
[[gnu::always_inline]] static inline bool S_plain_arith_into(const OP *bin, SV *targ, SV *left, SV *right)
{
    const I32 type = bin->type;
    if (S_plain_ivs(left, right)) {
        const IV l = SvIVX(left), r = SvIVX(right);
        IV res;
        const bool overflow = type == OP_ADD        ? __builtin_add_overflow(l, r, &res)
                              : type == OP_SUBTRACT ? __builtin_sub_overflow(l, r, &res)
                                                    : __builtin_mul_overflow(l, r, &res);
        return !overflow && Tarq_targ_setiv(targ, res);
    }
    if (!S_plain_nvs(left, right))
        return false;
    const NV l = SvNVX(left), r = SvNVX(right);
    return Tarq_targ_setnv(targ, type == OP_ADD ? l + r : type == OP_SUBTRACT ? l - r : l * r);
}

/* The ops a fused element access stands for: its index, the `+`/`-` of
 * a summed index, and the element op itself. */
struct S_fused_parts {
    const OP *ixop, *binop, *elemop;
};

template <unsigned Shape>
[[gnu::always_inline]] static inline S_fused_parts S_fused_ops(const OP *op)
{
    const OP *const ixop = (Shape & TQ_FUSE_REF) ? op->next->next : op->next;
    const OP *const binop = (Shape & TQ_FUSE_SUM) ? ixop->next->next : nullptr;
    return {ixop, binop, (Shape & TQ_FUSE_SUM) ? binop->next : ixop->next};
}

/* Every case of the fused element access (out of line: the common case
 * below then saves no registers). */
template <unsigned Shape>
[[gnu::noinline]] static OP *S_elem_fused_general(OP *op)
{
    const auto [ixop, binop, elemop] = S_fused_ops<Shape>(op);
    SV **const sp = TQ_stack_sp;
    SV *container = PAD_SV(op->targ);
    if (Shape & TQ_FUSE_REF)
        container = (SV *)S_plain_av_ref(container);
    if (container && TQ_LIKELY(TQ_stack_max - sp >= 1)) {
        SV *const ix = (Shape & TQ_FUSE_CONST) ? cSVOPx_sv(ixop) : PAD_SV(ixop->targ);
        SV *elem;
        if (Shape & TQ_FUSE_SUM) {
            IV i;
            const IV c = SvIVX(cSVOPx_sv(ixop->next));
            elem = (SvFLAGS(ix) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) == SVf_IOK &&
                           !(binop->type == OP_ADD ? __builtin_add_overflow(SvIVX(ix), c, &i)
                                                   : __builtin_sub_overflow(SvIVX(ix), c, &i))
                       ? S_elem_direct_at<true>(container, i, elemop)
                       : nullptr;
        } else {
            elem = S_elem_direct<true>(container, ix, elemop);
        }
        if (elem) {
            sp[1] = elem;
            TQ_stack_sp = sp + 1;
            return elemop->next;
        }
    }
    return (Shape & TQ_FUSE_REF) ? Tarq_pp_padsv(TQ_op) : Tarq_pp_padav(TQ_op);
}

/* The common case: an owning array without magic, a plain integer index
 * (or sum) within it and an element that exists and has no get magic,
 * after which the next op runs at once (S_go_on); everything else goes
 * the general way.  Ix, when not negative, is the
 * value of a constant index (TQ_FUSE_CONST), known when compiling: no
 * index value to read nor to count from the end, and for 0 no array base
 * to apply (the general way leaves index 0 as it is). */
template <unsigned Shape, int Ix = -1>
[[gnu::always_inline]] static inline OP *S_elem_fused(OP *op)
{
    constexpr unsigned Read = Shape & ~(TQ_FUSE_STORE | TQ_FUSE_ARITH); /* the general way reads */
    const auto [ixop, binop, elemop] = S_fused_ops<Shape>(op);
    SV **const sp = TQ_stack_sp;
    SV *container = PAD_SV(op->targ);
    /* through a reference: a plain one to an array without @{} overloading */
    constexpr U32 amagic = (Shape & TQ_FUSE_REF) ? SVf_AMAGIC : 0;
    if (Shape & TQ_FUSE_REF) {
        if ((SvFLAGS(container) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
            return S_elem_fused_general<Read>(TQ_op);
        container = SvRV(container);
    }
    AV *const ary = (AV *)container;
    static_assert(Ix < 0 || (Shape & TQ_FUSE_CONST), "a known index is a constant's");
    SV *const ix = Ix >= 0 ? nullptr : (Shape & TQ_FUSE_CONST) ? cSVOPx_sv(ixop) : PAD_SV(ixop->targ);
    /* (a constant index is a plain integer: the compiler chose the shape
     * for that, and a read-only value keeps it) */
    /* (an array base, `$[`, is known when compiling: such statements get
     * no fused element ops but those of index 0) */
    if (TQ_UNLIKELY(sp >= TQ_stack_max) ||
        (SvFLAGS(ary) & (SVTYPEMASK | SVpav_REAL | SVs_RMG | amagic)) != (SVt_PVAV | SVpav_REAL) ||
        (!(Shape & TQ_FUSE_CONST) && (SvFLAGS(ix) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) != SVf_IOK))
        return S_elem_fused_general<Read>(TQ_op);
    IV i = Ix >= 0 ? Ix : SvIVX(ix);
    if (Shape & TQ_FUSE_SUM) {
        const IV c = SvIVX(cSVOPx_sv(ixop->next));
        if (binop->type == OP_ADD ? __builtin_add_overflow(i, c, &i) : __builtin_sub_overflow(i, c, &i))
            return S_elem_fused_general<Read>(TQ_op);
    }
    const SSize_t fill = AvFILLp(ary);
    if (Ix < 0 && i < 0)
        i += fill + 1;
    if ((UV)i >= (UV)(fill + 1))
        return S_elem_fused_general<Read>(TQ_op);
    SV *const elem = AvARRAY(ary)[i];
    if (!elem || elem == &TQ_sv_undef || SvIS_FREED(elem) || SvGMAGICAL(elem) ||
        ((Shape & TQ_FUSE_DEREF) && !(SvFLAGS(elem) & (SVf_OK | SVf_ROK))))
        return S_elem_fused_general<Read>(TQ_op);
    if (Shape & TQ_FUSE_STORE) {
        /* the value below, the element as the variable: what sassign's own
         * common case copies */
        const OP *const assign = elemop->next;
        if (S_sassign_plain(elem, *sp)) {
            *sp = elem;
            return S_go_on(assign->next);
        }
        sp[1] = elem;
        TQ_stack_sp = sp + 1;
        return const_cast<OP *>(assign);
    }
    if (Shape & TQ_FUSE_ARITH) {
        OP *const bin = elemop->next;
        SV *const left = *sp;
        SV *const targ = (bin->flags & OPf_STACKED) ? left : PAD_SV(bin->targ);
        if (S_plain_arith_into(bin, targ, left, elem)) {
            *sp = targ;
            return S_go_on(bin->next);
        }
        sp[1] = elem;
        TQ_stack_sp = sp + 1;
        return bin;
    }
    sp[1] = elem;
    TQ_stack_sp = sp + 1;
    return S_go_on(elemop->next);
}

template <unsigned Shape, int Ix = -1>
static OP *S_elem_op(OP *op)
{
    return S_elem_fused<Shape, Ix>(op);
}

/* The functions of one use of the element, by container (a lexical
 * array or a reference) and index (a lexical, a constant, a sum, the
 * constant 0 or 1). */
template <unsigned Use>
static Tarq_ppaddr_t S_elem_ops(bool ref, int index_kind)
{
    constexpr unsigned C = TQ_FUSE_CONST;
    static const Tarq_ppaddr_t ops[2][5] = {
        {S_elem_op<Use>, S_elem_op<Use | C>, S_elem_op<Use | TQ_FUSE_SUM>, S_elem_op<Use | C, 0>,
         S_elem_op<Use | C, 1>},
        {S_elem_op<Use | TQ_FUSE_REF>, S_elem_op<Use | TQ_FUSE_REF | C>, S_elem_op<Use | TQ_FUSE_REF | TQ_FUSE_SUM>,
         S_elem_op<Use | TQ_FUSE_REF | C, 0>, S_elem_op<Use | TQ_FUSE_REF | C, 1>}};
    return ops[ref][index_kind];
}

Tarq_ppaddr_t Tarq_elem_fused(bool ref, int index_kind, int use)
{
    return use == 1   ? S_elem_ops<TQ_FUSE_STORE>(ref, index_kind)
           : use == 2 ? S_elem_ops<TQ_FUSE_ARITH>(ref, index_kind)
           : use == 3 ? S_elem_ops<TQ_FUSE_DEREF>(ref, index_kind)
                      : S_elem_ops<0>(ref, index_kind);
}

/* Two operand pushes in one step: a lexical read (padsv as its common
 * case takes it) or a constant, then another right after it.  The
 * peephole pass gives these to the first op; the second stays in the
 * chain for whatever else reaches it. */
template <bool FirstConst, bool SecondConst>
[[gnu::always_inline]] static inline OP *S_push_pair(OP *op)
{
    const OP *const second = op->next;
    SV **const sp = TQ_stack_sp;
    if (TQ_LIKELY(TQ_stack_max - sp >= 2)) {
        sp[1] = FirstConst ? cSVOPx_sv(op) : PAD_SV(op->targ);
        sp[2] = SecondConst ? cSVOPx_sv(second) : PAD_SV(second->targ);
        TQ_stack_sp = sp + 2;
        return S_go_on(second->next);
    }
    return FirstConst ? Tarq_pp_const(TQ_op) : Tarq_pp_padsv(TQ_op);
}

OP *Tarq_pp_padsv_padsv(OP *op)
{
    return S_push_pair<false, false>(op);
}

OP *Tarq_pp_padsv_const(OP *op)
{
    return S_push_pair<false, true>(op);
}

OP *Tarq_pp_const_padsv(OP *op)
{
    return S_push_pair<true, false>(op);
}

/* A numeric comparison of a lexical with a lexical or a constant that a
 * condition tests at once (`if ($x < $y)`, `$n < 2 ? A : B`, `... and`,
 * `... or`): with plain integers on both sides the comparison and the
 * branch are done here, leaving on the stack what the condition would (the
 * false value of an `and`, the true one of an `or`); anything else pushes
 * the two operands and runs the comparison and the condition as compiled. */
/* Where the condition cond that tests the comparison's outcome t goes,
 * sp being the stack below the comparison's operands: what the condition
 * leaves (the false value of an `and`, the true one of an `or`) is pushed. */
static inline OP *S_branch_on(const OP *cond, bool t, SV **sp)
{
    if (cond->type == OP_COND_EXPR) {
        TQ_stack_sp = sp;
        return t ? cLOGOPx(cond)->other : cond->next;
    }
    if (t == (cond->type == OP_OR)) {
        sp[1] = t ? &TQ_sv_yes : &TQ_sv_no;
        TQ_stack_sp = sp + 1;
        return cond->next;
    }
    TQ_stack_sp = sp;
    return cLOGOPx(cond)->other;
}

template <OP *(*Leave)(OP *) = nullptr>
[[gnu::always_inline]] static inline OP *S_lex_cmp_branch(OP *op)
{
    const OP *const second = op->next;
    SV *const left = PAD_SV(op->targ);
    SV *const right = cSVOPx_sv(second);
    SV **const sp = TQ_stack_sp;
    if (TQ_LIKELY(S_plain_ivs(left, right) && TQ_stack_max - sp >= 2)) {
        const OP *const cmp = second->next;
        const OP *const cond = cmp->next;
        const bool t = S_num_compare(cmp, SvIVX(left), SvIVX(right));
        if constexpr (Leave != nullptr) {
            if (t != (cond->type == OP_OR)) {
                /* straight on to the op leaving the sub */
                TQ_stack_sp = sp;
                OP *const leave = cLOGOPx(cond)->other;
                TQ_op = leave;
                return Leave(leave);
            }
        }
        return S_branch_on(cond, t, sp);
    }
    return Tarq_pp_padsv_const(TQ_op);
}

/* A numeric comparison that a condition tests at once, its operands
 * anything: two plain integers are compared and the branch taken here;
 * anything else runs the comparison, and the condition after it. */
OP *Tarq_pp_cmp_branch(OP *op)
{
    SV **const sp = TQ_stack_sp;
    const OP *const cmp = op;
    if (TQ_LIKELY(S_plain_ivs(sp[-1], sp[0])))
        return S_branch_on(cmp->next, S_num_compare(cmp, SvIVX(sp[-1]), SvIVX(sp[0])), sp - 2);
    NV l, r;
    if (S_plain_dbls(sp[-1], sp[0], &l, &r))
        return S_branch_on(cmp->next, S_num_compare(cmp, l, r), sp - 2);
    return TQ_ppaddr[cmp->type](op);
}

OP *Tarq_pp_lex_cmp_const_branch(OP *op)
{
    return S_lex_cmp_branch(op);
}

/* The same where the branch taken leaves the sub (the ppaddr of the op it
 * goes to: `return X` or a last lexical value, see Tarq_pp_return_one and
 * Tarq_pp_padsv_leave): that op runs at once, without a turn of the run
 * loop. */
OP *Tarq_pp_lex_cmp_const_return(OP *op)
{
    return S_lex_cmp_branch<Tarq_pp_return_one>(op);
}

OP *Tarq_pp_lex_cmp_const_leave(OP *op)
{
    return S_lex_cmp_branch<Tarq_pp_padsv_leave>(op);
}

/* padsv and rv2av in one step, for a lexical reference dereferenced as a
 * container (`$r->[EXPR]`, `@$r[...]`, `push @$r, ...`): the array of a
 * plain reference is pushed and the rv2av skipped; anything else runs
 * padsv, and rv2av after it. */
OP *Tarq_pp_padsv_rv2av(OP *op)
{
    SV **const sp = TQ_stack_sp;
    AV *const av = S_plain_av_ref(PAD_SV(op->targ));
    if (av && TQ_LIKELY(TQ_stack_max - sp >= 1)) {
        sp[1] = (SV *)av;
        TQ_stack_sp = sp + 1;
        return op->next->next;
    }
    return Tarq_pp_padsv(TQ_op);
}

/* `$r->{KEY}` in one step: the peephole pass gives this function to the
 * rv2hv of a reference whose element under a constant key follows (rv2hv,
 * const, helem).  A plain reference to a plain hash holding the key answers
 * the element and goes on after the helem, as the helem's own first case
 * would; anything else runs the rv2hv, and the chain after it the rest. */
OP *Tarq_pp_rv2hv_helem_const(OP *op)
{
    const OP *const keyop = op->next;
    const OP *const elemop = keyop->next;
    SV **const sp = TQ_stack_sp;
    SV *const rv = *sp;
    if ((SvFLAGS(rv) & (SVf_ROK | SVs_GMG)) == SVf_ROK && !(SvFLAGS(SvRV(rv)) & SVf_AMAGIC)) {
        if (SV **const svp = S_helem_shared((HV *)SvRV(rv), cSVOPx_sv(keyop))) {
            SV *const v = *svp;
            if (!SvGMAGICAL(v) && (!(elemop->private_ & OPpDEREF) || (SvFLAGS(v) & (SVf_OK | SVf_ROK)))) {
                *sp = v;
                return S_go_on(elemop->next);
            }
        }
    }
    return Tarq_pp_rv2av(TQ_op);
}

OP *Tarq_pp_helem(OP *op)
{
    dSP;
    /* A constant key already in a plain hash, nothing localised and
     * nothing to vivify. */
    if (!(op->private_ & OPpLVAL_INTRO)) {
        if (SV **const svp = S_helem_shared((HV *)sp[-1], sp[0])) {
            SV *const v = *svp;
            if (!SvGMAGICAL(v) && (!(op->private_ & OPpDEREF) || (SvFLAGS(v) & (SVf_OK | SVf_ROK)))) {
                *--sp = v;
                PUTBACK;
                return op->next;
            }
        }
    }
    if (TQ_UNLIKELY(SvGMAGICAL(sp[0])))
        Tarq_hold_values(sp - 1, sp + 1); /* the key's FETCH could free the hash */
    SV *const keysv = POPs;
    HV *const hv = (HV *)POPs;
    PUTBACK;
    const bool lval = S_elem_lvalue();
    const bool defer = op->private_ & OPpLVAL_DEFER;
    if (SvTYPE(hv) != SVt_PVHV) {
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return op->next;
    }
    /* A byte-string key (not a shared key string, whose record the general
     * store takes as it is) of a plain hash, nothing localised or
     * deferred: the slot found or made where the general fetch finds or
     * makes it. */
    if (lval && !defer && !(op->private_ & OPpLVAL_INTRO) &&
        (SvFLAGS(keysv) & (SVf_POK | SVf_UTF8 | SVs_GMG | SVf_FAKE)) == SVf_POK) {
        if (SV **const svp = Tarq_hv_lvalue_plain(hv, SvPVX_const(keysv), SvCUR(keysv), 0)) {
            SV *sv = *svp;
            if (op->private_ & OPpDEREF)
                sv = Tarq_vivify_ref(sv, op->private_ & OPpDEREF);
            SPAGAIN;
            XPUSHs(sv);
            PUTBACK;
            return op->next;
        }
    }
    bool existed = true;
    if ((op->private_ & OPpLVAL_INTRO) &&
        (!SvRMAGICAL(hv) || Tarq_mg_find((SV *)hv, 'E') || S_tie_can_delete((SV *)hv)))
        existed = Tarq_hv_exists_ent(hv, keysv, 0);
    if (!lval) {
        HE *const he = Tarq_hv_fetch_ent(hv, keysv, 0, 0);
        SV *sv = he ? HeVAL(he) : &TQ_sv_undef;
        if (SvGMAGICAL(sv))
            sv = Tarq_sv_mortalcopy(sv);
        SPAGAIN;
        XPUSHs(sv);
        PUTBACK;
        return op->next;
    }
    HE *const he = Tarq_hv_fetch_ent(hv, keysv, !defer, 0);
    SV **const svp = he ? &HeVAL(he) : NULL;
    SV *sv;
    if (!svp || *svp == &TQ_sv_undef) {
        if (!defer)
            Tarq_croak(TQ_no_helem_sv, (void *)keysv);
        sv = S_deferred_elem((SV *)hv, keysv, 0);
    } else {
        sv = *svp;
        if (op->private_ & OPpLVAL_INTRO) {
            if (HvNAME(hv) && isGV_with_GP(sv))
                Tarq_save_gp((GV *)sv, !(op->flags & OPf_SPECIAL));
            else if (existed)
                sv = Tarq_save_helem_flags(hv, keysv, (SV **)svp, (op->flags & OPf_SPECIAL) ? 0 : SAVEf_SETMAGIC);
            else
                Tarq_save_hdelete(hv, keysv);
        } else if (op->private_ & OPpDEREF)
            sv = Tarq_vivify_ref(sv, op->private_ & OPpDEREF);
    }
    SPAGAIN;
    XPUSHs(sv);
    PUTBACK;
    return op->next;
}

/* `$h{KEY}++`, `++$h{KEY}` and `$h{KEY} += CONST` in void context: the
 * peephole pass gives these functions to the helem, whose next op is the
 * increment or the constant before the addition.  A byte-string key of a
 * plain hash is looked up or added, and a plain integer (or undefined)
 * value stepped where it lies; the step op is then skipped.  A value of
 * another kind is pushed and the step op runs on it; any other hash or
 * key runs the helem's own function. */
template <bool AddConst>
[[gnu::always_inline]] static inline OP *S_helem_step(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const keysv = sp[0];
    HV *const hv = (HV *)sp[-1];
    const OP *const next = op->next;
    if ((SvFLAGS(keysv) & (SVf_POK | SVf_UTF8 | SVs_GMG)) != SVf_POK || SvTYPE(hv) != SVt_PVHV)
        return Tarq_pp_helem(TQ_op);
    U32 hash = 0;
    if ((SvFLAGS(keysv) & (SVf_READONLY | SVf_FAKE)) == (SVf_READONLY | SVf_FAKE) && SvLEN(keysv) == 0)
        hash = HEK_HASH((const HEK *)(SvPVX_const(keysv) - HEK_BASESIZE));
    SV **const svp = Tarq_hv_lvalue_plain(hv, SvPVX_const(keysv), SvCUR(keysv), hash);
    if (!svp)
        return Tarq_pp_helem(TQ_op);
    SV *const sv = *svp;
    sp[-1] = sv;
    TQ_stack_sp = sp - 1;
    if (!Tarq_sv_step_plain(sv, AddConst ? SvIVX(cSVOPx_sv(next)) : 1))
        return op->next;
    return AddConst ? next->next->next : next->next;
}

OP *Tarq_pp_helem_inc(OP *op)
{
    return S_helem_step<false>(op);
}

OP *Tarq_pp_helem_add_const(OP *op)
{
    return S_helem_step<true>(op);
}

/* rv2sv: the scalar behind a reference, a glob or a name. */
OP *Tarq_pp_rv2sv(OP *op)
{
    dSP;
    SV *sv = TOPs;
    PUTBACK;
    if (SvGMAGICAL(sv))
        SvGETMAGIC(sv);
    if (SvROK(sv)) {
        sv = Tarq_overload_deref(sv, 1);
        sv = SvRV(sv);
        switch (SvTYPE(sv)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Tarq_croak("Not a SCALAR reference");
        default:
            break;
        }
    } else {
        GV *gv;
        if (isGV_with_GP(sv)) {
            gv = (GV *)sv;
            if (!(op->flags & OPf_KIDS) || cUNOPx(op)->first->type != OP_GV)
                TQ_ARGS_GLOB_SEEN(gv);
        } else {
            if (!SvOK(sv)) {
                if ((op->flags & OPf_REF) || (op->private_ & 0x02))
                    Tarq_croak("Can't use an undefined value as %s reference", "a SCALAR");
                SPAGAIN;
                *sp = &TQ_sv_undef;
                PUTBACK;
                return op->next;
            }
            if (op->private_ & 0x02) {
                STRLEN len;
                const char *name = SvPV_nomg_const(sv, len);
                Tarq_croak("Can't use string (\"%.32s\"%s) as %s ref while \"strict refs\" in use", name,
                           len > 32 ? "..." : "", "a SCALAR");
            }
            gv = Tarq_gv_fetchsv(sv, GV_ADD, SVt_PV);
        }
        sv = GvSVn(gv);
        if (op->private_ & OPpLVAL_INTRO)
            sv = Tarq_save_scalar(gv);
    }
    if (op->flags & OPf_MOD) {
        if (op->private_ & OPpDEREF)
            sv = Tarq_vivify_ref(sv, op->private_ & OPpDEREF);
    }
    SPAGAIN;
    *sp = sv;
    PUTBACK;
    return op->next;
}

/* Pushes the keys and values of a hash in place of the value on top. */
static void S_push_kv(HV *hv)
{
    dSP;
    (void)POPs;
    PUTBACK;
    Tarq_hv_push_kv(hv, true, true);
}

/* rv2av and rv2hv with everything: names, globs, magic, overloading,
 * localising, list and scalar context. */
[[gnu::noinline]] static OP *S_rv2av_general(OP *op)
{
    /* The element count of a plain array behind a plain reference. */
    {
        SV *const top = *TQ_stack_sp;
        if ((op->flags & (OPf_REF | OPf_WANT)) == G_SCALAR && op->type == OP_RV2AV &&
            !(op->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)) && (SvFLAGS(top) & (SVf_ROK | SVs_GMG)) == SVf_ROK &&
            !SvAMAGIC(top) && SvTYPE(SvRV(top)) == SVt_PVAV && !SvRMAGICAL(SvRV(top))) {
            SV *const targ = PAD_SV(op->targ);
            Tarq_sv_setiv(targ, AvFILLp((AV *)SvRV(top)) + 1);
            SvSETMAGIC(targ);
            *TQ_stack_sp = targ;
            return op->next;
        }
    }
    const bool is_pp_rv2av = op->type == OP_RV2AV;
    const svtype type = is_pp_rv2av ? SVt_PVAV : SVt_PVHV;
    dSP;
    SV *sv = TOPs;
    const char *const what = is_pp_rv2av ? "an ARRAY" : "a HASH";
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme)
        gimme = (U8)Tarq_block_gimme();
    const bool lvsub = (op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub();
    if (SvGMAGICAL(sv) && SvTYPE(sv) != type && !isGV_with_GP(sv)) {
        PUTBACK;
        SvGETMAGIC(sv);
        SPAGAIN;
    }
    if (SvROK(sv)) {
        PUTBACK;
        sv = Tarq_overload_deref(sv, is_pp_rv2av ? 2 : 3);
        SPAGAIN;
        sv = SvRV(sv);
        if (SvTYPE(sv) != type)
            Tarq_croak("Not %s reference", what);
        if ((op->flags & OPf_MOD) && (op->private_ & OPpLVAL_INTRO))
            Tarq_croak("%s", TQ_no_localize_ref);
    } else if (SvTYPE(sv) != type) {
        GV *gv;
        if (isGV_with_GP(sv)) {
            gv = (GV *)sv;
            if (!(op->flags & OPf_KIDS) || cUNOPx(op)->first->type != OP_GV)
                TQ_ARGS_GLOB_SEEN(gv);
        } else {
            if (!SvOK(sv)) {
                if ((op->flags & OPf_REF) || (op->private_ & 0x02))
                    Tarq_croak("Can't use an undefined value as %s reference", is_pp_rv2av ? "an ARRAY" : "a HASH");
                if (gimme == G_ARRAY) {
                    *sp-- = NULL;
                    PUTBACK;
                    return op->next;
                }
                *sp = &TQ_sv_undef;
                PUTBACK;
                return op->next;
            }
            if (op->private_ & 0x02) {
                STRLEN len;
                const char *name = SvPV_nomg_const(sv, len);
                Tarq_croak("Can't use string (\"%.32s\"%s) as %s ref while \"strict refs\" in use", name,
                           len > 32 ? "..." : "", is_pp_rv2av ? "an ARRAY" : "a HASH");
            }
            PUTBACK;
            gv = Tarq_gv_fetchsv(sv, GV_ADD, type);
            SPAGAIN;
        }
        if (op->private_ & OPpLVAL_INTRO)
            sv = is_pp_rv2av ? (SV *)Tarq_save_ary(gv) : (SV *)Tarq_save_hash(gv);
        else
            sv = is_pp_rv2av ? (SV *)GvAVn(gv) : (SV *)GvHVn(gv);
    }
    if ((op->flags & OPf_REF) || lvsub) {
        if (lvsub && !(op->flags & OPf_REF) && gimme != G_ARRAY)
            Tarq_croak("Can't return %s to lvalue scalar context", is_pp_rv2av ? "array" : "hash");
        *sp = sv;
        PUTBACK;
        return op->next;
    }
    if (is_pp_rv2av) {
        AV *const av = (AV *)sv;
        if (gimme == G_ARRAY) {
            const SSize_t n = AvFILL(av) + 1;
            sp--;
            EXTEND(sp, n);
            if (SvRMAGICAL(av)) {
                for (SSize_t i = 0; i < n; i++) {
                    PUTBACK;
                    SV **const svp = Tarq_av_fetch(av, i, false);
                    SV *v = svp ? *svp : &TQ_sv_undef;
                    if (svp && SvGMAGICAL(v))
                        v = Tarq_sv_mortalcopy(v);
                    SPAGAIN;
                    sp[i + 1] = v;
                }
            } else {
                SV **const arr = AvARRAY(av);
                for (SSize_t i = 0; i < n; i++)
                    sp[i + 1] = arr[i] ? arr[i] : &TQ_sv_undef;
            }
            sp += n;
        } else if (gimme == G_SCALAR) {
            SV *const targ = PAD_SV(op->targ);
            PUTBACK;
            Tarq_sv_setiv(targ, AvFILL(av) + 1);
            SvSETMAGIC(targ);
            SPAGAIN;
            *sp = targ;
        }
    } else {
        HV *const hv = (HV *)sv;
        if (gimme == G_ARRAY) {
            *sp = sv;
            PUTBACK;
            S_push_kv(hv);
            return op->next;
        }
        if (gimme == G_SCALAR) {
            PUTBACK;
            SV *const v = Tarq_hv_scalar(hv);
            SvSETMAGIC(v);
            SPAGAIN;
            *sp = v;
        }
    }
    PUTBACK;
    return op->next;
}

/* rv2av and rv2hv: the container behind a reference, glob or name.  The
 * common case calls nothing: the container itself wanted (an element, a
 * slice, a push) through a plain reference to the right kind. */
OP *Tarq_pp_rv2av(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const sv = *sp;
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK &&
        SvTYPE(SvRV(sv)) == (op->type == OP_RV2AV ? SVt_PVAV : SVt_PVHV) && !(SvFLAGS(SvRV(sv)) & SVf_AMAGIC) &&
        !(op->private_ & (OPpMAYBE_LVSUB | OPpLVAL_INTRO))) {
        if (op->flags & OPf_REF) {
            *sp = SvRV(sv);
            return op->next;
        }
        /* The elements of an array without magic, in list context. */
        AV *const av = (AV *)SvRV(sv);
        const SSize_t n = AvFILLp(av) + 1;
        if (op->type == OP_RV2AV && (op->flags & OPf_WANT) == OPf_WANT_LIST && !SvRMAGICAL(av) &&
            TQ_stack_max - sp >= n - 1) {
            SV **const arr = AvARRAY(av);
            for (SSize_t i = 0; i < n; i++)
                sp[i] = arr[i] ? arr[i] : &TQ_sv_undef;
            TQ_stack_sp = sp + n - 1;
            return op->next;
        }
        /* Its element count in scalar context, into a target ready for it. */
        if (op->type == OP_RV2AV && (op->flags & OPf_WANT) == OPf_WANT_SCALAR && !SvRMAGICAL(av) &&
            Tarq_targ_setiv(PAD_SV(op->targ), n)) {
            *sp = PAD_SV(op->targ);
            return op->next;
        }
    } else if (SvTYPE(sv) == SVt_PVGV && (op->flags & (OPf_REF | OPf_WANT)) == OPf_WANT_LIST &&
               op->type == OP_RV2AV && !(op->private_ & (OPpMAYBE_LVSUB | OPpLVAL_INTRO)) && !SvGMAGICAL(sv) &&
               isGV_with_GP(sv)) {
        /* The elements of a package array without magic (`@_`), in list
         * context.  (*_ as a value the code does not name may lead to a
         * call's @_ left aside.) */
        if (!(op->flags & OPf_KIDS) || cUNOPx(op)->first->type != OP_GV)
            TQ_ARGS_GLOB_SEEN((GV *)sv);
        AV *const av = GvAV((GV *)sv);
        if (av && !SvRMAGICAL(av)) {
            const SSize_t n = AvFILLp(av) + 1;
            if (TQ_stack_max - sp >= n - 1) {
                SV **const arr = AvARRAY(av);
                for (SSize_t i = 0; i < n; i++)
                    sp[i] = arr[i] ? arr[i] : &TQ_sv_undef;
                TQ_stack_sp = sp + n - 1;
                return op->next;
            }
        }
    }
    return S_rv2av_general(TQ_op);
}

/* `@$r ? A : B`: the peephole pass gives this function to an rv2av in
 * scalar context that a ?: tests at once.  A plain reference to an array
 * without magic branches on whether the array has elements; anything else
 * runs the rv2av, and the ?: after it. */
OP *Tarq_pp_rv2av_cond(OP *op)
{
    SV **const sp = TQ_stack_sp;
    SV *const sv = *sp;
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK) {
        AV *const av = (AV *)SvRV(sv);
        if (SvTYPE(av) == SVt_PVAV && !(SvFLAGS(av) & (SVf_AMAGIC | SVs_RMG))) {
            const OP *const cond = op->next;
            TQ_stack_sp = sp - 1;
            return S_go_on(AvFILLp(av) >= 0 ? cLOGOPx(cond)->other : cond->next);
        }
    }
    return Tarq_pp_rv2av(TQ_op);
}

/* `@$x ? A : B` with $x a lexical: the peephole pass gives this function
 * to the padsv before such an rv2av (see Tarq_pp_rv2av_cond), which it
 * does too; anything but a plain reference to an array without magic
 * pushes the lexical and runs the rv2av. */
OP *Tarq_pp_padsv_rv2av_cond(OP *op)
{
    SV *const sv = PAD_SV(op->targ);
    if ((SvFLAGS(sv) & (SVf_ROK | SVs_GMG)) == SVf_ROK) {
        AV *const av = (AV *)SvRV(sv);
        if (SvTYPE(av) == SVt_PVAV && !(SvFLAGS(av) & (SVf_AMAGIC | SVs_RMG))) {
            const OP *const cond = op->next->next;
            return S_go_on(AvFILLp(av) >= 0 ? cLOGOPx(cond)->other : cond->next);
        }
    }
    return Tarq_pp_padsv(TQ_op);
}

/* `$x ? A : B` with $x a lexical: the padsv (given this function by the
 * peephole pass) tests the lexical and branches as the ?: after it. */
OP *Tarq_pp_padsv_cond(OP *op)
{
    const OP *const cond = op->next;
    return S_go_on(S_true_lexical(PAD_SV(op->targ)) ? cLOGOPx(cond)->other : cond->next);
}

/* The one value left over when an odd list is assigned to a hash. */
static void S_do_oddball(HV *hash, SV **relem, SV **firstrelem)
{
    if (!*relem)
        return;
    if (Tarq_ckwarn(packWARN(WARN_MISC))) {
        if (relem == firstrelem && SvROK(*relem) &&
            (SvTYPE(SvRV(*relem)) == SVt_PVAV || SvTYPE(SvRV(*relem)) == SVt_PVHV))
            Tarq_warner(packWARN(WARN_MISC), "Reference found where even-sized list expected");
        else
            Tarq_warner(packWARN(WARN_MISC), "%s", "Odd number of elements in hash assignment");
    }
    SV *const tmpstr = Tarq_newSV(0);
    if (!Tarq_hv_common(hash, *relem, NULL, 0, 0, HV_FETCH_ISSTORE, tmpstr, 0))
        SvREFCNT_dec(tmpstr);
    TQ_tainted = false;
}

/* The value a container of a list assignment stores for the right value
 * rv (null for a missing one): rv itself when it can be taken over (its
 * reference on the temporaries stack is dropped there later), else a copy. */
static inline SV *S_aassign_value(SV *rv, bool magic)
{
    if (rv && !magic && S_takes_over(rv)) {
        SvTEMP_off(rv);
        SvREFCNT_inc_simple_void_NN(rv);
        return rv;
    }
    if (rv && SvTYPE(rv) == SVt_IV) {
        /* no magic, nothing that can die: a plain integer or reference
         * copied at once */
        if (SV *const copy = S_new_plain_copy(rv))
            return copy;
        SV *const copy = Tarq_sv_new_head();
        Tarq_sv_setsv_flags(copy, rv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        return copy;
    }
    return rv ? S_new_copy(rv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS) : Tarq_newSV(0);
}

/* `my @x = @y` and `my @x = @$r` in void context, @y a lexical and $r a
 * lexical holding a plain array reference: the peephole pass gives this
 * to the right side's mark.  When neither array has magic, the new array
 * is empty and no element has magic, the elements are copied straight
 * into it; anything else runs the ops as compiled. */
OP *Tarq_pp_array_copy_intro(OP *op)
{
    const OP *const src_op = op->sibling;
    const OP *const lpad = src_op->next->next;
    AV *const src = src_op->type == OP_PADAV ? (AV *)PAD_SV(src_op->targ)
                                             : S_plain_av_ref(PAD_SV(cUNOPx(src_op)->first->targ));
    AV *const dst = (AV *)PAD_SV(lpad->targ);
    if (!src || src == dst || (SvFLAGS(src) & (SVTYPEMASK | SVs_MAGICAL | SVpav_REAL)) != (SVt_PVAV | SVpav_REAL) ||
        (SvFLAGS(dst) & (SVTYPEMASK | SVs_MAGICAL | SVf_READONLY | SVpav_REAL)) != (SVt_PVAV | SVpav_REAL) ||
        AvFILLp(dst) >= 0)
        return Tarq_pp_pushmark(TQ_op);
    const SSize_t n = AvFILLp(src) + 1;
    SV **const from = AvARRAY(src);
    for (SSize_t i = 0; i < n; i++)
        if (from[i] && (SvFLAGS(from[i]) & SVs_MAGICAL))
            return Tarq_pp_pushmark(TQ_op);
    S_intro_lexical(lpad->targ);
    if (n) {
        if (AvMAX(dst) < n - 1)
            Tarq_av_extend(dst, n - 1);
        SV **const to = AvARRAY(dst);
        for (SSize_t i = 0; i < n; i++) {
            SV *const e = from[i];
            SV *copy;
            if (!e || e == &TQ_sv_undef)
                copy = Tarq_newSV(0);
            else if (!(copy = S_new_plain_copy(e)))
                copy = S_new_copy(e, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
            to[i] = copy;
            AvFILLp(dst) = i;
        }
    }
    return lpad->next->next;
}

/* Whether a list assignment the compiler could not prove free of shared
 * values needs no copies at run time all the same: its left side is one
 * empty array or hash without magic (a fresh `my @x`, or one cleared since)
 * and no right value has magic, so clearing the container frees nothing
 * the right side holds and no fetch can see the container change. */
static bool S_aassign_disjoint(SV **firstlelem, SV **lastlelem, SV **firstrelem, SV **lastrelem)
{
    if (firstlelem != lastlelem)
        return false;
    SV *const target = *firstlelem;
    if (SvMAGICAL(target))
        return false;
    if (SvTYPE(target) == SVt_PVAV) {
        if (AvFILLp((AV *)target) >= 0)
            return false;
    } else if (SvTYPE(target) != SVt_PVHV || HvTOTALKEYS((HV *)target)) {
        return false;
    }
    for (SV **r = firstrelem; r <= lastrelem; r++)
        if (*r && SvMAGICAL(*r))
            return false;
    return true;
}

/* The lexicals of `my (scalars) = @_;` (OPpASSIGN_ARGS), from the first,
 * introduced: their clear entries pushed in one go. */
static inline void S_argassign_intro(const OP *first)
{
    I32 n = 0;
    for (const OP *k = first; k; k = k->sibling)
        n += 2;
    S_savestack_room(n);
    ANY *ss = TQ_savestack + TQ_savestack_ix;
    TQ_savestack_ix += n;
    SV **const pad = TQ_curpad;
    for (const OP *k = first; k; k = k->sibling, ss += 2) {
        /* What Tarq_save_clearsv pushes. */
        ss[0].any_iv = (IV)k->targ;
        ss[1].any_iv = 0;
        ss[1].any_i32 = SAVEt_CLEARSV;
        SvPADSTALE_off(pad[k->targ]);
    }
}

/* The first lexical of the assignment o (OPpASSIGN_ARGS). */
static inline const OP *S_argassign_first(const OP *o)
{
    return cLISTOPx(cBINOPx(o)->first->sibling)->first->sibling;
}

/* The copies of `my (scalars) = @_;` from the lexical k, element i of @_
 * on (undef past the end), in order, as the general path does; TQ_op the
 * assignment.  Can die (get and set magic). */
static OP *S_argassign_from(const OP *k, SSize_t i)
{
    AV *const args = GvAVn(TQ_defgv);
    TQ_tainted = false;
    if (!SvRMAGICAL(args)) {
        /* As Tarq_av_fetch reads the elements of a plain array; a copy
         * that runs magic can change @_, which is read again after it. */
        SV **ary = AvARRAY(args);
        SSize_t fill = AvFILLp(args);
        bool reify = AvREIFY(args);
        SV **const pad = TQ_curpad;
        for (; k; k = k->sibling, i++) {
            SV *src = nullptr;
            if (i <= fill) {
                src = ary[i];
                if (TQ_UNLIKELY(!src || SvIS_FREED(src))) {
                    if (reify) {
                        ary[i] = &TQ_sv_undef;
                        src = nullptr;
                    }
                } else if (src == &TQ_sv_undef) {
                    src = nullptr;
                }
            }
            SV *const dst = pad[k->targ];
            if (src && S_copy_plain_scalar(dst, src))
                continue;
            Tarq_sv_setsv_flags(dst, src, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
            if (SvSMAGICAL(dst))
                Tarq_mg_set(dst);
            TQ_tainted = false;
            if (TQ_UNLIKELY(SvRMAGICAL(args))) {
                k = k->sibling;
                i++;
                break;
            }
            ary = AvARRAY(args);
            fill = AvFILLp(args);
            reify = AvREIFY(args);
        }
        if (!k)
            return TQ_op->next;
    }
    const SSize_t items = Tarq_av_len(args) + 1;
    for (; k; k = k->sibling, i++) {
        SV **const e = i < items ? Tarq_av_fetch(args, i, 0) : nullptr;
        SV *const dst = PAD_SVl(k->targ);
        Tarq_sv_setsv_flags(dst, e ? *e : nullptr, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        if (SvSMAGICAL(dst))
            Tarq_mg_set(dst);
        TQ_tainted = false;
    }
    return TQ_op->next;
}

/* `my (scalars) = @_;` in void context (OPpASSIGN_ARGS), TQ_op the
 * assignment: the lexicals are introduced, then each gets its element of
 * @_.  Can die (get and set magic). */
static OP *S_argassign(OP *op)
{
    const OP *const first = S_argassign_first(op);
    S_argassign_intro(first);
    return S_argassign_from(first, 0);
}

/* The flags that belong to a scalar's value rather than to its head: the
 * kind, the valid forms, the string offset, UTF-8, unsignedness. */
#define TQ_VALUE_FLAGS (SVTYPEMASK | SVf_OK | SVf_OOK | SVf_UTF8 | SVf_IVisUV)

/* A scalar whose value can change places with another's by moving head
 * words: a plain kind up to PVNV (no magic, no blessing), not read-only,
 * not shared, not a weak reference, not being torn down. */
static inline bool S_swappable(const SV *sv)
{
    const U32 f = SvFLAGS(sv);
    return (f & SVTYPEMASK) <= SVt_PVNV && !(f & (SVf_READONLY | SVf_FAKE | SVf_BREAK | SVs_OBJECT | SVs_MAGICAL)) &&
           (f & (SVf_ROK | SVprv_WEAKREF)) != (SVf_ROK | SVprv_WEAKREF);
}

/* Exchanges the values of two plain scalars (see S_swappable): what
 * assigning each a copy of the other gives, without the copies. */
static void S_swap_values(SV *a, SV *b)
{
    void *const any_a = SvANY(a);
    const union sv_value u_a = a->sv_u;
    const U32 fa = SvFLAGS(a), fb = SvFLAGS(b);
    SvANY(a) = SvANY(b);
    a->sv_u = b->sv_u;
    SvFLAGS(a) = (fa & ~TQ_VALUE_FLAGS) | (fb & TQ_VALUE_FLAGS);
    SvANY(b) = any_a;
    b->sv_u = u_a;
    SvFLAGS(b) = (fb & ~TQ_VALUE_FLAGS) | (fa & TQ_VALUE_FLAGS);
    if (SvTYPE(a) == SVt_IV)
        SvANY(a) = TQ_IV_ANY(a);
    if (SvTYPE(b) == SVt_IV)
        SvANY(b) = TQ_IV_ANY(b);
}

/* The right side's mark of an OPpASSIGN_ARGS assignment: the assignment
 * runs at once, without the mark it would only pop. */
OP *Tarq_pp_argassign_mark(OP *op)
{
    TQ_op = TQ_op->next;
    return S_argassign(TQ_op);
}

/* Whether an element of @_ can be read by the binding below as it is: a
 * value that runs no code when copied or used as a key (no get magic, not
 * freed). */
static inline bool S_arg_plain(const SV *sv)
{
    return !sv || (!(SvFLAGS(sv) & SVs_GMG) && !SvIS_FREED(sv));
}

/* The right side's mark of `my (scalars, %h) = @_;` or `my (scalars, @a) =
 * @_;` in void context, TQ_op->next the assignment.  When @_ and the
 * container have no magic, the container is empty, no element has get
 * magic and a hash gets whole pairs whose keys are plain strings or
 * numbers, the lexicals are introduced and filled straight from @_, with
 * the copies the assignment would make; otherwise the mark is pushed and
 * the assignment runs as compiled.  Nothing it does runs code. */
OP *Tarq_pp_argassign_rest_mark(OP *op)
{
    const OP *const assign = TQ_op->next;
    const OP *const first = S_argassign_first(assign);
    AV *const args = GvAV(TQ_defgv);
    SSize_t nscalars = 0;
    const OP *rest = first;
    for (; rest->sibling; rest = rest->sibling)
        nscalars++;
    SV *const target = PAD_SV(rest->targ);
    const bool is_hash = rest->type == OP_PADHV;
    if (!args || SvRMAGICAL(args) || (SvFLAGS(target) & (SVs_MAGICAL | SVf_READONLY)) ||
        (is_hash ? HvTOTALKEYS((HV *)target) != 0 : (AvFILLp((AV *)target) >= 0 || !AvREAL((AV *)target)))) {
        PUSHMARK(TQ_stack_sp);
        return cUNOPx(TQ_op->sibling)->first;
    }
    SV *const *const ary = AvARRAY(args);
    const SSize_t items = AvFILLp(args) + 1;
    for (SSize_t i = 0; i < items; i++)
        if (!S_arg_plain(ary[i])) {
            PUSHMARK(TQ_stack_sp);
            return cUNOPx(TQ_op->sibling)->first;
        }
    if (is_hash && items > nscalars) {
        if ((items - nscalars) & 1) {
            PUSHMARK(TQ_stack_sp);
            return cUNOPx(TQ_op->sibling)->first;
        }
        for (SSize_t i = nscalars; i < items; i += 2) {
            const SV *const key = ary[i];
            if (!key || !(SvFLAGS(key) & (SVf_POK | SVf_IOK | SVf_NOK)) || SvROK(key) || SvTYPE(key) > SVt_PVMG) {
                PUSHMARK(TQ_stack_sp);
                return cUNOPx(TQ_op->sibling)->first;
            }
        }
    }
    TQ_op = (OP *)assign;
    S_argassign_intro(first);
    SV **const pad = TQ_curpad;
    SSize_t i = 0;
    for (const OP *k = first; k != rest; k = k->sibling, i++) {
        SV *const src = i < items && ary[i] != &TQ_sv_undef ? ary[i] : nullptr;
        SV *const dst = pad[k->targ];
        if (!src || !S_copy_plain_scalar(dst, src))
            Tarq_sv_setsv_flags(dst, src, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    }
    TQ_tainted = false;
    if (i >= items)
        return assign->next;
    if (is_hash) {
        HV *const hash = (HV *)target;
        for (; i < items; i += 2) {
            SV *const val = S_aassign_value(ary[i + 1] == &TQ_sv_undef ? nullptr : ary[i + 1], true);
            if (!Tarq_hv_store_ent(hash, ary[i], val, 0))
                SvREFCNT_dec(val);
        }
    } else {
        AV *const av = (AV *)target;
        Tarq_av_extend(av, items - i - 1);
        SV **const to = AvARRAY(av);
        for (SSize_t j = 0; i < items; i++, j++) {
            to[j] = S_aassign_value(ary[i] == &TQ_sv_undef ? nullptr : ary[i], true);
            AvFILLp(av) = j;
        }
    }
    TQ_tainted = false;
    return assign->next;
}

OP *Tarq_pp_aassign(OP *op)
{
    if (op->private_ & OPpASSIGN_ARGS) {
        (void)POPMARK;
        return S_argassign(op);
    }
    dSP;
    SV **const lastlelem = sp;
    SV **const lastrelem = TQ_stack_base + POPMARK;
    SV **const firstrelem = TQ_stack_base + POPMARK + 1;
    SV **const firstlelem = lastrelem + 1;
    /* A swap in void context, ($x, $y) = ($y, $x) or @a[$i, $j] =
     * @a[$j, $i], of two plain scalars: the values change places. */
    if (lastrelem == firstrelem + 1 && lastlelem == firstlelem + 1 && (op->flags & OPf_WANT) == OPf_WANT_VOID &&
        firstlelem[0] == firstrelem[1] && firstlelem[1] == firstrelem[0] && S_swappable(firstlelem[0]) &&
        S_swappable(firstlelem[1])) {
        if (firstlelem[0] != firstlelem[1])
            S_swap_values(firstlelem[0], firstlelem[1]);
        TQ_stack_sp = firstrelem - 1;
        return op->next;
    }
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme)
        gimme = (U8)Tarq_block_gimme();
    PUTBACK;
    TQ_delaymagic = 0x100;
    I32 dup_count = 0;
    /* The right side's values not yet copied stay alive until the
     * statement ends once code can run before they are: a FETCH among
     * them, or a destructor of what the left side lets go, could free
     * their containers. */
    bool held = false;
    auto hold_from = [&](SV **from) {
        if (!held) {
            Tarq_hold_values(from, lastrelem + 1);
            held = true;
        }
    };
    if ((op->private_ & OPpASSIGN_COMMON) && !S_aassign_disjoint(firstlelem, lastlelem, firstrelem, lastrelem)) {
        for (SV **r = firstrelem; r <= lastrelem; r++)
            if (*r) {
                if (TQ_UNLIKELY(SvGMAGICAL(*r)))
                    hold_from(r);
                TQ_tainted = false;
                *r = Tarq_sv_mortalcopy(*r);
            }
    }
    SV **relem = firstrelem, **lelem = firstlelem;
    HV *hash = NULL;
    SV **hash_first = NULL; /* the first right value a hash took */
    bool container = false;
    while (lelem <= lastlelem) {
        TQ_tainted = false;
        SV *const target = *lelem++;
        switch (SvTYPE(target)) {
        case SVt_PVAV: {
            AV *const ary = (AV *)target;
            const bool magic = SvMAGICAL(ary) != 0;
            container = true;
            if (magic || AvFILLp(ary) >= 0)
                hold_from(relem);
            Tarq_av_clear(ary);
            Tarq_av_extend(ary, lastrelem - relem);
            SSize_t i = 0;
            if (!magic && AvREAL(ary)) {
                /* an empty array with the room: values that run no code
                 * when copied go straight into its slots */
                for (; relem <= lastrelem && !(*relem && SvGMAGICAL(*relem)); i++) {
                    SV *const copy = S_aassign_value(*relem, false);
                    *relem++ = copy;
                    AvARRAY(ary)[i] = copy;
                    AvFILLp(ary) = i;
                }
            }
            while (relem <= lastrelem) {
                if (*relem && SvGMAGICAL(*relem))
                    hold_from(relem);
                SV *const copy = S_aassign_value(*relem, magic);
                *relem++ = copy;
                if (magic)
                    S_store_assigned(ary, i++, copy);
                else
                    Tarq_av_store(ary, i++, copy);
            }
            if ((TQ_delaymagic & 4) && SvSMAGICAL(ary))
                Tarq_mg_set((SV *)ary);
            break;
        }
        case SVt_PVHV: {
            hash = (HV *)target;
            hash_first = relem;
            const bool magic = SvMAGICAL(hash) != 0;
            container = true;
            if (magic || HvTOTALKEYS(hash))
                hold_from(relem);
            Tarq_hv_clear(hash);
            while (relem < lastrelem) {
                if ((*relem && (SvFLAGS(*relem) & (SVs_GMG | SVf_ROK))) || (relem[1] && SvGMAGICAL(relem[1])))
                    hold_from(relem); /* a key's FETCH or "", a value's FETCH */
                SV *const key = *relem ? *relem : &TQ_sv_no;
                relem++;
                SV *const val = S_aassign_value(*relem, magic);
                *relem++ = val;
                if (gimme != G_VOID) {
                    if (magic) {
                        if (Tarq_hv_exists_ent(hash, key, 0))
                            dup_count += 2;
                    } else if (HE *const old = Tarq_hv_fetch_ent(hash, key, 0, 0)) {
                        /* The value it replaces stays alive while its
                         * stack slot is read for the result. */
                        dup_count += 2;
                        Tarq_sv_2mortal(SvREFCNT_inc(HeVAL(old)));
                    }
                }
                /* (a key that is a shared key string, a word before =>,
                 * goes in under its record at once) */
                HE *const didstore = Tarq_hv_store_ent(hash, key, val, 0);
                if (magic) {
                    S_set_magic_now(val);
                    if (!didstore)
                        Tarq_sv_2mortal(val);
                }
                TQ_tainted = false;
            }
            if (relem == lastrelem) {
                S_do_oddball(hash, relem, firstrelem);
                relem++;
            }
            break;
        }
        default:
            if (target == &TQ_sv_undef || target == &TQ_sv_yes || target == &TQ_sv_no ||
                target == &TQ_sv_placeholder) {
                if (relem <= lastrelem)
                    relem++;
                break;
            }
            if (relem <= lastrelem && ((SvFLAGS(target) & (SVf_ROK | SVs_MAGICAL)) || (*relem && SvGMAGICAL(*relem))))
                hold_from(relem);
            if (relem <= lastrelem) {
                Tarq_sv_setsv_flags(target, *relem, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
                *relem++ = target;
            } else
                Tarq_sv_setsv_flags(target, &TQ_sv_undef, 0);
            S_set_magic_now(target);
            break;
        }
    }
    if (TQ_delaymagic & ~0x100) {
        if (TQ_delaymagic & 3) {
            if (setreuid((TQ_delaymagic & 1) ? TQ_uid : (uid_t)-1, (TQ_delaymagic & 2) ? TQ_euid : (uid_t)-1) != 0) {
                /* the ids below say what took effect */
            }
            TQ_uid = getuid();
            TQ_euid = geteuid();
        }
        if (TQ_delaymagic & 0x30) {
            if (setregid((TQ_delaymagic & 0x10) ? TQ_gid : (gid_t)-1, (TQ_delaymagic & 0x20) ? TQ_egid : (gid_t)-1) !=
                0) {
            }
            TQ_gid = getgid();
            TQ_egid = getegid();
        }
        TQ_tainting |= TQ_uid && (TQ_euid != TQ_uid || TQ_egid != TQ_gid);
    }
    TQ_delaymagic = 0;
    SPAGAIN;
    if (gimme == G_VOID)
        sp = firstrelem - 1;
    else if (gimme == G_SCALAR) {
        SV *const targ = PAD_SV(op->targ);
        Tarq_sv_setiv(targ, (IV)(lastrelem - firstrelem + 1) - dup_count);
        SvSETMAGIC(targ);
        sp = firstrelem;
        *sp = targ;
    } else if (hash && dup_count > 0 && !SvMAGICAL(hash)) {
        /* Repeated keys: the hash's part of the result is its final
         * pairs, each key once, at the place it was last assigned (the
         * pair whose value the hash kept). */
        SV **dst = hash_first;
        SV **p = hash_first;
        for (; p < lastrelem; p += 2) {
            HE *const he = Tarq_hv_fetch_ent(hash, *p ? *p : &TQ_sv_no, 0, 0);
            if (he && HeVAL(he) == p[1]) {
                *dst++ = p[0];
                *dst++ = p[1];
            }
        }
        if (p == lastrelem)
            *dst++ = *p;
        sp = dst - 1;
    } else {
        if (container)
            sp = lastrelem - dup_count;
        else
            sp = firstrelem + (lastlelem - firstlelem);
        lelem = firstlelem + (relem - firstrelem);
        while (relem <= sp)
            *relem++ = (lelem <= lastlelem) ? *lelem++ : &TQ_sv_undef;
    }
    PUTBACK;
    return op->next;
}

/* The value of a subscript the peephole pass accepted for a fused slice
 * swap: a lexical read or a constant. */
static inline SV *S_leaf_value(const OP *o)
{
    return o->type == OP_CONST ? cSVOPx_sv(o) : PAD_SV(o->targ);
}

/* The slot of element ix of a plain array (see S_elem_direct) holding a
 * value S_swappable accepts, or NULL. */
static inline SV **S_swap_slot(AV *av, SV *ix)
{
    if ((SvFLAGS(ix) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) != SVf_IOK)
        return nullptr;
    IV i = SvIVX(ix);
    if (i < 0)
        i += AvFILLp(av) + 1;
    if (i < 0 || i > AvFILLp(av))
        return nullptr;
    SV **const slot = &AvARRAY(av)[i];
    return *slot && *slot != &TQ_sv_undef && S_swappable(*slot) ? slot : nullptr;
}

/* `@a[I, J] = @a[J, I]` in void context, the array a lexical or a lexical
 * reference's, I and J lexicals or constants: the peephole pass points the
 * right side's mark straight at the aassign, whose function this is.  Met
 * with nothing pushed since that mark, the common case (two existing
 * plain elements of a plain array at plain integer subscripts) exchanges
 * the two values and is done; anything else runs the slices as they were
 * compiled, after which the assignment is met again with their values on
 * the stack and runs as usual. */
/* The swap the right side's slice op describes (its array its last kid,
 * the subscripts the first and last kids of its list, as the peephole
 * pass made sure), done if it is the common case; false, nothing done,
 * otherwise. */
static inline bool S_slice_swap(const OP *slice)
{
    const OP *const arr = cLISTOPx(slice)->last;
    const OP *const list = cLISTOPx(slice)->first->sibling;
    SV *container;
    if (arr->type == OP_PADAV) {
        container = PAD_SV(arr->targ);
    } else {
        container = PAD_SV(cUNOPx(arr)->first->targ);
        if ((SvFLAGS(container) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
            return false;
        container = SvRV(container);
    }
    /* an owning array without @{} overloading nor element magic (an array
     * base, `$[`, was refused when compiling) */
    AV *const av = (AV *)container;
    const U32 flags = SvFLAGS(av);
    if ((flags & (SVTYPEMASK | SVpav_REAL | SVf_AMAGIC)) == (SVt_PVAV | SVpav_REAL) &&
        (!(flags & SVs_RMG) || !Tarq_av_elem_magic(av))) {
        SV **const a = S_swap_slot(av, S_leaf_value(cLISTOPx(list)->first->sibling));
        SV **const b = a ? S_swap_slot(av, S_leaf_value(cLISTOPx(list)->last)) : nullptr;
        if (b) {
            if (*a != *b)
                S_swap_values(*a, *b);
            return true;
        }
    }
    return false;
}

/* The right side's mark and slice op of the slice assignment op. */
static inline const OP *S_swap_right_mark(const OP *op)
{
    return cLISTOPx(cBINOPx(op)->first)->first;
}

/* Where the right side of the slice assignment starts when its slices
 * run as compiled, from its right side's mark. */
static inline OP *S_slice_swap_fallback(const OP *rmark)
{
    return cLISTOPx(rmark->sibling)->first;
}

OP *Tarq_pp_aassign_swap(OP *op)
{
    if (TQ_stack_base + TOPMARK != TQ_stack_sp)
        return Tarq_pp_aassign(op);
    const OP *const rmark = S_swap_right_mark(op);
    if (S_slice_swap(rmark->sibling)) {
        (void)POPMARK;
        return op->next;
    }
    return S_slice_swap_fallback(rmark);
}

/* The right side's mark of such an assignment, which it is followed by:
 * the common case needs no mark; otherwise the mark is pushed and the
 * slices run. */
OP *Tarq_pp_swap_mark(OP *op)
{
    if (S_slice_swap(op->sibling))
        return op->next->next;
    PUSHMARK(TQ_stack_sp);
    return S_slice_swap_fallback(op);
}

/* -------------------------------------------------------- sub calls */

void Tarq_sub_crush_depth(CV *cv)
{
    if (CvANON(cv)) {
        Tarq_warner(packWARN(WARN_RECURSION), "Deep recursion on anonymous subroutine");
    } else {
        SV *const name = Tarq_sv_newmortal();
        Tarq_gv_efullname4(name, CvGV(cv), NULL, true);
        Tarq_warner(packWARN(WARN_RECURSION), "Deep recursion on subroutine \"%-p\"", (void *)name);
    }
}

/* Turns a non-glob, non-code value into the code value it names: an
 * overloaded or plain code reference, or a sub name.  Can die. */
static CV *S_value_to_cv(SV *sv)
{
    if (SvGMAGICAL(sv))
        SvGETMAGIC(sv);
    if (SvROK(sv)) {
        sv = Tarq_overload_deref(sv, 5);
        SV *const r = SvRV(sv);
        if (SvTYPE(r) != SVt_PVCV)
            Tarq_croak("Not a CODE reference");
        return (CV *)r;
    }
    STRLEN len = 0;
    const char *name = SvOK(sv) ? SvPV_nomg_const(sv, len) : NULL;
    if (!name)
        Tarq_croak("Can't use an undefined value as %s reference", "a subroutine");
    if (TQ_op->private_ & 0x02)
        Tarq_croak("Can't use string (\"%.32s\"%s) as a subroutine ref while \"strict refs\" in use", name,
                   len > 32 ? "..." : "");
    return Tarq_get_cvn_flags(name, len, GV_ADD | (SvUTF8(sv) ? SVf_UTF8 : 0));
}

/* Finds the code value that runs when cv (or, with autoload_gv, the glob
 * autoload_gv that has none) is called: the glob's current sub, else its
 * package's AUTOLOAD.  Can die. */
static CV *S_resolve_undefined(CV *cv, GV *autoload_gv)
{
    for (;;) {
        GV *gv = autoload_gv;
        if (!gv) {
            if (CvROOT(cv))
                return cv;
            if (CvANON(cv) || !CvGV(cv))
                Tarq_croak("Undefined subroutine called");
            gv = CvGV(cv);
            CV *const other = GvCV(gv);
            if (other && other != cv) {
                cv = other;
                continue;
            }
        }
        autoload_gv = NULL;
        const HEK *const hek = GvNAME_HEK(gv);
        GV *const autogv = Tarq_gv_autoload4(GvSTASH(gv), HEK_KEY(hek), (STRLEN)HEK_LEN(hek), 0);
        if (!autogv) {
            SV *const name = Tarq_sv_newmortal();
            Tarq_gv_efullname4(name, gv, NULL, true);
            Tarq_croak("Undefined subroutine &%-p called", (void *)name);
        }
        cv = GvCV(autogv);
        if (!cv)
            Tarq_croak("Not a CODE reference");
    }
}

/* Copies the pointers of the call's arguments into @_, reusing its
 * allocation; grows it only when the arguments do not fit.  Unless the
 * call's arguments are all owned (OPpENTERSUB_ARGS_OWNED), those that are
 * elements or globals are held until the caller's statement ends (see
 * Tarq_hold_values): the sub could free them through their containers
 * while @_ still names them. */
[[gnu::always_inline]] static inline void S_fill_args(AV *av, SV **args, SSize_t items, bool owned)
{
    if (TQ_UNLIKELY(items > AvMAX(av) + 1)) {
        SV **ary = AvALLOC(av);
        if (AvARRAY(av) != ary) {
            AvMAX(av) += AvARRAY(av) - ary;
            AvARRAY(av) = ary;
        }
        if (items > AvMAX(av) + 1) {
            AvMAX(av) = items - 1;
            Renew(ary, items, SV *);
            AvALLOC(av) = ary;
            AvARRAY(av) = ary;
        }
    }
    SV **const dst = AvARRAY(av);
    if (owned) {
        for (SSize_t i = 0; i < items; i++) {
            SV *const a = args[i];
            dst[i] = a;
            if (a)
                SvTEMP_off(a);
        }
    } else {
        for (SSize_t i = 0; i < items; i++) {
            SV *const a = args[i];
            dst[i] = a;
            if (a) {
                const U32 f = SvFLAGS(a);
                if (!(f & (SVs_TEMP | SVs_PADTMP | SVs_PADMY))) {
                    SvREFCNT_inc_simple_void_NN(a);
                    TQ_TMPS_PUSH(a);
                }
                SvFLAGS(a) = f & ~SVs_TEMP;
            }
        }
    }
    AvFILLp(av) = items - 1;
}

/* The argument a (not null, flags f) going into @_ as S_fill_args puts
 * it there: no longer a temporary, and held unless the call's arguments are
 * all owned or a is a temporary or lexical. */
[[gnu::always_inline]] static inline void S_arg_into_args(SV *a, U32 f, bool owned)
{
    if (!owned && !(f & (SVs_TEMP | SVs_PADTMP | SVs_PADMY))) {
        SvREFCNT_inc_simple_void_NN(a);
        TQ_TMPS_PUSH(a);
    }
    SvFLAGS(a) = f & ~SVs_TEMP;
}

/* The debugger's sub hook for a call of cv through the value sv: $DB::sub
 * names the called sub and DB::sub (DB::lsub for an lvalue sub, when it
 * has a body) is called in its place with the same arguments.  Dies "No
 * DB::sub routine defined" when the hook has no body. */
static __attribute__((noinline)) CV *S_db_sub_hook(SV *sv, CV *cv)
{
    Tarq_get_db_sub(&sv, cv);
    if (CvISXSUB(cv))
        TQ_curcopdb = TQ_curcop;
    CV *hook = NULL;
    if (CvLVALUE(cv)) {
        GV *const lsub = Tarq_gv_fetchpvn_flags("DB::lsub", 8, GV_ADDMULTI, SVt_PVHV);
        hook = lsub && GvGP(lsub) ? GvCV(lsub) : NULL;
    }
    if (!hook)
        hook = GvCV(TQ_DBsub);
    if (!hook || !(CvISXSUB(hook) ? CvXSUB(hook) != NULL : CvSTART(hook) != NULL))
        Tarq_croak("No DB::sub routine defined");
    return hook;
}

/* Whether a value of flags sf is a plain integer or plain reference, the
 * values a lexical is bound to in place. */
[[gnu::always_inline]] static inline bool S_plain_bindable(U32 sf)
{
    return (sf & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK) ||
           ((sf & (SVTYPEMASK | SVf_ROK)) == (SVt_IV | SVf_ROK) && !TQ_tainting);
}

/* Whether a value of flags sf can be bound into a lexical of flags df of
 * a depth not in use: one of the integer kind (cleared, or bound at the
 * last call there); S_bind_fixed_store binds it. */
[[gnu::always_inline]] static inline bool S_bind_fixed_ok(U32 df, U32 sf)
{
    return (df & (SVTYPEMASK | SVf_THINKFIRST)) == SVt_IV && S_plain_bindable(sf);
}

/* Binds a into d, their flags sf and df read before and passed by
 * S_bind_fixed_ok (d of the integer kind). */
[[gnu::always_inline]] static inline void S_bind_fixed_store(SV *d, const SV *a, U32 df, U32 sf)
{
    const U32 kept = df & SV_CLEAR_OK_MASK & ~SVs_PADSTALE;
    if (sf & SVf_IOK) {
        SvFLAGS(d) = kept | SVf_IOK | SVp_IOK | (sf & SVf_IVisUV);
        d->sv_u.svu_iv = a->sv_u.svu_iv; /* both of kind IV: in their heads */
    } else {
        SvFLAGS(d) = kept | SVf_ROK;
        SvRV_set(d, SvREFCNT_inc_simple_NN(SvRV(a)));
    }
}

/* A plain integer or plain reference src copied into the lexical dst that
 * a call binds, when dst has no body or an integer's: the copy and the
 * introduction in one store (what S_copy_plain_scalar and SvPADSTALE_off
 * do for the pair).  Returns false, changing nothing, for any other pair. */
[[gnu::always_inline]] static inline bool S_bind_plain_value(SV *dst, const SV *src)
{
    const U32 sf = SvFLAGS(src);
    U32 df = SvFLAGS(dst);
    if ((df & ((SVTYPEMASK & ~SVt_IV) | SVf_THINKFIRST)) || !S_plain_bindable(sf))
        return false;
    if (!(df & SVTYPEMASK)) {
        SvANY(dst) = TQ_IV_ANY(dst);
        df |= SVt_IV;
    }
    S_bind_fixed_store(dst, src, df, sf);
    return true;
}

/* Where a call goes on once its entry has done the body's first
 * statement (binding the arguments, with nothing that could run code):
 * past the next statement's op too when that is a plain one, which would
 * only name the statement, the stack being at the statement's base and
 * the call without temporaries yet. */
[[gnu::always_inline]] static inline OP *S_past_statement(OP *o)
{
    /* (o comes before the body's root, and so does a statement: neither
     * ends the chain) */
    if (TQ_UNLIKELY(o->ppaddr != Tarq_pp_nextstate)) {
        if (!o)
            __builtin_unreachable();
        return o;
    }
    TQ_curcop = (COP *)o;
    if (!o->next)
        __builtin_unreachable();
    return o->next;
}

/* S_past_statement for an entry that has not named the body's first
 * statement, start, yet: it is named only when the next one is not
 * (nothing between could read it). */
[[gnu::always_inline]] static inline OP *S_past_first_statement(const OP *start, OP *o)
{
    if (TQ_UNLIKELY(o->ppaddr != Tarq_pp_nextstate))
        TQ_curcop = (COP *)start;
    return S_past_statement(o);
}

/* `my (scalars) = @_;` as a body's first statement (assign, the
 * assignment), from the call cx: each lexical in turn, from k (element i
 * of the call's own @_, filled just now, without magic; first is the
 * first lexical's slot), gets its value straight from @_ and is
 * introduced, while the values are plain ones copied at once (nothing can
 * see the order); from the first other value on, the remaining lexicals
 * are introduced and the assignment's general copies run.  The lexicals
 * (consecutive pad slots) are recorded in the entry (CXp_BOUND) instead of
 * one clear entry each.  Can die as the assignment can. */
[[gnu::always_inline]] static inline OP *S_bind_args_from(context_entry *cx, const OP *assign, const AV *args,
                                                          const OP *k, SSize_t i, PADOFFSET first)
{
    SV *const *const ary = AvARRAY(args);
    const SSize_t items = AvFILLp(args) + 1;
    SV **const pad = TQ_curpad;
    for (; k; k = k->sibling, i++) {
        SV *const src = i < items ? ary[i] : nullptr;
        SV *const dst = pad[first + i]; /* k's own slot: consecutive */
        if (TQ_UNLIKELY(!src))
            break;
        if (TQ_LIKELY(S_bind_plain_value(dst, src)))
            continue;
        /* (a class name, mostly) */
        if (TQ_UNLIKELY(!S_share_key_string(dst, src, SvFLAGS(src), SvFLAGS(dst)) && !S_copy_plain_scalar(dst, src)))
            break;
        SvPADSTALE_off(dst);
    }
    U32 n = (U32)i;
    for (const OP *r = k; r; r = r->sibling, n++)
        SvPADSTALE_off(pad[r->targ]);
    cx->kind |= CXp_BOUND;
    cx->u.sub.bound_first = (U32)first;
    cx->u.sub.nbound = n;
    if (TQ_LIKELY(!k))
        return assign->next;
    TQ_op = (OP *)assign;
    return S_argassign_from(k, i);
}

/* The same from the first lexical. */
[[gnu::always_inline]] static inline OP *S_bind_args(context_entry *cx, const OP *assign, const AV *args)
{
    const OP *const k = S_argassign_first(assign);
    return S_bind_args_from(cx, assign, args, k, 0, k->targ);
}

/* The rest of entersub for a call whose arguments are all owned
 * (OPpENTERSUB_ARGS_OWNED; no holds) and fit @_ (av, set up as the call's
 * own), into a body starting (start) with `my (scalars) = @_;`, at a depth
 * where no deep recursion warning can run code first: the arguments go
 * into @_ and, while they are plain integers or references, into the
 * lexicals in the same pass; the body's first statement is done as
 * entersub does it, and the lexicals left are bound as S_bind_args binds
 * them.  With fixed, the arguments are a call's written-out ones, each
 * one op's own value (never null), and the count known when compiling;
 * then owned arguments of a @_ left aside (aside) keep their temporary
 * flag, which Tarq_args_realize and caller() take off; with stacked
 * (two or more of them, @_ left aside) the arguments after the first stay
 * where they are on the stack, below the body's base, and only the first
 * goes into @_'s array (CXa_ARGS_STACKED).  Can die as the assignment
 * can. */
[[gnu::always_inline]] static inline OP *S_fill_and_bind(context_entry *cx, AV *av, SV *const *args, SSize_t items,
                                                         const OP *start, I32 mark_ix, U32 nbind, bool owned = true,
                                                         PADOFFSET first = 0, bool fixed = false, bool aside = false,
                                                         bool kept = false, bool floor_done = false,
                                                         bool stacked = false)
{
    if (!first)
        first = S_argassign_first(start->next->next)->targ;
    /* What holds once the arguments are in, set first so that the loop
     * below keeps fewer values: @_ filled to items, the stack at the
     * call's base and the lexicals recorded as bound (S_bind_args_from
     * records them again when the general copies take over).  The
     * statement is named after the loop, which runs no code: the next one
     * when the binding was the whole of the first (S_past_first_statement),
     * else the first. */
    SV **const dst = AvARRAY(av);
    /* stacked: the arguments after the first stay on the stack, the
     * stack pointer at their top (CXa_ARGS_STACKED; the first goes into
     * @_ all the same: its slot takes the call's result) */
    /* (one store either way, without a branch where aside is not known
     * when compiling) */
    *(aside ? &cx->u.sub.args_fill : &AvFILLp(av)) = items - 1;
    TQ_tainted = false;
    /* the call's base (written-out arguments: nothing moved the stack),
     * or the arguments' top where they stay */
    if (!stacked)
        TQ_stack_sp = fixed ? (SV **)args - 1 : TQ_stack_base + mark_ix;
    cx->u.sub.bound_first = (U32)first;
    cx->u.sub.nbound = nbind;
    if (fixed && owned && !floor_done)
        TQ_tmps_floor = TQ_tmps_ix; /* (no holds: owned) */
    SV **const pad = TQ_curpad + first;
    /* nbind lexicals in consecutive slots (CvLIGHT_NBIND; 0 when not
     * counted: all bound the general way below) */
    const SSize_t m = items < (SSize_t)nbind ? items : (SSize_t)nbind;
    SSize_t i = 0;
#pragma GCC unroll 4
    for (; i < m; i++) {
        SV *const a = args[i];
        if (!fixed && TQ_UNLIKELY(!a))
            break;
        SV *const d = pad[i];
        const U32 sf = SvFLAGS(a), df = SvFLAGS(d);
        if (TQ_LIKELY((sf & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK) &&
                      (df & (SVTYPEMASK | SVf_THINKFIRST)) == SVt_IV)) {
            /* S_bind_plain_value's integer case, both of kind IV, whose
             * integers are in their heads (a lexical not yet of that kind,
             * at a depth's first call, is upgraded there). */
            SvFLAGS(d) = (df & SV_CLEAR_OK_MASK & ~SVs_PADSTALE) | SVf_IOK | SVp_IOK | (sf & SVf_IVisUV);
            d->sv_u.svu_iv = a->sv_u.svu_iv;
        } else {
            /* (not a plain integer bound: cleared at the leave) */
            if (kept)
                cx->aux_word &= (U16)~CXa_LEX_KEPT;
            if (TQ_UNLIKELY(!S_bind_plain_value(d, a))) {
                /* (a class name, mostly) */
                if (!S_share_key_string(d, a, sf, df))
                    break;
                SvPADSTALE_off(d);
            }
        }
        if (!(fixed && aside && owned))
            S_arg_into_args(a, sf, owned);
        if (!stacked || i == 0)
            dst[i] = a;
    }
    if (TQ_UNLIKELY(i != items)) {
        for (SSize_t j = i; j < items; j++) {
            SV *const a = args[j];
            if (!stacked || j == 0)
                dst[j] = a;
            if (a)
                S_arg_into_args(a, SvFLAGS(a), owned);
        }
    }
    if (!(fixed && owned) && !floor_done)
        TQ_tmps_floor = TQ_tmps_ix;
    if (TQ_LIKELY(i == (SSize_t)nbind)) {
        if (!fixed)
            cx->kind |= CXp_BOUND;
        /* past the assignment */
        return S_past_first_statement(start, start->next->next->next);
    }
    TQ_curcop = (COP *)start;
    const OP *const assign = start->next->next;
    const OP *k = S_argassign_first(assign);
    for (SSize_t j = 0; j < i; j++)
        k = k->sibling;
    if (cx->aux_word & CXa_ARGS_ASIDE)
        Tarq_args_realize(); /* the general copies read @_ */
    return S_bind_args_from(cx, assign, av, k, i, first);
}

/* Whether next, the op after a body's first statement, is `my $x = shift;`
 * of the call's own @_ (args, without magic) that the call can bind. */
static inline bool S_shift_bindable(const OP *next, const AV *args)
{
    return next->ppaddr == Tarq_pp_shift && (next->private_ & OPpSHIFT_MY) && next->type == OP_SHIFT &&
           !(SvFLAGS(args) & (SVs_RMG | SVs_SMG | SVf_READONLY)) && !AvREAL(args);
}

/* S_fill_and_bind for a body starting with `my $x = shift;` whose
 * lexical already has its value, the first argument (a plain integer or
 * reference): the rest go into @_ as if the first had been shifted off.
 * The first is not held: its value is in the lexical before any of the
 * sub runs, and @_ no longer names it (`check($t->[0])`).  fixed as for
 * S_fill_and_bind (a @_ left aside: the arguments stay on the stack). */
[[gnu::always_inline]] static inline OP *S_fill_and_shift(context_entry *cx, AV *av, SV *const *args, SSize_t items,
                                                          const OP *start, I32 mark_ix, PADOFFSET targ,
                                                          bool owned = true, bool aside = false, bool fixed = false,
                                                          bool floor_done = false, bool stacked = false)
{
    SV **const dst = AvARRAY(av);
#pragma GCC unroll 4
    for (SSize_t j = 0; j < items; j++) {
        SV *const a = args[j];
        if (!stacked || j == 0)
            dst[j] = a;
        if ((fixed || a) && !(fixed && aside && (owned || j == 0)))
            S_arg_into_args(a, SvFLAGS(a), owned || j == 0);
    }
    if (aside) {
        /* left unshifted until @_ is made current (CXa_ARGS_UNSHIFTED):
         * caller() sees the same values either way */
        cx->u.sub.args_fill = items - 1;
    } else {
        AvARRAY_set(av, dst + 1);
        AvMAX(av)--;
        AvFILLp(av) = items - 2;
    }
    if (!floor_done)
        TQ_tmps_floor = TQ_tmps_ix;
    TQ_tainted = false;
    /* the call's base (written-out arguments: nothing moved the stack),
     * or the arguments' top where they stay */
    if (!stacked)
        TQ_stack_sp = fixed ? (SV **)args - 1 : TQ_stack_base + mark_ix;
    if (!fixed)
        cx->kind |= CXp_BOUND;
    cx->u.sub.bound_first = (U32)targ;
    cx->u.sub.nbound = 1;
    return S_past_first_statement(start, start->next->next);
}

/* Whether the body under root (without the binding, skip's tree) could
 * see the call's @_ in a way that needs it current: it names *_ or the
 * main stash (which holds *_), shifts or pops @_ by default, calls with
 * `&name;`, or holds code that runs with the enclosing @_ or is compiled
 * later (eval, require, goto, sort, closures, a format, patterns with
 * code, the debugger's statements).  Symbolic names, code compiled while the call runs and
 * callbacks without arguments make the @_ current when they happen (see
 * Tarq_args_realize). */
static bool S_body_sees_args(OP *root, const OP *skip)
{
    return Tarq_op_tree_any(root, [skip](OP *o) {
        if (o == skip)
            return TreeVisit::skip;
        switch (o->type) {
        case OP_AELEMFAST:
            if (o->flags & OPf_SPECIAL)
                break; /* a lexical array's element: no glob */
            [[fallthrough]];
        case OP_GV:
        case OP_GVSV: {
            const GV *const gv = (const GV *)cSVOPx_sv(o);
            if (gv == TQ_defgv || (gv && SvTYPE(gv) == SVt_PVGV && isGV_with_GP(gv) && GvHV(gv) == TQ_defstash))
                return TreeVisit::found;
            break;
        }
        case OP_SHIFT:
        case OP_POP:
            if (o->flags & OPf_SPECIAL)
                return TreeVisit::found;
            break;
        case OP_ENTERSUB:
            if (!(o->flags & OPf_STACKED))
                return TreeVisit::found;
            break;
        case OP_GOTO:
        case OP_ENTEREVAL:
        case OP_REQUIRE:
        case OP_DOFILE:
        case OP_SORT:
        case OP_ANONCODE:
        case OP_ENTERWRITE:
        case OP_DBSTATE:
        case OP_REGCOMP:
            return TreeVisit::found;
        case OP_MATCH:
        case OP_QR:
        case OP_SUBST:
            if (cPMOPx(o)->pmregex && RX_CODE_BLOCKS(cPMOPx(o)->pmregex))
                return TreeVisit::found;
            break;
        default:
            break;
        }
        return TreeVisit::descend;
    });
}

/* Whether the body under root has an op that can set the last match
 * (TQ_curpm): a pattern op, or code compiled or loaded while it runs.
 * What it calls keeps the last match of its own, as every call does. */
static bool S_body_may_match(OP *root)
{
    return Tarq_op_tree_any(root, [](OP *o) {
        switch (o->type) {
        case OP_MATCH:
        case OP_QR:
        case OP_SUBST:
        case OP_SUBSTCONT:
        case OP_PUSHRE:
        case OP_REGCOMP:
        case OP_ENTEREVAL:
        case OP_REQUIRE:
        case OP_DOFILE:
        case OP_CUSTOM:
            return TreeVisit::found;
        default:
            return TreeVisit::descend;
        }
    });
}

void Tarq_cv_set_light(CV *cv)
{
    CvFLAGS(cv) &= ~(CVf_LIGHT | CVf_LIGHT_SHIFT | CVf_LIGHT_ASIDE | CVf_LIGHT_NOMATCH | (0xffffu << 16));
    const OP *const start = CvSTART(cv);
    if (CvISXSUB(cv) || !CvROOT(cv) || !start || start->ppaddr != Tarq_pp_nextstate || !start->next)
        return;
    const OP *const next = start->next;
    if (next->ppaddr == Tarq_pp_argassign_mark) {
        U32 n = 0;
        for (const OP *k = S_argassign_first(next->next); k; k = k->sibling)
            n++;
        if (n && n <= 0xff)
            CvFLAGS(cv) |= CVf_LIGHT | (n << 24);
        else
            return;
        const PADOFFSET first = S_argassign_first(next->next)->targ;
        if (first <= 0xff)
            CvFLAGS(cv) |= (U32)first << 16;
    } else if (next->ppaddr == Tarq_pp_shift && (next->private_ & OPpSHIFT_MY) && next->type == OP_SHIFT &&
               next->sibling->targ <= 0xff) {
        CvFLAGS(cv) |= CVf_LIGHT | CVf_LIGHT_SHIFT | ((U32)next->sibling->targ << 24);
    } else {
        return;
    }
    const OP *const binding = next->ppaddr == Tarq_pp_argassign_mark ? next->next : next;
    if (!CvLVALUE(cv) && !S_body_sees_args(CvROOT(cv), binding))
        CvFLAGS(cv) |= CVf_LIGHT_ASIDE;
    if (!S_body_may_match(CvROOT(cv)))
        CvFLAGS(cv) |= CVf_LIGHT_NOMATCH;
}

/* The mark index of the pending call whose op is call: on the mark stack,
 * or, for a call of a fixed number of arguments (kept in its spare bits),
 * that many below the stack pointer.  call is the op after a method op:
 * its entersub, or for a method call in a place that modifies its result,
 * the rv2cv that checks at run time that the method is an lvalue sub
 * (whose spare bits are no count). */
static inline I32 S_call_mark(const OP *call)
{
    return call->type == OP_ENTERSUB && call->spare ? (I32)(TQ_stack_sp - TQ_stack_base) - (I32)call->spare
                                                    : TOPMARK;
}

/* entersub of sv, the value it popped (see Tarq_pp_gv_entersub). */
[[gnu::always_inline]] static inline OP *S_entersub(SV *const sv)
{
    OP *const op = TQ_op;
    if (TQ_UNLIKELY(op->spare)) {
        /* A call of a fixed number of arguments pushes no mark (see
         * S_enter_plain): it is made here for the general path. */
        PUSHMARK(TQ_stack_sp - op->spare);
    }
    dSP;
    const bool hasargs = op->flags & OPf_STACKED;
    CV *cv = NULL;
    GV *autoload_gv = NULL;
    PUTBACK;
    if (!sv)
        Tarq_croak("Not a CODE reference");
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        cv = (CV *)sv;
        break;
    case SVt_PVGV: {
        if (!isGV_with_GP(sv))
            Tarq_croak("Not a CODE reference");
        GV *gv = (GV *)sv;
        if (!GvCVGEN(gv))
            cv = GvCV(gv);
        if (!cv) {
            HV *stash;
            cv = Tarq_sv_2cv(sv, &stash, &gv, 0);
        }
        if (!cv)
            autoload_gv = gv;
        break;
    }
    case SVt_PVAV:
    case SVt_PVHV:
        Tarq_croak("Not a CODE reference");
    default:
        if (sv == &TQ_sv_yes) {
            if (hasargs)
                TQ_stack_sp = TQ_stack_base + POPMARK;
            return op->next;
        }
        cv = S_value_to_cv(sv);
        break;
    }
    /* The arguments become the sub's to see (as @_, or on the stack for
     * an XSUB). */
    TQ_args_exposed++;
    /* The call's scope: left to this save-stack index (kept in the
     * context entry; an XSUB gets a scope level of its own). */
    const I32 scope_base = TQ_savestack_ix;
    /* The call's temporaries floor is saved here only when finding the
     * sub can run code (AUTOLOAD, the debugger's hook); otherwise the
     * sub call's own save entry keeps it. */
    bool floor_saved = false;
    if (TQ_UNLIKELY(autoload_gv || !CvROOT(cv) || (op->private_ & OPpENTERSUB_DB))) {
        SAVETMPS;
        floor_saved = true;
        if (autoload_gv || !CvROOT(cv))
            cv = S_resolve_undefined(cv, autoload_gv);
        if ((op->private_ & OPpENTERSUB_DB) && TQ_DBsub && GvGP(TQ_DBsub) && GvCV(TQ_DBsub) &&
            !(CvFLAGS(cv) & CVf_NODEBUG))
            cv = S_db_sub_hook(sv, cv);
    }
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme) {
        /* The context of the enclosing sub: the innermost entry's when it
         * is that sub's. */
        const I32 top = cxstack_ix;
        if (top >= 0 && CxTYPE(&cxstack[top]) == CXt_SUB && cxstack[top].gimme >= G_VOID &&
            cxstack[top].gimme <= G_ARRAY)
            gimme = cxstack[top].gimme;
        else
            gimme = (U8)Tarq_block_gimme();
    }
    SPAGAIN;

    if (CvISXSUB(cv)) {
        ENTER;
        TQ_scopestack[TQ_scopestack_ix - 1] = scope_base;
        if (!floor_saved)
            SAVETMPS;
        I32 markix = TOPMARK;
        if (!hasargs) {
            /* &name; with no list: the caller's @_ is the argument list. */
            AV *const av = GvAV(TQ_defgv);
            const SSize_t items = av ? AvFILLp(av) + 1 : 0;
            EXTEND(sp, items);
            for (SSize_t i = 0; i < items; i++)
                *++sp = AvARRAY(av)[i] ? AvARRAY(av)[i] : &TQ_sv_undef;
        }
        PUTBACK;
        if (TQ_curcopdb) {
            SAVEVPTR(TQ_curcop);
            TQ_curcop = TQ_curcopdb;
            TQ_curcopdb = NULL;
        }
        CvXSUB(cv)(cv);
        const I32 first_ix = markix + 1;
        if (gimme == G_SCALAR && ++markix != TQ_stack_sp - TQ_stack_base) {
            SV **const slot = TQ_stack_base + markix;
            *slot = markix > TQ_stack_sp - TQ_stack_base ? &TQ_sv_undef : *TQ_stack_sp;
            TQ_stack_sp = slot;
        }
        /* As another call's arguments, a call's results count as owned
         * (the call's check), and an extension may return any value, an
         * element among them: they are held. */
        if (op->private_ & OPpENTERSUB_INARGS)
            Tarq_hold_values(TQ_stack_base + first_ix, TQ_stack_sp + 1);
        LEAVE;
        return op->next;
    }

    const I32 mark_ix = POPMARK;
    SV **const mark = TQ_stack_base + mark_ix;
    const SSize_t items = sp - mark;
    PADLIST *const padlist = CvPADLIST(cv);
    context_entry *const cx = Tarq_cx_push(CXt_SUB | (hasargs ? CXp_HASARGS : 0), mark, gimme);
    cx->u.sub.cv = cv;
    cx->u.sub.old_depth = CvDEPTH(cv);
    cx->u.sub.scope_base = scope_base;
    cx->u.sub.return_op = op->next;
    cx->u.sub.result_targ = op->targ ? TQ_curpad[op->targ] : NULL;
    cx->aux_word = op->private_ & (OPpLVAL_INTRO | OPpENTERSUB_INARGS);
    if (TQ_LIKELY(!floor_saved)) {
        /* The caller's pad and temporaries floor in the entry, put back
         * when the call's scope is left (Tarq_cx_sub_scope_end, also on
         * the way out of a die); the reference to the sub for release_sub
         * keeps it alive meanwhile. */
        cx->kind |= CXp_SUBSCOPE;
        cx->u.sub.caller_pad = TQ_comppad;
        cx->u.sub.caller_floor = TQ_tmps_floor;
        TQ_tmps_floor = TQ_tmps_ix;
        if (!CvDEPTH(cv))
            SvREFCNT_inc_simple_void_NN(cv);
    } else {
        /* Finding the sub saved the floor: the caller's pad, the floor and
         * the scope's reference to the sub in a save entry (what
         * Tarq_save_subcall pushes) above that, so that they come back
         * first. */
        CV *scope_ref = NULL;
        if (!CvDEPTH(cv)) {
            /* One reference for the call's scope, one for release_sub. */
            SvREFCNT_inc_simple_void_NN(cv);
            SvREFCNT_inc_simple_void_NN(cv);
            scope_ref = cv;
        }
        Tarq_save_subcall(scope_ref);
    }
    const I32 depth = ++CvDEPTH(cv);
    if (depth >= 2 && depth > PadlistMAX(padlist))
        Tarq_pad_push(padlist, depth);
    TQ_comppad = (AV *)PadlistARRAY(padlist)[depth];
    TQ_curpad = AvARRAY(TQ_comppad);
    OP *start = CvSTART(cv);
    OP *next = start->next;
    bool plain_start = start->ppaddr == Tarq_pp_nextstate && !floor_saved;
    if (hasargs) {
        AV *const av = (AV *)TQ_curpad[0];
        if (TQ_UNLIKELY(AvREAL(av))) {
            Tarq_av_clear(av);
            AvREIFY_only(av);
        }
        cx->u.sub.saved_args = GvAV(TQ_defgv);
        GvAV(TQ_defgv) = (AV *)SvREFCNT_inc_simple_NN(av);
        cx->u.sub.arg_array = av;
        cx->u.sub.old_pad = TQ_comppad;
        const bool owned = op->private_ & OPpENTERSUB_ARGS_OWNED;
        if (TQ_LIKELY(plain_start && depth != 100 && items <= AvMAX(av) + 1)) {
            /* No holds, no warning due: the arguments are bound as they
             * go into @_.  An only argument that `my $x = shift;` takes
             * leaves nothing in @_ that the sub could free through its
             * container (`f($t->[0])`): it needs no hold either. */
            if (owned && next->ppaddr == Tarq_pp_argassign_mark && !SvRMAGICAL(av))
                return S_fill_and_bind(cx, av, mark + 1, items, start, mark_ix, CvLIGHT_NBIND(cv));
            if ((owned || items == 1) && S_shift_bindable(next, av) && items && mark[1] &&
                S_bind_plain_value(TQ_curpad[next->sibling->targ], mark[1]))
                return S_fill_and_shift(cx, av, mark + 1, items, start, mark_ix, next->sibling->targ);
        }
        S_fill_args(av, mark + 1, items, owned);
    }
    /* after the arguments' holds, which last until the caller's statement
     * ends */
    TQ_tmps_floor = TQ_tmps_ix;
    if (TQ_UNLIKELY(depth == 100) && ckWARN(WARN_RECURSION)) {
        Tarq_sub_crush_depth(cv);
        start = CvSTART(cv); /* as the warning's handler left it */
        next = start->next;
        plain_start = start->ppaddr == Tarq_pp_nextstate && !floor_saved;
    }
    if (TQ_LIKELY(plain_start)) {
        /* The body's first statement, done here: the arguments leave the
         * stack and there are no temporaries above the new floor yet. */
        TQ_curcop = (COP *)start;
        TQ_tainted = false;
        TQ_stack_sp = TQ_stack_base + mark_ix; /* a warning's handler may have moved the stack */
        if (hasargs) {
            /* The arguments bound to the body's lexicals at once by its
             * first statement, `my (LIST) = @_;` or `my $x = shift;`. */
            AV *const args = (AV *)TQ_curpad[0];
            if (next->ppaddr == Tarq_pp_argassign_mark && !SvRMAGICAL(args))
                return S_bind_args(cx, next->next, args);
            if (S_shift_bindable(next, args)) {
                /* The lexical recorded as bound, as S_bind_args does. */
                TQ_op = next;
                const PADOFFSET targ = next->sibling->targ;
                SV *const dst = TQ_curpad[targ];
                cx->kind |= CXp_BOUND;
                cx->u.sub.bound_first = (U32)targ;
                cx->u.sub.nbound = 1;
                SV *const v = S_shift_plain_args(args);
                if (v && S_bind_plain_value(dst, v))
                    return S_past_statement(next->next);
                SvPADSTALE_off(dst);
                S_shift_copy(targ, v);
                return next->next;
            }
        }
        return next;
    }
    return start;
}

OP *Tarq_pp_entersub(OP *op)
{
    return S_entersub(*TQ_stack_sp--);
}

/* entersub of sv, out of line, for the calls S_enter_plain leaves. */
static __attribute__((noinline)) OP *S_entersub_general(SV *const sv)
{
    return S_entersub(sv);
}

/* The fields of a light call's context entry cx (see S_light_push) that
 * only read the caller's state: the sub, where the caller goes on and its
 * result's target, the caller's statement, match, scope levels, pad and
 * temporaries floor.  cx may still be the free entry above the top (the
 * learnt sites write these before their last checks).  A learnt site
 * leaves out the match for a body that cannot set one (NoMatch: the entry
 * gets CXa_MATCH_KEPT) and, when no holds will be made (Owned), the floor,
 * which it decides on after its checks (CXa_FLOOR_KEPT).  A site whose
 * statement is fixed (site) gives the statement, TQ_curcop whenever it
 * calls, and the op after the call in one copy. */
template <bool NoMatch = false, bool Owned = false>
[[gnu::always_inline]] static inline void S_light_caller_fields(context_entry *cx, const OP *op, CV *cv,
                                                                const gvop_call *site = nullptr)
{
    cx->u.sub.cv = cv;
    if (site) {
        /* (one 16-byte copy in place of a load of TQ_curcop, one of
         * op->next and two stores) */
        static_assert(sizeof site->site_caller == 2 * sizeof(void *), "a site's statement and return op side by side");
        memcpy((void *)&cx->old_statement, (const void *)&site->site_caller, sizeof site->site_caller);
    } else {
        cx->u.sub.return_op = op->next;
        cx->old_statement = TQ_curcop;
    }
    cx->u.sub.result_targ = op->targ ? TQ_curpad[op->targ] : NULL;
    cx->old_scope_ix = TQ_scopestack_ix;
    cx->u.sub.scope_base = TQ_savestack_ix;
    cx->u.sub.caller_pad = TQ_comppad;
    if (!NoMatch)
        cx->old_match = TQ_curpm;
    if (!Owned)
        cx->u.sub.caller_floor = TQ_tmps_floor;
}

/* The rest of the fields, once the checks passed: the call's base, depth,
 * @_ and pad and the caller's mark (markp: the mark stack's top once the
 * call's mark is popped, which the caller sets).  The body's stack starts
 * at body_ix: the call's base, or above the arguments a learnt site left
 * there (CXa_ARGS_STACKED). */
[[gnu::always_inline]] static inline void S_light_fields(context_entry *cx, AV *pad, AV *av, I32 mark_ix,
                                                         const I32 *markp, I32 old_depth, I32 body_ix)
{
    cx->old_stack_ix = body_ix;
    cx->u.sub.caller_stack_ix = mark_ix;
    cx->u.sub.old_depth = old_depth;
    cx->u.sub.arg_array = av;
    cx->u.sub.old_pad = pad;
    cx->old_mark_ix = (I32)(markp - TQ_markstack);
}

/* Then the statement base set for the call (the body's, body_ix), and the
 * sub's depth and pad made current. */
[[gnu::always_inline]] static inline void S_light_enter(CV *cv, AV *pad, SV **curpad, I32 body_ix, I32 old_depth)
{
    TQ_statement_base = body_ix;
    if (!old_depth)
        SvREFCNT_inc_simple_void_NN(cv);
    CvDEPTH(cv) = old_depth + 1;
    TQ_comppad = pad;
    TQ_curpad = curpad;
}

/* The context entry of a light call (see S_enter_plain_as) of cv by op,
 * the checks passed: pushed and filled as the caller's state is read
 * (each value dies at once), the sub's depth and pad made current for the
 * call.  The temporaries floor is set once the arguments are held. */
[[gnu::always_inline]] static inline context_entry *S_light_push(const OP *op, CV *cv, AV *pad, SV **curpad, AV *av,
                                                                 I32 mark_ix, I32 *markp, I32 old_depth)
{
    stackinfo *const si = TQ_curstackinfo;
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme) {
        /* The context of the enclosing sub, as S_entersub finds it. */
        const I32 top = si->si_cxix;
        const U8 g = top >= 0 ? si->si_cxstack[top].gimme : 0;
        if (top >= 0 && CxTYPE(&si->si_cxstack[top]) == CXt_SUB && g >= G_VOID && g <= G_ARRAY)
            gimme = g;
        else
            gimme = (U8)Tarq_block_gimme();
    }
    const I32 ix = si->si_cxix < si->si_cxmax ? si->si_cxix + 1 : Tarq_cxinc();
    context_entry *const cx = &si->si_cxstack[ix];
    si->si_cxix = ix;
    cx->kind = CXt_SUB | CXp_HASARGS | CXp_SUBSCOPE;
    cx->gimme = gimme;
    S_light_fields(cx, pad, av, mark_ix, markp, old_depth, mark_ix);
    S_light_caller_fields(cx, op, cv);
    S_light_enter(cv, pad, curpad, mark_ix, old_depth);
    TQ_markstack_ptr = markp;
    return cx;
}

/* The light call cx's @_ (av): left aside, filled for caller() with the
 * caller's left current (unshifted for `my $x = shift;`), or made
 * current. */
[[gnu::always_inline]] static inline void S_light_args(context_entry *cx, const OP *op, AV *av, bool aside,
                                                       bool shift)
{
    const U16 lv = op->private_ & (OPpLVAL_INTRO | OPpENTERSUB_INARGS);
    if (aside) {
        /* (a sub that leaves @_ aside is not an lvalue one) */
        cx->aux_word = lv | CXa_ARGS_ASIDE | (shift ? CXa_ARGS_UNSHIFTED : 0) | (op->next ? CXa_LIGHT : 0);
    } else {
        cx->aux_word = lv;
        TQ_args_exposed++;
        GP *const gp = GvGP(TQ_defgv);
        cx->u.sub.saved_args = gp->gp_av;
        gp->gp_av = (AV *)SvREFCNT_inc_simple_NN(av);
    }
}

/* The call op op (an entersub) of cv, a glob's current sub or a method
 * the call site's cache found, in its common case: a body of its own
 * starting with a statement and then `my (scalars) = @_;` or `my $x =
 * shift;` (see S_fill_and_bind and S_fill_and_shift), called with a list
 * of arguments (all owned or not, as the template says; see S_fill_args)
 * that fits its @_ (not made to own its elements, without magic), not
 * under the debugger, at a depth whose pad exists and where no deep
 * recursion warning is due.  Everything is checked before anything
 * changes (see S_light_push for the entry): what S_entersub does for such
 * a call, without its general cases.  Returns null, with nothing changed,
 * for any other call. */
template <bool owned> [[gnu::always_inline]] static inline OP *S_enter_plain_as(OP *const op, CV *const cv)
{
    const U32 cvflags = CvFLAGS(cv);
    /* a list of arguments, not under the debugger: the flags and private
     * bytes, which lie side by side, tested at once */
    U16 op_bits;
    static_assert(offsetof(OP, private_) == offsetof(OP, flags) + 1, "flags, then private bits");
    memcpy(&op_bits, &op->flags, sizeof op_bits);
    if (TQ_UNLIKELY((op_bits & (OPf_STACKED | OPpENTERSUB_DB << 8)) != OPf_STACKED || !(cvflags & CVf_LIGHT)))
        return nullptr;
    PADLIST *const padlist = CvPADLIST(cv);
    const I32 old_depth = CvDEPTH(cv);
    const I32 depth = old_depth + 1;
    if (TQ_UNLIKELY(depth > PadlistMAX(padlist) || depth == 100))
        return nullptr;
    AV *const pad = (AV *)PadlistARRAY(padlist)[depth];
    SV **const curpad = AvARRAY(pad);
    AV *const av = (AV *)curpad[0];
    if (TQ_UNLIKELY(SvFLAGS(av) & (SVpav_REAL | SVs_RMG | SVs_SMG | SVf_READONLY)))
        return nullptr;
    /* A call of a fixed number of arguments (op->spare, one to seven)
     * finds them below the stack pointer; any other call pushed a mark. */
    const unsigned nfixed = op->spare;
    I32 *markp = TQ_markstack_ptr;
    SV **const sp = TQ_stack_sp;
    SV **const stack_base = TQ_stack_base;
    SV **args;
    SSize_t items;
    if (nfixed) {
        items = nfixed;
        args = sp + 1 - nfixed;
    } else {
        args = stack_base + *markp-- + 1;
        items = sp + 1 - args;
    }
    if (TQ_UNLIKELY(items > AvMAX(av) + 1))
        return nullptr;
    const I32 mark_ix = (I32)(args - 1 - stack_base);
    if (cvflags & CVf_LIGHT_SHIFT) {
        /* The last check: `my $x = shift;` binds its plain first argument
         * now, into a lexical of a depth nothing is using (@_ has no magic
         * and owns nothing: checked above). */
        const U32 targ = cvflags >> 24;
        if (!(items && args[0] && S_bind_plain_value(curpad[targ], args[0])))
            return nullptr;
        context_entry *const cx = S_light_push(op, cv, pad, curpad, av, mark_ix, markp, old_depth);
        const bool aside = cvflags & CVf_LIGHT_ASIDE;
        S_light_args(cx, op, av, aside, true);
        return S_fill_and_shift(cx, av, args, items, CvSTART(cv), mark_ix, targ, owned, aside);
    }
    context_entry *const cx = S_light_push(op, cv, pad, curpad, av, mark_ix, markp, old_depth);
    S_light_args(cx, op, av, cvflags & CVf_LIGHT_ASIDE, false);
    return S_fill_and_bind(cx, av, args, items, CvSTART(cv), mark_ix, cvflags >> 24, owned, (cvflags >> 16) & 0xff,
                           false, cvflags & CVf_LIGHT_ASIDE);
}

/* S_enter_plain_as for the call op's own kind of arguments (all owned or
 * not: see S_fill_args). */
[[gnu::always_inline]] static inline OP *S_enter_plain(OP *const op, CV *const cv)
{
    if (op->private_ & OPpENTERSUB_ARGS_OWNED)
        return S_enter_plain_as<true>(op, cv);
    return S_enter_plain_as<false>(op, cv);
}

/* Whether sv, a call's glob, is a real glob (isGV_with_GP, of kind GV)
 * whose sub is its own. */
[[gnu::always_inline]] static inline bool S_call_glob_plain(const SV *sv)
{
    return (SvFLAGS(sv) & (SVTYPEMASK | SVp_POK | SVpgv_GP)) == (SVt_PVGV | SVpgv_GP) && !GvCVGEN((const GV *)sv);
}

static void S_site_learn(OP *gvop, const OP *op, const CV *cv);
static OP *S_gv_entersub_unlearned(OP *op);

/* The glob op of a named sub's call, right before its entersub: the call
 * is made at once, without pushing the glob for entersub to pop.  With
 * Learn, a call site of a shape that S_gv_entersub_fixed serves gets that
 * function instead at its first call, and any other its own copy without
 * the test (S_gv_entersub_unlearned). */
template <bool Learn> [[gnu::always_inline]] static inline OP *S_gv_entersub(OP *gvop)
{
    SV *const sv = cSVOPx_sv(gvop);
    OP *const op = gvop->next;
    TQ_op = op;
    if (TQ_LIKELY(S_call_glob_plain(sv))) {
        CV *const cv = GvCV((GV *)sv);
        if (TQ_LIKELY(cv)) {
            if (Learn && TQ_UNLIKELY(gvop->ppaddr == Tarq_pp_gv_entersub))
                S_site_learn(gvop, op, cv);
            if (OP *const body = S_enter_plain(op, cv))
                return S_go_on_checked(body);
        }
    }
    return S_entersub_general(sv);
}

OP *Tarq_pp_gv_entersub(OP *op)
{
    return S_gv_entersub<true>(op);
}

static OP *S_gv_entersub_unlearned(OP *op)
{
    return S_gv_entersub<false>(op);
}

/* The flags of a sub that a site of S_gv_entersub_fixed's shape compares
 * with those it learnt (gvop_call::site_flags): the kind of binding and
 * @_, whether the bound lexicals are kept, whether the body can set the
 * last match, the lvalue bit and the slots bound (the first lexical in
 * bits 16-23, the count or the shifted lexical in 24-31). */
constexpr U32 S_site_flags_mask = CVf_LIGHT | CVf_LIGHT_SHIFT | CVf_LIGHT_ASIDE | CVf_LIGHT_KEPT |
                                  CVf_LIGHT_NOMATCH | CVf_LVALUE | 0xffff0000u;

/* A learnt site whose glob or sub changed: it learns again at once (the
 * glob's sub now, of this shape or another, or the general way). */
[[gnu::noinline]] static OP *S_site_relearn(OP *gvop)
{
    gvop->ppaddr = Tarq_pp_gv_entersub;
    return Tarq_pp_gv_entersub(gvop);
}

/* A call site whose sub's shape is known (see S_site_learn): N arguments
 * (a fixed count, or Marked: from the call's mark), all owned (no holds)
 * or not (Owned), into a sub that is not an lvalue one whose first
 * statement is `my (N scalars) = @_;` of consecutive lexicals from the
 * slot CvLIGHT_FIRST, or (Shift) `my $x = shift;`, its @_ left aside
 * (Aside) or made current.  The site keeps the sub it learnt and that
 * sub's flags (gvop_call): the glob must still hold that sub as a real
 * one, with the same flags (the glob may hold another sub by now, or the
 * sub another body), else the site learns again.  Then what
 * S_enter_plain checks for it: room for the entry, a depth whose pad
 * exists and where no deep recursion warning is due, a @_ without magic
 * that holds N (and for `my $x = shift;` a plain first argument and a
 * lexical of the integer kind); anything else goes the general way
 * (S_gv_entersub_unlearned) before anything changes.  Then the entry is
 * pushed and the arguments bound as the light entry binds them
 * (S_fill_and_bind, S_fill_and_shift), N known here, and the body's
 * first op runs at once (a waiting signal makes the room compare fail:
 * see TQ_cx_limit).
 *
 * The order is what makes this fast by the clock: the entry's fields that
 * read the caller's state go into the free entry above the top first,
 * before the checks (nothing else uses that entry before a push, which
 * the general way makes in its place), and the lexicals, found through
 * the sub's pad, are written last.  Binding every argument first and
 * pushing the entry after took tak about a tenth longer, and binding the
 * shifted argument before the push took fib a fifth longer, each with
 * fewer instructions.  The sub comes from the site, not through the glob,
 * so that its pad is found while the glob is checked. */
template <unsigned N, bool Aside, bool Marked, bool Owned, bool Shift, bool Kept, bool NoMatch>
static OP *S_gv_entersub_fixed(OP *gvop)
{
    static_assert(!Kept || Aside, "a kept call leaves @_ aside (Kept: of a CVf_LIGHT_KEPT sub)");
    /* (a kept call's site has its statement fixed: see S_fixed_entry) */
    constexpr bool Site = Kept;
    const gvop_call *const site = (const gvop_call *)gvop;
    SV *const sv = site->sv;
    CV *const cv = site->site_cv;
    const U32 site_flags = site->site_flags;
    if (TQ_UNLIKELY((SvFLAGS(sv) & (SVTYPEMASK | SVp_POK | SVpgv_GP)) != (SVt_PVGV | SVpgv_GP)))
        return S_site_relearn(gvop);
    const GP *const gp = GvGP((GV *)sv);
    if (TQ_UNLIKELY(gp->gp_cv != cv || gp->gp_cvgen))
        return S_site_relearn(gvop);
    if (TQ_UNLIKELY((CvFLAGS(cv) & S_site_flags_mask) != site_flags))
        return S_site_relearn(gvop);
    /* `my (N scalars) = @_;` from the slot in bits 16-23, or `my $x =
     * shift;` of the slot in bits 24-31 */
    const PADOFFSET first = Shift ? site_flags >> 24 : (site_flags >> 16) & 0xff;
    /* (the only argument `my $x = shift;` takes is never held) */
    constexpr bool NoHolds = Owned || (Shift && N == 1);
    OP *const op = gvop->next;
    stackinfo *const si = TQ_curstackinfo;
    const I32 top = si->si_cxix;
    /* room for the entry, and no signal waiting (see TQ_cx_limit) */
    if (TQ_UNLIKELY(top >= TQ_cx_limit))
        return S_gv_entersub_unlearned(TQ_op);
    context_entry *const cx = &si->si_cxstack[top + 1];
    S_light_caller_fields<NoMatch, NoHolds>(cx, op, cv, Site ? site : nullptr);
    /* The context of the enclosing sub when the call's own is not known
     * (S_entersub's way; any other case goes the general way). */
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme) {
        if (TQ_UNLIKELY(top < 0))
            return S_gv_entersub_unlearned(TQ_op);
        const context_entry *const up = cx - 1;
        if (TQ_UNLIKELY(CxTYPE(up) != CXt_SUB || up->gimme < G_VOID || up->gimme > G_ARRAY))
            return S_gv_entersub_unlearned(TQ_op);
        gimme = up->gimme;
    }
    PADLIST *const padlist = CvPADLIST(cv);
    const I32 old_depth = CvDEPTH(cv);
    if (TQ_UNLIKELY(old_depth + 1 > PadlistMAX(padlist) || old_depth + 1 == 100))
        return S_gv_entersub_unlearned(TQ_op);
    AV *const pad = (AV *)PadlistARRAY(padlist)[old_depth + 1];
    SV **const curpad = AvARRAY(pad);
    AV *const av = (AV *)curpad[0];
    if (TQ_UNLIKELY((SvFLAGS(av) & (SVpav_REAL | SVs_RMG | SVs_SMG | SVf_READONLY)) || AvMAX(av) < (SSize_t)N - 1))
        return S_gv_entersub_unlearned(TQ_op);
    /* the arguments below the stack pointer, N of them (a call of fixed
     * arguments) or from the call's mark */
    SV **const args = TQ_stack_sp + 1 - N;
    if (Marked && TQ_UNLIKELY(TQ_stack_base + *TQ_markstack_ptr + 1 != args))
        return S_gv_entersub_unlearned(TQ_op);
    /* `my $x = shift;`: its plain first argument is bound once the entry
     * is in (the values of fixed arguments are never null: each is one
     * op's own value) */
    SV *const lex = Shift ? curpad[first] : nullptr;
    const U32 lf = Shift ? SvFLAGS(lex) : 0, af = Shift ? SvFLAGS(args[0]) : 0;
    if (Shift && TQ_UNLIKELY(!S_bind_fixed_ok(lf, af)))
        return S_gv_entersub_unlearned(TQ_op);
    /* Nothing fails from here on: the entry pushed, as S_light_push and
     * S_light_args fill it. */
    si->si_cxix = top + 1;
    /* The floor stays the caller's when nothing is above it and no holds
     * will be made (owned arguments, or the only one `my $x = shift;`
     * takes), else it is kept in the entry and raised. */
    const I32 mark_ix = (I32)(args - 1 - TQ_stack_base);
    /* Aside, two or more: the arguments after the first stay where they
     * are, the body's stack above them (CXa_ARGS_STACKED) */
    constexpr bool Stacked = Aside && N >= 2;
    const I32 body_ix = Stacked ? mark_ix + (I32)N : mark_ix;
    cx->kind = CXt_SUB | CXp_HASARGS | CXp_SUBSCOPE | (!Marked || Shift ? CXp_BOUND : 0);
    cx->gimme = gimme;
    /* Kept: the bound lexicals stay as bound while the values bound are
     * plain integers (see CXa_LEX_KEPT; S_fill_and_bind takes the bit off
     * for any other) */
    U16 aux = (U16)((op->private_ & (OPpLVAL_INTRO | OPpENTERSUB_INARGS)) | CXa_LIGHT |
                    (Aside ? CXa_ARGS_ASIDE | (Shift ? CXa_ARGS_UNSHIFTED : 0) : 0) |
                    (Stacked ? CXa_ARGS_STACKED | CXa_BODY_ABOVE : 0) |
                    (Kept && (!Shift || (af & SVf_IOK)) ? CXa_LEX_KEPT : 0) | (NoMatch ? CXa_MATCH_KEPT : 0));
    if (NoHolds) {
        if (TQ_LIKELY(TQ_tmps_floor == TQ_tmps_ix)) {
            aux |= CXa_FLOOR_KEPT;
        } else {
            cx->u.sub.caller_floor = TQ_tmps_floor;
            TQ_tmps_floor = TQ_tmps_ix;
        }
    }
    cx->aux_word = aux;
    if (Kept)
        cx->u.sub.lex_exposed = TQ_args_exposed;
    /* (the mark stack's top, less the call's mark, read again where it is
     * stored: one register fewer across the stores before) */
    I32 *const markp = TQ_markstack_ptr - Marked;
    S_light_fields(cx, pad, av, mark_ix, markp, old_depth, body_ix);
    S_light_enter(cv, pad, curpad, body_ix, old_depth);
    if (Marked)
        TQ_markstack_ptr = markp;
    if (!Aside) {
        TQ_args_exposed++;
        GP *const gp = GvGP(TQ_defgv);
        cx->u.sub.saved_args = gp->gp_av;
        gp->gp_av = (AV *)SvREFCNT_inc_simple_NN(av);
    }
    const OP *const start = CvSTART(cv);
    if (Shift) {
        S_bind_fixed_store(lex, args[0], lf, af);
        return S_go_on_tripped(
            S_fill_and_shift(cx, av, args, N, start, mark_ix, first, Owned, Aside, true, NoHolds, Stacked));
    }
    return S_go_on_tripped(
        S_fill_and_bind(cx, av, args, N, start, mark_ix, N, Owned, first, !Marked, Aside, Kept, NoHolds, Stacked));
}

/* The function of a call site of n arguments (fixed, or from a mark:
 * marked; all owned or not) into a light sub of that many bound lexicals,
 * or (shift) into one whose `my $x = shift;` takes the first of them;
 * kept: of a CVf_LIGHT_KEPT sub that leaves @_ aside; nomatch: of a
 * CVf_LIGHT_NOMATCH sub; site: a site whose statement is fixed (see
 * Tarq_mark_call_statements). */
static Tarq_ppaddr_t S_fixed_entry(unsigned n, bool aside, bool marked, bool owned, bool shift, bool kept,
                                   bool nomatch, bool site)
{
#define TQ_FIXED_ENTRIES_M(n, o, s, m)                                                                              \
    {                                                                                                              \
        {S_gv_entersub_fixed<n, false, false, o, s, false, m>, S_gv_entersub_fixed<n, true, false, o, s, false, m>, \
         S_gv_entersub_fixed<n, true, false, o, s, true, m>},                                                      \
        {                                                                                                          \
            S_gv_entersub_fixed<n, false, true, o, s, false, m>, S_gv_entersub_fixed<n, true, true, o, s, false, m>, \
                S_gv_entersub_fixed<n, true, true, o, s, true, m>                                                  \
        }                                                                                                          \
    }
#define TQ_FIXED_ENTRIES(n, o, s)                                                                                   \
    {                                                                                                              \
        TQ_FIXED_ENTRIES_M(n, o, s, false), TQ_FIXED_ENTRIES_M(n, o, s, true)                                      \
    }
#define TQ_FIXED_ENTRIES_N(n, s)                                                                                    \
    {                                                                                                              \
        TQ_FIXED_ENTRIES(n, false, s), TQ_FIXED_ENTRIES(n, true, s)                                                \
    }
    /* [n - 1][owned][nomatch][marked][aside + kept] */
    static const Tarq_ppaddr_t bind[4][2][2][2][3] = {TQ_FIXED_ENTRIES_N(1, false), TQ_FIXED_ENTRIES_N(2, false),
                                                      TQ_FIXED_ENTRIES_N(3, false), TQ_FIXED_ENTRIES_N(4, false)};
    static const Tarq_ppaddr_t shifts[2][2][2][2][3] = {TQ_FIXED_ENTRIES_N(1, true), TQ_FIXED_ENTRIES_N(2, true)};
#undef TQ_FIXED_ENTRIES_N
#undef TQ_FIXED_ENTRIES
#undef TQ_FIXED_ENTRIES_M
    /* (the kept entry is for a site whose statement is fixed, which it
     * takes from the site: a kept sub called from any other site gets the
     * aside entry, which clears its lexicals as it leaves) */
    const unsigned way = aside ? 1 + (kept && site) : 0;
    if (shift)
        return n >= 1 && n <= 2 && !marked ? shifts[n - 1][owned][nomatch][marked][way] : nullptr;
    return n >= 1 && n <= 4 ? bind[n - 1][owned][nomatch][marked][way] : nullptr;
}

/* The first call through the glob op gvop of the call op op, of cv: the
 * site gets the function of its shape (S_gv_entersub_fixed), or the
 * general one without this test. */
[[gnu::noinline]] static void S_site_learn(OP *gvop, const OP *op, const CV *cv)
{
    Tarq_ppaddr_t fn = S_gv_entersub_unlearned;
    const U32 f = CvFLAGS(cv);
    const bool owned = op->private_ & OPpENTERSUB_ARGS_OWNED;
    gvop_call *const site = (gvop_call *)gvop;
    /* a statement fixed when compiling (Tarq_mark_call_statements) */
    const bool fixed_statement = (gvop->spare & OPs_GV_CALL) && site->site_caller.statement;
    if (op->type == OP_ENTERSUB && (op->flags & OPf_STACKED) && !(op->private_ & OPpENTERSUB_DB) && op->next &&
        (f & (CVf_LIGHT | CVf_LVALUE)) == CVf_LIGHT && (gvop->spare & OPs_GV_CALL)) {
        Tarq_ppaddr_t fixed = nullptr;
        if (f & CVf_LIGHT_SHIFT) {
            /* a fixed count: the sub binds one */
            if (op->spare && (f >> 24))
                fixed = S_fixed_entry(op->spare, f & CVf_LIGHT_ASIDE, false, owned, true, f & CVf_LIGHT_KEPT,
                                      f & CVf_LIGHT_NOMATCH, fixed_statement);
        } else if ((!op->spare || (f >> 24) == op->spare) && ((f >> 16) & 0xff)) {
            fixed = S_fixed_entry(f >> 24, f & CVf_LIGHT_ASIDE, !op->spare, owned, false, f & CVf_LIGHT_KEPT,
                                  f & CVf_LIGHT_NOMATCH, fixed_statement);
        }
        if (fixed) {
            site->site_cv = (CV *)cv;
            site->site_flags = f & S_site_flags_mask;
            site->site_caller.return_op = op->next;
            fn = fixed;
        }
    }
    gvop->ppaddr = fn;
}

/* The glob op of a call of fixed arguments below which values wait that
 * the call could free (see Tarq_pp_pushmark_hold): held first, the
 * arguments with them. */
OP *Tarq_pp_gv_entersub_hold(OP *op)
{
    Tarq_hold_waiting(op->targ);
    return Tarq_pp_gv_entersub(op);
}

/* Whether a scalar result can be copied into the calling op's target: a
 * number or a string without magic, blessing or reference (a reference
 * kept in the target would hold its referent until the op runs again),
 * into a target nothing else holds.  A temporary string is left to the
 * general path, which hands it on without a copy; so is undef, since a
 * pad temporary does not warn when it is used undefined. */
[[gnu::always_inline]] static inline bool S_result_to_targ(SV *targ, SV *top)
{
    constexpr U32 unsafe = SVs_MAGICAL | SVs_OBJECT | SVf_ROK | SVf_FAKE;
    const U32 f = SvFLAGS(top);
    return !(f & unsafe) && (f & SVf_OK) && SvTYPE(top) <= SVt_PVMG &&
           (f & (SVs_TEMP | SVf_POK)) != (SVs_TEMP | SVf_POK) &&
           !(SvFLAGS(targ) & (unsafe | SVf_READONLY)) && SvTYPE(targ) <= SVt_PVMG && SvREFCNT(targ) == 1 &&
           !TQ_tainting;
}

/* Copies the plain result top into the calling op's target (see
 * S_result_to_targ) and frees a recursive call's temporaries; returns the
 * target.  Can run destructors. */
static SV *S_result_into_targ(const context_entry *cx, SV *targ, SV *top)
{
    if (SvTYPE(top) == SVt_IV && SvTYPE(targ) == SVt_IV) {
        SvFLAGS(targ) = (SvFLAGS(targ) & ~(SVf_OK | SVf_IVisUV | SVf_UTF8)) | (SvFLAGS(top) & (SVf_OK | SVf_IVisUV));
        targ->sv_u.svu_iv = top->sv_u.svu_iv;
    } else {
        Tarq_sv_setsv_flags(targ, top, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    }
    if (TQ_tmps_ix > TQ_tmps_floor && cx->u.sub.cv && CvDEPTH(cx->u.sub.cv) > 1)
        Tarq_free_tmps();
    return targ;
}

/* The scalar result of a sub: a plain value copied into the calling op's
 * target, else the top value (a mortal copy unless it is a temporary),
 * kept alive across the freeing of a recursive call's temporaries.  Can
 * run destructors. */
static SV *S_sub_scalar_result(const context_entry *cx, SV *top)
{
    SV *const targ = cx->u.sub.result_targ;
    if (targ && S_result_to_targ(targ, top))
        return S_result_into_targ(cx, targ, top);
    if (cx->u.sub.cv && CvDEPTH(cx->u.sub.cv) > 1) {
        if (SvTEMP(top)) {
            SvREFCNT_inc_simple_void_NN(top);
            FREETMPS;
            return Tarq_sv_2mortal(top);
        }
        SvREFCNT_inc_simple_void_NN(top);
        FREETMPS;
        SV *const copy = Tarq_sv_mortalcopy(top);
        SvREFCNT_dec(top);
        return copy;
    }
    return SvTEMP(top) ? top : Tarq_sv_mortalcopy(top);
}

/* Whether the n list results of a sub at p are the call's only
 * temporaries, in order (a `[...]` that took over the results of the calls
 * it made, `return f() ? [...] : []`): they stay as they are, temporaries
 * of the caller once its floor comes back. */
static inline bool S_results_own_temps(SV *const *p, SSize_t n)
{
    if (TQ_tmps_ix - TQ_tmps_floor != n)
        return false;
    SV *const *const tmps = TQ_tmps_stack + TQ_tmps_floor + 1;
    for (SSize_t i = 0; i < n; i++)
        if (tmps[i] != p[i] || !SvTEMP(p[i]))
            return false;
    return true;
}

/* The list results of a sub at first .. last, in place: mortal copies of
 * those that are not temporaries.  A recursive call also frees its own
 * temporaries first, keeping the results (made temporaries of the caller
 * after), so that calls nested in each other's arguments do not pile up
 * the temporaries of every level until the outermost statement ends.  Can
 * run destructors, which may move the stack: first is passed as an
 * offset from the stack base. */
static void S_sub_list_results(const context_entry *cx, SSize_t first_ix, SSize_t n)
{
    SV **p = TQ_stack_base + first_ix;
    /* One plain value: into the calling op's target, as in scalar context
     * (whatever collects the values of one op run more than once copies
     * an op's target, as it does any other's). */
    if (n == 1 && cx->u.sub.result_targ && S_result_to_targ(cx->u.sub.result_targ, p[0])) {
        SV *const targ = S_result_into_targ(cx, cx->u.sub.result_targ, p[0]);
        TQ_stack_base[first_ix] = targ; /* destructors may have moved the stack */
        return;
    }
    /* A FETCH among the results could free what holds those still to
     * come: they are held from the first one on. */
    bool held = false;
    if (!(cx->u.sub.cv && CvDEPTH(cx->u.sub.cv) > 1 && TQ_tmps_ix > TQ_tmps_floor)) {
        for (SSize_t i = 0; i < n; i++) {
            if (!SvTEMP(p[i])) {
                if (TQ_UNLIKELY(!held && SvGMAGICAL(p[i]))) {
                    Tarq_hold_values(p + i, p + n);
                    held = true;
                }
                SV *const copy = Tarq_sv_mortalcopy(p[i]);
                p = TQ_stack_base + first_ix; /* get magic may have moved the stack */
                p[i] = copy;
                TQ_tainted = false;
            }
        }
        return;
    }
    if (S_results_own_temps(p, n))
        return;
    for (SSize_t i = 0; i < n; i++) {
        if (TQ_UNLIKELY(!held && SvGMAGICAL(p[i]))) {
            /* below the floor of the temporaries freed next */
            Tarq_hold_values(p + i, p + n);
            held = true;
        }
        if (SvTEMP(p[i])) {
            SvREFCNT_inc_simple_void_NN(p[i]);
        } else {
            SV *const copy = S_new_copy(p[i], SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
            p = TQ_stack_base + first_ix; /* get magic may have moved the stack */
            p[i] = copy;
            TQ_tainted = false;
        }
    }
    FREETMPS;
    if (TQ_tmps_ix + n >= TQ_tmps_max)
        Tarq_tmps_grow(n);
    p = TQ_stack_base + first_ix;
    for (SSize_t i = 0; i < n; i++) {
        TQ_tmps_stack[++TQ_tmps_ix] = p[i];
        SvTEMP_on(p[i]);
    }
}

/* The results of a sub by its context: one value (undef when none) in
 * scalar context, every value in list context, mortal copies of those
 * that are not temporaries; void leaves the stack as it is. */
static void S_leavesub_results(const context_entry *cx)
{
    SV **const base = TQ_stack_base + cx->old_stack_ix;
    SV **sp = TQ_stack_sp;
    if (cx->gimme == G_ARRAY && S_results_own_temps(base + 1, sp - base))
        return;
    if (sp == base + 1 && cx->gimme != G_VOID && cx->u.sub.result_targ &&
        S_result_to_targ(cx->u.sub.result_targ, *sp)) {
        /* One plain value in either context: into the calling op's
         * target (see S_sub_list_results). */
        SV *const targ = S_result_into_targ(cx, cx->u.sub.result_targ, *sp);
        /* Destructors may have moved the stack. */
        TQ_stack_base[cx->old_stack_ix + 1] = targ;
        TQ_stack_sp = TQ_stack_base + cx->old_stack_ix + 1;
        return;
    }
    if (cx->gimme == G_SCALAR) {
        if (sp > base) {
            SV *const v = S_sub_scalar_result(cx, *sp);
            TQ_stack_base[cx->old_stack_ix + 1] = v;
        } else {
            EXTEND(sp, 1);
            TQ_stack_base[cx->old_stack_ix + 1] = &TQ_sv_undef;
        }
        TQ_stack_sp = TQ_stack_base + cx->old_stack_ix + 1;
    } else if (cx->gimme == G_ARRAY) {
        S_sub_list_results(cx, cx->old_stack_ix + 1, sp - base);
    }
}

/* The end of a call's release once its checks passed (see S_release_sub):
 * its own @_ av (null: none) emptied in place and the caller's back, and
 * the sub's depth back, its reference for the call dropped at the
 * outermost one. */
template <bool Aside = false>
[[gnu::always_inline]] static inline void S_release_plain(const context_entry *cx, CV *cv, AV *av)
{
    if (av) {
        /* (@_ still aside was never filled nor shifted: its fill is the
         * entry's) */
        if (!Aside && TQ_LIKELY(!(cx->aux_word & CXa_ARGS_ASIDE))) {
            GvAV(TQ_defgv) = cx->u.sub.saved_args;
            SvREFCNT(av)--;
            SV **const alloc = AvALLOC(av);
            if (AvARRAY(av) != alloc) {
                AvMAX(av) += AvARRAY(av) - alloc;
                AvARRAY(av) = alloc;
            }
            AvFILLp(av) = -1;
        }
    }
    if (!(CvDEPTH(cv) = cx->u.sub.old_depth))
        SvREFCNT(cv)--;
}

/* Tarq_cx_release_sub for the common case, inline: the call's own @_,
 * which it did not make own its elements nor tie, emptied in place, and a sub
 * that its release does not free.  Can run destructors (the general
 * release). */
static inline void S_release_sub(context_entry *cx)
{
    CV *const cv = cx->u.sub.cv;
    AV *const av = cx->u.sub.arg_array;
    if (TQ_UNLIKELY(!cv || (!cx->u.sub.old_depth && SvREFCNT(cv) < 2) ||
                    (CxHASARGS(cx) && (GvAV(TQ_defgv) != av || SvREFCNT(av) < 2 ||
                                         (SvFLAGS(av) & (SVpav_REAL | SVs_MAGICAL)))))) {
        Tarq_cx_release_sub(cx);
        return;
    }
    S_release_plain(cx, cv, CxHASARGS(cx) ? av : nullptr);
}

/* The common end of leavesub and leavesublv: leaves the call's scope
 * (which restores the caller's pad), pops the entry and gives back @_. */
static OP *S_leavesub_finish(context_entry *cx)
{
    const I32 base = cx->u.sub.scope_base;
    if (TQ_savestack_ix > base && !S_leave_plain_entries(base))
        Tarq_leave_scope(base);
    if (cx->kind & CXp_BOUND) {
        /* The lexicals bound at the call whose clearing runs no code, at
         * once; Tarq_cx_sub_scope_end clears any left. */
        SV **const pad = TQ_curpad;
        const U32 first = cx->u.sub.bound_first;
        U32 n = cx->u.sub.nbound;
        while (n && S_clear_lexical_plain(pad[first + n - 1]))
            n--;
        cx->u.sub.nbound = n;
        if (!n)
            cx->kind &= (U8)~CXp_BOUND;
    }
    Tarq_cx_sub_scope_end(cx);
    Tarq_cx_set_top(cxstack_ix - 1);
    S_release_sub(cx);
    Tarq_cx_restore_match(cx);
    return cx->u.sub.return_op;
}

/* Pops the entry and the call for an lvalue error, then dies with the
 * message; the error is reported in the caller. */
[[noreturn]] static void S_lvalue_croak(context_entry *cx, const char *pat, const char *what)
{
    LEAVE_SCOPE(cx->u.sub.scope_base);
    Tarq_cx_sub_scope_end(cx);
    Tarq_cx_set_top(cxstack_ix - 1);
    Tarq_cx_release_sub(cx);
    Tarq_cx_restore_match(cx);
    Tarq_croak(pat, what);
}

/* What leaving the sub's entry cx gives back before its scope is left:
 * the caller's statement, mark stack and scope level, as Tarq_cx_pop
 * restores them, and the taint of the statement cleared. */
[[gnu::always_inline]] static inline void S_leave_restore(const context_entry *cx)
{
    TQ_curcop = cx->old_statement;
    TQ_markstack_ptr = TQ_markstack + cx->old_mark_ix;
    TQ_scopestack_ix = cx->old_scope_ix;
    TQ_tainted = false;
}

/* The innermost entry, the sub's being left, or NULL for a multicall's:
 * its statement, mark stack and scope level come back, as Tarq_cx_pop
 * restores them, while the entry stays on the stack until the call's
 * scope is left (S_leavesub_finish pops it). */
static inline context_entry *S_leavesub_entry(void)
{
    stackinfo *const si = TQ_curstackinfo;
    context_entry *const cx = &si->si_cxstack[si->si_cxix];
    if (CxMULTICALL(cx))
        return nullptr;
    S_leave_restore(cx);
    return cx;
}

/* The end of the common call in one pass, cx its entry with the
 * statement, mark stack and scope level back (S_leavesub_entry): a call
 * that set up its own @_, not made to own its elements nor tied, and keeps the
 * caller's pad and floor in the entry (CXp_SUBSCOPE), leaving one plain
 * value for the calling op's target (see S_result_to_targ; a recursive
 * call's temporaries are freed after it), nothing in void context with no
 * temporaries of a recursive call to free, or list results that are its
 * only temporaries.  What S_leavesub_results, S_leavesub_finish and S_release_sub
 * do for it, without their general cases, setting *next to where the
 * caller goes on (null after a call from C); false, with nothing changed,
 * for any other call.  Runs no code but the destructors of those
 * temporaries: once the result is in place, a save entry or bound lexical
 * whose restoring could run code, or a call its destructors changed, is
 * left to S_leavesub_finish, with those above it restored. */
/* Whether the sub entry cx's body stack starts above arguments left on
 * the stack (CXa_BODY_ABOVE): its results go further down. */
[[gnu::always_inline]] static inline bool S_cx_stacked(const context_entry *cx)
{
    return TQ_UNLIKELY(cx->aux_word & CXa_BODY_ABOVE);
}

/* The entry's first word: its kind, gimme and aux word. */
[[gnu::always_inline]] static inline U32 S_cx_word(const context_entry *cx)
{
    static_assert(offsetof(context_entry, kind) == 0 && offsetof(context_entry, aux_word) == 2,
                  "the kind and the aux word in the entry's first word");
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the kind in the first word's low byte");
    U32 w;
    memcpy(&w, cx, sizeof w);
    return w;
}

[[gnu::always_inline]] static inline bool S_leavesub_plain(context_entry *cx, OP **next)
{
    constexpr U8 plain = CXt_SUB | CXp_HASARGS | CXp_SUBSCOPE;
    CV *const cv = cx->u.sub.cv;
    AV *const av = cx->u.sub.arg_array;
    /* List results that are the call's only temporaries stay as they are
     * (see S_results_own_temps). */
    const bool own_temps = cx->gimme == G_ARRAY &&
                           S_results_own_temps(TQ_stack_base + cx->old_stack_ix + 1,
                                               TQ_stack_sp - (TQ_stack_base + cx->old_stack_ix));
    /* (a body's stack above arguments left on the stack: see S_leavesub) */
    if (TQ_UNLIKELY((S_cx_word(cx) & ((U8)~CXp_BOUND | (U32)CXa_BODY_ABOVE << 16)) != plain || !cv ||
                    (!cx->u.sub.old_depth && SvREFCNT(cv) < 2) || GvAV(TQ_defgv) != av || SvREFCNT(av) < 2 ||
                    (SvFLAGS(av) & (SVpav_REAL | SVs_MAGICAL)) ||
                    (TQ_tmps_ix > TQ_tmps_floor && CvDEPTH(cv) > 1 && cx->gimme != G_SCALAR && !own_temps)))
        return false;
    if (cx->gimme != G_VOID && !own_temps) {
        SV **const base = TQ_stack_base + cx->old_stack_ix;
        SV *const targ = cx->u.sub.result_targ;
        if (TQ_UNLIKELY(TQ_stack_sp != base + 1 || !targ || !S_result_to_targ(targ, base[1])))
            return false;
        SV *const top = base[1];
        if (SvTYPE(top) == SVt_IV && SvTYPE(targ) == SVt_IV) {
            SvFLAGS(targ) =
                (SvFLAGS(targ) & ~(SVf_OK | SVf_IVisUV | SVf_UTF8)) | (SvFLAGS(top) & (SVf_OK | SVf_IVisUV));
            targ->sv_u.svu_iv = top->sv_u.svu_iv;
        } else {
            Tarq_sv_setsv_flags(targ, top, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        }
        base[1] = targ;
        if (TQ_tmps_ix > TQ_tmps_floor && CvDEPTH(cv) > 1) {
            /* A recursive call's own temporaries (the holds of the calls
             * it made) go once the result is in place, as in
             * S_result_into_targ; what their destructors may have changed
             * is checked again. */
            Tarq_free_tmps();
            TQ_stack_base[cx->old_stack_ix + 1] = targ; /* the stack may have moved */
            TQ_stack_sp = TQ_stack_base + cx->old_stack_ix + 1;
            if (TQ_UNLIKELY((!cx->u.sub.old_depth && SvREFCNT(cv) < 2) || GvAV(TQ_defgv) != av ||
                            SvREFCNT(av) < 2 || (SvFLAGS(av) & (SVpav_REAL | SVs_MAGICAL)))) {
                *next = S_leavesub_finish(cx);
                return true;
            }
        }
    }
    const I32 scope_base = cx->u.sub.scope_base;
    if (TQ_UNLIKELY(TQ_savestack_ix > scope_base) && !S_leave_plain_entries(scope_base)) {
        *next = S_leavesub_finish(cx);
        return true;
    }
    if (cx->kind & CXp_BOUND) {
        SV **const pad = TQ_curpad;
        const U32 first = cx->u.sub.bound_first;
        U32 n = cx->u.sub.nbound;
        while (n && S_clear_lexical_plain(pad[first + n - 1]))
            n--;
        if (TQ_UNLIKELY(n)) {
            cx->u.sub.nbound = n;
            *next = S_leavesub_finish(cx);
            return true;
        }
    }
    /* Tarq_cx_sub_scope_end, the pop and S_release_sub. */
    AV *const caller_pad = cx->u.sub.caller_pad;
    TQ_comppad = caller_pad;
    TQ_curpad = caller_pad ? AvARRAY(caller_pad) : NULL;
    if (!(cx->aux_word & CXa_FLOOR_KEPT))
        TQ_tmps_floor = cx->u.sub.caller_floor;
    cx->kind = CXt_SUB | CXp_HASARGS;
    Tarq_cx_set_top(cxstack_ix - 1);
    S_release_plain(cx, cv, av);
    if (!(cx->aux_word & CXa_MATCH_KEPT))
        TQ_curpm = cx->old_match;
    *next = cx->u.sub.return_op;
    return true;
}

/* leavesub, inline for the returns that end in it.  The general ways
 * read the call's base as old_stack_ix: a call whose body's stack started
 * above arguments left on the stack (which S_leavesub_plain does not
 * take) has its results moved down to the caller's first
 * (Tarq_cx_sub_unstack). */
[[gnu::always_inline]] static inline OP *S_leavesub(OP *op)
{
    context_entry *const cx = S_leavesub_entry();
    if (!cx)
        return NULL;
    OP *next;
    if (S_leavesub_plain(cx, &next))
        return next;
    if (S_cx_stacked(cx))
        Tarq_cx_sub_unstack(cx, true);
    S_leavesub_results(cx);
    return S_leavesub_finish(cx);
}

[[gnu::noinline]] static OP *S_leavesub_general(OP *op)
{
    return S_leavesub(op);
}

/* Whether cx is the entry of a light call (CXa_LIGHT) that left its @_
 * aside and bound its lexicals: the kind and the aux word tested in one
 * compare.  Such a call came from the run loop (its return op is not
 * null), and its sub is not an lvalue one and names no @_ in its body, so
 * that no goto replaced the entry and its @_ is as the call left it,
 * unless Tarq_args_realize made it current (which clears
 * CXa_ARGS_ASIDE). */
[[gnu::always_inline]] static inline bool S_cx_light_aside(const context_entry *cx)
{
    static_assert(offsetof(context_entry, kind) == 0 && offsetof(context_entry, aux_word) == 2,
                  "the kind and the aux word in the entry's first word");
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the kind in the first word's low byte");
    constexpr U32 aux = (U32)(CXa_ARGS_ASIDE | CXa_LIGHT) << 16;
    constexpr U32 want = (U32)(CXa_ARGS_ASIDE | CXa_LIGHT) << 16 | (CXt_SUB | CXp_HASARGS | CXp_SUBSCOPE | CXp_BOUND);
    U32 w;
    memcpy(&w, cx, sizeof w);
    return (w & (aux | 0xffu)) == want;
}

/* The last part of the quick leave (S_leave_quick): the caller's
 * statement, mark stack, scope level, pad and floor back, the entry cx
 * (the innermost, at ix) popped, and @_ and the sub's depth given back.
 * Light: a light call's entry (S_cx_light_aside), whose @_ is aside. */
template <bool Light = false>
[[gnu::always_inline]] static inline void S_leave_pop(stackinfo *si, context_entry *cx, I32 ix)
{
    S_leave_restore(cx);
    AV *const caller_pad = cx->u.sub.caller_pad;
    TQ_comppad = caller_pad;
    TQ_curpad = caller_pad ? AvARRAY(caller_pad) : NULL;
    const U16 aux = cx->aux_word;
    if (!(aux & CXa_FLOOR_KEPT))
        TQ_tmps_floor = cx->u.sub.caller_floor;
    if (!(aux & CXa_MATCH_KEPT))
        TQ_curpm = cx->old_match;
    cx->kind = CXt_SUB | CXp_HASARGS;
    si->si_cxix = ix - 1;
    TQ_statement_base = ix > 0 ? cx[-1].old_stack_ix : 0;
    AV *const av = cx->u.sub.arg_array;
    if (!av)
        __builtin_unreachable(); /* a call with its own @_ */
    S_release_plain<Light>(cx, cx->u.sub.cv, av);
}

/* The quick leave from where a bound lexical, the nth, is not a plain
 * integer or undef: the rest are cleared as S_leavesub_plain does, or
 * left to S_leavesub_finish from the first whose clearing could run code
 * (with TQ_op at op, when not null, as the general way has it); then on
 * to the op after the call, as the quick leave goes on (S_go_on_checked),
 * so that the quick leave's way here is a jump.  Before any code runs,
 * the arguments the call left on the stack go into its @_ (the result is
 * in place at the caller's base, and anything pushed next would take
 * their slots), so that caller() from a destructor still sees them. */
[[gnu::noinline]] static OP *S_leave_quick_lexicals(stackinfo *si, context_entry *cx, I32 ix, U32 n, OP *op)
{
    if (op)
        TQ_op = op;
    SV **const pad = TQ_curpad;
    const U32 first = cx->u.sub.bound_first;
    while (n && S_clear_lexical_plain(pad[first + n - 1]))
        n--;
    if (TQ_UNLIKELY(n)) {
        cx->u.sub.nbound = n;
        Tarq_cx_args_unstack(cx, TQ_curstack);
        S_leave_restore(cx);
        return S_go_on_checked(S_leavesub_finish(cx));
    }
    S_leave_pop(si, cx, ix);
    return S_go_on_checked(cx->u.sub.return_op);
}

/* Clears the bound lexical sv when it is a plain integer, undef or a
 * plain strong reference whose referent stays alive, held by the pad
 * alone; false, with nothing changed, for anything else. */
[[gnu::always_inline]] static inline bool S_clear_bound_one(SV *sv)
{
    if (TQ_UNLIKELY(SvREFCNT(sv) != 1))
        return false;
    const U32 f = SvFLAGS(sv);
    if (TQ_UNLIKELY(f & ((SVTYPEMASK & ~SVt_IV) | SVf_THINKFIRST | SVs_OBJECT | SVs_MAGICAL))) {
        if ((f & (SVTYPEMASK | SVf_THINKFIRST | SVprv_WEAKREF)) != (SVt_IV | SVf_ROK) || SvREFCNT(SvRV(sv)) < 2)
            return false;
        SvREFCNT(SvRV(sv))--;
        SvRV_set(sv, nullptr);
    }
    SvFLAGS(sv) = (f & SV_CLEAR_OK_MASK) | SVs_PADSTALE;
    return true;
}

/* Whether the lexicals bound at the call cx are left as they are at its
 * leave (CXa_LEX_KEPT): plain integers that only the pad holds, since the
 * body only reads them and nothing else could take hold of one (no
 * argument exposed since the call bound them). */
[[gnu::always_inline]] static inline bool S_bound_kept(const context_entry *cx)
{
    return (cx->aux_word & CXa_LEX_KEPT) && cx->u.sub.lex_exposed == TQ_args_exposed;
}

/* Clears the lexicals bound at the call cx (CXp_BOUND), last first, while
 * S_clear_bound_one clears them; returns how many are left (those from
 * the first it does not clear down), 0 when all are cleared.  Unrolled:
 * the counts of a light call's bindings written out. */
template <bool Unrolled = false>
[[gnu::always_inline]] static inline U32 S_clear_bound_quick(const context_entry *cx)
{
    SV **const slots = TQ_curpad + cx->u.sub.bound_first;
    const U32 n = cx->u.sub.nbound;
    if (Unrolled && n <= 4) {
        /* (compares, not a table: each is predicted by the count) */
        if (n >= 4 && TQ_UNLIKELY(!S_clear_bound_one(slots[3])))
            return 4;
        if (n >= 3 && TQ_UNLIKELY(!S_clear_bound_one(slots[2])))
            return 3;
        if (n >= 2 && TQ_UNLIKELY(!S_clear_bound_one(slots[1])))
            return 2;
        if (n >= 1 && TQ_UNLIKELY(!S_clear_bound_one(slots[0])))
            return 1;
        return 0;
    }
    for (SV **p = slots + n; p > slots;) {
        SV *const sv = *--p;
        if (TQ_UNLIKELY(!S_clear_bound_one(sv)))
            return (U32)(p + 1 - slots);
    }
    return 0;
}

/* The quick leave once the result is in place, when the call has save
 * entries of its own (a `my` after the first statement): those that run
 * no code are restored (S_leave_plain_entries), then the lexicals are
 * cleared and the entry popped; from the first entry that could run code
 * on, S_leavesub_finish, the arguments left on the stack in @_ first
 * (see S_leave_quick_lexicals).  op is the TQ_op of the general way, or
 * null.  Goes on as S_leave_quick_lexicals does. */
[[gnu::noinline]] static OP *S_leave_quick_entries(stackinfo *si, context_entry *cx, I32 ix, OP *op)
{
    if (op)
        TQ_op = op;
    if (TQ_UNLIKELY(!S_leave_plain_entries(cx->u.sub.scope_base))) {
        Tarq_cx_args_unstack(cx, TQ_curstack);
        S_leave_restore(cx);
        return S_go_on_checked(S_leavesub_finish(cx));
    }
    if ((cx->kind & CXp_BOUND) && !S_bound_kept(cx)) {
        if (const U32 n = S_clear_bound_quick(cx))
            return S_leave_quick_lexicals(si, cx, ix, n, nullptr);
    }
    S_leave_pop(si, cx, ix);
    return S_go_on_checked(cx->u.sub.return_op);
}

/* The TQ_op of a quick leave's general way, given where it lies from the
 * op running (TQ_op): nowhere (0, null: TQ_op stays), the op after it (1)
 * or the one after that (2). */
template <int OpAt>
[[gnu::always_inline]] static inline OP *S_general_op(void)
{
    static_assert(OpAt >= 0 && OpAt <= 2);
    return OpAt == 0 ? nullptr : OpAt == 1 ? TQ_op->next : TQ_op->next->next;
}

/* The leave of the most common call, checked before anything changes and
 * without a call of its own: the innermost entry (cx at ix) a plain
 * call's (see S_leavesub_plain) that came from the run loop, with no
 * temporaries above its floor (the caller checks that first, see
 * S_no_temps), leaving nothing (top null, in void
 * context) or a plain integer top for the calling op's target, an integer
 * too.  The result goes into the target at base[1] (base: the caller's,
 * caller_stack_ix; an argument left on the stack is never there, see
 * CXa_ARGS_STACKED), save entries of the call's own are left to
 * S_leave_quick_entries, the bound lexicals that are plain integers,
 * undef or plain references are cleared in a tight loop, and the entry
 * is popped; void_sp, when not null, is the stack pointer a void leave
 * leaves.  Goes on to the op after the call (S_go_on_checked), or, with
 * nothing changed, to Fallback with TQ_op for any other leave: every way
 * out is a jump, so that the common one keeps nothing in saved
 * registers.  OpAt says where the TQ_op of the general way is, for the
 * ways that restore entries or lexicals (S_general_op): read there only,
 * not carried through the common one.  TempMoved: the temporary result
 * is at the top of a body's stack that started above arguments left on
 * the stack, and goes down to base[1]. */
template <bool TempResult, bool Light, Tarq_ppaddr_t Fallback, int OpAt, bool ByGimme, bool TempMoved = false>
[[gnu::always_inline]] static inline OP *S_leave_quick_as(stackinfo *si, context_entry *cx, I32 ix, SV **base,
                                                          SV *top, SV **void_sp)
{
    constexpr U32 unsafe = SVs_MAGICAL | SVs_OBJECT | SVf_ROK | SVf_FAKE;
    if (TempResult) {
        /* top, the call's only temporary, at base[1] already (or moved
         * there: TempMoved): it stays as it is, a temporary of the caller
         * once the floor comes back */
        if (TempMoved) {
            base[1] = top;
            TQ_stack_sp = base + 1;
        }
    } else if (ByGimme ? cx->gimme != G_VOID : top != nullptr) {
        SV *const targ = cx->u.sub.result_targ;
        const U32 f = SvFLAGS(top);
        if (TQ_UNLIKELY(!targ))
            return Fallback(TQ_op);
        if (TQ_UNLIKELY((f & (SVTYPEMASK | unsafe)) != SVt_IV || !(f & SVf_OK) || SvREFCNT(targ) != 1 ||
                        (SvFLAGS(targ) & (SVTYPEMASK | unsafe | SVf_READONLY)) != SVt_IV || TQ_tainting))
            return Fallback(TQ_op);
        SvFLAGS(targ) = (SvFLAGS(targ) & ~(SVf_OK | SVf_IVisUV | SVf_UTF8)) | (f & (SVf_OK | SVf_IVisUV));
        targ->sv_u.svu_iv = top->sv_u.svu_iv;
        base[1] = targ;
        TQ_stack_sp = base + 1;
    } else if (void_sp) {
        TQ_stack_sp = void_sp;
    }
    if (TQ_UNLIKELY(TQ_savestack_ix > cx->u.sub.scope_base))
        return S_leave_quick_entries(si, cx, ix, S_general_op<OpAt>());
    if (Light ? !S_bound_kept(cx) : (cx->kind & CXp_BOUND) != 0) {
        if (const U32 n = S_clear_bound_quick<Light>(cx))
            return S_leave_quick_lexicals(si, cx, ix, n, S_general_op<OpAt>());
    }
    S_leave_pop<Light>(si, cx, ix);
    OP *const next = cx->u.sub.return_op;
    if (!next)
        __builtin_unreachable(); /* a plain call came from the run loop (S_leave_quick) */
    return S_go_on_checked(next);
}

/* The leave of the most common call, checked before anything changes and
 * without a call of its own: the innermost entry (cx at ix) a plain
 * call's (see S_leavesub_plain) that came from the run loop, with no
 * temporaries above its floor (the caller checks that first, see
 * S_no_temps), leaving nothing (top null, in void
 * context) or a plain integer top for the calling op's target, an integer
 * too.  The result goes into the target at base[1] (the entry's base),
 * save entries of the call's own are left to S_leave_quick_entries, the
 * bound lexicals that are plain integers, undef or plain references are
 * cleared in a tight loop, and the entry is popped; void_sp, when
 * not null, is the stack pointer a void leave leaves, OpAt where the TQ_op
 * of the general way is.  Goes on as S_leave_quick_as does, or to Fallback with
 * TQ_op, nothing changed, for any other leave.  A light call's entry
 * (S_cx_light_aside) takes a way of its own, which knows its kind, @_ and
 * return op.  Room: the caller has not made sure that base[1] is in the
 * stack (the result of a `return X` goes there), which a light call's
 * entry tells: it bound at least one argument, which the call pushed at
 * base[1], and the stack never shrinks.  ByGimme: top is the value to
 * leave unless the call's context is void, which the one test of the
 * context tells (else top null means nothing to leave).  TempMoved: see
 * S_leave_quick_as. */
template <Tarq_ppaddr_t Fallback, int OpAt, bool TempResult = false, bool Room = false, bool ByGimme = false,
          bool TempMoved = false>
[[gnu::always_inline]] static inline OP *S_leave_quick(stackinfo *si, context_entry *cx, I32 ix, SV **base, SV *top,
                                                       SV **void_sp)
{
    constexpr U8 plain = CXt_SUB | CXp_HASARGS | CXp_SUBSCOPE;
    CV *const cv = cx->u.sub.cv;
    if (S_cx_light_aside(cx)) {
        /* (@_ left aside is the call's alone: nothing changed it) */
        /* a sub freed as it is left */
        if (TQ_UNLIKELY(!cx->u.sub.old_depth && SvREFCNT(cv) < 2))
            return Fallback(TQ_op);
        return S_leave_quick_as<TempResult, true, Fallback, OpAt, ByGimme, TempMoved>(si, cx, ix, base, top,
                                                                                      void_sp);
    }
    AV *const av = cx->u.sub.arg_array;
    if (TQ_UNLIKELY((cx->kind & (U8)~CXp_BOUND) != plain || !cx->u.sub.return_op || !cv ||
                    (!cx->u.sub.old_depth && SvREFCNT(cv) < 2) ||
                    (!(cx->aux_word & CXa_ARGS_ASIDE) &&
                     (GvAV(TQ_defgv) != av || SvREFCNT(av) < 2 || (SvFLAGS(av) & (SVpav_REAL | SVs_MAGICAL)))) ||
                    (Room && (ByGimme ? cx->gimme != G_VOID : top != nullptr) && TQ_stack_max - base < 1)))
        return Fallback(TQ_op);
    return S_leave_quick_as<TempResult, false, Fallback, OpAt, ByGimme, TempMoved>(si, cx, ix, base, top, void_sp);
}

/* Whether there are no temporaries above the floor, which the quick
 * leave needs: checked before anything else, so that a call with
 * temporaries goes its general way at once. */
static inline bool S_no_temps(void)
{
    return TQ_LIKELY(TQ_tmps_ix <= TQ_tmps_floor);
}

[[gnu::noinline]] static OP *S_leavesub_quick(OP *op)
{
    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix;
    context_entry *const cx = &si->si_cxstack[ix];
    SV **const base = TQ_stack_base + cx->u.sub.caller_stack_ix;
    SV **const sp = TQ_stack_sp;
    if (cx->gimme == G_VOID || sp == TQ_stack_base + cx->old_stack_ix + 1)
        return S_leave_quick<S_leavesub_general, 0>(si, cx, ix, base, cx->gimme == G_VOID ? nullptr : *sp, nullptr);
    return S_leavesub_general(TQ_op);
}

/* The quick leave of a call whose one result is a reference that is its
 * only temporary (a `[...]` or `{...}` made for it, blessed or not): in
 * either context the general way leaves it as it is (see
 * S_sub_scalar_result and S_results_own_temps), a temporary of the caller
 * once the floor comes back, so nothing but the leave itself is done. */
[[gnu::noinline]] static OP *S_leavesub_quick_temp(OP *op)
{
    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix;
    context_entry *const cx = &si->si_cxstack[ix];
    SV **const base = TQ_stack_base + cx->u.sub.caller_stack_ix;
    SV **const sp = TQ_stack_sp;
    if (cx->gimme != G_VOID) {
        SV *const top = *sp;
        if (top == TQ_tmps_stack[TQ_tmps_ix] && (SvFLAGS(top) & (SVs_TEMP | SVf_ROK)) == (SVs_TEMP | SVf_ROK)) {
            /* (the body's stack at the caller's base, or above arguments
             * left on the stack) */
            if (sp == base + 1)
                return S_leave_quick<S_leavesub_general, 0, true>(si, cx, ix, base, top, nullptr);
            if (sp == TQ_stack_base + cx->old_stack_ix + 1)
                return S_leave_quick<S_leavesub_general, 0, true, false, false, true>(si, cx, ix, base, top,
                                                                                   nullptr);
        }
    }
    return S_leavesub_general(TQ_op);
}

OP *Tarq_pp_leavesub(OP *op)
{
    if (S_no_temps())
        return S_leavesub_quick(op);
    if (TQ_tmps_ix == TQ_tmps_floor + 1)
        return S_leavesub_quick_temp(op);
    return S_leavesub_general(TQ_op);
}

OP *Tarq_pp_leavesublv(OP *op)
{
    context_entry *const cx = S_leavesub_entry();
    if (!cx)
        return NULL;
    if (S_cx_stacked(cx))
        Tarq_cx_sub_unstack(cx, true);
    const U16 lv = cx->aux_word;
    CV *const cv = cx->u.sub.cv;
    if (!lv || (lv & OPpENTERSUB_INARGS && (cx->gimme != G_ARRAY || !CvLVALUE(cv)))) {
        /* Not an lvalue call, or one whose values need no protection. */
        S_leavesub_results(cx);
        return S_leavesub_finish(cx);
    }
    SV **const base = TQ_stack_base + cx->old_stack_ix;
    SV **const sp = TQ_stack_sp;
    const SSize_t n = sp - base;
    if (lv & OPpENTERSUB_INARGS) {
        /* List context of an lvalue sub in arguments: values stay alive
         * to the caller's statement end without being made temporary. */
        Tarq_tmps_grow(n);
        for (SV **p = base + 1; p <= sp; p++) {
            if (SvTEMP(*p))
                continue;
            if (SvFLAGS(*p) & (SVs_PADTMP | SVf_READONLY))
                *p = Tarq_sv_mortalcopy(*p);
            else
                TQ_tmps_stack[++TQ_tmps_ix] = SvREFCNT_inc_simple_NN(*p);
        }
        return S_leavesub_finish(cx);
    }
    if (!CvLVALUE(cv))
        S_lvalue_croak(cx, "%s", "Can't modify non-lvalue subroutine call");
    if (cx->gimme == G_SCALAR) {
        Tarq_tmps_grow(1);
        if (n != 1)
            S_lvalue_croak(cx, "%s returned from lvalue subroutine in scalar context", n ? "Array" : "Empty array");
        SV *const v = *sp;
        const bool tied_elem = SvRMAGICAL(v) && Tarq_mg_find(v, 'p');
        if (!tied_elem && ((SvFLAGS(v) & (SVs_TEMP | SVs_PADTMP)) ||
                           (SvFLAGS(v) & (SVf_READONLY | SVf_FAKE)) == SVf_READONLY))
            S_lvalue_croak(cx, "Can't return %s from lvalue subroutine",
                           v == &TQ_sv_undef ? "undef" : SvREADONLY(v) ? "a readonly value" : "a temporary");
        TQ_tmps_stack[++TQ_tmps_ix] = SvREFCNT_inc_simple_NN(v);
    } else if (cx->gimme == G_ARRAY) {
        Tarq_tmps_grow(n);
        for (SV **p = base + 1; p <= sp; p++) {
            SV *const v = *p;
            if (v != &TQ_sv_undef && (SvFLAGS(v) & (SVs_TEMP | SVs_PADTMP | SVf_READONLY)))
                S_lvalue_croak(cx, "Can't return a %s from lvalue subroutine",
                               SvREADONLY(v) ? "readonly value" : "temporary");
            TQ_tmps_stack[++TQ_tmps_ix] = SvREFCNT_inc_simple_NN(v);
        }
    }
    return S_leavesub_finish(cx);
}

/* The mark of `return`, `return $lexical` or `return CONSTANT` (the
 * lexical a plain read): out of the innermost context entry when that is
 * a sub's, the value goes straight to the entry's base and the sub is
 * left as at its end, without the mark, the push and the return op's own
 * search.  Anywhere else the mark is pushed and the ops run as compiled.
 * (The general way: Tarq_pp_return_one tries the quick leave first.) */
[[gnu::noinline]] static OP *S_return_one_general(OP *op)
{
    const I32 top = cxstack_ix;
    if (top >= 0) {
        context_entry *const cx = &cxstack[top];
        if ((cx->kind & (CXTYPEMASK | CXp_MULTICALL)) == CXt_SUB) {
            const OP *const kid = op->next;
            /* (the value goes to the caller's base) */
            if (S_cx_stacked(cx))
                Tarq_cx_sub_unstack(cx, false);
            SV **const base = TQ_stack_base + cx->old_stack_ix;
            if (kid->type == OP_RETURN) {
                TQ_stack_sp = base;
                TQ_op = (OP *)kid;
                return S_leavesub(TQ_op);
            }
            if (cx->gimme == G_VOID) {
                TQ_stack_sp = base;
            } else {
                if (TQ_UNLIKELY(TQ_stack_max - base < 1))
                    return Tarq_pp_pushmark(TQ_op);
                base[1] = kid->type == OP_CONST ? cSVOPx_sv(kid) : PAD_SV(kid->targ);
                TQ_stack_sp = base + 1;
            }
            TQ_op = kid->next;
            return S_leavesub(TQ_op);
        }
    }
    return Tarq_pp_pushmark(TQ_op);
}

/* The quick leave (S_leave_quick) of `return X`, X a lexical or a
 * constant, op the return's mark (see Tarq_pp_return_one), going on after
 * the call; the general way when it does not apply.  Lex: the kid is a
 * plain lexical read (the peephole chose Tarq_pp_return_lex for it), whose
 * kind is not tested again. */
template <bool Lex>
[[gnu::noinline]] static OP *S_return_one_try_quick(OP *op)
{
    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix;
    if (TQ_UNLIKELY(ix < 0))
        return S_return_one_general(TQ_op);
    context_entry *const cx = &si->si_cxstack[ix];
    const OP *const kid = op->next;
    SV **const base = TQ_stack_base + cx->u.sub.caller_stack_ix;
    if (TQ_UNLIKELY(!Lex && kid->type == OP_RETURN))
        return S_return_one_general(TQ_op);
    /* (the value, left aside in void context) */
    SV *const top = !Lex && kid->type == OP_CONST ? cSVOPx_sv(kid) : PAD_SV(kid->targ);
    return S_leave_quick<S_return_one_general, 2, false, true, true>(si, cx, ix, base, top, base);
}

OP *Tarq_pp_return_one(OP *op)
{
    return S_no_temps() ? S_return_one_try_quick<false>(op) : S_return_one_general(TQ_op);
}

OP *Tarq_pp_return_lex(OP *op)
{
    return S_no_temps() ? S_return_one_try_quick<true>(op) : S_return_one_general(TQ_op);
}

/* A plain lexical read right before leavesub, a sub's last value: the
 * sub is left at once when the quick leave takes it (one value for the
 * calling op's target, the stack at the entry's base below it);
 * otherwise the lexical is pushed and leavesub runs. */
[[gnu::noinline]] static OP *S_padsv_leave_try_quick(OP *op)
{
    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix;
    if (TQ_UNLIKELY(ix < 0))
        return Tarq_pp_padsv(TQ_op);
    context_entry *const cx = &si->si_cxstack[ix];
    SV **const base = TQ_stack_base + cx->u.sub.caller_stack_ix;
    /* (the body's stack at the caller's base, or above arguments left on
     * the stack) */
    if (TQ_UNLIKELY(cx->gimme == G_VOID ||
                    (TQ_stack_sp != base && TQ_stack_sp != TQ_stack_base + cx->old_stack_ix)))
        return Tarq_pp_padsv(TQ_op);
    return S_leave_quick<Tarq_pp_padsv, 1, false, true>(si, cx, ix, base, PAD_SV(op->targ), nullptr);
}

OP *Tarq_pp_padsv_leave(OP *op)
{
    return S_no_temps() ? S_padsv_leave_try_quick(op) : Tarq_pp_padsv(TQ_op);
}

OP *Tarq_pp_return(OP *op)
{
    {
        /* The common case, a return straight out of the innermost entry,
         * a sub's: the values go down to the entry's base and the sub is
         * left as at its end. */
        const I32 top = cxstack_ix;
        context_entry *const cx = top >= 0 ? &cxstack[top] : nullptr;
        constexpr U32 sub_mask = CXTYPEMASK | CXp_MULTICALL;
        bool sub = cx && (S_cx_word(cx) & (sub_mask | (U32)CXa_BODY_ABOVE << 16)) == CXt_SUB;
        if (TQ_UNLIKELY(!sub && cx && (cx->kind & sub_mask) == CXt_SUB)) {
            /* a body's stack above arguments left on the stack: the values
             * go down to the caller's base */
            Tarq_cx_sub_unstack(cx, false);
            sub = true;
        }
        if (sub) {
            SV **const mark = TQ_stack_base + *TQ_markstack_ptr--;
            SV **sp = TQ_stack_sp;
            SV **const base = TQ_stack_base + cx->old_stack_ix;
            if (cx->gimme == G_SCALAR) {
                if (mark < sp) {
                    base[1] = *sp;
                    sp = base + 1;
                } else {
                    sp = base;
                }
            } else if (cx->gimme == G_ARRAY) {
                if (mark > base) {
                    /* Down the stack: a forward copy is safe. */
                    SV **to = base;
                    for (SV **from = mark + 1; from <= sp; from++)
                        *++to = *from;
                    sp = to;
                }
            } else {
                sp = base;
            }
            TQ_stack_sp = sp;
            return S_leavesub(TQ_op);
        }
    }
    dSP;
    dMARK;
    const I32 top = cxstack_ix;
    const I32 cxix = top >= 0 && CxTYPE(&cxstack[top]) == CXt_SUB ? top : Tarq_dopoptosub_at(cxstack, top);
    if (cxix < 0) {
        if (cxstack_ix >= 0 && CxMULTICALL(&cxstack[0])) {
            /* return in a sort block ends the comparison. */
            PUTBACK;
            Tarq_dounwind(0);
            TQ_stack_base[1] = *sp;
            TQ_stack_sp = TQ_stack_base + 1;
            return NULL;
        }
        Tarq_croak("Can't return outside a subroutine");
    }
    PUTBACK;
    if (cxix < cxstack_ix)
        Tarq_dounwind(cxix);
    SPAGAIN;
    context_entry *cx = &cxstack[cxix];
    if (CxTYPE(cx) == CXt_SUB && !CxMULTICALL(cx) && S_cx_stacked(cx))
        Tarq_cx_sub_unstack(cx, false); /* (the values go down to the caller's base) */
    if (CxMULTICALL(cx)) {
        SV **const b = TQ_stack_base + cx->old_stack_ix;
        if (cx->gimme == G_VOID) {
            TQ_stack_sp = b;
        } else if (cx->gimme == G_SCALAR) {
            b[1] = *sp;
            TQ_stack_sp = b + 1;
        }
        return NULL;
    }
    cx = Tarq_cx_pop();
    bool clear_err = false;
    OP *retop;
    const bool is_sub = CxTYPE(cx) == CXt_SUB;
    switch (CxTYPE(cx)) {
    case CXt_SUB:
        Tarq_cx_set_top(cxstack_ix + 1);
        retop = cx->u.sub.return_op;
        break;
    case CXt_EVAL:
        clear_err = !(TQ_in_eval & EVAL_KEEPERR);
        Tarq_cx_release_eval(cx);
        retop = cx->u.eval.return_op;
        if (!CxTRYBLOCK(cx)) {
            Tarq_lex_end();
            if (CxOLD_OP_TYPE(cx) == OP_REQUIRE &&
                (mark == sp || (cx->gimme == G_SCALAR && !SvTRUE(*sp)))) {
                SV *const name = cx->u.eval.required_name;
                Tarq_croak("%-p did not return a true value", (void *)(name ? name : &TQ_sv_undef));
            }
        }
        break;
    case CXt_FORMAT: {
        GV *const out = cx->u.format.saved_defout;
        Tarq_setdefout(out);
        SvREFCNT_dec((SV *)out);
        retop = cx->u.format.return_op;
        break;
    }
    default:
        Tarq_croak("panic: return");
    }
    TQ_tainted = false;
    SV **newsp = TQ_stack_base + cx->old_stack_ix;
    if (cx->gimme == G_SCALAR) {
        if (mark < sp) {
            PUTBACK;
            SV *const v = is_sub ? S_sub_scalar_result(cx, *sp) : Tarq_sv_mortalcopy(*sp);
            SPAGAIN; /* destructors may have moved the stack */
            newsp = TQ_stack_base + cx->old_stack_ix;
            *++newsp = v;
        } else {
            *++newsp = &TQ_sv_undef;
        }
    } else if (cx->gimme == G_ARRAY) {
        if (is_sub) {
            const SSize_t n = sp - mark;
            PUTBACK;
            S_sub_list_results(cx, mark + 1 - TQ_stack_base, n);
            SPAGAIN;
            newsp = TQ_stack_base + cx->old_stack_ix;
            /* Down the stack (or in place): a forward copy is safe. */
            for (SV **from = sp - n + 1; from <= sp; from++)
                *++newsp = *from;
        } else {
            for (SV **p = mark + 1; p <= sp; p++) {
                *++newsp = Tarq_sv_mortalcopy(*p);
                TQ_tainted = false;
            }
        }
    }
    TQ_stack_sp = newsp;
    if (is_sub) {
        LEAVE_SCOPE(cx->u.sub.scope_base);
        Tarq_cx_sub_scope_end(cx);
        Tarq_cx_set_top(cxstack_ix - 1);
        Tarq_cx_release_sub(cx);
    } else {
        LEAVE;
    }
    Tarq_cx_restore_match(cx);
    if (clear_err)
        Tarq_clear_errsv();
    return retop;
}

/* ---- method calls ---------------------------------------------------------
 *
 * A method call is an entersub whose last stacked value comes from a
 * method op: method_named for a constant name (whose shared hash gives a
 * fast probe of the class's own glob), method for a computed one.  The
 * invocant is the first argument of the pending call, just above the top
 * mark: a blessed reference, a package name, or the name of a handle. */

/* Whether the invocant's string can begin a package name. */
static bool S_starts_package_name(SV *inv, const char *s, STRLEN len)
{
    if (!len)
        return false;
    const U8 c = (U8)s[0];
    if (SvUTF8(inv) && !(TQ_curcop && (TQ_curcop->hints & 0x08)) && c >= 0xC0 && c <= 0xFD)
        return Tarq_is_utf8_idcont((const U8 *)s) && !Tarq_is_utf8_digit((const U8 *)s);
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_';
}

/* The constant key of a sub whose body is `$_[0]{KEY}` and nothing else
 * (a plain accessor: its statement, the element of @_, the element of
 * the hash under a shared key string, the return), or NULL.  (The element
 * of @_ is an lvalue only to vivify an undefined one into a reference.) */
static SV *S_accessor_key(const CV *cv)
{
    if (CvISXSUB(cv) || !CvROOT(cv) || CvLVALUE(cv) || !CvSTART(cv) || CvROOT(cv)->ppaddr != Tarq_pp_leavesub)
        return nullptr;
    const OP *const cop = CvSTART(cv);
    const OP *const elem = cop->next;
    if (cop->ppaddr != Tarq_pp_nextstate || !elem || elem->ppaddr != Tarq_pp_aelemfast ||
        (elem->flags & OPf_SPECIAL) || elem->private_ != 0 || cSVOPx_sv(elem) != (SV *)TQ_defgv)
        return nullptr;
    const OP *const deref = elem->next;
    if (!deref || deref->ppaddr != Tarq_pp_rv2hv_helem_const)
        return nullptr;
    const OP *const keyop = deref->next;
    const OP *const helem = keyop && keyop->type == OP_CONST ? keyop->next : nullptr;
    if (!helem || helem->type != OP_HELEM || (helem->private_ & (OPpLVAL_INTRO | OPpDEREF)) ||
        (helem->flags & OPf_MOD) || helem->next != CvROOT(cv))
        return nullptr;
    SV *const key = cSVOPx_sv(keyop);
    if (!key || (SvFLAGS(key) & (SVf_READONLY | SVf_FAKE | SVp_POK)) != (SVf_READONLY | SVf_FAKE | SVp_POK) ||
        SvTYPE(key) > SVt_PVMG || SvLEN(key))
        return nullptr;
    return key;
}

/* Whether the method op o is fused with its call (see
 * Tarq_pp_method_named_entersub) and that call is one a plain accessor's
 * body can be answered for (see S_accessor_call): scalar or list context,
 * not an lvalue, a declaration or the debugger's.  What the call op says
 * never changes. */
static bool S_accessor_site(const OP *o)
{
    if (o->ppaddr != Tarq_pp_method_named_entersub)
        return false;
    const OP *const call = o->next;
    const U8 want = call->flags & OPf_WANT;
    return (want == OPf_WANT_SCALAR || want == OPf_WANT_LIST) &&
           !(call->private_ & (OPpLVAL_INTRO | OPpENTERSUB_DB)) && !(call->flags & OPf_MOD);
}

/* The code value (or what the lookup returned when that is no glob) that
 * a call of method meth on the pending call's invocant runs; hash is the
 * precomputed hash of a constant name, or 0.  May replace the invocant
 * slot by a reference to a handle's glob.  Dies for impossible invocants
 * and (through the lookup) missing methods.  mc, when given, is the call
 * site's cache of what a constant name found in the class itself (its own
 * method or the class's current cached inherited one; never AUTOLOAD,
 * whose lookup has effects). */
static SV *S_method_common(SV *meth, U32 hash, bool hashed, methop_cached *mc)
{
    SV **const invp = TQ_stack_base + S_call_mark(TQ_op->next) + 1;
    SV *inv = invp <= TQ_stack_sp ? *invp : nullptr;
    if (!inv)
        Tarq_croak("Can't call method \"%-p\" on an undefined value", (void *)meth);
    if (SvGMAGICAL(inv))
        Tarq_mg_get(inv);

    HV *stash = nullptr;
    SV *ob = nullptr;
    if (SvROK(inv)) {
        ob = SvRV(inv);
    } else if (mc && mc->cache_inv_stash && mc->cache_inv_gen == TQ_stashcache_gen &&
               (SvFLAGS(inv) & (SVp_POK | SVs_GMG | SVf_UTF8)) == SVp_POK &&
               (STRLEN)HvNAMELEN_get(mc->cache_inv_stash) == SvCUR(inv) &&
               !memcmp(HvNAME_get(mc->cache_inv_stash), SvPVX_const(inv), SvCUR(inv))) {
        /* The same byte name as the last call here, and the class-name
         * cache has lost no entry since it gave that name's stash. */
        stash = mc->cache_inv_stash;
    } else {
        STRLEN packlen = 0;
        const char *packname = SvOK(inv) && SvPOKp(inv) ? SvPV_nomg_const(inv, packlen) : nullptr;
        bool found = false;
        if (packname && TQ_stashcache) {
            HE *const he = Tarq_hv_fetch_ent(TQ_stashcache, inv, 0, 0);
            if (he) {
                stash = INT2PTR(HV *, SvIV(HeVAL(he)));
                found = true;
            }
        }
        if (!found) {
            GV *const iogv = packname ? Tarq_gv_fetchsv(inv, 0, SVt_PVIO) : nullptr;
            IO *const io = iogv && isGV_with_GP(iogv) ? GvIOp(iogv) : nullptr;
            if (!io) {
                if (!packname || !S_starts_package_name(inv, packname, packlen))
                    Tarq_croak("Can't call method \"%-p\" %s", (void *)meth,
                               SvOK(inv) ? "without a package or object reference" : "on an undefined value");
                stash = Tarq_gv_stashpvn(packname, (U32)packlen, SvUTF8(inv) ? (I32)SVf_UTF8 : 0);
                if (stash && TQ_stashcache)
                    (void)Tarq_hv_store(TQ_stashcache, packname, SvUTF8(inv) ? -(I32)packlen : (I32)packlen,
                                        Tarq_newSViv(PTR2IV(stash)), 0);
                found = true;
            } else {
                /* A handle's name: the handle's glob is the invocant. */
                *invp = Tarq_sv_2mortal(Tarq_newRV((SV *)iogv));
                ob = (SV *)io;
            }
        }
        /* A byte name that the class-name cache answers keeps its answer
         * at the call site until an entry leaves that cache. */
        if (found && stash && mc && TQ_stashcache && HvNAME_HEK(stash) &&
            (SvFLAGS(inv) & (SVp_POK | SVs_GMG | SVf_UTF8)) == SVp_POK) {
            mc->cache_inv_stash = stash;
            mc->cache_inv_gen = TQ_stashcache_gen;
        }
    }
    if (ob) {
        if (!SvOBJECT(ob)) {
            if (SvTYPE(ob) == SVt_PVGV && isGV_with_GP(ob) && GvIOp((GV *)ob) && SvOBJECT(GvIOp((GV *)ob))) {
                ob = (SV *)GvIOp((GV *)ob);
            } else {
                const char *name = SvPV_nolen_const(meth);
                if ((SvFLAGS(meth) & (SVp_SCREAM | SVp_POK)) == (SVp_SCREAM | SVp_POK) && strcmp(name, "isa") == 0)
                    name = "DOES";
                Tarq_croak("Can't call method \"%s\" on unblessed reference", name);
            }
        }
        stash = SvSTASH(ob);
    }

    if (hashed && stash && HvNAME_HEK(stash)) {
        const struct mro_meta *const meta = HvMROMETA(stash);
        const U32 stamp = TQ_sub_generation + meta->pkg_gen + meta->cache_gen;
        if (mc && mc->cache_stash == stash && mc->cache_stamp == stamp && mc->cache_epoch == TQ_stash_epoch)
            return (SV *)mc->cache_cv;
        STRLEN mlen;
        const char *const mname = SvPV_const(meth, mlen);
        SV **const gvp = (SV **)Tarq_hv_common(stash, nullptr, mname, mlen, SvUTF8(meth) ? HVhek_UTF8 : 0,
                                               HV_FETCH_JUST_SV, nullptr, hash);
        if (gvp && SvTYPE(*gvp) == SVt_PVGV && isGV_with_GP(*gvp)) {
            GV *const gv = (GV *)*gvp;
            if (GvCV(gv) && (!GvCVGEN(gv) || GvCVGEN(gv) == TQ_sub_generation + meta->cache_gen)) {
                if (mc) {
                    mc->cache_stash = stash;
                    mc->cache_cv = GvCV(gv);
                    mc->cache_stamp = stamp;
                    mc->cache_epoch = TQ_stash_epoch;
                    mc->cache_key = S_accessor_site((const OP *)mc) ? S_accessor_key(GvCV(gv)) : nullptr;
                    mc->cache_root = mc->cache_key ? CvROOT(GvCV(gv)) : nullptr;
                }
                return (SV *)GvCV(gv);
            }
        }
    }
    GV *const gv = Tarq_gv_fetchmethod_flags(stash ? stash : (HV *)inv, SvPV_nolen_const(meth),
                                             GV_AUTOLOAD | GV_CROAK | (SvUTF8(meth) ? (U32)SVf_UTF8 : 0));
    return gv && isGV_with_GP(gv) ? (SV *)GvCV(gv) : (SV *)gv;
}

OP *Tarq_pp_method(OP *op)
{
    dSP;
    SV *const sv = TOPs;
    if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV) {
        *sp = SvRV(sv);
        return TQ_op->next;
    }
    SV *const cv = S_method_common(sv, 0, false, nullptr);
    SPAGAIN;
    *sp = cv;
    return TQ_op->next;
}

/* The call site's cached method when the invocant is a plain reference to
 * an object of the stash the cache was filled for, or the byte name the
 * class-name cache last gave that stash for here, and neither that
 * stash's methods nor the set of stashes changed since; NULL otherwise.
 * What S_method_common returns for those cases, without its other checks. */
static inline SV *S_method_cache_hit(const methop_cached *mc)
{
    HV *const cached = mc->cache_stash;
    if (!cached || mc->cache_epoch != TQ_stash_epoch)
        return nullptr;
    SV **const invp = TQ_stack_base + S_call_mark(((const OP *)mc)->next) + 1;
    if (TQ_UNLIKELY(invp > TQ_stack_sp))
        return nullptr;
    SV *const inv = *invp;
    const U32 f = SvFLAGS(inv);
    if ((f & (SVf_ROK | SVs_GMG)) == SVf_ROK) {
        SV *const ob = SvRV(inv);
        if (!SvOBJECT(ob) || SvSTASH(ob) != cached)
            return nullptr;
    } else if ((f & (SVf_ROK | SVp_POK | SVs_GMG | SVf_UTF8)) == SVp_POK) {
        if (mc->cache_inv_stash != cached || mc->cache_inv_gen != TQ_stashcache_gen)
            return nullptr;
        /* A class name written as a bareword is a shared key string: the
         * stash's name is the same record when the names are equal. */
        if (!(SvIsCOW_shared_hash(inv) &&
              (const HEK *)(SvPVX_const(inv) - HEK_BASESIZE) == HvNAME_HEK(cached)) &&
            ((STRLEN)HvNAMELEN_get(cached) != SvCUR(inv) ||
             memcmp(HvNAME_get(cached), SvPVX_const(inv), SvCUR(inv))))
            return nullptr;
    } else {
        return nullptr;
    }
    /* The cache is filled only for a named stash, which has its auxiliary
     * record and (after the fill) its method-order record. */
    const struct mro_meta *const meta = HvAUX(cached)->xhv_mro_meta;
    if (TQ_UNLIKELY(!meta) || TQ_sub_generation + meta->pkg_gen + meta->cache_gen != mc->cache_stamp)
        return nullptr;
    return (SV *)mc->cache_cv;
}

OP *Tarq_pp_method_named(OP *op)
{
    if (SV *const hit = S_method_cache_hit((const methop_cached *)op)) {
        dSP;
        XPUSHs(hit);
        PUTBACK;
        return op->next;
    }
    SV *const meth = cSVOPx_sv(op);
    const bool hashed = SvIsCOW_shared_hash(meth);
    const U32 hash = hashed ? HEK_HASH((HEK *)(SvPVX(meth) - HEK_BASESIZE)) : 0;
    SV *const cv = S_method_common(meth, hash, hashed, (methop_cached *)op);
    dSP;
    XPUSHs(cv);
    PUTBACK;
    return op->next;
}

/* method_named right before its entersub: the method found is called at
 * once instead of being pushed for entersub to pop. */
/* A call of a plain accessor (see S_accessor_key) in scalar or list
 * context on a reference to a hash without magic or overloading that has
 * the key, with no other argument: the element's value is the result,
 * put where the call's return would put it, without entering the sub
 * (whose body could do nothing else).  Returns the op after the call, or
 * NULL (nothing done) for the general call. */
static inline SV *S_accessor_result(const methop_cached *mc, SV *inv)
{
    /* What S_method_cache_hit checks for a reference invocant, and the
     * accessor's own conditions (what the call op says is checked when
     * the cache is filled). */
    HV *const cached = mc->cache_stash;
    if (mc->cache_epoch != TQ_stash_epoch || TQ_tainting || (SvFLAGS(inv) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return nullptr;
    SV *const ob = SvRV(inv);
    if ((SvFLAGS(ob) & (SVs_OBJECT | SVf_AMAGIC)) != SVs_OBJECT || SvSTASH(ob) != cached)
        return nullptr;
    const struct mro_meta *const meta = HvAUX(cached)->xhv_mro_meta;
    if (TQ_UNLIKELY(!meta) || TQ_sub_generation + meta->pkg_gen + meta->cache_gen != mc->cache_stamp ||
        CvROOT(mc->cache_cv) != mc->cache_root)
        return nullptr;
    SV **const svp = S_helem_shared((HV *)ob, mc->cache_key);
    if (!svp || SvGMAGICAL(*svp))
        return nullptr;
    SV *const val = *svp;
    const OP *const call = ((const OP *)mc)->next;
    SV *const targ = call->targ ? TQ_curpad[call->targ] : nullptr;
    if (targ && S_result_to_targ(targ, val)) {
        if (SvTYPE(val) == SVt_IV && SvTYPE(targ) == SVt_IV) {
            SvFLAGS(targ) = (SvFLAGS(targ) & ~(SVf_OK | SVf_IVisUV | SVf_UTF8)) | (SvFLAGS(val) & (SVf_OK | SVf_IVisUV));
            targ->sv_u.svu_iv = val->sv_u.svu_iv;
        } else {
            Tarq_sv_setsv_flags(targ, val, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        }
        return targ;
    }
    return SvTEMP(val) ? val : Tarq_sv_mortalcopy(val);
}

/* The same for the pending call's invocant, alone above its mark. */
static inline OP *S_accessor_call(const methop_cached *mc)
{
    const OP *const call = ((const OP *)mc)->next;
    SV **const mark = TQ_stack_base + S_call_mark(call);
    if (TQ_stack_sp != mark + 1)
        return nullptr;
    SV *const res = S_accessor_result(mc, mark[1]);
    if (!res)
        return nullptr;
    if (!call->spare)
        (void)POPMARK;
    *TQ_stack_sp = res;
    return ((const OP *)mc)->next->next;
}

/* `$lex->METHOD` with no arguments: the peephole pass gives this to the
 * call's mark, followed by the padsv of the invocant and the fused method
 * op.  A plain accessor's answer is pushed at once; anything else is the
 * mark, and the call runs as compiled. */
OP *Tarq_pp_lex_method_call(OP *op)
{
    const OP *const pad = op->next;
    const methop_cached *const mc = (const methop_cached *)pad->next;
    if (mc->cache_key && TQ_LIKELY(TQ_stack_max - TQ_stack_sp >= 1))
        if (SV *const res = S_accessor_result(mc, PAD_SV(pad->targ))) {
            *++TQ_stack_sp = res;
            return ((const OP *)mc)->next->next;
        }
    return Tarq_pp_pushmark(TQ_op);
}

/* Tarq_pp_lex_method_call below which values wait that the call could
 * free (see Tarq_pp_pushmark_hold): held when the call is made, once the
 * mark is pushed (one more mark above the one the extent names). */
OP *Tarq_pp_lex_method_call_hold(OP *op)
{
    OP *const next = Tarq_pp_lex_method_call(op);
    if (next == op->next) {
        U32 extent = op->targ;
        const U32 depth = extent >> 16;
        if (depth && depth < 254)
            extent += 1U << 16;
        else if (depth == 254)
            extent = 255U << 16;
        Tarq_hold_waiting(extent);
    }
    return next;
}

OP *Tarq_pp_method_named_entersub(OP *op)
{
    const methop_cached *const mc = (const methop_cached *)op;
    if (mc->cache_key)
        if (OP *const next = S_accessor_call(mc))
            return S_go_on_checked(next);
    if (SV *const hit = S_method_cache_hit(mc)) {
        OP *const call = op->next;
        TQ_op = call;
        if (SvTYPE(hit) == SVt_PVCV)
            if (OP *const body = S_enter_plain(call, (CV *)hit))
                return S_go_on_checked(body);
        return S_entersub_general(hit);
    }
    SV *const meth = cSVOPx_sv(op);
    const bool hashed = SvIsCOW_shared_hash(meth);
    const U32 hash = hashed ? HEK_HASH((HEK *)(SvPVX(meth) - HEK_BASESIZE)) : 0;
    SV *const cv = S_method_common(meth, hash, hashed, (methop_cached *)op);
    TQ_op = op->next;
    return S_entersub(cv);
}

/* The method op of a call of fixed arguments below which values wait that
 * the call could free: held first, as Tarq_pp_gv_entersub_hold does. */
OP *Tarq_pp_method_named_entersub_hold(OP *op)
{
    Tarq_hold_waiting(op->targ);
    return Tarq_pp_method_named_entersub(op);
}
