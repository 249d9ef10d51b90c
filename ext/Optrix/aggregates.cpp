// The other value classes of Optrix: globs and their shared part, I/O
// values, arrays, formats, code values, hashes and stashes, hash entries
// and a statement's hints chain.  Each method reads one field after the
// object check; the glob methods read a glob's name, stash and shared part
// only for a real glob that has them (a compiled search string is a glob
// kind without them), and the array listings never read beyond the
// elements the array stores.
#include "optrix.h"

using namespace optrix;

namespace {

SV *obj_arg(CV *cv, I32 *ax, const char *name, const char *arg, U32 mask)
{
    *ax = Tarq_xs_args(cv, 1, 1, arg, NULL);
    return check_sv(Tarq_xs_arg(*ax, 0), name, arg, mask);
}

#define GV_METHOD(name, mask) \
    I32 ax;                   \
    GV *const gv = (GV *)obj_arg(cv, &ax, name, "gv", mask)

// The methods that read one field: unsigned, object and signed results.
#define GV_UV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, GV_METHOD(name, mask), return_uv, expr)
#define GV_SV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, GV_METHOD(name, mask), return_sv, expr)
#define GV_IV_METHOD(fn, name, mask, expr) OPTRIX_FIELD_METHOD(fn, GV_METHOD(name, mask), return_iv, expr)

constexpr U32 SVm_GV = SVm(SVt_PVGV) | SVm(SVt_PVLV);

// The shared part of a real glob, or NULL.
GP *glob_gp(GV *gv)
{
    return isGV_with_GP(gv) ? GvGP(gv) : nullptr;
}

// The object of one slot of a real glob's shared part (special object 0
// without one).
#define GP_SLOT_METHOD(fn, slot)                           \
    static void fn(CV *cv)                                 \
    {                                                      \
        GV_METHOD("Optrix::GV::" #slot, SVm_GV);           \
        GP *const gp = glob_gp(gv);                        \
        return_sv(ax, make_sv_object(gp ? (SV *)gp->slot : nullptr)); \
    }

} // namespace

static void XS_GV_NAME(CV *cv)
{
    GV_METHOD("Optrix::GV::NAME", SVm_GV);
    HEK *const hek = isGV_with_GP(gv) ? GvNAME_HEK(gv) : nullptr;
    return_sv(ax, hek ? Tarq_sv_2mortal(Tarq_newSVhek(hek)) : &TQ_sv_undef);
}

GV_SV_METHOD(XS_GV_is_empty, "Optrix::GV::is_empty", SVm_GV, glob_gp(gv) ? &TQ_sv_no : &TQ_sv_yes)
GV_SV_METHOD(XS_GV_isGV_with_GP, "Optrix::GV::isGV_with_GP", SVm_ANY, isGV_with_GP(gv) ? &TQ_sv_yes : &TQ_sv_no)
GV_IV_METHOD(XS_GV_GP, "Optrix::GV::GP", SVm_GV, PTR2IV(glob_gp(gv)))
GV_SV_METHOD(XS_GV_STASH, "Optrix::GV::STASH", SVm_GV, make_sv_object(isGV_with_GP(gv) ? (SV *)GvSTASH(gv) : nullptr))

GP_SLOT_METHOD(XS_GV_SV, gp_sv)
GP_SLOT_METHOD(XS_GV_FORM, gp_form)
GP_SLOT_METHOD(XS_GV_AV, gp_av)
GP_SLOT_METHOD(XS_GV_HV, gp_hv)
GP_SLOT_METHOD(XS_GV_EGV, gp_egv)
GP_SLOT_METHOD(XS_GV_CV, gp_cv)

static void XS_GV_IO(CV *cv)
{
    GV_METHOD("Optrix::GV::IO", SVm_GV);
    GP *const gp = SvTYPE(gv) == SVt_PVGV ? glob_gp(gv) : nullptr;
    return_sv(ax, make_sv_object(gp ? (SV *)gp->gp_io : nullptr));
}

static void XS_GV_CVGEN(CV *cv)
{
    GV_METHOD("Optrix::GV::CVGEN", SVm_GV);
    GP *const gp = glob_gp(gv);
    return_uv(ax, gp ? gp->gp_cvgen : 0);
}

static void XS_GV_LINE(CV *cv)
{
    GV_METHOD("Optrix::GV::LINE", SVm_GV);
    GP *const gp = glob_gp(gv);
    return_uv(ax, gp ? gp->gp_line : 0);
}

static void XS_GV_FILE(CV *cv)
{
    GV_METHOD("Optrix::GV::FILE", SVm_GV);
    GP *const gp = glob_gp(gv);
    HEK *const hek = gp ? gp->gp_file_hek : nullptr;
    return_pvn(ax, hek ? HEK_KEY(hek) : nullptr, hek ? (STRLEN)HEK_LEN(hek) : 0);
}

// FILEGV: the "_<file" glob of the file the glob was made in (special
// object 0 when it records none).
static void XS_GV_FILEGV(CV *cv)
{
    GV_METHOD("Optrix::GV::FILEGV", SVm_GV);
    GP *const gp = glob_gp(gv);
    HEK *const hek = gp ? gp->gp_file_hek : nullptr;
    return_sv(ax, make_sv_object(hek ? (SV *)Tarq_gv_fetchfile(HEK_KEY(hek)) : nullptr));
}

static void XS_GV_GvREFCNT(CV *cv)
{
    GV_METHOD("Optrix::GV::GvREFCNT", SVm_GV);
    GP *const gp = glob_gp(gv);
    return_uv(ax, gp ? gp->gp_refcnt : 0);
}

GV_UV_METHOD(XS_GV_GvFLAGS, "Optrix::GV::GvFLAGS", SVm_GV, GvFLAGS(gv) & 0xff)

/* ------------------------------------------------------------ I/O values */

namespace {

#define IO_METHOD(name) \
    I32 ax;             \
    IO *const io = (IO *)obj_arg(cv, &ax, name, "io", SVm(SVt_PVIO))

// The methods that read one field: unsigned, object and signed results.
#define IO_UV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, IO_METHOD(name), return_uv, expr)
#define IO_SV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, IO_METHOD(name), return_sv, expr)
#define IO_IV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, IO_METHOD(name), return_iv, expr)

} // namespace

IO_IV_METHOD(XS_IO_LINES, "Optrix::IO::LINES", IoLINES(io))
IO_IV_METHOD(XS_IO_PAGE, "Optrix::IO::PAGE", IoPAGE(io))
IO_IV_METHOD(XS_IO_PAGE_LEN, "Optrix::IO::PAGE_LEN", IoPAGE_LEN(io))
IO_IV_METHOD(XS_IO_LINES_LEFT, "Optrix::IO::LINES_LEFT", IoLINES_LEFT(io))

static void XS_IO_TOP_NAME(CV *cv)
{
    IO_METHOD("Optrix::IO::TOP_NAME");
    Tarq_xs_return_pv(ax, IoTOP_NAME(io));
}

IO_SV_METHOD(XS_IO_TOP_GV, "Optrix::IO::TOP_GV", make_sv_object((SV *)IoTOP_GV(io)))

static void XS_IO_FMT_NAME(CV *cv)
{
    IO_METHOD("Optrix::IO::FMT_NAME");
    Tarq_xs_return_pv(ax, IoFMT_NAME(io));
}

IO_SV_METHOD(XS_IO_FMT_GV, "Optrix::IO::FMT_GV", make_sv_object((SV *)IoFMT_GV(io)))

static void XS_IO_BOTTOM_NAME(CV *cv)
{
    IO_METHOD("Optrix::IO::BOTTOM_NAME");
    Tarq_xs_return_pv(ax, IoBOTTOM_NAME(io));
}

IO_SV_METHOD(XS_IO_BOTTOM_GV, "Optrix::IO::BOTTOM_GV", make_sv_object((SV *)IoBOTTOM_GV(io)))

// IsSTD(io, name): whether the value's input handle is the standard
// handle "stdin", "stdout" or "stderr".
static void XS_IO_IsSTD(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "io, name", NULL);
    Tarq_xs_hold_args(ax, 2);
    const char *const name = SvPV_nolen_const(Tarq_xs_arg(ax, 1));
    IO *const io = (IO *)check_sv(Tarq_xs_arg(ax, 0), "Optrix::IO::IsSTD", "io", SVm(SVt_PVIO));
    TarqIO *handle;
    if (!strcmp(name, "stdin"))
        handle = Tarq_TarqIO_stdin();
    else if (!strcmp(name, "stdout"))
        handle = Tarq_TarqIO_stdout();
    else if (!strcmp(name, "stderr"))
        handle = Tarq_TarqIO_stderr();
    else
        Tarq_croak("Invalid value '%s'", name);
    return_sv(ax, IoIFP(io) == handle ? &TQ_sv_yes : &TQ_sv_no);
}

