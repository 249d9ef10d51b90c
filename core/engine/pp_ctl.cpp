/* Control flow: the context stack's searches and unwinding, plain blocks,
 * the context of the running sub, eval blocks and the exception path.
 *
 * A die travels as a jump to the innermost catching frame (jmpenv.h).
 * Tarq_die_where first finds the innermost eval entry (walking out through
 * nested run levels when the current one has none), unwinds everything
 * above it, pops it and its scope, and leaves the op to resume at in
 * TQ_restartop; the catcher (the run phase, a G_EVAL call, or the nested
 * run loop of Tarq_docatch that an eval opened because its frame had to
 * catch) resumes the run loop there with code 3.  Outside any eval the
 * message goes to standard error and the failure exit follows. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "scope_inline.h"
#include "sv_internal.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

U8 TQ_in_eval;
OP *TQ_eval_root;
COP *TQ_curcopdb;

const char *const TQ_context_name[12] = {
    "pseudo-block", NULL, NULL, NULL, NULL, NULL, NULL, NULL, "subroutine", "format", "eval", "substitution",
};

/* ------------------------------------------------------------ searches */

/* The highest index <= startingblock in cxstk of a sub, format or eval
 * entry; -1 when none.  The array is a parameter so that callers can walk
 * the arrays of enclosing run levels. */
I32 Tarq_dopoptosub_at(const context_entry *cxstk, I32 startingblock)
{
    for (I32 i = startingblock; i >= 0; i--) {
        switch (CxTYPE(&cxstk[i])) {
        case CXt_SUB:
        case CXt_FORMAT:
        case CXt_EVAL:
            return i;
        default:
            break;
        }
    }
    return -1;
}

/* The innermost eval entry at or below startingblock, or -1. */
I32 Tarq_dopoptoeval(I32 startingblock)
{
    if (!TQ_curstackinfo)
        return -1;
    for (I32 i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_EVAL)
            return i;
    return -1;
}

I32 Tarq_dopoptowhen(I32 startingblock)
{
    for (I32 i = startingblock; i >= 0; i--)
        if (CxTYPE(&cxstack[i]) == CXt_WHEN)
            return i;
    return -1;
}

/* A given block, or a foreach over the implicit topic. */
I32 Tarq_dopoptogiven(I32 startingblock)
{
    for (I32 i = startingblock; i >= 0; i--) {
        const context_entry *cx = &cxstack[i];
        if (CxTYPE(cx) == CXt_GIVEN || CxFOREACHDEF(cx))
            return i;
    }
    return -1;
}

/* The loop searches warn when they pass a frame they leave through; a
 * sort's pseudo-block ends the search. */
static bool S_loop_search_passes(const context_entry *cx, bool *stop)
{
    *stop = false;
    switch (CxTYPE(cx)) {
    case CXt_SUBST:
    case CXt_SUB:
    case CXt_FORMAT:
    case CXt_EVAL:
    case CXt_NULL:
        Tarq_ck_warner(packWARN(WARN_EXITING), "Exiting %s via %s", TQ_context_name[CxTYPE(cx)],
                       TQ_op ? OP_NAME(TQ_op) : "");
        *stop = CxTYPE(cx) == CXt_NULL;
        return true;
    default:
        return !CxTYPE_is_LOOP(cx);
    }
}

I32 Tarq_dopoptoloop(I32 startingblock)
{
    for (I32 i = startingblock; i >= 0; i--) {
        bool stop;
        if (!S_loop_search_passes(&cxstack[i], &stop))
            return i;
        if (stop)
            return -1;
    }
    return -1;
}

I32 Tarq_dopoptolabel(const char *label)
{
    const size_t want = strlen(label);
    for (I32 i = cxstack_ix; i >= 0; i--) {
        const context_entry *cx = &cxstack[i];
        bool stop;
        if (S_loop_search_passes(cx, &stop)) {
            if (stop)
                return -1;
            continue;
        }
        STRLEN len = 0;
        U32 flags = 0;
        const char *have =
            cx->old_statement ? Tarq_fetch_cop_label(cx->old_statement->hints_hash, &len, &flags) : NULL;
        if (have && len == want && memcmp(have, label, len) == 0)
            return i;
    }
    return -1;
}

/* ---------------------------------------------------- releasing entries */

/* Gives back the call's @_ and restores the caller's; then the sub's
 * depth, dropping the reference the outermost call held.  Can run
 * destructors. */
void Tarq_cx_release_sub(context_entry *cx)
{
    if (CxHASARGS(cx)) {
        if (!(cx->aux_word & CXa_ARGS_ASIDE)) {
            AV *const cur = GvAV(TQ_defgv);
            GvAV(TQ_defgv) = cx->u.sub.saved_args;
            SvREFCNT_dec((SV *)cur);
        }
        AV *const av = cx->u.sub.arg_array;
        if (AvREAL(av) || SvMAGICAL(av)) {
            /* The sub made @_ own its elements, or tied it: the next
             * call at this depth gets a fresh non-owning array. */
            const SSize_t fill = AvFILLp(av);
            SvREFCNT_dec((SV *)av);
            AV *const fresh = Tarq_newAV();
            if (fill >= 0)
                Tarq_av_extend(fresh, fill);
            AvREIFY_only(fresh);
            AvARRAY(cx->u.sub.old_pad)[0] = (SV *)fresh;
        } else {
            /* Empty in place: the elements are the caller's. */
            const SSize_t shifted = AvARRAY(av) - AvALLOC(av);
            if (shifted) {
                AvMAX(av) += shifted;
                AvARRAY(av) = AvALLOC(av);
            }
            AvFILLp(av) = -1;
        }
    }
    CV *const cv = cx->u.sub.cv;
    if (cv) {
        CvDEPTH(cv) = cx->u.sub.old_depth;
        if (!CvDEPTH(cv))
            SvREFCNT_dec((SV *)cv);
    }
}

[[gnu::noinline, gnu::cold]] void Tarq_cx_args_unstack(context_entry *cx, AV *stack)
{
    if (!(cx->aux_word & CXa_ARGS_STACKED))
        return;
    AV *const av = cx->u.sub.arg_array;
    const SSize_t fill = cx->u.sub.args_fill;
    if (AvMAX(av) < fill)
        Tarq_av_extend(av, fill);
    /* (never shifted while aside: AvARRAY is the array's start; the
     * first is there already) */
    if (fill >= 1)
        Copy(AvARRAY(stack) + cx->u.sub.caller_stack_ix + 2, AvARRAY(av) + 1, fill, SV *);
    cx->aux_word &= (U16)~CXa_ARGS_STACKED;
}

[[gnu::noinline, gnu::cold]] void Tarq_cx_sub_unstack(context_entry *cx, bool move)
{
    Tarq_cx_args_unstack(cx, TQ_curstack);
    const I32 to = cx->u.sub.caller_stack_ix;
    if (move) {
        SV **const from = TQ_stack_base + cx->old_stack_ix;
        const SSize_t n = TQ_stack_sp - from;
        if (n > 0)
            Move(from + 1, TQ_stack_base + to + 1, n, SV *);
        TQ_stack_sp = TQ_stack_base + to + (n > 0 ? n : 0);
    }
    cx->old_stack_ix = to;
    cx->aux_word &= (U16)~CXa_BODY_ABOVE;
    Tarq_cx_sync_statement_base();
}

void Tarq_args_realize(void)
{
    TQ_args_exposed++;
    for (stackinfo *si = TQ_curstackinfo; si; si = si->si_prev) {
        for (I32 i = si->si_cxix; i >= 0; i--) {
            context_entry *const cx = &si->si_cxstack[i];
            if (CxTYPE(cx) != CXt_SUB || !CxHASARGS(cx))
                continue;
            if (cx->aux_word & CXa_ARGS_ASIDE) {
                Tarq_cx_args_unstack(cx, si->si_stack);
                AV *const av = cx->u.sub.arg_array;
                /* the fill is the entry's while @_ is aside */
                SSize_t fill = cx->u.sub.args_fill;
                /* a call site of a known shape leaves its arguments as
                 * they are while nothing sees @_ */
                for (SSize_t j = 0; j <= fill; j++)
                    if (SV *const a = AvARRAY(av)[j])
                        SvTEMP_off(a);
                if (cx->aux_word & CXa_ARGS_UNSHIFTED) {
                    AvARRAY_set(av, AvARRAY(av) + 1);
                    AvMAX(av)--;
                    fill--;
                }
                AvFILLp(av) = fill;
                cx->aux_word &= (U16)~(CXa_ARGS_ASIDE | CXa_ARGS_UNSHIFTED);
                cx->u.sub.saved_args = GvAV(TQ_defgv);
                GvAV(TQ_defgv) = (AV *)SvREFCNT_inc_simple_NN((SV *)av);
            }
            return;
        }
    }
}

/* Restores the eval state the entry saved; the required name becomes a
 * mortal. */
void Tarq_cx_release_eval(context_entry *cx)
{
    TQ_in_eval = (U8)CxOLD_IN_EVAL(cx);
    TQ_eval_root = cx->u.eval.saved_eval_root;
    if (cx->u.eval.required_name) {
        Tarq_sv_2mortal(cx->u.eval.required_name);
        cx->u.eval.required_name = NULL;
    }
}

/* Fills the eval tail and aux_word of a freshly pushed eval entry. */
void Tarq_cx_push_evalinfo(context_entry *cx, U32 optype, SV *required_name)
{
    cx->aux_word = (U16)((TQ_in_eval & 0x7f) | (optype << 7));
    cx->u.eval.return_op = NULL;
    cx->u.eval.required_name = required_name;
    cx->u.eval.saved_eval_root = TQ_eval_root;
    cx->u.eval.eval_source = TQ_parser ? TQ_parser->linestr : NULL;
    cx->u.eval.cv = NULL;
    cx->u.eval.catch_frame = TQ_top_env;
}

/* Drops what a loop entry holds: the array of a foreach, the strings of
 * a string range.  Can run destructors. */
void Tarq_cx_release_loop(context_entry *cx)
{
    switch (CxTYPE(cx)) {
    case CXt_LOOP_LAZYSV:
        SvREFCNT_dec(cx->u.loop.state.lazysv.cur);
        SvREFCNT_dec(cx->u.loop.state.lazysv.end);
        cx->u.loop.state.lazysv.cur = cx->u.loop.state.lazysv.end = NULL;
        break;
    case CXt_LOOP_FOR:
        SvREFCNT_dec((SV *)cx->u.loop.state.for_ary.ary);
        cx->u.loop.state.for_ary.ary = NULL;
        break;
    default:
        break;
    }
}

/* Pops, with their per-kind cleanup, every entry above cxix (-1: all).
 * Header state is not restored: the caller does that from the entry it
 * stops at.  Can run destructors. */
void Tarq_dounwind(I32 cxix)
{
    if (!TQ_curstackinfo)
        return;
    while (cxstack_ix > cxix) {
        context_entry *const cx = &cxstack[cxstack_ix];
        switch (CxTYPE(cx)) {
        case CXt_SUBST:
            /* Popped first: freeing the pattern may run code. */
            Tarq_cx_set_top(cxstack_ix - 1);
            Tarq_rxres_discard(&cx->subst.rxres, cx->subst.rx);
            SvREFCNT_dec((SV *)cx->subst.rx);
            continue;
        case CXt_SUB:
            if (cx->kind & CXp_SUBSCOPE) {
                /* The call's own scope first, in the sub's pad, then the
                 * caller's pad and floor, as when the sub returns. */
                LEAVE_SCOPE(cx->u.sub.scope_base);
                Tarq_cx_sub_scope_end(cx);
            }
            Tarq_cx_release_sub(cx);
            break;
        case CXt_EVAL:
            Tarq_cx_release_eval(cx);
            break;
        case CXt_LOOP_FOR:
        case CXt_LOOP_PLAIN:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_LAZYIV:
            Tarq_cx_release_loop(cx);
            break;
        case CXt_FORMAT: {
            GV *const out = cx->u.format.saved_defout;
            Tarq_setdefout(out);
            SvREFCNT_dec((SV *)out);
            break;
        }
        default:
            break;
        }
        Tarq_cx_set_top(cxstack_ix - 1);
    }
}

/* ------------------------------------------------ context of the sub */

