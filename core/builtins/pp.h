/* Helpers shared by the op functions of the built-in operators: truth,
 * the integer attempt, sign and magnitude, the op's context, taint marks,
 * the target of an op with an assignment form, and delivering an
 * overloaded result. */
#ifndef TARQ_CORE_PP_H
#define TARQ_CORE_PP_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"
#include "scope_inline.h"
#include "sv_internal.h"

#if defined(__x86_64__) && defined(__SSE2__)
#include <emmintrin.h>
#endif

/* The op after a fused op's common case run at once, instead of after a
 * turn of the run loop (one store, a test and a jump in place of a return
 * and the loop's own tests).  Only fused ops go on this way, which cannot
 * make up a loop by themselves (the loop still gets its turn, and pending
 * signals theirs, within a few ops) and which nothing calls but the run
 * loop or, as the last thing it does, another op. */
[[gnu::always_inline]] static inline OP *S_go_on(OP *next)
{
    TQ_op = next;
    return TQ_LIKELY(next != nullptr) ? next->ppaddr(next) : nullptr;
}

/* The same where next is never null: the other side of a condition, the
 * op after a mark or after a call's arguments. */
[[gnu::always_inline]] static inline OP *S_go_on_to(OP *next)
{
    TQ_op = next;
    return next->ppaddr(next);
}

/* FREETMPS in an op function that reads its op after it: when anything
 * was freed the op is read back from TQ_op (the same op: whatever the
 * frees ran put it back), so that the common case, with nothing to free,
 * need not keep its argument in a saved register across the call it does
 * not make.  (For the same reason a fast path that gives up calls the
 * general function with TQ_op, the same op, rather than its argument.) */
[[gnu::always_inline]] static inline OP *S_free_temps_op(OP *op)
{
    if (TQ_UNLIKELY(TQ_tmps_ix > TQ_tmps_floor)) {
        Tarq_free_tmps();
        return TQ_op;
    }
    return op;
}

/* Whether the call of the next op's function that ends S_go_on is a jump:
 * when optimising as the normal build does, not at -O0 nor with the
 * address sanitizer, whose build keeps a frame per call. */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_GO_ON_NO_JUMPS 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(TQ_GO_ON_NO_JUMPS)
#define TQ_GO_ON_JUMPS 1
#else
#define TQ_GO_ON_JUMPS 0
#endif

/* The op after a sub's entry or leave run at once as S_go_on runs it,
 * unless a signal is pending (the run loop then dispatches it first): a
 * chain through calls and returns may go on without end (a recursion, a
 * loop whose body is a call), and its signals get their turn at the next
 * entry or leave.  Only where the call is a jump: a build that keeps a
 * frame per call would grow the C stack by one for every call. */
[[gnu::always_inline]] static inline OP *S_go_on_checked(OP *next)
{
#if TQ_GO_ON_JUMPS
    if (TQ_LIKELY(!TQ_sig_pending))
        return S_go_on(next);
#endif
    return next;
}

/* S_go_on_checked for an entry whose room compare was made with
 * TQ_cx_limit (scope_inline.h), which a pending signal trips: that
 * compare sent it the general way, so no signal test is needed here.  A
 * signal that comes in after the compare is handled at the next entry or
 * leave. */
[[gnu::always_inline]] static inline OP *S_go_on_tripped(OP *next)
{
#if TQ_GO_ON_JUMPS
    return S_go_on(next);
#else
    return next;
#endif
}

/* Whether a value can go into a new container as it is instead of as a
 * copy: a plain temporary that nothing but the temporaries stack holds (so
 * no other name or slot can see it, and a second appearance of it on the
 * same list is copied after the first is taken). */
static inline bool S_takes_over(SV *sv)
{
    return (SvFLAGS(sv) & (SVs_TEMP | SVs_MAGICAL | SVf_READONLY | SVs_PADTMP)) == SVs_TEMP &&
           SvREFCNT(sv) == 1 && SvTYPE(sv) < SVt_PVGV;
}

/* The subscript an element index value names, after its get magic.  An
 * index beyond the integers (an unsigned one past IV_MAX, a huge or
 * infinite double) saturates, so that it names no element and reaches the
 * size check of a store, instead of wrapping round to a negative subscript
 * (UV_MAX would be -1, the last element). */
