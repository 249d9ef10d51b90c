// The compiled half of List::Util and Scalar::Util.
//
// List::Util: min, max, sum, minstr, maxstr, reduce, first and shuffle.
// reduce and first run their block through a multicall frame: a nested
// run level, one sub context entry and the block's pad are set up once,
// and each element only re-runs the block's ops from its start op; the
// frame comes down once at the end (or with the context entry when the
// block dies).
//
// Scalar::Util: dualvar, blessed, reftype, refaddr, weaken, isweak,
// readonly, tainted, isvstring, looks_like_number and set_prototype.
//
// Results that are argument values (min, max, minstr, maxstr, first,
// shuffle) are the caller's values themselves, never copies.
#include "tarq/tarq.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The overload table slots used here (the "(>", "(+" and "(0+" entries).
constexpr int AMG_GT = 19;
constexpr int AMG_ADD = 30;
constexpr int AMG_NUMER = 9;
// Tarq_amagic_call flags: the assignment form, and a unary call.
constexpr int AMGF_ASSIGN_FORM = 4;
constexpr int AMGF_UNARY_NUMER = 9;

// The private bits of the calling op that a multicall entry keeps
// (OPpLVAL_INTRO and OPpENTERSUB_INARGS).
constexpr U8 MULTICALL_PRIVATE_MASK = 0x84;

// when it has one, else a new mortal.
// Ends a function with the one value sv in the first result slot
// (index ax), running set magic on a target that carries it.
void return_target(I32 ax, SV *sv)
{
    SvSETMAGIC(sv);
    TQ_stack_base[ax] = sv;
    TQ_stack_sp = TQ_stack_base + ax;
}

// A reference to a blessed value whose class has overloading.
bool is_overloaded(const SV *sv)
{
    return SvROK(sv) && (SvFLAGS(SvRV(sv)) & SVf_OVERLOAD);
}

// The number min, max and sum use for a plain element: the public
// integer (unsigned when so flagged), else the public double, else the
// general conversion (which runs get magic and numifies strings).
NV element_number(SV *sv)
{
    if (SvIOK(sv))
        return SvIsUV(sv) ? (NV)SvUVX(sv) : (NV)SvIVX(sv);
    if (SvNOK(sv))
        return SvNVX(sv);
    return Tarq_sv_2nv(sv);
}

// Truth of a value as first and the overloaded comparisons read it.
bool truth(SV *sv)
{
    if (!sv)
        return false;
    if (SvPOK(sv)) {
        const STRLEN len = SvCUR(sv);
        return !(len == 0 || (len == 1 && SvPVX(sv)[0] == '0'));
    }
    if (SvIOK(sv))
        return SvIVX(sv) != 0;
    if (SvNOK(sv))
        return SvNVX(sv) != 0.0;
    return Tarq_sv_2bool(sv);
}

// The state of one multicall frame.
struct Multicall {
    CV *cv;
    OP *start;
    bool old_catch;
};

