// The compiled primitives of big integers held as chunk arrays: an array
// of chunks, least significant first, each a value from 0 to XS_BASE - 1
// (XS_BASE = 10 ** XS_BASE_LEN, set once by _set_XS_BASE).  Chunks may be
// strings (as _new makes them), integers or doubles; each primitive reads
// them through the conversion it needs and touches only the chunks it must
// (increment and decrement stop at the first chunk without a carry or
// borrow, comparison decides on counts and lengths first).
//
// Every operand is checked to be a reference to a non-empty chunk array,
// and _new refuses to run before the base is set, so a wrong call is an
// error message rather than a crash or an endless loop.
#include "tarq/tarq.h"

namespace {

NV xs_base = 0;
NV xs_base_len = 0;


// The call's arguments; dies with the usage text unless there are n.
// The chunk array an operand refers to; dies unless it is a reference to
// an array with at least one chunk.
AV *chunks(SV *x, const char *fn)
{
    if (!SvROK(x) || SvTYPE(SvRV(x)) != SVt_PVAV)
        Tarq_croak("Math::BigInt::Quickmath::%s: the operand is not a reference to a chunk array", fn);
    AV *const av = (AV *)SvRV(x);
    if (AvFILLp(av) < 0)
        Tarq_croak("Math::BigInt::Quickmath::%s: the operand is an empty chunk array", fn);
    return av;
}

// A new mortal reference to a new array holding one chunk.
SV *one_chunk(SV *chunk)
{
    AV *const av = Tarq_newAV();
    Tarq_av_push(av, chunk);
    return Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)av));
}

SV *chunk_at(AV *av, SSize_t i)
{
    SV *const sv = AvARRAY(av)[i];
    return sv ? sv : &TQ_sv_undef;
}

STRLEN chunk_len(SV *sv)
{
    STRLEN len;
    (void)SvPV_const(sv, len);
    return len;
}

} // namespace

// _set_XS_BASE(BASE, BASE_LEN).
static void XS_Math__BigInt__Quickmath__set_XS_BASE(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "BASE, BASE_LEN", NULL);
    Tarq_xs_hold_args(ax, 2);
    xs_base = SvNV(TQ_stack_base[ax]);
    xs_base_len = (NV)SvIV(TQ_stack_base[ax + 1]);
    TQ_stack_sp = TQ_stack_base + ax - 1;
}

// _new(class, x): the chunk array of the decimal number x.
static void XS_Math__BigInt__Quickmath__new(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    if (xs_base_len < 1 || xs_base <= 1)
        Tarq_croak("Math::BigInt::Quickmath::_new: the chunk base is not set (_set_XS_BASE first)");
    SV *const x = TQ_stack_base[ax + 1];
    AV *const av = Tarq_newAV();
    SV *const ref = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)av));
    if ((SvFLAGS(x) & (SVf_IOK | SVf_IVisUV)) == (SVf_IOK | SVf_IVisUV) && (NV)SvUVX(x) < xs_base) {
        Tarq_av_push(av, Tarq_newSVuv(SvUVX(x)));
    } else {
        STRLEN len;
        const char *const s = SvPV_const(x, len);
        const STRLEN piece = (STRLEN)xs_base_len;
        STRLEN end = len;
        while (end > 0) {
            const STRLEN n = end < piece ? end : piece;
            Tarq_av_push(av, Tarq_newSVpvn(s + end - n, n));
            end -= n;
        }
    }
    Tarq_xs_result(ax, ref);
}

// _copy(class, x): a new array of the chunks as doubles.
static void XS_Math__BigInt__Quickmath__copy(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    AV *const src = chunks(TQ_stack_base[ax + 1], "_copy");
    AV *const av = Tarq_newAV();
    SV *const ref = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)av));
    const SSize_t top = AvFILLp(src);
    Tarq_av_extend(av, top);
    for (SSize_t i = top; i >= 0; i--)
        Tarq_av_store(av, i, Tarq_newSVnv(SvNV(chunk_at(src, i))));
    Tarq_xs_result(ax, ref);
}

