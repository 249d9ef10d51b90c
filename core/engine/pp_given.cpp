/* The switch construct and the smart match.
 *
 * given makes its expression the topic (the block's lexical $_) on a given
 * entry; when tests its condition and runs its block on a when entry,
 * which the block's closing break unwinds, leaving the enclosing given or
 * going on with the next iteration of an enclosing foreach over the
 * topic.  continue leaves only the when block.
 *
 * The smart match decides by the kinds of its operands: code, hash, array
 * and pattern operands on the right spread the match over keys or
 * elements; otherwise it compares numbers or strings.  Matching arrays
 * element by element recurses; two hashes of element addresses seen so
 * far keep self-referencing arrays from recursing forever. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"

#include <string.h>

#include "pp.h"

/* ------------------------------------------------------- given, when */

OP *Tarq_pp_entergiven(OP *op)
{
    const U8 gimme = S_gimme(TQ_op);
    ENTER;
    SAVETMPS;
    dSP;
    SV *const topic = POPs;
    PUTBACK;
    if (TQ_op->targ) {
        Tarq_sv_setsv_flags(PAD_SV(TQ_op->targ), topic, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    } else {
        /* No lexical topic: the global one, restored at the end. */
        SV *const save = Tarq_save_scalar(TQ_defgv);
        Tarq_sv_setsv_flags(save, topic, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    }
    context_entry *const cx = Tarq_cx_push(CXt_GIVEN, TQ_stack_sp, gimme);
    cx->u.givwhen.leave_op = cLOGOPx(TQ_op)->other;
    return TQ_op->next;
}

/* leavegiven and leavewhen: the block yields no values. */
static OP *S_leave_givwhen(OP *op)
{
    context_entry *const cx = Tarq_cx_pop();
    TQ_stack_sp = TQ_stack_base + cx->old_stack_ix;
    TQ_curpm = cx->old_match;
    LEAVE;
    return TQ_op->next;
}

OP *Tarq_pp_leavegiven(OP *op)
{
    return S_leave_givwhen(TQ_op);
}

OP *Tarq_pp_leavewhen(OP *op)
{
    return S_leave_givwhen(TQ_op);
}

OP *Tarq_pp_enterwhen(OP *op)
{
    const U8 gimme = S_gimme(TQ_op);
    if (!(TQ_op->flags & OPf_SPECIAL)) {
        SV *const cond = *TQ_stack_sp;
        if (!cond || !S_true(cond))
            return cLOGOPx(TQ_op)->other->next;
        TQ_stack_sp--;
    }
    ENTER;
    SAVETMPS;
    context_entry *const cx = Tarq_cx_push(CXt_WHEN, TQ_stack_sp, gimme);
    cx->u.givwhen.leave_op = cLOGOPx(TQ_op)->other;
    return TQ_op->next;
}

/* Unwinds to the entry at cxix and restores its state, leaving the
 * scopes opened inside it; the entry itself stays. */
static context_entry *S_unwind_to(I32 cxix)
{
    if (cxix < cxstack_ix)
        Tarq_dounwind(cxix);
    const I32 inner = TQ_scopestack_ix;
    context_entry *const cx = Tarq_cx_restore_top();
    if (inner > cx->old_scope_ix)
        LEAVE_SCOPE(TQ_scopestack[cx->old_scope_ix]);
    TQ_curcop = cx->old_statement;
    return cx;
}

OP *Tarq_pp_continue(OP *op)
{
    const I32 cxix = Tarq_dopoptowhen(cxstack_ix);
    if (cxix < 0)
        Tarq_croak("Can't \"continue\" outside a when block");
    context_entry *const cx = S_unwind_to(cxix);
    return cx->u.givwhen.leave_op;
}

OP *Tarq_pp_break(OP *op)
{
    const I32 cxix = Tarq_dopoptogiven(cxstack_ix);
    if (cxix < 0) {
        if (TQ_op->flags & OPf_SPECIAL)
            Tarq_croak("Can't use when() outside a topicalizer");
        Tarq_croak("Can't \"break\" outside a given block");
    }
    if (CxFOREACHDEF(&cxstack[cxix]) && !(TQ_op->flags & OPf_SPECIAL))
        Tarq_croak("Can't \"break\" in a loop topicalizer");
    context_entry *const cx = S_unwind_to(cxix);
    if (CxTYPE_is_LOOP(cx))
        return cx->u.loop.loop_next_op;
    return cx->u.givwhen.leave_op;
}

/* ------------------------------------------------------- smart match */

/* The overload table's method number of the smart match. */
static constexpr int AMG_smart = 65;

/* The temporary match op that runs a compiled pattern over candidates.
 * Enters a scope that S_destroy_matcher leaves. */
static PMOP *S_make_matcher(REGEXP *re)
{
    PMOP *const matcher = (PMOP *)Tarq_newPMOP(OP_MATCH, OPf_WANT_SCALAR | OPf_STACKED);
    matcher->pmregex = (REGEXP *)SvREFCNT_inc((SV *)re);
    SAVEFREEOP((OP *)matcher);
    ENTER;
    SAVETMPS;
    SAVEOP();
    return matcher;
}

static bool S_matcher_matches_sv(PMOP *matcher, SV *sv)
{
    dSP;
    TQ_op = (OP *)matcher;
    XPUSHs(sv);
    PUTBACK;
    (void)matcher->ppaddr((OP *)matcher);
    SPAGAIN;
    SV *const res = POPs;
    PUTBACK;
    return S_true(res);
}

static void S_destroy_matcher(PMOP *matcher)
{
    (void)matcher;
    FREETMPS;
    LEAVE;
}

/* Operand kinds. */
static inline bool S_is_ref_of(SV *sv, svtype t)
{
    return sv && SvROK(sv) && SvTYPE(SvRV(sv)) == t;
}
static inline bool S_is_object(SV *sv)
{
    return sv && SvROK(sv) && SvOBJECT(SvRV(sv)) && SvTYPE(SvRV(sv)) != SVt_REGEXP;
}

/* Pushes the result of matching a ~~ b and returns its truth. */
static bool S_match_pair(SV *a, SV *b, HV *seen_right, HV *seen_left);

/* Replaces the top two values of the stack by the result of the match
 * (left below, right on top).  Can die; can run subs and overloading. */
static void S_do_smartmatch(HV *seen_right, HV *seen_left);

/* Calls the code value with the argument list args (n values) in scalar
 * context in a scope of its own; returns the result, a new mortal, or
 * NULL when it returned nothing. */
static SV *S_call_matcher_sub(SV *code, SV **args, int n)
{
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, n);
    for (int i = 0; i < n; i++)
        PUSHs(args[i]);
    PUTBACK;
    const I32 c = Tarq_call_sv(code, G_SCALAR);
    SPAGAIN;
    SV *res = NULL;
    if (c > 0) {
        res = POPs;
        SvREFCNT_inc_simple_void_NN(res);
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    return res ? Tarq_sv_2mortal(res) : NULL;
}

/* Whether two hashes have the same set of keys. */
static bool S_same_keys(HV *left, HV *right)
{
    HV *iter = right, *other = left;
    const bool rtied = Tarq_mg_find((SV *)right, 'P') != NULL;
    const bool ltied = Tarq_mg_find((SV *)left, 'P') != NULL;
    if (!rtied && ltied) {
        iter = left;
        other = right;
    }
    if (!rtied && !ltied && HvUSEDKEYS(left) != HvUSEDKEYS(right))
        return false;
    (void)Tarq_hv_iterinit(iter);
    SSize_t n = 0;
    HE *he;
    while ((he = Tarq_hv_iternext(iter))) {
        SV *const key = Tarq_hv_iterkeysv(he);
        n++;
        if (!Tarq_hv_exists_ent(other, key, 0)) {
            (void)Tarq_hv_iterinit(iter);
            return false;
        }
    }
    SSize_t other_n;
    if (Tarq_mg_find((SV *)other, 'P')) {
        other_n = 0;
        (void)Tarq_hv_iterinit(other);
        while (Tarq_hv_iternext(other))
            other_n++;
    } else {
        other_n = (SSize_t)HvUSEDKEYS(other);
    }
    return n == other_n;
}

/* Whether any existing element of av is a key of hv. */
static bool S_any_elem_is_key(AV *av, HV *hv)
{
    const SSize_t last = Tarq_av_len(av);
    for (SSize_t i = 0; i <= last; i++) {
        SV **const svp = Tarq_av_fetch(av, i, false);
        if (svp && Tarq_hv_exists_ent(hv, *svp, 0))
            return true;
    }
    return false;
}

/* Whether any key of hv matches the pattern. */
static bool S_any_key_matches(HV *hv, REGEXP *re)
{
    PMOP *const matcher = S_make_matcher(re);
    (void)Tarq_hv_iterinit(hv);
    HE *he;
    bool found = false;
    while ((he = Tarq_hv_iternext(hv))) {
        if (S_matcher_matches_sv(matcher, Tarq_hv_iterkeysv(he))) {
            (void)Tarq_hv_iterinit(hv);
            found = true;
            break;
        }
    }
    S_destroy_matcher(matcher);
    return found;
}

/* Whether any existing element of av matches the pattern. */
static bool S_any_elem_matches(AV *av, REGEXP *re)
{
    PMOP *const matcher = S_make_matcher(re);
    const SSize_t last = Tarq_av_len(av);
    bool found = false;
    for (SSize_t i = 0; i <= last && !found; i++) {
        SV **const svp = Tarq_av_fetch(av, i, false);
        if (svp && S_matcher_matches_sv(matcher, *svp))
            found = true;
    }
    S_destroy_matcher(matcher);
    return found;
}

/* Element-by-element match of two arrays. */
static bool S_arrays_match(AV *left, AV *right, HV **seen_right, HV **seen_left)
{
    const SSize_t last = Tarq_av_len(right);
    if (Tarq_av_len(left) != last)
        return false;
    if (!*seen_right)
        *seen_right = (HV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVHV));
    if (!*seen_left)
        *seen_left = (HV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVHV));
    for (SSize_t i = 0; i <= last; i++) {
        SV **const lp = Tarq_av_fetch(left, i, false);
        SV **const rp = Tarq_av_fetch(right, i, false);
        if (!lp || !rp) {
            SV **const present = lp ? lp : rp;
            if (present && SvOK(*present))
                return false;
            continue;
        }
        SV *const le = *lp, *re = *rp;
        char rkey[sizeof(void *)], lkey[sizeof(void *)];
        memcpy(rkey, &re, sizeof re);
        memcpy(lkey, &le, sizeof le);
        if (Tarq_hv_exists(*seen_right, rkey, (I32)sizeof rkey) ||
            Tarq_hv_exists(*seen_left, lkey, (I32)sizeof lkey)) {
            if (le != re)
                return false;
            continue;
        }
        (void)Tarq_hv_store(*seen_right, rkey, (I32)sizeof rkey, &TQ_sv_undef, 0);
        (void)Tarq_hv_store(*seen_left, lkey, (I32)sizeof lkey, &TQ_sv_undef, 0);
        if (!S_match_pair(le, re, *seen_right, *seen_left))
            return false;
    }
    return true;
}

