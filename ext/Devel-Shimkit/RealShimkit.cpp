// Devel::Shimkit, the test module of the portability header: each
// registered function exercises one facility of the extension interface
// the way extension code reaches it (a macro, a function, a variable) and
// hands back what that facility yields, for the module's tests to compare.
//
// This is the main source file: the boot, every registered function, the
// helpers of the formatted-output tests, the per-module context, and copy 1
// of the cross-file helpers.  Parser variables are reached through this
// file's silent dummy parser when nothing is being compiled.
#define DSHIM_PARSER_SILENT_DUMMY
#define DSHIM_SOURCE "RealShimkit.cpp"
#include "shimkit.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// The per-module context: with one interpreter a single static record.
struct my_cxt_t {
    int dummy;
};
my_cxt_t my_cxt;

// ---------------------------------------------------------------- helpers

// Pops the mark and checks for exactly n arguments (usage text params);
// returns the index of the first argument slot.
I32 args(CV *cv, I32 n, const char *params)
{
    return Tarq_xs_args(cv, n, n, params, NULL);
}

SV *arg(I32 ax, I32 n)
{
    return Tarq_xs_arg(ax, n);
}

// Argument conversions: the value's own slot when its public flag is set,
// else the conversion with get magic.
IV iv_of(SV *sv)
{
    return SvIV(sv);
}

UV uv_of(SV *sv)
{
    return SvUV(sv);
}

NV nv_of(SV *sv)
{
    return SvNV(sv);
}

const char *pv_of(SV *sv, STRLEN *len)
{
    STRLEN n;
    const char *const s = SvPV(sv, n);
    if (len)
        *len = n;
    return s;
}

bool is_test_word(const char *s)
{
    return s && strcmp(s, DSHIM_TEST_WORD) == 0;
}

// Leaves the n values in vals as the results, from the first result slot
// up; the stack grows once for all of them.
void return_list(I32 ax, SV *const *vals, int n)
{
    SV **sp = TQ_stack_base + ax - 1;
    EXTEND(sp, n);
    for (int i = 0; i < n; i++)
        *++sp = vals[i];
    TQ_stack_sp = sp;
}

SV *mortal_iv(IV iv)
{
    return Tarq_sv_2mortal(Tarq_newSViv(iv));
}

// Pushes sv above the current top, growing the stack by one first.
void xpush(SV *sv)
{
    SV **sp = TQ_stack_sp;
    XPUSHs(sv);
    TQ_stack_sp = sp;
}

// The referent of hv when it is a reference to a hash; dies otherwise.
HV *hash_ref(SV *hv)
{
    if (!SvROK(hv) || SvTYPE(SvRV(hv)) != SVt_PVHV)
        Tarq_croak("hv is not a hash reference");
    return (HV *)SvRV(hv);
}

// The kinds whose body has an integer slot, and those whose value word
// can be a string buffer.  A reference's value word is its referent, so a
// reference has neither.
bool has_iv_slot(SV *sv)
{
    const svtype t = SvTYPE(sv);
    return !SvROK(sv) && (t == SVt_IV || t == SVt_PVIV || t == SVt_PVNV || t == SVt_PVMG || t == SVt_PVLV);
}

bool has_pv_buffer(SV *sv)
{
    const svtype t = SvTYPE(sv);
    return !SvROK(sv) && (t == SVt_PV || t == SVt_PVIV || t == SVt_PVNV || t == SVt_PVMG || t == SVt_PVLV) &&
           SvPVX_const(sv) != NULL;
}

} // namespace

// ----------------------------------------------------- cross-file helpers

void call_newCONSTSUB_1(void)
{
    Tarq_newCONSTSUB(Tarq_gv_stashpv("Devel::Shimkit", 0), "test_value_1", Tarq_newSViv(1));
}

U32 get_TQ_signals_1(void)
{
    return TQ_signals;
}

// ------------------------------------------------------ the module frame

static void XS_MY_CXT_1(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    const bool was = my_cxt.dummy == 42;
    my_cxt.dummy++;
    Tarq_xs_return_iv(ax, was);
}

static void XS_MY_CXT_2(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, my_cxt.dummy == 43);
}

// Cloning the context is a no-op with a single interpreter.
static void XS_MY_CXT_CLONE(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, 42);
}

static void XS_call_newCONSTSUB_1(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    call_newCONSTSUB_1();
    Tarq_xs_return_empty(ax);
}

static void XS_call_newCONSTSUB_2(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    call_newCONSTSUB_2();
    Tarq_xs_return_empty(ax);
}

static void XS_call_newCONSTSUB_3(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    call_newCONSTSUB_3();
    Tarq_xs_return_empty(ax);
}

static void XS_compare_TQ_signals(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    const U32 a = get_TQ_signals_1(), b = get_TQ_signals_2(), c = get_TQ_signals_3();
    Tarq_xs_return_iv(ax, a == b && b == c);
}

// --------------------------------------------------- values and references

static void XS_checkmem(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    static const char zeros[6] = {0};
    IV score = 0;
    char *p = (char *)Tarq_safesysmalloc(6);
    memcpy(p, "Hello", 6);
    if (memcmp(p, "Hello", 6) == 0)
        score++;
    memset(p, 0, 6);
    if (memcmp(p, zeros, 6) == 0)
        score++;
    memset(p, 0xEF, 6);
    if (memcmp(p, zeros, 6) != 0)
        score++;
    Tarq_safesysfree(p);
    p = (char *)Tarq_safesyscalloc(6, 1);
    if (memcmp(p, zeros, 6) == 0)
        score++;
    Tarq_safesysfree(p);
    U16 *elements;
    Newx(elements, 3, U16);
    Safefree(elements);
    Tarq_xs_return_iv(ax, score);
}

static void XS_ptrtests(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    int local = 0;
    int *volatile p = &local;
    IV r = 0;
    if ((uintptr_t)p != 0)
        r += 1;
    if ((unsigned long)p != 0)
        r += 2;
    if (PTR2UV(p) != 0)
        r += 4;
    if (PTR2IV(p) != 0)
        r += 8;
    if ((NV)PTR2UV(p) != 0.0)
        r += 16;
    if ((uintptr_t)p > (uintptr_t)NULL)
        r += 32;
    Tarq_xs_return_iv(ax, r);
}

static void XS_newSVpvn(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *vals[5] = {
        Tarq_sv_2mortal(Tarq_newSVpvn("test", 4)), Tarq_sv_2mortal(Tarq_newSVpvn("test", 2)),
        Tarq_sv_2mortal(Tarq_newSVpvn("test", 0)), Tarq_sv_2mortal(Tarq_newSVpvn(NULL, 2)),
        Tarq_sv_2mortal(Tarq_newSVpvn(NULL, 0)),
    };
    return_list(ax, vals, 5);
}

static void XS_newSVpvn_flags(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *vals[5] = {
        Tarq_newSVpvn_flags("test", 4, SVs_TEMP), Tarq_newSVpvn_flags("test", 2, SVs_TEMP),
        Tarq_newSVpvn_flags("test", 0, SVs_TEMP), Tarq_newSVpvn_flags(NULL, 2, SVs_TEMP),
        Tarq_newSVpvn_flags(NULL, 0, SVs_TEMP),
    };
    return_list(ax, vals, 5);
}

static void XS_newSVpvn_utf8(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *v = Tarq_newSVpvn_flags("test", 4, SVf_UTF8 | SVs_TEMP);
    return_list(ax, &v, 1);
}

static void XS_newSV_type(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    static const svtype types[] = {SVt_NULL, SVt_PVIV, SVt_PVHV, SVt_PVAV};
    IV score = 0;
    for (svtype t : types) {
        SV *sv = Tarq_newSV_type(t);
        if (SvTYPE(sv) == t)
            score++;
        Tarq_sv_free(sv);
    }
    Tarq_xs_return_iv(ax, score);
}