// __strip_zeros(x): drops zero chunks above the most significant one;
// an empty array becomes the number 0.  Returns x.
static void XS_Math__BigInt__Quickmath___strip_zeros(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "x", NULL);
    SV *const x = TQ_stack_base[ax];
    if (!SvROK(x) || SvTYPE(SvRV(x)) != SVt_PVAV)
        Tarq_croak("Math::BigInt::Quickmath::__strip_zeros: the operand is not a reference to a chunk array");
    AV *const av = (AV *)SvRV(x);
    if (AvFILLp(av) < 0) {
        Tarq_av_push(av, Tarq_newSViv(0));
    } else if (AvFILLp(av) > 0) {
        SSize_t top = AvFILLp(av);
        while (top > 0 && SvNV(chunk_at(av, top)) == 0)
            top--;
        while (AvFILLp(av) > top)
            SvREFCNT_dec(Tarq_av_pop(av));
    }
    Tarq_xs_result(ax, x);
}

// _inc(class, x): x plus one, in place.
static void XS_Math__BigInt__Quickmath__inc(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *const x = TQ_stack_base[ax + 1];
    AV *const av = chunks(x, "_inc");
    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
        SV *const c = chunk_at(av, i);
        const NV v = SvNV(c) + 1;
        if (v < xs_base) {
            Tarq_sv_setnv(c, v);
            Tarq_xs_result(ax, x);
            return;
        }
        Tarq_sv_setiv(c, 0);
    }
    if (SvIV(chunk_at(av, AvFILLp(av))) == 0)
        Tarq_av_push(av, Tarq_newSViv(1));
    Tarq_xs_result(ax, x);
}

// _dec(class, x): x minus one, in place (a borrow out of the top chunk is
// dropped, so 0 becomes XS_BASE - 1).
static void XS_Math__BigInt__Quickmath__dec(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *const x = TQ_stack_base[ax + 1];
    AV *const av = chunks(x, "_dec");
    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
        SV *const c = chunk_at(av, i);
        const NV v = SvNV(c) - 1;
        if (v >= 0) {
            Tarq_sv_setnv(c, v);
            break;
        }
        Tarq_sv_setnv(c, xs_base - 1);
    }
    if (AvFILLp(av) > 0 && SvIV(chunk_at(av, AvFILLp(av))) == 0)
        SvREFCNT_dec(Tarq_av_pop(av));
    Tarq_xs_result(ax, x);
}

// _num(class, x): the value as a number (the chunk itself for one chunk).
static void XS_Math__BigInt__Quickmath__num(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    AV *const av = chunks(TQ_stack_base[ax + 1], "_num");
    if (AvFILLp(av) == 0) {
        Tarq_xs_result(ax, chunk_at(av, 0));
        return;
    }
    NV sum = 0, factor = 1;
    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
        sum += factor * SvNV(chunk_at(av, i));
        factor *= xs_base;
    }
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVnv(sum)));
}

// _zero, _one, _two, _ten (alias index: the value).
static void XS_Math__BigInt__Quickmath__zero(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "class", NULL);
    Tarq_xs_result(ax, one_chunk(Tarq_newSViv(CvXSUBANY(cv).any_i32)));
}

// _is_even, _is_odd (alias index: the wanted low bit).
static void XS_Math__BigInt__Quickmath__is_even(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    AV *const av = chunks(TQ_stack_base[ax + 1], CvXSUBANY(cv).any_i32 ? "_is_odd" : "_is_even");
    const bool odd = (SvIV(chunk_at(av, 0)) & 1) != 0;
    Tarq_xs_result(ax, odd == (CvXSUBANY(cv).any_i32 != 0) ? &TQ_sv_yes : &TQ_sv_no);
}

// _is_zero, _is_one, _is_two, _is_ten (alias index: the value).
static void XS_Math__BigInt__Quickmath__is_zero(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    AV *const av = chunks(TQ_stack_base[ax + 1], "_is_zero");
    const bool yes = AvFILLp(av) == 0 && SvIV(chunk_at(av, 0)) == CvXSUBANY(cv).any_i32;
    Tarq_xs_result(ax, yes ? &TQ_sv_yes : &TQ_sv_no);
}

