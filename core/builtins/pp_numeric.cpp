/* The numeric operators: subtraction, multiplication, division,
 * remainder, exponentiation, shifts and repetition; the numeric and
 * string comparisons; the integer-mode variants; the bitwise operators,
 * negation, not, and the numeric functions.
 *
 * Each binary op takes its left operand below the top of the argument
 * stack and its right operand on top, and leaves one result in the left
 * slot.  Overloaded operands are dispatched first (two flag tests per
 * operand on the common path).  The integer routes work on a sign and a
 * 64-bit magnitude with explicit carry tests, so results stay exact
 * integers while they fit and fall back to doubles when they do not; the
 * integer-mode ops wrap in unsigned arithmetic instead.  The right operand
 * is always converted before the left, so its warnings come first. */
#include "tarq/tarq.h"
#include "op.h"
#include "pending.h"
#include "pp.h"
#include "sv_internal.h"

#include <cmath>
#include <cstring>
#include <type_traits>

/* The random generator was seeded (by srand or the first rand). */
bool TQ_srand_called = false;

namespace {

/* amagic_bin past its one-word test: an operand is a reference or has
 * get magic. */
[[gnu::noinline]] bool amagic_bin_call(int method, int flags, SV *targ)
{
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    if ((SvFLAGS(left) | SvFLAGS(right)) & SVs_GMG)
        Tarq_hold_values(sp - 1, sp + 1); /* the FETCH of one could free the other */
    if (!SvAMAGIC(left) && !SvAMAGIC(right))
        return false;
    PUTBACK;
    SV *const res = Tarq_amagic_call(left, right, method, flags);
    if (!res)
        return false;
    SV *const out = targ ? S_overload_result(targ, res) : res;
    SPAGAIN;
    *--sp = out;
    PUTBACK;
    return true;
}

/* The overload step of a binary op: true when a method answered; its
 * result (through targ when given, per the target rule) then replaces
 * the operands.  Operands with get magic are held first. */
inline bool amagic_bin(int method, int flags, SV *targ)
{
    SV **const sp = TQ_stack_sp;
    if (TQ_LIKELY(!((SvFLAGS(sp[-1]) | SvFLAGS(sp[0])) & (SVf_ROK | SVs_GMG))))
        return false;
    return amagic_bin_call(method, flags, targ);
}

/* The overload step of a unary op on the top of the stack. */
inline bool amagic_un(int method, SV *targ)
{
    dSP;
    SV *const sv = sp[0];
    if (TQ_LIKELY(!SvAMAGIC(sv)))
        return false;
    SV *const res = Tarq_amagic_call(sv, &TQ_sv_undef, method, AMGf_unary);
    if (!res)
        return false;
    SV *out = res;
    if (targ && SvPADMY(targ)) {
        Tarq_sv_setsv_flags(targ, res, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(targ);
        out = targ;
    }
    SPAGAIN;
    *sp = out;
    PUTBACK;
    return true;
}

inline int bin_flags() { return (TQ_op->flags & OPf_STACKED) ? AMGf_assign : 0; }

/* The operands and target of a numeric binary op: false when an
 * overloaded method answered (its result is then in place); otherwise
 * references without numeric overloading count as their addresses. */
inline bool num_operands(int method, SV **left, SV **right, SV **targ)
{
    *targ = S_targlex(TQ_stack_sp[-1]);
    S_fetch_operands();
    dSP;
    *left = sp[-1];
    *right = sp[0];
    if (amagic_bin(method, bin_flags(), *targ))
        return false;
    if (TQ_UNLIKELY(SvROK(*right)))
        *right = Tarq_sv_2num(*right);
    if (TQ_UNLIKELY(SvROK(*left)))
        *left = Tarq_sv_2num(*left);
    return true;
}

/* The operands and target of an integer-mode binary op: false when an
 * overloaded method answered (its result is then in place). */
inline bool int_operands(int method, SV **left, SV **right, SV **targ)
{
    dSP;
    *left = sp[-1];
    *right = sp[0];
    *targ = S_targlex(*left);
    return !amagic_bin(method, bin_flags(), *targ);
}

/* Finishes a binary op: set magic, the target in the left slot. */
inline OP *push_binary(SV *targ)
{
    SvSETMAGIC(targ);
    dSP;
    *--sp = targ;
    PUTBACK;
    return TQ_op->next;
}

/* Finishes a unary op: set magic, the target on top. */
inline OP *push_unary(SV *targ)
{
    SvSETMAGIC(targ);
    dSP;
    *sp = targ;
    PUTBACK;
    return TQ_op->next;
}

inline OP *push_bool_binary(bool v)
{
    dSP;
    *--sp = v ? &TQ_sv_yes : &TQ_sv_no;
    PUTBACK;
    return TQ_op->next;
}

/* Stores the negative of a magnitude: an integer while it fits. */
inline void set_negative(SV *targ, UV mag)
{
    if (mag <= (UV)IV_MAX + 1)
        Tarq_sv_setiv(targ, (IV)((UV)0 - mag));
    else
        Tarq_sv_setnv(targ, -(NV)mag);
}

/* A signed value of an operand for the integer-mode ops. */
inline IV ival(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC); }
inline UV uval_nomg(SV *sv) { return SvIOK(sv) ? SvUVX(sv) : Tarq_sv_2uv_flags(sv, 0); }
inline IV ival_nomg(SV *sv) { return SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, 0); }

inline NV nv_of(SV *sv) { return SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv); }

/* Exact three-way comparison of two values with integer forms. */
inline int int_cmp(SV *left, SV *right)
{
    const bool luv = SvIsUV(left), ruv = SvIsUV(right);
    if (!luv && !ruv) {
        const IV l = SvIVX(left), r = SvIVX(right);
        return (l > r) - (l < r);
    }
    if (luv && ruv) {
        const UV l = SvUVX(left), r = SvUVX(right);
        return (l > r) - (l < r);
    }
    if (luv) {
        if (SvIVX(right) < 0)
            return 1;
        const UV l = SvUVX(left), r = (UV)SvIVX(right);
        return (l > r) - (l < r);
    }
    if (SvIVX(left) < 0)
        return -1;
    const UV l = (UV)SvIVX(left), r = SvUVX(right);
    return (l > r) - (l < r);
}

/* The numeric ordering tests: which outcomes of the comparison are true
 * (bit 0: less, bit 1: equal, bit 2: greater). */
[[gnu::noinline]] OP *num_test_general(int method, unsigned accept);

inline OP *num_test(int method, unsigned accept)
{
    {
        SV **const sp = TQ_stack_sp;
        if (S_plain_ivs(sp[-1], sp[0])) {
            const IV l = SvIVX(sp[-1]), r = SvIVX(sp[0]);
            const int c = (l > r) - (l < r);
            sp[-1] = (accept >> (c + 1)) & 1 ? &TQ_sv_yes : &TQ_sv_no;
            TQ_stack_sp = sp - 1;
            return TQ_op->next;
        }
        NV l, r;
        if (S_plain_dbls(sp[-1], sp[0], &l, &r)) {
            /* a double with a fraction: the general route compares the
             * doubles without trying integers (nor caching one) */
            const bool v = l < r ? accept & 1 : l == r ? (accept >> 1) & 1 : l > r ? (accept >> 2) & 1 : accept == 5;
            sp[-1] = v ? &TQ_sv_yes : &TQ_sv_no;
            TQ_stack_sp = sp - 1;
            return TQ_op->next;
        }
    }
    return num_test_general(method, accept);
}

/* The numeric ordering tests past the plain integers and doubles.  Can
 * die (overloading, magic). */
OP *num_test_general(int method, unsigned accept)
{
    {
        SV **const sp = TQ_stack_sp;
        IV li, ri;
        if (S_plain_int_form(sp[-1], &li) && S_plain_int_form(sp[0], &ri)) {
            const int c = (li > ri) - (li < ri);
            sp[-1] = (accept >> (c + 1)) & 1 ? &TQ_sv_yes : &TQ_sv_no;
            TQ_stack_sp = sp - 1;
            return TQ_op->next;
        }
    }
    S_fetch_operands();
    if (amagic_bin(method, 0, NULL))
        return TQ_op->next;
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    bool v;
    if (S_try_iv(right) && S_try_iv(left)) {
        const int c = int_cmp(left, right);
        v = (accept >> (c + 1)) & 1;
    } else {
        const NV r = nv_of(right), l = nv_of(left);
        if (l < r)
            v = accept & 1;
        else if (l == r)
            v = (accept >> 1) & 1;
        else if (l > r)
            v = (accept >> 2) & 1;
        else
            v = accept == 5; /* unordered: only != holds */
    }
    return push_bool_binary(v);
}

/* The integer-mode comparisons, by the same outcome bits. */
inline OP *int_test(int method, unsigned accept)
{
    if (amagic_bin(method, 0, NULL))
        return TQ_op->next;
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    const IV r = ival(right), l = ival(left);
    const int c = (l > r) - (l < r);
    return push_bool_binary((accept >> (c + 1)) & 1);
}

} // namespace

/* ----------------------------------------------------------- arithmetic */