static void XS_newSVuv(CV *cv)
{
    const I32 ax = args(cv, 1, "uv");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVuv(uv_of(arg(ax, 0)))));
}

static void XS_sv_setuv(CV *cv)
{
    const I32 ax = args(cv, 1, "uv");
    const UV uv = uv_of(arg(ax, 0));
    SV *sv = Tarq_newSViv(1);
    Tarq_sv_setuv(sv, uv);
    Tarq_xs_result(ax, Tarq_sv_2mortal(sv));
}

static void XS_sv_2uv(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    Tarq_xs_return_uv(ax, Tarq_sv_2uv_flags(arg(ax, 0), SV_GMAGIC));
}

static void XS_SvUVx(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    TQ_Sv = arg(ax, 0);
    const UV uv = SvIOK(TQ_Sv) ? SvUVX(TQ_Sv) : Tarq_sv_2uv_flags(TQ_Sv, SV_GMAGIC);
    Tarq_xs_return_uv(ax, uv);
}

static void XS_newRV_inc_REFCNT(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *sv = Tarq_newSViv(42);
    SV *rv = Tarq_newRV(sv);
    Tarq_sv_free(sv);
    const UV count = SvREFCNT(sv);
    Tarq_sv_2mortal(rv);
    Tarq_xs_return_uv(ax, count);
}

static void XS_newRV_noinc_REFCNT(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *sv = Tarq_newSViv(42);
    SV *rv = Tarq_newRV_noinc(sv);
    const UV count = SvREFCNT(sv);
    Tarq_sv_2mortal(rv);
    Tarq_xs_return_uv(ax, count);
}

// Every spelling of the count increment: the four that hand back their
// argument, then the four whose result is not used.
static void XS_SvREFCNT(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *sv = Tarq_newSV(0);
    SV *e[14];
    int n = 0;
    e[n++] = mortal_iv(SvREFCNT(sv) == 1);
    e[n++] = mortal_iv((TQ_Sv = sv, SvREFCNT_inc(TQ_Sv)) == sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 2);
    e[n++] = mortal_iv(SvREFCNT_inc_simple(sv) == sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 3);
    e[n++] = mortal_iv((TQ_Sv = sv, SvREFCNT_inc_NN(TQ_Sv)) == sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 4);
    e[n++] = mortal_iv(SvREFCNT_inc_simple_NN(sv) == sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 5);
    TQ_Sv = sv;
    SvREFCNT_inc_void(TQ_Sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 6);
    SvREFCNT_inc_void_NN(sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 7);
    SvREFCNT_inc_simple_void(sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 8);
    SvREFCNT_inc_simple_void_NN(sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 9);
    while (SvREFCNT(sv) > 1)
        Tarq_sv_free(sv);
    e[n++] = mortal_iv(SvREFCNT(sv) == 1);
    Tarq_sv_free(sv);
    return_list(ax, e, n);
}