// _len(class, x): the number of decimal digits.
static void XS_Math__BigInt__Quickmath__len(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "class, x", NULL);
    Tarq_xs_hold_args(ax, 2);
    AV *const av = chunks(TQ_stack_base[ax + 1], "_len");
    const IV len = (IV)chunk_len(chunk_at(av, AvFILLp(av))) + (IV)xs_base_len * (IV)AvFILLp(av);
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSViv(len)));
}

// _acmp(class, cx, cy): -1, 0 or 1 by magnitude.
static void XS_Math__BigInt__Quickmath__acmp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, 3, "class, cx, cy", NULL);
    Tarq_xs_hold_args(ax, 3);
    AV *const x = chunks(TQ_stack_base[ax + 1], "_acmp");
    AV *const y = chunks(TQ_stack_base[ax + 2], "_acmp");
    IV r = 0;
    if (AvFILLp(x) != AvFILLp(y)) {
        r = AvFILLp(x) > AvFILLp(y) ? 1 : -1;
    } else {
        const SSize_t top = AvFILLp(x);
        const STRLEN lx = chunk_len(chunk_at(x, top)), ly = chunk_len(chunk_at(y, top));
        if (lx != ly) {
            r = lx > ly ? 1 : -1;
        } else {
            for (SSize_t i = top; i >= 0 && r == 0; i--) {
                const NV diff = SvNV(chunk_at(x, i)) - SvNV(chunk_at(y, i));
                r = diff > 0 ? 1 : diff < 0 ? -1 : 0;
            }
        }
    }
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSViv(r)));
}

namespace {

constexpr Tarq_xs_fn FUNCTIONS[] = {
    {"Math::BigInt::Quickmath::_set_XS_BASE", XS_Math__BigInt__Quickmath__set_XS_BASE, NULL, 0},
    {"Math::BigInt::Quickmath::_new", XS_Math__BigInt__Quickmath__new, NULL, 0},
    {"Math::BigInt::Quickmath::_copy", XS_Math__BigInt__Quickmath__copy, NULL, 0},
    {"Math::BigInt::Quickmath::__strip_zeros", XS_Math__BigInt__Quickmath___strip_zeros, NULL, 0},
    {"Math::BigInt::Quickmath::_dec", XS_Math__BigInt__Quickmath__dec, NULL, 0},
    {"Math::BigInt::Quickmath::_inc", XS_Math__BigInt__Quickmath__inc, NULL, 0},
    {"Math::BigInt::Quickmath::_num", XS_Math__BigInt__Quickmath__num, NULL, 0},
    {"Math::BigInt::Quickmath::_zero", XS_Math__BigInt__Quickmath__zero, NULL, 0},
    {"Math::BigInt::Quickmath::_one", XS_Math__BigInt__Quickmath__zero, NULL, 1},
    {"Math::BigInt::Quickmath::_two", XS_Math__BigInt__Quickmath__zero, NULL, 2},
    {"Math::BigInt::Quickmath::_ten", XS_Math__BigInt__Quickmath__zero, NULL, 10},
    {"Math::BigInt::Quickmath::_is_even", XS_Math__BigInt__Quickmath__is_even, NULL, 0},
    {"Math::BigInt::Quickmath::_is_odd", XS_Math__BigInt__Quickmath__is_even, NULL, 1},
    {"Math::BigInt::Quickmath::_is_zero", XS_Math__BigInt__Quickmath__is_zero, NULL, 0},
    {"Math::BigInt::Quickmath::_is_one", XS_Math__BigInt__Quickmath__is_zero, NULL, 1},
    {"Math::BigInt::Quickmath::_is_two", XS_Math__BigInt__Quickmath__is_zero, NULL, 2},
    {"Math::BigInt::Quickmath::_is_ten", XS_Math__BigInt__Quickmath__is_zero, NULL, 10},
    {"Math::BigInt::Quickmath::_len", XS_Math__BigInt__Quickmath__len, NULL, 0},
    {"Math::BigInt::Quickmath::_acmp", XS_Math__BigInt__Quickmath__acmp, NULL, 0},
};

} // namespace

TQ_API void boot_Math__BigInt__Quickmath(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("0.19", 4);
    Tarq_xs_boot_fns(FUNCTIONS, sizeof FUNCTIONS / sizeof FUNCTIONS[0], "Quickmath.c");
    Tarq_xs_boot_end(ax);
}
