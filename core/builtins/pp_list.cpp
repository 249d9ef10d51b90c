// The operators of arrays, hashes, lists and references: the empty
// expression, lexical arrays and hashes, the reference constructors (both
// through S_refto), ref, bless, anonymous subs, *glob{THING}; slices,
// each/keys/values, list slices, anonymous arrays and hashes, splice,
// push, pop, shift, unshift, reverse, delete, exists; globs, names used as
// references, $#array, code values and prototypes.  Every op function
// takes its operands from the argument stack and returns the next op;
// results are mortal or the op's target.

#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"

#include <string.h>

#include "pp.h"
#include "sv_internal.h"

OP *Tarq_pp_stub(OP *op)
{
    dSP;
    if (S_gimme(op) == G_SCALAR)
        XPUSHs(&TQ_sv_undef);
    PUTBACK;
    return op->next;
}

/* padav and padhv: the lexical aggregate in the op's pad slot.  Can die
 * (lvalue scalar context). */
[[gnu::noinline]] static OP *S_padav_general(OP *op)
{
    dSP;
    const bool is_av = op->type == OP_PADAV;
    SV *const agg = PAD_SV(op->targ);
    if ((op->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO) {
        PUTBACK;
        Tarq_save_clearsv(&PAD_SVl(op->targ));
        SPAGAIN;
    }
    EXTEND(sp, 1);
    if (op->flags & OPf_REF) {
        PUSHs(agg);
        PUTBACK;
        return op->next;
    }
    const U8 gimme = S_gimme(op);
    if ((op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub()) {
        if (gimme != G_ARRAY)
            Tarq_croak("Can't return %s to lvalue scalar context", is_av ? "array" : "hash");
        PUSHs(agg);
        PUTBACK;
        return op->next;
    }
    if (!is_av) {
        HV *const hv = (HV *)agg;
        if (gimme == G_ARRAY) {
            PUTBACK;
            Tarq_hv_push_kv(hv, true, true);
            return op->next;
        }
        if (gimme == G_SCALAR) {
            PUTBACK;
            SV *const v = Tarq_hv_scalar(hv);
            SPAGAIN;
            PUSHs(v);
        }
        PUTBACK;
        return op->next;
    }
    AV *const av = (AV *)agg;
    if (gimme == G_ARRAY) {
        const SSize_t n = AvFILL(av) + 1;
        EXTEND(sp, n);
        if (SvRMAGICAL(av)) {
            for (SSize_t i = 0; i < n; i++) {
                PUTBACK;
                SV **const svp = Tarq_av_fetch(av, i, false);
                SPAGAIN;
                sp[i + 1] = svp ? *svp : &TQ_sv_undef;
            }
        } else {
            SV **const arr = AvARRAY(av);
            for (SSize_t i = 0; i < n; i++)
                sp[i + 1] = arr[i];
        }
        sp += n;
    } else if (gimme == G_SCALAR) {
        PUTBACK;
        SV *const n = sv_2mortal(Tarq_newSViv(AvFILL(av) + 1));
        SPAGAIN;
        PUSHs(n);
    }
    PUTBACK;
    return op->next;
}

/* The common case first: the aggregate itself for an element, a slice,
 * a push or the left side of an assignment, introduced by `my` if so. */
OP *Tarq_pp_padav(OP *op)
{
    SV **const sp = TQ_stack_sp;
    if ((op->flags & OPf_REF) && (op->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) != (OPpLVAL_INTRO | OPpPAD_STATE) &&
        TQ_LIKELY(TQ_stack_max - sp >= 1)) {
        if (op->private_ & OPpLVAL_INTRO)
            S_intro_lexical(op->targ);
        sp[1] = PAD_SV(op->targ);
        TQ_stack_sp = sp + 1;
        return op->next;
    }
    return S_padav_general(TQ_op);
}

OP *Tarq_pp_padhv(OP *op)
{
    return Tarq_pp_padav(op);
}

/* A new mortal reference to sv (to a copy of a pad temporary; to the
 * target of a deferred element).  Raises the referent's count. */
static SV *S_refto(SV *sv)
{
    if (SvTYPE(sv) == SVt_PVLV && LvTYPE(sv) == 'y') {
        if (LvTARGLEN(sv))
            Tarq_vivify_defelem(sv);
        sv = LvTARG(sv) ? LvTARG(sv) : &TQ_sv_undef;
        SvREFCNT_inc_simple_void(sv);
    } else if (SvTYPE(sv) == SVt_PVAV) {
        if (!AvREAL((AV *)sv) && AvREIFY((AV *)sv))
            Tarq_av_reify((AV *)sv);
        SvTEMP_off(sv);
        SvREFCNT_inc_simple_void(sv);
    } else if (SvPADTMP(sv)) {
        sv = Tarq_newSVsv(sv);
    } else {
        SvTEMP_off(sv);
        SvREFCNT_inc_simple_void(sv);
    }
    SV *const rv = Tarq_sv_newmortal();
    Tarq_sv_upgrade(rv, SVt_IV);
    SvRV_set(rv, sv);
    SvROK_on(rv);
    return rv;
}

OP *Tarq_pp_srefgen(OP *op)
{
    SV *const r = S_refto(*TQ_stack_sp);
    *TQ_stack_sp = r;
    return op->next;
}

OP *Tarq_pp_refgen(OP *op)
{
    dSP;
    dMARK;
    if (((op->flags & OPf_WANT) ? (op->flags & OPf_WANT) : Tarq_dowantarray()) == G_ARRAY) {
        for (SV **p = mark + 1; p <= SP; p++) {
            SV *const r = S_refto(*p ? *p : &TQ_sv_undef);
            *p = r;
        }
        PUTBACK;
        return op->next;
    }
    SV *const last = (SP > mark) ? *SP : &TQ_sv_undef;
    SV *const r = S_refto(last ? last : &TQ_sv_undef);
    SP = mark + 1;
    *SP = r;
    PUTBACK;
    return op->next;
}

/* `\@a` or `\%h` of a lexical: the peephole pass gives this to the mark
 * of the refgen, whose padav or padhv and refgen it does (one value, so
 * the context does not matter); an array that would need reifying goes
 * the way the ops were compiled. */
OP *Tarq_pp_refgen_pad(OP *op)
{
    const OP *const pad = op->next;
    SV *const sv = PAD_SV(pad->targ);
    SV **const sp = TQ_stack_sp;
    if (TQ_UNLIKELY(TQ_stack_max - sp < 1) || (SvTYPE(sv) == SVt_PVAV && !AvREAL((AV *)sv) && AvREIFY((AV *)sv)))
        return Tarq_pp_pushmark(TQ_op);
    SvTEMP_off(sv);
    SvREFCNT_inc_simple_void_NN(sv);
    SV *const rv = Tarq_sv_new_head();
    SvANY(rv) = TQ_IV_ANY(rv);
    SvFLAGS(rv) = SVt_IV | SVf_ROK;
    SvRV_set(rv, sv);
    TQ_TMPS_PUSH(rv);
    SvTEMP_on(rv);
    sp[1] = rv;
    TQ_stack_sp = sp + 1;
    return pad->next->next;
}

/* ref: the type name (or class) of the referent; "" for a non-reference. */
OP *Tarq_pp_ref(OP *op)
{
    dSP;
    SV *const sv = POPs;
    PUTBACK;
    if (sv && SvGMAGICAL(sv))
        SvGETMAGIC(sv);
    if (!sv || !SvROK(sv)) {
        SPAGAIN;
        PUSHs(&TQ_sv_no);
        PUTBACK;
        return op->next;
    }
    SV *const targ = PAD_SV(op->targ);
    SV *const referent = SvRV(sv);
    Tarq_sv_setpv(targ, Tarq_sv_reftype(referent, 1));
    if (SvOBJECT(referent) && SvSTASH(referent) && HvNAMEUTF8(SvSTASH(referent)))
        SvUTF8_on(targ);
    else
        SvUTF8_off(targ);
    SvSETMAGIC(targ);
    SPAGAIN;
    PUSHs(targ);
    PUTBACK;
    return op->next;
}

/* bless REF[, CLASS]: can die (a reference as the class). */
/* The stash of the class named by ssv (its string is name, len), made
 * when missing.  The class-name cache the method calls use answers first
 * (names of stashes that go are removed from it); the answer is checked
 * against the stash's own name.  Can die (the class is made). */
static HV *S_last_class_stash;
static U32 S_last_class_gen;

static HV *S_class_stash(SV *ssv, const char *name, STRLEN len)
{
    /* The class of the last bless by a byte name, while the class-name
     * cache that gave it has lost no entry. */
    HV *const last = S_last_class_stash;
    if (last && S_last_class_gen == TQ_stashcache_gen && !SvUTF8(ssv) && SvPOK(ssv)) {
        /* A class name written as a word shares the record of the stash's
         * name. */
        if (SvIsCOW_shared_hash(ssv) && SvTYPE(ssv) <= SVt_PVMG &&
            (const HEK *)(SvPVX_const(ssv) - HEK_BASESIZE) == HvNAME_HEK(last))
            return last;
        if ((STRLEN)HvNAMELEN_get(last) == len && !memcmp(HvNAME_get(last), name, len))
            return last;
    }
    if (TQ_stashcache && SvPOK(ssv)) {
        if (HE *const he = Tarq_hv_fetch_ent(TQ_stashcache, ssv, 0, 0)) {
            HV *const stash = INT2PTR(HV *, SvIV(HeVAL(he)));
            if (HvNAME_HEK(stash) && (STRLEN)HvNAMELEN_get(stash) == len && !memcmp(HvNAME_get(stash), name, len)) {
                if (!SvUTF8(ssv)) {
                    S_last_class_stash = stash;
                    S_last_class_gen = TQ_stashcache_gen;
                }
                return stash;
            }
        }
    }
    HV *const stash = Tarq_gv_stashpvn(name, (U32)len, GV_ADD | (SvUTF8(ssv) ? (I32)SVf_UTF8 : 0));
    if (stash && TQ_stashcache && SvPOK(ssv))
        (void)Tarq_hv_store(TQ_stashcache, name, SvUTF8(ssv) ? -(I32)len : (I32)len, Tarq_newSViv(PTR2IV(stash)), 0);
    return stash;
}

/* `bless REF, $class` where $class shares the name of the class the last
 * bless went to (a copy of a class-name word) and the referent is a plain
 * container that was not blessed yet, while the class's overload answers
 * are current: what Tarq_sv_bless does for that case.  False, nothing
 * done, for anything else. */
template <bool Fresh = false> static inline bool S_bless_again(SV *ref, SV *ssv)
{
    HV *const last = S_last_class_stash;
    if (!last || (SvFLAGS(ssv) & (SVTYPEMASK | SVf_READONLY | SVf_FAKE | SVs_GMG | SVf_UTF8 | SVf_POK | SVf_ROK)) !=
                     (SVt_PV | SVf_READONLY | SVf_FAKE | SVf_POK) ||
        SvLEN(ssv) || (const HEK *)(SvPVX_const(ssv) - HEK_BASESIZE) != HvNAME_HEK(last) ||
        S_last_class_gen != TQ_stashcache_gen)
        return false;
    /* (Fresh: ref is the new reference to a new plain hash) */
    if (!Fresh && (SvFLAGS(ref) & (SVf_ROK | SVs_GMG)) != SVf_ROK)
        return false;
    SV *const obj = SvRV(ref);
    const U32 f = SvFLAGS(obj);
    const U32 type = f & SVTYPEMASK;
    if (!Fresh && ((f & (SVs_OBJECT | SVf_READONLY | SVs_MAGICAL)) || type < SVt_PVMG || type == SVt_PVIO))
        return false;
    const U32 answers = TQ_amagic_generation ? Tarq_mro_ovl_answers(HvAUX(last)->xhv_mro_meta) : MRO_OVL_KNOWN;
    if (!answers)
        return false;
    SvSTASH_set(obj, (HV *)SvREFCNT_inc_simple_NN((SV *)last));
    SvFLAGS(obj) = (f & ~SVf_OVERLOAD) | SVs_OBJECT | ((answers & MRO_OVL_METHODS) ? SVf_OVERLOAD : 0);
    ++TQ_sv_objcount;
    return true;
}

[[gnu::noinline]] static OP *S_bless(OP *op)
{
    dSP;
    HV *stash;
    if ((op->private_ & 15) == 1)
        stash = TQ_curcop->stash ? TQ_curcop->stash : TQ_defstash;
    else {
        SV *const ssv = POPs;
        PUTBACK;
        if (!SvGMAGICAL(ssv) && SvROK(ssv) && !SvAMAGIC(ssv))
            Tarq_croak("Attempt to bless into a reference");
        STRLEN len;
        const char *name = SvPV_const(ssv, len);
        if (len == 0) {
            if (ckWARN(WARN_MISC))
                Tarq_warner(packWARN(WARN_MISC), "Explicit blessing to '' (assuming package main)");
            name = "main";
            len = 4;
            stash = Tarq_gv_stashpvn(name, (U32)len, GV_ADD);
        } else {
            stash = S_class_stash(ssv, name, len);
        }
        SPAGAIN;
    }
    SV *const ref = TOPs;
    PUTBACK;
    Tarq_sv_bless(ref, stash);
    return op->next;
}

OP *Tarq_pp_bless(OP *op)
{
    if ((op->private_ & 15) != 1 && S_bless_again(TQ_stack_sp[-1], TQ_stack_sp[0])) {
        TQ_stack_sp--;
        return op->next;
    }
    return S_bless(op);
}

/* `bless REF, $class` with the class in a lexical: the peephole pass gives
 * this to the lexical's padsv, whose next op is the bless.  The case
 * S_bless_again does is done here; anything else pushes the lexical for
 * the bless. */
OP *Tarq_pp_padsv_bless(OP *op)
{
    if (S_bless_again(*TQ_stack_sp, PAD_SV(op->targ)))
        return op->next->next;
    return Tarq_pp_padsv(TQ_op);
}

/* anoncode: the sub in the pad slot (or still in the op, when the op was
 * not given a slot), cloned when it is a closure. */
OP *Tarq_pp_anoncode(OP *op)
{
    dSP;
    CV *cv = op->targ ? (CV *)PAD_SV(op->targ) : (CV *)cSVOPx_sv(op);
    if (CvCLONE(cv)) {
        PUTBACK;
        cv = (CV *)sv_2mortal((SV *)Tarq_cv_clone(cv));
        SPAGAIN;
    }
    XPUSHs((SV *)cv);
    PUTBACK;
    return op->next;
}

/* *glob{THING}: a reference to one slot of the glob, or its name. */
OP *Tarq_pp_gelem(OP *op)
{
    dSP;
    SV *const keysv = POPs;
    GV *const gv = (GV *)POPs;
    PUTBACK;
    const char *const key = SvPV_nolen_const(keysv);
    SV *tmp = NULL;
    SV *ref = NULL;
    if (isGV_with_GP(gv)) {
        if (!strcmp(key, "ARRAY"))
            tmp = (SV *)GvAV(gv);
        else if (!strcmp(key, "CODE"))
            tmp = GvCVGEN(gv) ? NULL : (SV *)GvCV(gv);
        else if (!strcmp(key, "FILEHANDLE")) {
            if (ckWARN_d(WARN_DEPRECATED))
                Tarq_warner(packWARN(WARN_DEPRECATED), "Use of *glob{FILEHANDLE} is deprecated");
            tmp = (SV *)GvIOp(gv);
        } else if (!strcmp(key, "FORMAT"))
            tmp = (SV *)GvFORM(gv);
        else if (!strcmp(key, "GLOB"))
            tmp = (SV *)gv;
        else if (!strcmp(key, "HASH"))
            tmp = (SV *)GvHV(gv);
        else if (!strcmp(key, "IO"))
            tmp = (SV *)GvIOp(gv);
        else if (!strcmp(key, "NAME"))
            ref = sv_2mortal(Tarq_newSVhek(GvNAME_HEK(gv)));
        else if (!strcmp(key, "PACKAGE")) {
            HV *const st = GvSTASH(gv);
            ref = sv_2mortal(st && HvNAME_HEK(st) ? Tarq_newSVhek(HvNAME_HEK(st)) : Tarq_newSVpvn("__ANON__", 8));
        } else if (!strcmp(key, "SCALAR"))
            tmp = GvSVn(gv);
    }
    if (tmp)
        ref = sv_2mortal(Tarq_newRV(tmp));
    SPAGAIN;
    XPUSHs(ref ? ref : &TQ_sv_undef);
    PUTBACK;
    return op->next;
}

/* ------------------------------------------------------------------ */
/* Arrays and lists on the argument stack.  List operands lie between
 * the popped mark and the stack top; results are written from the mark
 * upward.  Tied arrays and hashes are reached through their element
 * functions, which run the tie methods on a stack of their own, so the
 * pointers into this stack stay valid across them. */

static const char S_no_aelem[] = "Modification of non-creatable array value attempted, subscript %ld";
static const char S_no_helem[] = "Modification of non-creatable hash value attempted, subscript \"%-p\"";

/* The array base $[ of the running statement: its hint, else 0. */
static IV S_arybase(void)
{
    const COP *const cop = TQ_curcop;
    if (!cop || !(cop->hints & TQ_HINT_ARYBASE))
        return 0;
    SV *const base = Tarq_refcounted_he_fetch(cop->hints_hash, NULL, "$[", 2, 0, 0);
    if (!base || base == &TQ_sv_placeholder)
        return 0;
    return SvIV(base);
}

/* The list context of this op: its own bits, else the caller's with void
 * reported as scalar. */
static inline U8 S_want_list(void)
{
    const U8 g = (U8)(TQ_op->flags & OPf_WANT);
    return g ? g : (U8)Tarq_dowantarray();
}

/* An op used as an lvalue: modified, or the value of an lvalue sub. */
static inline bool S_lvalue_op(void)
{
    return (TQ_op->flags & OPf_MOD) || ((TQ_op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub());
}

/* The tie record of a tied array or hash, or NULL. */
static inline MAGIC *S_tied(SV *sv)
{
    return SvRMAGICAL(sv) ? Tarq_mg_find(sv, 'P') : NULL;
}

/* The object a tie method is called on. */
static inline SV *S_tied_obj(SV *sv, MAGIC *mg)
{
    return mg->mg_obj ? mg->mg_obj : Tarq_sv_2mortal(Tarq_newRV(sv));
}

/* Whether localising an element can restore its absence: no element
 * magic, or a tie class with both EXISTS and DELETE (an environment hash
 * for hashes).  Can die (method lookup). */
static bool S_preservable(SV *agg)
{
    if (!SvRMAGICAL(agg))
        return true;
    if (SvTYPE(agg) == SVt_PVHV && Tarq_mg_find(agg, 'E'))
        return true;
    MAGIC *const mg = Tarq_mg_find(agg, 'P');
    if (!mg)
        return false;
    SV *const obj = S_tied_obj(agg, mg);
    if (!SvROK(obj) || !SvOBJECT(SvRV(obj)))
        return false;
    HV *const stash = SvSTASH(SvRV(obj));
    return stash && Tarq_gv_fetchmethod_autoload(stash, "EXISTS", true) &&
           Tarq_gv_fetchmethod_autoload(stash, "DELETE", true);
}

/* Calls the tie method meth on obj with the items mark+1 .. sp that
 * follow it: the container's slot (mark) becomes the object and a new
 * mark goes just below it.  Returns the number of results, which start
 * at mark.  Can die (the method). */
static I32 S_tie_call(SV **mark, SV **sp, SV *obj, const char *meth, I32 flags)
{
    *mark = obj;
    PUSHMARK(mark - 1);
    TQ_stack_sp = sp;
    ENTER;
    const I32 n = Tarq_call_method(meth, flags);
    LEAVE;
    return n;
}

/* @a[...] with everything: created, localised, tied and missing
 * elements, odd subscripts, the array base, scalar context. */
[[gnu::noinline]] static OP *S_aslice_general(OP *op);

/* @a[...]: the elements (created for an lvalue, localised under local),
 * or the last one outside list context.  The common case, in list
 * context, takes existing elements of a plain array at plain integer
 * subscripts directly.  Can die. */
OP *Tarq_pp_aslice(OP *op)
{
    SV **const sp = TQ_stack_sp;
    AV *const av = (AV *)*sp;
    if (SvTYPE(av) == SVt_PVAV && (op->flags & OPf_WANT) == OPf_WANT_LIST &&
        !(op->private_ & (OPpLVAL_INTRO | OPpMAYBE_LVSUB)) && AvREAL(av) &&
        (!SvRMAGICAL(av) || !Tarq_av_elem_magic(av)) && !(TQ_curcop->hints & TQ_HINT_ARYBASE)) {
        SV **const first = TQ_stack_base + TOPMARK + 1;
        SV **const arr = AvARRAY(av);
        const SSize_t fill = AvFILLp(av);
        SV **p = first;
        for (; p < sp; p++) {
            if ((SvFLAGS(*p) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) != SVf_IOK)
                break;
            const IV i = SvIVX(*p) < 0 ? SvIVX(*p) + fill + 1 : SvIVX(*p);
            if (i < 0 || i > fill || !arr[i] || arr[i] == &TQ_sv_undef)
                break;
        }
        if (p == sp) {
            for (p = first; p < sp; p++)
                *p = arr[SvIVX(*p) < 0 ? SvIVX(*p) + fill + 1 : SvIVX(*p)];
            (void)POPMARK;
            TQ_stack_sp = sp - 1;
            return op->next;
        }
    }
    return S_aslice_general(TQ_op);
}

static OP *S_aslice_general(OP *op)
{
    dSP;
    dMARK;
    SV **const origmark = mark;
    /* an index's FETCH or overloaded conversion could free the array, the
     * indexes to come or the elements taken already: those are held too */
    const bool held = S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK);
    AV *const av = (AV *)POPs;
    PUTBACK;
    const bool lval = S_lvalue_op();
    if (SvTYPE(av) == SVt_PVAV) {
        const bool localizing = op->private_ & OPpLVAL_INTRO;
        const bool can_preserve = localizing && S_preservable((SV *)av);
        if (lval && localizing) {
            IV max = -1;
            for (SV **p = mark + 1; p <= sp; p++) {
                const IV elem = SvIV(*p);
                if (elem > max)
                    max = elem;
            }
            if (max > AvMAX(av))
                Tarq_av_extend(av, max);
        }
        const IV base = S_arybase();
        /* Existing elements of an array whose elements are its own, at
         * plain integer indexes, are taken directly. */
        const bool direct = !localizing && !base && AvREAL(av) && (!SvRMAGICAL(av) || !Tarq_av_elem_magic(av));
        for (SV **p = mark + 1; p <= sp; p++) {
            if (direct && (SvFLAGS(*p) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) == SVf_IOK) {
                IV i = SvIVX(*p);
                if (i < 0)
                    i += AvFILLp(av) + 1;
                SV *const e = i >= 0 && i <= AvFILLp(av) ? AvARRAY(av)[i] : NULL;
                if (e && e != &TQ_sv_undef) {
                    *p = e;
                    if (TQ_UNLIKELY(held))
                        Tarq_hold_values(p, p + 1);
                    continue;
                }
            }
            IV elem = S_elem_index(*p);
            if (elem > 0)
                elem -= base;
            const bool existed = !(localizing && can_preserve) || Tarq_av_exists(av, elem);
            SV **const svp = Tarq_av_fetch(av, elem, lval);
            if (lval) {
                if (!svp || *svp == &TQ_sv_undef)
                    Tarq_croak(S_no_aelem, (long)elem);
                if (localizing) {
                    if (existed)
                        Tarq_save_aelem_flags(av, (I32)elem, svp, SAVEf_SETMAGIC);
                    else
                        Tarq_save_adelete(av, (I32)elem);
                }
            }
            *p = svp ? *svp : &TQ_sv_undef;
            if (TQ_UNLIKELY(held))
                Tarq_hold_values(p, p + 1);
        }
    }
    if (S_want_list() != G_ARRAY) {
        SV *const last = sp > origmark ? *sp : &TQ_sv_undef;
        sp = origmark + 1;
        *sp = last ? last : &TQ_sv_undef;
    }
    PUTBACK;
    return op->next;
}

/* each @a: the next index (and element in list context). */
OP *Tarq_pp_aeach(OP *op)
{
    dSP;
    AV *const av = (AV *)POPs;
    const U8 gimme = S_gimme(op);
    PUTBACK;
    I32 *const iterp = Tarq_av_iter_p(av);
    const IV current = (*iterp)++;
    if (current > Tarq_av_len(av)) {
        *iterp = 0;
        SPAGAIN;
        if (gimme == G_SCALAR)
            XPUSHs(&TQ_sv_undef);
        PUTBACK;
        return op->next;
    }
    SV *const idx = Tarq_sv_2mortal(Tarq_newSViv(current + S_arybase()));
    SV *val = NULL;
    if (gimme == G_ARRAY) {
        SV **const svp = Tarq_av_fetch(av, current, 0);
        val = svp && *svp ? *svp : &TQ_sv_undef;
    }
    SPAGAIN;
    EXTEND(sp, 2);
    PUSHs(idx);
    if (val)
        PUSHs(val);
    PUTBACK;
    return op->next;
}

/* keys @a and values @a: the indexes or the elements, or their count. */
OP *Tarq_pp_akeys(OP *op)
{
    dSP;
    AV *const av = (AV *)POPs;
    const U8 gimme = S_gimme(op);
    PUTBACK;
    *Tarq_av_iter_p(av) = 0;
    if (gimme == G_SCALAR) {
        SV *const targ = PAD_SV(op->targ);
        Tarq_sv_setiv(targ, Tarq_av_len(av) + 1);
        SvSETMAGIC(targ);
        SPAGAIN;
        PUSHs(targ);
    } else if (gimme == G_ARRAY) {
        const SSize_t n = Tarq_av_len(av) + 1;
        SPAGAIN;
        EXTEND(sp, n);
        PUTBACK;
        if (op->type == OP_AKEYS) {
            const IV base = S_arybase();
            for (SSize_t i = 0; i < n; i++) {
                SV *const k = Tarq_sv_2mortal(Tarq_newSViv(i + base));
                TQ_stack_sp[1] = k;
                TQ_stack_sp++;
            }
        } else {
            for (SSize_t i = 0; i < n; i++) {
                SV **const svp = Tarq_av_fetch(av, i, 0);
                TQ_stack_sp[1] = svp && *svp ? *svp : &TQ_sv_undef;
                TQ_stack_sp++;
            }
        }
        return op->next;
    }
    PUTBACK;
    return op->next;
}

/* A list: all its items in list context, else the last one (undef for
 * an empty list). */
OP *Tarq_pp_list(OP *op)
{
    dSP;
    dMARK;
    if (S_want_list() != G_ARRAY) {
        SV *const last = sp > mark ? *sp : &TQ_sv_undef;
        sp = mark + 1;
        *sp = last;
    }
    PUTBACK;
    return op->next;
}

/* (list)[subscripts]: subscripts between the older and the newer mark,
 * the list after the newer one. */
OP *Tarq_pp_lslice(OP *op)
{
    SV **const lastrelem = TQ_stack_sp;
    SV **const firstrelem = TQ_stack_base + POPMARK + 1;
    SV **const firstlelem = TQ_stack_base + POPMARK + 1;
    SV **const lastlelem = firstrelem - 1;
    const IV max = lastrelem - lastlelem;
    const IV base = S_arybase();
    for (SV **p = firstlelem; p <= lastlelem; p++)
        if (TQ_UNLIKELY(SvFLAGS(*p) & (SVs_GMG | SVf_ROK))) {
            /* an index's FETCH or overloaded conversion could free the items */
            Tarq_hold_values(firstlelem, lastrelem + 1);
            break;
        }
    if (S_want_list() != G_ARRAY) {
        SV *res = &TQ_sv_undef;
        if (lastlelem >= firstlelem) {
            IV ix = S_elem_index(*lastlelem);
            if (ix < 0)
                ix += max;
            else
                ix -= base;
            if (ix >= 0 && ix < max && firstrelem[ix])
                res = firstrelem[ix];
        }
        *firstlelem = res;
        TQ_stack_sp = firstlelem;
        return op->next;
    }
    if (max == 0) {
        TQ_stack_sp = firstlelem - 1;
        return op->next;
    }
    bool something = false;
    for (SV **lelem = firstlelem; lelem <= lastlelem; lelem++) {
        IV ix = S_elem_index(*lelem);
        if (ix < 0)
            ix += max;
        else
            ix -= base;
        if (ix < 0 || ix >= max)
            *lelem = &TQ_sv_undef;
        else {
            something = true;
            *lelem = firstrelem[ix] ? firstrelem[ix] : &TQ_sv_undef;
        }
    }
    TQ_stack_sp = something ? lastlelem : firstlelem - 1;
    return op->next;
}

/* Holds the stack's values from index first to last (see
 * Tarq_hold_values): an item's FETCH about to run could free what holds
 * the others, or the array being filled.  Returns true. */
static bool S_hold_rest(SSize_t first, SSize_t last)
{
    Tarq_hold_values(TQ_stack_base + first, TQ_stack_base + last + 1);
    return true;
}

/* [...]: a new array of copies of the items, or a reference to it.  The
 * array is mortal before the copies are made, so a die while copying
 * frees it.  The mark is popped already, at mark. */
[[gnu::noinline]] static OP *S_anonlist_general(SV **mark)
{
    SV **sp = TQ_stack_sp;
    const SSize_t n = sp - mark;
    /* The last items that are the newest temporaries, in order, each held
     * by nothing but its entry there (the results of calls made for this
     * list, `[f($x), f($y)]`), leave the temporaries stack: the array takes
     * over their references. */
    SSize_t taken = 0;
    {
        SV *const *const tmps = TQ_tmps_stack + TQ_tmps_ix;
        const SSize_t room = TQ_tmps_ix - TQ_tmps_floor;
        const SSize_t most = n < room ? n : room;
        while (taken < most && sp[-taken] && tmps[-taken] == sp[-taken] && S_takes_over(sp[-taken]))
            taken++;
    }
    TQ_tmps_ix -= taken;
    AV *av;
    SV *const ret = Tarq_sv_new_anon_av((TQ_op->flags & OPf_SPECIAL) != 0, &av);
    if (taken == n && n > 0) {
        /* every item taken over: no copy, nothing that could run code */
        Tarq_av_alloc_exact(av, n);
        SV **const ary = AvARRAY(av);
        for (SSize_t i = 0; i < n; i++) {
            SvTEMP_off(mark[i + 1]);
            ary[i] = mark[i + 1];
        }
        AvFILLp(av) = n - 1;
        mark[1] = ret;
        TQ_stack_sp = mark + 1;
        return TQ_op->next;
    }
    /* an item's get magic may move the stack: the items are indexes */
    const SSize_t first = mark + 1 - TQ_stack_base;
    if (n > 0) {
        Tarq_av_alloc_exact(av, n);
        const SSize_t rest = n - taken;
        if (taken) {
            /* Owned by the array at once (a die copying the others frees
             * them with it); the slots still to fill read as undef. */
            SV **const ary = AvARRAY(av);
            for (SSize_t i = 0; i < rest; i++)
                ary[i] = nullptr;
            for (SSize_t i = rest; i < n; i++) {
                SV *const item = TQ_stack_base[first + i];
                SvTEMP_off(item);
                ary[i] = item;
            }
            AvFILLp(av) = n - 1;
        }
        bool held = false;
        for (SSize_t i = 0; i < rest; i++) {
            SV *const item = TQ_stack_base[first + i];
            if (item && S_takes_over(item)) {
                /* Its reference on the temporaries stack is dropped
                 * there later. */
                SvTEMP_off(item);
                AvARRAY(av)[i] = SvREFCNT_inc_simple_NN(item);
                if (!taken)
                    AvFILLp(av) = i;
                continue;
            }
            if (item) {
                if (SV *const sv = S_new_plain_copy(item)) {
                    AvARRAY(av)[i] = sv;
                    if (!taken)
                        AvFILLp(av) = i;
                    continue;
                }
            }
            SV *const sv = Tarq_sv_new_head();
            AvARRAY(av)[i] = sv;
            if (!taken)
                AvFILLp(av) = i;
            if (item && SvGMAGICAL(item) && !held) /* its FETCH could free the rest */
                held = S_hold_rest(first + i, first + n - 1);
            Tarq_sv_setsv_flags(sv, item, SV_GMAGIC | SV_NOSTEAL);
        }
    } else {
        sp = TQ_stack_sp;
        EXTEND(sp, 1); /* [] returns one value where it took none */
    }
    TQ_stack_sp = TQ_stack_base + first;
    *TQ_stack_sp = ret;
    return TQ_op->next;
}

OP *Tarq_pp_anonlist(OP *op)
{
    return S_anonlist_general(TQ_stack_base + POPMARK);
}

/* The n items from mark + 1 on, the n newest temporaries, become the
 * elements of a new array in the block ary (room for n), and its new
 * mortal reference takes the first one's place on both stacks; Ready
 * when the free lists hold what that takes. */
template <bool Ready>
[[gnu::always_inline]] static inline OP *S_anonlist_take(SV **mark, SSize_t n, SV **ary)
{
    for (SSize_t i = 0; i < n; i++) {
        SvTEMP_off(mark[i + 1]);
        ary[i] = mark[i + 1];
    }
    SV *ret;
    if (Ready) {
        /* the reference takes the first one's place */
        ret = Tarq_sv_new_av_ref_ready(ary, n);
        TQ_tmps_ix -= n - 1;
        TQ_tmps_stack[TQ_tmps_ix] = ret;
    } else {
        TQ_tmps_ix -= n; /* the room the reference takes */
        ret = Tarq_sv_new_mortal_ref_pushed((SV *)Tarq_sv_new_av_of(ary, n));
    }
    mark[1] = ret;
    TQ_stack_sp = mark + 1;
    return Ready ? S_go_on(TQ_op->next) : TQ_op->next;
}

/* The same with a block still to allocate when ary is null. */
[[gnu::noinline]] static OP *S_anonlist_take_general(SV **mark, SSize_t n, SV **ary)
{
    if (!ary)
        Newx(ary, n, SV *);
    return S_anonlist_take<false>(mark, n, ary);
}

/* `[f(), g()]`, every item a call (the compiler chooses this for it),
 * its n items at mark + 1: when each result is one of the newest
 * temporaries, in order, held by nothing else, the new array takes them
 * all over as they are (see S_anonlist_take), without a call when a small
 * block and the heads are at hand; anything else goes the general way. */
[[gnu::always_inline]] static inline OP *S_anonlist_calls(SV **mark, SSize_t n)
{
    if (TQ_LIKELY(n > 0 && n <= TQ_tmps_ix - TQ_tmps_floor)) {
        SV **const tmps = TQ_tmps_stack + TQ_tmps_ix - n;
        SSize_t i = 1;
        while (i <= n && mark[i] && tmps[i] == mark[i] && S_takes_over(mark[i]))
            i++;
        if (i > n) {
            SV **const ary = n <= 8 ? (SV **)Tarq_small_take(n * sizeof(SV *)) : NULL;
            if (TQ_LIKELY(ary && Tarq_sv_av_ref_ready()))
                return S_anonlist_take<true>(mark, n, ary);
            return S_anonlist_take_general(mark, n, ary);
        }
    }
    return S_anonlist_general(mark);
}

/* The same for two results, a and b at mark + 1, written out: each is
 * read once, and the new reference takes a's place on the temporaries
 * stack without its index being stored twice. */
[[gnu::always_inline]] static inline OP *S_anonlist_two(SV **mark)
{
    SV *const a = mark[1];
    SV *const b = mark[2];
    const SSize_t ix = TQ_tmps_ix;
    SV **const top = TQ_tmps_stack + ix;
    if (TQ_LIKELY(ix - TQ_tmps_floor >= 2 && a && b && top[-1] == a && top[0] == b && S_takes_over(a) &&
                  S_takes_over(b))) {
        SV *ret = Tarq_sv_take_pair2(a, b);
        if (!ret) {
            SV **const ary = (SV **)Tarq_small_take(2 * sizeof(SV *));
            if (TQ_UNLIKELY(!ary || !Tarq_sv_av_ref_ready()))
                return S_anonlist_take_general(mark, 2, ary);
            ary[0] = a;
            ary[1] = b;
            ret = Tarq_sv_new_av_ref_ready(ary, 2);
        }
        SvTEMP_off(a);
        SvTEMP_off(b);
        top[-1] = ret;
        TQ_tmps_ix = ix - 1;
        mark[1] = ret;
        TQ_stack_sp = mark + 1;
        return S_go_on(TQ_op->next);
    }
    return S_anonlist_general(mark);
}

OP *Tarq_pp_anonlist_calls(OP *op)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const SSize_t n = TQ_stack_sp - mark;
    return n == 2 ? S_anonlist_two(mark) : S_anonlist_calls(mark, n);
}

/* `[]`: see Tarq_pp_anonlist_empty; Ready when no stack needs to grow
 * and the free lists hold what it takes. */
template <bool Ready>
[[gnu::always_inline]] static inline OP *S_anonlist_empty(OP *op)
{
    SV **sp = TQ_stack_sp;
    if (!Ready) {
        EXTEND(sp, 1);
        if (TQ_tmps_ix + 1 >= TQ_tmps_max)
            Tarq_tmps_grow(1);
        *++sp = Tarq_sv_new_mortal_ref_pushed((SV *)Tarq_sv_new_av_of(NULL, 0));
    } else {
        SV *ret = Tarq_sv_take_pair0();
        if (!ret)
            ret = Tarq_sv_new_av_ref_ready(NULL, 0);
        const SSize_t ix = TQ_tmps_ix + 1;
        TQ_tmps_stack[ix] = ret;
        TQ_tmps_ix = ix;
        *++sp = ret;
    }
    TQ_stack_sp = sp;
    return Ready ? S_go_on(op->next->next) : op->next->next;
}

[[gnu::noinline]] static OP *S_anonlist_empty_general(OP *op)
{
    return S_anonlist_empty<false>(op);
}

/* `[]`, at its mark: a new empty array behind a new mortal reference,
 * without the mark and the anonlist op, which is passed by. */
OP *Tarq_pp_anonlist_empty(OP *op)
{
    if (TQ_UNLIKELY(TQ_stack_sp >= TQ_stack_max || TQ_tmps_ix + 1 >= TQ_tmps_max ||
                    (!TQ_pairs[0].first && !Tarq_sv_av_ref_ready())))
        return S_anonlist_empty_general(TQ_op);
    return S_anonlist_empty<true>(op);
}

/* splice ARRAY, OFFSET, LENGTH, LIST.  The side of the changed range that
 * is shorter is moved: the front through the free slots before the
 * array's start, the back within the allocation.  Can die. */
/* Whether an offset or length is a plain integer, read as it is. */
static inline bool S_plain_count(const SV *sv)
{
    return (SvFLAGS(sv) & (SVf_IOK | SVf_IVisUV | SVs_GMG)) == SVf_IOK;
}

/* splice(ARRAY, OFFSET, 1) of an existing element of a plain array at
 * plain integer arguments: the element leaves, mortal, in any context,
 * and the shorter side closes the gap, as the general path does; false,
 * nothing done, for anything else. */
static inline bool S_splice_one(AV *ary, SV **mark)
{
    SV *const off = mark[1], *const len = mark[2];
    if ((SvFLAGS(ary) & (SVs_MAGICAL | SVf_READONLY | SVpav_REAL)) != SVpav_REAL || !S_plain_count(off) ||
        !S_plain_count(len) || SvIVX(len) != 1 || (TQ_curcop->hints & TQ_HINT_ARYBASE))
        return false;
    const SSize_t fill = AvFILLp(ary);
    IV offset = SvIVX(off);
    if (offset < 0)
        offset += fill + 1;
    if (offset < 0 || offset > fill)
        return false;
    SV **const a = AvARRAY(ary);
    SV *const sv = a[offset];
    if (offset < fill - offset) {
        for (IV i = offset; i > 0; i--)
            a[i] = a[i - 1];
        a[0] = &TQ_sv_undef;
        AvARRAY_set(ary, a + 1);
        AvMAX(ary)--;
    } else {
        Move(a + offset + 1, a + offset, fill - offset, SV *);
        a[fill] = &TQ_sv_undef;
    }
    AvFILLp(ary) = fill - 1;
    Tarq_sv_2mortal(sv);
    *mark = sv;
    TQ_stack_sp = mark;
    return true;
}

OP *Tarq_pp_splice(OP *op)
{
    dSP;
    dMARK;
    SV **const origmark = mark;
    AV *const ary = (AV *)*++mark;
    /* (an array being sorted in place is read-only until the sort ends) */
    if (TQ_UNLIKELY(SvREADONLY(ary)))
        Tarq_croak("%s", TQ_no_modify);
    if (sp == mark + 2 && SvTYPE(ary) == SVt_PVAV && S_splice_one(ary, mark))
        return op->next;
    if (MAGIC *const mg = S_tied((SV *)ary)) {
        const U8 gimme = S_gimme(op);
        PUTBACK;
        (void)S_tie_call(mark, sp, S_tied_obj((SV *)ary, mg), "SPLICE", gimme);
        return op->next;
    }
    PUTBACK;
    const U8 gimme = S_want_list();
    sp++;
    /* a FETCH of the offset, the length or an item could free the items
     * still to be copied */
    bool held = false;
    IV offset, length;
    if (++mark < sp) {
        if (TQ_UNLIKELY(SvGMAGICAL(*mark)))
            held = S_hold_rest(origmark + 1 - TQ_stack_base, sp - 1 - TQ_stack_base);
        const IV given = SvIV(*mark);
        offset = given;
        if (offset < 0)
            offset += AvFILLp(ary) + 1;
        else
            offset -= S_arybase();
        if (offset < 0)
            Tarq_croak(S_no_aelem, (long)given);
        if (++mark < sp) {
            if (TQ_UNLIKELY(SvGMAGICAL(*mark)) && !held)
                held = S_hold_rest(origmark + 1 - TQ_stack_base, sp - 1 - TQ_stack_base);
            length = SvIV(*mark);
            mark++;
            if (length < 0) {
                length += AvFILLp(ary) - offset + 1;
                if (length < 0)
                    length = 0;
            }
        } else
            length = AvMAX(ary) + 1;
    } else {
        offset = 0;
        length = AvMAX(ary) + 1;
    }
    if (offset > AvFILLp(ary) + 1) {
        if (ckWARN(WARN_MISC))
            Tarq_warner(packWARN(WARN_MISC), "splice() offset past end of array");
        offset = AvFILLp(ary) + 1;
    }
    /* a length past the end (up to IV_MAX) takes what is left */
    const IV room = AvFILLp(ary) + 1 - offset;
    IV after = room - length;
    if (length > room) {
        length = room;
        after = 0;
        if (!AvALLOC(ary))
            Tarq_av_extend(ary, 0);
    }
    const IV newlen = sp - mark;
    const IV diff = newlen - length;
    if (newlen && !AvREAL(ary) && AvREIFY(ary))
        Tarq_av_reify(ary);
    /* The new items are copied first: one of them may be an element this
     * splice removes or moves. */
    for (SV **p = mark; p < sp; p++) {
        if (TQ_UNLIKELY(*p && SvGMAGICAL(*p)) && !held)
            held = S_hold_rest(p - TQ_stack_base, sp - 1 - TQ_stack_base);
        *p = Tarq_newSVsv(*p);
    }
    const bool real = AvREAL(ary);
    SV **tmp = NULL;
    /* the removed elements released by a splice outside list context,
     * once the array is whole again: their destructors may read or change
     * it */
    SV **gone = NULL;
    if (diff < 0) {
        if (newlen) {
            if ((UV)newlen > SIZE_MAX / sizeof(SV *))
                Tarq_croak("%s", "panic: memory wrap");
            Newx(tmp, newlen, SV *);
            Copy(mark, tmp, newlen, SV *);
        }
        mark = origmark + 1;
        if (gimme == G_ARRAY) {
            sp = mark - 1;
            EXTEND(sp, length);
            mark = sp + 1;
            Copy(AvARRAY(ary) + offset, mark, length, SV *);
            if (real) {
                if (TQ_tmps_ix + length >= TQ_tmps_max)
                    Tarq_tmps_grow(length);
                for (IV i = 0; i < length; i++)
                    Tarq_sv_2mortal(mark[i]);
            }
            mark += length - 1;
        } else {
            *mark = AvARRAY(ary)[offset + length - 1];
            if (real) {
                Tarq_sv_2mortal(*mark);
                if (length > 1) {
                    Newx(gone, length - 1, SV *);
                    Copy(AvARRAY(ary) + offset, gone, length - 1, SV *);
                }
            }
        }
        AvFILLp(ary) += diff;
        SV **dst;
        if (offset < after) {
            /* Fewer elements before the range: pull them up. */
            if (offset) {
                SV **src = AvARRAY(ary) + offset - 1;
                SV **d = src - diff;
                for (IV i = offset; i > 0; i--)
                    *d-- = *src--;
            }
            dst = AvARRAY(ary);
            AvARRAY(ary) = AvARRAY(ary) - diff;
            AvMAX(ary) += diff;
        } else {
            if (after) {
                SV **const d = AvARRAY(ary) + offset + newlen;
                Move(d - diff, d, after, SV *);
            }
            dst = AvARRAY(ary) + AvFILLp(ary) + 1;
        }
        for (IV i = -diff; i > 0;)
            dst[--i] = &TQ_sv_undef;
        if (newlen) {
            Copy(tmp, AvARRAY(ary) + offset, newlen, SV *);
            Safefree(tmp);
        }
        if (gone) {
            for (IV i = 0; i < length - 1; i++)
                SvREFCNT_dec(gone[i]);
            Safefree(gone);
        }
    } else {
        if (length) {
            if ((UV)length > SIZE_MAX / sizeof(SV *))
                Tarq_croak("%s", "panic: memory wrap");
            Newx(tmp, length, SV *);
            Copy(AvARRAY(ary) + offset, tmp, length, SV *);
        }
        if (diff > 0) {
            if (offset < after && diff <= AvARRAY(ary) - AvALLOC(ary)) {
                if (offset) {
                    SV **const src = AvARRAY(ary);
                    Move(src, src - diff, offset, SV *);
                }
                AvARRAY(ary) = AvARRAY(ary) - diff;
                AvMAX(ary) += diff;
                AvFILLp(ary) += diff;
            } else {
                if (AvFILLp(ary) + diff >= AvMAX(ary))
                    Tarq_av_extend(ary, AvFILLp(ary) + diff);
                AvFILLp(ary) += diff;
                if (after) {
                    SV **d = AvARRAY(ary) + AvFILLp(ary);
                    SV **src = d - diff;
                    for (IV i = after; i; i--)
                        *d-- = *src--;
                }
            }
        }
        if (newlen)
            Copy(mark, AvARRAY(ary) + offset, newlen, SV *);
        mark = origmark + 1;
        if (gimme == G_ARRAY) {
            if (length) {
                Copy(tmp, mark, length, SV *);
                if (real) {
                    if (TQ_tmps_ix + length >= TQ_tmps_max)
                        Tarq_tmps_grow(length);
                    for (IV i = 0; i < length; i++)
                        Tarq_sv_2mortal(mark[i]);
                }
            }
            mark += length - 1;
        } else if (length) {
            *mark = tmp[length - 1];
            if (real) {
                Tarq_sv_2mortal(*mark);
                for (IV i = length - 1; i > 0; i--)
                    SvREFCNT_dec(tmp[i - 1]);
            }
        } else
            *mark = &TQ_sv_undef;
        Safefree(tmp);
    }
    TQ_stack_sp = mark;
    if (SvSMAGICAL(ary))
        Tarq_mg_set((SV *)ary);
    return op->next;
}

/* The element count an array reports after push or unshift. */
static inline IV S_count(AV *av)
{
    return SvRMAGICAL(av) ? (IV)Tarq_mg_size((SV *)av) + 1 : (IV)AvFILLp(av) + 1;
}

/* push and unshift: the array is the first item after the mark. */
static OP *S_push_unshift(bool is_push)
{
    dSP;
    dMARK;
    /* the items' get magic and the tie's methods may move the stack: the
     * items are indexes */
    const SSize_t origmark = mark - TQ_stack_base, last = sp - TQ_stack_base;
    AV *const ary = (AV *)*++mark;
    if (MAGIC *const mg = S_tied((SV *)ary)) {
        PUTBACK;
        (void)S_tie_call(mark, sp, S_tied_obj((SV *)ary, mg), is_push ? "PUSH" : "UNSHIFT", G_SCALAR | G_DISCARD);
    } else if (is_push) {
        PUTBACK;
        TQ_delaymagic = DM_DELAY;
        bool held = false;
        for (SSize_t i = origmark + 2; i <= last; i++) {
            SV *const item = TQ_stack_base[i];
            if (TQ_UNLIKELY(item && SvTYPE(item) >= SVt_PVMG && SvGMAGICAL(item)) && !held)
                held = S_hold_rest(origmark + 1, last);
            SV *const sv = item ? S_new_copy(item, SV_GMAGIC | SV_NOSTEAL) : Tarq_newSV(0);
            Tarq_av_store(ary, AvFILLp(ary) + 1, sv);
        }
        if (TQ_delaymagic & DM_ARRAY_ISA)
            Tarq_mg_set((SV *)ary);
        TQ_delaymagic = 0;
    } else {
        PUTBACK;
        Tarq_av_unshift(ary, sp - mark);
        bool held = false;
        for (SSize_t i = origmark + 2; i <= last; i++) {
            SV *const item = TQ_stack_base[i];
            if (TQ_UNLIKELY(item && SvTYPE(item) >= SVt_PVMG && SvGMAGICAL(item)) && !held)
                held = S_hold_rest(origmark + 1, last);
            SV *const sv = item ? S_new_copy(item, SV_GMAGIC | SV_NOSTEAL) : Tarq_newSV(0);
            Tarq_av_store(ary, i - (origmark + 2), sv);
        }
    }
    TQ_stack_sp = TQ_stack_base + origmark;
    if (S_gimme() != G_VOID) {
        SV *const targ = PAD_SV(TQ_op->targ);
        Tarq_sv_setiv(targ, S_count(ary));
        SvSETMAGIC(targ);
        *++TQ_stack_sp = targ;
    }
    return TQ_op->next;
}

OP *Tarq_pp_push(OP *op)
{
    return S_push_unshift(true);
}

OP *Tarq_pp_unshift(OP *op)
{
    return S_push_unshift(false);
}

/* shift and pop (one function): the removed element, mortal when the
 * array owned it, or undef.  With OPf_SPECIAL the array is @_, which the
 * op finds itself. */
/* `my $x = shift;` (OPpSHIFT_MY): the value taken off @_ goes straight
 * into the lexical, introduced after the shift as its padsv would.  Can
 * die (tied @_, magic). */
static OP *S_shift_into_lexical(OP *op)
{
    AV *const av = GvAVn(TQ_defgv);
    SV *sv;
    if (TQ_LIKELY(!(SvFLAGS(av) & (SVs_RMG | SVs_SMG | SVf_READONLY)) && !AvREAL(av))) {
        if (op->type == OP_SHIFT) {
            sv = S_shift_plain_args(av);
        } else {
            /* As Tarq_av_pop takes from a plain array that does not own
             * its elements. */
            const SSize_t fill = AvFILLp(av);
            sv = nullptr;
            if (fill >= 0) {
                SV **const slot = &AvARRAY(av)[fill];
                sv = *slot;
                *slot = &TQ_sv_undef;
                AvFILLp(av) = fill - 1;
                if (sv == &TQ_sv_undef)
                    sv = nullptr;
            }
        }
    } else {
        sv = op->type == OP_SHIFT ? Tarq_av_shift(av) : Tarq_av_pop(av);
        if (sv && AvREAL(av))
            Tarq_sv_2mortal(sv);
    }
    if (TQ_UNLIKELY(TQ_tainting) && TQ_tainted && !(sv && SvMAGICAL(sv) && Tarq_mg_find(sv, 't')))
        TQ_tainted = false;
    const PADOFFSET targ = op->sibling->targ;
    S_intro_lexical(targ);
    S_shift_copy(targ, sv);
    return op->next;
}

OP *Tarq_pp_shift(OP *op)
{
    if (op->private_ & OPpSHIFT_MY)
        return S_shift_into_lexical(op);
    dSP;
    AV *const av = (op->flags & OPf_SPECIAL) ? GvAVn(TQ_defgv) : (AV *)POPs;
    PUTBACK;
    SV *sv = op->type == OP_SHIFT ? Tarq_av_shift(av) : Tarq_av_pop(av);
    if (!sv)
        sv = &TQ_sv_undef;
    else if (AvREAL(av))
        Tarq_sv_2mortal(sv);
    SPAGAIN;
    XPUSHs(sv);
    PUTBACK;
    return op->next;
}

/* @a = reverse @a, done in place: the element pointers of a plain array
 * are swapped; a magical one goes through its element functions,
 * keeping missing elements missing where that can be restored. */
static void S_reverse_inplace(AV *av)
{
    SSize_t i = 0, j = Tarq_av_len(av);
    if (!SvMAGICAL(av)) {
        SV **const a = AvARRAY(av);
        for (; i < j; i++, j--) {
            SV *const t = a[i];
            a[i] = a[j];
            a[j] = t;
        }
        return;
    }
    const bool can_preserve = S_preservable((SV *)av);
    SV *const tmp = Tarq_sv_newmortal();
    for (; i < j; i++, j--) {
        if (can_preserve) {
            const bool ei = Tarq_av_exists(av, i), ej = Tarq_av_exists(av, j);
            if (!ei && !ej)
                continue;
            if (!ei || !ej) {
                const SSize_t from = ei ? i : j, to = ei ? j : i;
                SV *const moved = Tarq_av_delete(av, from, 0);
                SV *const copy = Tarq_newSVsv(moved);
                Tarq_av_store(av, to, copy);
                SvSETMAGIC(copy);
                continue;
            }
        }
        SV **const bi = Tarq_av_fetch(av, i, 1);
        SV **const bj = Tarq_av_fetch(av, j, 1);
        if (!bi || !bj)
            continue;
        SV *const a = *bi, *const b = *bj;
        Tarq_sv_setsv_flags(tmp, a, SV_GMAGIC);
        Tarq_sv_setsv_flags(a, b, SV_GMAGIC);
        SvSETMAGIC(a);
        Tarq_sv_setsv_flags(b, tmp, 0);
        SvSETMAGIC(b);
    }
}

/* Reverses the bytes of a string in place; in character mode the bytes
 * of every multi-byte character are turned first, so the characters come
 * out intact. */
/* Reverses len bytes in place, eight at a time from both ends. */
static void S_reverse_plain(char *s, STRLEN len)
{
    char *a = s, *b = s + len;
    while (b - a >= 16) {
        uint64_t x, y;
        memcpy(&x, a, 8);
        memcpy(&y, b - 8, 8);
        x = __builtin_bswap64(x);
        y = __builtin_bswap64(y);
        memcpy(a, &y, 8);
        memcpy(b - 8, &x, 8);
        a += 8;
        b -= 8;
    }
    for (b--; a < b; a++, b--) {
        const char t = *a;
        *a = *b;
        *b = t;
    }
}

static void S_reverse_bytes(char *s, STRLEN len, bool utf8)
{
    char *const end = s + len;
    if (utf8) {
        for (char *p = s; p < end;) {
            if (UTF8_IS_INVARIANT(*p)) {
                p++;
                continue;
            }
            const STRLEN n = UTF8SKIP(p);
            if (n < 2 || p + n > end || Tarq_is_utf8_char((const U8 *)p) != n)
                break;
            for (char *a = p, *b = p + n - 1; a < b; a++, b--) {
                const char t = *a;
                *a = *b;
                *b = t;
            }
            p += n;
        }
    }
    S_reverse_plain(s, len);
}

/* reverse: the list end for end, or in scalar context the items joined
 * and the string reversed.  Can die. */
OP *Tarq_pp_reverse(OP *op)
{
    dSP;
    dMARK;
    if (S_want_list() == G_ARRAY) {
        if (op->private_ & OPpREVERSE_INPLACE) {
            (void)POPMARK;
            AV *const av = (AV *)*sp;
            TQ_stack_sp = mark;
            S_reverse_inplace(av);
            return op->next;
        }
        for (SV **a = mark + 1, **b = sp; a < b; a++, b--) {
            SV *const t = *a;
            *a = *b;
            *b = t;
        }
        PUTBACK;
        return op->next;
    }
    SV *const targ = PAD_SV(op->targ);
    PUTBACK;
    const SSize_t mark_ix = mark - TQ_stack_base; /* magic and warnings may move the stack */
    SvUTF8_off(targ);
    if (sp - mark > 1)
        Tarq_do_join(targ, &TQ_sv_no, mark, sp);
    else if (sp > mark)
        Tarq_sv_setsv_flags(targ, *sp, SV_GMAGIC);
    else {
        const PADOFFSET off = Tarq_find_rundefsvoffset();
        SV *const topic = off == NOT_IN_PAD ? GvSVn(TQ_defgv) : PAD_SV(off);
        Tarq_sv_setsv_flags(targ, topic, SV_GMAGIC);
    }
    if (!SvOK(targ) && ckWARN(WARN_UNINITIALIZED))
        Tarq_report_uninit(targ);
    STRLEN len;
    char *const s = SvPV_force(targ, len);
    if (len > 1)
        S_reverse_bytes(s, len, SvUTF8(targ) && !S_in_bytes_pragma());
    (void)SvPOK_only_UTF8(targ);
    SvSETMAGIC(targ);
    sp = TQ_stack_base + mark_ix;
    EXTEND(sp, 1); /* reverse() of nothing still returns its value */
    TQ_stack_sp = sp + 1;
    *TQ_stack_sp = targ;
    return op->next;
}

/* once: the first run of a state variable's declaration goes to the
 * initialisation. */
OP *Tarq_pp_once(OP *op)
{
    SV *const sv = PAD_SVl(op->targ);
    if (SvPADSTALE(sv)) {
        SvPADSTALE_off(sv);
        return cLOGOPx(op)->other;
    }
    return op->next;
}

/* lock: the lock hook sees the value; an array or hash gives a
 * reference to itself. */
OP *Tarq_pp_lock(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    if (TQ_lockhook)
        TQ_lockhook(sv);
    if (SvTYPE(sv) == SVt_PVAV || SvTYPE(sv) == SVt_PVHV)
        *TQ_stack_sp = S_refto(sv);
    return op->next;
}

/* ------------------------------------------------------------------ */
/* Hashes.  The iterator of a hash is shared by each, keys, values and
 * every listing of it; keys and values reset it. */

/* each %h: the next key (and value in list context); at the end nothing,
 * or undef in scalar context.  Can die (tie methods). */
OP *Tarq_pp_each(OP *op)
{
    dSP;
    HV *const hv = (HV *)POPs;
    const U8 gimme = S_gimme(op);
    PUTBACK;
    HE *const entry = Tarq_hv_iternext_flags(hv, 0);
    if (entry) {
        SV *const key = Tarq_hv_iterkeysv(entry);
        SV *const val = gimme == G_ARRAY ? Tarq_hv_iterval(hv, entry) : NULL;
        SPAGAIN;
        EXTEND(sp, 2);
        PUSHs(key);
        if (val)
            PUSHs(val);
    } else {
        SPAGAIN;
        if (gimme == G_SCALAR)
            XPUSHs(&TQ_sv_undef);
    }
    PUTBACK;
    return op->next;
}

/* Deletes one element of a hash or (with the op's array flag) an array
 * for delete local; returns the op's result for it and schedules the
 * restore.  Can die. */
static SV *S_delete_local_elem(SV *agg, SV *keysv, bool tied, bool can_preserve)
{
    const bool is_hv = SvTYPE(agg) == SVt_PVHV;
    HV *const hv = (HV *)agg;
    AV *const av = (AV *)agg;
    const IV idx = is_hv ? 0 : SvIV(keysv);
    bool existed = true;
    if (can_preserve)
        existed = is_hv ? Tarq_hv_exists_ent(hv, keysv, 0) : Tarq_av_exists(av, idx);
    SV *sv;
    if (tied) {
        SV **svp;
        if (is_hv) {
            HE *const he = Tarq_hv_fetch_ent(hv, keysv, 1, 0);
            svp = he ? &HeVAL(he) : NULL;
        } else
            svp = Tarq_av_fetch(av, idx, 1);
        if (!svp || !*svp)
            existed = false;
        if (existed) {
            if (is_hv)
                Tarq_save_helem_flags(hv, keysv, svp, SAVEf_KEEPOLDELEM);
            else
                Tarq_save_aelem_flags(av, (I32)idx, svp, SAVEf_KEEPOLDELEM);
            sv = Tarq_sv_mortalcopy(*svp);
            Tarq_mg_clear(*svp);
            return sv;
        }
    } else {
        sv = is_hv ? Tarq_hv_delete_ent(hv, keysv, 0, 0) : Tarq_av_delete(av, idx, 0);
        if (existed && sv) {
            /* The restore gives the value back to the container: it keeps
             * this reference past the mortal's. */
            SvREFCNT_inc_simple_void_NN(sv);
            if (is_hv)
                Tarq_save_helem_flags(hv, keysv, &sv, SAVEf_KEEPOLDELEM);
            else
                Tarq_save_aelem_flags(av, (I32)idx, &sv, SAVEf_KEEPOLDELEM);
            return sv;
        }
        existed = false;
    }
    if (is_hv)
        Tarq_save_hdelete(hv, keysv);
    else
        Tarq_save_adelete(av, (I32)idx);
    return &TQ_sv_undef;
}

/* delete local: the elements go now and come back at scope exit. */
static OP *S_do_delete_local(OP *op)
{
    dSP;
    const U8 gimme = S_gimme(op);
    const bool sliced = op->private_ & OPpSLICE;
    SV **mark = NULL;
    SV **origmark = NULL;
    if (sliced) {
        mark = TQ_stack_base + POPMARK;
        origmark = mark;
    }
    SV *const agg = sliced ? POPs : sp[-1];
    PUTBACK;
    const svtype type = SvTYPE(agg);
    if (type != SVt_PVHV && type != SVt_PVAV)
        Tarq_croak("Not a HASH reference");
    const bool is_av_ok = type == SVt_PVHV || (op->flags & OPf_SPECIAL);
    const bool tied = S_tied(agg) != NULL;
    const bool can_preserve = S_preservable(agg);
    if (sliced) {
        if (is_av_ok)
            for (SV **p = mark + 1; p <= sp; p++)
                *p = S_delete_local_elem(agg, *p, tied, can_preserve);
        if (gimme == G_VOID)
            sp = origmark;
        else if (gimme == G_SCALAR) {
            SV *const last = sp > origmark ? *sp : &TQ_sv_undef;
            sp = origmark + 1;
            *sp = last;
        }
        PUTBACK;
        return op->next;
    }
    if (!is_av_ok)
        Tarq_croak("panic: avhv_delete no longer supported");
    SV *const keysv = *sp;
    SV *const res = S_delete_local_elem(agg, keysv, tied, can_preserve);
    SPAGAIN;
    sp -= 2;
    if (gimme != G_VOID)
        *++sp = res;
    PUTBACK;
    return op->next;
}

/* delete: removes elements of a hash, or of an array (the op's special
 * flag); the deleted values are the result.  Can die. */
OP *Tarq_pp_delete(OP *op)
{
    if (op->private_ & OPpLVAL_INTRO)
        return S_do_delete_local(op);
    dSP;
    const U8 gimme = S_gimme(op);
    const I32 discard = gimme == G_VOID ? G_DISCARD : 0;
    if (op->private_ & OPpSLICE) {
        dMARK;
        SV **const origmark = mark;
        (void)S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK); /* a key's FETCH or "" could free the rest */
        SV *const agg = POPs;
        PUTBACK;
        if (SvTYPE(agg) == SVt_PVHV) {
            for (SV **p = mark + 1; p <= sp; p++) {
                SV *const v = Tarq_hv_delete_ent((HV *)agg, *p, discard, 0);
                *p = v ? v : &TQ_sv_undef;
            }
        } else if (SvTYPE(agg) == SVt_PVAV) {
            if (op->flags & OPf_SPECIAL)
                for (SV **p = mark + 1; p <= sp; p++) {
                    SV *const v = Tarq_av_delete((AV *)agg, S_elem_index(*p), discard);
                    *p = v ? v : &TQ_sv_undef;
                }
        } else
            Tarq_croak("Not a HASH reference");
        if (discard)
            sp = origmark;
        else if (gimme == G_SCALAR) {
            SV *const last = sp > origmark ? *sp : &TQ_sv_undef;
            sp = origmark + 1;
            *sp = last;
        }
        PUTBACK;
        return op->next;
    }
    S_hold_operands(sp); /* the key's FETCH could free the container */
    SV *const keysv = POPs;
    SV *const agg = POPs;
    PUTBACK;
    SV *v;
    if (SvTYPE(agg) == SVt_PVHV)
        v = Tarq_hv_delete_ent((HV *)agg, keysv, discard, 0);
    else if (SvTYPE(agg) == SVt_PVAV) {
        if (!(op->flags & OPf_SPECIAL))
            Tarq_croak("panic: avhv_delete no longer supported");
        v = Tarq_av_delete((AV *)agg, S_elem_index(keysv), discard);
    } else
        Tarq_croak("Not a HASH reference");
    if (!discard) {
        SPAGAIN;
        XPUSHs(v ? v : &TQ_sv_undef);
        PUTBACK;
    }
    return op->next;
}