static inline IV S_elem_index(SV *elemsv)
{
    if ((SvFLAGS(elemsv) & (SVf_IOK | SVf_IVisUV)) == SVf_IOK)
        return SvIVX(elemsv);
    const IV elem = Tarq_sv_2iv_flags(elemsv, SV_GMAGIC);
    if (SvIOKp(elemsv) && SvIsUV(elemsv) && (SvIOK(elemsv) || !SvNOKp(elemsv)))
        return SvUVX(elemsv) > (UV)IV_MAX ? IV_MAX : elem;
    if (SvNOKp(elemsv) && !SvIOK(elemsv)) {
        const NV nv = SvNVX(elemsv);
        if (nv >= (NV)IV_MAX)
            return IV_MAX;
        if (nv <= (NV)IV_MIN)
            return IV_MIN;
        if (nv != nv)
            return 0;
        return (IV)nv;
    }
    if (TQ_UNLIKELY(SvGMAGICAL(elemsv)) && SvPOKp(elemsv) && !(SvFLAGS(elemsv) & (SVp_IOK | SVp_NOK))) {
        /* a string from magic, whose conversion was not kept: one beyond
         * the integers saturates too */
        const NV nv = Tarq_my_atof(SvPVX_const(elemsv));
        if (nv >= (NV)IV_MAX)
            return IV_MAX;
        if (nv <= (NV)IV_MIN)
            return IV_MIN;
    }
    return elem;
}

/* A new value holding a copy of sv, for a container or a list of results
 * (the caller owns its one reference).  A copy that can die -- get magic
 * may run a tied FETCH, and a container (an array an extension or a
 * damaged image left among the values) is nothing a scalar can hold --
 * is made in a temporary, so that a die frees it. */
static inline SV *S_new_copy(SV *sv, I32 flags)
{
    SV *copy;
    if (TQ_UNLIKELY(SvTYPE(sv) >= SVt_PVMG && (SvGMAGICAL(sv) || SvTYPE(sv) >= SVt_PVAV))) {
        copy = Tarq_sv_newmortal();
        Tarq_sv_setsv_flags(copy, sv, flags);
        SvTEMP_off(copy);
        SvREFCNT_inc_simple_void_NN(copy);
    } else if (S_plain_string_copyable(sv) &&
               ((flags & SV_NOSTEAL) || (SvFLAGS(sv) & SVs_TEMP) == 0 || SvREFCNT(sv) != 1)) {
        /* (a dying temporary's buffer is taken over below instead) */
        copy = Tarq_sv_new_string_copy(sv);
    } else {
        copy = Tarq_newSV(0);
        Tarq_sv_setsv_flags(copy, sv, flags);
    }
    return copy;
}

/* Runs the set magic of a value a list assignment stored at once, not
 * delayed to the assignment's end as the assignment's own magic is. */
static inline void S_set_magic_now(SV *sv)
{
    if (SvSMAGICAL(sv)) {
        const U16 dm = TQ_delaymagic;
        TQ_delaymagic = 0;
        Tarq_mg_set(sv);
        TQ_delaymagic = dm;
    }
}

/* Stores copy (a new value) as element i of a tied or magical array, as
 * a list assignment does: the element's set magic runs at once, outside
 * the assignment's delayed magic, and a copy the array did not keep is
 * made mortal. */
static inline void S_store_assigned(AV *ary, SSize_t i, SV *copy)
{
    SV **const didstore = Tarq_av_store(ary, i, copy);
    S_set_magic_now(copy);
    if (!didstore)
        Tarq_sv_2mortal(copy);
}

/* The truth of a value, reading the cached forms directly. */
static inline bool S_true(SV *sv)
{
    /* (the results of comparisons first) */
    if (sv == &TQ_sv_yes)
        return true;
    if (sv == &TQ_sv_no || !sv)
        return false;
    const U32 f = SvFLAGS(sv);
    if (f & SVf_POK) {
        const XPV *const x = (const XPV *)SvANY(sv);
        if (!x)
            return false;
        return x->xpv_cur > 1 || (x->xpv_cur == 1 && *SvPVX_const(sv) != '0');
    }
    if (f & SVf_IOK)
        return SvIVX(sv) != 0;
    if ((f & (SVf_NOK | SVf_ROK | SVs_GMG)) == SVf_NOK)
        return SvNVX(sv) != 0.0;
    return Tarq_sv_2bool(sv);
}