// The key hash as documented, computed here so that the check does not
// lean on the interpreter's own copy of it.
static U32 oaat_hash(const char *s, STRLEN len)
{
    U32 h = TQ_hash_seed;
    for (STRLEN i = 0; i < len; i++) {
        h += (unsigned char)s[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

// The hash kept with a shared string's key (0 for any other value).
static U32 shared_hash(SV *sv)
{
    if (!SvIsCOW_shared_hash(sv))
        return 0;
    return ((const HEK *)(SvPVX_const(sv) - HEK_BASESIZE))->hek_hash;
}

// One point for the string, one for the length, one for the stored hash.
static IV shared_string_score(SV *sv, const char *want, STRLEN want_len, U32 hash)
{
    STRLEN len;
    const char *s = SvPV_flags_const(sv, len, SV_GMAGIC);
    IV score = 0;
    if (strcmp(s, want) == 0)
        score++;
    if (len == want_len)
        score++;
    if (shared_hash(sv) == hash)
        score++;
    return score;
}

static void XS_newSVpvn_share(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    IV score = 0;
    const U32 h1 = oaat_hash(DSHIM_TEST_WORD, 3);
    SV *sv = Tarq_newSVpvn_share(DSHIM_TEST_WORD, 3, 0);
    score += shared_string_score(sv, DSHIM_TEST_WORD, 3, h1);
    Tarq_sv_free(sv);
    const U32 h2 = oaat_hash("foobar", 6);
    sv = Tarq_newSVpvn_share("foobar", -6, h2);
    score += shared_string_score(sv, "foobar", 6, h2);
    Tarq_sv_free(sv);
    Tarq_xs_return_iv(ax, score);
}

// Writes straight into the body's integer slot (flags untouched), so the
// value must be a non-reference scalar kind that has that slot, and must
// not be read-only (a literal of the program, say).
static void XS_TestSvUV_set(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, val");
    SV *sv = arg(ax, 0);
    const UV val = uv_of(arg(ax, 1));
    sv = arg(ax, 0);
    if (!has_iv_slot(sv))
        Tarq_croak("TestSvUV_set: sv is not a scalar with an integer slot");
    if (SvREADONLY(sv))
        Tarq_croak("%s", TQ_no_modify);
    SvUV_set(sv, val);
    Tarq_xs_return_iv(ax, SvUVX(sv) == val ? 42 : -1);
}

static void XS_TestSvPVX_const(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *sv = arg(ax, 0);
    if (!has_pv_buffer(sv))
        Tarq_croak("TestSvPVX_const: sv is not a scalar with a string buffer");
    Tarq_xs_return_iv(ax, is_test_word(SvPVX_const(sv)) ? 43 : -1);
}

static void XS_TestSvPVX_mutable(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *sv = arg(ax, 0);
    if (!has_pv_buffer(sv))
        Tarq_croak("TestSvPVX_mutable: sv is not a scalar with a string buffer");
    Tarq_xs_return_iv(ax, is_test_word(SvPVX_mutable(sv)) ? 44 : -1);
}

// Replaces the stash recorded in the referent's body.  Only kinds from
// PVMG up have the slot.  The blessed flag stays as it is; a blessed
// referent is not left without a class, so an unknown package is refused
// for it before anything changes.
static void XS_TestSvSTASH_set(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, name");
    const char *name = pv_of(arg(ax, 1), NULL);
    SV *sv = arg(ax, 0);
    if (!SvROK(sv) || SvTYPE(SvRV(sv)) < SVt_PVMG)
        Tarq_croak("TestSvSTASH_set: sv is not a reference to a value with a stash slot");
    SV *const referent = SvRV(sv);
    HV *const stash = Tarq_gv_stashpv(name, 0);
    if (!stash && SvOBJECT(referent))
        Tarq_croak("TestSvSTASH_set: no package %s for a blessed referent", name);
    SvREFCNT_dec((SV *)SvSTASH(referent));
    TQ_Sv = (SV *)stash;
    SvSTASH_set(referent, (HV *)SvREFCNT_inc(TQ_Sv));
    Tarq_xs_return_empty(ax);
}

static const char foo_name[] = "foo";

static void XS_sv_magic_portable(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *sv = arg(ax, 0);
    Tarq_sv_magic(sv, NULL, '~', foo_name, 0);
    const MAGIC *mg = Tarq_mg_find(sv, '~');
    const bool kept = mg && mg->mg_ptr == foo_name;
    Tarq_sv_unmagic(sv, '~');
    Tarq_xs_return_iv(ax, kept);
}

static void XS_SvVSTRING_mg(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *sv = arg(ax, 0);
    Tarq_xs_return_iv(ax, SvMAGICAL(sv) && Tarq_mg_find(sv, 'V') != NULL);
}

static void XS_boolSV(CV *cv)
{
    const I32 ax = args(cv, 1, "value");
    SV *picked = iv_of(arg(ax, 0)) ? &TQ_sv_yes : &TQ_sv_no;
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVsv(picked)));
}

// ------------------------------------------------ string access, setters

// The string-access family: the value's string in each variant's way,
// compared with the test word.  With a length: the length, plus K when
// equal; without: K or 0.
#define DSHIM_PV_LEN(name, K, expr)                                     \
    static void XS_##name(CV *cv)                                       \
    {                                                                   \
        const I32 ax = args(cv, 1, "sv");                               \
        SV *sv = arg(ax, 0);                                            \
        STRLEN len = 0;                                                 \
        const char *s = (expr);                                         \
        Tarq_xs_return_iv(ax, (IV)len + (is_test_word(s) ? (K) : 0));   \
    }
#define DSHIM_PV_NOLEN(name, K, expr)                                   \
    static void XS_##name(CV *cv)                                       \
    {                                                                   \
        const I32 ax = args(cv, 1, "sv");                               \
        SV *sv = arg(ax, 0);                                            \
        const char *s = (expr);                                         \
        Tarq_xs_return_iv(ax, is_test_word(s) ? (K) : 0);               \
    }

DSHIM_PV_NOLEN(SvPV_nolen, 42, SvPV_nolen(sv))
DSHIM_PV_LEN(SvPV_const, 40, SvPV_const(sv, len))
DSHIM_PV_LEN(SvPV_mutable, 41, SvPV_mutable(sv, len))
DSHIM_PV_LEN(SvPV_flags, 42, SvPV_flags(sv, len, SV_GMAGIC))
DSHIM_PV_LEN(SvPV_flags_const, 43, SvPV_flags_const(sv, len, SV_GMAGIC))
DSHIM_PV_NOLEN(SvPV_flags_const_nolen, 47, SvPV_flags_const_nolen(sv, SV_GMAGIC))
DSHIM_PV_LEN(SvPV_flags_mutable, 45, SvPV_flags_mutable(sv, len, SV_GMAGIC))
DSHIM_PV_LEN(SvPV_force, 46, SvPV_force(sv, len))
DSHIM_PV_NOLEN(SvPV_force_nolen, 50, SvPV_force_nolen(sv))
DSHIM_PV_LEN(SvPV_force_mutable, 48, SvPV_force_mutable(sv, len))
DSHIM_PV_LEN(SvPV_force_nomg, 49, SvPV_force_nomg(sv, len))
DSHIM_PV_NOLEN(SvPV_force_nomg_nolen, 53, SvPV_force_nomg_nolen(sv))
DSHIM_PV_LEN(SvPV_force_flags, 51, SvPV_force_flags(sv, len, SV_GMAGIC))
DSHIM_PV_NOLEN(SvPV_force_flags_nolen, 55, SvPV_force_flags_nolen(sv, SV_GMAGIC))
DSHIM_PV_LEN(SvPV_force_flags_mutable, 53, SvPV_force_flags_mutable(sv, len, SV_GMAGIC))
DSHIM_PV_NOLEN(SvPV_nolen_const, 57, SvPV_nolen_const(sv))
DSHIM_PV_LEN(SvPV_nomg, 55, SvPV_nomg(sv, len))
DSHIM_PV_LEN(SvPV_nomg_const, 56, SvPV_nomg_const(sv, len))
DSHIM_PV_NOLEN(SvPV_nomg_const_nolen, 60, SvPV_nomg_const_nolen(sv))

static void XS_SvPVbyte(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *sv = arg(ax, 0);
    STRLEN len;
    const char *s = SvPVbyte(sv, len);
    Tarq_xs_return_iv(ax, is_test_word(s) ? (IV)len : -1);
}

// Gives sv a buffer of nlen bytes holding insv's string.  The buffer must
// be sv's own allocation (not a shared key, not offset, not read-only)
// and nlen must hold the string and its NUL: a smaller buffer is refused,
// never written past.
static void XS_SvPV_renew(CV *cv)
{
    const I32 ax = args(cv, 3, "sv, nlen, insv");
    const IV nlen = iv_of(arg(ax, 1));
    SV *const insv = arg(ax, 2);
    STRLEN n;
    const char *s = SvPV_flags_const(insv, n, SV_GMAGIC);
    SV *const sv = arg(ax, 0);
    if (!has_pv_buffer(sv) || SvLEN(sv) == 0 || SvOOK(sv) || SvFAKE(sv))
        Tarq_croak("SvPV_renew: sv does not own a string buffer");
    if (SvREADONLY(sv))
        Tarq_croak("%s", TQ_no_modify);
    if (nlen < 0 || (UV)nlen < (UV)n + 1)
        Tarq_croak("SvPV_renew: nlen %ld is too small for a string of %lu bytes", (long)nlen, (unsigned long)n);
    SV *out[3];
    out[0] = sv;
    out[1] = mortal_iv((IV)SvLEN(sv));
    // insv may be sv itself: its string is then kept by the reallocation.
    const bool same = insv == sv;
    SvLEN_set(sv, (STRLEN)nlen);
    SvPV_set(sv, (char *)Tarq_safesysrealloc(SvPVX(sv), (MEM_SIZE)nlen));
    if (!same)
        memcpy(SvPVX(sv), s, n + 1);
    else
        SvPVX(sv)[n] = '\0';
    SvCUR_set(sv, n);
    out[2] = mortal_iv((IV)SvLEN(sv));
    return_list(ax, out, 3);
}

static void XS_newSVpvs(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *v = Tarq_sv_2mortal(newSVpvs("newSVpvs"));
    return_list(ax, &v, 1);
}

static void XS_newSVpvs_flags(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *v = newSVpvs_flags("newSVpvs_flags", SVs_TEMP);
    return_list(ax, &v, 1);
}

static void XS_sv_catpvs(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    sv_catpvs(arg(ax, 0), "sv_catpvs");
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setpvs(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    sv_setpvs(arg(ax, 0), "sv_setpvs");
    Tarq_xs_return_empty(ax);
}

static void XS_sv_catpv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, string");
    const char *s = pv_of(arg(ax, 1), NULL);
    Tarq_sv_catpv_mg(arg(ax, 0), s);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_catpvn_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, sv2");
    STRLEN len;
    const char *s = pv_of(arg(ax, 1), &len);
    Tarq_sv_catpvn_flags(arg(ax, 0), s, len, SV_GMAGIC | SV_SMAGIC);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_catsv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, sv2");
    Tarq_sv_catsv_flags(arg(ax, 0), arg(ax, 1), SV_GMAGIC | SV_SMAGIC);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setiv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, iv");
    const IV iv = iv_of(arg(ax, 1));
    Tarq_sv_setiv_mg(arg(ax, 0), iv);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setnv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, nv");
    const NV nv = nv_of(arg(ax, 1));
    Tarq_sv_setnv_mg(arg(ax, 0), nv);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setpv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, pv");
    const char *s = pv_of(arg(ax, 1), NULL);
    Tarq_sv_setpv_mg(arg(ax, 0), s);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setpvn_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, sv2");
    STRLEN len;
    const char *s = pv_of(arg(ax, 1), &len);
    Tarq_sv_setpvn_mg(arg(ax, 0), s, len);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setsv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, sv2");
    Tarq_sv_setsv_mg(arg(ax, 0), arg(ax, 1));
    Tarq_xs_return_empty(ax);
}

static void XS_sv_setuv_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, uv");
    const UV uv = uv_of(arg(ax, 1));
    Tarq_sv_setuv_mg(arg(ax, 0), uv);
    Tarq_xs_return_empty(ax);
}

// Hands sv a block of the interpreter's allocator holding sv2's string;
// sv owns it from then on.
static void XS_sv_usepvn_mg(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, sv2");
    STRLEN len;
    const char *s = pv_of(arg(ax, 1), &len);
    char *copy = (char *)Tarq_safesysmalloc(len + 1);
    memcpy(copy, s, len);
    copy[len] = '\0';
    Tarq_sv_usepvn_flags(arg(ax, 0), copy, len, SV_SMAGIC);
    Tarq_xs_return_empty(ax);
}

// ------------------------------------------- formatted output and display