/* exists: an element of a hash or array, or a sub (declared counts).
 * Can die (tie methods, the container check). */
OP *Tarq_pp_exists(OP *op)
{
    dSP;
    bool yes = false;
    if (op->private_ & OPpEXISTS_SUB) {
        SV *const sv = POPs;
        PUTBACK;
        HV *stash;
        GV *gv = NULL;
        CV *const cv = Tarq_sv_2cv(sv, &stash, &gv, 0);
        yes = cv || (gv && isGV_with_GP(gv) && GvCV(gv) && !GvCVGEN(gv));
    } else {
        S_hold_operands(sp); /* the key's FETCH could free the container */
        SV *const keysv = POPs;
        SV *const agg = POPs;
        PUTBACK;
        if (SvTYPE(agg) == SVt_PVHV)
            yes = Tarq_hv_exists_ent((HV *)agg, keysv, 0);
        else if (SvTYPE(agg) == SVt_PVAV) {
            if (op->flags & OPf_SPECIAL)
                yes = Tarq_av_exists((AV *)agg, S_elem_index(keysv));
        } else
            Tarq_croak("Not a HASH reference");
    }
    SPAGAIN;
    XPUSHs(yes ? &TQ_sv_yes : &TQ_sv_no);
    PUTBACK;
    return op->next;
}