/* The truth of a lexical, a plain integer first: the comparison results
 * S_true tests for first are seldom a lexical's value (only an alias of
 * one, in a foreach), and they go its way. */
static inline bool S_true_lexical(SV *sv)
{
    if ((SvFLAGS(sv) & (SVf_IOK | SVf_POK | SVs_GMG)) == SVf_IOK)
        return SvIVX(sv) != 0;
    return S_true(sv);
}

/* Whether nv has a fraction and a magnitude below 2**63 (not whole, not
 * NaN nor infinite): a double the integer attempt gives up on at once.
 * (A whole double past 2**53 has no fraction, so that every double with
 * one is well inside the integer range.)  On x86-64 one truncating
 * conversion answers the range too: it gives the smallest integer for
 * anything out of range and for NaN, a value that has no fraction. */
[[gnu::always_inline]] static inline bool S_has_fraction(NV nv)
{
#if defined(__x86_64__) && defined(__SSE2__)
    const long long i = _mm_cvttsd_si64(_mm_set_sd(nv));
    return i != (long long)IV_MIN && (NV)i != nv;
#else
    return nv > -9.0e18 && nv < 9.0e18 && (NV)(IV)nv != nv;
#endif
}

/* Gives a value its integer form when its number or string is exactly an
 * integer; returns whether it has one now. */
static inline bool S_try_iv(SV *sv)
{
    if (!SvIOKp(sv) && (SvFLAGS(sv) & (SVf_NOK | SVf_POK))) {
        /* A plain double with a fraction never has an exact integer form:
         * no need to work out (and cache) the truncated one. */
        if ((SvFLAGS(sv) & (SVf_NOK | SVf_POK | SVs_GMG)) == SVf_NOK) {
            const NV nv = SvNVX(sv);
            if (S_has_fraction(nv))
                return false;
        }
        (void)Tarq_sv_2iv_flags(sv, SV_GMAGIC);
    }
    return SvIOK(sv);
}

/* The left operand of integer + and -: an undefined one is the integer 0
 * in the plain form as in the assignment form (undef += n), so that both
 * keep every digit of the other operand.  The plain form still warns
 * about it; an unused left side (used false) does not. */
static inline bool S_try_iv_left(SV *sv, bool used)
{
    if (SvOK(sv))
        return S_try_iv(sv);
    if (used)
        (void)Tarq_sv_2iv_flags(sv, 0);
    return true;
}

/* Both operands are signed integers the arithmetic can take as they are:
 * a public integer form, not unsigned, no get magic, no reference (so no
 * overloading).  Their exact result, when it fits, is what the general
 * sign-and-magnitude route gives. */
static inline bool S_plain_ivs(const SV *left, const SV *right)
{
    return (SvFLAGS(left) & SvFLAGS(right) & SVf_IOK) &&
           !((SvFLAGS(left) | SvFLAGS(right)) & (SVf_IVisUV | SVs_GMG | SVf_ROK));
}

/* The same test where integers are the common case and there is no
 * other fast case to try (a comparison that branches): each operand's
 * bits of the mask are exactly SVf_IOK when their sum is twice it, since
 * every other bit of the mask is above it and the sum is taken in 64 bits,
 * where two of the top bit cannot wrap round.  Two masks, an add and a
 * compare, where the test above gives up sooner on a double. */
static inline bool S_plain_ivs_sum(const SV *left, const SV *right)
{
    constexpr U32 mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
    static_assert((mask & ~SVf_IOK & (4 * SVf_IOK - 1)) == 0);
    return (U64)(SvFLAGS(left) & mask) + (U64)(SvFLAGS(right) & mask) == 2 * (U64)SVf_IOK;
}

/* A plain double with a fraction: its integer attempt gives up at once. */
static inline bool S_fraction_nv(const SV *sv)
{
    if ((SvFLAGS(sv) & (SVf_NOK | SVf_POK | SVp_IOK | SVs_GMG | SVf_ROK)) != SVf_NOK)
        return false;
    return S_has_fraction(SvNVX(sv));
}

/* The operands of an arithmetic op go straight to double arithmetic: the
 * right one is a plain double with a fraction (the integer attempt would
 * give up on it at once, before looking at the left one) and the left one
 * has a public double form; neither has get magic or is a reference.  The
 * common case of S_plain_dbls below, tested first on the hot paths. */