I32 Tarq_block_gimme(void)
{
    const I32 cxix = Tarq_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        return G_VOID;
    const U8 gimme = cxstack[cxix].gimme;
    if (gimme < G_VOID || gimme > G_ARRAY)
        Tarq_croak("panic: bad gimme: %d\n", (int)gimme);
    return gimme;
}

I32 Tarq_dowantarray(void)
{
    const I32 gimme = Tarq_block_gimme();
    return gimme == G_VOID ? G_SCALAR : gimme;
}

U32 Tarq_is_lvalue_sub(void)
{
    const I32 cxix = Tarq_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        return 0;
    const context_entry *cx = &cxstack[cxix];
    const CV *cv = CxTYPE(cx) == CXt_EVAL ? cx->u.eval.cv : cx->u.sub.cv;
    if (cx->aux_word && cv && (CvFLAGS(cv) & CVf_LVALUE))
        return cx->aux_word;
    return 0;
}

OP *Tarq_pp_wantarray(OP *op)
{
    dSP;
    EXTEND(sp, 1);
    const I32 cxix = Tarq_dopoptosub_at(cxstack, cxstack_ix);
    SV *res = &TQ_sv_undef;
    if (cxix >= 0) {
        if (cxstack[cxix].gimme == G_ARRAY)
            res = &TQ_sv_yes;
        else if (cxstack[cxix].gimme == G_SCALAR)
            res = &TQ_sv_no;
    }
    PUSHs(res);
    PUTBACK;
    return op->next;
}

/* ------------------------------------------------------------- goto */

/* The nesting that goto LABEL can re-enter on its way to a label. */
static constexpr int GOTO_DEPTH = 64;

/* The op tree searched in the previous step of goto's outward search;
 * the next, wider tree skips it. */
static OP *TQ_lastgotoprobe;

/* Searches the tree at o for the statement carrying label.  On the way
 * down it records in ops the ops that open the constructs entered and
 * the statements passed, NULL-terminated, so that the caller can re-enter
 * them.  Returns the statement, or NULL.  Dies when the path is longer
 * than the array. */
static OP *S_dofindlabel(OP *o, const char *label, STRLEN label_len, OP **ops, OP **limit)
{
    OP **const start = ops;
    if (ops >= limit)
        Tarq_croak("Target of goto is too deeply nested");
    switch (o->type) {
    case OP_LEAVE:
    case OP_SCOPE:
    case OP_LEAVELOOP:
    case OP_LEAVESUB:
    case OP_LEAVETRY:
        *ops++ = cUNOPx(o)->first;
        if (ops >= limit)
            Tarq_croak("Target of goto is too deeply nested");
        break;
    default:
        break;
    }
    *ops = NULL;
    if (!(o->flags & OPf_KIDS))
        return NULL;
    for (OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling) {
        if (kid->type == OP_NEXTSTATE || kid->type == OP_DBSTATE) {
            STRLEN len = 0;
            U32 flags = 0;
            const char *const have = Tarq_fetch_cop_label(((COP *)kid)->hints_hash, &len, &flags);
            if (have && len == label_len && memcmp(have, label, len) == 0)
                return kid;
        }
    }
    for (OP *kid = cUNOPx(o)->first; kid; kid = kid->sibling) {
        if (kid == TQ_lastgotoprobe)
            continue;
        if (kid->type == OP_NEXTSTATE || kid->type == OP_DBSTATE) {
            /* Only the last statement before a construct matters. */
            if (ops == start)
                *ops++ = kid;
            else if (ops[-1]->type == OP_NEXTSTATE || ops[-1]->type == OP_DBSTATE)
                ops[-1] = kid;
            else
                *ops++ = kid;
        }
        if (ops >= limit)
            Tarq_croak("Target of goto is too deeply nested");
        if (OP *const found = S_dofindlabel(kid, label, label_len, ops, limit))
            return found;
    }
    *ops = NULL;
    return NULL;
}

/* Copies n argument pointers into the array av (an @_ of a pad), growing
 * it when they do not fit. */
static void S_goto_fill_args(AV *av, SV **args, SSize_t n)
{
    if (n > AvMAX(av) + 1) {
        SV **ary = AvALLOC(av);
        if (AvARRAY(av) != ary) {
            AvMAX(av) += AvARRAY(av) - ary;
            AvARRAY(av) = ary;
        }
        if (n > AvMAX(av) + 1) {
            AvMAX(av) = n - 1;
            Renew(ary, n, SV *);
            AvALLOC(av) = ary;
            AvARRAY(av) = ary;
        }
    }
    if (n)
        Copy(args, AvARRAY(av), n, SV *);
    AvFILLp(av) = n - 1;
}

/* goto &sub: the running sub's call becomes a call of cv with the same
 * arguments, returning to the same caller.  Can die. */
static OP *S_goto_sub(CV *cv)
{
    Tarq_args_realize(); /* the @_ handed over */
    /* A declared but undefined sub: its glob's current sub, else its
     * package's AUTOLOAD. */
    while (!CvROOT(cv) && !CvISXSUB(cv)) {
        GV *const gv = CvGV(cv);
        if (!gv)
            Tarq_croak("Goto undefined subroutine");
        CV *const other = GvCV(gv);
        if (other && other != cv) {
            cv = other;
            continue;
        }
        const HEK *const hek = GvNAME_HEK(gv);
        GV *const autogv = Tarq_gv_autoload4(GvSTASH(gv), HEK_KEY(hek), (STRLEN)HEK_LEN(hek), 0);
        if (autogv && GvCV(autogv) && GvCV(autogv) != cv) {
            cv = GvCV(autogv);
            continue;
        }
        SV *const name = Tarq_sv_newmortal();
        Tarq_gv_efullname4(name, gv, NULL, true);
        Tarq_croak("Goto undefined subroutine &%-p", (void *)name);
    }

    const I32 cxix = Tarq_dopoptosub_at(cxstack, cxstack_ix);
    if (cxix < 0)
        Tarq_croak("Can't goto subroutine outside a subroutine");
    const context_entry *const found = &cxstack[cxix];
    if (CxTYPE(found) == CXt_EVAL)
        Tarq_croak(CxREALEVAL(found) ? "Can't goto subroutine from an eval-string"
                                     : "Can't goto subroutine from an eval-block");
    if (CxMULTICALL(found))
        Tarq_croak("Can't goto subroutine from a sort sub (or similar callback)");

    SvREFCNT_inc_simple_void_NN(cv);
    FREETMPS;
    /* A tied @_ hands over what it holds now: its elements are fetched
     * (into copies the new call owns) while the running call still
     * stands, since FETCH runs code of its own. */
    AV *fetched = NULL;
    if (CxTYPE(found) == CXt_SUB && CxHASARGS(found)) {
        AV *const args = found->u.sub.arg_array;
        if (SvRMAGICAL(args) && Tarq_mg_find((SV *)args, 'P')) {
            Tarq_sv_2mortal(SvREFCNT_inc_simple_NN((SV *)args));
            fetched = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
            const SSize_t n = Tarq_av_len(args) + 1;
            for (SSize_t i = 0; i < n; i++) {
                SV **const svp = Tarq_av_fetch(args, i, 0);
                Tarq_av_push(fetched, Tarq_newSVsv(svp ? *svp : &TQ_sv_undef));
            }
        }
    }
    if (cxix < cxstack_ix)
        Tarq_dounwind(cxix);
    if (CxTYPE(&cxstack[cxix]) == CXt_SUB) {
        Tarq_cx_store_kept_match(&cxstack[cxix]); /* the new call's body may match */
        /* the arguments go above the caller's base */
        Tarq_cx_sub_unstack(&cxstack[cxix], false);
    }
    context_entry *const cx = Tarq_cx_restore_top();
    SV **sp = TQ_stack_sp;
    const bool is_sub = CxTYPE(cx) == CXt_SUB;

    /* The arguments go on the stack above the entry's base. */
    SSize_t items = 0;
    bool reified = false;
    if (is_sub && CxHASARGS(cx)) {
        AV *av = cx->u.sub.arg_array;
        if (fetched) {
            /* the array's own elements are not the arguments any more */
            if (AvREAL(av))
                for (SSize_t i = 0; i <= AvFILLp(av); i++)
                    SvREFCNT_dec(AvARRAY(av)[i]);
            items = AvFILLp(fetched) + 1;
            EXTEND(sp, items + 1);
            if (items)
                Copy(AvARRAY(fetched), sp + 1, items, SV *);
            AvFILLp(fetched) = -1;
        } else {
            items = AvFILLp(av) + 1;
            EXTEND(sp, items + 1);
            if (items)
                Copy(AvARRAY(av), sp + 1, items, SV *);
        }
        AV *const cur = GvAV(TQ_defgv);
        GvAV(TQ_defgv) = cx->u.sub.saved_args;
        SvREFCNT_dec((SV *)cur);
        /* Emptied in place: the elements now live on the stack. */
        const SSize_t shifted = AvARRAY(av) - AvALLOC(av);
        if (shifted) {
            AvMAX(av) += shifted;
            AvARRAY(av) = AvALLOC(av);
        }
        AvFILLp(av) = -1;
        if (AvREAL(av) || SvMAGICAL(av)) {
            /* @_ owned its elements (the stack copies own them now), or
             * was tied: the sub's next call gets a fresh array. */
            reified = AvREAL(av) || fetched;
            SvREFCNT_dec((SV *)av);
            av = Tarq_newAV();
            if (items > 1)
                Tarq_av_extend(av, items - 1);
            AvREIFY_only(av);
            AvARRAY(cx->u.sub.old_pad)[0] = (SV *)av;
            cx->u.sub.arg_array = av;
        }
    } else if (CvISXSUB(cv)) {
        AV *const av = GvAV(TQ_defgv);
        items = av ? AvFILLp(av) + 1 : 0;
        EXTEND(sp, items + 1);
        for (SSize_t i = 0; i < items; i++)
            sp[i + 1] = AvARRAY(av)[i] ? AvARRAY(av)[i] : &TQ_sv_undef;
    }
    SV **const mark = sp;
    sp += items;

    CV *scope_ref = NULL; /* keeps the old sub alive while its scope is left */
    if (is_sub && cx->u.sub.cv) {
        CV *const old = cx->u.sub.cv;
        CvDEPTH(old) = cx->u.sub.old_depth;
        if (!CvDEPTH(old)) {
            if (cx->kind & CXp_SUBSCOPE)
                scope_ref = old;
            else
                SvREFCNT_dec((SV *)old);
        }
        cx->u.sub.cv = NULL;
    }

    /* Empty the call's scope (its pad, its temporaries floor), then open
     * it again for the new call. */
    TQ_stack_sp = sp;
    LEAVE_SCOPE(is_sub ? cx->u.sub.scope_base : TQ_scopestack[TQ_scopestack_ix - 1]);
    if (is_sub)
        Tarq_cx_sub_scope_end(cx);
    SvREFCNT_dec((SV *)scope_ref);
    SAVETMPS;
    SAVEFREESV(cv);

    if (CvISXSUB(cv)) {
        OP *const retop = cx->u.sub.return_op;
        const U8 gimme = cx->gimme;
        const bool inargs = (cx->aux_word & OPpENTERSUB_INARGS) != 0;
        if (reified)
            for (SSize_t i = 1; i <= items; i++)
                Tarq_sv_2mortal(mark[i]);
        (void)Tarq_cx_pop();
        TQ_curpm = cx->old_match;
        PUSHMARK(mark);
        I32 markix = (I32)(mark - TQ_stack_base);
        CvXSUB(cv)(cv);
        const I32 first_ix = markix + 1;
        if (gimme == G_SCALAR && ++markix != TQ_stack_sp - TQ_stack_base) {
            SV **const slot = TQ_stack_base + markix;
            *slot = markix > TQ_stack_sp - TQ_stack_base ? &TQ_sv_undef : *TQ_stack_sp;
            TQ_stack_sp = slot;
        }
        if (inargs) /* as entersub does */
            Tarq_hold_values(TQ_stack_base + first_ix, TQ_stack_sp + 1);
        if (is_sub)
            LEAVE_SCOPE(cx->u.sub.scope_base);
        else
            LEAVE;
        return retop;
    }

    /* The entry is reused for the new sub. */
    PADLIST *const padlist = CvPADLIST(cv);
    cx->u.sub.cv = cv;
    cx->u.sub.old_depth = CvDEPTH(cv);
    const I32 depth = ++CvDEPTH(cv);
    if (depth == 1) {
        SvREFCNT_inc_simple_void_NN(cv);
    } else {
        if (depth == 100 && ckWARN(WARN_RECURSION))
            Tarq_sub_crush_depth(cv);
        Tarq_pad_push(padlist, depth);
    }
    SAVECOMPPAD();
    TQ_comppad = (AV *)PadlistARRAY(padlist)[depth];
    TQ_curpad = AvARRAY(TQ_comppad);
    if (CxHASARGS(cx)) {
        AV *const av = (AV *)TQ_curpad[0];
        if (AvREAL(av)) {
            Tarq_av_clear(av);
            AvREIFY_only(av);
        }
        cx->u.sub.saved_args = GvAV(TQ_defgv);
        GvAV(TQ_defgv) = (AV *)SvREFCNT_inc_simple_NN((SV *)av);
        cx->u.sub.arg_array = av;
        cx->u.sub.old_pad = TQ_comppad;
        S_goto_fill_args(av, mark + 1, items);
        if (reified)
            AvREAL_only(av);
        for (SSize_t i = 1; i <= items; i++)
            if (mark[i])
                SvTEMP_off(mark[i]);
    }
    if (TQ_tarqdb & 0x01) {
        Tarq_get_db_sub(NULL, cv);
        if (TQ_tarqdb & 0x80) {
            CV *const gotocv = Tarq_get_cvn_flags("DB::goto", 8, 0);
            if (gotocv) {
                PUSHMARK(TQ_stack_sp);
                (void)Tarq_call_sv((SV *)gotocv, G_SCALAR | G_NODEBUG);
                TQ_stack_sp = sp;
            }
        }
    }
    TQ_stack_sp = sp;
    return CvSTART(cv);
}