// The "v" forms of the formatter reached the way extension code reaches
// them: a variable argument list handed on as a list pointer.
static SV *test_vnewSVpvf(const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    SV *sv = Tarq_vnewSVpvf(pat, &args);
    va_end(args);
    return sv;
}

static SV *test_sv_vcatpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vcatpvf(sv, pat, &args);
    va_end(args);
    return sv;
}

static SV *test_sv_vsetpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vsetpvf(sv, pat, &args);
    va_end(args);
    return sv;
}

static void XS_my_sprintf(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    char buf[128];
    const int n = sprintf(buf, "foo%s%d", "bar", 42);
    SV *vals[2] = {mortal_iv(n), Tarq_sv_2mortal(Tarq_newSVpv(buf, 0))};
    return_list(ax, vals, 2);
}

static void XS_my_snprintf(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    char buf[128];
    const int n = snprintf(buf, sizeof buf, "foo%s%d", "bar", 42);
    SV *vals[2] = {mortal_iv(n), Tarq_sv_2mortal(Tarq_newSVpv(buf, 0))};
    return_list(ax, vals, 2);
}

static void XS_my_strlfunc(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    char buf[8];
    SV *vals[12];
    int n = 0;
    const auto note = [&](size_t r) {
        vals[n++] = mortal_iv((IV)r);
        vals[n++] = Tarq_sv_2mortal(Tarq_newSVpv(buf, 0));
    };
    note(my_strlcpy(buf, "foo", sizeof buf));
    note(my_strlcat(buf, "bar", sizeof buf));
    note(my_strlcat(buf, "baz", sizeof buf));
    note(my_strlcpy(buf, "1234567890", sizeof buf));
    note(my_strlcpy(buf, "1234", sizeof buf));
    note(my_strlcat(buf, "567890123456", sizeof buf));
    return_list(ax, vals, n);
}

static void XS_vnewSVpvf(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(test_vnewSVpvf("%s-%d", "Tarq", 42)));
}

static void XS_sv_vcatpvf(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *copy = Tarq_newSVsv(arg(ax, 0));
    Tarq_xs_result(ax, Tarq_sv_2mortal(test_sv_vcatpvf(copy, "%s-%d", "Tarq", 42)));
}

static void XS_sv_vsetpvf(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    SV *copy = Tarq_newSVsv(arg(ax, 0));
    Tarq_xs_result(ax, Tarq_sv_2mortal(test_sv_vsetpvf(copy, "%s-%d", "Tarq", 42)));
}

// The appenders and setters with set magic, on the caller's variable;
// their spellings differ only in the text and number they format.
static void format_in_place(CV *cv, bool set, const char *text, int number)
{
    const I32 ax = args(cv, 1, "sv");
    if (set)
        Tarq_sv_setpvf_mg(arg(ax, 0), "%s-%d", text, number);
    else
        Tarq_sv_catpvf_mg(arg(ax, 0), "%s-%d", text, number);
    Tarq_xs_return_empty(ax);
}

static void XS_sv_catpvf_mg(CV *cv) { format_in_place(cv, false, "Tarq", 42); }
static void XS_Tarq_sv_catpvf_mg(CV *cv) { format_in_place(cv, false, "-Tarq", 43); }
static void XS_sv_catpvf_mg_nocontext(CV *cv) { format_in_place(cv, false, "-Tarq", 44); }
static void XS_sv_setpvf_mg(CV *cv) { format_in_place(cv, true, DSHIM_TEST_WORD, 42); }
static void XS_Tarq_sv_setpvf_mg(CV *cv) { format_in_place(cv, true, "foo", 43); }
static void XS_sv_setpvf_mg_nocontext(CV *cv) { format_in_place(cv, true, "bar", 44); }

static void XS_SVf(CV *cv)
{
    const I32 ax = args(cv, 1, "x");
    SV *v = Tarq_sv_2mortal(Tarq_newSVpvf("[%-p]", (void *)arg(ax, 0)));
    return_list(ax, &v, 1);
}

static void XS_pv_escape_can_unicode(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *v = &TQ_sv_yes;
    return_list(ax, &v, 1);
}

// Each call pushes its destination, then a copy of the text it returned.
static void XS_pv_pretty(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    static const char uni1[] = "\x4E\xC3\xBD\x20\x42\x61\x74\x74\x65\x72\xC3\xAD";
    static const char uni2[] = "\xC3\x81\x67\xC3\xA6\x74\x69\x73\x20\x42\x79\x72\x6A\x75\x6E";
    struct call {
        const char *text;
        STRLEN len, max;
        const char *start, *end;
        U32 flags;
    };
    static const call calls[] = {
        {"foobarbaz", 9, 40, NULL, NULL, 0},
        {"pv_p\retty\n", 10, 40, "left", "right", PV_PRETTY_LTGT},
        {uni1, 12, 20, NULL, NULL, PV_ESC_UNI_DETECT},
        {uni2, 15, 18, NULL, NULL, PV_ESC_UNI_DETECT | PV_PRETTY_ELLIPSES},
    };
    SV *vals[8];
    int n = 0;
    for (const call &c : calls) {
        SV *d = Tarq_sv_newmortal();
        vals[n++] = d;
        const char *r = Tarq_pv_pretty(d, c.text, c.len, c.max, c.start, c.end, c.flags);
        vals[n++] = Tarq_sv_2mortal(Tarq_newSVpv(r, 0));
    }
    return_list(ax, vals, n);
}

static void XS_pv_display(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    static const char with_nul[] = "foob\0rbaz";
    SV *vals[4];
    SV *d = Tarq_sv_newmortal();
    vals[0] = d;
    vals[1] = Tarq_sv_2mortal(Tarq_newSVpv(Tarq_pv_display(d, with_nul, 9, 10, 20), 0));
    d = Tarq_sv_newmortal();
    vals[2] = d;
    vals[3] = Tarq_sv_2mortal(Tarq_newSVpv(Tarq_pv_display(d, "pv_display", 10, 11, 5), 0));
    return_list(ax, vals, 4);
}

static void XS_croak_NVgf(CV *cv)
{
    const I32 ax = args(cv, 1, "num");
    Tarq_croak("%.20g\n", nv_of(arg(ax, 0)));
}

// ------------------------------------------ number parsing, stack macros

static void XS_grok_number(CV *cv)
{
    const I32 ax = args(cv, 1, "string");
    STRLEN len;
    const char *s = pv_of(arg(ax, 0), &len);
    UV value = 0;
    if (!Tarq_grok_number(s, len, &value)) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    Tarq_xs_return_uv(ax, value);
}

// The digit-string parsers with the options word starting at 0 and no
// place for an overflowing value.
static void grok_digits(CV *cv, UV (*parser)(const char *, STRLEN *, I32 *, NV *))
{
    const I32 ax = args(cv, 1, "string");
    STRLEN len;
    const char *s = pv_of(arg(ax, 0), &len);
    I32 flags = 0;
    const UV r = parser(s, &len, &flags, NULL);
    Tarq_xs_return_uv(ax, r);
}

static void XS_grok_bin(CV *cv) { grok_digits(cv, Tarq_grok_bin); }
static void XS_grok_hex(CV *cv) { grok_digits(cv, Tarq_grok_hex); }
static void XS_grok_oct(CV *cv) { grok_digits(cv, Tarq_grok_oct); }
static void XS_Tarq_grok_number(CV *cv) { XS_grok_number(cv); }
static void XS_Tarq_grok_bin(CV *cv) { grok_digits(cv, Tarq_grok_bin); }
static void XS_Tarq_grok_hex(CV *cv) { grok_digits(cv, Tarq_grok_hex); }
static void XS_Tarq_grok_oct(CV *cv) { grok_digits(cv, Tarq_grok_oct); }

static void XS_iv_size(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, IVSIZE == sizeof(IV));
}

static void XS_uv_size(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, UVSIZE == sizeof(UV));
}

static void XS_iv_type(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, sizeof(int64_t) == sizeof(IV));
}

static void XS_uv_type(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, sizeof(uint64_t) == sizeof(UV));
}