static void XS_IO_IoTYPE(CV *cv)
{
    IO_METHOD("Optrix::IO::IoTYPE");
    return_pvn(ax, &IoTYPE(io), 1);
}

IO_UV_METHOD(XS_IO_IoFLAGS, "Optrix::IO::IoFLAGS", IoFLAGS(io))

/* ------------------------------------------------------------ arrays, formats */

namespace {

#define AV_METHOD(name) \
    I32 ax;             \
    AV *av = (AV *)obj_arg(cv, &ax, name, "av", SVm(SVt_PVAV))

// The array's last index as the program sees it (a tied array asks its
// object), and the last index the element block really holds, which no
// listing goes beyond.
SSize_t av_fill_checked(AV *av, const char *name, SSize_t *stored)
{
    const SSize_t fill = SvRMAGICAL(av) ? Tarq_mg_size((SV *)av) : AvFILLp(av);
    // A tied array's FETCHSIZE runs code of the language.
    if (!sv_is_live((SV *)av) || SvTYPE(av) != SVt_PVAV)
        Tarq_croak("%s: the array was freed while its size was taken", name);
    *stored = AvARRAY(av) ? AvFILLp(av) : -1;
    return fill;
}

} // namespace

static void XS_AV_FILL(CV *cv)
{
    AV_METHOD("Optrix::AV::FILL");
    SSize_t stored;
    return_iv(ax, av_fill_checked(av, "Optrix::AV::FILL", &stored));
}

