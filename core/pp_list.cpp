// Reference and bless operators: the empty expression, lexical arrays and
// hashes, the reference constructors (both through S_refto), ref, bless,
// anonymous subs and *glob{THING}.  Every op function takes its operands
// from the argument stack and returns the next op; results are mortal or
// the op's target.

#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"

#include <string.h>

#include "pp.h"

/* The context of this op, or of the enclosing call when it has none. */
static inline U8 S_gimme(void)
{
    U8 g = (U8)(TQ_op->flags & OPf_WANT);
    return g ? g : (U8)Tarq_block_gimme();
}

OP *Tarq_pp_stub(void)
{
    dSP;
    if (S_gimme() == G_SCALAR)
        XPUSHs(&TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}

/* padav and padhv: the lexical aggregate in the op's pad slot.  Can die
 * (lvalue scalar context). */
OP *Tarq_pp_padav(void)
{
    dSP;
    OP *const op = TQ_op;
    const bool is_av = op->type == OP_PADAV;
    SV *const agg = PAD_SV(op->targ);
    if ((op->private_ & (OPpLVAL_INTRO | OPpPAD_STATE)) == OPpLVAL_INTRO) {
        PUTBACK;
        Tarq_save_clearsv(&PAD_SVl(op->targ));
        SPAGAIN;
    }
    const U8 gimme = S_gimme();
    EXTEND(sp, 1);
    if (op->flags & OPf_REF) {
        PUSHs(agg);
        PUTBACK;
        return op->next;
    }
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
            Tarq_hv_iterinit(hv);
            HE *he;
            while ((he = Tarq_hv_iternext(hv))) {
                SV *const key = Tarq_hv_iterkeysv(he);
                SV *const val = Tarq_hv_iterval(hv, he);
                SPAGAIN;
                EXTEND(sp, 2);
                PUSHs(key);
                PUSHs(val);
                PUTBACK;
            }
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

OP *Tarq_pp_padhv(void)
{
    return Tarq_pp_padav();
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

OP *Tarq_pp_srefgen(void)
{
    SV *const r = S_refto(*TQ_stack_sp);
    *TQ_stack_sp = r;
    return TQ_op->next;
}

OP *Tarq_pp_refgen(void)
{
    dSP;
    dMARK;
    if (((TQ_op->flags & OPf_WANT) ? (TQ_op->flags & OPf_WANT) : Tarq_dowantarray()) == G_ARRAY) {
        for (SV **p = mark + 1; p <= SP; p++) {
            SV *const r = S_refto(*p ? *p : &TQ_sv_undef);
            *p = r;
        }
        PUTBACK;
        return TQ_op->next;
    }
    SV *const last = (SP > mark) ? *SP : &TQ_sv_undef;
    SV *const r = S_refto(last ? last : &TQ_sv_undef);
    SP = mark + 1;
    *SP = r;
    PUTBACK;
    return TQ_op->next;
}

/* ref: the type name (or class) of the referent; "" for a non-reference. */
OP *Tarq_pp_ref(void)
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
        return TQ_op->next;
    }
    SV *const targ = PAD_SV(TQ_op->targ);
    Tarq_sv_setpv(targ, Tarq_sv_reftype(SvRV(sv), 1));
    SvSETMAGIC(targ);
    SPAGAIN;
    PUSHs(targ);
    PUTBACK;
    return TQ_op->next;
}

/* bless REF[, CLASS]: can die (a reference as the class). */
OP *Tarq_pp_bless(void)
{
    dSP;
    HV *stash;
    if ((TQ_op->private_ & 15) == 1)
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
        }
        stash = Tarq_gv_stashpvn(name, (U32)len, GV_ADD);
        SPAGAIN;
    }
    SV *const ref = TOPs;
    PUTBACK;
    Tarq_sv_bless(ref, stash);
    return TQ_op->next;
}

/* anoncode: the sub in the pad slot, cloned when it is a closure. */
OP *Tarq_pp_anoncode(void)
{
    dSP;
    CV *cv = (CV *)PAD_SV(TQ_op->targ);
    if (CvCLONE(cv)) {
        PUTBACK;
        cv = (CV *)sv_2mortal((SV *)Tarq_cv_clone(cv));
        SPAGAIN;
    }
    XPUSHs((SV *)cv);
    PUTBACK;
    return TQ_op->next;
}

/* *glob{THING}: a reference to one slot of the glob, or its name. */
OP *Tarq_pp_gelem(void)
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
            const char *const nm = st ? HvNAME(st) : NULL;
            ref = sv_2mortal(Tarq_newSVpvn(nm ? nm : "__ANON__", nm ? strlen(nm) : 8));
        } else if (!strcmp(key, "SCALAR"))
            tmp = GvSVn(gv);
    }
    if (tmp)
        ref = sv_2mortal(Tarq_newRV(tmp));
    SPAGAIN;
    XPUSHs(ref ? ref : &TQ_sv_undef);
    PUTBACK;
    return TQ_op->next;
}