// Pushes the multicall frame for cv: a scope, a nested run level of the
// sort kind, a sub context entry and the pad of the next depth.  The
// caller's arguments stay on the outer level's stack, which does not move
// while the nested level is current.
void multicall_push(Multicall *mc, CV *cv)
{
    Tarq_args_realize(); // the block sees the caller's @_
    Tarq_push_scope();
    mc->cv = cv;
    mc->old_catch = TQ_top_env->je_mustcatch;
    SAVETMPS;
    SAVEVPTR(TQ_op);
    TQ_top_env->je_mustcatch = true;

    Tarq_push_stackinfo(TARQSI_SORT);

    stackinfo *const si = TQ_curstackinfo;
    const I32 ix = si->si_cxix < si->si_cxmax ? si->si_cxix + 1 : Tarq_cxinc();
    si->si_cxix = ix;
    context_entry *const cx = &si->si_cxstack[ix];
    cx->kind = CXt_SUB | CXp_MULTICALL;
    cx->gimme = G_SCALAR;
    cx->aux_word = (U16)(TQ_op->private_ & MULTICALL_PRIVATE_MASK);
    cx->old_stack_ix = (I32)(TQ_stack_sp - TQ_stack_base);
    cx->old_statement = TQ_curcop;
    cx->old_mark_ix = (I32)(TQ_markstack_ptr - TQ_markstack);
    cx->old_scope_ix = TQ_scopestack_ix;
    cx->old_match = TQ_curpm;
    TQ_statement_base = cx->old_stack_ix;
    cx->u.sub.return_op = NULL;
    cx->u.sub.cv = cv;
    cx->u.sub.saved_args = NULL;
    cx->u.sub.arg_array = NULL;
    cx->u.sub.old_pad = NULL;
    cx->u.sub.result_targ = NULL;
    cx->u.sub.caller_stack_ix = cx->old_stack_ix;
    cx->u.sub.old_depth = CvDEPTH(cv);

    // Two references while the frame is up: the context entry's (dropped
    // when the depth returns to 0) and the scope's.
    if (CvDEPTH(cv) == 0) {
        SvREFCNT_inc_simple_void_NN((SV *)cv);
        SvREFCNT_inc_simple_void_NN((SV *)cv);
        SAVEFREESV(cv);
    }
    PADLIST *const padlist = CvPADLIST(cv);
    const I32 depth = ++CvDEPTH(cv);
    if (depth >= 2)
        Tarq_pad_push(padlist, depth);
    SAVECOMPPAD();
    TQ_comppad = (AV *)PadlistARRAY(padlist)[depth];
    TQ_curpad = AvARRAY(TQ_comppad);
    mc->start = CvSTART(cv);
}

// Runs the block once and returns its value (the value on top of the
// nested stack).  Can die.
SV *multicall_run(Multicall *mc)
{
    TQ_op = mc->start;
    TQ_runops();
    return *TQ_stack_sp;
}

// Takes the frame down: the depth, the context entry, the run level and
// the scope (which restores everything saved since the push).
void multicall_pop(Multicall *mc)
{
    CV *const cv = mc->cv;
    if (--CvDEPTH(cv) == 0)
        SvREFCNT_dec((SV *)cv);
    context_entry *const cx = &TQ_curstackinfo->si_cxstack[TQ_curstackinfo->si_cxix--];
    TQ_curcop = cx->old_statement;
    TQ_markstack_ptr = TQ_markstack + cx->old_mark_ix;
    TQ_scopestack_ix = cx->old_scope_ix;
    TQ_curpm = cx->old_match;
    Tarq_pop_stackinfo();
    TQ_top_env->je_mustcatch = mc->old_catch;
    Tarq_pop_scope();
}

// The code value of a block argument, refused unless it has an op tree to
// run (a compiled function or a declared sub without a body has none).
CV *block_cv(SV *block)
{
    HV *stash;
    GV *gv;
    CV *const cv = Tarq_sv_2cv(block, &stash, &gv, 0);
    if (!cv)
        Tarq_croak("Not a subroutine reference");
    if (CvISXSUB(cv) || !CvROOT(cv) || !CvSTART(cv))
        Tarq_croak("Not a subroutine with a body (a compiled function or a declared sub cannot be the block)");
    return cv;
}

} // namespace

// List::Util::min(@) and max(@) (alias index 0 and 1).
static void XS_List__Util_min(CV *cv)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    const IV ix = CvXSUBANY(cv).any_i32;
    if (items == 0) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    Tarq_xs_hold_args(ax, items);
    SV *cand = TQ_stack_base[ax];
    bool magic = is_overloaded(cand);
    NV cn = magic ? 0.0 : element_number(cand);
    for (I32 i = 1; i < items; i++) {
        SV *const e = TQ_stack_base[ax + i];
        if (magic || is_overloaded(e)) {
            SV *const r = Tarq_amagic_call(cand, e, AMG_GT, 0);
            if (r) {
                const bool t = truth(r);
                if ((t && ix == 0) || (!t && ix == 1)) {
                    cand = e;
                    magic = is_overloaded(cand);
                    if (!magic)
                        cn = element_number(cand);
                }
                continue;
            }
        }
        const NV en = element_number(e);
        if (magic) {
            cn = element_number(cand);
            magic = false;
        }
        if ((en < cn) == (ix == 0)) {
            cand = e;
            cn = en;
        }
    }
    Tarq_xs_result(ax, cand);
}