static void XS_AV_MAX(CV *cv)
{
    AV_METHOD("Optrix::AV::MAX");
    return_iv(ax, AvMAX(av));
}

static void XS_AV_ARRAY(CV *cv)
{
    AV_METHOD("Optrix::AV::ARRAY");
    SSize_t stored;
    const SSize_t fill = av_fill_checked(av, "Optrix::AV::ARRAY", &stored);
    const SSize_t last = fill < stored ? fill : stored;
    ListResult out(ax);
    for (SSize_t i = 0; i <= last; i++)
        out.push(make_sv_object(AvARRAY(av)[i]));
    out.done();
}

static void XS_AV_ARRAYelt(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "av, idx", NULL);
    Tarq_xs_hold_args(ax, 2);
    SV *const idx_sv = Tarq_xs_arg(ax, 1);
    const IV idx = SvIOK(idx_sv) ? SvIVX(idx_sv) : Tarq_sv_2iv_flags(idx_sv, SV_GMAGIC);
    AV *const av = (AV *)check_sv(Tarq_xs_arg(ax, 0), "Optrix::AV::ARRAYelt", "av", SVm(SVt_PVAV));
    SSize_t stored;
    const SSize_t fill = av_fill_checked(av, "Optrix::AV::ARRAYelt", &stored);
    SV *elt = nullptr;
    if (idx >= 0 && idx <= fill && idx <= stored)
        elt = AvARRAY(av)[idx];
    return_sv(ax, make_sv_object(elt));
}

