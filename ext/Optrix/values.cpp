// The scalar value classes of Optrix: the head of every value, the integer
// and floating-point slots (and the pad-name numbers kept in the integer
// word), the string buffer, the magic chain and blessing stash, compiled
// patterns, magic records, lvalue proxies and compiled search strings.
// Each method reads one field, after the object check has made sure the
// value is live and of a kind whose body has that field.
#include "optrix.h"

using namespace optrix;

namespace {

SV *sv_arg(CV *cv, I32 *ax, const char *name, U32 mask)
{
    *ax = Tarq_xs_args(cv, 1, 1, "sv", NULL);
    return check_sv(Tarq_xs_arg(*ax, 0), name, "sv", mask);
}

#define SV_METHOD(name, mask) \
    I32 ax;                   \
    SV *const sv = sv_arg(cv, &ax, name, mask)

// The methods that read one field: unsigned, object and signed results.
#define SV_UV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, SV_METHOD(name, mask), return_uv, expr)
#define SV_SV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, SV_METHOD(name, mask), return_sv, expr)
#define SV_IV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, SV_METHOD(name, mask), return_iv, expr)

// Kinds whose value word may be a string buffer (a reference or a glob's
// shared part takes its place, which the methods check).
constexpr U32 SVm_STRING = SVm(SVt_PV) | SVm(SVt_PVIV) | SVm(SVt_PVNV) | SVm(SVt_PVMG) | SVm(SVt_REGEXP) |
                           SVm(SVt_PVGV) | SVm(SVt_PVLV) | SVm(SVt_PVCV) | SVm(SVt_PVFM);
// Kinds with the length fields.
constexpr U32 SVm_LENGTHS = SVm_BODY & ~SVm(SVt_NV);
// Kinds a compiled search string has (it is upgraded to at least a glob).
constexpr U32 SVm_BM = SVm(SVt_PVGV) | SVm(SVt_PVLV);

// The string buffer of sv, or NULL when it has none (its kind has no
// buffer, or a reference or a glob's shared part is in its place).
const char *string_buffer(SV *sv)
{
    if (!(SVm_STRING & SVm(SvTYPE(sv))) || SvROK(sv) || isGV_with_GP(sv))
        return nullptr;
    return SvPVX_const(sv);
}

// Whether sv is a compiled search string with its 256-byte table after the
// string's terminating zero byte (short strings are compiled without one).
bool has_search_table(SV *sv)
{
    return SvVALID(sv) && string_buffer(sv) && SvLEN(sv) >= SvCUR(sv) + 257;
}

} // namespace

SV_UV_METHOD(XS_SV_SvTYPE, "Optrix::SV::SvTYPE", SVm_ANY, SvTYPE(sv))
SV_SV_METHOD(XS_SV_object_2svref, "Optrix::SV::object_2svref", SVm_ANY, Tarq_sv_2mortal(Tarq_newRV(sv)))
SV_UV_METHOD(XS_SV_REFCNT, "Optrix::SV::REFCNT", SVm_ANY, SvREFCNT(sv))
SV_UV_METHOD(XS_SV_FLAGS, "Optrix::SV::FLAGS", SVm_ANY, SvFLAGS(sv))
SV_UV_METHOD(XS_SV_POK, "Optrix::SV::POK", SVm_ANY, SvFLAGS(sv) & SVf_POK)
SV_UV_METHOD(XS_SV_ROK, "Optrix::SV::ROK", SVm_ANY, SvFLAGS(sv) & SVf_ROK)
SV_UV_METHOD(XS_SV_MAGICAL, "Optrix::SV::MAGICAL", SVm_ANY, SvFLAGS(sv) & SVs_MAGICAL)
SV_IV_METHOD(XS_IV_IV, "Optrix::IV::IV", SVm_SCALAR, SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC))
SV_IV_METHOD(XS_IV_IVX, "Optrix::IV::IVX", SVm_IV, SvIVX(sv))
SV_UV_METHOD(XS_IV_UVX, "Optrix::IV::UVX", SVm_IV, SvUVX(sv))