/* @h{...}: the values (created for an lvalue, localised under local),
 * or the last one outside list context.  Can die. */
OP *Tarq_pp_hslice(OP *op)
{
    dSP;
    dMARK;
    SV **const origmark = mark;
    /* a key's FETCH or "" could free the hash, the keys to come or the
     * values taken already: those are held too */
    const bool held = S_hold_if(mark + 1, sp + 1, SVs_GMG | SVf_ROK);
    HV *const hv = (HV *)POPs;
    PUTBACK;
    const bool lval = S_lvalue_op();
    const bool localizing = op->private_ & OPpLVAL_INTRO;
    const bool can_preserve = localizing && S_preservable((SV *)hv);
    for (SV **p = mark + 1; p <= sp; p++) {
        SV *const keysv = *p;
        const bool existed = !(localizing && can_preserve) || Tarq_hv_exists_ent(hv, keysv, 0);
        HE *const he = Tarq_hv_fetch_ent(hv, keysv, lval, 0);
        SV **const svp = he ? &HeVAL(he) : NULL;
        if (lval) {
            if (!svp || *svp == &TQ_sv_undef)
                Tarq_croak(S_no_helem, (void *)keysv);
            if (localizing) {
                if (HvNAME(hv) && isGV_with_GP(*svp))
                    Tarq_save_gp((GV *)*svp, !(op->flags & OPf_SPECIAL));
                else if (existed)
                    Tarq_save_helem_flags(hv, keysv, svp, (op->flags & OPf_SPECIAL) ? 0 : SAVEf_SETMAGIC);
                else
                    Tarq_save_hdelete(hv, keysv);
            }
        }
        *p = svp ? *svp : &TQ_sv_undef;
        if (TQ_UNLIKELY(held))
            Tarq_hold_values(p, p + 1);
    }
    if (S_want_list() != G_ARRAY) {
        SV *const last = sp > origmark ? *sp : &TQ_sv_undef;
        sp = origmark + 1;
        *sp = last;
    }
    PUTBACK;
    return op->next;
}