static void XS_FM_LINES(CV *cv)
{
    I32 ax;
    SV *const fm = obj_arg(cv, &ax, "Optrix::FM::LINES", "form", SVm(SVt_PVFM));
    return_iv(ax, FmLINES(fm));
}

/* ------------------------------------------------------------ code values */

namespace {

#define CV_METHOD(name) \
    I32 ax;             \
    CV *const c = (CV *)obj_arg(cv, &ax, name, "cv", SVm(SVt_PVCV) | SVm(SVt_PVFM))

// The methods that read one field: unsigned, object and signed results.
#define CV_UV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, CV_METHOD(name), return_uv, expr)
#define CV_SV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, CV_METHOD(name), return_sv, expr)
#define CV_IV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, CV_METHOD(name), return_iv, expr)

} // namespace

CV_UV_METHOD(XS_CV_CONST, "Optrix::CV::CONST", CvFLAGS(c) & CVf_CONST)
CV_SV_METHOD(XS_CV_STASH, "Optrix::CV::STASH", make_sv_object((SV *)CvSTASH(c)))
CV_SV_METHOD(XS_CV_START, "Optrix::CV::START", make_op_object(CvISXSUB(c) ? nullptr : CvSTART(c)))
CV_SV_METHOD(XS_CV_ROOT, "Optrix::CV::ROOT", make_op_object(CvISXSUB(c) ? nullptr : CvROOT(c)))
CV_SV_METHOD(XS_CV_GV, "Optrix::CV::GV", make_sv_object((SV *)CvGV(c)))

static void XS_CV_FILE(CV *cv)
{
    CV_METHOD("Optrix::CV::FILE");
    Tarq_xs_return_pv(ax, CvFILE(c));
}

CV_IV_METHOD(XS_CV_DEPTH, "Optrix::CV::DEPTH", CvDEPTH(c))
// (what a light leave left in its lexicals cleared first: the pads show
// them out of scope, as the leave of any call leaves them)
CV_SV_METHOD(XS_CV_PADLIST, "Optrix::CV::PADLIST", (Tarq_cv_settle_pads(c), make_sv_object((SV *)CvPADLIST(c))))
CV_SV_METHOD(XS_CV_OUTSIDE, "Optrix::CV::OUTSIDE", make_sv_object((SV *)CvOUTSIDE(c)))
CV_UV_METHOD(XS_CV_OUTSIDE_SEQ, "Optrix::CV::OUTSIDE_SEQ", CvOUTSIDE_SEQ(c))

static void XS_CV_XSUB(CV *cv)
{
    CV_METHOD("Optrix::CV::XSUB");
    const IV addr = CvISXSUB(c) ? PTR2IV(CvXSUB(c)) : 0;
    return_sv(ax, Tarq_sv_2mortal(Tarq_newSViv(addr)));
}

// XSUBANY: a constant sub's value, else a compiled function's data word.
static void XS_CV_XSUBANY(CV *cv)
{
    CV_METHOD("Optrix::CV::XSUBANY");
    if (CvCONST(c))
        return_sv(ax, make_sv_object((SV *)CvXSUBANY(c).any_ptr));
    else
        return_sv(ax, Tarq_sv_2mortal(Tarq_newSViv(CvISXSUB(c) ? CvXSUBANY(c).any_iv : 0)));
}

CV_UV_METHOD(XS_CV_CvFLAGS, "Optrix::CV::CvFLAGS", CvFLAGS(c))
CV_SV_METHOD(XS_CV_const_sv, "Optrix::CV::const_sv", make_sv_object(Tarq_cv_const_sv(c)))

/* ------------------------------------------------------------ hashes */

namespace {

#define HV_METHOD(name) \
    I32 ax;             \
    HV *const hv = (HV *)obj_arg(cv, &ax, name, "hv", SVm(SVt_PVHV))

// The methods that read one field: unsigned, object and signed results.
#define HV_UV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, HV_METHOD(name), return_uv, expr)
#define HV_IV_METHOD(fn, name, expr) OPTRIX_FIELD_METHOD(fn, HV_METHOD(name), return_iv, expr)

} // namespace