// List::Util::sum(@): plain numbers summed as doubles; from the first
// overloaded element on, an accumulator through the overloaded addition.
static void XS_List__Util_sum(CV *cv)
{
    (void)cv;
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    if (items == 0) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    Tarq_xs_hold_args(ax, items);
    NV total = 0.0;
    SV *acc = NULL;
    SV *const first = TQ_stack_base[ax];
    if (is_overloaded(first)) {
        acc = Tarq_sv_newmortal();
        Tarq_sv_setsv_flags(acc, first, SV_GMAGIC);
    } else {
        total = element_number(first);
    }
    for (I32 i = 1; i < items; i++) {
        SV *const e = TQ_stack_base[ax + i];
        if (!acc && is_overloaded(e)) {
            acc = Tarq_sv_newmortal();
            Tarq_sv_setnv(acc, total);
        }
        if (acc) {
            SV *const r = Tarq_amagic_call(acc, e, AMG_ADD, AMGF_ASSIGN_FORM);
            if (r) {
                Tarq_sv_setsv_flags(acc, r, SV_GMAGIC);
            } else {
                const NV a = SvNOK(acc) ? SvNVX(acc) : Tarq_sv_2nv(acc);
                const NV b = SvNOK(e) ? SvNVX(e) : Tarq_sv_2nv(e);
                Tarq_sv_setnv(acc, a + b);
            }
        } else {
            total += element_number(e);
        }
    }
    if (!acc) {
        acc = Tarq_sv_newmortal();
        Tarq_sv_setnv(acc, total);
    }
    Tarq_xs_result(ax, acc);
}

// List::Util::minstr(@) and maxstr(@) (alias index 2 and 0: the string
// comparison result that replaces the candidate, plus one).
static void XS_List__Util_minstr(CV *cv)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    const I32 want = CvXSUBANY(cv).any_i32 - 1;
    if (items == 0) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    Tarq_xs_hold_args(ax, items);
    SV *cand = TQ_stack_base[ax];
    for (I32 i = 1; i < items; i++) {
        SV *const e = TQ_stack_base[ax + i];
        if (Tarq_sv_cmp(cand, e) == want)
            cand = e;
    }
    Tarq_xs_result(ax, cand);
}

// List::Util::reduce(&@): $a holds the running result, $b each further
// element in turn (an alias); the last block value is the result.
static void XS_List__Util_reduce(CV *cv)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    if (items < 1)
        Tarq_croak_xs_usage(cv, "block, ...");
    SV *const ret = Tarq_sv_newmortal();
    if (items <= 1) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    CV *const block = block_cv(TQ_stack_base[ax]);
    // The block could free the containers of the elements still to come.
    Tarq_hold_values(TQ_stack_base + ax + 1, TQ_stack_base + ax + items);
    // The arguments stay where they are: the outer level's stack does not
    // move while the nested level runs the block.
    AV *const outer = TQ_curstackinfo->si_stack;
    const SSize_t args_at = ax;

    Multicall mc;
    multicall_push(&mc, block);
    GV *const agv = Tarq_gv_fetchpv("a", GV_ADD, SVt_PV);
    GV *const bgv = Tarq_gv_fetchpv("b", GV_ADD, SVt_PV);
    SAVESPTR(GvSV(agv));
    SAVESPTR(GvSV(bgv));
    GvSV(agv) = ret;
    SV *const first = AvARRAY(outer)[args_at + 1];
    if (first != ret)
        Tarq_sv_setsv_flags(ret, first, SV_GMAGIC);
    for (I32 i = 2; i < items; i++) {
        GvSV(bgv) = AvARRAY(outer)[args_at + i];
        SV *const v = multicall_run(&mc);
        if (v != ret)
            Tarq_sv_setsv_flags(ret, v, SV_GMAGIC);
    }
    multicall_pop(&mc);
    Tarq_xs_result(ax, ret);
}