static void XS_G_SCALAR(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, G_SCALAR);
}

static void XS_G_ARRAY(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, G_ARRAY);
}

static void XS_G_DISCARD(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_iv(ax, G_DISCARD);
}

// The target is taken first, then the stack pointer goes back to the
// frame's base before the push.
static void XS_prepush(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    SV *const targ = Tarq_xs_target();
    SV **sp = TQ_stack_base + ax - 1;
    Tarq_sv_setiv(targ, 42);
    SvSETMAGIC(targ);
    XPUSHs(targ);
    TQ_stack_sp = sp;
}

// Three new mortals: with one growth of the stack for all (grow_each
// false) or one growth before each push.
static void push_three(I32 ax, SV *a, SV *b, SV *c, bool grow_each)
{
    SV **sp = TQ_stack_base + ax - 1;
    if (grow_each) {
        XPUSHs(a);
        XPUSHs(b);
        XPUSHs(c);
    } else {
        EXTEND(sp, 3);
        PUSHs(a);
        PUSHs(b);
        PUSHs(c);
    }
    TQ_stack_sp = sp;
}

static SV *mortal_nv(NV nv)
{
    SV *sv = Tarq_sv_newmortal();
    Tarq_sv_setnv(sv, nv);
    return sv;
}

static SV *mortal_set_iv(IV iv)
{
    SV *sv = Tarq_sv_newmortal();
    Tarq_sv_setiv(sv, iv);
    return sv;
}

static SV *mortal_uv(UV uv)
{
    SV *sv = Tarq_sv_newmortal();
    Tarq_sv_setuv(sv, uv);
    return sv;
}

static void push_s(CV *cv, bool grow_each)
{
    const I32 ax = args(cv, 0, "");
    push_three(ax, Tarq_sv_2mortal(Tarq_newSVpv("foo", 0)), Tarq_sv_2mortal(Tarq_newSVpv("bar13", 3)),
               mortal_iv(42), grow_each);
}

static void push_p(CV *cv, bool grow_each)
{
    const I32 ax = args(cv, 0, "");
    push_three(ax, Tarq_newSVpvn_flags("one", 3, SVs_TEMP), Tarq_newSVpvn_flags("two", 3, SVs_TEMP),
               Tarq_newSVpvn_flags("three", 5, SVs_TEMP), grow_each);
}

static void push_n(CV *cv, bool grow_each)
{
    const I32 ax = args(cv, 0, "");
    push_three(ax, mortal_nv(0.5), mortal_nv(-0.25), mortal_nv(0.125), grow_each);
}

static void push_i(CV *cv, bool grow_each)
{
    const I32 ax = args(cv, 0, "");
    push_three(ax, mortal_set_iv(-1), mortal_set_iv(2), mortal_set_iv(-3), grow_each);
}

static void push_u(CV *cv, bool grow_each)
{
    const I32 ax = args(cv, 0, "");
    push_three(ax, mortal_uv(1), mortal_uv(2), mortal_uv(3), grow_each);
}

static void XS_mPUSHs(CV *cv) { push_s(cv, false); }
static void XS_mPUSHp(CV *cv) { push_p(cv, false); }
static void XS_mPUSHn(CV *cv) { push_n(cv, false); }
static void XS_mPUSHi(CV *cv) { push_i(cv, false); }
static void XS_mPUSHu(CV *cv) { push_u(cv, false); }
static void XS_mXPUSHs(CV *cv) { push_s(cv, true); }
static void XS_mXPUSHp(CV *cv) { push_p(cv, true); }
static void XS_mXPUSHn(CV *cv) { push_n(cv, true); }
static void XS_mXPUSHi(CV *cv) { push_i(cv, true); }
static void XS_mXPUSHu(CV *cv) { push_u(cv, true); }

static void XS_PUSHu(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_uv(ax, 42);
}

static void XS_XPUSHu(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_return_uv(ax, 43);
}

static void XS_XSRETURN_UV(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVuv(42)));
}

static void XS_xsreturn(CV *cv)
{
    const I32 ax = args(cv, 1, "two");
    const IV two = iv_of(arg(ax, 0));
    SV *vals[2] = {Tarq_newSVpvn_flags("test1", 5, SVs_TEMP), NULL};
    if (two)
        vals[1] = Tarq_newSVpvn_flags("test2", 5, SVs_TEMP);
    return_list(ax, vals, two ? 2 : 1);
}

// The magnitude computed unsigned, so IV_MIN wraps to itself instead of
// overflowing.
static void XS_TARQ_ABS(CV *cv)
{
    const I32 ax = args(cv, 1, "a");
    const IV a = iv_of(arg(ax, 0));
    Tarq_xs_return_iv(ax, (IV)(a < 0 ? (UV)0 - (UV)a : (UV)a));
}

// These two take their argument as given, extra ones included; a call
// without any is refused, since there is no argument slot to read.
static void XS_dXSTARG(CV *cv)
{
    SV *const targ = Tarq_xs_target();
    const I32 ax = Tarq_xs_args(cv, 1, -1, "iv", NULL);
    const IV iv = iv_of(arg(ax, 0));
    Tarq_sv_setiv(targ, (IV)((UV)iv + 1));
    SvSETMAGIC(targ);
    Tarq_xs_result(ax, targ);
}

static void XS_dAXMARK(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, -1, "iv", NULL);
    const IV iv = iv_of(arg(ax, 0));
    Tarq_xs_result(ax, mortal_iv((IV)((UV)iv - 1)));
}

// ------------------------------------------ calls, evaluation, exceptions

// Leaves a mortal count after the values a call left on the stack.
static void push_count(I32 count)
{
    xpush(mortal_iv(count));
}

static void XS_eval_sv(CV *cv)
{
    const I32 ax = args(cv, 2, "sv, flags");
    const I32 flags = (I32)iv_of(arg(ax, 1));
    SV *const sv = arg(ax, 0);
    TQ_stack_sp = TQ_stack_base + ax - 1;
    push_count(Tarq_eval_sv(sv, flags));
}

static void XS_eval_pv(CV *cv)
{
    const I32 ax = args(cv, 2, "p, croak_on_error");
    const I32 croak_on_error = (I32)iv_of(arg(ax, 1));
    const char *p = pv_of(arg(ax, 0), NULL);
    TQ_stack_sp = TQ_stack_base + ax - 1;
    SV *const r = Tarq_eval_pv(p, croak_on_error);
    xpush(r);
}

// The calls whose code, name or method comes first and flags second: the
// remaining arguments move down two slots to become the called code's
// arguments, after a mark at this function's frame base.
enum class call_kind { sv, pv, method, sv_method };

static void call_sequence(CV *cv, call_kind kind, const char *params)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, -1, params, &items);
    Tarq_xs_hold_args(ax, items);
    I32 flags = (I32)iv_of(arg(ax, 1));
    SV *const what = arg(ax, 0);
    const char *name = kind == call_kind::pv || kind == call_kind::method ? pv_of(what, NULL) : NULL;
    SV **const base = TQ_stack_base + ax;
    for (I32 i = 0; i < items - 2; i++)
        base[i] = base[i + 2];
    PUSHMARK(base - 1);
    TQ_stack_sp = base - 1 + (items - 2);
    I32 count;
    switch (kind) {
    case call_kind::sv:
        count = Tarq_call_sv(what, flags);
        break;
    case call_kind::sv_method:
        count = Tarq_call_sv(what, flags | G_METHOD);
        break;
    case call_kind::pv:
        count = Tarq_call_pv(name, flags);
        break;
    default:
        count = Tarq_call_method(name, flags);
        break;
    }
    push_count(count);
}

static void XS_call_sv(CV *cv) { call_sequence(cv, call_kind::sv, "sv, flags, ..."); }
static void XS_call_pv(CV *cv) { call_sequence(cv, call_kind::pv, "subname, flags, ..."); }
static void XS_call_method(CV *cv) { call_sequence(cv, call_kind::method, "methname, flags, ..."); }
static void XS_call_sv_G_METHOD(CV *cv) { call_sequence(cv, call_kind::sv_method, "sv, flags, ..."); }