/* goto LABEL: finds the labelled statement, innermost constructs first,
 * unwinds the contexts between and re-enters the constructs that enclose
 * the label.  Returns the statement.  Can die. */
static OP *S_goto_label(const char *label, STRLEN label_len)
{
    OP *entry_path[GOTO_DEPTH];
    entry_path[0] = NULL;
    TQ_lastgotoprobe = NULL;
    bool leaves_eval = false, inside_block = false;
    I32 outer_eval = -1;
    OP *target = NULL;
    I32 ix;
    for (ix = cxstack_ix; ix >= 0; ix--) {
        context_entry *const cx = &cxstack[ix];
        OP *probe = NULL;
        switch (CxTYPE(cx)) {
        case CXt_EVAL:
            leaves_eval = true;
            if (!CxTRYBLOCK(cx)) {
                probe = outer_eval >= 0 ? cxstack[outer_eval].u.eval.saved_eval_root : TQ_eval_root;
                outer_eval = ix;
                break;
            }
            [[fallthrough]];
        case CXt_LOOP_FOR:
        case CXt_LOOP_PLAIN:
        case CXt_LOOP_LAZYSV:
        case CXt_LOOP_LAZYIV:
        case CXt_GIVEN:
        case CXt_WHEN:
            probe = cx->old_statement ? cx->old_statement->sibling : NULL;
            break;
        case CXt_SUBST:
            continue;
        case CXt_BLOCK:
            if (ix) {
                probe = cx->old_statement ? cx->old_statement->sibling : NULL;
                inside_block = true;
            } else {
                probe = TQ_main_root;
            }
            break;
        case CXt_SUB:
            if (CvDEPTH(cx->u.sub.cv) && !CxMULTICALL(cx)) {
                probe = CvROOT(cx->u.sub.cv);
                break;
            }
            Tarq_croak("Can't \"goto\" out of a pseudo block");
        case CXt_FORMAT:
        case CXt_NULL:
            Tarq_croak("Can't \"goto\" out of a pseudo block");
        default:
            if (ix)
                Tarq_croak("panic: goto");
            probe = TQ_main_root;
            break;
        }
        if (probe) {
            target = S_dofindlabel(probe, label, label_len, entry_path, entry_path + GOTO_DEPTH);
            if (target)
                break;
        }
        TQ_lastgotoprobe = probe;
    }
    if (!target)
        Tarq_croak("Can't find label %s", label);

    const bool has_path = entry_path[0] && entry_path[1];
    if (leaves_eval && has_path)
        for (OP **p = entry_path + 1; *p; p++)
            if ((*p)->type == OP_ENTERITER)
                Tarq_croak("Can't \"goto\" into the middle of a foreach loop");
    int start_ix = 1;
    if (has_path) {
        if (entry_path[1]->type == OP_ENTER && inside_block)
            start_ix = 2;
        if (entry_path[start_ix])
            Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of \"goto\" to jump into a construct is deprecated");
    }

    if (ix < cxstack_ix) {
        Tarq_dounwind(ix);
        context_entry *const cx = Tarq_cx_restore_top();
        LEAVE_SCOPE(TQ_scopestack[cx->old_scope_ix]);
    }

    if (has_path) {
        OP *const oldop = TQ_op;
        for (OP **p = entry_path + start_ix; *p; p++) {
            TQ_op = *p;
            if (TQ_op->type == OP_ENTERITER)
                Tarq_croak("Can't \"goto\" into the middle of a foreach loop");
            (void)TQ_op->ppaddr(TQ_op);
        }
        TQ_op = oldop;
    }
    return target;
}

/* goto and dump. */
OP *Tarq_pp_goto(OP *op)
{
    const bool is_dump = TQ_op->type == OP_DUMP;
    const char *label = NULL;
    STRLEN label_len = 0;
    if (TQ_op->flags & OPf_STACKED) {
        dSP;
        SV *const sv = POPs;
        PUTBACK;
        if (SvROK(sv) && SvTYPE(SvRV(sv)) == SVt_PVCV)
            return S_goto_sub((CV *)SvRV(sv));
        label = SvPV_const(sv, label_len);
        if (!label_len && !is_dump)
            Tarq_croak("goto must have label");
    } else if (TQ_op->flags & OPf_SPECIAL) {
        if (!is_dump)
            Tarq_croak("goto must have label");
    } else {
        label = cPVOPx(TQ_op)->pv;
        label_len = strlen(label);
    }
    OP *target = NULL;
    if (label && label_len)
        target = S_goto_label(label, label_len);
    if (is_dump) {
        TQ_restartop = target;
        TQ_do_undump = 1;
        Tarq_my_unexec();
        TQ_restartop = NULL;
        TQ_do_undump = 0;
    }
    return target;
}

/* ---------------------------------------------------------- plain blocks */

/* Copies the values a block leaves down to above base_sp by its context:
 * nothing for void; one value (undef when none) for scalar; every value
 * for list.  Values whose flags include any of keep pass unchanged, the
 * others become mortal copies.  Returns the new stack pointer. */
static SV **S_adjust_results(SV **base_sp, SV **sp, U8 gimme, U32 keep)
{
    if (gimme == G_VOID)
        return base_sp;
    if (gimme == G_SCALAR) {
        if (sp > base_sp) {
            SV *top = *sp;
            base_sp[1] = (SvFLAGS(top) & keep) ? top : Tarq_sv_mortalcopy(top);
        } else {
            sp = base_sp;
            EXTEND(sp, 1);
            base_sp = sp;
            base_sp[1] = &TQ_sv_undef;
        }
        return base_sp + 1;
    }
    for (SV **p = base_sp + 1; p <= sp; p++) {
        if (!(SvFLAGS(*p) & keep)) {
            *p = Tarq_sv_mortalcopy(*p);
            TQ_tainted = false;
        }
    }
    return sp;
}

OP *Tarq_pp_enter(OP *op)
{
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme) {
        if (cxstack_ix < 0)
            gimme = G_SCALAR;
        else if (op->flags & OPf_SPECIAL)
            gimme = (U8)Tarq_block_gimme();
        else
            gimme = cxstack[cxstack_ix].gimme;
    }
    ENTER;
    SAVETMPS;
    (void)Tarq_cx_push(CXt_BLOCK, TQ_stack_sp, gimme);
    return TQ_op->next; /* (read back after the calls, see S_free_temps_op) */
}

/* A do block's entry with values waiting below it that a call in the
 * block could free: they are held first, below the block's temporaries
 * (see Tarq_pp_pushmark_hold). */
OP *Tarq_pp_enter_hold(OP *op)
{
    Tarq_hold_waiting(op->targ);
    return Tarq_pp_enter(op);
}

OP *Tarq_pp_leave(OP *op)
{
    if (op->flags & OPf_SPECIAL)
        cxstack[cxstack_ix].old_match = TQ_curpm;
    context_entry *const cx = Tarq_cx_pop();
    PMOP *const old_match = cx->old_match;
    U8 gimme = (U8)(op->flags & OPf_WANT);
    if (!gimme)
        gimme = cxstack_ix >= 0 ? cx->gimme : (U8)G_SCALAR;
    TQ_tainted = false;
    TQ_stack_sp = S_adjust_results(TQ_stack_base + cx->old_stack_ix, TQ_stack_sp, gimme, SVs_TEMP | SVs_PADTMP);
    TQ_curpm = old_match;
    if (TQ_UNLIKELY(TQ_op == TQ_main_root) && TQ_tarq_destruct_level == 0) {
        /* The main program's own scope, left for the last time. */
        TQ_exit_unwinding_main = true;
        LEAVE;
        TQ_exit_unwinding_main = false;
    } else {
        LEAVE;
    }
    return TQ_op->next; /* (read back after the calls, see S_free_temps_op) */
}

/* ------------------------------------------------------------- eval */

/* $@, created when its glob has no scalar yet; NULL before the glob
 * exists.  Borrowed. */
static SV *S_errsv(void)
{
    if (!TQ_errgv || !GvGP(TQ_errgv))
        return NULL;
    if (!GvSV(TQ_errgv))
        GvSV(TQ_errgv) = Tarq_newSV(0);
    return GvSV(TQ_errgv);
}

/* A read-only $@ is replaced by a new empty string; any other becomes the
 * empty string with only its string flags, losing its magic. */
void Tarq_clear_errsv(void)
{
    if (!TQ_errgv || !GvGP(TQ_errgv))
        return;
    SV *err = GvSV(TQ_errgv);
    if (!err) {
        GvSV(TQ_errgv) = Tarq_newSVpvn("", 0);
        return;
    }
    if (SvREADONLY(err)) {
        SvREFCNT_dec(err);
        GvSV(TQ_errgv) = Tarq_newSVpvn("", 0);
        return;
    }
    Tarq_sv_setpvn(err, "", 0);
    if (SvMAGICAL(err))
        Tarq_mg_free(err);
    SvFLAGS(err) &= ~(U32)(SVf_OK & ~(SVf_POK | SVp_POK));
    SvFLAGS(err) &= ~(U32)(SVf_UTF8 | SVf_IVisUV);
}

/* Opens an eval-block frame: a scope with raised temporaries floor and a
 * CXt_EVAL|CXp_TRYBLOCK entry; $@ is cleared unless G_KEEPERR.  Can die
 * only on memory. */
void Tarq_create_eval_scope(U32 flags)
{
    U8 gimme = TQ_op ? (U8)(TQ_op->flags & OPf_WANT) : 0;
    if (!gimme)
        gimme = (U8)Tarq_block_gimme();
    ENTER;
    SAVETMPS;
    context_entry *const cx = Tarq_cx_push(CXt_EVAL | CXp_TRYBLOCK, TQ_stack_sp, gimme);
    Tarq_cx_push_evalinfo(cx, TQ_op ? TQ_op->type : 0, NULL);
    TQ_in_eval = EVAL_INEVAL;
    if (flags & G_KEEPERR)
        TQ_in_eval |= EVAL_KEEPERR;
    else
        Tarq_clear_errsv();
    if (flags & G_FAKINGEVAL)
        TQ_eval_root = TQ_op;
}

/* Closes the frame Tarq_create_eval_scope opened; $@ is left alone. */
void Tarq_delete_eval_scope(void)
{
    context_entry *const cx = Tarq_cx_pop();
    Tarq_cx_release_eval(cx);
    TQ_curpm = cx->old_match;
    LEAVE;
}

/* A nested run loop in a frame of its own, for an eval started while the
 * innermost frame must catch: a die caught by this eval resumes here
 * rather than in an outer loop.  Returns NULL when the nested run ends;
 * passes any other jump outward. */