// List::Util::first(&@): the first element (itself) for which the block,
// run with $_ aliased to it, is true; undef when none is.
static void XS_List__Util_first(CV *cv)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    if (items < 1)
        Tarq_croak_xs_usage(cv, "block, ...");
    if (items == 1) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    CV *const block = block_cv(TQ_stack_base[ax]);
    // The block could free the containers of the elements still to come.
    Tarq_hold_values(TQ_stack_base + ax + 1, TQ_stack_base + ax + items);
    AV *const outer = TQ_curstackinfo->si_stack;
    const SSize_t args_at = ax;

    Multicall mc;
    multicall_push(&mc, block);
    SAVESPTR(GvSV(TQ_defgv));
    for (I32 i = 1; i < items; i++) {
        SV *const e = AvARRAY(outer)[args_at + i];
        GvSV(TQ_defgv) = e;
        if (truth(multicall_run(&mc))) {
            multicall_pop(&mc);
            Tarq_xs_result(ax, e);
            return;
        }
    }
    multicall_pop(&mc);
    Tarq_xs_result(ax, &TQ_sv_undef);
}

// List::Util::shuffle(@): the arguments in a random order, from the
// random generator the rand operator uses (seeded once on first use).
static void XS_List__Util_shuffle(CV *cv)
{
    (void)cv;
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    if (!TQ_srand_called) {
        srand48((long)Tarq_seed());
        TQ_srand_called = true;
    }
    SV **const args = TQ_stack_base + ax;
    for (I32 n = items; n > 1; n--) {
        const I32 j = (I32)(drand48() * (double)n);
        SV *const t = args[j];
        args[j] = args[n - 1];
        args[n - 1] = t;
    }
    TQ_stack_sp = TQ_stack_base + ax + items - 1;
}

// Scalar::Util::dualvar($$): a value that reads as str in string context
// and as num in numeric context.
static void XS_Scalar__Util_dualvar(CV *cv)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    if (TQ_stack_sp - mark != 2)
        Tarq_croak_xs_usage(cv, "num, str");
    SV *const num = TQ_stack_base[ax];
    SV *const str = TQ_stack_base[ax + 1];
    STRLEN len;
    const char *const ptr = SvPV_const(str, len);
    SV *const r = Tarq_sv_newmortal();
    if (SvTYPE(r) < SVt_PVNV)
        Tarq_sv_upgrade(r, SVt_PVNV);
    Tarq_sv_setpvn(r, ptr, len);
    if (SvUTF8(str))
        SvUTF8_on(r);
    if (SvNOK(num) || SvPOK(num) || SvMAGICAL(num)) {
        SvNV_set(r, SvNOK(num) ? SvNVX(num) : Tarq_sv_2nv(num));
        SvFLAGS(r) |= SVf_NOK | SVp_NOK;
    } else if (SvIOK(num) && SvIsUV(num)) {
        SvUV_set(r, SvUVX(num));
        SvFLAGS(r) |= SVf_IOK | SVp_IOK | SVf_IVisUV;
    } else {
        SvIV_set(r, SvIOK(num) ? SvIVX(num) : Tarq_sv_2iv_flags(num, SV_GMAGIC));
        SvFLAGS(r) |= SVf_IOK | SVp_IOK;
    }
    if (TQ_tainting && ((SvMAGICAL(num) && Tarq_sv_tainted(num)) || (SvMAGICAL(str) && Tarq_sv_tainted(str))))
        Tarq_sv_magic(r, NULL, 't', NULL, 0);
    Tarq_xs_result(ax, r);
}