/* The plain-integer and plain-double cases of the arithmetic ops, before
 * the operands are looked at for overloading, references and the integer
 * attempt, into a target ready for the number: true when the result was
 * stored (then in the left slot); false with nothing changed. */
enum { ARITH_TARG_BY_FLAGS, ARITH_TARG_PAD, ARITH_TARG_LEFT };
template <int Targ = ARITH_TARG_BY_FLAGS, typename IntOp, typename NumOp>
static inline bool plain_arith(IntOp int_op, NumOp num_op, const OP *op = TQ_op)
{
    SV **const sp = TQ_stack_sp;
    SV *const left = sp[-1], *const right = sp[0];
    /* the target as the op's flags say, or as known: the op's own (not
     * the assignment form), the left operand (the assignment form) */
    SV *const targ = Targ == ARITH_TARG_PAD    ? PAD_SV(op->targ)
                     : Targ == ARITH_TARG_LEFT ? left
                                               : S_targlex(left, op);
    IV ires;
    if (S_plain_ivs(left, right) ? !int_op(SvIVX(left), SvIVX(right), &ires) && Tarq_targ_setiv(targ, ires)
                                 : S_plain_nvs(left, right) && Tarq_targ_setnv(targ, num_op(SvNVX(left), SvNVX(right)))) {
        sp[-1] = targ;
        TQ_stack_sp = sp - 1;
        return true;
    }
    return false;
}

/* The other plain operands that need no general work: an integer with a
 * double that has a fraction; whole-number doubles in an op's temporary,
 * which take the integer route as they would there.  Tried out of line
 * (S_subtract_mixed, S_multiply_mixed) so that the common cases above stay
 * small. */
template <typename IntOp, typename NumOp>
static inline bool mixed_arith(IntOp int_op, NumOp num_op)
{
    SV **const sp = TQ_stack_sp;
    SV *const left = sp[-1], *const right = sp[0];
    SV *const targ = S_targlex(left);
    NV l, r;
    IV li, ri, ires;
    if (S_plain_dbls(left, right, &l, &r) ? Tarq_targ_setnv(targ, num_op(l, r))
                                          : S_plain_int_form(left, &li) && S_plain_int_form(right, &ri) &&
                                                !int_op(li, ri, &ires) && Tarq_targ_setiv(targ, ires)) {
        sp[-1] = targ;
        TQ_stack_sp = sp - 1;
        return true;
    }
    return false;
}

[[gnu::noinline]] static OP *S_subtract_general(OP *op)
{
    SV *left, *right, *targ;
    if (!num_operands(AMG_subtr, &left, &right, &targ))
        return op->next;
    const bool stacked = op->flags & OPf_STACKED;
    /* undef -= n counts the left side as 0 without a warning (a target
     * with get magic takes part, whatever it fetched) */
    const bool useleft = !stacked || SvOK(left) || SvGMAGICAL(targ);
    if (S_try_iv(right) && S_try_iv_left(left, useleft)) {
        bool lneg = false, rneg;
        const UV lmag = SvOK(left) ? S_magnitude(left, &lneg) : 0;
        const UV rmag = S_magnitude(right, &rneg);
        UV res;
        bool neg, valid = true;
        if (lneg != rneg) {
            res = lmag + rmag;
            valid = res >= lmag;
            neg = lneg;
        } else if (lmag >= rmag) {
            res = lmag - rmag;
            neg = lneg;
        } else {
            res = rmag - lmag;
            neg = !lneg;
        }
        if (valid) {
            if (!neg || res == 0)
                Tarq_sv_setuv(targ, res);
            else
                set_negative(targ, res);
            return push_binary(targ);
        }
    }
    const NV r = nv_of(right);
    Tarq_sv_setnv(targ, (useleft ? nv_of(left) : 0.0) - r);
    return push_binary(targ);
}

/* The integer (true when it overflows) and double forms of - and *. */
constexpr auto sub_iv = [](IV l, IV r, IV *res) { return __builtin_sub_overflow(l, r, res); };
constexpr auto sub_nv = [](NV l, NV r) { return l - r; };
constexpr auto mul_iv = [](IV l, IV r, IV *res) { return __builtin_mul_overflow(l, r, res); };
constexpr auto mul_nv = [](NV l, NV r) { return l * r; };

[[gnu::noinline]] static OP *S_subtract_mixed(OP *op)
{
    if (mixed_arith(sub_iv, sub_nv))
        return op->next;
    return S_subtract_general(TQ_op);
}

OP *Tarq_pp_subtract(OP *op)
{
    if (plain_arith(sub_iv, sub_nv, op))
        return op->next;
    return S_subtract_mixed(TQ_op);
}

/* The same going on to the next op (see Tarq_arith_go). */
OP *Tarq_pp_subtract_go(OP *op)
{
    OP *const next = op->next;
    if (plain_arith<ARITH_TARG_PAD>(sub_iv, sub_nv, op))
        return S_go_on(next);
    return S_subtract_mixed(TQ_op);
}

OP *Tarq_pp_subtract_assign_go(OP *op)
{
    OP *const next = op->next;
    if (plain_arith<ARITH_TARG_LEFT>(sub_iv, sub_nv, op))
        return S_go_on(next);
    return S_subtract_mixed(TQ_op);
}

[[gnu::noinline]] static OP *S_multiply_general(OP *op)
{
    SV *left, *right, *targ;
    if (!num_operands(AMG_mult, &left, &right, &targ))
        return op->next;
    /* an undefined operand is the integer 0, as in + and - (undef * -1
     * is 0, not -0); it is warned about once, right operand first */
    const bool rundef = !SvOK(right), lundef = !SvOK(left);
    if ((rundef || S_try_iv(right)) && (lundef || S_try_iv(left))) {
        if (rundef)
            (void)Tarq_sv_2iv_flags(right, 0);
        if (lundef)
            (void)Tarq_sv_2iv_flags(left, 0);
        bool lneg = false, rneg = false;
        const UV lmag = lundef ? 0 : S_magnitude(left, &lneg), rmag = rundef ? 0 : S_magnitude(right, &rneg);
        UV product;
        if (!__builtin_mul_overflow(lmag, rmag, &product)) {
            if (lneg == rneg || product == 0)
                Tarq_sv_setuv(targ, product);
            else
                set_negative(targ, product);
            return push_binary(targ);
        }
    }
    const NV r = nv_of(right);
    Tarq_sv_setnv(targ, nv_of(left) * r);
    return push_binary(targ);
}

[[gnu::noinline]] static OP *S_multiply_mixed(OP *op)
{
    if (mixed_arith(mul_iv, mul_nv))
        return op->next;
    return S_multiply_general(TQ_op);
}

OP *Tarq_pp_multiply(OP *op)
{
    if (plain_arith(mul_iv, mul_nv, op))
        return op->next;
    return S_multiply_mixed(TQ_op);
}

OP *Tarq_pp_multiply_go(OP *op)
{
    OP *const next = op->next;
    if (plain_arith<ARITH_TARG_PAD>(mul_iv, mul_nv, op))
        return S_go_on(next);
    return S_multiply_mixed(TQ_op);
}

OP *Tarq_pp_multiply_assign_go(OP *op)
{
    OP *const next = op->next;
    if (plain_arith<ARITH_TARG_LEFT>(mul_iv, mul_nv, op))
        return S_go_on(next);
    return S_multiply_mixed(TQ_op);
}

/* Binary ops of two operands that are lexicals or constants (`$x * $y`,
 * `$x + 1`, `2 * $x`, `$i % 7`, `$i < $j`, the assignment forms): the
 * peephole pass gives one of these to the op pushing the left operand (see
 * S_try_push_pair); the op pushing the right one and the binary op follow
 * it in the chain.  The binary op's plain cases (those of plain_arith, the
 * modulus of plain integers by a positive one, and comparisons of plain
 * integers) are done here and the chain goes on after it; anything else
 * pushes the two operands, as their ops would, and runs the binary op. */
template <bool Const>
static inline SV *S_pair_operand(const OP *o)
{
    return Const ? cSVOPx_sv(o) : PAD_SV(o->targ);
}

/* The result of bin's plain case in its target, or NULL.  Known: the
 * constant operand is a read-only plain signed integer (then only the
 * other operand's flags are tested); Stacked: the assignment form, whose
 * target is the left operand. */
template <bool Known, bool FirstConst, bool Stacked, typename IntOp, typename NumOp>
[[gnu::always_inline]] static inline SV *S_pair_arith(const OP *bin, SV *left, SV *right, IntOp int_op, NumOp num_op)
{
    SV *const targ = Stacked ? left : PAD_SV(bin->targ);
    IV ires;
    if constexpr (Known) {
        constexpr U32 mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
        if ((SvFLAGS(FirstConst ? right : left) & mask) == SVf_IOK && !int_op(SvIVX(left), SvIVX(right), &ires) &&
            Tarq_targ_setiv(targ, ires))
            return targ;
    } else if (S_plain_ivs(left, right) ? !int_op(SvIVX(left), SvIVX(right), &ires) && Tarq_targ_setiv(targ, ires)
                                        : S_plain_nvs(left, right) &&
                                              Tarq_targ_setnv(targ, num_op(SvNVX(left), SvNVX(right)))) {
        return targ;
    }
    return nullptr;
}