/* {...}: a new hash of the key/value pairs, or a reference to it.  Made
 * mortal first (the reference, when one is made), so a die while storing
 * frees it.  A value that is a plain temporary nothing else holds is
 * stored itself. */
/* The value {...} stores for the item (null: none). */
[[gnu::always_inline]] static inline SV *S_anonhash_value(SV *item)
{
    if (item && S_takes_over(item)) {
        /* Its reference on the temporaries stack is dropped there
         * later. */
        SvTEMP_off(item);
        return SvREFCNT_inc_simple_NN(item);
    }
    if (item && SvTYPE(item) == SVt_IV) {
        /* (a bodiless value has no magic: its copy runs nothing) */
        SV *const val = Tarq_sv_new_head();
        if (!S_copy_plain_scalar(val, item))
            Tarq_sv_setsv_flags(val, item, SV_GMAGIC | SV_NOSTEAL);
        return val;
    }
    return item ? S_new_copy(item, SV_GMAGIC | SV_NOSTEAL) : Tarq_newSV(0);
}

/* Stores the key/value pairs at stack indexes first..last into the new
 * hash of {...}. */
[[gnu::always_inline]] static inline void S_anonhash_store(HV *hv, SSize_t first, SSize_t last)
{
    bool held = false;
    for (SSize_t i = first; i <= last; i++) {
        SV *const key = TQ_stack_base[i] ? TQ_stack_base[i] : &TQ_sv_undef;
        /* a key's FETCH or "" or a value's FETCH could free the rest */
        if (TQ_UNLIKELY((SvFLAGS(key) & (SVs_GMG | SVf_ROK)) ||
                        (i < last && TQ_stack_base[i + 1] && SvGMAGICAL(TQ_stack_base[i + 1]))) &&
            !held)
            held = S_hold_rest(i, last);
        SV *val;
        if (i < last) {
            val = S_anonhash_value(TQ_stack_base[++i]);
        } else {
            val = Tarq_newSV(0);
            if (ckWARN(WARN_MISC))
                Tarq_warner(packWARN(WARN_MISC), "Odd number of elements in anonymous hash");
        }
        if (!Tarq_hv_store_ent(hv, key, val, 0))
            SvREFCNT_dec(val);
    }
}