namespace {

// The one argument of a "sv" function, with its get magic run.
SV *one_arg_magic(CV *cv, I32 *axp)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    if (TQ_stack_sp - mark != 1)
        Tarq_croak_xs_usage(cv, "sv");
    *axp = ax;
    SV *const sv = TQ_stack_base[ax];
    SvGETMAGIC(sv);
    return sv;
}

SV *one_arg(CV *cv, I32 *axp)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    if (TQ_stack_sp - mark != 1)
        Tarq_croak_xs_usage(cv, "sv");
    *axp = ax;
    return TQ_stack_base[ax];
}

} // namespace

// Scalar::Util::blessed($): the class of a blessed referent, else undef.
static void XS_Scalar__Util_blessed(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg_magic(cv, &ax);
    if (!Tarq_sv_isobject(sv)) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    SV *const t = Tarq_xs_target();
    HV *const stash = SvSTASH(SvRV(sv));
    Tarq_sv_setpv(t, Tarq_sv_reftype(SvRV(sv), 1));
    if (stash && HvNAMEUTF8(stash))
        SvUTF8_on(t);
    else
        SvUTF8_off(t);
    return_target(ax, t);
}

// Scalar::Util::reftype($): the referent's type name, class ignored.
static void XS_Scalar__Util_reftype(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg_magic(cv, &ax);
    if (!SvROK(sv)) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    SV *const t = Tarq_xs_target();
    Tarq_sv_setpv(t, Tarq_sv_reftype(SvRV(sv), 0));
    return_target(ax, t);
}

// Scalar::Util::refaddr($): the referent's address, else undef.
static void XS_Scalar__Util_refaddr(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg_magic(cv, &ax);
    if (!SvROK(sv)) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    SV *const t = Tarq_xs_target();
    Tarq_sv_setuv(t, (UV)(uintptr_t)SvRV(sv));
    return_target(ax, t);
}

// Scalar::Util::weaken($): the argument itself becomes a weak reference.
static void XS_Scalar__Util_weaken(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg(cv, &ax);
    Tarq_sv_rvweaken(sv);
    Tarq_xs_return_empty(ax);
}

// Scalar::Util::isweak($).
static void XS_Scalar__Util_isweak(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg(cv, &ax);
    Tarq_xs_result(ax, SvROK(sv) && SvWEAKREF(sv) ? &TQ_sv_yes : &TQ_sv_no);
}

// Scalar::Util::readonly($): the read-only flag bit itself, or 0.
static void XS_Scalar__Util_readonly(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg(cv, &ax);
    SV *const t = Tarq_xs_target();
    Tarq_sv_setiv(t, (IV)(SvFLAGS(sv) & SVf_READONLY));
    return_target(ax, t);
}

// Scalar::Util::tainted($): 1 for tainted data, else 0.
static void XS_Scalar__Util_tainted(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg(cv, &ax);
    SV *const t = Tarq_xs_target();
    Tarq_sv_setiv(t, SvMAGICAL(sv) && Tarq_sv_tainted(sv) ? 1 : 0);
    return_target(ax, t);
}

// Scalar::Util::isvstring($): whether the value came from a v-string.
static void XS_Scalar__Util_isvstring(CV *cv)
{
    I32 ax;
    SV *const sv = one_arg(cv, &ax);
    Tarq_xs_result(ax, SvMAGICAL(sv) && Tarq_mg_find(sv, 'V') ? &TQ_sv_yes : &TQ_sv_no);
}