constexpr auto add_iv = [](IV l, IV r, IV *res) { return __builtin_add_overflow(l, r, res); };
constexpr auto add_nv = [](NV l, NV r) { return l + r; };

/* The modulus of two plain signed integers whose right side is positive:
 * below it, with its sign (the left side's magnitude is taken unsigned,
 * so that the smallest integer has one). */
static inline IV S_modulus_positive(IV l, IV r)
{
    if (l >= 0)
        return l % r;
    const UV m = ((UV)0 - (UV)l) % (UV)r;
    return m ? r - (IV)m : 0;
}

/* The same for % of a pair (see S_pair_arith): plain signed integers with
 * a positive right side, the case Tarq_pp_modulo does first; a right side
 * that is not positive (zero dies) goes its way. */
template <bool Known, bool FirstConst, bool Stacked>
[[gnu::always_inline]] static inline SV *S_pair_modulo(const OP *bin, SV *left, SV *right)
{
    SV *const targ = Stacked ? left : PAD_SV(bin->targ);
    constexpr U32 mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
    if ((Known ? (SvFLAGS(FirstConst ? right : left) & mask) == SVf_IOK : S_plain_ivs(left, right)) &&
        SvIVX(right) > 0 && Tarq_targ_setiv(targ, S_modulus_positive(SvIVX(left), SvIVX(right))))
        return targ;
    return nullptr;
}

/* The operands pushed for bin to run (out of line: the common case then
 * prepares nothing for it). */
[[gnu::noinline]] static OP *S_pair_push(SV **sp, SV *left, SV *right, OP *bin)
{
    sp[1] = left;
    sp[2] = right;
    TQ_stack_sp = sp + 2;
    return bin;
}

/* Push2: the two ops after bin are plain lexical reads (`f($x - 1, $y,
 * $z)`), pushed here too after the result. */
template <bool FirstConst, bool SecondConst, I32 Type, bool Known = false, bool Stacked = false, bool Push2 = false>
static OP *S_pair_binop(OP *op)
{
    const OP *const second = op->next;
    OP *const bin = second->next;
    SV **const sp = TQ_stack_sp;
    if (TQ_UNLIKELY(TQ_stack_max - sp < (Push2 ? 3 : 2)))
        return FirstConst ? Tarq_pp_const(TQ_op) : Tarq_pp_padsv(TQ_op);
    SV *const left = S_pair_operand<FirstConst>(op), *const right = S_pair_operand<SecondConst>(second);
    SV *out = nullptr;
    if constexpr (Type == OP_ADD) {
        out = S_pair_arith<Known, FirstConst, Stacked>(bin, left, right, add_iv, add_nv);
    } else if constexpr (Type == OP_SUBTRACT) {
        out = S_pair_arith<Known, FirstConst, Stacked>(bin, left, right, sub_iv, sub_nv);
    } else if constexpr (Type == OP_MULTIPLY) {
        out = S_pair_arith<Known, FirstConst, Stacked>(bin, left, right, mul_iv, mul_nv);
    } else if constexpr (Type == OP_MODULO) {
        out = S_pair_modulo<Known, FirstConst, Stacked>(bin, left, right);
    } else if constexpr (Type == OP_SASSIGN) {
        /* `$x = $y`, `$x = CONST`: the value, then the variable */
        if (S_sassign_plain(right, left))
            out = right;
    } else if (S_plain_ivs(left, right)) {
        const IV l = SvIVX(left), r = SvIVX(right);
        const bool v = Type == OP_LT   ? l < r
                       : Type == OP_LE ? l <= r
                       : Type == OP_GT ? l > r
                       : Type == OP_GE ? l >= r
                       : Type == OP_EQ ? l == r
                                       : l != r;
        out = v ? &TQ_sv_yes : &TQ_sv_no;
    }
    if (out) {
        sp[1] = out;
        if constexpr (Push2) {
            const OP *const a = bin->next, *const b = a->next;
            sp[2] = PAD_SV(a->targ);
            sp[3] = PAD_SV(b->targ);
            TQ_stack_sp = sp + 3;
            return S_go_on_to(b->next); /* (the call's op, at least) */
        }
        TQ_stack_sp = sp + 1;
        return S_go_on(bin->next);
    }
    return S_pair_push(sp, left, right, bin);
}

/* f's instance for the numeric comparison cmp (lt, le, gt, ge, eq, ne),
 * given as a constant of that type; NULL for any other type. */
template <typename F>
static Tarq_ppaddr_t S_by_compare(I32 cmp, F f)
{
    switch (cmp) {
    case OP_LT:
        return f(std::integral_constant<I32, OP_LT>{});
    case OP_LE:
        return f(std::integral_constant<I32, OP_LE>{});
    case OP_GT:
        return f(std::integral_constant<I32, OP_GT>{});
    case OP_GE:
        return f(std::integral_constant<I32, OP_GE>{});
    case OP_EQ:
        return f(std::integral_constant<I32, OP_EQ>{});
    case OP_NE:
        return f(std::integral_constant<I32, OP_NE>{});
    default:
        return nullptr;
    }
}

/* The arithmetic forms by what is known when compiling: a constant
 * operand that is a plain integer, the assignment form. */
template <bool FirstConst, bool SecondConst, I32 Type>
static Tarq_ppaddr_t S_pair_arith_for(bool known, bool stacked, bool push2)
{
    if constexpr (FirstConst || SecondConst) {
        if (known && push2 && !stacked)
            return S_pair_binop<FirstConst, SecondConst, Type, true, false, true>;
        if (known)
            return stacked ? S_pair_binop<FirstConst, SecondConst, Type, true, true>
                           : S_pair_binop<FirstConst, SecondConst, Type, true, false>;
    }
    return stacked ? S_pair_binop<FirstConst, SecondConst, Type, false, true>
                   : S_pair_binop<FirstConst, SecondConst, Type, false, false>;
}

template <bool FirstConst, bool SecondConst>
static Tarq_ppaddr_t S_pair_binop_for(const OP *bin, bool known, bool push2)
{
    const bool stacked = bin->flags & OPf_STACKED;
    switch (bin->type) {
    case OP_ADD:
        return S_pair_arith_for<FirstConst, SecondConst, OP_ADD>(known, stacked, push2);
    case OP_SUBTRACT:
        return S_pair_arith_for<FirstConst, SecondConst, OP_SUBTRACT>(known, stacked, push2);
    case OP_MULTIPLY:
        return S_pair_arith_for<FirstConst, SecondConst, OP_MULTIPLY>(known, stacked, push2);
    case OP_MODULO:
        return S_pair_arith_for<FirstConst, SecondConst, OP_MODULO>(known, stacked, push2);
    case OP_SASSIGN:
        return S_pair_binop<FirstConst, SecondConst, OP_SASSIGN>;
    default:
        return S_by_compare(bin->type,
                            [](auto c) -> Tarq_ppaddr_t { return S_pair_binop<FirstConst, SecondConst, c.value>; });
    }
}

Tarq_ppaddr_t Tarq_pair_binop(const OP *first, const OP *bin, bool push2)
{
    const OP *const second = first->next;
    const bool first_const = first->type == OP_CONST, second_const = second->type == OP_CONST;
    const SV *const c = first_const ? cSVOPx_sv(first) : second_const ? cSVOPx_sv(second) : nullptr;
    const bool known =
        c && (SvFLAGS(c) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK | SVf_READONLY)) == (SVf_IOK | SVf_READONLY);
    if (first_const)
        return S_pair_binop_for<true, false>(bin, known, push2);
    return second_const ? S_pair_binop_for<false, true>(bin, known, push2)
                        : S_pair_binop_for<false, false>(bin, known, push2);
}

/* A numeric comparison of a lexical with a lexical or with a constant
 * that is a plain signed integer, tested at once by a condition (see
 * S_try_cmp_branch): one function per comparison, kind of condition and
 * way out, chosen when compiling, so that the common case (plain integers)
 * is the loads, one test of the flags, the compare and the branch.  The
 * constant's integer cannot change, so only the lexical is tested then.
 * Anything else pushes the operands as the pair would and runs the
 * comparison and the condition as compiled. */
template <I32 Cmp, typename N>
static inline bool S_int_compare(N l, N r)
{
    return Cmp == OP_LT   ? l < r
           : Cmp == OP_LE ? l <= r
           : Cmp == OP_GT ? l > r
           : Cmp == OP_GE ? l >= r
           : Cmp == OP_EQ ? l == r
                          : l != r;
}

/* The kinds of condition: ?:, and, or, and those two in void context
 * (whose value nothing takes: nothing is pushed). */
enum S_cond_kind { S_COND_EXPR, S_COND_AND, S_COND_OR, S_COND_AND_VOID, S_COND_OR_VOID };

/* Where a branch into the condition's other side goes at once: nowhere
 * (back to the run loop), `return`, `return CONSTANT`, `return $lexical`,
 * a last lexical value. */
