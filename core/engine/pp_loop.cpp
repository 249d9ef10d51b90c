/* Loops and the list-walking operators: while/until/bare loops and
 * foreach, the loop controls last, next and redo; grep and map; the range
 * operator in list context and as a flip-flop; xor.
 *
 * A loop runs on a loop entry of the context stack with two scopes of its
 * own: the outer one holds the loop variable's saved value and the raised
 * temporaries floor, the inner one is emptied after every iteration by the
 * body's closing unstack op (or by next and redo).  A foreach keeps its
 * iteration state in the entry: the index into the argument stack or the
 * array being walked, or the next and last values of a lazily counted
 * range, so a range of any length costs no memory.
 *
 * grep and map keep their state on the mark stack (under the list's own
 * mark: the next result slot, the current source item and, for map, the
 * last source item) and write their results into the slots of the items
 * already consumed, moving the rest of the list up when a map block makes
 * more values than there is room for. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"

#include <string.h>

#include "pp.h"
#include "sv_internal.h"

/* ----------------------------------------------------------- entering */

OP *Tarq_pp_enterloop(OP *op)
{
    const U8 gimme = S_gimme(op);
    ENTER;
    SAVETMPS;
    ENTER;
    context_entry *const cx = Tarq_cx_push(CXt_LOOP_PLAIN, TQ_stack_sp, gimme);
    cx->u.loop.loop_stack_ix = (I32)(TQ_stack_sp - TQ_stack_base);
    cx->u.loop.loop_op = cLOOPx(op);
    cx->u.loop.loop_next_op = cLOOPx(op)->nextop;
    cx->u.loop.iter_var = NULL;
    cx->u.loop.state.for_ary.ary = NULL;
    cx->u.loop.state.for_ary.ix = 0;
    return op->next;
}

/* Whether a bound (after its get magic) holds an integer: its public
 * flag, or for a magic value (whose flags are private) the private one
 * without a double. */
static inline bool S_bound_is_int(const SV *sv)
{
    return SvIOK(sv) || (SvIOKp(sv) && !SvNOKp(sv));
}

/* The integer value of a numeric range bound, which must lie within the
 * integers; a bound outside dies.  undef counts as 0. */
static IV S_range_bound(SV *sv)
{
    if (!SvOK(sv))
        return 0;
    if (S_bound_is_int(sv)) {
        if (SvIsUV(sv) && SvUVX(sv) > (UV)IV_MAX)
            Tarq_croak("Range iterator outside integer range");
        return SvIVX(sv);
    }
    const NV nv = SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv);
    /* The doubles nearest the integer limits: -2**63 is exact, and
     * nothing at or above 2**63 fits. */
    if (!(nv >= -9223372036854775808.0 && nv < 9223372036854775808.0))
        Tarq_croak("Range iterator outside integer range");
    return (IV)nv;
}

/* Where a numeric bound lies: -1 below the integers, 1 above, else 0. */
static int S_bound_side(SV *sv)
{
    if (!SvOK(sv))
        return 0;
    if (S_bound_is_int(sv))
        return SvIsUV(sv) && SvUVX(sv) > (UV)IV_MAX ? 1 : 0;
    const NV nv = SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv);
    if (nv < -9223372036854775808.0)
        return -1;
    return nv >= 9223372036854775808.0 ? 1 : 0;
}

/* Whether a range from left to right counts numerically rather than by
 * the string increment.  Both values have had get magic. */
bool Tarq_range_is_numeric(SV *left, SV *right)
{
    const U32 lf = SvFLAGS(left), rf = SvFLAGS(right);
    const bool ldef = SvOK(left), rdef = SvOK(right);
    if ((lf & (SVp_IOK | SVp_NOK)) || (ldef && !(lf & SVp_POK)))
        return true;
    if ((rf & (SVp_IOK | SVp_NOK)) || (rdef && !(rf & SVp_POK)))
        return true;
    bool left_ok = !ldef && rdef;
    if (!left_ok) {
        if (!ldef)
            left_ok = true;
        else if ((lf & SVp_POK) && Tarq_looks_like_number(left) && SvCUR(left) && *SvPVX_const(left) != '0')
            left_ok = true;
    }
    return left_ok && (!rdef || Tarq_looks_like_number(right));
}