OP *Tarq_docatch(OP *o)
{
    OP *const oldop = TQ_op;
    int ret;
    dJMPENV;
    TQ_op = o;
    JMPENV_PUSH(ret);
    if (ret == 0)
        cxstack[cxstack_ix].u.eval.catch_frame = &cur_env;
    for (;;) {
        if (ret == 0) {
            TQ_runops();
            break;
        }
        /* The eval die_where just popped sits just above the top. */
        if (ret == 3 && TQ_restartop && cxstack[cxstack_ix + 1].u.eval.catch_frame == &cur_env) {
            TQ_op = TQ_restartop;
            TQ_restartop = NULL;
            ret = 0;
            continue;
        }
        JMPENV_POP;
        TQ_op = oldop;
        if (!TQ_top_env->je_prev) {
            if (ret == 2)
                exit(TQ_statusvalue);
            ssize_t w = write(2, "panic: top_env\n", 15);
            (void)w;
            _exit(1);
        }
        JMPENV_JUMP(ret);
    }
    JMPENV_POP;
    TQ_op = oldop;
    return NULL;
}

OP *Tarq_pp_entertry(OP *op)
{
    Tarq_create_eval_scope(0);
    cxstack[cxstack_ix].u.eval.return_op = cLOGOPx(TQ_op)->other->next;
    if (TQ_top_env->je_mustcatch)
        return Tarq_docatch(TQ_op->next);
    return TQ_op->next;
}

/* An eval block's entry, holding first (see Tarq_pp_enter_hold). */
OP *Tarq_pp_entertry_hold(OP *op)
{
    Tarq_hold_waiting(TQ_op->targ);
    return Tarq_pp_entertry(TQ_op);
}

OP *Tarq_pp_leavetry(OP *op)
{
    context_entry *const cx = Tarq_cx_pop();
    Tarq_cx_release_eval(cx);
    PMOP *const old_match = cx->old_match;
    TQ_tainted = false;
    TQ_stack_sp =
        S_adjust_results(TQ_stack_base + cx->old_stack_ix, TQ_stack_sp, cx->gimme, SVs_TEMP | SVs_PADTMP);
    TQ_curpm = old_match;
    LEAVE;
    Tarq_clear_errsv();
    return TQ_op->next;
}

/* An error raised while EVAL_KEEPERR is set goes onto the end of $@
 * after "\t(in cleanup) " and is warned, unless $@ already ends with it. */
static void S_append_cleanup_error(SV *err, SV *msv)
{
    STRLEN mlen;
    const char *m = SvPV(msv, mlen);
    if (SvROK(err)) {
        /* The pending error is an exception object: it stays, and the
         * later error is only reported. */
        Tarq_ck_warner(packWARN(WARN_MISC), "\t(in cleanup) %s", m);
        return;
    }
    if (!SvPOK(err)) {
        Tarq_sv_setpvn(err, "", 0);
    } else if (SvCUR(err) >= mlen + 14) {
        const char *tail = SvPVX(err) + SvCUR(err) - mlen;
        if (mlen && tail[0] == m[0] && strcmp(tail, m) == 0)
            return;
    }
    const STRLEN start = SvCUR(err);
    SvGROW(err, SvCUR(err) + 15 + mlen);
    Tarq_sv_catpvn_flags(err, "\t(in cleanup) ", 14, 0);
    Tarq_sv_catpvn_flags(err, m, mlen, 0);
    Tarq_ck_warner(packWARN(WARN_MISC), "%s", SvPVX(err) + start);
}

/* Delivers a fatal error.  msv is the message, or NULL when $@ already
 * holds the exception.  Inside an eval it becomes $@ and the innermost
 * eval resumes at the op after it (a code-3 jump); outside any eval the
 * message is written to standard error and the failure exit runs.  Never
 * returns. */
void Tarq_die_where(SV *msv)
{
    if (TQ_in_eval) {
        SV *const err = S_errsv();
        if (msv && err) {
            if (TQ_in_eval & EVAL_KEEPERR) {
                S_append_cleanup_error(err, msv);
            } else {
                STRLEN len;
                const char *m = SvPV(msv, len);
                Tarq_sv_setpvn(err, m, len);
                if (SvUTF8(msv))
                    SvUTF8_on(err);
            }
        }
        I32 cxix = Tarq_dopoptoeval(cxstack_ix);
        while (cxix < 0 && TQ_curstackinfo->si_prev) {
            Tarq_dounwind(-1);
            Tarq_pop_stackinfo();
            cxix = Tarq_dopoptoeval(cxstack_ix);
        }
        if (cxix >= 0) {
            Tarq_dounwind(cxix);
            context_entry *const cx = Tarq_cx_pop();
            SV *const required = CxOLD_OP_TYPE(cx) == OP_REQUIRE ? cx->u.eval.required_name : NULL;
            Tarq_cx_release_eval(cx);
            TQ_curpm = cx->old_match;
            if (required) {
                /* The file is recorded as failed, so that requiring it
                 * again says so.  (The name is a mortal now.) */
                STRLEN nlen;
                const char *name = SvPV_const(required, nlen);
                (void)Tarq_hv_common_key_len(GvHVn(TQ_incgv), name, (I32)nlen, HV_FETCH_ISSTORE, &TQ_sv_undef, 0);
            }
            SV **sp = TQ_stack_base + cx->old_stack_ix;
            if (cx->gimme == G_SCALAR) {
                EXTEND(sp, 1);
                *++sp = &TQ_sv_undef;
            }
            TQ_stack_sp = sp;
            Tarq_pop_scope();
            TQ_curcop = cx->old_statement;
            if (CxOLD_OP_TYPE(cx) == OP_REQUIRE) {
                SV *e = S_errsv();
                const char *text = e && SvCUR(e) ? SvPV_nolen(e) : "Unknown error\n";
                Tarq_die("%sCompilation failed in require", text);
            }
            TQ_restartop = cx->u.eval.return_op;
            if (!TQ_top_env->je_prev) {
                ssize_t w = write(2, "panic: top_env\n", 15);
                (void)w;
                _exit(1);
            }
            JMPENV_JUMP(3);
        }
    }
    SV *const text = msv ? msv : S_errsv();
    if (text) {
        const int eno = errno;
        Tarq_write_to_stderr(text);
        errno = eno;
    }
    Tarq_my_failure_exit();
}

/* --------------------------------------------- the running code value */

CV *Tarq_find_runcv(U32 *seq_out)
{
    if (seq_out)
        *seq_out = TQ_curcop ? TQ_curcop->cop_seq : 0;
    for (stackinfo *si = TQ_curstackinfo; si; si = si->si_prev) {
        for (I32 ix = si->si_cxix; ix >= 0; ix--) {
            const context_entry *cx = &si->si_cxstack[ix];
            if (CxTYPE(cx) == CXt_SUB || CxTYPE(cx) == CXt_FORMAT) {
                CV *const cv = cx->u.sub.cv;
                /* An eval run by the debugger sees the lexicals of the
                 * code being debugged, not those of the debugger. */
                if (seq_out && TQ_debstash && cv && CvSTASH(cv) == TQ_debstash) {
                    *seq_out = cx->old_statement ? cx->old_statement->cop_seq : 0;
                    continue;
                }
                return cv;
            }
            if (CxTYPE(cx) == CXt_EVAL && !CxTRYBLOCK(cx))
                return TQ_compcv;
        }
    }
    return TQ_main_cv;
}

/* Records one compile-time error: onto $@ inside an eval, onto
 * TQ_errors when that collects them, else as a warning. */
void Tarq_qerror(SV *err)
{
    SV *errsv;
    if (TQ_in_eval && (errsv = S_errsv()) != NULL)
        Tarq_sv_catsv_flags(errsv, err, SV_GMAGIC);
    else if (TQ_errors)
        Tarq_sv_catsv_flags(TQ_errors, err, SV_GMAGIC);
    else
        Tarq_warn("%-p", (void *)err);
    if (TQ_parser)
        ++TQ_parser->error_count;
}

/* ------------------------------------------- run-time compilation */

/* Counts string evals and pattern code blocks; names their sources. */
U32 TQ_evalseq = 0;

/* The compiling statement's warnings become a copy of ws (saved first;
 * the special values are shared). */
static void S_take_warnings(U32 *ws)
{
    Tarq_save_pushptr((void *)TQ_compiling.warnings, SAVEt_COMPILE_WARNINGS);
    if (!specialWARN(ws)) {
        const size_t size = sizeof(U32) + *ws;
        U32 *copy = (U32 *)Tarq_safesysmalloc(size);
        memcpy(copy, ws, size);
        ws = copy;
    }
    TQ_compiling.warnings = ws;
}

/* Compiles the text the running parser holds in the eval entry on top of
 * the context stack.  On success the entry and the caller's scope stay;
 * on failure both are gone, undef is on the stack and false returned (a
 * require dies instead).  startop, when given, receives the root (code
 * blocks).  Can die. */
static bool S_doeval(U8 gimme, OP **startop, CV *outside, U32 seq)
{
    OP *const saved_op = TQ_op;
    TQ_in_eval = (saved_op && saved_op->type == OP_REQUIRE) ? (U8)(EVAL_INREQUIRE | (TQ_in_eval & EVAL_INEVAL))
                                                           : (U8)EVAL_INEVAL;
    dSP;
    PUSHMARK(sp);

    SAVESPTR(TQ_compcv);
    TQ_compcv = (CV *)Tarq_newSV_type(SVt_PVCV);
    CvFLAGS(TQ_compcv) |= CVf_UNIQUE;
    cxstack[cxstack_ix].u.eval.cv = TQ_compcv;
    CvOUTSIDE_SEQ(TQ_compcv) = seq;
    CvOUTSIDE(TQ_compcv) = outside ? (CV *)SvREFCNT_inc((SV *)outside) : NULL;
    CvPADLIST(TQ_compcv) = Tarq_pad_new(padnew_SAVE);
    SAVEMORTALIZESV(TQ_compcv);
    TQ_op = NULL;

    if (TQ_curcop && TQ_curcop->stash && TQ_curcop->stash != TQ_curstash) {
        SAVESPTR(TQ_curstash);
        TQ_curstash = TQ_curcop->stash;
    }
    SAVESPTR(TQ_beginav);
    TQ_beginav = (AV *)Tarq_newSV_type(SVt_PVAV);
    SAVEFREESV(TQ_beginav);
    SAVESPTR(TQ_unitcheckav);
    TQ_unitcheckav = (AV *)Tarq_newSV_type(SVt_PVAV);
    SAVEFREESV(TQ_unitcheckav);

    TQ_eval_root = NULL;
    /* the start of an earlier compile (its ops may be gone) is not this
     * one's: `$[` in a call's arguments reads it */
    SAVEVPTR(TQ_eval_start);
    TQ_eval_start = NULL;
    TQ_curcop = &TQ_compiling;
    if (saved_op && saved_op->type != OP_REQUIRE && (saved_op->flags & OPf_SPECIAL))
        TQ_in_eval |= EVAL_KEEPERR;
    else
        Tarq_clear_errsv();

    const bool failed = Tarq_yyparse() != 0 || TQ_parser->error_count || !TQ_eval_root;
    if (failed) {
        TQ_op = saved_op;
        if (TQ_eval_root) {
            Tarq_op_free(TQ_eval_root);
            TQ_eval_root = NULL;
        }
        TQ_eval_start = NULL;
        SP = TQ_stack_base + POPMARK;
        PUTBACK;
        U32 optype = 0;
        SV *required = NULL;
        if (!startop) {
            context_entry *const cx = Tarq_cx_pop();
            optype = CxOLD_OP_TYPE(cx);
            required = cx->u.eval.required_name;
            if (required)
                SvREFCNT_inc(required);
            Tarq_cx_release_eval(cx);
            TQ_curpm = cx->old_match;
        }
        Tarq_lex_end();
        Tarq_pop_scope();
        SV *const err = GvSV(TQ_errgv);
        if (optype == OP_REQUIRE) {
            if (required) {
                STRLEN len;
                const char *name = SvPV_const(required, len);
                (void)Tarq_hv_common_key_len(GvHVn(TQ_incgv), name, (I32)len, HV_FETCH_ISSTORE, &TQ_sv_undef, 0);
                Tarq_sv_2mortal(required);
            }
            STRLEN elen;
            const char *e = SvPV_const(err, elen);
            Tarq_croak("%sCompilation failed in require", elen ? e : "Unknown error\n");
        }
        if (required)
            SvREFCNT_dec(required);
        if (startop) {
            context_entry *const cx = Tarq_cx_pop();
            Tarq_cx_release_eval(cx);
            STRLEN elen;
            const char *e = SvPV_const(err, elen);
            Tarq_croak("%sCompilation failed in regexp", elen ? e : "Unknown error\n");
        }
        if (!SvOK(err) || !SvCUR(err))
            Tarq_sv_setpvn(err, "Compilation error", 17);
        SPAGAIN;
        XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return false;
    }
    TQ_compiling.line = 0;
    if (startop)
        *startop = TQ_eval_root;
    else
        SAVEFREEOP(TQ_eval_root);
    if (gimme == G_VOID)
        Tarq_scalarvoid(TQ_eval_root);
    else if (gimme == G_ARRAY)
        Tarq_list(TQ_eval_root);
    else
        Tarq_scalar(TQ_eval_root);
    if (TQ_unitcheckav && AvFILLp(TQ_unitcheckav) >= 0 && !TQ_compile_only)
        Tarq_call_list(TQ_scopestack_ix, TQ_unitcheckav);
    CvDEPTH(TQ_compcv) = 1;
    SP = TQ_stack_base + POPMARK;
    PUTBACK;
    TQ_op = saved_op;
    TQ_parser->lex_state = 11; /* not parsing any more */
    return true;
}