HV_UV_METHOD(XS_HV_FILL, "Optrix::HV::FILL", HvFILL(hv))
HV_UV_METHOD(XS_HV_MAX, "Optrix::HV::MAX", HvMAX(hv))
HV_IV_METHOD(XS_HV_KEYS, "Optrix::HV::KEYS", (IV)HvUSEDKEYS(hv))
HV_IV_METHOD(XS_HV_RITER, "Optrix::HV::RITER", *Tarq_hv_riter_p(hv))

static void XS_HV_NAME(CV *cv)
{
    HV_METHOD("Optrix::HV::NAME");
    Tarq_xs_return_pv(ax, HvNAME_get(hv));
}

// ARRAY: each key (its bytes) and the object of its value.  The walk
// leaves the hash's iterator at the end; a tied hash's values come from
// its FETCH, which may run anything, so the hash is checked again after
// every entry.
static void XS_HV_ARRAY(CV *cv)
{
    HV_METHOD("Optrix::HV::ARRAY");
    ListResult out(ax);
    if ((IV)HvUSEDKEYS(hv) > 0) {
        Tarq_hv_iterinit(hv);
        char *key;
        I32 len;
        SV *val;
        while ((val = Tarq_hv_iternextsv(hv, &key, &len))) {
            SV *const k = Tarq_sv_2mortal(Tarq_newSVpvn(key, len > 0 ? (STRLEN)len : 0));
            out.push(k);
            out.push(make_sv_object(val));
            if (!sv_is_live((SV *)hv) || SvTYPE(hv) != SVt_PVHV)
                Tarq_croak("Optrix::HV::ARRAY: the hash was freed while it was listed");
        }
    }
    out.done();
}

static void XS_HE_VAL(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "he", NULL);
    HE *const he = check_he(Tarq_xs_arg(ax, 0), "Optrix::HE::VAL");
    return_sv(ax, make_sv_object(HeVAL(he)));
}

static void XS_HE_HASH(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "he", NULL);
    HE *const he = check_he(Tarq_xs_arg(ax, 0), "Optrix::HE::HASH");
    return_uv(ax, HeHASH(he));
}

static void XS_HE_SVKEY_force(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "he", NULL);
    HE *const he = check_he(Tarq_xs_arg(ax, 0), "Optrix::HE::SVKEY_force");
    if (HeKLEN(he) == HEf_SVKEY)
        return_sv(ax, make_sv_object(*(SV **)HeKEY(he)));
    else
        return_sv(ax, Tarq_sv_2mortal(Tarq_newSVpvn(HeKEY(he), (STRLEN)HeKLEN(he))));
}

// RHE::HASH: a reference to a new hash of the chain's keys and values.
static void XS_RHE_HASH(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "h", NULL);
    const refcounted_he *const chain = check_rhe(Tarq_xs_arg(ax, 0), "Optrix::RHE::HASH");
    HV *const hv = chain ? Tarq_refcounted_he_chain_2hv(chain) : (HV *)Tarq_newSV_type(SVt_PVHV);
    return_sv(ax, Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)hv)));
}