enum S_leave_kind { S_LEAVE_NONE, S_LEAVE_RETURN, S_LEAVE_RETURN_LEX, S_LEAVE_LEXICAL };

template <bool ConstIV, int Cond, I32 Cmp, int Leave>
static OP *S_lex_cmp_int(OP *op)
{
    constexpr bool is_or = Cond == S_COND_OR || Cond == S_COND_OR_VOID;
    const OP *const second = op->next;
    SV *const left = PAD_SV(op->targ);
    SV *const right = ConstIV ? cSVOPx_sv(second) : PAD_SV(second->targ);
    constexpr U32 mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
    if (TQ_LIKELY(ConstIV ? (SvFLAGS(left) & mask) == SVf_IOK : S_plain_ivs_sum(left, right))) {
        const bool t = S_int_compare<Cmp>(SvIVX(left), SvIVX(right));
        const OP *const cond = second->next->next;
        /* the condition's other side runs when t is true, or false for or */
        if (t != is_or) {
            if constexpr (Leave != S_LEAVE_NONE) {
                OP *const leave = cLOGOPx(cond)->other;
                TQ_op = leave;
                return Leave == S_LEAVE_RETURN       ? Tarq_pp_return_one(leave)
                       : Leave == S_LEAVE_RETURN_LEX ? Tarq_pp_return_lex(leave)
                                                     : Tarq_pp_padsv_leave(leave);
            }
            return S_go_on_to(cLOGOPx(cond)->other);
        }
        if constexpr (Cond == S_COND_EXPR || Cond == S_COND_AND_VOID || Cond == S_COND_OR_VOID)
            return S_go_on(cond->next);
        /* and leaves its false value, or its true one */
        SV **const sp = TQ_stack_sp;
        if (TQ_LIKELY(TQ_stack_max > sp)) {
            sp[1] = is_or ? &TQ_sv_yes : &TQ_sv_no;
            TQ_stack_sp = sp + 1;
            return S_go_on(cond->next);
        }
    }
    return ConstIV ? Tarq_pp_padsv_const(TQ_op) : Tarq_pp_padsv_padsv(TQ_op);
}

template <bool ConstIV, int Cond, int Leave>
static Tarq_ppaddr_t S_lex_cmp_int_for(I32 cmp)
{
    return S_by_compare(cmp, [](auto c) -> Tarq_ppaddr_t { return S_lex_cmp_int<ConstIV, Cond, c.value, Leave>; });
}

template <bool ConstIV, int Leave>
static Tarq_ppaddr_t S_lex_cmp_int_cond(const OP *cond, I32 cmp)
{
    const bool void_cx = (cond->flags & OPf_WANT) == OPf_WANT_VOID;
    switch (cond->type) {
    case OP_AND:
        return void_cx ? S_lex_cmp_int_for<ConstIV, S_COND_AND_VOID, Leave>(cmp)
                       : S_lex_cmp_int_for<ConstIV, S_COND_AND, Leave>(cmp);
    case OP_OR:
        return void_cx ? S_lex_cmp_int_for<ConstIV, S_COND_OR_VOID, Leave>(cmp)
                       : S_lex_cmp_int_for<ConstIV, S_COND_OR, Leave>(cmp);
    case OP_COND_EXPR:
        return S_lex_cmp_int_for<ConstIV, S_COND_EXPR, Leave>(cmp);
    default:
        return nullptr;
    }
}

Tarq_ppaddr_t Tarq_lex_cmp_int(bool const_iv, Tarq_ppaddr_t leave, const OP *cond, I32 cmp)
{
    if (leave == Tarq_pp_return_one)
        return const_iv ? S_lex_cmp_int_cond<true, S_LEAVE_RETURN>(cond, cmp)
                        : S_lex_cmp_int_cond<false, S_LEAVE_RETURN>(cond, cmp);
    if (leave == Tarq_pp_return_lex)
        return const_iv ? S_lex_cmp_int_cond<true, S_LEAVE_RETURN_LEX>(cond, cmp)
                        : S_lex_cmp_int_cond<false, S_LEAVE_RETURN_LEX>(cond, cmp);
    if (leave == Tarq_pp_padsv_leave)
        return const_iv ? S_lex_cmp_int_cond<true, S_LEAVE_LEXICAL>(cond, cmp)
                        : S_lex_cmp_int_cond<false, S_LEAVE_LEXICAL>(cond, cmp);
    if (leave)
        return nullptr;
    return const_iv ? S_lex_cmp_int_cond<true, S_LEAVE_NONE>(cond, cmp)
                    : S_lex_cmp_int_cond<false, S_LEAVE_NONE>(cond, cmp);
}

/* A numeric comparison of any two values that a condition tests at once
 * (`$a[$i] < $a[$j]`, `2 * $k + 1 <= $n`; see Tarq_pp_cmp_branch): one
 * function per comparison and kind of condition, chosen when compiling.
 * Two plain integers, or the plain doubles the general way takes straight
 * to double arithmetic, are compared and the branch taken here, and the
 * chain goes on; anything else runs the comparison and the condition as
 * compiled. */
template <int Cond, I32 Cmp>
static OP *S_cmp_branch(OP *op)
{
    constexpr bool is_or = Cond == S_COND_OR || Cond == S_COND_OR_VOID;
    SV **const sp = TQ_stack_sp;
    const OP *const cmp = op;
    SV *const left = sp[-1], *const right = sp[0];
    bool t;
    NV l, r;
    if (TQ_LIKELY(S_plain_ivs(left, right)))
        t = S_int_compare<Cmp>(SvIVX(left), SvIVX(right));
    else if (S_plain_dbls(left, right, &l, &r))
        t = S_int_compare<Cmp>(l, r);
    else
        return TQ_ppaddr[cmp->type](op);
    const OP *const cond = cmp->next;
    /* the condition's other side runs when t is true, or false for or */
    if (t != is_or) {
        TQ_stack_sp = sp - 2;
        return S_go_on_to(cLOGOPx(cond)->other);
    }
    if constexpr (Cond == S_COND_EXPR || Cond == S_COND_AND_VOID || Cond == S_COND_OR_VOID) {
        TQ_stack_sp = sp - 2;
    } else {
        /* and leaves its false value, or its true one */
        sp[-1] = is_or ? &TQ_sv_yes : &TQ_sv_no;
        TQ_stack_sp = sp - 1;
    }
    return S_go_on(cond->next);
}

template <int Cond>
static Tarq_ppaddr_t S_cmp_branch_for(I32 cmp)
{
    return S_by_compare(cmp, [](auto c) -> Tarq_ppaddr_t { return S_cmp_branch<Cond, c.value>; });
}

Tarq_ppaddr_t Tarq_cmp_branch(const OP *cond, I32 cmp)
{
    const bool void_cx = (cond->flags & OPf_WANT) == OPf_WANT_VOID;
    switch (cond->type) {
    case OP_AND:
        return void_cx ? S_cmp_branch_for<S_COND_AND_VOID>(cmp) : S_cmp_branch_for<S_COND_AND>(cmp);
    case OP_OR:
        return void_cx ? S_cmp_branch_for<S_COND_OR_VOID>(cmp) : S_cmp_branch_for<S_COND_OR>(cmp);
    case OP_COND_EXPR:
        return S_cmp_branch_for<S_COND_EXPR>(cmp);
    default:
        return nullptr;
    }
}

/* A constant right operand of +, - or a numeric comparison whose left
 * operand is on the stack (`2 * $k + 1`, `f($x) < 10`; see
 * Tarq_pp_const_binop): one function per op type, chosen when compiling,
 * that does the op's plain cases and goes on; Known: the constant is a
 * read-only plain signed integer, so only the left operand is tested.
 * Anything else pushes the constant for the op to run. */
[[gnu::noinline]] static OP *S_const_binop_push(SV *right)
{
    dSP;
    EXTEND(sp, 1);
    *++sp = right;
    PUTBACK;
    return TQ_op->next;
}

template <I32 Type, bool Known>
static OP *S_const_binop(OP *op)
{
    constexpr bool arith = Type == OP_ADD || Type == OP_SUBTRACT;
    const OP *const bin = op->next;
    SV **const sp = TQ_stack_sp;
    SV *const right = cSVOPx_sv(op);
    SV *const left = *sp;
    constexpr U32 mask = SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK;
    SV *out;
    if (Known ? (SvFLAGS(left) & mask) == SVf_IOK : S_plain_ivs(left, right)) {
        const IV l = SvIVX(left), r = SvIVX(right);
        if constexpr (arith) {
            IV res;
            out = PAD_SV(bin->targ);
            if ((Type == OP_ADD ? add_iv(l, r, &res) : sub_iv(l, r, &res)) || !Tarq_targ_setiv(out, res))
                return S_const_binop_push(right);
        } else {
            out = S_int_compare<Type>(l, r) ? &TQ_sv_yes : &TQ_sv_no;
        }
    } else {
        /* the doubles the op's own plain case takes */
        NV l, r;
        if (!S_plain_dbls(left, right, &l, &r))
            return S_const_binop_push(right);
        if constexpr (arith) {
            out = PAD_SV(bin->targ);
            if (!Tarq_targ_setnv(out, Type == OP_ADD ? add_nv(l, r) : sub_nv(l, r)))
                return S_const_binop_push(right);
        } else {
            out = S_int_compare<Type>(l, r) ? &TQ_sv_yes : &TQ_sv_no;
        }
    }
    *sp = out;
    return S_go_on(bin->next);
}