// needs64bits: whether the integer does not fit in 32 signed bits.
static void XS_IV_needs64bits(CV *cv)
{
    SV_METHOD("Optrix::IV::needs64bits", SVm_IV);
    const IV iv = SvIVX(sv);
    return_iv(ax, (IV)(I32)(U32)(UV)iv != iv);
}

// packiv: the integer slot, all its bytes, in network order.
static void XS_IV_packiv(CV *cv)
{
    SV_METHOD("Optrix::IV::packiv", SVm_IV);
    UV uv = SvUVX(sv);
    char buf[sizeof(UV)];
    for (int i = (int)sizeof(UV) - 1; i >= 0; i--) {
        buf[i] = (char)(uv & 0xff);
        uv >>= 8;
    }
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSVpvn(buf, sizeof buf)));
}

// RV (of the integer and the string classes): the object of the referent.
static void rv_method(CV *cv, const char *name)
{
    SV_METHOD(name, SVm_ANY);
    if (!SvROK(sv))
        Tarq_croak("argument is not SvROK");
    return_sv(ax, make_sv_object(SvRV(sv)));
}

static void XS_IV_RV(CV *cv) { rv_method(cv, "Optrix::IV::RV"); }

static void XS_NV_NV(CV *cv)
{
    SV_METHOD("Optrix::NV::NV", SVm_SCALAR);
    Tarq_xs_return_nv(ax, SvNOK(sv) ? SvNVX(sv) : Tarq_sv_2nv(sv));
}

static void XS_NV_NVX(CV *cv)
{
    SV_METHOD("Optrix::NV::NVX", SVm_BODY);
    Tarq_xs_return_nv(ax, SvNVX(sv));
}

// The two halves of a pad name's integer word: its scope range, or for a
// captured name the outer slot and the capture flags.
SV_UV_METHOD(XS_NV_COP_SEQ_RANGE_LOW, "Optrix::NV::COP_SEQ_RANGE_LOW", SVm_IV, COP_SEQ_RANGE_LOW(sv))
SV_UV_METHOD(XS_NV_COP_SEQ_RANGE_HIGH, "Optrix::NV::COP_SEQ_RANGE_HIGH", SVm_IV, COP_SEQ_RANGE_HIGH(sv))
SV_UV_METHOD(XS_NV_PARENT_PAD_INDEX, "Optrix::NV::PARENT_PAD_INDEX", SVm_IV, PARENT_PAD_INDEX(sv))
SV_UV_METHOD(XS_NV_PARENT_FAKELEX_FLAGS, "Optrix::NV::PARENT_FAKELEX_FLAGS", SVm_IV, PARENT_FAKELEX_FLAGS(sv))

// PVX: the buffer up to its first zero byte (within the buffer).
static void XS_PV_PVX(CV *cv)
{
    SV_METHOD("Optrix::PV::PVX", SVm_ANY);
    const char *const s = string_buffer(sv);
    if (!s) {
        return_sv(ax, &TQ_sv_undef);
        return;
    }
    const STRLEN bound = SvLEN(sv) ? SvLEN(sv) : SvCUR(sv);
    const char *const nul = (const char *)memchr(s, 0, bound);
    return_pvn(ax, s, nul ? (STRLEN)(nul - s) : bound);
}

static void XS_PV_RV(CV *cv) { rv_method(cv, "Optrix::PV::RV"); }

// PV: the string as stored: CUR bytes, or up to the first zero byte of a
// buffer shorter than its claimed length (a pad name's).
static void XS_PV_PV(CV *cv)
{
    SV_METHOD("Optrix::PV::PV", SVm_ANY);
    SV *const r = Tarq_sv_newmortal();
    const char *const s = SvPOK(sv) ? string_buffer(sv) : nullptr;
    if (s) {
        STRLEN len = SvCUR(sv);
        if (SvLEN(sv) && len >= SvLEN(sv)) {
            const char *const nul = (const char *)memchr(s, 0, SvLEN(sv));
            len = nul ? (STRLEN)(nul - s) : SvLEN(sv);
        }
        Tarq_sv_setpvn(r, s, len);
        if (SvUTF8(sv))
            SvUTF8_on(r);
    }
    return_sv(ax, r);
}