/* Whether the items at stack indexes first..last are the pairs of a
 * {...} whose keys are distinct constant shared keys (OPpANONHASH_KEYS):
 * each key op's own value, at its place.  A value op that gave other than
 * one item moves them. */
static inline bool S_anonhash_keys_in_place(SSize_t first, SSize_t last)
{
    SSize_t i = first;
    for (const OP *k = cLISTOPx(TQ_op)->first->sibling; k; k = k->sibling->sibling, i += 2)
        if (i >= last || TQ_stack_base[i] != cSVOPx(k)->sv)
            return false;
    return i == last + 1;
}

/* Stores those pairs into hv, new: each entry takes its key's record at
 * once, no key being there before it; the values as S_anonhash_store
 * makes them, in the same order. */
static inline void S_anonhash_store_keys(HV *hv, SSize_t first, SSize_t last)
{
    bool held = false;
    for (SSize_t i = first; i < last; i += 2) {
        SV *const item = TQ_stack_base[i + 1];
        /* a value's FETCH could free the rest */
        if (TQ_UNLIKELY(item && SvGMAGICAL(item)) && !held)
            held = S_hold_rest(i, last);
        SV *const val = S_anonhash_value(item);
        Tarq_hv_add_shared_key(hv, (HEK *)(SvPVX(TQ_stack_base[i]) - HEK_BASESIZE), val);
    }
}

