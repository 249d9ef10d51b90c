/* Increment and decrement of a value in place, and the lookup of the I/O
 * value or code value that a program's value names.
 *
 * Integers stay exact while they fit: a signed value passes to unsigned at
 * IV_MAX and an unsigned one to a double at UV_MAX (decrement: to a double
 * below IV_MIN).  A string of ASCII letters followed by ASCII digits gets
 * the magic increment (aa -> ab, Az -> Ba, zz -> aaa, a9 -> b0) and stays a
 * string; any other string is read as a number first. */
#include "tarq/tarq.h"
#include "pending.h"
#include "sv_internal.h"

#include <string.h>

const char TQ_no_usym[] = "Can't use an undefined value as %s reference";

/* ASCII classes of the magic increment (no locale involved). */
static inline bool isALPHA(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
static inline bool isDIGIT(char c)
{
    return c >= '0' && c <= '9';
}

/* 2 to the 53rd: from here on a double cannot hold every integer. */
static constexpr NV S_NV_IMPRECISE = 9007199254740992.0;

/* Operation numbers of the overload table: code dereference, increment,
 * decrement; and the dispatch flags of a unary operation. */
static constexpr int S_TO_CV_AMG = 5;
static constexpr int S_INC_AMG = 6;
static constexpr int S_DEC_AMG = 7;
static constexpr int S_UNARY_FLAGS = 0x01 | 0x08;

/* Get magic, normalisation and the integer form of an integral double,
 * shared by increment and decrement.  Returns false when an overloaded
 * operator of the referent's class did the work.  Dies on a read-only
 * value at run time, and in the overloaded operator. */
static bool S_incdec_prepare(SV *sv, int method)
{
    SvGETMAGIC(sv);
    if (SvTHINKFIRST(sv)) {
        if (SvIsCOW_shared_hash(sv)) {
            Tarq_sv_force_normal_flags(sv, 0);
        } else if (SvREADONLY(sv)) {
            if (TQ_curcop != &TQ_compiling)
                Tarq_croak("%s", TQ_no_modify);
        }
        if (SvROK(sv)) {
            if (SvAMAGIC(sv) && Tarq_amagic_call(sv, &TQ_sv_undef, method, S_UNARY_FLAGS))
                return false;
            /* Otherwise the referent's address becomes the number. */
            const IV addr = PTR2IV(SvRV(sv));
            Tarq_sv_unref_flags(sv, 0);
            Tarq_sv_setiv(sv, addr);
        }
    }
    /* An integral double gains its integer form, but only below 2^53:
     * with 64-bit integers a larger double would otherwise turn exact and
     * step past values the double itself cannot hold, and stays a double
     * (with the precision warning) instead. */
    if ((SvFLAGS(sv) & (SVp_NOK | SVp_IOK)) == SVp_NOK && SvNVX(sv) < S_NV_IMPRECISE &&
        SvNVX(sv) > -S_NV_IMPRECISE)
        (void)Tarq_sv_2iv_flags(sv, 0); /* (the get magic ran above) */
    return true;
}

/* Keeps only the integer flags (and IsUV when asked). */
static inline void S_keep_int(SV *sv, bool uv)
{
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVf_IOK | SVp_IOK | (uv ? SVf_IVisUV : 0);
}

static inline void S_keep_nv(SV *sv)
{
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | SVf_NOK | SVp_NOK;
}

/* Whether the integer representation rules (public IOK, or private IOK
 * without a private double). */
static inline bool S_is_int(const SV *sv)
{
    const U32 f = SvFLAGS(sv);
    return (f & SVf_IOK) || ((f & SVp_IOK) && !(f & SVp_NOK));
}

static void S_int_inc(SV *sv)
{
    if (SvIsUV(sv)) {
        if (SvUVX(sv) == UV_MAX) {
            Tarq_sv_setnv(sv, (NV)UV_MAX + 1.0);
        } else {
            S_keep_int(sv, true);
            SvUV_set(sv, SvUVX(sv) + 1);
        }
    } else if (SvIVX(sv) == IV_MAX) {
        Tarq_sv_setuv(sv, (UV)IV_MAX + 1);
    } else {
        S_keep_int(sv, false);
        SvIV_set(sv, SvIVX(sv) + 1);
    }
}

/* Subtracts one from an integer: false (the value now the double of
 * IV_MIN) when the step leaves the integers. */
static bool S_int_dec(SV *sv)
{
    if (SvIsUV(sv)) {
        if (SvUVX(sv) == 0) {
            S_keep_int(sv, false);
            SvIV_set(sv, -1);
        } else {
            S_keep_int(sv, true);
            SvUV_set(sv, SvUVX(sv) - 1);
        }
        return true;
    }
    if (SvIVX(sv) != IV_MIN) {
        S_keep_int(sv, false);
        SvIV_set(sv, SvIVX(sv) - 1);
        return true;
    }
    Tarq_sv_setnv(sv, (NV)IV_MIN);
    return false;
}

static void S_nv_add(SV *sv, NV by)
{
    const NV nv = SvNVX(sv);
    if (by > 0 ? nv >= S_NV_IMPRECISE : nv <= -S_NV_IMPRECISE)
        Tarq_ck_warner(packWARN(WARN_PRECISION), by > 0 ? "Lost precision when incrementing %f by 1"
                                                        : "Lost precision when decrementing %f by 1",
                       nv);
    S_keep_nv(sv);
    SvNV_set(sv, nv + by);
}

/* A value with no string, or an empty one, becomes the integer start. */
static void S_set_small(SV *sv, IV value)
{
    if (SvTYPE(sv) < SVt_PVIV)
        Tarq_sv_upgrade(sv, SvTYPE(sv) <= SVt_IV ? SVt_IV : SVt_PVIV);
    S_keep_int(sv, false);
    SvIV_set(sv, value);
}

/* Reads a string as a number: returns true when it became an integer
 * (the integer step applies), else it was set to atof + by.  A magic
 * value caches no integer form of its own, so an integer string is set
 * to its integer. */
static bool S_string_as_number(SV *sv, NV by)
{
    UV uv = 0;
    const int kind = Tarq_grok_number(SvPVX_const(sv), SvCUR(sv), &uv);
    if (kind && !(kind & NUM_INFINITY)) {
        if (SvGMAGICAL(sv)) {
            if ((kind & (NUM_FITS_UV | NUM_NOT_INTEGER)) == NUM_FITS_UV && (!(kind & NUM_NEGATIVE) || uv <= (UV)IV_MAX + 1)) {
                if (kind & NUM_NEGATIVE)
                    Tarq_sv_setiv(sv, (IV)((UV)0 - uv));
                else
                    Tarq_sv_setuv(sv, uv);
                return true;
            }
        } else {
            (void)Tarq_sv_2iv_flags(sv, 0);
            if (SvIOK(sv))
                return true;
        }
    }
    Tarq_sv_setnv(sv, Tarq_my_atof(SvPVX_const(sv)) + by);
    return false;
}

/* Adds one in place (an object of a class overloading ++ is handed to
 * its method).  Can die on a read-only value. */
void Tarq_sv_inc(SV *sv)
{
    if (!sv)
        return;
    if (!S_incdec_prepare(sv, S_INC_AMG))
        return;
    if (S_is_int(sv)) {
        S_int_inc(sv);
        return;
    }
    if (SvFLAGS(sv) & SVp_NOK) {
        S_nv_add(sv, 1.0);
        return;
    }
    if (!(SvFLAGS(sv) & SVp_POK) || !SvCUR(sv)) {
        S_set_small(sv, 1);
        return;
    }
    char *const start = SvPVX(sv);
    char *d = start;
    while (isALPHA(*d))
        d++;
    while (isDIGIT(*d))
        d++;
    if (d < start + SvCUR(sv)) {
        if (S_string_as_number(sv, 1.0))
            S_int_inc(sv);
        return;
    }
    /* The magic increment, from the last character leftwards. */
    d--;
    while (d >= start) {
        if (isDIGIT(*d)) {
            if (++*d <= '9')
                return;
            *d-- = '0';
        } else {
            ++*d;
            if (isALPHA(*d))
                return;
            *d-- -= 'z' - 'a' + 1;
        }
    }
    /* The carry left the first character: one more at the front. */
    const STRLEN cur = SvCUR(sv);
    Tarq_sv_grow(sv, cur + 2);
    char *s = SvPVX(sv);
    memmove(s + 1, s, cur + 1);
    s[0] = isDIGIT(s[1]) ? '1' : s[1];
    SvCUR_set(sv, cur + 1);
}

/* Subtracts one in place (an object of a class overloading -- is handed
 * to its method).  Can die on a read-only value. */
void Tarq_sv_dec(SV *sv)
{
    if (!sv)
        return;
    if (!S_incdec_prepare(sv, S_DEC_AMG))
        return;
    if (S_is_int(sv) && S_int_dec(sv))
        return;
    if (SvFLAGS(sv) & SVp_NOK) {
        S_nv_add(sv, -1.0);
        return;
    }
    if (!(SvFLAGS(sv) & SVp_POK)) {
        S_set_small(sv, -1);
        return;
    }
    if (S_string_as_number(sv, -1.0) && !S_int_dec(sv))
        S_nv_add(sv, -1.0);
}

/* The effective stash of a glob: that of the glob it aliases. */
static HV *S_gv_estash(GV *gv)
{
    GV *egv = GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv;
    return GvSTASH(egv);
}

static inline bool S_real_glob(const SV *sv)
{
    return SvTYPE(sv) == SVt_PVGV && isGV_with_GP(sv);
}

/* The I/O value a value names: itself, a glob's handle, a reference's
 * referent or a handle name.  Dies when there is none. */
IO *Tarq_sv_2io(SV *sv)
{
    for (;;) {
        if (SvTYPE(sv) == SVt_PVIO)
            return (IO *)sv;
        if (S_real_glob(sv)) {
            GV *gv = (GV *)sv;
            IO *io = GvGP(gv) ? GvIOp(gv) : NULL;
            if (!io)
                Tarq_croak("Bad filehandle: %.*s", GvNAME_HEK(gv) ? (int)HEK_LEN(GvNAME_HEK(gv)) : 0,
                           GvNAME_HEK(gv) ? HEK_KEY(GvNAME_HEK(gv)) : "");
            return io;
        }
        if (!SvOK(sv))
            Tarq_croak(TQ_no_usym, "filehandle");
        if (SvROK(sv)) {
            sv = SvRV(sv);
            continue;
        }
        GV *gv = Tarq_gv_fetchsv(sv, 0, SVt_PVIO);
        IO *io = gv && GvGP(gv) ? GvIOp(gv) : NULL;
        if (!io)
            Tarq_croak("Bad filehandle: %-p", (void *)sv);
        return io;
    }
}

/* The code value a value names, with its stash and glob; with lref set a
 * missing sub is declared.  Can die (bad reference, failed declaration). */
CV *Tarq_sv_2cv(SV *sv, HV **st, GV **gvp, I32 lref)
{
    *st = NULL;
    *gvp = NULL;
    if (!sv)
        return NULL;
    GV *gv;
    switch (SvTYPE(sv)) {
    case SVt_PVCV:
        *st = CvSTASH((CV *)sv);
        return (CV *)sv;
    case SVt_PVHV:
    case SVt_PVAV:
        return NULL;
    default:
        break;
    }
    if (S_real_glob(sv)) {
        gv = (GV *)sv;
    } else {
        SvGETMAGIC(sv);
        if (SvROK(sv)) {
            sv = Tarq_overload_deref(sv, S_TO_CV_AMG);
            SV *ref = SvRV(sv);
            if (SvTYPE(ref) == SVt_PVCV) {
                *st = CvSTASH((CV *)ref);
                return (CV *)ref;
            }
            if (!S_real_glob(ref))
                Tarq_croak("Not a subroutine reference");
            gv = (GV *)ref;
        } else if (S_real_glob(sv)) {
            gv = (GV *)sv;
        } else {
            gv = Tarq_gv_fetchsv(sv, lref ? GV_ADD : 0, SVt_PVCV);
        }
        if (!gv || !S_real_glob((SV *)gv))
            return NULL;
    }
    *gvp = gv;
    *st = S_gv_estash(gv);
    if (lref && !GvCVu(gv)) {
        ENTER;
        SV *name = Tarq_newSV(0);
        Tarq_gv_efullname4(name, gv, NULL, true);
        /* The name op owns the name value. */
        Tarq_newSUB(Tarq_start_subparse(0, 0), Tarq_newSVOP(OP_CONST, 0, name), NULL, NULL);
        LEAVE;
        if (!GvCVu(gv))
            Tarq_croak("Unable to create sub named \"%-p\"", (void *)(SvOK(sv) ? sv : &TQ_sv_no));
    }
    return GvCVu(gv);
}