// PVBM: the string, followed by its zero byte and search table when it
// has one.
static void XS_PV_PVBM(CV *cv)
{
    SV_METHOD("Optrix::PV::PVBM", SVm_ANY);
    const char *const s = string_buffer(sv);
    STRLEN len = s ? SvCUR(sv) : 0;
    if (s && has_search_table(sv))
        len += 257;
    return_sv(ax, Tarq_sv_2mortal(s ? Tarq_newSVpvn(s, len) : Tarq_newSVpvn("", 0)));
}

SV_UV_METHOD(XS_PV_LEN, "Optrix::PV::LEN", SVm_LENGTHS, SvLEN(sv))
SV_UV_METHOD(XS_PV_CUR, "Optrix::PV::CUR", SVm_LENGTHS, SvCUR(sv))

// MAGIC: one object per record of the chain, from its head.
static void XS_PVMG_MAGIC(CV *cv)
{
    SV_METHOD("Optrix::PVMG::MAGIC", SVm_MG);
    ListResult out(ax);
    for (MAGIC *mg = SvMAGIC(sv); mg; mg = mg->mg_moremagic)
        out.push(make_mg_object(mg, sv));
    out.done();
}

SV_SV_METHOD(XS_PVMG_SvSTASH, "Optrix::PVMG::SvSTASH", SVm_MG, make_sv_object((SV *)SvSTASH(sv)))
SV_IV_METHOD(XS_REGEXP_REGEX, "Optrix::REGEXP::REGEX", SVm(SVt_REGEXP), PTR2IV(sv))
SV_SV_METHOD(XS_REGEXP_precomp, "Optrix::REGEXP::precomp", SVm(SVt_REGEXP), Tarq_sv_2mortal(newSVpvn_utf8(RX_PRECOMP(sv), RX_PRELEN(sv), SvUTF8(sv))))

/* ------------------------------------------------------------ magic records */

namespace {

MAGIC *mg_arg(CV *cv, I32 *ax, const char *name, SV **owner)
{
    *ax = Tarq_xs_args(cv, 1, 1, "mg", NULL);
    return check_mg(Tarq_xs_arg(*ax, 0), name, owner);
}

#define MG_METHOD(name) \
    I32 ax;             \
    SV *owner;          \
    MAGIC *const mg = mg_arg(cv, &ax, name, &owner)

// The methods that read one field: unsigned, object and signed results.
#define MG_UV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, MG_METHOD(name), return_uv, expr)
#define MG_SV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, MG_METHOD(name), return_sv, expr)
#define MG_IV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, MG_METHOD(name), return_iv, expr)

} // namespace

MG_SV_METHOD(XS_MAGIC_MOREMAGIC, "Optrix::MAGIC::MOREMAGIC", mg->mg_moremagic ? make_mg_object(mg->mg_moremagic, owner) : &TQ_sv_undef)
MG_UV_METHOD(XS_MAGIC_PRIVATE, "Optrix::MAGIC::PRIVATE", mg->mg_private)

static void XS_MAGIC_TYPE(CV *cv)
{
    MG_METHOD("Optrix::MAGIC::TYPE");
    return_pvn(ax, &mg->mg_type, 1);
}

MG_UV_METHOD(XS_MAGIC_FLAGS, "Optrix::MAGIC::FLAGS", mg->mg_flags)
MG_SV_METHOD(XS_MAGIC_OBJ, "Optrix::MAGIC::OBJ", make_sv_object(mg->mg_obj))