OP *Tarq_pp_enteriter(OP *op)
{
    dSP;
    const I32 mark_ix = POPMARK;
    /* The loop's context is its leaveloop's (the enteriter itself is in
     * list context for the list it walks): a foreach that ends a sub
     * called in void context copies nothing it leaves. */
    const OP *const leave = cLOOPx(op)->lastop;
    const U8 gimme = S_gimme(leave && leave->type == OP_LEAVELOOP ? leave : op);
    PUTBACK;
    if (!(op->flags & OPf_STACKED))
        Tarq_hold_values(TQ_stack_base + mark_ix + 1, sp + 1); /* the list's items, until the loop ends */
    ENTER;
    SAVETMPS;

    SV **svp;
    if (op->targ && (op->private_ & OPpLVAL_INTRO) && (op->flags & OPf_STACKED) &&
        SvTYPE(*TQ_stack_sp) != SVt_PVAV) {
        /* `for my $x (A .. B)`: the variable only ever holds the values
         * the loop makes, and nothing outside the loop sees it; it is
         * introduced as `my` does, and cleared as any lexical when the
         * loop's scope ends. */
        S_intro_lexical(op->targ);
        svp = &PAD_SVl(op->targ);
    } else if (op->targ) {
        SV *const padsv = PAD_SVl(op->targ);
        if (op->private_ & OPpLVAL_INTRO) {
            SvPADSTALE_off(padsv);
            Tarq_save_set_svflags(padsv, SVs_PADSTALE, SVs_PADSTALE);
        }
        Tarq_save_padsv_and_mortalize(op->targ);
        svp = &PAD_SVl(op->targ);
    } else {
        SPAGAIN;
        GV *const gv = (GV *)POPs;
        PUTBACK;
        svp = &GvSVn(gv);
        SAVEGENERICSV(*svp);
        *svp = Tarq_newSV(0);
    }

    U8 kind = CXt_LOOP_FOR;
    if (op->private_ & OPpITER_DEF)
        kind |= CXp_FOR_DEF;
    ENTER;
    SPAGAIN;
    context_entry *const cx = Tarq_cx_push(kind, sp, gimme);
    cx->u.loop.loop_stack_ix = mark_ix;
    cx->u.loop.loop_op = cLOOPx(op);
    cx->u.loop.loop_next_op = cLOOPx(op)->nextop;
    cx->u.loop.iter_var = svp;
    cx->u.loop.state.for_ary.ary = NULL;
    cx->u.loop.state.for_ary.ix = 0;

    if (op->flags & OPf_STACKED) {
        SV *const top = POPs;
        if (SvTYPE(top) == SVt_PVAV) {
            AV *const av = (AV *)top;
            cx->u.loop.state.for_ary.ary = (AV *)SvREFCNT_inc((SV *)av);
            cx->u.loop.state.for_ary.ix = (op->private_ & OPpITER_REVERSED) ? AvFILL(av) + 1 : -1;
        } else {
            SV *const right = top;
            SV *const left = POPs;
            PUTBACK;
            SvGETMAGIC(left);
            SvGETMAGIC(right);
            if (Tarq_range_is_numeric(left, right)) {
                cx->kind = (U8)((cx->kind & ~CXTYPEMASK) | CXt_LOOP_LAZYIV);
                const IV lo = S_range_bound(left);
                const IV hi = S_range_bound(right);
                cx->u.loop.state.lazyiv.cur = lo;
                cx->u.loop.state.lazyiv.end = hi;
            } else {
                cx->kind = (U8)((cx->kind & ~CXTYPEMASK) | CXt_LOOP_LAZYSV);
                SV *const cur = Tarq_newSVsv(left);
                (void)SvPV_force_nolen(cur);
                cx->u.loop.state.lazysv.cur = cur;
                cx->u.loop.state.lazysv.end = NULL;
                if (SvOK(right)) {
                    cx->u.loop.state.lazysv.end = SvREFCNT_inc(right);
                    (void)Tarq_sv_2pv_flags(right, NULL, 0);
                } else {
                    cx->u.loop.state.lazysv.end = &TQ_sv_no;
                }
            }
            return op->next;
        }
    } else {
        cx->u.loop.state.for_ary.ix =
            (op->private_ & OPpITER_REVERSED) ? (SSize_t)cx->old_stack_ix + 1 : (SSize_t)mark_ix;
    }
    PUTBACK;
    return op->next;
}