/* Installs the file glob of the code being compiled (the name without
 * its "_<" prefix); the old one is restored at scope exit. */
static void S_set_compiling_file(const char *name)
{
    SAVEGENERICSV(TQ_compiling.filegv);
    TQ_compiling.filegv = (GV *)SvREFCNT_inc((SV *)Tarq_gv_fetchfile(name));
}

/* Stores the lines of the text in sv (each up to and including its
 * newline; the last may lack one) into array from index 1, for the
 * debugger's view of an eval's source. */
static void S_save_lines(AV *array, SV *sv)
{
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    const char *const send = s + len;
    I32 line = 1;
    while (s < send) {
        const char *nl = (const char *)memchr(s, '\n', (size_t)(send - s));
        const char *const t = nl ? nl + 1 : send;
        SV *const tmp = Tarq_newSV_type(SVt_PVMG);
        Tarq_sv_setpvn(tmp, s, (STRLEN)(t - s));
        (void)Tarq_av_store(array, line++, tmp);
        s = t;
    }
}

/* The name of a run-time compilation's file: "(eval N)" (the counter taken
 * first), or "(eval N)[FILE:LINE]" when the debugger asks for located
 * names.  prefix goes in front of "eval" (the code-block form).  Returns a
 * new mortal holding "_<" and the name. */
static SV *S_eval_file_name(const char *prefix)
{
    const unsigned long seq = (unsigned long)++TQ_evalseq;
    const COP *const cop = TQ_curcop;
    if ((TQ_tarqdb & 0x100) && cop && cop->line) {
        GV *const fgv = cop->filegv;
        SV *const fname = fgv && GvGP(fgv) ? GvSV(fgv) : NULL;
        return Tarq_sv_2mortal(Tarq_newSVpvf("_<(%seval %lu)[%s:%ld]", prefix, seq,
                                             fname && SvPOK(fname) ? SvPVX(fname) : "", (long)cop->line));
    }
    return Tarq_sv_2mortal(Tarq_newSVpvf("_<(%s%seval %lu)", prefix, *prefix ? "_" : "", seq));
}

OP *Tarq_pp_hintseval(OP *op)
{
    dSP;
    EXTEND(sp, 1);
    PUSHs(Tarq_sv_2mortal((SV *)Tarq_hv_copy_hints_hv((HV *)cSVOPx_sv(TQ_op))));
    PUTBACK;
    return TQ_op->next;
}

/* The op a code block compiled at run time is compiled under: an entereval
 * with no flags, so that it keeps no error and is no require. */
static constinit OP S_compile_2op_op = {};

/* Compiles a code block (S_doeval) in a frame of its own, the eval entry
 * on top of the context stack catching here.  A die during the compile (an
 * unknown character, a BEGIN block that dies) unwinds to that entry and
 * its scope and comes back with code 3 and the error in $@: false then.
 * A die that an outer eval catches, and an exit, go on outward. */
static bool S_compile_2op_caught(CV *outside, U32 seq, OP **startop)
{
    int ret;
    dJMPENV;
    JMPENV_PUSH(ret);
    if (ret == 0) {
        cxstack[cxstack_ix].u.eval.catch_frame = &cur_env;
        (void)S_doeval(G_SCALAR, startop, outside, seq);
    }
    JMPENV_POP;
    if (ret == 0)
        return true;
    /* The entry die_where just popped sits just above the top. */
    if (ret == 3 && cxstack[cxstack_ix + 1].u.eval.catch_frame == &cur_env)
        return false;
    JMPENV_JUMP(ret);
}

/* Compiles the text of a pattern's code block.  *startop receives the
 * root (nulled, so that the block runs without leaving an eval), *padp the
 * block's pad (one reference); returns the first op to run.  code names
 * the caller in the file name ("re").  Dies "%sCompilation failed in
 * regexp" when the text does not compile. */
OP *Tarq_sv_compile_2op(SV *sv, OP **startop, const char *code, AV **padp)
{
    dSP;
    const I32 stack_ix = (I32)(sp - TQ_stack_base);
    const bool runtime = TQ_curcop != &TQ_compiling;
    ENTER;
    Tarq_lex_start(sv, NULL, false);
    SAVETMPS;
    if (!runtime) {
        SAVESPTR(TQ_compiling.stash);
        TQ_compiling.stash = TQ_curstash;
    }
    char prefix[11];
    snprintf(prefix, sizeof prefix, "%.10s", code ? code : "");
    SV *const full = S_eval_file_name(prefix);
    S_set_compiling_file(SvPVX(full) + 2);
    SAVEI32(TQ_compiling.line);
    TQ_compiling.line = 1;
    Tarq_save_delete(TQ_defstash, Tarq_savepvn(SvPVX(full), SvCUR(full)), (I32)SvCUR(full));
    SAVEHINTS();
    SAVEVPTR(TQ_op);
    CV *runcv = NULL;
    if (runtime) {
        runcv = Tarq_find_runcv(NULL);
        S_compile_2op_op.type = OP_ENTEREVAL;
        TQ_op = &S_compile_2op_op;
    }
    context_entry *const cx =
        Tarq_cx_push((U8)(runtime ? (CXt_EVAL | CXp_REAL) : CXt_EVAL), TQ_stack_base + stack_ix, G_VOID);
    Tarq_cx_push_evalinfo(cx, OP_ENTEREVAL, NULL);
    if (!S_compile_2op_caught(runtime ? runcv : TQ_compcv, runtime ? TQ_curcop->cop_seq : TQ_cop_seqmax, startop)) {
        /* The block's entry and this function's scope are gone; the
         * error is in $@, as a syntax error's would be. */
        Tarq_lex_end();
        STRLEN elen;
        const char *e = SvPV_const(GvSV(TQ_errgv), elen);
        Tarq_croak("%sCompilation failed in regexp", elen ? e : "Unknown error\n");
    }
    context_entry *const done = Tarq_cx_pop();
    Tarq_cx_release_eval(done);
    TQ_curpm = done->old_match;
    OP *const root = *startop;
    root->type = OP_NULL;
    root->ppaddr = TQ_ppaddr[OP_NULL];
    Tarq_lex_end();
    *padp = (AV *)SvREFCNT_inc((SV *)TQ_comppad);
    OP *const start = TQ_eval_start; /* (leaving the scope restores the one before) */
    LEAVE;
    if (!runtime)
        TQ_compiling.hints = TQ_hints;
    return start;
}

OP *Tarq_pp_entereval(OP *op)
{
    U8 gimme = (U8)(TQ_op->flags & OPf_WANT);
    if (!gimme)
        gimme = (U8)Tarq_block_gimme();
    dSP;
    HV *saved_hh = NULL;
    if (TQ_op->private_ & 0x2)
        saved_hh = (HV *)SvREFCNT_inc(POPs);
    SV *const text = POPs;
    PUTBACK;
    if (Tarq_sv_tainted(text)) {
        TQ_tainted = true;
        if (TQ_tainting)
            Tarq_taint_proper(NULL, "eval");
    }
    const U32 sub_gen = TQ_breakable_sub_gen;
    ENTER;
    Tarq_lex_start(text, NULL, false);
    SAVETMPS;
    SV *const full = S_eval_file_name("");
    S_set_compiling_file(SvPVX(full) + 2);
    SAVEI32(TQ_compiling.line);
    TQ_compiling.line = 1;
    SAVEHINTS();
    TQ_hints = TQ_op->targ;
    if (saved_hh) {
        SvREFCNT_dec((SV *)GvHV(TQ_hintgv));
        GvHV(TQ_hintgv) = saved_hh;
    }
    S_take_warnings(TQ_curcop->warnings);
    Tarq_refcounted_he_free(TQ_compiling.hints_hash);
    TQ_compiling.hints_hash = TQ_curcop->hints_hash;
    if (TQ_compiling.hints_hash && Tarq_fetch_cop_label(TQ_compiling.hints_hash, NULL, NULL))
        TQ_compiling.hints_hash = TQ_compiling.hints_hash->refcounted_he_next; /* a label */
    if (TQ_compiling.hints_hash)
        TQ_compiling.hints_hash->refcounted_he_refcnt++;
    U32 seq;
    CV *const runcv = Tarq_find_runcv(&seq);
    context_entry *const cx = Tarq_cx_push(CXt_EVAL | CXp_REAL, TQ_stack_sp, gimme);
    Tarq_cx_push_evalinfo(cx, OP_ENTEREVAL, NULL);
    cx->u.eval.return_op = TQ_op->next;
    if ((TQ_tarqdb & (0x02 | 0x400)) && TQ_curstash != TQ_debstash)
        S_save_lines(GvAVn(TQ_compiling.filegv), TQ_parser->linestr);
    /* The debugger may keep the eval's file glob (and so its lines):
     * always when the eval defined subs, else by its flags for evals that
     * compiled and for those that failed. */
    const bool saving = (TQ_tarqdb & (0x02 | 0x400)) != 0;
    if (S_doeval(gimme, NULL, runcv, seq)) {
        const bool keep = saving && (TQ_breakable_sub_gen != sub_gen || (TQ_tarqdb & 0x800));
        if (!keep)
            Tarq_save_delete(TQ_defstash, Tarq_savepvn(SvPVX(full), SvCUR(full)), (I32)SvCUR(full));
        /* compile only: straight to the leaveeval at the root, which
         * leaves the eval with no result */
        OP *const first = TQ_compile_only ? TQ_eval_root : TQ_eval_start;
        if (TQ_top_env->je_mustcatch)
            return Tarq_docatch(first);
        return first;
    }
    const bool keep = saving && (TQ_breakable_sub_gen != sub_gen || (TQ_tarqdb & 0x1000));
    if (!keep)
        (void)Tarq_hv_common_key_len(TQ_defstash, SvPVX(full), (I32)SvCUR(full), HV_DELETE | G_DISCARD, NULL, 0);
    return TQ_op->next;
}