OP *Tarq_pp_anonhash(OP *op)
{
    dSP;
    dMARK;
    PUTBACK;
    HV *hv;
    SV *const ret = Tarq_sv_new_anon_hv((op->flags & OPf_SPECIAL) != 0, &hv);
    /* get magic, a warning's handler and a tied store may move the stack:
     * the items are indexes */
    const SSize_t first = mark + 1 - TQ_stack_base, last = sp - TQ_stack_base;
    if (first > last)
        EXTEND(sp, 1); /* {} returns one value where it took none */
    if (op->private_ & OPpANONHASH_MERGE) {
        /* { %a, %b }: the items are the hashes themselves; one that cannot
         * be copied directly is listed above them and its pairs stored. */
        for (SSize_t i = first; i <= last; i++) {
            HV *const src = (HV *)TQ_stack_base[i];
            if (Tarq_hv_merge_new(hv, src))
                continue;
            const SSize_t top = TQ_stack_sp - TQ_stack_base;
            Tarq_hv_push_kv(src, true, true);
            S_anonhash_store(hv, top + 1, TQ_stack_sp - TQ_stack_base);
            TQ_stack_sp = TQ_stack_base + top;
        }
    } else if ((op->private_ & OPpANONHASH_KEYS) && S_anonhash_keys_in_place(first, last)) {
        S_anonhash_store_keys(hv, first, last);
    } else {
        S_anonhash_store(hv, first, last);
    }
    TQ_stack_sp = TQ_stack_base + first;
    *TQ_stack_sp = ret;
    return op->next;
}