static inline bool S_plain_nvs(const SV *left, const SV *right)
{
    if ((SvFLAGS(right) & (SVf_NOK | SVf_POK | SVp_IOK | SVs_GMG | SVf_ROK)) != SVf_NOK ||
        (SvFLAGS(left) & (SVf_NOK | SVs_GMG | SVf_ROK)) != SVf_NOK)
        return false;
    return S_has_fraction(SvNVX(right));
}

/* The operands of an arithmetic op or comparison that the general way
 * takes straight to double arithmetic, with their doubles: a right
 * double with a fraction against a left double or signed integer, or a
 * left double with a fraction against a right value with a signed integer
 * form (the integer attempt takes the right one as it is, then gives up on
 * the left).
 * Nothing is converted or cached. */
static inline bool S_plain_dbls(const SV *left, const SV *right, NV *l, NV *r)
{
    const U32 lf = SvFLAGS(left), rf = SvFLAGS(right);
    if ((rf & (SVf_NOK | SVf_POK | SVp_IOK | SVs_GMG | SVf_ROK)) == SVf_NOK) {
        const NV nv = SvNVX(right);
        if (!S_has_fraction(nv))
            return false;
        *r = nv;
        if ((lf & (SVf_NOK | SVs_GMG | SVf_ROK)) == SVf_NOK)
            *l = SvNVX(left);
        else if ((lf & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK)) == SVf_IOK)
            *l = (NV)SvIVX(left);
        else
            return false;
        return true;
    }
    if ((rf & (SVf_IOK | SVf_IVisUV | SVf_POK | SVs_GMG | SVf_ROK)) == SVf_IOK && S_fraction_nv(left)) {
        *l = SvNVX(left);
        *r = (rf & SVf_NOK) ? SvNVX(right) : (NV)SvIVX(right);
        return true;
    }
    return false;
}

/* The signed integer of a plain operand that has or gets one at once: a
 * public signed integer, or an op's own temporary holding a plain double
 * that is a whole number in the integer range.  The integer attempt would
 * cache that integer in the temporary, which the op overwrites next time;
 * a variable still goes that way, so that later uses find the integer. */
static inline bool S_plain_int_form(const SV *sv, IV *iv)
{
    const U32 f = SvFLAGS(sv);
    if ((f & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK)) == SVf_IOK) {
        *iv = SvIVX(sv);
        return true;
    }
    if ((f & (SVf_NOK | SVf_POK | SVp_IOK | SVs_GMG | SVf_ROK | SVs_PADTMP)) != (SVf_NOK | SVs_PADTMP))
        return false;
    const NV nv = SvNVX(sv);
    if (!(nv > -9.0e18 && nv < 9.0e18) || (NV)(IV)nv != nv)
        return false;
    *iv = (IV)nv;
    return true;
}

/* The sign and magnitude of a value with a valid integer form. */
static inline UV S_magnitude(SV *sv, bool *neg)
{
    if (SvIsUV(sv)) {
        *neg = false;
        return SvUVX(sv);
    }
    const IV iv = SvIVX(sv);
    *neg = iv < 0;
    return *neg ? (UV)0 - (UV)iv : (UV)iv;
}

/* The context of the op o: its own want bits, else the enclosing sub's. */
static inline U8 S_gimme(const OP *o = TQ_op)
{
    const U8 g = (U8)(o->flags & OPf_WANT);
    return g ? g : (U8)Tarq_block_gimme();
}

/* Marks sv tainted ('t' magic, bit 0 of its length) when taint checks
 * are on, whether or not the current expression is tainted. */
static inline void S_taint_on(SV *sv)
{
    if (!TQ_tainting)
        return;
    MAGIC *mg = Tarq_mg_find(sv, 't');
    if (!mg) {
        Tarq_sv_magic(sv, NULL, 't', NULL, 0);
        mg = Tarq_mg_find(sv, 't');
    }
    if (mg)
        mg->mg_len |= 1;
}

/* The target of an op with OA_TARGLEX (op, when not the one TQ_op holds):
 * the left operand for the assignment form, else its pad slot. */
static inline SV *S_targlex(SV *left, const OP *op = TQ_op)
{
    return (op->flags & OPf_STACKED) ? left : PAD_SV(op->targ);
}

/* The operands of a binary numeric op (the top two values) read once:
 * one with get magic (a tied value, an element of a tied container) runs
 * it, right one first, and a plain copy of what it fetched takes its
 * place on the stack.  On the magic value itself the fetched forms are
 * private, which the integer attempt does not take: an integer past 2**53
 * went through a double. */