static void XS_MAGIC_REGEX(CV *cv)
{
    MG_METHOD("Optrix::MAGIC::REGEX");
    if (mg->mg_type != 'r')
        Tarq_croak("REGEX is only meaningful on r-magic");
    return_iv(ax, PTR2IV(mg->mg_obj));
}

static void XS_MAGIC_precomp(CV *cv)
{
    MG_METHOD("Optrix::MAGIC::precomp");
    if (mg->mg_type != 'r')
        Tarq_croak("precomp is only meaningful on r-magic");
    SV *const rx = mg->mg_obj;
    if (!rx || !sv_is_live(rx) || SvTYPE(rx) != SVt_REGEXP)
        return_sv(ax, &TQ_sv_undef);
    else
        return_sv(ax, Tarq_sv_2mortal(newSVpvn_utf8(RX_PRECOMP(rx), RX_PRELEN(rx), SvUTF8(rx))));
}

MG_IV_METHOD(XS_MAGIC_LENGTH, "Optrix::MAGIC::LENGTH", mg->mg_len)

// PTR: the bytes the record names, or the object of the value it points
// at.  The UTF-8 position cache keeps a character count in its length
// word, not the size of what its pointer holds, so it gives undef.
static void XS_MAGIC_PTR(CV *cv)
{
    MG_METHOD("Optrix::MAGIC::PTR");
    SV *r;
    if (!mg->mg_ptr)
        r = Tarq_sv_newmortal();
    else if (mg->mg_len == HEf_SVKEY)
        r = make_sv_object((SV *)mg->mg_ptr);
    else if (mg->mg_len >= 0 && mg->mg_type != 'w')
        r = Tarq_sv_2mortal(Tarq_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len));
    else
        r = Tarq_sv_newmortal();
    return_sv(ax, r);
}

/* ------------------------------------------------------------ lvalues, search strings */

SV_UV_METHOD(XS_PVLV_TARGOFF, "Optrix::PVLV::TARGOFF", SVm(SVt_PVLV), LvTARGOFF(sv))
SV_UV_METHOD(XS_PVLV_TARGLEN, "Optrix::PVLV::TARGLEN", SVm(SVt_PVLV), LvTARGLEN(sv))

static void XS_PVLV_TYPE(CV *cv)
{
    SV_METHOD("Optrix::PVLV::TYPE", SVm(SVt_PVLV));
    return_pvn(ax, &LvTYPE(sv), 1);
}

SV_SV_METHOD(XS_PVLV_TARG, "Optrix::PVLV::TARG", SVm(SVt_PVLV), make_sv_object(LvTARG(sv)))

namespace {

// A compiled search string (its kind and its validity flag).
SV *bm_arg(CV *cv, I32 *ax, const char *name)
{
    SV *const sv = sv_arg(cv, ax, name, SVm_BM);
    if (!SvVALID(sv) || isGV_with_GP(sv))
        Tarq_croak("%s: sv is not a compiled search string", name);
    return sv;
}

} // namespace

#define BM_METHOD(fn, name, ret, expr) \
    OPTRIX_FIELD_METHOD(fn, I32 ax; SV *const sv = bm_arg(cv, &ax, name), ret, expr)
BM_METHOD(XS_BM_USEFUL, "Optrix::BM::USEFUL", return_iv, BmUSEFUL(sv))
BM_METHOD(XS_BM_PREVIOUS, "Optrix::BM::PREVIOUS", return_uv, BmPREVIOUS(sv))
BM_METHOD(XS_BM_RARE, "Optrix::BM::RARE", return_uv, BmRARE(sv))

// TABLE: the 256-byte skip table after the string's zero byte.
static void XS_BM_TABLE(CV *cv)
{
    I32 ax;
    SV *const sv = bm_arg(cv, &ax, "Optrix::BM::TABLE");
    if (!has_search_table(sv))
        Tarq_croak("Optrix::BM::TABLE: the search string has no table (it is shorter than three bytes)");
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSVpvn(SvPVX_const(sv) + SvCUR(sv) + 1, 256)));
}