OP *Tarq_pp_leaveeval(OP *op)
{
    dSP;
    context_entry *const cx = Tarq_cx_pop();
    const U32 optype = CxOLD_OP_TYPE(cx);
    SV *required = cx->u.eval.required_name;
    if (required)
        SvREFCNT_inc(required);
    PMOP *const newpm = cx->old_match;
    OP *const retop = cx->u.eval.return_op;
    const U8 gimme = cx->gimme;
    SV **const base = TQ_stack_base + cx->old_stack_ix;
    CV *const evalcv = cx->u.eval.cv;
    Tarq_cx_release_eval(cx);
    TQ_tainted = false;
    if (gimme == G_SCALAR) {
        SV **const to = base + 1;
        if (sp > base)
            *to = SvTEMP(*sp) ? *sp : Tarq_sv_mortalcopy(*sp);
        else
            *to = &TQ_sv_undef;
        sp = to;
    } else if (gimme == G_ARRAY) {
        for (SV **p = base + 1; p <= sp; p++)
            if (!SvTEMP(*p)) {
                *p = Tarq_sv_mortalcopy(*p);
                TQ_tainted = false;
            }
    }
    PUTBACK;
    TQ_curpm = newpm;
    if (evalcv)
        CvDEPTH(evalcv) = 0;
    Tarq_lex_end();
    if (optype == OP_REQUIRE && !(gimme == G_SCALAR ? SvTRUE(*sp) : sp > base)) {
        STRLEN len;
        const char *name = required ? SvPV_const(required, len) : "";
        if (required)
            (void)Tarq_hv_common_key_len(GvHVn(TQ_incgv), name, (I32)len, HV_DELETE | G_DISCARD, NULL, 0);
        Tarq_sv_2mortal(required);
        Tarq_die("%-p did not return a true value", (void *)required);
    }
    if (required)
        SvREFCNT_dec(required);
    /* Leaving the scope can free the eval's tree, this op with it. */
    const bool keep_error = (TQ_op->flags & OPf_SPECIAL) != 0;
    Tarq_pop_scope();
    if (!keep_error)
        Tarq_clear_errsv();
    return retop;
}

/* ------------------------------------------------ require, do FILE */

/* Opens a file to compile when it is a plain file (not a directory or a
 * block device). */
static TarqIO *S_check_type_and_open(const char *name)
{
    struct stat st;
    if (stat(name, &st) < 0)
        return NULL;
    const unsigned type = st.st_mode & 0xF000;
    if (type == 0x4000 || type == 0x6000)
        return NULL;
    return TarqIO_open(name, "r");
}

/* Opens NAME, or its compiled form NAMEc next to a ".tqk" module. */
static TarqIO *S_doopen_pm(const char *name, STRLEN len)
{
    if (len > 4 && memcmp(name + len - 4, ".tqk", 4) == 0) {
        char *c = (char *)Tarq_safesysmalloc(len + 2);
        memcpy(c, name, len);
        c[len] = 'c';
        c[len + 1] = 0;
        struct stat st;
        TarqIO *f = stat(c, &st) == 0 ? S_check_type_and_open(c) : NULL;
        Tarq_safesysfree(c);
        if (f)
            return f;
    }
    return S_check_type_and_open(name);
}

static bool S_path_is_absolute(const char *name)
{
    return name[0] == '/' || (name[0] == '.' && (name[1] == '/' || (name[1] == '.' && name[2] == '/')));
}

/* What an @INC hook handed over: the handle of the file, the text cache
 * (a copy of the value the hook gave a reference to), the filter sub and
 * its state.  The cache, sub and state are mortal references held until
 * the file's scope takes them over. */
struct inc_hook_result {
    TarqIO *handle;
    bool has_file; /* the handle is a real file below the filter */
    SV *cache;
    SV *sub;
    SV *state;
};

/* The user filter an @INC hook installs.  Its entry's string is the text
 * read ahead but not handed out yet (undef when there is none), LINES
 * says whether there is a file below it, TOP_GV is the filter sub's state
 * and BOTTOM_GV the sub (both borrowed: the require's scope owns them).
 * Follows the filter contract: appends at most maxlen bytes (a line for
 * 0) to buf_sv and returns > 0 for data, 0 at the end, < 0 on an error.
 * Can die (the sub dies). */
static I32 S_run_user_filter(int idx, SV *buf_sv, int maxlen)
{
    SV *const datasv = AvARRAY(TQ_parser->filters)[idx];
    IO *const io = (IO *)datasv;
    bool read_from_cache = false;
    I32 status = 0;
    if (SvOK(datasv)) {
        STRLEN cache_len;
        const char *cache_p = SvPV(datasv, cache_len);
        STRLEN take = 0;
        if (maxlen > 0) {
            if (cache_len >= (STRLEN)maxlen)
                take = (STRLEN)maxlen;
        } else if (const char *nl = (const char *)memchr(cache_p, '\n', cache_len)) {
            take = (STRLEN)(nl - cache_p) + 1;
        }
        if (take) {
            Tarq_sv_catpvn_flags(buf_sv, cache_p, take, 0);
            Tarq_sv_chop(datasv, cache_p + take);
            return 1;
        }
        Tarq_sv_catpvn_flags(buf_sv, cache_p, cache_len, 0);
        if (maxlen > 0)
            maxlen -= (int)cache_len;
        SvOK_off(datasv);
        read_from_cache = true;
    }
    SV *upstream = buf_sv;
    if ((SvOK(buf_sv) && SvCUR(buf_sv)) || SvGMAGICAL(buf_sv))
        upstream = Tarq_sv_newmortal();
    if (!SvPOK(upstream)) {
        if (SvTYPE(upstream) < SVt_PV)
            Tarq_sv_upgrade(upstream, SVt_PV);
        Tarq_sv_setpvn(upstream, "", 0);
    }
    if (IoLINES(io))
        status = Tarq_filter_read(idx + 1, upstream, 0);
    SV *const sub = (SV *)IoBOTTOM_GV(io);
    if (sub && status >= 0) {
        ENTER;
        SAVESPTR(GvSV(TQ_defgv));
        GvSV(TQ_defgv) = upstream;
        SAVETMPS;
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(0)));
        if (IoTOP_GV(io))
            XPUSHs((SV *)IoTOP_GV(io));
        PUTBACK;
        const I32 count = Tarq_call_sv(sub, G_SCALAR);
        SPAGAIN;
        if (count > 0) {
            SV *const out = POPs;
            if (SvOK(out))
                status = (I32)SvIV(out);
        }
        PUTBACK;
        FREETMPS;
        LEAVE;
    }
    if (SvOK(upstream)) {
        STRLEN got;
        const char *u = SvPV(upstream, got);
        const char *cut = NULL;
        if (maxlen > 0) {
            if (got > (STRLEN)maxlen)
                cut = u + maxlen;
        } else if (const char *nl = (const char *)memchr(u, '\n', got)) {
            if (nl + 1 < u + got)
                cut = nl + 1;
        }
        if (cut) {
            Tarq_sv_setpvn(datasv, cut, (STRLEN)(u + got - cut));
            if (SvUTF8(upstream))
                SvUTF8_on(datasv);
            SvCUR_set(upstream, (STRLEN)(cut - u));
            SvPVX(upstream)[SvCUR(upstream)] = '\0';
        }
        if (cut && status == 0)
            status = 1;
    }
    if (upstream != buf_sv && (SvOK(upstream) || SvGMAGICAL(upstream)))
        Tarq_sv_catsv_flags(buf_sv, upstream, SV_GMAGIC);
    if (status <= 0) {
        IoLINES(io) = 0;
        IoTOP_GV(io) = NULL;
        IoBOTTOM_GV(io) = NULL;
        Tarq_filter_del(S_run_user_filter);
    }
    if (status == 0 && read_from_cache)
        return 1;
    return status;
}

/* Calls one @INC hook (a code reference, an array whose element 0 is the
 * hook, or an object with an INC method) for a file and reads what it
 * returned into res.  Returns true when it supplied a handle.  Dies when
 * the hook dies. */
static bool S_call_inc_hook(SV *entry, SV *filename, inc_hook_result *res)
{
    SV *hook = entry;
    SV *const target = SvRV(entry);
    if (SvTYPE(target) == SVt_PVAV && !SvOBJECT(target)) {
        SV **const first = Tarq_av_fetch((AV *)target, 0, false);
        hook = first ? *first : &TQ_sv_undef;
    }
    *res = inc_hook_result{NULL, false, NULL, NULL, NULL};
    ENTER;
    SAVETMPS;
    dSP;
    const I32 base = (I32)(sp - TQ_stack_base);
    PUSHMARK(sp);
    EXTEND(sp, 2);
    PUSHs(entry);
    PUSHs(filename);
    PUTBACK;
    const I32 count = SvROK(hook) && SvOBJECT(SvRV(hook)) ? Tarq_call_method("INC", G_ARRAY)
                                                         : Tarq_call_sv(hook, G_ARRAY);
    SPAGAIN;
    SV **const vals = sp - count + 1;
    I32 i = 0;
    if (i < count) {
        SV *const arg = vals[i];
        if (SvROK(arg) && SvTYPE(SvRV(arg)) <= SVt_PVLV && !isGV_with_GP(SvRV(arg))) {
            /* The cache is a copy: the hook's own value is not turned
             * into a filter entry. */
            res->cache = Tarq_sv_2mortal(Tarq_newSVsv(SvRV(arg)));
            SvREFCNT_inc_simple_void(res->cache);
            i++;
        }
    }
    if (i < count) {
        SV *arg = vals[i];
        if (SvROK(arg) && isGV_with_GP(SvRV(arg)))
            arg = SvRV(arg);
        if (isGV_with_GP(arg)) {
            i++;
            IO *const io = GvGP(arg) ? GvIOp(arg) : NULL;
            if (io) {
                res->handle = IoIFP(io);
                if (IoOFP(io) && IoOFP(io) != IoIFP(io))
                    (void)Tarq_TarqIO_close(IoOFP(io));
                IoIFP(io) = NULL;
                IoOFP(io) = NULL;
                res->has_file = res->handle != NULL;
            }
        }
    }
    if (i < count) {
        SV *const arg = vals[i];
        if (SvROK(arg) && SvTYPE(SvRV(arg)) == SVt_PVCV) {
            res->sub = SvREFCNT_inc(arg);
            i++;
            if (i < count)
                res->state = SvREFCNT_inc(vals[i]);
        }
    }
    TQ_stack_sp = TQ_stack_base + base;
    FREETMPS;
    LEAVE;
    /* The references taken stay alive until the file's scope owns them,
     * and go with the temporaries should anything die before. */
    if (res->cache)
        Tarq_sv_2mortal(res->cache);
    if (res->sub)
        Tarq_sv_2mortal(res->sub);
    if (res->state)
        Tarq_sv_2mortal(res->state);
    if (!res->handle && (res->cache || res->sub))
        res->handle = TarqIO_open("/dev/null", "r");
    if (res->handle)
        return true;
    *res = inc_hook_result{NULL, false, NULL, NULL, NULL};
    return false;
}

/* A value of a version object's hash (NULL when absent). */
static SV *S_version_field(SV *vobj, const char *key)
{
    HV *const hv = (HV *)SvRV(vobj);
    SV **const svp = (SV **)Tarq_hv_common_key_len(hv, key, (I32)strlen(key), HV_FETCH_JUST_SV, NULL, 0);
    return svp ? *svp : NULL;
}

/* require VERSION (and use/no VERSION): the running interpreter must be
 * at least (for no: older than) the version asked for.  Dies otherwise. */