/* `{ KEY => VALUE, ... }` whose keys are distinct constant shared key
 * strings and whose values are plain lexicals or constants: the peephole
 * pass gives this to the hash's mark, which then goes straight to the
 * anonhash op.  The values are read from their ops instead of being
 * pushed, then stored as the anonhash op stores them, in order. */
OP *Tarq_pp_anonhash_lex(OP *op)
{
    const OP *const ah = op->next;
    EXTEND(TQ_stack_sp, 1);
    HV *hv;
    SV *const ret = Tarq_sv_new_anon_hv((ah->flags & OPf_SPECIAL) != 0, &hv);
    SV **const pad = TQ_curpad;
    for (const OP *k = op->sibling; k; k = k->sibling->sibling) {
        const OP *const v = k->sibling;
        SV *const item = v->type == OP_CONST ? cSVOPx_sv(v) : pad[v->targ];
        Tarq_hv_add_shared_key(hv, (HEK *)(SvPVX(cSVOPx_sv(k)) - HEK_BASESIZE), S_anonhash_value(item));
    }
    *++TQ_stack_sp = ret;
    /* `bless { ... }, $class`: the bless too, when it is the plain case */
    OP *const next = ah->next;
    if (next->ppaddr == Tarq_pp_padsv_bless && (ah->flags & OPf_SPECIAL) &&
        S_bless_again<true>(ret, PAD_SV(next->targ)))
        return next->next->next;
    return next;
}

/* A hash in boolean context: whether it has keys, never iterating an
 * untied hash. */
OP *Tarq_pp_boolkeys(OP *op)
{
    dSP;
    HV *const hv = (HV *)POPs;
    PUTBACK;
    SV *res;
    if (MAGIC *const mg = S_tied((SV *)hv))
        res = Tarq_magic_scalarpack(hv, mg);
    else
        res = HvUSEDKEYS(hv) ? &TQ_sv_yes : &TQ_sv_no;
    SPAGAIN;
    XPUSHs(res);
    PUTBACK;
    return op->next;
}

/* keys, values, and the listing of a whole hash for rv2hv and padhv:
 * the hash is on the stack top (NULL when there is none).  Scalar
 * context gives the count, or as an lvalue a 'k' proxy whose assignment
 * presizes the hash.  Can die (tie methods). */
OP *Tarq_do_kv(OP *op)
{
    dSP;
    HV *const hv = (HV *)POPs;
    const U8 gimme = S_gimme(op);
    const int type = op->type;
    const bool both = type == OP_RV2HV || type == OP_PADHV;
    const bool dokeys = both || type == OP_KEYS;
    const bool dovalues = both || type == OP_VALUES;
    PUTBACK;
    const bool lval = S_lvalue_op();
    if (!hv) {
        if (lval) {
            SV *const targ = PAD_SV(op->targ);
            if (SvTYPE(targ) == SVt_PVLV)
                LvTARG(targ) = NULL;
            SPAGAIN;
            XPUSHs(targ);
            PUTBACK;
        }
        return op->next;
    }
    (void)Tarq_hv_iterinit(hv);
    if (gimme == G_VOID)
        return op->next;
    if (gimme == G_SCALAR) {
        SV *const targ = PAD_SV(op->targ);
        if (lval) {
            if (SvTYPE(targ) < SVt_PVLV) {
                Tarq_sv_upgrade(targ, SVt_PVLV);
                Tarq_sv_magic(targ, NULL, 'k', NULL, 0);
            }
            LvTYPE(targ) = 'k';
            if (LvTARG(targ) != (SV *)hv) {
                SV *const old = LvTARG(targ);
                LvTARG(targ) = SvREFCNT_inc_simple((SV *)hv);
                SvREFCNT_dec(old);
            }
        } else {
            IV n = 0;
            if (S_tied((SV *)hv)) {
                while (Tarq_hv_iternext(hv))
                    n++;
            } else
                n = HvUSEDKEYS(hv);
            Tarq_sv_setiv(targ, n);
            SvSETMAGIC(targ);
        }
        SPAGAIN;
        XPUSHs(targ);
        PUTBACK;
        return op->next;
    }
    Tarq_hv_push_kv(hv, dokeys, dovalues);
    return op->next;
}