namespace optrix {

const Method value_methods[] = {
    {"Optrix::SV::SvTYPE", XS_SV_SvTYPE},
    {"Optrix::SV::object_2svref", XS_SV_object_2svref},
    {"Optrix::SV::REFCNT", XS_SV_REFCNT},
    {"Optrix::SV::FLAGS", XS_SV_FLAGS},
    {"Optrix::SV::POK", XS_SV_POK},
    {"Optrix::SV::ROK", XS_SV_ROK},
    {"Optrix::SV::MAGICAL", XS_SV_MAGICAL},
    {"Optrix::IV::IV", XS_IV_IV},
    {"Optrix::IV::IVX", XS_IV_IVX},
    {"Optrix::IV::UVX", XS_IV_UVX},
    {"Optrix::IV::needs64bits", XS_IV_needs64bits},
    {"Optrix::IV::packiv", XS_IV_packiv},
    {"Optrix::IV::RV", XS_IV_RV},
    {"Optrix::NV::NV", XS_NV_NV},
    {"Optrix::NV::NVX", XS_NV_NVX},
    {"Optrix::NV::COP_SEQ_RANGE_LOW", XS_NV_COP_SEQ_RANGE_LOW},
    {"Optrix::NV::COP_SEQ_RANGE_HIGH", XS_NV_COP_SEQ_RANGE_HIGH},
    {"Optrix::NV::PARENT_PAD_INDEX", XS_NV_PARENT_PAD_INDEX},
    {"Optrix::NV::PARENT_FAKELEX_FLAGS", XS_NV_PARENT_FAKELEX_FLAGS},
    {"Optrix::PV::PVX", XS_PV_PVX},
    {"Optrix::PV::RV", XS_PV_RV},
    {"Optrix::PV::PV", XS_PV_PV},
    {"Optrix::PV::PVBM", XS_PV_PVBM},
    {"Optrix::PV::LEN", XS_PV_LEN},
    {"Optrix::PV::CUR", XS_PV_CUR},
    {"Optrix::PVMG::MAGIC", XS_PVMG_MAGIC},
    {"Optrix::PVMG::SvSTASH", XS_PVMG_SvSTASH},
    {"Optrix::REGEXP::REGEX", XS_REGEXP_REGEX},
    {"Optrix::REGEXP::precomp", XS_REGEXP_precomp},
    {"Optrix::MAGIC::MOREMAGIC", XS_MAGIC_MOREMAGIC},
    {"Optrix::MAGIC::PRIVATE", XS_MAGIC_PRIVATE},
    {"Optrix::MAGIC::TYPE", XS_MAGIC_TYPE},
    {"Optrix::MAGIC::FLAGS", XS_MAGIC_FLAGS},
    {"Optrix::MAGIC::OBJ", XS_MAGIC_OBJ},
    {"Optrix::MAGIC::REGEX", XS_MAGIC_REGEX},
    {"Optrix::MAGIC::precomp", XS_MAGIC_precomp},
    {"Optrix::MAGIC::LENGTH", XS_MAGIC_LENGTH},
    {"Optrix::MAGIC::PTR", XS_MAGIC_PTR},
    {"Optrix::PVLV::TARGOFF", XS_PVLV_TARGOFF},
    {"Optrix::PVLV::TARGLEN", XS_PVLV_TARGLEN},
    {"Optrix::PVLV::TYPE", XS_PVLV_TYPE},
    {"Optrix::PVLV::TARG", XS_PVLV_TARG},
    {"Optrix::BM::USEFUL", XS_BM_USEFUL},
    {"Optrix::BM::PREVIOUS", XS_BM_PREVIOUS},
    {"Optrix::BM::RARE", XS_BM_RARE},
    {"Optrix::BM::TABLE", XS_BM_TABLE},
};
const size_t value_methods_count = sizeof(value_methods) / sizeof(value_methods[0]);
static_assert(sizeof(value_methods) / sizeof(value_methods[0]) == 46);

} // namespace optrix