static void S_require_version(SV *sv)
{
    SV *const req = Tarq_sv_2mortal(Tarq_new_version(sv));
    if (!Tarq_sv_derived_from(TQ_patchlevel, "version"))
        (void)Tarq_upg_version(TQ_patchlevel, true);
    const OP *const kid = (TQ_op->flags & OPf_KIDS) ? cUNOPx(TQ_op)->first : NULL;
    const bool no_form = kid && kid->type == OP_CONST && (kid->private_ & OPpCONST_NOVER);
    if (no_form) {
        if (Tarq_vcmp(req, TQ_patchlevel) <= 0)
            Tarq_die("Tarqs since %-p too modern--this is %-p, stopped", (void *)Tarq_sv_2mortal(Tarq_vnormal(req)),
                     (void *)Tarq_sv_2mortal(Tarq_vnormal(TQ_patchlevel)));
        return;
    }
    if (Tarq_vcmp(req, TQ_patchlevel) > 0) {
        SV *const list = S_version_field(req, "version");
        AV *const av = (list && SvROK(list)) ? (AV *)SvRV(list) : NULL;
        SV *const orig = S_version_field(req, "original");
        const char *text = orig ? SvPV_nolen_const(orig) : "";
        SV **const first = av ? Tarq_av_fetch(av, 0, false) : NULL;
        const IV major = first ? SvIV(*first) : 0;
        SV *const running = Tarq_sv_2mortal(Tarq_vnormal(TQ_patchlevel));
        SV *const wanted = Tarq_sv_2mortal(Tarq_vnormal(req));
        if (major > 5 || S_version_field(req, "qv") || (av && AvFILL(av) > 1) || strstr(text, ".0"))
            Tarq_die("Tarq %-p required--this is only %-p, stopped", (void *)wanted, (void *)running);
        SV **const second = av ? Tarq_av_fetch(av, 1, false) : NULL;
        IV minor = second ? SvIV(*second) : 0;
        minor = minor >= 600 ? minor / 100 : minor / 10;
        SV *const guess = Tarq_sv_2mortal(Tarq_newSVpvf("v%d.%d.0", (int)major, (int)minor));
        SV *const gver = Tarq_sv_2mortal(Tarq_upg_version(Tarq_newSVsv(guess), false));
        Tarq_die("Tarq %-p required (did you mean %-p?)--this is only %-p, stopped", (void *)wanted,
                 (void *)Tarq_sv_2mortal(Tarq_vnormal(gver)), (void *)running);
    }
    if (TQ_compcv) {
        /* use VERSION of 5.9.5 and later loads its feature bundle
         * (v5.10.0 asks for ":5.10.0") */
        SV *const v5_9_5 = Tarq_sv_2mortal(Tarq_new_version(Tarq_sv_2mortal(Tarq_newSVnv(5.009005))));
        if (Tarq_vcmp(req, v5_9_5) >= 0) {
            SV *const bundle = Tarq_vnormal(req);
            if (SvCUR(bundle))
                SvPVX(bundle)[0] = ':';
            ENTER;
            Tarq_load_module(0, Tarq_newSVpvn("feature", 7), nullptr, bundle, (SV *)nullptr);
            LEAVE;
        }
        /* ... and of 5.11 and later switches strictures on */
        SV *const v5_11 = Tarq_sv_2mortal(Tarq_new_version(Tarq_sv_2mortal(Tarq_newSVnv(5.011))));
        if (Tarq_vcmp(req, v5_11) >= 0)
            TQ_hints |= 0x2 | 0x200 | 0x400;
    }
}

OP *Tarq_pp_require(OP *op)
{
    U8 gimme = (U8)(TQ_op->flags & OPf_WANT);
    if (!gimme)
        gimme = (U8)Tarq_block_gimme();
    dSP;
    SV *const sv = POPs;
    PUTBACK;
    if (TQ_op->type == OP_REQUIRE && (SvNIOKp(sv) || (SvMAGICAL(sv) && Tarq_mg_find(sv, 'V')))) {
        S_require_version(sv);
        SPAGAIN;
        XPUSHs(&TQ_sv_yes);
        PUTBACK;
        return TQ_op->next;
    }
    STRLEN len;
    const char *name = SvPV_const(sv, len);
    if (!len || !name[0])
        Tarq_die("Null filename used");
    if (TQ_tainting)
        Tarq_taint_proper("Insecure dependency in %s", "require");
    HV *const inc_hv = GvHVn(TQ_incgv);
    if (TQ_op->type == OP_REQUIRE) {
        SV **const svp = (SV **)Tarq_hv_common_key_len(inc_hv, name, (I32)len, HV_FETCH_JUST_SV, NULL, 0);
        if (svp) {
            if (*svp != &TQ_sv_undef) {
                SPAGAIN;
                XPUSHs(&TQ_sv_yes);
                PUTBACK;
                return TQ_op->next;
            }
            Tarq_die("Attempt to reload %s aborted.\nCompilation failed in require", name);
        }
    }
    TarqIO *f = NULL;
    SV *const tried = Tarq_sv_2mortal(Tarq_newSVpvn(name, len));
    bool walked = false;
    const bool absolute = S_path_is_absolute(name);
    SV *hook_entry = NULL;
    inc_hook_result hook = {NULL, false, NULL, NULL, NULL};
    if (absolute)
        f = S_doopen_pm(name, len);
    if (!f) {
        AV *const inc = GvAVn(TQ_incgv);
        walked = true;
        /* The count is read again after each entry: hooks may change
         * @INC. */
        for (SSize_t i = 0; i <= AvFILL(inc); i++) {
            SV **const dirp = Tarq_av_fetch(inc, i, false);
            SV *const dir = dirp ? *dirp : NULL;
            if (dir)
                SvGETMAGIC(dir);
            if (dir && SvROK(dir)) {
                Tarq_sv_setpvf(tried, "/loader/0x%lx/%s", (unsigned long)(UV)SvRV(dir), name);
                const bool got = S_call_inc_hook(dir, sv, &hook);
                SV **const own = (SV **)Tarq_hv_common_key_len(inc_hv, name, (I32)len, HV_FETCH_JUST_SV, NULL, 0);
                if (own && got)
                    Tarq_sv_setsv_flags(tried, *own, SV_GMAGIC);
                if (got) {
                    f = hook.handle;
                    hook_entry = own ? NULL : dir;
                    break;
                }
                continue;
            }
            if (absolute)
                continue;
            STRLEN dlen = 0;
            const char *d = (dir && SvOK(dir)) ? SvPV_const(dir, dlen) : "";
            Tarq_sv_setpvn(tried, d, dlen);
            Tarq_sv_catpvn_flags(tried, "/", 1, 0);
            Tarq_sv_catpvn_flags(tried, name, len, 0);
            if (TQ_tainting)
                Tarq_taint_proper("Insecure dependency in %s", "require");
            f = S_doopen_pm(SvPVX(tried), SvCUR(tried));
            if (f) {
                /* the recorded name loses a leading "./" */
                const char *t = SvPVX(tried);
                if (t[0] == '.' && t[1] == '/') {
                    STRLEN skip = 2;
                    while (t[skip] == '/')
                        skip++;
                    Tarq_sv_chop(tried, t + skip);
                }
                break;
            }
            if (errno == EMFILE)
                break;
        }
        if (!f)
            Tarq_sv_setpvn(tried, name, len);
    }
    if (!f) {
        if (TQ_op->type == OP_DOFILE) {
            /* $! tells why: when only hooks were asked and each declined,
             * no open failed, so the file was not found. */
            if (!errno)
                errno = ENOENT;
            SPAGAIN;
            XPUSHs(&TQ_sv_undef);
            PUTBACK;
            return TQ_op->next;
        }
        if (errno == EMFILE)
            Tarq_die("Can't locate %s:   %s", name, strerror(errno));
        if (walked) {
            SV *const msg = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
            AV *const inc = GvAVn(TQ_incgv);
            for (SSize_t i = 0; i <= AvFILL(inc); i++) {
                SV **const dirp = Tarq_av_fetch(inc, i, false);
                Tarq_sv_catpvn_flags(msg, " ", 1, 0);
                if (dirp)
                    Tarq_sv_catsv_flags(msg, *dirp, SV_GMAGIC);
            }
            Tarq_die("Can't locate %s in @INC%s%s (@INC contains:%-p)", name,
                     strstr(name, ".h ") ? " (change .h to .tqh maybe?)" : "",
                     strstr(name, ".tqh ") ? " (did you run h2tqh?)" : "", (void *)msg);
        }
        Tarq_die("Can't locate %s", name);
    }
    errno = 0;
    if (hook_entry)
        (void)Tarq_hv_common_key_len(inc_hv, name, (I32)len, HV_FETCH_ISSTORE, SvREFCNT_inc(hook_entry), 0);
    else if (!hook.handle)
        (void)Tarq_hv_common_key_len(inc_hv, name, (I32)len, HV_FETCH_ISSTORE, Tarq_newSVsv(tried), 0);
    ENTER;
    SAVETMPS;
    Tarq_lex_start(NULL, f, true);
    if (hook.cache || hook.sub) {
        /* The scope owns the sub and its state; the filter only borrows
         * them, and the filter list owns the cache entry. */
        if (hook.sub)
            SAVEFREESV(SvREFCNT_inc(hook.sub));
        if (hook.state)
            SAVEFREESV(SvREFCNT_inc(hook.state));
        SV *const holder = hook.cache ? SvREFCNT_inc(hook.cache) : NULL;
        SV *const entry = Tarq_filter_add(S_run_user_filter, holder);
        if (!hook.cache)
            SvOK_off(entry);
        IoLINES((IO *)entry) = hook.has_file ? 1 : 0;
        IoTOP_GV((IO *)entry) = (GV *)hook.state;
        IoBOTTOM_GV((IO *)entry) = (GV *)hook.sub;
    }
    SAVEHINTS();
    TQ_hints = 0;
    if (GvHV(TQ_hintgv))
        Tarq_hv_clear(GvHV(TQ_hintgv));
    S_take_warnings((TQ_dowarn & 2) ? pWARN_ALL : (TQ_dowarn & 4) ? pWARN_NONE : pWARN_STD);
    S_set_compiling_file(SvPVX(tried));
    context_entry *const cx = Tarq_cx_push(CXt_EVAL, TQ_stack_sp, gimme);
    Tarq_cx_push_evalinfo(cx, TQ_op->type, Tarq_newSVpvn(name, len));
    cx->u.eval.return_op = TQ_op->next;
    SAVEI32(TQ_compiling.line);
    TQ_compiling.line = 0;
    SAVESPTR(TQ_encoding);
    TQ_encoding = NULL;
    if (S_doeval(gimme, NULL, NULL, TQ_curcop ? TQ_curcop->cop_seq : 0)) {
        /* compile only: straight to the leaveeval at the root, which
         * leaves the eval with no result */
        OP *const first = TQ_compile_only ? TQ_eval_root : TQ_eval_start;
        if (TQ_top_env->je_mustcatch)
            return Tarq_docatch(first);
        return first;
    }
    return TQ_op->next;
}

/* ------------------------------------- caller, exit, reset, debugger */

/* The debugger's globals.  TQ_dbargs is @DB::args: caller fills it from
 * a frame's arguments, holding a counted reference to each, so that a
 * value in it stays alive after its frame has returned. */
GV *TQ_DBgv;
SV *TQ_DBtrace;
SV *TQ_DBsignal;
AV *TQ_dbargs;
U64 TQ_args_exposed;

/* Binds TQ_dbargs to @DB::args, creating it.  The array owns its
 * elements; one that did not (made by other code) is emptied without
 * touching the values it pointed at.  Does not die except for lack of
 * memory. */
void Tarq_init_dbargs(void)
{
    AV *const args = GvAVn(Tarq_gv_fetchpvn_flags("DB::args", 8, GV_ADDMULTI, SVt_PVAV));
    if (!AvREAL(args)) {
        if (AvALLOC(args)) {
            AvMAX(args) += AvARRAY(args) - AvALLOC(args);
            AvARRAY(args) = AvALLOC(args);
        }
        AvFILLp(args) = -1;
        AvREAL_only(args);
    }
    TQ_dbargs = args;
}

/* Creates the debugger's globals in package DB: DB::DB, %DB::sub,
 * $DB::single, $DB::trace and $DB::signal (each 0) and @DB::args. */
void Tarq_init_debugger(void)
{
    HV *const ostash = TQ_curstash;
    TQ_curstash = TQ_debstash;
    Tarq_init_dbargs();
    TQ_DBgv = Tarq_gv_fetchpvn_flags("DB::DB", 6, GV_ADDMULTI, SVt_PVGV);
    TQ_DBline = Tarq_gv_fetchpvn_flags("DB::dbline", 10, GV_ADDMULTI, SVt_PVAV);
    TQ_DBsub = Tarq_gv_fetchpvn_flags("DB::sub", 7, GV_ADDMULTI, SVt_PVHV);
    (void)GvHVn(TQ_DBsub);
    TQ_DBsingle = GvSVn(Tarq_gv_fetchpvn_flags("DB::single", 10, GV_ADDMULTI, SVt_PV));
    Tarq_sv_setiv(TQ_DBsingle, 0);
    TQ_DBtrace = GvSVn(Tarq_gv_fetchpvn_flags("DB::trace", 9, GV_ADDMULTI, SVt_PV));
    Tarq_sv_setiv(TQ_DBtrace, 0);
    TQ_DBsignal = GvSVn(Tarq_gv_fetchpvn_flags("DB::signal", 10, GV_ADDMULTI, SVt_PV));
    Tarq_sv_setiv(TQ_DBsignal, 0);
    TQ_curstash = ostash;
}

/* The code value of the debugger's sub hook, or NULL. */
static CV *S_db_sub_cv(void)
{
    GV *const gv = TQ_DBsub;
    return gv && SvTYPE(gv) == SVt_PVGV && GvGP(gv) ? GvCV(gv) : NULL;
}