static bool S_match_pair(SV *a, SV *b, HV *seen_right, HV *seen_left)
{
    dSP;
    EXTEND(sp, 2);
    PUSHs(a);
    PUSHs(b);
    PUTBACK;
    S_do_smartmatch(seen_right, seen_left);
    SPAGAIN;
    SV *const res = POPs;
    PUTBACK;
    return S_true(res);
}

static void S_do_smartmatch(HV *seen_right, HV *seen_left)
{
    dSP;
    SV *r = TOPs;
    SV *l = sp[-1];

    /* Overloading on the right decides first. */
    if (SvAMAGIC(r)) {
        PUTBACK;
        SV *const tmp = Tarq_amagic_call(l, r, AMG_smart, 0);
        SPAGAIN;
        if (tmp) {
            sp--;
            *sp = tmp;
            PUTBACK;
            return;
        }
    }
    sp -= 2;
    PUTBACK;
    if (!l)
        l = &TQ_sv_undef;
    if (SvGMAGICAL(l))
        l = Tarq_sv_mortalcopy(l);
    if (SvGMAGICAL(r))
        r = Tarq_sv_mortalcopy(r);

    bool res;
    if (!SvOK(r)) {
        res = !SvOK(l);
        goto done;
    }
    if (S_is_object(r))
        Tarq_croak("Smart matching a non-overloaded object breaks encapsulation");
    {
        /* An object on the left is a plain value below. */
        const bool lobj = S_is_object(l);
        const bool lhash = !lobj && S_is_ref_of(l, SVt_PVHV);
        const bool larray = !lobj && S_is_ref_of(l, SVt_PVAV);
        const bool lre = S_is_ref_of(l, SVt_REGEXP);

        if (S_is_ref_of(r, SVt_PVCV)) {
            if (lhash) {
                HV *const hv = (HV *)SvRV(l);
                bool all = true;
                (void)Tarq_hv_iterinit(hv);
                HE *he;
                while ((he = Tarq_hv_iternext(hv))) {
                    SV *key = Tarq_hv_iterkeysv(he);
                    SV *const v = S_call_matcher_sub(r, &key, 1);
                    if (!v || !S_true(v))
                        all = false;
                }
                res = all;
                goto done;
            }
            if (larray) {
                AV *const av = (AV *)SvRV(l);
                bool all = true;
                const SSize_t last = Tarq_av_len(av);
                for (SSize_t i = 0; i <= last; i++) {
                    SV **const svp = Tarq_av_fetch(av, i, false);
                    SV *arg = svp ? *svp : NULL;
                    SV *const v = S_call_matcher_sub(r, &arg, svp ? 1 : 0);
                    if (!v || !S_true(v))
                        all = false;
                }
                res = all;
                goto done;
            }
            SV *const v = S_call_matcher_sub(r, &l, 1);
            SPAGAIN;
            XPUSHs(v ? v : &TQ_sv_no);
            PUTBACK;
            return;
        }
        if (S_is_ref_of(r, SVt_PVHV)) {
            HV *const rh = (HV *)SvRV(r);
            if (!lobj && !SvOK(l))
                res = false;
            else if (lhash)
                res = S_same_keys((HV *)SvRV(l), rh);
            else if (larray)
                res = S_any_elem_is_key((AV *)SvRV(l), rh);
            else if (lre)
                res = S_any_key_matches(rh, (REGEXP *)SvRV(l));
            else
                res = Tarq_hv_exists_ent(rh, l, 0);
            goto done;
        }
        if (S_is_ref_of(r, SVt_PVAV)) {
            AV *const ra = (AV *)SvRV(r);
            if (lhash) {
                res = S_any_elem_is_key(ra, (HV *)SvRV(l));
            } else if (larray) {
                res = S_arrays_match((AV *)SvRV(l), ra, &seen_right, &seen_left);
            } else if (lre) {
                res = S_any_elem_matches(ra, (REGEXP *)SvRV(l));
            } else if (!SvOK(l)) {
                res = false;
                const SSize_t last = Tarq_av_len(ra);
                for (SSize_t i = 0; i <= last; i++) {
                    SV **const svp = Tarq_av_fetch(ra, i, false);
                    if (!svp || !SvOK(*svp)) {
                        res = true;
                        break;
                    }
                }
            } else {
                res = false;
                const SSize_t last = Tarq_av_len(ra);
                for (SSize_t i = 0; i <= last && !res; i++) {
                    SV **const svp = Tarq_av_fetch(ra, i, false);
                    if (svp && S_match_pair(l, *svp, NULL, NULL))
                        res = true;
                }
            }
            goto done;
        }
        if (S_is_ref_of(r, SVt_REGEXP)) {
            REGEXP *const re = (REGEXP *)SvRV(r);
            if (lhash)
                res = S_any_key_matches((HV *)SvRV(l), re);
            else if (larray)
                res = S_any_elem_matches((AV *)SvRV(l), re);
            else {
                PMOP *const matcher = S_make_matcher(re);
                res = S_matcher_matches_sv(matcher, l);
                S_destroy_matcher(matcher);
            }
            goto done;
        }
        if (lobj && SvAMAGIC(l)) {
            SV *const tmp = Tarq_amagic_call(l, r, AMG_smart, OVL_NO_RIGHT);
            if (tmp) {
                SPAGAIN;
                XPUSHs(tmp);
                PUTBACK;
                return;
            }
        }
    }
    if (!SvOK(l)) {
        res = false;
        goto done;
    }
    {
        /* Plain values: numbers when the right one is a number, or
         * looks like one against a number on the left. */
        const bool numeric =
            SvNIOK(r) || ((SvPOK(r) && Tarq_looks_like_number(r)) && SvNIOK(l));
        OP *const saved = TQ_op;
        SPAGAIN;
        EXTEND(sp, 2);
        PUSHs(l);
        PUSHs(r);
        PUTBACK;
        if (numeric) {
            if (TQ_curcop && (TQ_curcop->hints & 1))
                (void)Tarq_pp_i_eq(TQ_op);
            else
                (void)Tarq_pp_eq(TQ_op);
            TQ_op = saved;
            SPAGAIN;
            *sp = S_true(*sp) ? &TQ_sv_yes : &TQ_sv_no;
            PUTBACK;
        } else {
            (void)Tarq_pp_seq(TQ_op);
            TQ_op = saved;
        }
        return;
    }
done:
    SPAGAIN;
    XPUSHs(res ? &TQ_sv_yes : &TQ_sv_no);
    PUTBACK;
}

OP *Tarq_pp_smartmatch(OP *op)
{
    S_do_smartmatch(NULL, NULL);
    return TQ_op->next;
}