static void XS_call_argv(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, -1, "subname, flags, ...", &items);
    Tarq_xs_hold_args(ax, items);
    const char *subname = pv_of(arg(ax, 0), NULL);
    const I32 flags = (I32)iv_of(arg(ax, 1));
    if (items > 8) {
        Tarq_xs_result(ax, &TQ_sv_undef);
        return;
    }
    char *argv[7];
    I32 n = 0;
    for (I32 i = 2; i < items; i++)
        argv[n++] = (char *)pv_of(arg(ax, i), NULL);
    argv[n] = NULL;
    TQ_stack_sp = TQ_stack_base + ax - 1;
    push_count(Tarq_call_argv(subname, flags, argv));
}

// The loader takes over the name and version it is given, and marks them
// as constants of the code it compiles: it gets copies, so the caller's
// values stay as they are.  An undefined version stands for none; a name
// is required.  No import list follows.
static void XS_load_module(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 3, -1, "flags, name, version, ...", NULL);
    const U32 flags = (U32)uv_of(arg(ax, 0));
    SV *const name = arg(ax, 1);
    SV *const version = arg(ax, 2);
    if (!SvOK(name))
        Tarq_croak("load_module: name is undefined");
    Tarq_load_module(flags, Tarq_newSVsv(name), SvOK(version) ? Tarq_newSVsv(version) : NULL, (SV *)NULL);
    Tarq_xs_return_empty(ax);
}

static void XS_exception(CV *cv)
{
    const I32 ax = args(cv, 1, "throw_e");
    const int r = exception((int)iv_of(arg(ax, 0)));
    Tarq_xs_return_iv(ax, r);
}

static void XS_with_THX_arg(CV *cv)
{
    const I32 ax = args(cv, 1, "error");
    Tarq_croak("%s", pv_of(arg(ax, 0), NULL));
}

static void XS_no_THX_arg(CV *cv)
{
    const I32 ax = args(cv, 1, "sv");
    Tarq_xs_return_iv(ax, Tarq_sv_2iv_flags(arg(ax, 0), SV_GMAGIC) + 1);
}

// Runs the op function of type straight from the op-function table on a
// copy of the string (its characters: a UTF-8 string stays one).  The op runs as an op of this function's own, with
// a one-slot pad for its target, so that it never writes into a slot of
// the calling sub's pad; both come back when the scope closes.
static void call_op_function(CV *cv, int type)
{
    const I32 ax = args(cv, 1, "string");
    SV *const string = arg(ax, 0);
    const char *s = pv_of(string, NULL);
    SV *const copy = Tarq_sv_2mortal(Tarq_newSVpv(s, 0));
    if (SvUTF8(string))
        SvUTF8_on(copy);
    TQ_stack_sp = TQ_stack_base + ax - 1;
    xpush(copy);
    SV *pad[1] = {Tarq_sv_newmortal()};
    OP op{};
    op.type = (U16)type;
    op.ppaddr = TQ_ppaddr[type];
    Tarq_push_scope();
    SAVEVPTR(TQ_op);
    SAVEVPTR(TQ_curpad);
    TQ_op = &op;
    TQ_curpad = pad;
    (void)TQ_ppaddr[type](&op);
    Tarq_pop_scope();
    Tarq_xs_result(ax, *TQ_stack_sp);
}

static void XS_Tarq_ppaddr_t(CV *cv) { call_op_function(cv, OP_LC); }
static void XS_TQ_ppaddr(CV *cv) { call_op_function(cv, OP_UC); }

// ------------------------------------- symbol tables, special variables

static void XS_gv_fetchpvn_flags(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    static const char name[] = "Devel::Shimkit::VERSION";
    GV *gv = Tarq_gv_fetchpvn_flags(name, sizeof name - 1, 0, SVt_PV);
    Tarq_xs_result(ax, gv ? Tarq_sv_2mortal(Tarq_newRV((SV *)gv)) : &TQ_sv_undef);
}

static void XS_gv_fetchpvs(CV *cv)
{
    XS_gv_fetchpvn_flags(cv);
}

static void XS_gv_stashpvs(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    static const char name[] = "Devel::Shimkit";
    HV *stash = Tarq_gv_stashpvn(name, sizeof name - 1, 0);
    Tarq_xs_result(ax, stash ? Tarq_sv_2mortal(Tarq_newRV((SV *)stash)) : &TQ_sv_undef);
}

static void XS_gv_stashpvn(CV *cv)
{
    const I32 ax = args(cv, 2, "name, create");
    const I32 create = (I32)iv_of(arg(ax, 1));
    const char *name = pv_of(arg(ax, 0), NULL);
    Tarq_xs_return_iv(ax, Tarq_gv_stashpvn(name, (U32)strlen(name), create) != NULL);
}

// get_sv, get_av, get_hv and get_cv: whether the lookup found (or made)
// the variable.
enum class get_kind { sv, av, hv, cv };

static void get_variable(CV *cv, get_kind kind)
{
    const I32 ax = args(cv, 2, "name, create");
    const I32 create = (I32)iv_of(arg(ax, 1));
    const char *name = pv_of(arg(ax, 0), NULL);
    const void *r;
    switch (kind) {
    case get_kind::sv:
        r = Tarq_get_sv(name, create);
        break;
    case get_kind::av:
        r = Tarq_get_av(name, create);
        break;
    case get_kind::hv:
        r = Tarq_get_hv(name, create);
        break;
    default:
        r = Tarq_get_cv(name, create);
        break;
    }
    Tarq_xs_return_iv(ax, r != NULL);
}

static void XS_get_sv(CV *cv) { get_variable(cv, get_kind::sv); }
static void XS_get_av(CV *cv) { get_variable(cv, get_kind::av); }
static void XS_get_hv(CV *cv) { get_variable(cv, get_kind::hv); }
static void XS_get_cv(CV *cv) { get_variable(cv, get_kind::cv); }

// A missing key gives undef.
static void XS_hv_fetchs(CV *cv)
{
    const I32 ax = args(cv, 1, "hv");
    HV *hv = hash_ref(arg(ax, 0));
    SV **svp = (SV **)Tarq_hv_common(hv, NULL, "hv_fetchs", 9, 0, HV_FETCH_JUST_SV, NULL, 0);
    SV *v = svp && *svp ? Tarq_sv_mortalcopy(*svp) : &TQ_sv_undef;
    return_list(ax, &v, 1);
}

// The hash takes the value itself (one more reference on it); when the
// store gives no slot (a tied hash keeps its own copy) that reference is
// dropped again.
static void XS_hv_stores(CV *cv)
{
    const I32 ax = args(cv, 2, "hv, sv");
    HV *hv = hash_ref(arg(ax, 0));
    SV *sv = SvREFCNT_inc(arg(ax, 1));
    if (!Tarq_hv_common(hv, NULL, "hv_stores", 9, 0, HV_FETCH_ISSTORE | HV_FETCH_JUST_SV, sv, 0))
        SvREFCNT_dec(sv);
    Tarq_xs_return_empty(ax);
}

static void XS_HvNAME_get(CV *cv)
{
    const I32 ax = args(cv, 1, "hv");
    HV *hv = hash_ref(arg(ax, 0));
    Tarq_xs_return_pv(ax, HvNAME_get(hv));
}

static void XS_HvNAMELEN_get(CV *cv)
{
    const I32 ax = args(cv, 1, "hv");
    HV *hv = hash_ref(arg(ax, 0));
    Tarq_xs_return_iv(ax, HvNAMELEN_get(hv));
}

static GV *gv_test(void)
{
    static const char name[] = "Devel::Shimkit::GvTest";
    return Tarq_gv_fetchpvn_flags(name, sizeof name - 1, GV_ADDMULTI, SVt_PVGV);
}