/* The warnings mask of a statement as caller shows it: its bytes, or 12
 * bytes for all off and all on (from warnings::Bits{all} when loaded).
 * Returns a new mortal. */
static SV *S_caller_warnings(const COP *cop)
{
    const U32 *const w = cop->warnings;
    const bool std_on = (TQ_dowarn & WARN_FLAG_ON) != 0;
    if (w == pWARN_NONE || (w == pWARN_STD && !std_on))
        return Tarq_sv_2mortal(Tarq_newSVpvn("\0\0\0\0\0\0\0\0\0\0\0\0", 12));
    if (w == pWARN_ALL || w == pWARN_STD) {
        GV *const bits = Tarq_gv_fetchpvn_flags("warnings::Bits", 14, 0, SVt_PVHV);
        HV *const hv = bits && GvGP(bits) ? GvHV(bits) : NULL;
        SV **const all = hv ? (SV **)Tarq_hv_common_key_len(hv, "all", 3, HV_FETCH_JUST_SV, NULL, 0) : NULL;
        if (all)
            return Tarq_sv_mortalcopy(*all);
        return Tarq_sv_2mortal(Tarq_newSVpvn("UUUUUUUUUUUU", 12));
    }
    return Tarq_sv_2mortal(Tarq_newSVpvn((const char *)(w + 1), *w));
}

/* Fills @DB::args from a sub frame's @_, the elements shifted off its
 * front included, each held by a counted reference.  A shifted slot whose
 * value has since been freed reads as undef. */
static void S_fill_dbargs(const context_entry *cx, AV *stack)
{
    TQ_args_exposed++;
    if (!TQ_dbargs)
        Tarq_init_dbargs();
    AV *const dbargs = TQ_dbargs;
    AV *const av = cx->u.sub.arg_array;
    Tarq_av_clear(dbargs);
    /* (arguments left on the stack go into the array first, which then
     * holds them as an aside call's does; the call goes on as it was) */
    Tarq_cx_args_unstack((context_entry *)cx, stack);
    /* (the arguments of a call that left its @_ aside may still be
     * temporaries: not once another array holds them; such an @_ was
     * never shifted, and its fill is the entry's) */
    const bool aside = cx->aux_word & CXa_ARGS_ASIDE;
    const SSize_t off = AvARRAY(av) - AvALLOC(av);
    const SSize_t n = (aside ? cx->u.sub.args_fill : AvFILLp(av)) + 1 + off;
    if (n <= 0)
        return;
    if (AvMAX(dbargs) < n - 1)
        Tarq_av_extend(dbargs, n - 1);
    SV **const from = AvALLOC(av);
    SV **const to = AvARRAY(dbargs);
    for (SSize_t i = 0; i < n; i++) {
        SV *sv = from[i];
        to[i] = sv && !SvIS_FREED(sv) ? SvREFCNT_inc(sv) : NULL;
        if (aside && to[i])
            SvTEMP_off(sv);
    }
    AvFILLp(dbargs) = n - 1;
}

OP *Tarq_pp_caller(OP *op)
{
    dSP;
    I32 count = 0;
    if (TQ_op->private_ & 15) {
        SV *const arg = POPs;
        count = (I32)(SvIOK(arg) ? SvIVX(arg) : SvIV(arg));
    }
    const bool has_arg = (TQ_op->private_ & 15) != 0;
    U8 gimme = (U8)(TQ_op->flags & OPf_WANT);
    if (!gimme)
        gimme = (U8)Tarq_dowantarray();
    CV *const dbcv = S_db_sub_cv();

    const stackinfo *top_si = TQ_curstackinfo;
    const context_entry *ccstack = cxstack;
    I32 cxix = Tarq_dopoptosub_at(ccstack, cxstack_ix);
    for (;;) {
        while (cxix < 0 && top_si->si_type != TARQSI_MAIN && top_si->si_prev) {
            top_si = top_si->si_prev;
            ccstack = top_si->si_cxstack;
            cxix = Tarq_dopoptosub_at(ccstack, top_si->si_cxix);
        }
        if (cxix < 0) {
            if (gimme != G_ARRAY) {
                EXTEND(sp, 1);
                PUSHs(&TQ_sv_undef);
            }
            PUTBACK;
            return TQ_op->next;
        }
        if (dbcv && CxTYPE(&ccstack[cxix]) == CXt_SUB && ccstack[cxix].u.sub.cv == dbcv)
            count++;
        if (!count--)
            break;
        cxix = Tarq_dopoptosub_at(ccstack, cxix - 1);
    }
    const context_entry *cx = &ccstack[cxix];
    const context_entry *const found = cx;
    if (CxTYPE(cx) == CXt_SUB || CxTYPE(cx) == CXt_FORMAT) {
        const I32 below = Tarq_dopoptosub_at(ccstack, cxix - 1);
        if (below >= 0 && dbcv && CxTYPE(&ccstack[below]) == CXt_SUB && ccstack[below].u.sub.cv == dbcv)
            cx = &ccstack[below];
    }
    const COP *const cop = cx->old_statement;
    const char *const pkg = cop && cop->stash ? HvNAME_get(cop->stash) : NULL;
    if (gimme != G_ARRAY) {
        EXTEND(sp, 1);
        if (pkg) {
            SV *const targ = PAD_SV(TQ_op->targ);
            Tarq_sv_setpv(targ, pkg);
            PUSHs(targ);
        } else {
            PUSHs(&TQ_sv_undef);
        }
        PUTBACK;
        return TQ_op->next;
    }
    EXTEND(sp, 11);
    PUSHs(pkg ? Tarq_newSVpvn_flags(pkg, strlen(pkg), SVs_TEMP) : &TQ_sv_undef);
    GV *const filegv = cop ? cop->filegv : NULL;
    SV *const fname = filegv && GvGP(filegv) ? GvSV(filegv) : NULL;
    PUSHs(fname ? Tarq_sv_mortalcopy(fname) : Tarq_newSVpvn_flags("", 0, SVs_TEMP));
    PUSHs(Tarq_sv_2mortal(Tarq_newSViv(cop ? (IV)cop->line : 0)));
    if (!has_arg) {
        PUTBACK;
        return TQ_op->next;
    }
    const bool subframe = CxTYPE(cx) == CXt_SUB || CxTYPE(cx) == CXt_FORMAT;
    if (subframe) {
        CV *const cv = found->u.sub.cv;
        GV *const gv = cv ? CvGV(cv) : NULL;
        if (gv && SvTYPE(gv) == SVt_PVGV) {
            SV *const name = Tarq_sv_newmortal();
            Tarq_gv_efullname4(name, gv, NULL, true);
            PUSHs(name);
        } else {
            PUSHs(Tarq_newSVpvn_flags("(unknown)", 9, SVs_TEMP));
        }
        PUSHs(CxHASARGS(cx) ? &TQ_sv_yes : &TQ_sv_no);
    } else {
        PUSHs(Tarq_newSVpvn_flags("(eval)", 6, SVs_TEMP));
        PUSHs(Tarq_sv_2mortal(Tarq_newSViv(0)));
    }
    PUSHs(cx->gimme == G_VOID ? &TQ_sv_undef : cx->gimme == G_ARRAY ? &TQ_sv_yes : &TQ_sv_no);
    if (CxTYPE(cx) == CXt_EVAL && CxOLD_OP_TYPE(cx) == OP_ENTEREVAL) {
        PUSHs(cx->u.eval.eval_source ? cx->u.eval.eval_source : &TQ_sv_undef);
        PUSHs(&TQ_sv_no);
    } else if (CxTYPE(cx) == CXt_EVAL && cx->u.eval.required_name) {
        PUSHs(Tarq_sv_mortalcopy(cx->u.eval.required_name));
        PUSHs(&TQ_sv_yes);
    } else {
        PUSHs(&TQ_sv_undef);
        PUSHs(&TQ_sv_undef);
    }
    if (CxTYPE(cx) == CXt_SUB && CxHASARGS(cx) && TQ_curcop && TQ_curcop->stash == TQ_debstash && TQ_debstash) {
        PUTBACK;
        S_fill_dbargs(cx, top_si->si_stack);
        SPAGAIN;
    }
    PUSHs(Tarq_sv_2mortal(Tarq_newSViv(cop ? (IV)cop->hints : 0)));
    PUSHs(cop ? S_caller_warnings(cop) : &TQ_sv_undef);
    if (cop && cop->hints_hash)
        PUSHs(Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)Tarq_refcounted_he_chain_2hv(cop->hints_hash))));
    else
        PUSHs(&TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

OP *Tarq_pp_exit(OP *op)
{
    dSP;
    IV status = 0;
    if (TQ_op->private_ & 15) {
        SV *const arg = POPs;
        status = SvIV(arg);
    }
    PUTBACK;
    TQ_exit_flags |= EXIT_FLAG_EXPECTED;
    Tarq_my_exit((U32)status);
}

OP *Tarq_pp_reset(OP *op)
{
    dSP;
    const char *letters = "";
    if (TQ_op->private_ & 15) {
        SV *const arg = POPs;
        letters = SvPV_nolen(arg);
    }
    PUTBACK;
    Tarq_sv_reset(letters, TQ_curcop ? TQ_curcop->stash : TQ_curstash);
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return TQ_op->next;
}

/* A debugger flag's value as dbstate reads it: its integer, converted
 * (with get magic) when it has none. */
static inline IV S_db_flag(SV *sv)
{
    return sv ? (SvIOK(sv) ? SvIVX(sv) : SvIV(sv)) : 0;
}

/* The statement op compiled under the debugger: a statement start, then a
 * call of DB::DB when the statement is a breakpoint or $DB::single,
 * $DB::signal or $DB::trace asks for one.  DB::DB is not called again
 * while it runs (unless the debug flags allow it), and returns to the op
 * after this one.  Dies "No DB::DB routine defined" without one. */
OP *Tarq_pp_dbstate(OP *op)
{
    TQ_curcop = (COP *)TQ_op;
    TQ_tainted = false;
    TQ_stack_sp = TQ_stack_base + (cxstack_ix >= 0 ? cxstack[cxstack_ix].old_stack_ix : 0);
    FREETMPS;
    if (!(TQ_op->flags & OPf_SPECIAL) && !S_db_flag(TQ_DBsingle) && !S_db_flag(TQ_DBsignal) &&
        !S_db_flag(TQ_DBtrace))
        return TQ_op->next;
    CV *const cv = TQ_DBgv && GvGP(TQ_DBgv) ? GvCV(TQ_DBgv) : NULL;
    if (!cv)
        Tarq_die("No DB::DB routine defined");
    if (CvDEPTH(cv) >= 1 && !(TQ_debug & 0x40000000))
        return TQ_op->next;
    /* The call's scope, as a sub call's: left to this save-stack index. */
    const I32 scope_base = TQ_savestack_ix;
    SAVETMPS;
    SAVEI32(TQ_debug);
    SAVESTACK_POS();
    TQ_debug = 0;
    dSP;
    if (CvISXSUB(cv)) {
        CvDEPTH(cv)++;
        PUSHMARK(sp);
        PUTBACK;
        CvXSUB(cv)(cv);
        CvDEPTH(cv)--;
        FREETMPS;
        LEAVE_SCOPE(scope_base);
        return TQ_op->next;
    }
    if (!CvSTART(cv))
        Tarq_die("No DB::DB routine defined");
    context_entry *const cx = Tarq_cx_push(CXt_SUB, sp, G_ARRAY);
    cx->u.sub.cv = cv;
    cx->u.sub.old_depth = CvDEPTH(cv);
    cx->u.sub.scope_base = scope_base;
    cx->u.sub.return_op = TQ_op->next;
    cx->u.sub.result_targ = NULL;
    cx->aux_word = 0;
    if (!CvDEPTH(cv)) {
        /* One reference for the call's scope, one for release_sub. */
        SvREFCNT_inc_simple_void_NN(cv);
        SvREFCNT_inc_simple_void_NN(cv);
        SAVEFREESV(cv);
    }
    CvDEPTH(cv)++;
    SAVECOMPPAD();
    TQ_comppad = (AV *)PadlistARRAY(CvPADLIST(cv))[1];
    TQ_curpad = AvARRAY(TQ_comppad);
    return CvSTART(cv);
}