template <bool Known>
static Tarq_ppaddr_t S_const_binop_of(I32 type)
{
    switch (type) {
    case OP_ADD:
        return S_const_binop<OP_ADD, Known>;
    case OP_SUBTRACT:
        return S_const_binop<OP_SUBTRACT, Known>;
    default:
        return S_by_compare(type, [](auto c) -> Tarq_ppaddr_t { return S_const_binop<c.value, Known>; });
    }
}

Tarq_ppaddr_t Tarq_const_binop(const OP *o, const OP *bin)
{
    const SV *const c = cSVOPx_sv(o);
    const bool known =
        (SvFLAGS(c) & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK | SVf_READONLY)) == (SVf_IOK | SVf_READONLY);
    return known ? S_const_binop_of<true>(bin->type) : S_const_binop_of<false>(bin->type);
}

/* The double of an operand division can take as it is: a plain double,
 * or a plain signed integer converted without caching the double in it
 * (no magic, no reference).  False for anything else. */
static inline bool S_plain_nv_of(const SV *sv, NV *nv)
{
    const U32 f = SvFLAGS(sv);
    if ((f & (SVf_NOK | SVs_GMG | SVf_ROK)) == SVf_NOK) {
        *nv = SvNVX(sv);
        return true;
    }
    if ((f & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK)) == SVf_IOK) {
        *nv = (NV)SvIVX(sv);
        return true;
    }
    return false;
}

/* Division past the plain operands (out of line, so that the common case
 * below saves no registers). */
[[gnu::noinline]] static OP *S_divide_general(OP *op)
{
    SV *left, *right, *targ;
    if (!num_operands(AMG_div, &left, &right, &targ))
        return op->next;
    const NV r = nv_of(right);
    if (r == 0.0)
        Tarq_die("Illegal division by zero");
    Tarq_sv_setnv(targ, nv_of(left) / r);
    return push_binary(targ);
}

OP *Tarq_pp_divide(OP *op)
{
    SV **const sp = TQ_stack_sp;
    NV l, r;
    if (S_plain_nv_of(sp[0], &r) && r != 0.0 && S_plain_nv_of(sp[-1], &l)) {
        SV *const targ = S_targlex(sp[-1], op);
        if (Tarq_targ_setnv(targ, l / r)) {
            sp[-1] = targ;
            TQ_stack_sp = sp - 1;
            return op->next;
        }
    }
    return S_divide_general(TQ_op);
}

/* The same going on to the next op (see Tarq_peep). */
OP *Tarq_pp_divide_go(OP *op)
{
    OP *const next = op->next;
    SV **const sp = TQ_stack_sp;
    NV l, r;
    if (S_plain_nv_of(sp[0], &r) && r != 0.0 && S_plain_nv_of(sp[-1], &l)) {
        SV *const targ = S_targlex(sp[-1], op);
        if (Tarq_targ_setnv(targ, l / r)) {
            sp[-1] = targ;
            TQ_stack_sp = sp - 1;
            return S_go_on(next);
        }
    }
    return S_divide_general(TQ_op);
}

[[gnu::noinline]] static OP *S_modulo_general(OP *op);

OP *Tarq_pp_modulo(OP *op)
{
    /* plain integers and a positive right side: the result is below it and
     * takes its sign */
    SV **const sp = TQ_stack_sp;
    if (S_plain_ivs(sp[-1], sp[0]) && SvIVX(sp[0]) > 0) {
        const IV l = SvIVX(sp[-1]), r = SvIVX(sp[0]);
        IV ans;
        if (l >= 0)
            ans = l % r;
        else {
            const UV m = ((UV)0 - (UV)l) % (UV)r;
            ans = m ? r - (IV)m : 0;
        }
        SV *const targ = S_targlex(sp[-1], op);
        if (Tarq_targ_setiv(targ, ans)) {
            sp[-1] = targ;
            TQ_stack_sp = sp - 1;
            return op->next;
        }
    }
    return S_modulo_general(TQ_op);
}

/* The modulus past plain integers: overloading, doubles, unsigned and
 * negative right sides, zero. */
static OP *S_modulo_general(OP *op)
{
    SV *left, *right, *targ;
    if (!num_operands(AMG_modulo, &left, &right, &targ))
        return op->next;
    const NV uv_limit = 18446744073709551616.0; /* UV_MAX + 1 */
    bool use_double = false, dright_valid = false, right_neg, left_neg;
    UV rmag = 0, lmag = 0;
    NV dright = 0.0, dleft = 0.0;
    if (S_try_iv(right))
        rmag = S_magnitude(right, &right_neg);
    else {
        dright = nv_of(right);
        right_neg = dright < 0;
        if (right_neg)
            dright = -dright;
        if (dright < uv_limit) {
            rmag = Tarq_cast_uv(dright);
            dright_valid = true;
        } else
            use_double = true;
    }
    if (!use_double && S_try_iv(left))
        lmag = S_magnitude(left, &left_neg);
    else {
        dleft = nv_of(left);
        left_neg = dleft < 0;
        if (left_neg)
            dleft = -dleft;
        if (!use_double) {
            if (dleft < uv_limit)
                lmag = Tarq_cast_uv(dleft);
            else {
                use_double = true;
                dleft = std::floor(dleft + 0.5);
                dright = dright_valid ? std::floor(dright + 0.5) : (NV)rmag;
            }
        }
    }
    if (use_double) {
        if (dright == 0.0)
            Tarq_die("Illegal modulus zero");
        NV ans = std::fmod(dleft, dright);
        if (left_neg != right_neg && ans != 0.0)
            ans = dright - ans;
        if (right_neg)
            ans = -ans;
        Tarq_sv_setnv(targ, ans);
    } else {
        if (rmag == 0)
            Tarq_die("Illegal modulus zero");
        UV ans = lmag % rmag;
        if (left_neg != right_neg && ans)
            ans = rmag - ans;
        if (right_neg && ans)
            set_negative(targ, ans);
        else
            Tarq_sv_setuv(targ, ans);
    }
    return push_binary(targ);
}

OP *Tarq_pp_pow(OP *op)
{
    SV *left, *right, *targ;
    if (!num_operands(AMG_pow, &left, &right, &targ))
        return op->next;
    if (S_try_iv(right) && (SvIsUV(right) || SvIVX(right) >= 0) && S_try_iv(left)) {
        UV power = SvUVX(right);
        bool base_neg;
        UV base = S_magnitude(left, &base_neg);
        if ((base & (base - 1)) == 0) {
            /* zero, one or a power of two: exact in floating point */
            NV f = base_neg ? -(NV)base : (NV)base;
            NV result = (power & 1) ? f : 1.0;
            while (power >>= 1) {
                f *= f;
                if (power & 1)
                    result *= f;
            }
            Tarq_sv_setnv(targ, result);
            return push_binary(targ);
        }
        const unsigned bits = 64 - (unsigned)__builtin_clzll(base);
        if (power <= 64 / bits) {
            const bool odd = power & 1;
            UV r = odd ? base : 1;
            while (power >>= 1) {
                base *= base;
                if (power & 1)
                    r *= base;
            }
            if (!base_neg || !odd)
                Tarq_sv_setuv(targ, r);
            else if (r <= (UV)IV_MAX)
                Tarq_sv_setiv(targ, -(IV)r);
            else
                Tarq_sv_setnv(targ, -(NV)r);
            return push_binary(targ);
        }
    }
    const NV r = nv_of(right);
    Tarq_sv_setnv(targ, std::pow(nv_of(left), r));
    return push_binary(targ);
}

/* Shift counts use their low six bits. */
static OP *S_shift(bool left_shift)
{
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    SV *const targ = S_targlex(left);
    if (amagic_bin(left_shift ? AMG_lshift : AMG_rshift, bin_flags(), targ))
        return TQ_op->next;
    PUTBACK;
    const unsigned shift = (unsigned)ival(right) & 63;
    if (TQ_op->private_ & TQ_HINT_INTEGER) {
        const IV i = ival(left);
        Tarq_sv_setiv(targ, left_shift ? (IV)((UV)i << shift) : i >> shift);
    } else {
        const UV u = SvIOK(left) ? SvUVX(left) : Tarq_sv_2uv_flags(left, SV_GMAGIC);
        Tarq_sv_setuv(targ, left_shift ? u << shift : u >> shift);
    }
    return push_binary(targ);
}

OP *Tarq_pp_left_shift(OP *op) { return S_shift(true); }
OP *Tarq_pp_right_shift(OP *op) { return S_shift(false); }