static void XS_GvSVn(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    GV *gv = gv_test();
    Tarq_xs_return_iv(ax, GvSVn(gv) != NULL);
}

static void XS_isGV_with_GP(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    GV *gv = gv_test();
    IV score = 0;
    if (isGV_with_GP(gv))
        score++;
    if (SvTYPE(&TQ_sv_undef) != SVt_PVGV)
        score++;
    Tarq_xs_return_iv(ax, score);
}

static void XS_DEFSV(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVsv(GvSVn(TQ_defgv))));
}

// $_ before, inside and after a scope that localises the slot.  The value
// put in the slot is mortal: the scope's end only puts the old pointer
// back.
static void XS_DEFSV_modify(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    TQ_stack_sp = TQ_stack_base + ax - 1;
    xpush(Tarq_sv_mortalcopy(GvSVn(TQ_defgv)));
    Tarq_push_scope();
    (void)GvSVn(TQ_defgv);
    SAVESPTR(GvSV(TQ_defgv));
    GvSV(TQ_defgv) = Tarq_sv_2mortal(Tarq_newSVpvn("DEFSV", 5));
    xpush(Tarq_sv_mortalcopy(GvSVn(TQ_defgv)));
    Tarq_pop_scope();
    xpush(Tarq_sv_mortalcopy(GvSVn(TQ_defgv)));
}

// The inline truth test of $@, looking at the value and its body through
// the scratch slots.
static void XS_ERRSV(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    bool r;
    TQ_Sv = GvSVn(TQ_errgv);
    if (!TQ_Sv) {
        r = false;
    } else if (SvPOK(TQ_Sv)) {
        TQ_Xpv = (XPV *)SvANY(TQ_Sv);
        r = TQ_Xpv && (TQ_Xpv->xpv_cur > 1 || (TQ_Xpv->xpv_cur == 1 && *SvPVX(TQ_Sv) != '0'));
    } else if (SvIOK(TQ_Sv)) {
        r = SvIVX(TQ_Sv) != 0;
    } else if (SvNOK(TQ_Sv)) {
        r = SvNVX(TQ_Sv) != 0.0;
    } else {
        r = Tarq_sv_2bool(TQ_Sv);
    }
    Tarq_xs_return_iv(ax, r);
}

// The $_ in effect: a lexical one visible at the current statement, else
// the global one (also for a $_ declared with our).
static void XS_UNDERBAR(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    const PADOFFSET off = Tarq_find_rundefsvoffset();
    SV *underbar;
    bool global = off == NOT_IN_PAD;
    if (!global && TQ_comppad_name && (SSize_t)off <= AvFILLp(TQ_comppad_name)) {
        SV **namep = Tarq_av_fetch(TQ_comppad_name, (SSize_t)off, 0);
        if (namep && *namep && SvPAD_OUR(*namep))
            global = true;
    }
    underbar = global ? GvSVn(TQ_defgv) : PAD_SV(off);
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVsv(underbar)));
}

static void XS_CopSTASHPV(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    HV *stash = TQ_curcop->stash;
    Tarq_xs_return_pv(ax, stash ? HvNAME_get(stash) : NULL);
}

static void XS_CopFILE(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    GV *gv = TQ_curcop->filegv;
    SV *file = gv && GvGP(gv) ? GvSV(gv) : NULL;
    Tarq_xs_return_pv(ax, file && SvPOK(file) ? SvPVX_const(file) : NULL);
}

// ------------------------- interpreter variables, parser variables, warnings

static void XS_TQ_sv_undef(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVsv(&TQ_sv_undef)));
}

static void XS_TQ_sv_yes(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVsv(&TQ_sv_yes)));
}

static void XS_TQ_sv_no(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVsv(&TQ_sv_no)));
}

static void XS_TQ_na(CV *cv)
{
    const I32 ax = args(cv, 1, "string");
    TQ_na = strlen(pv_of(arg(ax, 0), NULL));
    Tarq_xs_return_iv(ax, (IV)TQ_na);
}

static void XS_TQ_Sv(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    TQ_Sv = Tarq_newSVpv(DSHIM_TEST_WORD, 0);
    Tarq_xs_result(ax, Tarq_sv_2mortal(TQ_Sv));
}

static void XS_TQ_tokenbuf(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, mortal_iv((signed char)TQ_tokenbuf[0]));
}

static void XS_TQ_parser(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, mortal_iv(TQ_parser != NULL));
}

static void XS_TQ_hexdigit(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVpv(TQ_hexdigit, 0)));
}

static void XS_TQ_hints(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_xs_result(ax, mortal_iv((IV)TQ_hints));
}

// Reads a parser variable, writes it back, and answers whether the field
// used has an address (always).
#define DSHIM_ROUND_TRIP(var)                 \
    do {                                      \
        auto value = var;                     \
        var = value;                          \
        xpush(mortal_iv(&(var) != NULL));     \
    } while (0)

static void XS_other_variables(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    // Interpreter variables extension code names through the header:
    // every one has an address.
    const void *const vars[24] = {
        &TQ_sv_undef, &TQ_sv_yes, &TQ_sv_no, &TQ_sv_placeholder, &TQ_na, &TQ_Sv, &TQ_Xpv, &TQ_hints,
        &TQ_signals, &TQ_hash_seed, &TQ_hexdigit, &TQ_defgv, &TQ_errgv, &TQ_curcop, &TQ_curpad,
        &TQ_comppad_name, &TQ_op, &TQ_stack_base, &TQ_stack_sp, &TQ_stack_max, &TQ_markstack_ptr,
        &TQ_top_env, &TQ_statusvalue, &TQ_parser,
    };
    TQ_stack_sp = TQ_stack_base + ax - 1;
    for (const void *v : vars)
        xpush(mortal_iv(v != NULL));
    DSHIM_ROUND_TRIP(TQ_expect);
    DSHIM_ROUND_TRIP(TQ_copline);
    DSHIM_ROUND_TRIP(TQ_rsfp);
    DSHIM_ROUND_TRIP(TQ_rsfp_filters);
    DSHIM_ROUND_TRIP(TQ_linestr);
    DSHIM_ROUND_TRIP(TQ_bufptr);
    DSHIM_ROUND_TRIP(TQ_bufend);
    DSHIM_ROUND_TRIP(TQ_lex_state);
    DSHIM_ROUND_TRIP(TQ_lex_stuff);
    DSHIM_ROUND_TRIP(TQ_error_count);
    DSHIM_ROUND_TRIP(TQ_in_my);
    DSHIM_ROUND_TRIP(TQ_in_my_stash);
}

static void XS_no_dummy_parser_vars(CV *cv)
{
    const I32 ax = args(cv, 1, "check");
    const int r = no_dummy_parser_vars((int)iv_of(arg(ax, 0)));
    Tarq_xs_return_iv(ax, r);
}

static void XS_dummy_parser_warning(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    const int r = dummy_parser_warning();
    Tarq_xs_return_iv(ax, r);
}

static void XS_warner(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_warner(packWARN(WARN_MISC), "warner %s:%d", "bar", 42);
    Tarq_xs_return_empty(ax);
}

static void XS_Tarq_warner(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_warner(packWARN(WARN_MISC), "Tarq_warner %s:%d", "bar", 42);
    Tarq_xs_return_empty(ax);
}

static void XS_Tarq_warner_nocontext(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    Tarq_warner(packWARN(WARN_MISC), "Tarq_warner_nocontext %s:%d", "bar", 42);
    Tarq_xs_return_empty(ax);
}

static void XS_ckWARN(CV *cv)
{
    const I32 ax = args(cv, 0, "");
    if (Tarq_ckwarn(packWARN(WARN_MISC)))
        Tarq_warner(packWARN(WARN_MISC), "ckWARN %s:%d", "bar", 42);
    Tarq_xs_return_empty(ax);
}

// ------------------------------------------------------------------- boot