namespace optrix {

const Method aggregate_methods[] = {
    {"Optrix::GV::NAME", XS_GV_NAME},
    {"Optrix::GV::is_empty", XS_GV_is_empty},
    {"Optrix::GV::isGV_with_GP", XS_GV_isGV_with_GP},
    {"Optrix::GV::GP", XS_GV_GP},
    {"Optrix::GV::STASH", XS_GV_STASH},
    {"Optrix::GV::SV", XS_GV_SV},
    {"Optrix::GV::IO", XS_GV_IO},
    {"Optrix::GV::FORM", XS_GV_FORM},
    {"Optrix::GV::AV", XS_GV_AV},
    {"Optrix::GV::HV", XS_GV_HV},
    {"Optrix::GV::EGV", XS_GV_EGV},
    {"Optrix::GV::CV", XS_GV_CV},
    {"Optrix::GV::CVGEN", XS_GV_CVGEN},
    {"Optrix::GV::LINE", XS_GV_LINE},
    {"Optrix::GV::FILE", XS_GV_FILE},
    {"Optrix::GV::FILEGV", XS_GV_FILEGV},
    {"Optrix::GV::GvREFCNT", XS_GV_GvREFCNT},
    {"Optrix::GV::GvFLAGS", XS_GV_GvFLAGS},
    {"Optrix::IO::LINES", XS_IO_LINES},
    {"Optrix::IO::PAGE", XS_IO_PAGE},
    {"Optrix::IO::PAGE_LEN", XS_IO_PAGE_LEN},
    {"Optrix::IO::LINES_LEFT", XS_IO_LINES_LEFT},
    {"Optrix::IO::TOP_NAME", XS_IO_TOP_NAME},
    {"Optrix::IO::TOP_GV", XS_IO_TOP_GV},
    {"Optrix::IO::FMT_NAME", XS_IO_FMT_NAME},
    {"Optrix::IO::FMT_GV", XS_IO_FMT_GV},
    {"Optrix::IO::BOTTOM_NAME", XS_IO_BOTTOM_NAME},
    {"Optrix::IO::BOTTOM_GV", XS_IO_BOTTOM_GV},
    {"Optrix::IO::IsSTD", XS_IO_IsSTD},
    {"Optrix::IO::IoTYPE", XS_IO_IoTYPE},
    {"Optrix::IO::IoFLAGS", XS_IO_IoFLAGS},
    {"Optrix::AV::FILL", XS_AV_FILL},
    {"Optrix::AV::MAX", XS_AV_MAX},
    {"Optrix::AV::ARRAY", XS_AV_ARRAY},
    {"Optrix::AV::ARRAYelt", XS_AV_ARRAYelt},
    {"Optrix::FM::LINES", XS_FM_LINES},
    {"Optrix::CV::CONST", XS_CV_CONST},
    {"Optrix::CV::STASH", XS_CV_STASH},
    {"Optrix::CV::START", XS_CV_START},
    {"Optrix::CV::ROOT", XS_CV_ROOT},
    {"Optrix::CV::GV", XS_CV_GV},
    {"Optrix::CV::FILE", XS_CV_FILE},
    {"Optrix::CV::DEPTH", XS_CV_DEPTH},
    {"Optrix::CV::PADLIST", XS_CV_PADLIST},
    {"Optrix::CV::OUTSIDE", XS_CV_OUTSIDE},
    {"Optrix::CV::OUTSIDE_SEQ", XS_CV_OUTSIDE_SEQ},
    {"Optrix::CV::XSUB", XS_CV_XSUB},
    {"Optrix::CV::XSUBANY", XS_CV_XSUBANY},
    {"Optrix::CV::CvFLAGS", XS_CV_CvFLAGS},
    {"Optrix::CV::const_sv", XS_CV_const_sv},
    {"Optrix::HV::FILL", XS_HV_FILL},
    {"Optrix::HV::MAX", XS_HV_MAX},
    {"Optrix::HV::KEYS", XS_HV_KEYS},
    {"Optrix::HV::RITER", XS_HV_RITER},
    {"Optrix::HV::NAME", XS_HV_NAME},
    {"Optrix::HV::ARRAY", XS_HV_ARRAY},
    {"Optrix::HE::VAL", XS_HE_VAL},
    {"Optrix::HE::HASH", XS_HE_HASH},
    {"Optrix::HE::SVKEY_force", XS_HE_SVKEY_force},
    {"Optrix::RHE::HASH", XS_RHE_HASH},
};
const size_t aggregate_methods_count = sizeof(aggregate_methods) / sizeof(aggregate_methods[0]);
static_assert(sizeof(aggregate_methods) / sizeof(aggregate_methods[0]) == 60);

} // namespace optrix