OP *Tarq_pp_repeat(OP *op)
{
    dSP;
    /* x= repeats its left operand in place */
    if (amagic_bin(AMG_repeat, bin_flags(), S_targlex(sp[-1], op)))
        return op->next;
    SV *const countsv = sp[0];
    if (TQ_UNLIKELY(SvGMAGICAL(countsv)) && (op->private_ & OPpREPEAT_DOLIST))
        Tarq_hold_values(TQ_stack_base + TOPMARK + 1, sp); /* the count's FETCH could free the items */
    PUTBACK;
    SvGETMAGIC(countsv);
    IV count;
    if (SvIOKp(countsv)) {
        if (SvIOK(countsv) && SvIsUV(countsv))
            count = SvUVX(countsv) > (UV)IV_MAX ? IV_MAX : (IV)SvUVX(countsv);
        else
            count = SvIVX(countsv) < 0 ? 0 : SvIVX(countsv);
    } else if (SvNOKp(countsv)) {
        const NV nv = SvNVX(countsv);
        count = nv < 0.0 ? 0 : (nv >= (NV)IV_MAX ? IV_MAX : (IV)nv);
        if (nv != nv)
            count = 0;
    } else
        count = Tarq_sv_2iv_flags(countsv, 0);
    I32 gimme = op->flags & OPf_WANT;
    if (!gimme)
        gimme = Tarq_dowantarray();
    if (gimme == G_ARRAY && (op->private_ & OPpREPEAT_DOLIST)) {
        SPAGAIN; /* the count's magic may have moved the stack */
        dMARK;
        sp--; /* the count */
        const SSize_t items = sp - mark;
        if (count > 1 && items > 0) {
            if ((UV)count > (UV)(SSize_t_MAX / (SSize_t)sizeof(SV *)) / (UV)items)
                Tarq_croak("%s", "Out of memory during list extend");
            const SSize_t max = items * (SSize_t)count;
            const SSize_t markoff = mark - TQ_stack_base;
            PUTBACK;
            EXTEND(sp, max - items);
            /* Growing the stack may move it: the mark is found again. */
            mark = TQ_stack_base + markoff;
            for (SV **p = mark + 1; p <= sp; p++)
                SvTEMP_off(*p);
            Tarq_repeatcpy((char *)(mark + 1 + items), (const char *)(mark + 1), (STRLEN)items * sizeof(SV *),
                           count - 1);
            sp = mark + max;
        } else if (count <= 0)
            sp = mark;
        PUTBACK;
        return op->next;
    }
    SPAGAIN; /* the count's magic may have moved the stack */
    sp--;    /* the count */
    SV *const tmpstr = *sp;
    SV *const targ = S_targlex(tmpstr, op);
    PUTBACK;
    if (tmpstr != targ)
        Tarq_sv_setsv_flags(targ, tmpstr, SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    STRLEN len;
    if ((SvFLAGS(targ) & (SVf_POK | SVf_READONLY | SVf_ROK | SVf_FAKE)) != SVf_POK)
        (void)Tarq_sv_pvn_force_flags(targ, &len, SV_GMAGIC);
    len = SvCUR(targ);
    const bool utf8 = SvUTF8(targ) && !S_in_bytes_pragma();
    if (count != 1) {
        if (count < 1)
            SvCUR_set(targ, 0);
        else {
            if (len && (UV)count > (SIZE_MAX - 1) / len)
                Tarq_croak("Out of memory during string extend");
            const STRLEN total = len * (STRLEN)count;
            char *buf = SvGROW(targ, total + 1);
            Tarq_repeatcpy(buf + len, buf, len, count - 1);
            SvCUR_set(targ, total);
        }
        SvPVX(targ)[SvCUR(targ)] = 0;
    }
    SvFLAGS(targ) &= ~(SVf_OK | SVf_IVisUV | SVf_UTF8);
    SvFLAGS(targ) |= SVf_POK | SVp_POK;
    if (utf8)
        SvUTF8_on(targ);
    SPAGAIN;
    if (op->private_ & OPpREPEAT_DOLIST) {
        dMARK;
        sp = mark;
    } else
        sp--;
    SvSETMAGIC(targ);
    XPUSHs(targ);
    PUTBACK;
    return op->next;
}

/* ---------------------------------------------------------- comparisons */

OP *Tarq_pp_lt(OP *op) { return num_test(AMG_lt, 1); }
OP *Tarq_pp_le(OP *op) { return num_test(AMG_le, 3); }
OP *Tarq_pp_gt(OP *op) { return num_test(AMG_gt, 4); }
OP *Tarq_pp_ge(OP *op) { return num_test(AMG_ge, 6); }
OP *Tarq_pp_ne(OP *op) { return num_test(AMG_ne, 5); }

OP *Tarq_pp_ncmp(OP *op)
{
    dSP;
    SV *const targ = PAD_SV(op->targ);
    S_fetch_operands();
    if (amagic_bin(AMG_ncmp, 0, targ))
        return op->next;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    int value;
    if (S_try_iv(right) && S_try_iv(left))
        value = int_cmp(left, right);
    else {
        const NV r = nv_of(right), l = nv_of(left);
        if (std::isnan(l) || std::isnan(r)) {
            SPAGAIN;
            *--sp = &TQ_sv_undef;
            PUTBACK;
            return op->next;
        }
        value = (l > r) - (l < r);
    }
    Tarq_sv_setiv(targ, value);
    return push_binary(targ);
}

/* lt, gt, le, ge on strings, told apart by the op type. */
OP *Tarq_pp_sle(OP *op)
{
    int method, multiplier, bound;
    switch (op->type) {
    case OP_SLT:
        method = AMG_slt, multiplier = 1, bound = 0;
        break;
    case OP_SGT:
        method = AMG_sgt, multiplier = -1, bound = 0;
        break;
    case OP_SGE:
        method = AMG_sge, multiplier = -1, bound = 1;
        break;
    default:
        method = AMG_sle, multiplier = 1, bound = 1;
        break;
    }
    if (amagic_bin(method, 0, NULL))
        return op->next;
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    const I32 cmp = S_in_locale_pragma() ? Tarq_sv_cmp_locale(left, right) : Tarq_sv_cmp(left, right);
    return push_bool_binary(cmp * multiplier < bound);
}

OP *Tarq_pp_seq(OP *op)
{
    if (amagic_bin(AMG_seq, 0, NULL))
        return op->next;
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    return push_bool_binary(Tarq_sv_eq(left, right));
}

OP *Tarq_pp_sne(OP *op)
{
    if (amagic_bin(AMG_sne, 0, NULL))
        return op->next;
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    return push_bool_binary(!Tarq_sv_eq(left, right));
}

OP *Tarq_pp_scmp(OP *op)
{
    {
        /* two plain strings of one kind (bytes, or UTF-8, whose byte order
         * is the order of the characters) outside the locale pragma */
        SV **const sp = TQ_stack_sp;
        const U32 lf = SvFLAGS(sp[-1]), rf = SvFLAGS(sp[0]);
        constexpr U32 mask = SVf_POK | SVs_GMG | SVf_ROK;
        if ((lf & mask) == SVf_POK && (rf & mask) == SVf_POK && !((lf ^ rf) & SVf_UTF8) && !S_in_locale_pragma()) {
            const STRLEN l1 = SvCUR(sp[-1]), l2 = SvCUR(sp[0]);
            const int diff = l1 && l2 ? memcmp(SvPVX_const(sp[-1]), SvPVX_const(sp[0]), l1 < l2 ? l1 : l2) : 0;
            const IV c = diff ? (diff < 0 ? -1 : 1) : (l1 == l2 ? 0 : l1 < l2 ? -1 : 1);
            SV *const targ = PAD_SV(op->targ);
            if (Tarq_targ_setiv(targ, c)) {
                sp[-1] = targ;
                TQ_stack_sp = sp - 1;
                return op->next;
            }
        }
    }
    dSP;
    SV *const targ = PAD_SV(op->targ);
    if (amagic_bin(AMG_scmp, 0, targ))
        return op->next;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    Tarq_sv_setiv(targ, S_in_locale_pragma() ? Tarq_sv_cmp_locale(left, right) : Tarq_sv_cmp(left, right));
    return push_binary(targ);
}

/* ---------------------------------------------------------- integer mode */

OP *Tarq_pp_i_multiply(OP *op)
{
    SV *left, *right, *targ;
    if (!int_operands(AMG_mult, &left, &right, &targ))
        return op->next;
    const IV r = ival(right), l = ival(left);
    Tarq_sv_setiv(targ, (IV)((UV)l * (UV)r));
    return push_binary(targ);
}

OP *Tarq_pp_i_divide(OP *op)
{
    SV *left, *right, *targ;
    if (!int_operands(AMG_div, &left, &right, &targ))
        return op->next;
    const IV r = ival(right);
    if (r == 0)
        Tarq_die("Illegal division by zero");
    const IV l = ival(left);
    Tarq_sv_setiv(targ, r == -1 ? (IV)((UV)0 - (UV)l) : l / r);
    return push_binary(targ);
}

OP *Tarq_pp_i_modulo(OP *op)
{
    SV *left, *right, *targ;
    if (!int_operands(AMG_modulo, &left, &right, &targ))
        return op->next;
    const IV r = ival(right);
    if (r == 0)
        Tarq_die("Illegal modulus zero");
    const IV l = ival(left);
    Tarq_sv_setiv(targ, r == -1 ? 0 : l % r);
    return push_binary(targ);
}

static OP *S_i_addsub(bool add)
{
    SV *left, *right, *targ;
    if (!int_operands(add ? AMG_add : AMG_subtr, &left, &right, &targ))
        return TQ_op->next;
    const IV r = ival(right);
    const bool useleft = !(TQ_op->flags & OPf_STACKED) || SvOK(left) || SvGMAGICAL(left);
    const UV l = useleft ? (UV)ival(left) : 0;
    Tarq_sv_setiv(targ, (IV)(add ? l + (UV)r : l - (UV)r));
    return push_binary(targ);
}

OP *Tarq_pp_i_add(OP *op) { return S_i_addsub(true); }
OP *Tarq_pp_i_subtract(OP *op) { return S_i_addsub(false); }

OP *Tarq_pp_i_lt(OP *op) { return int_test(AMG_lt, 1); }
OP *Tarq_pp_i_le(OP *op) { return int_test(AMG_le, 3); }
OP *Tarq_pp_i_gt(OP *op) { return int_test(AMG_gt, 4); }
OP *Tarq_pp_i_ge(OP *op) { return int_test(AMG_ge, 6); }
OP *Tarq_pp_i_eq(OP *op) { return int_test(AMG_eq, 2); }
OP *Tarq_pp_i_ne(OP *op) { return int_test(AMG_ne, 5); }

OP *Tarq_pp_i_ncmp(OP *op)
{
    dSP;
    SV *const targ = PAD_SV(op->targ);
    if (amagic_bin(AMG_ncmp, 0, targ))
        return op->next;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    const IV r = ival(right), l = ival(left);
    Tarq_sv_setiv(targ, (l > r) - (l < r));
    return push_binary(targ);
}

OP *Tarq_pp_i_negate(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    if (amagic_un(AMG_neg, targ))
        return op->next;
    dSP;
    SV *const sv = sp[0];
    Tarq_sv_setiv(targ, (IV)((UV)0 - (UV)ival(sv)));
    return push_unary(targ);
}

/* -------------------------------------------------------------- bitwise */

/* A bitwise operand counts as a number when it has an integer or a
 * floating value of its own (a string of digits does not). */
static OP *S_bitop(int method)
{
    dSP;
    SV *const left = sp[-1], *const right = sp[0];
    SV *const targ = S_targlex(left);
    if (amagic_bin(method, bin_flags(), targ))
        return TQ_op->next;
    PUTBACK;
    SvGETMAGIC(left);
    SvGETMAGIC(right);
    if (SvNIOKp(left) || SvNIOKp(right)) {
        const bool useleft = TQ_op->type == OP_BIT_AND || !(TQ_op->flags & OPf_STACKED) || SvOK(left) ||
                             SvGMAGICAL(left);
        if (TQ_op->private_ & TQ_HINT_INTEGER) {
            const IV l = useleft ? ival_nomg(left) : 0, r = ival_nomg(right);
            Tarq_sv_setiv(targ, TQ_op->type == OP_BIT_AND ? l & r : TQ_op->type == OP_BIT_OR ? l | r : l ^ r);
        } else {
            const UV l = useleft ? uval_nomg(left) : 0, r = uval_nomg(right);
            Tarq_sv_setuv(targ, TQ_op->type == OP_BIT_AND ? l & r : TQ_op->type == OP_BIT_OR ? l | r : l ^ r);
        }
    } else
        Tarq_do_vop(TQ_op->type, targ, left, right);
    return push_binary(targ);
}

OP *Tarq_pp_bit_and(OP *op) { return S_bitop(AMG_band); }
OP *Tarq_pp_bit_or(OP *op) { return S_bitop(TQ_op->type == OP_BIT_XOR ? AMG_bxor : AMG_bor); }

/* Bytes a code point takes in the extended UTF-8 form. */
static STRLEN S_uni_len(UV c)
{
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : c < 0x80000000 ? 6 : 7;
}

OP *Tarq_pp_complement(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    if (amagic_un(AMG_compl, targ))
        return op->next;
    dSP;
    SV *const sv = sp[0];
    SvGETMAGIC(sv);
    if (SvNIOKp(sv)) {
        if (op->private_ & TQ_HINT_INTEGER)
            Tarq_sv_setiv(targ, ~ival_nomg(sv));
        else
            Tarq_sv_setuv(targ, ~uval_nomg(sv));
        return push_unary(targ);
    }
    STRLEN len;
    (void)SvPV_nomg_const(sv, len);
    Tarq_sv_setsv_flags(targ, sv, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
    char *s = SvPV_force_flags(targ, len, 0);
    if (SvUTF8(targ)) {
        const U8 *p = (const U8 *)s, *end = p + len;
        STRLEN chars = 0, wide = 0, total = 0;
        while (p < end) {
            STRLEN l;
            UV c = Tarq_utf8n_to_uvchr(p, (STRLEN)(end - p), &l, UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF |
                                                                     UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF);
            p += l ? l : 1;
            chars++;
            if (c > 0xFF)
                wide++;
            total += S_uni_len(~c & 0xFFFFFFFFu);
        }
        U8 *out, *d;
        Newx(out, (wide ? total : chars) + 1, U8);
        d = out;
        for (p = (const U8 *)s; p < end;) {
            STRLEN l;
            UV c = Tarq_utf8n_to_uvchr(p, (STRLEN)(end - p), &l, UTF8_ACCEPT_ANY);
            p += l ? l : 1;
            const UV nc = ~c & 0xFFFFFFFFu;
            if (wide)
                d = Tarq_uvuni_to_utf8_flags(d, nc, UNI_ACCEPT_SURROGATE | UNI_ACCEPT_FDD0 | UNI_ACCEPT_FFFF |
                                                        UNI_ACCEPT_SUPER);
            else
                *d++ = (U8)nc;
        }
        *d = 0;
        Tarq_sv_usepvn_flags(targ, (char *)out, (STRLEN)(d - out), 0);
        if (wide)
            SvUTF8_on(targ);
        else
            SvUTF8_off(targ);
    } else {
        U8 *p = (U8 *)s;
        STRLEN i = 0;
        for (; i < len && ((uintptr_t)(p + i) % sizeof(UV)); i++)
            p[i] = (U8)~p[i];
        for (; i + sizeof(UV) <= len; i += sizeof(UV)) {
            UV w;
            memcpy(&w, p + i, sizeof w);
            w = ~w;
            memcpy(p + i, &w, sizeof w);
        }
        for (; i < len; i++)
            p[i] = (U8)~p[i];
    }
    return push_unary(targ);
}

/* ---------------------------------------------------------- unary ops */

/* The negation of a value with an integer form, when it is exact. */
static bool S_negate_int(SV *targ, SV *sv)
{
    if (SvIsUV(sv)) {
        const UV u = SvUVX(sv);
        if (u == (UV)IV_MAX + 1) {
            Tarq_sv_setiv(targ, IV_MIN);
            return true;
        }
        if (u <= (UV)IV_MAX) {
            Tarq_sv_setiv(targ, -(IV)u);
            return true;
        }
        return false;
    }
    const IV i = SvIVX(sv);
    if (i == IV_MIN)
        Tarq_sv_setuv(targ, (UV)IV_MAX + 1);
    else
        Tarq_sv_setiv(targ, -i);
    return true;
}

[[gnu::noinline]] static OP *S_negate_general(SV *targ);

OP *Tarq_pp_negate(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    {
        /* a plain signed integer above the minimum, a plain double: what
         * the general way below gives them, into a ready target */
        SV **const sp = TQ_stack_sp;
        SV *const sv = *sp;
        const U32 f = SvFLAGS(sv);
        if ((f & (SVf_IOK | SVf_IVisUV | SVf_ROK | SVs_GMG)) == SVf_IOK
                ? SvIVX(sv) != IV_MIN && Tarq_targ_setiv(targ, -SvIVX(sv))
                : (f & (SVf_IOK | SVf_NOK | SVp_IOK | SVf_ROK | SVs_GMG)) == SVf_NOK &&
                      Tarq_targ_setnv(targ, -SvNVX(sv))) {
            *sp = targ;
            return op->next;
        }
    }
    return S_negate_general(targ);
}

/* The negated number of sv: exact for an integer the value fetched
 * (magic) has. */
static void S_negate_num(SV *targ, SV *sv, bool magic)
{
    if (!magic || !S_try_iv(sv) || !S_negate_int(targ, sv))
        Tarq_sv_setnv(targ, -nv_of(sv));
}

/* Negation past plain numbers: overloading, strings, references.  The
 * operand's flags from before its get magic choose the way; the value
 * read is the one the magic fetched, once. */
static OP *S_negate_general(SV *targ)
{
    const U32 flags = SvFLAGS(TQ_stack_sp[0]);
    const bool magic = flags & SVs_GMG;
    S_fetch_operand();
    if (amagic_un(AMG_neg, targ))
        return TQ_op->next;
    dSP;
    SV *sv = Tarq_sv_2num(sp[0]);
    if (((flags & SVf_IOK) || (flags & (SVp_IOK | SVp_NOK)) == SVp_IOK) && (!magic || SvIOK(sv)) &&
        S_negate_int(targ, sv))
        return push_unary(targ);
    if (magic ? (flags & (SVp_IOK | SVp_NOK)) != 0 : SvNIOKp(sv)) {
        S_negate_num(targ, sv, magic);
        return push_unary(targ);
    }
    if (magic ? (flags & SVp_POK) != 0 : SvPOKp(sv)) {
        STRLEN len;
        const char *s = SvPV_nomg_const(sv, len);
        const char c = len ? s[0] : 0;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
            Tarq_sv_setpvn(targ, "-", 1);
            Tarq_sv_catsv_flags(targ, sv, 0);
        } else if (c == '+' || c == '-') {
            Tarq_sv_setsv_flags(targ, sv, 0);
            SvPV_force_nolen(targ)[0] = c == '-' ? '+' : '-';
        } else if (S_try_iv(sv)) {
            if (!S_negate_int(targ, sv))
                Tarq_sv_setnv(targ, -nv_of(sv));
        } else if (SvUTF8(sv) && !S_in_bytes_pragma() && !Tarq_looks_like_number(sv)) {
            Tarq_sv_setpvn(targ, "-", 1);
            Tarq_sv_catsv_flags(targ, sv, 0);
        } else
            Tarq_sv_setnv(targ, -nv_of(sv));
        return push_unary(targ);
    }
    S_negate_num(targ, sv, magic);
    return push_unary(targ);
}

OP *Tarq_pp_not(OP *op)
{
    if (amagic_un(AMG_not, NULL))
        return op->next;
    dSP;
    *sp = S_true(*sp) ? &TQ_sv_no : &TQ_sv_yes;
    PUTBACK;
    return op->next;
}

OP *Tarq_pp_atan2(OP *op)
{
    dSP;
    SV *const targ = PAD_SV(op->targ);
    if (amagic_bin(AMG_atan2, 0, targ))
        return op->next;
    SV *const left = sp[-1], *const right = sp[0];
    PUTBACK;
    const NV r = nv_of(right);
    Tarq_sv_setnv(targ, std::atan2(nv_of(left), r));
    return push_binary(targ);
}

[[gnu::noinline]] static OP *S_sin_general(OP *op);

/* sin, cos, exp, log and sqrt, told apart by the op type; the square root
 * of a plain double or integer that is not negative at once. */
OP *Tarq_pp_sin(OP *op)
{
    if (op->type == OP_SQRT) {
        SV **const sp = TQ_stack_sp;
        const U32 f = SvFLAGS(*sp);
        const NV v = (f & (SVf_NOK | SVs_GMG | SVf_ROK)) == SVf_NOK ? SvNVX(*sp)
                     : (f & (SVf_IOK | SVf_IVisUV | SVs_GMG | SVf_ROK)) == SVf_IOK ? (NV)SvIVX(*sp)
                                                                                    : -1.0;
        if (v >= 0.0 && Tarq_targ_setnv(PAD_SV(op->targ), std::sqrt(v))) {
            *sp = PAD_SV(op->targ);
            return op->next;
        }
    }
    return S_sin_general(TQ_op);
}

static OP *S_sin_general(OP *op)
{
    int method;
    const char *name = NULL;
    switch (op->type) {
    case OP_COS:
        method = AMG_cos;
        break;
    case OP_EXP:
        method = AMG_exp;
        break;
    case OP_LOG:
        method = AMG_log, name = "log";
        break;
    case OP_SQRT:
        method = AMG_sqrt, name = "sqrt";
        break;
    default:
        method = AMG_sin;
        break;
    }
    SV *const targ = PAD_SV(op->targ);
    if (amagic_un(method, targ))
        return op->next;
    dSP;
    const NV v = nv_of(sp[0]);
    NV r;
    switch (op->type) {
    case OP_COS:
        r = std::cos(v);
        break;
    case OP_EXP:
        r = std::exp(v);
        break;
    case OP_LOG:
    case OP_SQRT:
        if (op->type == OP_LOG ? v <= 0.0 : v < 0.0) {
            Tarq_set_numeric_standard();
            Tarq_die("Can't take %s of %g", name, v);
        }
        r = op->type == OP_LOG ? std::log(v) : std::sqrt(v);
        break;
    default:
        r = std::sin(v);
        break;
    }
    Tarq_sv_setnv(targ, r);
    return push_unary(targ);
}

OP *Tarq_pp_rand(OP *op)
{
    dSP;
    NV value = 1.0;
    if (op->private_ & 0x0F) {
        SV *const arg = POPs;
        PUTBACK;
        value = nv_of(arg);
        if (value == 0.0)
            value = 1.0;
    }
    if (!TQ_srand_called) {
        srand48((long)Tarq_seed());
        TQ_srand_called = true;
    }
    SV *const targ = PAD_SV(op->targ);
    Tarq_sv_setnv(targ, value * drand48());
    SvSETMAGIC(targ);
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return op->next;
}

OP *Tarq_pp_srand(OP *op)
{
    dSP;
    UV seed;
    if (op->private_ & 0x0F) {
        SV *const arg = POPs;
        PUTBACK;
        seed = SvIOK(arg) ? SvUVX(arg) : Tarq_sv_2uv_flags(arg, SV_GMAGIC);
    } else
        seed = Tarq_seed();
    srand48((long)seed);
    TQ_srand_called = true;
    SPAGAIN;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    return op->next;
}

OP *Tarq_pp_int(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    S_fetch_operand();
    if (amagic_un(AMG_int, targ))
        return op->next;
    dSP;
    SV *const sv = Tarq_sv_2num(sp[0]);
    const IV iv = SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC);
    if (!SvOK(sv))
        Tarq_sv_setuv(targ, 0);
    else if (SvIOK(sv)) {
        if (SvIsUV(sv))
            Tarq_sv_setuv(targ, SvUVX(sv));
        else
            Tarq_sv_setiv(targ, iv);
    } else {
        const NV v = nv_of(sv);
        if (v >= 0.0) {
            if (v < 18446744073709551616.0)
                Tarq_sv_setuv(targ, Tarq_cast_uv(v));
            else
                Tarq_sv_setnv(targ, std::floor(v));
        } else if (v >= (NV)IV_MIN)
            Tarq_sv_setiv(targ, Tarq_cast_iv(v));
        else
            Tarq_sv_setnv(targ, std::ceil(v));
    }
    return push_unary(targ);
}