// Scalar::Util::looks_like_number($): the number kind bits of the value
// (of its numeric conversion when it is overloaded), 0 when it is not
// a number.
static void XS_Scalar__Util_looks_like_number(CV *cv)
{
    I32 ax;
    SV *sv = one_arg(cv, &ax);
    if (is_overloaded(sv)) {
        SV *const r = Tarq_amagic_call(sv, &TQ_sv_undef, AMG_NUMER, AMGF_UNARY_NUMER);
        if (r)
            sv = r;
    } else if (SvGMAGICAL(sv)) {
        Tarq_mg_get(sv);
    }
    const I32 kind = Tarq_looks_like_number(sv);
    SV *const t = Tarq_xs_target();
    Tarq_sv_setiv(t, kind);
    return_target(ax, t);
}

// Scalar::Util::set_prototype(&$): sets or (with an undefined prototype)
// removes a sub's prototype; returns the code reference.
static void XS_Scalar__Util_set_prototype(CV *cv)
{
    SV **const mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    if (TQ_stack_sp - mark != 2)
        Tarq_croak_xs_usage(cv, "subref, proto");
    SV *const subref = TQ_stack_base[ax];
    SV *const proto = TQ_stack_base[ax + 1];
    if (!SvROK(subref))
        Tarq_croak("set_prototype: not a reference");
    SV *const code = SvRV(subref);
    if (SvTYPE(code) != SVt_PVCV)
        Tarq_croak("set_prototype: not a subroutine reference");
    if (SvPOK(proto)) {
        Tarq_sv_setpvn(code, SvPVX(proto), SvCUR(proto));
    } else {
        SvFLAGS(code) &= ~(U32)(SVf_POK | SVp_POK);
    }
    Tarq_xs_result(ax, subref);
}

namespace {

constexpr Tarq_xs_fn FUNCTIONS[] = {
    {"List::Util::max", XS_List__Util_min, "@", 1},
    {"List::Util::min", XS_List__Util_min, "@", 0},
    {"List::Util::sum", XS_List__Util_sum, "@", 0},
    {"List::Util::minstr", XS_List__Util_minstr, "@", 2},
    {"List::Util::maxstr", XS_List__Util_minstr, "@", 0},
    {"List::Util::reduce", XS_List__Util_reduce, "&@", 0},
    {"List::Util::first", XS_List__Util_first, "&@", 0},
    {"List::Util::shuffle", XS_List__Util_shuffle, "@", 0},
    {"Scalar::Util::dualvar", XS_Scalar__Util_dualvar, "$$", 0},
    {"Scalar::Util::blessed", XS_Scalar__Util_blessed, "$", 0},
    {"Scalar::Util::reftype", XS_Scalar__Util_reftype, "$", 0},
    {"Scalar::Util::refaddr", XS_Scalar__Util_refaddr, "$", 0},
    {"Scalar::Util::weaken", XS_Scalar__Util_weaken, "$", 0},
    {"Scalar::Util::isweak", XS_Scalar__Util_isweak, "$", 0},
    {"Scalar::Util::readonly", XS_Scalar__Util_readonly, "$", 0},
    {"Scalar::Util::tainted", XS_Scalar__Util_tainted, "$", 0},
    {"Scalar::Util::isvstring", XS_Scalar__Util_isvstring, "$", 0},
    {"Scalar::Util::looks_like_number", XS_Scalar__Util_looks_like_number, "$", 0},
    {"Scalar::Util::set_prototype", XS_Scalar__Util_set_prototype, "&$", 0},
};

} // namespace

TQ_API void boot_List__Util(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.22", 4);
    Tarq_xs_boot_fns(FUNCTIONS, sizeof FUNCTIONS / sizeof FUNCTIONS[0], "ListUtil");
    HV *const stash = Tarq_gv_stashpvn("List::Util", 10, GV_ADD);
    SV **const slot = Tarq_hv_fetch(stash, "REAL_MULTICALL", 14, 1);
    GV *const gv = (GV *)*slot;
    if (SvTYPE(gv) != SVt_PVGV)
        Tarq_gv_init(gv, stash, "REAL_MULTICALL", 14, 1);
    Tarq_sv_setsv_flags(GvSVn(gv), &TQ_sv_yes, 0);
    Tarq_xs_boot_end(ax);
}