namespace {

#define DSHIM_FN(n) {"Devel::Shimkit::" #n, XS_##n, NULL, 0}

// In the order the boot registers them.
const Tarq_xs_fn functions[] = {
    DSHIM_FN(checkmem), DSHIM_FN(GvSVn), DSHIM_FN(isGV_with_GP), DSHIM_FN(newSVpvn),
    DSHIM_FN(newSVpvn_flags), DSHIM_FN(newSVpvn_utf8), DSHIM_FN(croak_NVgf),
    DSHIM_FN(MY_CXT_1), DSHIM_FN(MY_CXT_2), DSHIM_FN(MY_CXT_CLONE),
    DSHIM_FN(newRV_inc_REFCNT), DSHIM_FN(newRV_noinc_REFCNT),
    DSHIM_FN(call_newCONSTSUB_1), DSHIM_FN(call_newCONSTSUB_2), DSHIM_FN(call_newCONSTSUB_3),
    DSHIM_FN(my_sprintf), DSHIM_FN(vnewSVpvf), DSHIM_FN(sv_vcatpvf), DSHIM_FN(sv_vsetpvf),
    DSHIM_FN(sv_catpvf_mg), DSHIM_FN(Tarq_sv_catpvf_mg), DSHIM_FN(sv_catpvf_mg_nocontext),
    DSHIM_FN(sv_setpvf_mg), DSHIM_FN(Tarq_sv_setpvf_mg), DSHIM_FN(sv_setpvf_mg_nocontext),
    DSHIM_FN(iv_size), DSHIM_FN(uv_size), DSHIM_FN(iv_type), DSHIM_FN(uv_type), DSHIM_FN(grok_number),
    DSHIM_FN(grok_bin), DSHIM_FN(grok_hex), DSHIM_FN(grok_oct), DSHIM_FN(Tarq_grok_number),
    DSHIM_FN(Tarq_grok_bin), DSHIM_FN(Tarq_grok_hex), DSHIM_FN(Tarq_grok_oct),
    DSHIM_FN(newSVpvs), DSHIM_FN(newSVpvs_flags), DSHIM_FN(sv_catpvs), DSHIM_FN(sv_setpvs),
    DSHIM_FN(hv_fetchs), DSHIM_FN(hv_stores), DSHIM_FN(gv_fetchpvn_flags), DSHIM_FN(gv_fetchpvs),
    DSHIM_FN(gv_stashpvs),
    DSHIM_FN(no_THX_arg), DSHIM_FN(with_THX_arg),
    DSHIM_FN(mPUSHs), DSHIM_FN(mPUSHp), DSHIM_FN(mPUSHn), DSHIM_FN(mPUSHi), DSHIM_FN(mPUSHu),
    DSHIM_FN(mXPUSHs), DSHIM_FN(mXPUSHp), DSHIM_FN(mXPUSHn), DSHIM_FN(mXPUSHi), DSHIM_FN(mXPUSHu),
    DSHIM_FN(G_SCALAR), DSHIM_FN(G_ARRAY), DSHIM_FN(G_DISCARD),
    DSHIM_FN(eval_sv), DSHIM_FN(eval_pv), DSHIM_FN(call_sv), DSHIM_FN(call_pv), DSHIM_FN(call_argv),
    DSHIM_FN(call_method), DSHIM_FN(call_sv_G_METHOD), DSHIM_FN(load_module),
    DSHIM_FN(ptrtests),
    DSHIM_FN(gv_stashpvn), DSHIM_FN(get_sv), DSHIM_FN(get_av), DSHIM_FN(get_hv), DSHIM_FN(get_cv),
    DSHIM_FN(xsreturn),
    DSHIM_FN(boolSV),
    DSHIM_FN(DEFSV), DSHIM_FN(DEFSV_modify), DSHIM_FN(ERRSV), DSHIM_FN(UNDERBAR),
    DSHIM_FN(prepush), DSHIM_FN(TARQ_ABS),
    DSHIM_FN(SVf),
    DSHIM_FN(Tarq_ppaddr_t),
    DSHIM_FN(SvREFCNT), DSHIM_FN(sv_setuv), DSHIM_FN(newSVuv), DSHIM_FN(sv_2uv), DSHIM_FN(SvUVx),
    DSHIM_FN(XSRETURN_UV), DSHIM_FN(PUSHu), DSHIM_FN(XPUSHu),
    DSHIM_FN(sv_catpv_mg), DSHIM_FN(sv_catpvn_mg), DSHIM_FN(sv_catsv_mg), DSHIM_FN(sv_setiv_mg),
    DSHIM_FN(sv_setnv_mg), DSHIM_FN(sv_setpv_mg), DSHIM_FN(sv_setpvn_mg), DSHIM_FN(sv_setsv_mg),
    DSHIM_FN(sv_setuv_mg), DSHIM_FN(sv_usepvn_mg),
    DSHIM_FN(SvVSTRING_mg), DSHIM_FN(sv_magic_portable),
    DSHIM_FN(exception),
    DSHIM_FN(compare_TQ_signals),
    DSHIM_FN(TQ_sv_undef), DSHIM_FN(TQ_sv_yes), DSHIM_FN(TQ_sv_no), DSHIM_FN(TQ_na), DSHIM_FN(TQ_Sv),
    DSHIM_FN(TQ_tokenbuf), DSHIM_FN(TQ_parser), DSHIM_FN(TQ_hexdigit), DSHIM_FN(TQ_hints),
    DSHIM_FN(TQ_ppaddr),
    DSHIM_FN(other_variables), DSHIM_FN(no_dummy_parser_vars), DSHIM_FN(dummy_parser_warning),
    DSHIM_FN(HvNAME_get), DSHIM_FN(HvNAMELEN_get),
    DSHIM_FN(my_snprintf), DSHIM_FN(my_strlfunc), DSHIM_FN(pv_escape_can_unicode), DSHIM_FN(pv_pretty),
    DSHIM_FN(pv_display),
    DSHIM_FN(TestSvUV_set), DSHIM_FN(TestSvPVX_const), DSHIM_FN(TestSvPVX_mutable),
    DSHIM_FN(TestSvSTASH_set),
    DSHIM_FN(CopSTASHPV), DSHIM_FN(CopFILE),
    DSHIM_FN(newSVpvn_share),
    DSHIM_FN(SvPVbyte), DSHIM_FN(SvPV_nolen), DSHIM_FN(SvPV_const), DSHIM_FN(SvPV_mutable),
    DSHIM_FN(SvPV_flags), DSHIM_FN(SvPV_flags_const), DSHIM_FN(SvPV_flags_const_nolen),
    DSHIM_FN(SvPV_flags_mutable), DSHIM_FN(SvPV_force), DSHIM_FN(SvPV_force_nolen),
    DSHIM_FN(SvPV_force_mutable), DSHIM_FN(SvPV_force_nomg), DSHIM_FN(SvPV_force_nomg_nolen),
    DSHIM_FN(SvPV_force_flags), DSHIM_FN(SvPV_force_flags_nolen), DSHIM_FN(SvPV_force_flags_mutable),
    DSHIM_FN(SvPV_nolen_const), DSHIM_FN(SvPV_nomg), DSHIM_FN(SvPV_nomg_const),
    DSHIM_FN(SvPV_nomg_const_nolen), DSHIM_FN(SvPV_renew),
    DSHIM_FN(warner), DSHIM_FN(Tarq_warner), DSHIM_FN(Tarq_warner_nocontext), DSHIM_FN(ckWARN),
    DSHIM_FN(newSV_type),
    DSHIM_FN(dXSTARG), DSHIM_FN(dAXMARK),
};

static_assert(sizeof functions / sizeof functions[0] == 162, "the module registers 162 functions");

} // namespace

TQ_API void boot_Devel__Shimkit(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("3.19", 4);
    Tarq_xs_boot_fns(functions, sizeof functions / sizeof functions[0], "RealShimkit.cpp");
    my_cxt.dummy = 42;
    Tarq_xs_boot_end(ax);
}