/* ---------------------------------------------------------- iterating */

/* Gives the loop variable the value v: copied into a sole, magic-free
 * scalar, else a new scalar replaces the old one in the slot. */
static inline void S_set_iter_iv(SV **slot, IV v)
{
    SV *const old = *slot;
    if (old && SvREFCNT(old) == 1 && !SvMAGICAL(old) && !SvREADONLY(old)) {
        Tarq_sv_setiv(old, v);
        return;
    }
    *slot = Tarq_newSViv(v);
    SvREFCNT_dec(old);
}

static inline void S_set_iter_sv(SV **slot, SV *v)
{
    SV *const old = *slot;
    if (old && SvREFCNT(old) == 1 && !SvMAGICAL(old) && !SvREADONLY(old)) {
        Tarq_sv_setsv_flags(old, v, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        return;
    }
    *slot = Tarq_newSVsv(v);
    SvREFCNT_dec(old);
}

/* A missing array element met by foreach: assigning to the loop variable
 * creates it.  Returns a new reference. */
static SV *S_iter_defelem(AV *av, SSize_t ix)
{
    SV *const lv = Tarq_newSV_type(SVt_PVLV);
    Tarq_sv_magic(lv, NULL, 'y', NULL, 0);
    LvTYPE(lv) = 'y';
    LvTARG(lv) = SvREFCNT_inc((SV *)av);
    LvTARGOFF(lv) = (STRLEN)ix;
    LvTARGLEN(lv) = (STRLEN)-1;
    return lv;
}

/* The common step of a counting loop (`for my $i (A .. B)`): the next
 * integer into a loop variable that is its own (new at the loop's start,
 * or holding a number), then straight into the body; the end answered at
 * once.  NULL, nothing done, for anything else. */
static inline OP *S_iter_lazyiv_step(OP *next)
{
    const I32 ix = cxstack_ix;
    if (TQ_UNLIKELY(ix < 0))
        return nullptr;
    context_entry *const cx = &cxstack[ix];
    if (CxTYPE(cx) != CXt_LOOP_LAZYIV)
        return nullptr;
    IV &cur = cx->u.loop.state.lazyiv.cur;
    if (cur > cx->u.loop.state.lazyiv.end) {
        SV **const sp = TQ_stack_sp;
        if (TQ_UNLIKELY(TQ_stack_max - sp < 1))
            return nullptr;
        sp[1] = &TQ_sv_no;
        TQ_stack_sp = sp + 1;
        return next;
    }
    SV *const var = *cx->u.loop.iter_var;
    if (TQ_UNLIKELY(cur == IV_MAX) || !var || SvREFCNT(var) != 1)
        return nullptr;
    if ((SvFLAGS(var) & (SVTYPEMASK | SVs_MAGICAL | SVf_THINKFIRST | SVf_OOK)) == SVt_NULL && !TQ_tainting) {
        SvANY(var) = TQ_IV_ANY(var);
        SvFLAGS(var) |= SVt_IV | SVf_IOK | SVp_IOK;
        SvIV_set(var, cur);
    } else if (SvMAGICAL(var) || !Tarq_targ_setiv(var, cur))
        return nullptr;
    ++cur;
    return cLOGOPx(next)->other;
}

[[gnu::noinline]] static OP *S_iter_general(OP *op);

OP *Tarq_pp_iter(OP *op)
{
    OP *const next = op->next;
    if (next->type == OP_AND)
        if (OP *const to = S_iter_lazyiv_step(next))
            return to;
    return S_iter_general(TQ_op);
}

static OP *S_iter_general(OP *op)
{
    dSP;
    EXTEND(sp, 1);
    if (cxstack_ix < 0 || !CxTYPE_is_LOOP(&cxstack[cxstack_ix]))
        Tarq_croak("panic: pp_iter");
    context_entry *const cx = &cxstack[cxstack_ix];
    SV **const slot = cx->u.loop.iter_var;
    SV *result = &TQ_sv_no;
    switch (CxTYPE(cx)) {
    case CXt_LOOP_LAZYSV: {
        SV *const cur = cx->u.loop.state.lazysv.cur;
        SV *const end = cx->u.loop.state.lazysv.end;
        STRLEN end_len;
        const char *const end_pv = SvPV_nomg_const(end, end_len);
        if (!SvNIOK(cur) && SvCUR(cur) <= end_len) {
            PUTBACK;
            S_set_iter_sv(slot, cur);
            if (SvCUR(cur) == end_len && memcmp(SvPVX_const(cur), end_pv, end_len) == 0)
                Tarq_sv_setiv(cur, 0); /* the next test ends the loop */
            else
                Tarq_sv_inc(cur);
            SPAGAIN;
            result = &TQ_sv_yes;
        }
        break;
    }
    case CXt_LOOP_LAZYIV: {
        IV &cur = cx->u.loop.state.lazyiv.cur;
        IV &end = cx->u.loop.state.lazyiv.end;
        if (cur > end)
            break;
        PUTBACK;
        S_set_iter_iv(slot, cur);
        SPAGAIN;
        if (cur == IV_MAX) {
            /* Only reached when end is IV_MAX: leave cur above end
             * without overflowing. */
            cur = IV_MIN + 1;
            end = IV_MIN;
        } else {
            cur++;
        }
        result = &TQ_sv_yes;
        break;
    }
    case CXt_LOOP_FOR: {
        AV *const av = cx->u.loop.state.for_ary.ary;
        SSize_t &ix = cx->u.loop.state.for_ary.ix;
        const bool reversed = (op->private_ & OPpITER_REVERSED) != 0;
        SV *elem;
        if (!av) {
            if (reversed) {
                if (ix <= (SSize_t)cx->u.loop.loop_stack_ix + 1)
                    break;
                --ix;
            } else {
                if (ix >= (SSize_t)cx->old_stack_ix)
                    break;
                ++ix;
            }
            elem = AvARRAY(TQ_curstack)[ix];
        } else {
            if (reversed) {
                if (ix <= 0)
                    break;
                --ix;
            } else {
                PUTBACK;
                const SSize_t last = AvFILL(av);
                SPAGAIN;
                if (ix >= last)
                    break;
                ++ix;
            }
            if (SvMAGICAL(av) || AvREIFY(av)) {
                PUTBACK;
                SV **const svp = Tarq_av_fetch(av, ix, false);
                SPAGAIN;
                elem = svp ? *svp : NULL;
            } else {
                elem = ix <= AvFILLp(av) ? AvARRAY(av)[ix] : NULL;
            }
        }
        if (elem && SvTYPE(elem) == (svtype)0xff) {
            *slot = NULL;
            Tarq_croak("Use of freed value in iteration");
        }
        if (elem) {
            SvTEMP_off(elem);
            SvREFCNT_inc_simple_void_NN(elem);
        } else {
            elem = &TQ_sv_undef;
        }
        if (av && elem == &TQ_sv_undef)
            elem = S_iter_defelem(av, ix);
        SV *const old = *slot;
        *slot = elem;
        SvREFCNT_dec(old);
        result = &TQ_sv_yes;
        break;
    }
    default:
        Tarq_croak("panic: pp_iter");
    }
    /* The loop's and takes a true result off again and runs the body:
     * go to the body at once. */
    OP *const next = op->next;
    if (result == &TQ_sv_yes && next->type == OP_AND) {
        PUTBACK;
        return cLOGOPx(next)->other;
    }
    PUSHs(result);
    PUTBACK;
    return next;
}

/* ------------------------------------------------------------ leaving */

/* Copies the values a loop left above mark down to above base by the
 * loop's context (mortal copies); returns the new stack pointer. */
static SV **S_loop_results(SV **base, SV **mark, SV **sp, U8 gimme)
{
    TQ_tainted = false;
    if (gimme == G_SCALAR) {
        base[1] = mark < sp ? Tarq_sv_mortalcopy(*sp) : &TQ_sv_undef;
        return base + 1;
    }
    if (gimme == G_ARRAY) {
        SV **dst = base;
        for (SV **p = mark + 1; p <= sp; p++) {
            *++dst = Tarq_sv_mortalcopy(*p);
            TQ_tainted = false;
        }
        return dst;
    }
    return base;
}

OP *Tarq_pp_leaveloop(OP *op)
{
    context_entry *const cx = Tarq_cx_pop();
    SV **const mark = TQ_stack_base + cx->old_stack_ix;
    SV **const base = TQ_stack_base + cx->u.loop.loop_stack_ix;
    /* The copies are made while the loop's scopes still hold the
     * values. */
    const U8 gimme = (U8)(op->flags & OPf_WANT) ? (U8)(op->flags & OPf_WANT) : cx->gimme;
    TQ_stack_sp = S_loop_results(base, mark, TQ_stack_sp, gimme);
    Tarq_cx_release_loop(cx);
    TQ_curpm = cx->old_match;
    LEAVE;
    LEAVE;
    return op->next;
}

/* Finds the loop a loop control names (the innermost one without a
 * label) and pops every entry above it.  Returns the loop's index; dies
 * when there is none. */
static I32 S_find_loop(const char *opname)
{
    I32 cxix;
    if (TQ_op->flags & OPf_SPECIAL) {
        cxix = Tarq_dopoptoloop(cxstack_ix);
        if (cxix < 0)
            Tarq_croak("Can't \"%s\" outside a loop block", opname);
    } else {
        const char *const label = cPVOPx(TQ_op)->pv;
        cxix = Tarq_dopoptolabel(label);
        if (cxix < 0)
            Tarq_croak("Label not found for \"%s %s\"", opname, label);
    }
    if (cxix < cxstack_ix)
        Tarq_dounwind(cxix);
    return cxix;
}

OP *Tarq_pp_last(OP *op)
{
    (void)S_find_loop("last");
    context_entry *const cx = Tarq_cx_pop();
    Tarq_cx_set_top(cxstack_ix + 1);
    SV **const mark = TQ_stack_base + cx->old_stack_ix;
    SV **const base = TQ_stack_base + cx->u.loop.loop_stack_ix;
    OP *const nextop = cx->u.loop.loop_op->lastop->next;
    SV **sp = TQ_stack_sp;
    if (sp < mark)
        sp = mark;
    TQ_stack_sp = S_loop_results(base, mark, sp, cx->gimme);
    LEAVE;
    Tarq_cx_set_top(cxstack_ix - 1);
    Tarq_cx_release_loop(cx);
    LEAVE;
    TQ_curpm = cx->old_match;
    return nextop;
}

OP *Tarq_pp_next(OP *op)
{
    (void)S_find_loop("next");
    const I32 inner = TQ_scopestack_ix;
    context_entry *const cx = Tarq_cx_restore_top();
    if (inner > cx->old_scope_ix)
        LEAVE_SCOPE(TQ_scopestack[cx->old_scope_ix]);
    TQ_curcop = cx->old_statement;
    return cx->u.loop.loop_next_op;
}

OP *Tarq_pp_redo(OP *op)
{
    const I32 cxix = S_find_loop("redo");
    OP *redo_op = cxstack[cxix].u.loop.loop_op->redoop;
    if (redo_op->type == OP_ENTER) {
        /* The body is a block with an entry of its own: it stays. */
        Tarq_cx_set_top(cxix + 1);
        redo_op = redo_op->next;
    }
    context_entry *const cx = Tarq_cx_restore_top();
    LEAVE_SCOPE(TQ_scopestack[TQ_scopestack_ix - 1]);
    FREETMPS;
    TQ_curcop = cx->old_statement;
    return redo_op;
}

/* --------------------------------------------------------- grep, map */

/* Makes item the topic of a grep or map block. */
static inline void S_set_topic(SV *item)
{
    SvTEMP_off(item);
    if (TQ_op->private_ & OPpGREP_LEX)
        PAD_SVl(TQ_op->targ) = item;
    else
        GvSV(TQ_defgv) = item;
}

OP *Tarq_pp_grepstart(OP *op)
{
    dSP;
    OP *const whileop = op->next;
    if (TQ_stack_base + TOPMARK == sp) {
        (void)POPMARK;
        if (S_gimme(whileop) == G_SCALAR) {
            PUTBACK;
            SV *const zero = Tarq_sv_2mortal(Tarq_newSViv(0));
            SPAGAIN;
            XPUSHs(zero);
        }
        PUTBACK;
        return whileop->next;
    }
    TQ_stack_sp = TQ_stack_base + TOPMARK + 1;
    PUSHMARK(TQ_stack_sp); /* dst */
    PUSHMARK(TQ_stack_sp); /* src */
    TQ_stack_sp = sp;
    Tarq_hold_values(TQ_stack_base + TOPMARK, sp + 1); /* the items, until the statement ends */
    ENTER;
    SAVETMPS;
    if (whileop->private_ & OPpGREP_LEX)
        SAVESPTR(PAD_SVl(whileop->targ));
    else
        SAVESPTR(GvSVn(TQ_defgv));
    ENTER;
    SAVEVPTR(TQ_curpm);
    SV *const src = TQ_stack_base[*TQ_markstack_ptr];
    SvTEMP_off(src);
    if (whileop->private_ & OPpGREP_LEX)
        PAD_SVl(whileop->targ) = src;
    else
        GvSV(TQ_defgv) = src;
    if (op->type == OP_MAPSTART)
        PUSHMARK(TQ_stack_sp); /* top */
    return cLOGOPx(whileop)->other;
}

/* The end of a grep or map: pops its marks and leaves the count or the
 * kept items on the stack.  The outer scope is already left. */
static OP *S_grep_finish(U8 gimme)
{
    (void)POPMARK; /* src */
    const I32 count = --*TQ_markstack_ptr - TQ_markstack_ptr[-1];
    (void)POPMARK; /* dst */
    SV **sp = TQ_stack_base + POPMARK;
    if (gimme == G_SCALAR) {
        SV *targ;
        PUTBACK;
        if (TQ_op->private_ & OPpGREP_LEX)
            targ = Tarq_sv_newmortal();
        else
            targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setiv(targ, count);
        SvSETMAGIC(targ);
        SPAGAIN;
        XPUSHs(targ);
    } else if (gimme == G_ARRAY) {
        sp += count;
    }
    PUTBACK;
    return TQ_op->next;
}

OP *Tarq_pp_grepwhile(OP *op)
{
    dSP;
    SV *const res = POPs;
    PUTBACK;
    if (S_true(res))
        TQ_stack_base[TQ_markstack_ptr[-1]++] = TQ_stack_base[*TQ_markstack_ptr];
    ++*TQ_markstack_ptr;
    FREETMPS;
    /* A block that saved nothing but the match pointer: the next item's
     * scope is this one with the pointer restored, as LEAVE, ENTER and
     * SAVEVPTR would leave it. */
    if (TQ_stack_base + *TQ_markstack_ptr <= TQ_stack_sp) {
        const I32 floor = TQ_scopestack[TQ_scopestack_ix - 1];
        const ANY *const ss = TQ_savestack + floor;
        if (TQ_savestack_ix == floor + 3 && ss[2].any_i32 == SAVEt_VPTR && ss[1].any_ptr == (void *)&TQ_curpm) {
            TQ_curpm = (PMOP *)ss[0].any_ptr;
            S_set_topic(TQ_stack_base[*TQ_markstack_ptr]);
            return cLOGOPx(op)->other;
        }
    }
    LEAVE;
    if (TQ_stack_base + *TQ_markstack_ptr > TQ_stack_sp) {
        const U8 gimme = S_gimme(op);
        LEAVE;
        return S_grep_finish(gimme);
    }
    ENTER;
    SAVEVPTR(TQ_curpm);
    S_set_topic(TQ_stack_base[*TQ_markstack_ptr]);
    return cLOGOPx(op)->other;
}

OP *Tarq_pp_mapwhile(OP *op)
{
    dSP;
    const U8 gimme = S_gimme(op);
    I32 items = (I32)(sp - TQ_stack_base) - *TQ_markstack_ptr;
    ++TQ_markstack_ptr[-1]; /* the next source item */
    if (items > 0 && gimme != G_VOID) {
        const I32 room = TQ_markstack_ptr[-1] - TQ_markstack_ptr[-2];
        if (items > room) {
            /* Move everything from the source item up to make room;
             * at least as far as there is to move, so that the moves
             * stay few. */
            I32 shift = items - room;
            I32 count = (I32)(sp - TQ_stack_base) - (TQ_markstack_ptr[-1] - 1);
            if (shift < count)
                shift = count;
            EXTEND(sp, shift);
            SV **src = sp;
            SV **dst = (sp += shift);
            TQ_markstack_ptr[-1] += shift;
            *TQ_markstack_ptr += shift;
            while (count-- > 0)
                *dst-- = *src--;
        }
        SV **dst = TQ_stack_base + (TQ_markstack_ptr[-2] += items) - 1;
        if (gimme == G_ARRAY) {
            PUTBACK;
            while (items-- > 0) {
                SV *const v = *TQ_stack_sp;
                *dst-- = SvTEMP(v) ? v : Tarq_sv_mortalcopy(v);
                TQ_stack_sp--;
            }
            SPAGAIN;
        } else {
            while (items-- > 0) {
                (void)POPs;
                *dst-- = &TQ_sv_undef;
            }
        }
    } else if (items > 0) {
        sp -= items;
    }
    PUTBACK;
    LEAVE;
    if (TQ_markstack_ptr[-1] > *TQ_markstack_ptr) {
        (void)POPMARK; /* top */
        LEAVE;
        return S_grep_finish(gimme);
    }
    ENTER;
    SAVEVPTR(TQ_curpm);
    S_set_topic(TQ_stack_base[TQ_markstack_ptr[-1]]);
    return cLOGOPx(op)->other;
}

/* ---------------------------------------------------- range, flip-flop */

/* The context of the range ops: void counts as scalar. */
static inline U8 S_range_gimme(const OP *o)
{
    return S_gimme(o) == G_ARRAY ? G_ARRAY : G_SCALAR;
}

OP *Tarq_pp_range(OP *op)
{
    if (S_range_gimme(op) == G_ARRAY)
        return op->next;
    return S_true(PAD_SV(op->targ)) ? cLOGOPx(op)->other : op->next;
}

/* The flip-flop's test of one end: with a constant end, equality with the
 * current input line number; else the value's truth. */
static bool S_flip_test(SV *sv, bool linenum)
{
    if (!linenum)
        return S_true(sv);
    IV line;
    if (TQ_last_in_gv && SvTYPE(TQ_last_in_gv) == SVt_PVGV && isGV_with_GP(TQ_last_in_gv) &&
        GvIOp(TQ_last_in_gv)) {
        line = IoLINES(GvIOp(TQ_last_in_gv));
    } else {
        GV *const gv = Tarq_gv_fetchpvn_flags(".", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
        if (!gv || !GvSV(gv))
            return false;
        line = SvIV(GvSV(gv));
    }
    return SvIV(sv) == line;
}

OP *Tarq_pp_flip(OP *op)
{
    OP *const range = cUNOPx(op)->first;
    if (S_range_gimme(op) == G_ARRAY)
        return cLOGOPx(range)->other;
    SV *const sv = *TQ_stack_sp;
    SV *const targ = PAD_SV(op->targ);
    if (S_flip_test(sv, (op->private_ & OPpFLIP_LINENUM) != 0)) {
        Tarq_sv_setiv(PAD_SV(range->targ), 1);
        if (op->flags & OPf_SPECIAL) {
            Tarq_sv_setiv(targ, 1);
            *TQ_stack_sp = targ;
            return op->next;
        }
        Tarq_sv_setiv(targ, 0);
        TQ_stack_sp--;
        return cLOGOPx(range)->other;
    }
    Tarq_sv_setpvn(targ, "", 0);
    *TQ_stack_sp = targ;
    return op->next;
}

/* Pushes the values of a list-context range from left to right. */
static void S_push_range(SV *left, SV *right)
{
    dSP;
    if (Tarq_range_is_numeric(left, right)) {
        /* A left end above the integers or a right end below them
         * makes an empty list; the other two directions die. */
        const int lside = S_bound_side(left), rside = S_bound_side(right);
        if (lside < 0 || rside > 0)
            Tarq_croak("Range iterator outside integer range");
        if (lside > 0 || rside < 0)
            return;
        const IV i = S_range_bound(left);
        const IV max = S_range_bound(right);
        if (max < i)
            return;
        /* The count in unsigned: max - i may not fit an IV. */
        const UV n = (UV)max - (UV)i + 1;
        if (n == 0 || n > (UV)(SSize_t_MAX / (SSize_t)sizeof(SV *)) - 1)
            Tarq_croak("Out of memory during list extend");
        if (TQ_range_fold_limit && n > TQ_range_fold_limit)
            Tarq_croak("Range too long to fold");
        EXTEND(sp, (SSize_t)n);
        if (TQ_tmps_ix + (SSize_t)n >= TQ_tmps_max)
            Tarq_tmps_grow((SSize_t)n);
        UV v = (UV)i;
        for (UV k = 0; k < n; k++, v++) {
            SV *const item = Tarq_newSViv((IV)v);
            TQ_tmps_stack[++TQ_tmps_ix] = item;
            SvTEMP_on(item);
            *++sp = item;
        }
        PUTBACK;
        return;
    }
    SV *const final = Tarq_sv_mortalcopy(right);
    STRLEN flen;
    const char *const fpv = SvPV_const(final, flen);
    /* New values, not mortal copies: a copy of a temporary would take
     * over the string of the value already pushed. */
    SV *sv = Tarq_sv_2mortal(Tarq_newSVsv(left));
    (void)SvPV_force_nolen(sv);
    UV count = 0;
    while (!SvNIOKp(sv) && SvCUR(sv) <= flen) {
        if (TQ_range_fold_limit && ++count > TQ_range_fold_limit)
            Tarq_croak("Range too long to fold");
        SPAGAIN;
        XPUSHs(sv);
        PUTBACK;
        if (SvCUR(sv) == flen && memcmp(SvPVX_const(sv), fpv, flen) == 0)
            break;
        sv = Tarq_sv_2mortal(Tarq_newSVsv(sv));
        Tarq_sv_inc(sv);
    }
}

OP *Tarq_pp_flop(OP *op)
{
    if (S_range_gimme(op) == G_ARRAY) {
        dSP;
        S_hold_operands(sp); /* a bound's FETCH could free the other */
        SV *const right = POPs;
        SV *const left = POPs;
        PUTBACK;
        SvGETMAGIC(left);
        SvGETMAGIC(right);
        S_push_range(left, right);
        return op->next;
    }
    OP *const flip = cUNOPx(op)->first;
    OP *const range = cUNOPx(flip)->first;
    SV *const targ = PAD_SV(flip->targ);
    Tarq_sv_inc(targ);
    SV *const sv = *TQ_stack_sp;
    if (S_flip_test(sv, (op->private_ & OPpFLIP_LINENUM) != 0)) {
        Tarq_sv_setiv(PAD_SV(range->targ), 0);
        Tarq_sv_catpvn_flags(targ, "E0", 2, 0);
    }
    *TQ_stack_sp = targ;
    return op->next;
}

OP *Tarq_pp_xor(OP *op)
{
    dSP;
    SV *const right = POPs;
    SV *const left = TOPs;
    PUTBACK;
    const bool l = S_true(left);
    const bool r = S_true(right);
    SPAGAIN;
    *sp = l != r ? &TQ_sv_yes : &TQ_sv_no;
    PUTBACK;
    return op->next;
}