OP *Tarq_pp_abs(OP *op)
{
    SV *const targ = PAD_SV(op->targ);
    S_fetch_operand();
    if (amagic_un(AMG_abs, targ))
        return op->next;
    dSP;
    SV *const sv = Tarq_sv_2num(sp[0]);
    const IV iv = SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC);
    if (!SvOK(sv))
        Tarq_sv_setuv(targ, 0);
    else if (SvIOK(sv)) {
        if (SvIsUV(sv))
            Tarq_sv_setuv(targ, SvUVX(sv));
        else if (iv >= 0)
            Tarq_sv_setiv(targ, iv);
        else if (iv != IV_MIN)
            Tarq_sv_setiv(targ, -iv);
        else
            Tarq_sv_setuv(targ, (UV)IV_MAX + 1);
    } else {
        const NV v = nv_of(sv);
        Tarq_sv_setnv(targ, v < 0.0 ? -v : v);
    }
    return push_unary(targ);
}

/* hex and oct, told apart by the op type. */
OP *Tarq_pp_oct(OP *op)
{
    dSP;
    SV *sv = POPs;
    PUTBACK;
    STRLEN len;
    const char *s = SvPV_const(sv, len);
    if (SvUTF8(sv) && !S_in_bytes_pragma()) {
        SV *const copy = Tarq_sv_2mortal(Tarq_newSVpvn(s, len));
        SvUTF8_on(copy);
        Tarq_sv_utf8_downgrade(copy, false);
        s = SvPV_const(copy, len);
    }
    I32 flags = SCAN_ALLOW_UNDERSCORES;
    NV result = 0.0;
    UV value;
    if (op->type == OP_HEX)
        value = Tarq_grok_hex(s, &len, &flags, &result);
    else {
        while (len && (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f'))
            s++, len--;
        if (len && *s == '0')
            s++, len--;
        if (len && (*s == 'x' || *s == 'X'))
            value = Tarq_grok_hex(s, &len, &flags, &result);
        else if (len && (*s == 'b' || *s == 'B'))
            value = Tarq_grok_bin(s, &len, &flags, &result);
        else
            value = Tarq_grok_oct(s, &len, &flags, &result);
    }
    SV *const targ = PAD_SV(op->targ);
    if (flags & SCAN_ABOVE_UV_MAX)
        Tarq_sv_setnv(targ, result);
    else
        Tarq_sv_setuv(targ, value);
    SvSETMAGIC(targ);
    SPAGAIN;
    XPUSHs(targ);
    PUTBACK;
    return op->next;
}