/* ------------------------------------------------------------------ */
/* Globs, names and code values. */

/* Dies with the strict-refs message for a name used as a reference. */
[[noreturn]] static void S_strict_refs_die(SV *sv, const char *what)
{
    STRLEN len;
    const char *const name = SvPV_nomg_const(sv, len);
    Tarq_die("Can't use string (\"%.32s\"%s) as %s ref while \"strict refs\" in use", name, len > 32 ? "..." : "",
             what);
}

/* Whether strict references are in effect for this op. */
static inline bool S_strict_refs(void)
{
    return TQ_op->private_ & 0x02;
}

/* A name to a glob for the dereference ops: NULL when the caller must
 * return at once (the stack top already holds the result, or in list
 * context one slot was dropped).  Can die (strict references, an
 * undefined name used as a reference). */
GV *Tarq_softref2xv(SV *sv, const char *what, svtype type, SV ***spp)
{
    if (S_strict_refs()) {
        if (SvOK(sv))
            S_strict_refs_die(sv, what);
        Tarq_die(TQ_no_usym, what);
    }
    if (!SvOK(sv)) {
        if (TQ_op->flags & OPf_REF)
            Tarq_die(TQ_no_usym, what);
        if (ckWARN(WARN_UNINITIALIZED))
            Tarq_report_uninit(sv);
        if (type != SVt_PV && S_gimme() == G_ARRAY) {
            (*spp)--;
            return NULL;
        }
        **spp = &TQ_sv_undef;
        return NULL;
    }
    if ((TQ_op->flags & OPf_SPECIAL) && !(TQ_op->flags & OPf_MOD)) {
        GV *gv = Tarq_gv_fetchsv(sv, 0, type);
        if (!gv && Tarq_is_gv_magical_sv(sv, 0))
            gv = Tarq_gv_fetchsv(sv, GV_ADD, type);
        if (!gv)
            **spp = &TQ_sv_undef;
        return gv;
    }
    return Tarq_gv_fetchsv(sv, GV_ADD, type);
}

/* rv2gv: the glob behind a reference, a glob or a name; an undefined
 * scalar in a vivifying place becomes a reference to a new glob.  Can
 * die. */
OP *Tarq_pp_rv2gv(OP *op)
{
    SV *sv = *TQ_stack_sp;
    for (;;) {
        if (SvROK(sv)) {
            sv = SvRV(Tarq_overload_deref(sv, AMG_gv_deref));
            if (SvTYPE(sv) == SVt_PVIO) {
                /* A handle alone: wrap it in an unnamed glob. */
                GV *const gv = (GV *)Tarq_sv_newmortal();
                Tarq_gv_init(gv, NULL, "", 0, 0);
                GvIOp(gv) = (IO *)SvREFCNT_inc_simple_NN(sv);
                sv = (SV *)gv;
            } else if (!isGV_with_GP(sv))
                Tarq_die("Not a GLOB reference");
            break;
        }
        if (isGV_with_GP(sv))
            break;
        if (SvGMAGICAL(sv)) {
            Tarq_mg_get(sv);
            if (SvROK(sv))
                continue;
        }
        if (!SvOK(sv) && sv != &TQ_sv_undef) {
            if (SvREADONLY(sv))
                Tarq_croak("%s", TQ_no_modify);
            if (op->private_ & OPpDEREF) {
                GV *gv;
                HV *const stash = TQ_curcop->stash ? TQ_curcop->stash : TQ_defstash;
                if (op->targ) {
                    STRLEN len;
                    SV *const namesv = PAD_SV(op->targ);
                    const char *const name = SvPV_const(namesv, len);
                    gv = (GV *)Tarq_newSV(0);
                    Tarq_gv_init(gv, stash, name, len, 0);
                    if (SvUTF8(namesv)) /* the variable's name is UTF-8 */
                        Tarq_gv_name_set(gv, name, (U32)len, SVf_UTF8);
                } else
                    gv = Tarq_newGVgen(HvNAME(stash) ? HvNAME(stash) : "main");
                S_make_room_for_ref(sv);
                SvRV_set(sv, (SV *)gv);
                SvROK_on(sv);
                SvSETMAGIC(sv);
                continue;
            }
            if ((op->flags & OPf_REF) || S_strict_refs())
                Tarq_die(TQ_no_usym, "a symbol");
            if (ckWARN(WARN_UNINITIALIZED))
                Tarq_report_uninit(sv);
            *TQ_stack_sp = &TQ_sv_undef;
            return op->next;
        }
        if ((op->flags & OPf_SPECIAL) && !(op->flags & OPf_MOD)) {
            GV *gv = Tarq_gv_fetchsv(sv, 0, SVt_PVGV);
            if (!gv && Tarq_is_gv_magical_sv(sv, 0))
                gv = Tarq_gv_fetchsv(sv, GV_ADD, SVt_PVGV);
            if (!gv) {
                *TQ_stack_sp = &TQ_sv_undef;
                return op->next;
            }
            sv = (SV *)gv;
        } else {
            if (S_strict_refs())
                S_strict_refs_die(sv, "a symbol");
            if ((op->private_ & (OPpLVAL_INTRO | OPpDONT_INIT_GV)) == OPpDONT_INIT_GV)
                return op->next;
            sv = (SV *)Tarq_gv_fetchsv(sv, GV_ADD, SVt_PVGV);
        }
        break;
    }
    TQ_ARGS_GLOB_SEEN((GV *)sv);
    if (op->private_ & OPpLVAL_INTRO)
        Tarq_save_gp((GV *)sv, !(op->flags & OPf_SPECIAL));
    *TQ_stack_sp = sv;
    return op->next;
}

/* $#array: the last index plus the array base, or as an lvalue the
 * array's length scalar, whose assignment resizes it. */
OP *Tarq_pp_av2arylen(OP *op)
{
    AV *const av = (AV *)*TQ_stack_sp;
    if ((op->flags & OPf_MOD) || ((op->private_ & OPpMAYBE_LVSUB) && Tarq_is_lvalue_sub())) {
        SV **const svp = Tarq_av_arylen_p(av);
        if (!*svp) {
            *svp = Tarq_newSV_type(SVt_PVMG);
            Tarq_sv_magic(*svp, (SV *)av, '#', NULL, 0);
        }
        *TQ_stack_sp = *svp;
    } else
        *TQ_stack_sp = Tarq_sv_2mortal(Tarq_newSViv(AvFILL(av) + S_arybase()));
    return op->next;
}

/* &{...} as a value: the code value named or referred to (a closure
 * prototype cloned), a constant placeholder, or undef.  Can die. */
OP *Tarq_pp_rv2cv(OP *op)
{
    const I32 flags = (op->flags & OPf_SPECIAL) ? 0
                      : ((op->private_ & (OPpLVAL_INTRO | OPpMAY_RETURN_CONSTANT)) == OPpMAY_RETURN_CONSTANT)
                          ? GV_ADD | GV_NOEXPAND
                          : GV_ADD;
    HV *stash;
    GV *gv = NULL;
    CV *cv = Tarq_sv_2cv(*TQ_stack_sp, &stash, &gv, flags);
    SV *res;
    if (cv) {
        if (CvCLONE(cv))
            cv = (CV *)Tarq_sv_2mortal((SV *)Tarq_cv_clone(cv));
        if (op->private_ & OPpLVAL_INTRO) {
            if (gv && GvCV(gv) == cv) {
                GV *const autogv = Tarq_gv_autoload4(GvSTASH(gv), GvNAME(gv), (STRLEN)GvNAMELEN(gv), 0);
                if (autogv && GvCV(autogv))
                    cv = GvCV(autogv);
            }
            if (!CvLVALUE(cv))
                Tarq_die("Can't modify non-lvalue subroutine call");
        }
        res = (SV *)cv;
    } else if (flags == (GV_ADD | GV_NOEXPAND) && gv && SvROK(gv))
        res = (SV *)gv;
    else
        res = &TQ_sv_undef;
    *TQ_stack_sp = res;
    return op->next;
}

/* The prototype that the op table gives built-in op i: ";" before the
 * first optional operand (unless the op defaults to $_), "\" before an
 * aggregate, code or scalar-reference operand, and "_" for a last "$"
 * that defaults to $_. */
static SV *S_op_prototype(int i)
{
    char str[32];
    int n = 0;
    bool seen_optional = false;
    const bool defgv = TQ_opargs[i] & OA_DEFGV;
    for (U32 oa = TQ_opargs[i] >> OASHIFT; oa && n < (int)sizeof str - 3; oa >>= 4) {
        const U32 kind = oa & (OA_OPTIONAL - 1);
        if ((oa & OA_OPTIONAL) && !seen_optional && !defgv) {
            seen_optional = true;
            str[n++] = ';';
        }
        if (kind == 3 || kind == 4 || kind == 5 || kind == 7)
            str[n++] = '\\';
        str[n++] = "?$@@%&*$"[kind];
    }
    if (defgv && n && str[n - 1] == '$')
        str[n - 1] = '_';
    return Tarq_newSVpvn_flags(str, (STRLEN)n, SVs_TEMP);
}

/* prototype: a sub's prototype string, or for CORE::name the prototype
 * of the built-in (undef for one that cannot be overridden or has no
 * prototype).  Can die (no such built-in). */
OP *Tarq_pp_prototype(OP *op)
{
    SV *const sv = *TQ_stack_sp;
    SV *ret = &TQ_sv_undef;
    if (SvPOK(sv) && SvCUR(sv) >= 7 && !memcmp(SvPVX_const(sv), "CORE::", 6)) {
        const char *const name = SvPVX_const(sv) + 6;
        const STRLEN len = SvCUR(sv) - 6;
        const I32 code = Tarq_keyword(name, (I32)len, true);
        if (!code)
            Tarq_die("Can't find an opnumber for \"%s\"", name);
        if (code > 0) {
            *TQ_stack_sp = ret;
            return op->next;
        }
        static const struct {
            const char *name;
            const char *proto; /* NULL: undef */
        } fixed[] = {{"chop", NULL}, {"chomp", NULL}, {"exec", NULL},     {"system", NULL},
                     {"mkdir", "_;$"}, {"keys", "\\[@%]"}, {"values", "\\[@%]"}, {"each", "\\[@%]"}};
        for (const auto &f : fixed)
            if (strlen(f.name) == len && !memcmp(f.name, name, len)) {
                *TQ_stack_sp = f.proto ? Tarq_newSVpvn_flags(f.proto, strlen(f.proto), SVs_TEMP) : &TQ_sv_undef;
                return op->next;
            }
        const char *const opname = (len == 8 && !memcmp(name, "readpipe", 8)) ? "backtick" : name;
        int i = 0;
        while (i < TQ_maxo && strcmp(opname, TQ_op_name[i]) && strcmp(opname, TQ_op_desc[i]))
            i++;
        if (i == TQ_maxo)
            Tarq_die("Can't find an opnumber for \"%s\"", name);
        ret = S_op_prototype(i);
    }
    HV *stash;
    GV *gv = NULL;
    CV *const cv = Tarq_sv_2cv(sv, &stash, &gv, 0);
    if (cv && SvPOK(cv))
        ret = Tarq_newSVpvn_flags(SvPVX_const(cv), SvCUR(cv), SVs_TEMP);
    *TQ_stack_sp = ret;
    return op->next;
}