[[gnu::noinline]] static void S_fetch_operand_at(int i)
{
    SV *const sv = TQ_stack_sp[i];
    SV *const copy = Tarq_sv_mortalcopy(sv); /* may move the stack */
    TQ_stack_sp[i] = copy;
    TQ_uninit_stand_in[-i] = {TQ_op, copy, sv};
}

static inline void S_fetch_operands(void)
{
    if (TQ_LIKELY(!((SvFLAGS(TQ_stack_sp[0]) | SvFLAGS(TQ_stack_sp[-1])) & SVs_GMG)))
        return;
    Tarq_hold_values(TQ_stack_sp - 1, TQ_stack_sp + 1); /* the FETCH of one could free the other */
    for (int i = 0; i >= -1; i--)
        if (SvGMAGICAL(TQ_stack_sp[i]))
            S_fetch_operand_at(i);
}

/* The same for the operand of a unary numeric op (the top value). */
static inline void S_fetch_operand(void)
{
    if (TQ_UNLIKELY(SvGMAGICAL(TQ_stack_sp[0])))
        S_fetch_operand_at(0);
}

/* Delivers an overloaded result of a binary op: copied into the target
 * for the assignment form or a lexical target, else the result itself. */
static inline SV *S_overload_result(SV *targ, SV *res)
{
    if ((TQ_op->flags & OPf_STACKED) || SvPADMY(targ)) {
        Tarq_sv_setsv_flags(targ, res, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(targ);
        return targ;
    }
    return res;
}

/* The operation method numbers of the overload table used by the
 * operators (the index into the table of method names). */
enum {
    AMG_sv_deref = 1, AMG_gv_deref = 4, AMG_not = 11, AMG_abs = 13, AMG_neg = 14, AMG_int = 16,
    AMG_lt = 17, AMG_le = 18, AMG_gt = 19, AMG_ge = 20, AMG_eq = 21, AMG_ne = 22,
    AMG_slt = 23, AMG_sle = 24, AMG_sgt = 25, AMG_sge = 26, AMG_seq = 27, AMG_sne = 28,
    AMG_add = 30, AMG_subtr = 32, AMG_mult = 34, AMG_div = 36, AMG_modulo = 38, AMG_pow = 40,
    AMG_lshift = 42, AMG_rshift = 44, AMG_band = 46, AMG_bor = 48, AMG_bxor = 50,
    AMG_ncmp = 52, AMG_scmp = 53, AMG_compl = 54, AMG_atan2 = 55, AMG_cos = 56, AMG_sin = 57,
    AMG_exp = 58, AMG_log = 59, AMG_sqrt = 60, AMG_repeat = 61, AMG_concat = 63
};
#define AMGf_assign 4
#define AMGf_unary 9

/* The bytes and locale pragmas of the running statement. */
static inline bool S_in_bytes_pragma() { return TQ_curcop && (TQ_curcop->hints & 0x8); }
static inline bool S_in_locale_pragma() { return TQ_curcop && (TQ_curcop->hints & 0x4); }

/* Makes an undefined value ready to hold a reference: at least an
 * integer slot, any string buffer freed. */
static inline void S_make_room_for_ref(SV *sv)
{
    if (SvTYPE(sv) < SVt_IV)
        Tarq_sv_upgrade(sv, SVt_IV);
    else if (SvTYPE(sv) >= SVt_PV) {
        SvOOK_off(sv);
        if (SvLEN(sv))
            Safefree(SvPVX(sv));
        SvPV_set(sv, NULL);
        SvLEN_set(sv, 0);
        SvCUR_set(sv, 0);
    } else if (SvTYPE(sv) == SVt_NV)
        Tarq_sv_upgrade(sv, SVt_IV);
}

/* Introduces the lexical in pad slot targ: what Tarq_save_clearsv does,
 * inline (the _in_room form when the save stack has the two entries'
 * room). */
static inline void S_intro_lexical_in_room(PADOFFSET targ)
{
    ANY *const ss = TQ_savestack + TQ_savestack_ix;
    ss[0].any_iv = (IV)targ;
    ss[1].any_iv = 0;
    ss[1].any_i32 = SAVEt_CLEARSV;
    TQ_savestack_ix += 2;
    SvPADSTALE_off(PAD_SVl(targ));
}

static inline void S_intro_lexical(PADOFFSET targ)
{
    S_savestack_room(2);
    S_intro_lexical_in_room(targ);
}

/* A string or double body holding an integer alone, nothing special on
 * it: an op's target, or a variable, that held a double or a string
 * before. */
static inline bool S_integer_only(U32 f)
{
    return (f & (0xff00 | SVs_GMG | SVs_SMG | SVs_RMG | SVf_OOK)) == (SVf_IOK | SVp_IOK) &&
           (U32)((f & SVTYPEMASK) - SVt_PVIV) <= (U32)(SVt_PVNV - SVt_PVIV);
}

/* A string or double body that can take an integer in place: nothing
 * special on it, whatever it held. */
static inline bool S_integer_body(U32 f)
{
    return !(f & (SVs_GMG | SVs_SMG | SVs_RMG | SVf_THINKFIRST | SVf_OOK)) &&
           (U32)((f & SVTYPEMASK) - SVt_PVIV) <= (U32)(SVt_PVNV - SVt_PVIV);
}

/* A plain string (no number, reference, magic or shared buffer) into a
 * plain string or double body whose buffer has room for it (a lexical
 * that held a string before keeps its buffer): the bytes are copied, as
 * the general copy does for that pair. */
static inline bool S_copy_string_into_room(SV *dst, const SV *src, U32 sf, U32 df)
{
    constexpr U32 special = SVs_GMG | SVs_SMG | SVs_RMG | SVf_THINKFIRST | SVf_OOK;
    /* (a read-only source, a constant, is only read) */
    if ((sf & ((special & ~SVf_READONLY) | SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_POK | SVp_POK)) !=
            (SVf_POK | SVp_POK) ||
        (df & special) || (U32)((sf & SVTYPEMASK) - SVt_PV) > (U32)(SVt_PVNV - SVt_PV) ||
        (U32)((df & SVTYPEMASK) - SVt_PV) > (U32)(SVt_PVNV - SVt_PV))
        return false;
    const STRLEN cur = SvCUR(src);
    if (SvLEN(dst) <= cur || dst == src)
        return false;
    char *const pv = SvPVX(dst);
    memcpy(pv, SvPVX_const(src), cur);
    pv[cur] = '\0';
    SvCUR_set(dst, cur);
    SvFLAGS(dst) = (df & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK | (sf & SVf_UTF8);
    return true;
}

/* A shared key string (a copy of a hash key or a class name) into a
 * plain string body that nothing special guards (a lexical that held one
 * and gave it back, mostly): the copy shares the key's record, as the
 * general copy does.  False, nothing done, for any other pair. */
[[gnu::always_inline]] static inline bool S_share_key_string(SV *dst, const SV *src, U32 sf, U32 df)
{
    constexpr U32 special = SVs_GMG | SVs_SMG | SVs_RMG | SVf_THINKFIRST | SVf_OOK;
    if ((df & (SVTYPEMASK | special)) != SVt_PV ||
        (sf & (SVTYPEMASK | special | SVf_IOK | SVf_NOK | SVp_IOK | SVp_NOK | SVf_POK | SVp_POK)) !=
            (SVt_PV | SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK) ||
        SvLEN(src) || TQ_tainting)
        return false;
    if (SvLEN(dst))
        Safefree(SvPVX(dst));
    ++SHARED_HEK_REFCNT((HEK *)(SvPVX_const(src) - HEK_BASESIZE));
    SvPV_set(dst, SvPVX(src));
    SvCUR_set(dst, SvCUR(src));
    SvLEN_set(dst, 0);
    SvFLAGS(dst) = (df & SV_CLEAR_OK_MASK) | SVf_POK | SVp_POK | SVf_READONLY | SVf_FAKE | (sf & SVf_UTF8);
    return true;
}

/* A plain integer into a string or double body, or a plain string into
 * one with room for it (out of line: the common pairs stay short); false,
 * nothing done, for anything else. */
[[gnu::noinline]] static inline bool S_copy_integer_into_body(SV *dst, const SV *src)
{
    const U32 sf = SvFLAGS(src), df = SvFLAGS(dst);
    if (TQ_tainting)
        return false;
    if (!S_integer_body(df) || !((sf & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK) || S_integer_only(sf)))
        return S_copy_string_into_room(dst, src, sf, df);
    SvFLAGS(dst) = (df & SV_CLEAR_OK_MASK) | SVf_IOK | SVp_IOK | (sf & SVf_IVisUV);
    SvIV_set(dst, SvIVX(src));
    return true;
}

/* Copies a plain integer or a plain strong reference into a bodiless or
 * integer value that nothing special guards (what the general copy does
 * for that pair), or a plain strong reference over one; returns false,
 * copying nothing, for any other pair. */
static inline bool S_copy_plain_scalar(SV *dst, const SV *src)
{
    const U32 sf = SvFLAGS(src);
    const U32 df = SvFLAGS(dst);
    if ((df & (SVTYPEMASK | SVf_THINKFIRST)) > SVt_IV) {
        if ((df & (SVTYPEMASK | SVf_THINKFIRST | SVprv_WEAKREF)) != (SVt_IV | SVf_ROK) ||
            (sf & (SVTYPEMASK | SVf_ROK)) != (SVt_IV | SVf_ROK) || TQ_tainting)
            return S_share_key_string(dst, src, sf, df) || S_copy_integer_into_body(dst, src);
        /* As the general copy drops the old reference first: a target that
         * this held alone dies at the next statement boundary, not here,
         * so no destructor runs before the new reference is in place. */
        SV *const old = SvRV(dst);
        SvRV_set(dst, SvREFCNT_inc_simple_NN(SvRV(src)));
        if (SvREFCNT(old) != 1)
            SvREFCNT_dec_NN(old);
        else
            Tarq_sv_2mortal(old);
        return true;
    }
    if ((sf & (SVTYPEMASK | SVf_IOK)) == (SVt_IV | SVf_IOK) || S_integer_only(sf)) {
        const IV iv = SvIVX(src);
        if (!(df & SVTYPEMASK))
            SvANY(dst) = TQ_IV_ANY(dst);
        SvFLAGS(dst) = (df & SV_CLEAR_OK_MASK & ~SVTYPEMASK) | SVt_IV | SVf_IOK | SVp_IOK | (sf & SVf_IVisUV);
        SvIV_set(dst, iv);
        return true;
    }
    if ((sf & (SVTYPEMASK | SVf_ROK)) == (SVt_IV | SVf_ROK) && !TQ_tainting) {
        SV *const target = SvRV(src);
        if (!(df & SVTYPEMASK))
            SvANY(dst) = TQ_IV_ANY(dst);
        SvFLAGS(dst) = (df & SV_CLEAR_OK_MASK & ~SVTYPEMASK) | SVt_IV | SVf_ROK;
        SvRV_set(dst, SvREFCNT_inc_simple_NN(target));
        return true;
    }
    return false;
}

/* The common case of a scalar assignment of value to var (neither way
 * round nor a glob's sub): a plain integer or reference copied in, not
 * under taint checks and not a long string an op's target could hand
 * over; false with nothing done otherwise. */
[[gnu::always_inline]] static inline bool S_sassign_plain(SV *var, const SV *value)
{
    return !TQ_tainting &&
           (SvFLAGS(value) & (SVs_PADTMP | SVTYPEMASK | SVf_POK)) != (SVs_PADTMP | SVt_PV | SVf_POK) &&
           var != value && S_copy_plain_scalar(var, value);
}

/* Takes the first element off @_ as Tarq_av_shift would when @_ is a
 * plain array that does not own its elements (no magic, not read-only,
 * not real); returns it, or null when @_ is empty or it was undef. */
static inline SV *S_shift_plain_args(AV *av)
{
    const SSize_t fill = AvFILLp(av);
    if (fill < 0)
        return nullptr;
    SV **const ary = AvARRAY(av);
    SV *const sv = ary[0];
    AvARRAY_set(av, ary + 1);
    AvMAX(av)--;
    AvFILLp(av) = fill - 1;
    return sv == &TQ_sv_undef ? nullptr : sv;
}

/* The rest of `my $x = shift;` once the value sv (null: undef) is off @_
 * and the lexical in pad slot targ is introduced: the lexical gets the
 * value.  Can die (magic). */
static inline void S_shift_copy(PADOFFSET targ, SV *sv)
{
    SV *const dst = PAD_SVl(targ);
    if (!(sv && S_copy_plain_scalar(dst, sv)) && sv != dst) {
        Tarq_sv_setsv_flags(dst, sv, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(dst);
    }
}

#endif
