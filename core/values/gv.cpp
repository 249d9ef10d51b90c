/* Globs and stashes.
 *
 * A glob is a value of type PVGV whose value word points at its shared
 * part (GP); the glob's body keeps its stash (not counted: the glob is a
 * back-reference of the stash instead), its flags and its shared name.
 * The lookup Tarq_gv_fetchpvn_flags splits a qualified name at "::" and
 * "'" walking from stash to nested stash, picks the default package of an
 * unqualified name, applies the strict-variables check at compile time,
 * creates the glob when asked, and gives the special names their magic
 * when their glob is created. */
#include "tarq/tarq.h"
#include "op.h"
#include "scope_inline.h"
#include "pending.h"
#include "toke.h"
#include "sv_internal.h"

#include <cstring>

HV *TQ_defstash;
GV *TQ_errgv;
GV *TQ_defgv;
HV *TQ_stashcache;
HV *TQ_curstash;
IV TQ_gensym = 0;

/* Interpreter state that belongs to the output and runtime components;
 * weak until those define it. */
__attribute__((weak)) const char *TQ_chopset = " \n-";
__attribute__((weak)) SV *TQ_formfeed = nullptr;
__attribute__((weak)) bool TQ_sawampersand = false;
__attribute__((weak)) GV *TQ_defoutgv = nullptr;

/* Compile-time hint bits the lookup reads. */
static constexpr U32 S_HINT_BYTES = 0x08;
static constexpr U32 S_HINT_STRICT_VARS = 0x400;
static constexpr U32 S_HINT_UTF8 = 0x800000;
/* The autoflush bit of a handle's I/O flags. */
static constexpr U8 S_IOf_FLUSH = 0x04;
/* Load a module without calling its import. */
static constexpr U32 S_LOADMOD_NOIMPORT = 0x2;

/* ASCII classes of name bytes. */
#define isALPHA(c) ((((U8)(c)) | 0x20) >= 'a' && (((U8)(c)) | 0x20) <= 'z')
#define isDIGIT(c) ((U8)(c) >= '0' && (U8)(c) <= '9')

/* Whether the lookup runs while compiling. */
static inline bool S_in_compile(void)
{
    return TQ_curcop == &TQ_compiling;
}

/* The key-string hash of a name. */
static inline U32 S_hash(const char *name, STRLEN len)
{
    return Tarq_hash_oaat(TQ_hash_seed, name, len);
}

/* ---- shared parts ------------------------------------------------------ */

/* A new GP for gv: share count 1, the current statement's line and file,
 * no slot values.  Does not die (short of memory). */
GP *Tarq_newGP(GV *gv)
{
    const char *file = "";
    STRLEN len = 0;
    if (TQ_curcop && TQ_curcop->filegv && GvGP(TQ_curcop->filegv) && GvSV(TQ_curcop->filegv)) {
        SV *fsv = GvSV(TQ_curcop->filegv);
        if (SvPOK(fsv)) {
            file = SvPVX_const(fsv);
            len = SvCUR(fsv);
        }
    }
    GP *gp;
    Newxz(gp, 1, GP);
    gp->gp_file_hek = Tarq_share_hek(file, (I32)len, S_hash(file, len));
    gp->gp_line = TQ_curcop ? TQ_curcop->line : 0;
    gp->gp_egv = gv;
    gp->gp_refcnt = 1;
    return gp;
}

/* Adds a sharer; a method cached in the GP is dropped first (a new
 * sharer must not see it as its own sub).  Returns gp. */
GP *Tarq_gp_ref(GP *gp)
{
    if (!gp)
        return nullptr;
    gp->gp_refcnt++;
    if (gp->gp_cv && gp->gp_cvgen) {
        CV *cv = gp->gp_cv;
        gp->gp_cv = nullptr;
        gp->gp_cvgen = 0;
        SvREFCNT_dec((SV *)cv);
    }
    return gp;
}

/* Drops gv's share of its GP; the last sharer frees the slots.  Slot
 * destructors may die. */
void Tarq_gp_free(GV *gv)
{
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        return;
    GP *gp = GvGP(gv);
    if (gp->gp_refcnt == 0) {
        Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Attempt to free unreferenced glob pointers");
        return;
    }
    if (--gp->gp_refcnt > 0) {
        if (gp->gp_egv == gv)
            gp->gp_egv = nullptr;
        GvGP_set(gv, nullptr);
        return;
    }
    if (gp->gp_file_hek)
        Tarq_unshare_hek(gp->gp_file_hek);
    SvREFCNT_dec(gp->gp_sv);
    SvREFCNT_dec((SV *)gp->gp_av);
    HV *hv = gp->gp_hv;
    if (hv) {
        if (SvTYPE(hv) == SVt_PVHV && TQ_stashcache && HvNAME_get(hv)) {
            TQ_stashcache_gen++;
            const I32 namelen = (I32)HvNAMELEN_get(hv);
            Tarq_hv_delete(TQ_stashcache, HvNAME_get(hv), HvNAMEUTF8(hv) ? -namelen : namelen, G_DISCARD);
        }
        SvREFCNT_dec((SV *)hv);
    }
    SvREFCNT_dec((SV *)gp->gp_io);
    SvREFCNT_dec((SV *)gp->gp_cv);
    SvREFCNT_dec((SV *)gp->gp_form);
    Safefree(gp);
    GvGP_set(gv, nullptr);
}

/* ---- making globs -------------------------------------------------------- */

/* Sets the glob's name (a shared key; SVf_UTF8 in flags: the bytes are
 * UTF-8).  Dies "panic: gv name too long". */
void Tarq_gv_name_set(GV *gv, const char *name, U32 len, U32 flags)
{
    if (len > (U32)I32_MAX)
        Tarq_croak("panic: gv name too long (%lu)", (unsigned long)len);
    if (!(flags & GV_ADD) && GvNAME_HEK(gv))
        Tarq_unshare_hek(GvNAME_HEK(gv));
    GvNAME_HEK(gv) = Tarq_share_name_hek(name, len, S_hash(name, len), (flags & SVf_UTF8) != 0);
}

/* Turns gv into a glob of stash named name.  A defined string becomes the
 * prototype of a stub sub, a reference the value of a constant sub.  Dies
 * "Cannot convert a reference to %s to typeglob" for a reference to an
 * aggregate, code or I/O. */
static void S_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi, U32 name_utf8)
{
    const U32 old_type = SvTYPE(gv);
    const bool doproto = old_type > SVt_NULL;
    char *proto = nullptr;
    STRLEN protolen = 0;
    SV *has_constant = nullptr;
    bool exported = false;
    if (doproto && SvPOK(gv)) {
        proto = SvPVX((SV *)gv);
        protolen = SvCUR(gv);
    }
    if (doproto && SvROK(gv)) {
        has_constant = SvRV(gv);
        switch (SvTYPE(has_constant)) {
        case SVt_PVAV:
        case SVt_PVHV:
        case SVt_PVCV:
        case SVt_PVFM:
        case SVt_PVIO:
            Tarq_croak("Cannot convert a reference to %s to typeglob", Tarq_sv_reftype(has_constant, 0));
        default:
            break;
        }
        exported = (SvFLAGS(gv) & (SVf_ROK | SVp_SCREAM)) == (SVf_ROK | SVp_SCREAM);
        SvRV_set(gv, nullptr);
        SvFLAGS(gv) &= ~(U32)(SVf_ROK | SVp_SCREAM);
    }
    if (old_type < SVt_PVGV) {
        if (old_type >= SVt_PV)
            SvCUR_set(gv, 0);
        Tarq_sv_upgrade((SV *)gv, SVt_PVGV);
    }
    if (SvLEN(gv)) {
        if (proto) {
            /* The prototype takes the buffer over. */
            SvPV_set(gv, nullptr);
            SvLEN_set(gv, 0);
            SvFLAGS(gv) &= ~(U32)(SVf_POK | SVp_POK);
        } else {
            Safefree(SvPVX((SV *)gv));
            SvPV_set(gv, nullptr);
            SvLEN_set(gv, 0);
        }
    }
    SvFLAGS(gv) &= ~(U32)(SVf_POK | SVp_POK);
    SvFLAGS(gv) &= ~(U32)(SVf_IOK | SVp_IOK | SVf_IVisUV);
    SvFLAGS(gv) |= SVp_SCREAM;
    GvNAME_HEK(gv) = nullptr;
    GvFLAGS(gv) = 0;
    GvGP_set(gv, Tarq_newGP(gv));
    GvSTASH_set(gv, stash);
    if (stash)
        Tarq_sv_add_backref((SV *)stash, (SV *)gv);
    Tarq_gv_name_set(gv, name, (U32)len, GV_ADD | name_utf8);
    if (multi || doproto)
        GvMULTI_on(gv);
    if (doproto) {
        CV *cv;
        ENTER;
        if (has_constant) {
            char *tmpname = nullptr;
            const char *cname = name;
            if (name[len]) {
                tmpname = Tarq_savepvn(name, len);
                cname = tmpname;
            }
            cv = Tarq_newCONSTSUB(stash, cname, has_constant);
            Safefree(tmpname);
            if (exported)
                GvFLAGS(gv) |= GVf_IMPORTED_CV;
        } else {
            (void)Tarq_start_subparse(0, 0);
            cv = TQ_compcv;
        }
        GvCV(gv) = cv;
        LEAVE;
        Tarq_mro_method_changed_in(GvSTASH(gv));
        CvGV(cv) = gv;
        GV *filegv = TQ_curcop ? TQ_curcop->filegv : nullptr;
        CvFILE(cv) = (filegv && GvGP(filegv) && GvSV(filegv)) ? SvPVX(GvSV(filegv)) : nullptr;
        CvSTASH(cv) = TQ_curstash;
        if (proto)
            Tarq_sv_usepvn_flags((SV *)cv, proto, protolen, SV_HAS_TRAILING_NUL);
    }
}

void Tarq_gv_init(GV *gv, HV *stash, const char *name, STRLEN len, int multi)
{
    S_gv_init(gv, stash, name, len, multi, 0);
}

/* The name used in "Bad symbol for %s". */
static const char *S_slot_word(svtype type)
{
    switch (type) {
    case SVt_PVIO: {
        const I32 t = TQ_op ? TQ_op->type : 0;
        if (t == OP_READDIR || t == OP_TELLDIR || t == OP_SEEKDIR || t == OP_REWINDDIR || t == OP_CLOSEDIR)
            return "dirhandle";
        return "filehandle";
    }
    case SVt_PVHV: return "hash";
    case SVt_PVAV: return "array";
    default: return "scalar";
    }
}

/* Creates the slot for type when missing; returns gv.  Dies "Bad symbol
 * for %s" when gv is not a glob. */
GV *Tarq_gv_add_by_type(GV *gv, svtype type)
{
    if (!gv || !isGV_with_GP(gv) || !GvGP(gv))
        Tarq_croak("Bad symbol for %s", S_slot_word(type));
    SV **where;
    if (type == SVt_PVHV)
        where = (SV **)&GvHV(gv);
    else if (type == SVt_PVAV)
        where = (SV **)&GvAV(gv);
    else if (type == SVt_PVIO)
        where = (SV **)&GvIOp(gv);
    else
        where = &GvSV(gv);
    if (!*where)
        *where = Tarq_newSV_type(type == SVt_PVHV || type == SVt_PVAV || type == SVt_PVIO ? type : SVt_NULL);
    return gv;
}

/* Makes sure the slot a lookup asked for exists. */
static void S_gv_init_sv(GV *gv, svtype type)
{
    switch (type) {
    case SVt_PVIO:
        (void)GvIOn(gv);
        break;
    case SVt_PVAV:
        (void)GvAVn(gv);
        break;
    case SVt_PVHV:
        (void)GvHVn(gv);
        break;
    case SVt_NULL:
    case SVt_PVCV:
    case SVt_PVFM:
    case SVt_PVGV:
        break;
    default:
        (void)GvSVn(gv);
        break;
    }
}

/* The constant value of a glob's sub, or of a constant placeholder. */
SV *Tarq_gv_const_sv(GV *gv)
{
    if (SvTYPE(gv) == SVt_PVGV)
        return (GvGP(gv) && GvCVu(gv)) ? Tarq_cv_const_sv(GvCVu(gv)) : nullptr;
    return SvROK(gv) ? SvRV(gv) : nullptr;
}

/* ---- stashes ------------------------------------------------------------- */

/* The stash of a package name: the hash of the glob "name::", made and
 * named when missing.  NULL when absent and not created. */
HV *Tarq_gv_stashpvn(const char *name, U32 namelen, I32 flags)
{
    char smallbuf[128];
    char *tmpbuf = smallbuf;
    if (namelen + 2 > sizeof smallbuf)
        Newx(tmpbuf, namelen + 2, char);
    memcpy(tmpbuf, name, namelen);
    tmpbuf[namelen] = ':';
    tmpbuf[namelen + 1] = ':';
    GV *tmpgv = Tarq_gv_fetchpvn_flags(tmpbuf, namelen + 2, flags, SVt_PVHV);
    if (tmpbuf != smallbuf)
        Safefree(tmpbuf);
    if (!tmpgv || !isGV_with_GP(tmpgv))
        return nullptr;
    if (!GvHV(tmpgv))
        GvHV(tmpgv) = (HV *)Tarq_newSV_type(SVt_PVHV);
    HV *stash = GvHV(tmpgv);
    if (!HvNAME_get(stash))
        Tarq_hv_name_set(stash, name, namelen, (U32)(flags & SVf_UTF8));
    return stash;
}

HV *Tarq_gv_stashpv(const char *name, I32 flags)
{
    return Tarq_gv_stashpvn(name, (U32)strlen(name), flags);
}

/* Can die (get magic of sv). */
HV *Tarq_gv_stashsv(SV *sv, I32 flags)
{
    STRLEN len;
    const char *ptr = SvPV_const(sv, len);
    return Tarq_gv_stashpvn(ptr, (U32)len, flags | (SvUTF8(sv) ? (I32)SVf_UTF8 : 0));
}

/* ---- tie classes of special hashes ------------------------------------- */

/* Makes sure the tie class modname is loaded and has method methname
 * (flags 0x01: gv's scalar localised around the load).  Takes over the
 * reference of modname.  Dies when the class cannot be had. */
static HV *S_require_tie_mod(GV *gv, const char *varname, SV *modname, const char *methname, U32 flags)
{
    HV *stash = Tarq_gv_stashsv(modname, 0);
    if (!stash || !Tarq_gv_fetchmethod_autoload(stash, methname, 1)) {
        SV *module = Tarq_newSVsv(modname);
        ENTER;
        if (flags & 1)
            Tarq_save_scalar(gv);
        Tarq_push_stackinfo(TARQSI_MAGIC);
        Tarq_load_module(S_LOADMOD_NOIMPORT, module, nullptr);
        Tarq_pop_stackinfo();
        LEAVE;
        stash = Tarq_gv_stashsv(modname, 0);
        if (!stash) {
            SvREFCNT_dec(modname);
            Tarq_croak("panic: Can't use %%%c because %s is not available", *varname, SvPV_nolen(modname));
        }
        if (!Tarq_gv_fetchmethod_autoload(stash, methname, 1)) {
            SvREFCNT_dec(modname);
            Tarq_croak("panic: Can't use %%%c because %s does not support method %s", *varname,
                       SvPV_nolen(modname), methname);
        }
    }
    SvREFCNT_dec(modname);
    return stash;
}

/* ---- the lookup ---------------------------------------------------------- */

/* Whether the first byte of an unqualified name starts an identifier. */
static bool S_starts_ident(const char *name, STRLEN len)
{
    if (!len)
        return false;
    const U8 c = (U8)name[0];
    if (isALPHA(c) || c == '_')
        return true;
    if (c >= 0xC0 && c <= 0xFD && !(TQ_curcop && (TQ_curcop->hints & S_HINT_BYTES)))
        return Tarq_is_utf8_idcont((const U8 *)name) && !Tarq_is_utf8_digit((const U8 *)name);
    return false;
}

/* Whether an unqualified name always lives in main: the special names,
 * and the debugger's "_<FILE" globs of source files (a line directive in
 * a string eval makes one while the eval compiles, under strict vars or
 * not). */
static bool S_global_name(const char *name, STRLEN len)
{
    if (len > 2 && name[0] == '_' && name[1] == '<')
        return true;
    static const char *const names[] = {"_", "INC", "ENV", "SIG", "ARGV", "STDIN", "STDOUT", "STDERR", "ARGVOUT"};
    for (const char *n : names)
        if (strlen(n) == len && memcmp(n, name, len) == 0)
            return true;
    return false;
}

/* Scalar magic on the glob's scalar: type '\0' with the glob as object
 * and the name as its string. */
static void S_scalar_magic(GV *gv, const char *name, STRLEN len, bool readonly)
{
    SV *sv = GvSVn(gv);
    if (readonly)
        SvREADONLY_on(sv);
    Tarq_sv_magic(sv, (SV *)gv, '\0', name, (I32)len);
}

/* Replaces the glob's scalar by a read-only sv (the old one is released). */
static void S_replace_scalar(GV *gv, SV *sv)
{
    SV *old = GvSV(gv);
    SvREADONLY_on(sv);
    GvSV(gv) = sv;
    SvREFCNT_dec(old);
}

/* The magic special names get when their glob is created.  Can die. */
static void S_magicalize(GV *gv, const char *name, STRLEN len, const char *whole, STRLEN wholelen, I32 add,
                         svtype sv_type)
{
    const U8 first = len ? (U8)name[0] : 0;
    if (len > 1) {
        if (first > 'V')
            return;
        const char *rest = name + 1;
        const STRLEN rlen = len - 1;
#define S_REST(lit) (rlen == sizeof(lit) - 1 && memcmp(rest, lit, rlen) == 0)
        switch (first) {
        case 'A':
            if (S_REST("RGV")) {
                IO *io = GvIOn(gv);
                IoFLAGS(io) |= 0x03;
            } else if (S_REST("RGVOUT")) {
                GvMULTI_on(gv);
            }
            break;
        case 'E':
            if (rlen >= 5 && memcmp(rest, "XPORT", 5) == 0)
                GvMULTI_on(gv);
            break;
        case 'I':
            if (S_REST("SA")) {
                GvMULTI_on(gv);
                AV *av = GvAVn(gv);
                Tarq_sv_magic((SV *)av, (SV *)gv, 'I', nullptr, 0);
                if ((add & GV_ADDMULTI) && wholelen == 11 && memcmp(whole, "Anytie::ISA", 11) == 0 &&
                    AvFILLp(av) == -1) {
                    static const char *const classes[] = {"Keytie", "Berktie", "Vaultie", "Pagetie", "Elmtie"};
                    for (const char *c : classes) {
                        Tarq_av_push(av, Tarq_newSVpvn(c, strlen(c)));
                        (void)Tarq_gv_stashpvn(c, (U32)strlen(c), GV_ADD);
                    }
                }
            }
            break;
        case 'O':
            if (S_REST("VERLOAD")) {
                GvMULTI_on(gv);
                HV *hv = GvHVn(gv);
                Tarq_sv_magic((SV *)hv, nullptr, 'A', nullptr, 0);
            }
            break;
        case 'S':
            if (S_REST("IG")) {
                /* The per-signal tables start empty: made when missing,
                 * else emptied (values held there are released). */
                if (!TQ_psig_name) {
                    Tarq_init_signal_tables();
                } else {
                    for (int i = 0; i < TARQ_SIG_SLOTS; i++) {
                        SV *handler = TQ_psig_ptr[i];
                        SV *signame = TQ_psig_name[i];
                        TQ_psig_ptr[i] = TQ_psig_name[i] = nullptr;
                        TQ_psig_pend[i] = 0;
                        SvREFCNT_dec(handler);
                        SvREFCNT_dec(signame);
                    }
                }
                GvMULTI_on(gv);
                HV *hv = GvHVn(gv);
                Tarq_sv_magic((SV *)hv, nullptr, 'S', nullptr, 0);
                for (int i = 1; i < TARQ_SIG_SLOTS; i++) {
                    const char *sig = TQ_sig_name[i];
                    if (!sig)
                        break;
                    SV **slot = Tarq_hv_fetch(hv, sig, (I32)strlen(sig), 1);
                    if (slot)
                        Tarq_sv_setsv_flags(*slot, &TQ_sv_undef, SV_GMAGIC);
                }
            }
            break;
        case 'V':
            if (S_REST("ERSION"))
                GvMULTI_on(gv);
            break;
        case 0x03:
            if (S_REST("HILD_ERROR_NATIVE"))
                S_scalar_magic(gv, name, len, false);
            break;
        case 0x05:
            if (S_REST("NCODING"))
                S_scalar_magic(gv, name, len, false);
            break;
        case 0x0D:
            if (S_REST("ATCH"))
                S_scalar_magic(gv, name, len, false);
            break;
        case 0x0F:
            if (S_REST("PEN"))
                S_scalar_magic(gv, name, len, false);
            break;
        case 0x10:
            if (S_REST("REMATCH") || S_REST("OSTMATCH"))
                S_scalar_magic(gv, name, len, false);
            break;
        case 0x14:
            if (S_REST("AINT"))
                S_scalar_magic(gv, name, len, true);
            break;
        case 0x15:
            if (S_REST("NICODE") || S_REST("TF8LOCALE"))
                S_scalar_magic(gv, name, len, true);
            else if (S_REST("TF8CACHE"))
                S_scalar_magic(gv, name, len, false);
            break;
        case 0x17:
            if (S_REST("ARNING_BITS"))
                S_scalar_magic(gv, name, len, false);
            break;
        case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
            for (STRLEN i = 0; i < rlen; i++)
                if (!isDIGIT(rest[i]))
                    return;
            S_scalar_magic(gv, name, len, false);
            break;
        }
        default:
            break;
        }
#undef S_REST
        return;
    }
    /* One byte (or the empty name, whose byte is its NUL). */
    switch (first) {
    case '&':
    case '`':
    case '\'':
        if (sv_type == SVt_PVAV || sv_type == SVt_PVHV || sv_type == SVt_PVCV || sv_type == SVt_PVFM ||
            sv_type == SVt_PVIO)
            break;
        TQ_sawampersand = true;
        S_scalar_magic(gv, name, len, false);
        break;
    case ':':
        Tarq_sv_setpv(GvSVn(gv), TQ_chopset);
        S_scalar_magic(gv, name, len, false);
        break;
    case '!':
        GvMULTI_on(gv);
        S_scalar_magic(gv, name, len, false);
        if (sv_type == SVt_PVHV || sv_type == SVt_PVGV)
            S_require_tie_mod(gv, "!", Tarq_newSVpvn("Errno", 5), "TIEHASH", 1);
        break;
    case '-':
    case '+': {
        GvMULTI_on(gv);
        AV *av = GvAVn(gv);
        Tarq_sv_magic((SV *)av, first == '+' ? (SV *)av : nullptr, 'D', nullptr, 0);
        S_scalar_magic(gv, name, len, first == '+');
        SvREADONLY_on(av);
        if (sv_type == SVt_PVHV || sv_type == SVt_PVGV)
            S_require_tie_mod(gv, name, Tarq_newSVpvn("Vuz::Odez::EvuzaDuvudev", 23), "TIEHASH", 0);
        break;
    }
    case '*':
    case '#':
        if (sv_type == SVt_PV)
            Tarq_ck_warner_d(packWARN2(WARN_DEPRECATED, WARN_SYNTAX), "$%c is no longer supported", first);
        break;
    case '|': {
        const IO *io = (TQ_defoutgv && GvGP(TQ_defoutgv)) ? GvIOp(TQ_defoutgv) : nullptr;
        Tarq_sv_setiv(GvSVn(gv), (io && (IoFLAGS(io) & S_IOf_FLUSH)) ? 1 : 0);
        S_scalar_magic(gv, name, len, false);
        break;
    }
    case 0x08: {
        HV *hv = GvHVn(gv);
        Tarq_sv_magic((SV *)hv, nullptr, 'H', nullptr, 0);
        S_scalar_magic(gv, name, len, false);
        break;
    }
    case 0x13:
        S_scalar_magic(gv, name, len, true);
        break;
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case '[': case '^': case '~': case '=': case '%': case '.': case '(': case ')': case '<': case '>':
    case '?': case '\\': case '/': case 0x01: case 0x03: case 0x04: case 0x05: case 0x06: case 0x09:
    case 0x0E: case 0x0F: case 0x10: case 0x14: case 0x17:
        S_scalar_magic(gv, name, len, false);
        break;
    case 0x0C: {
        SV *sv = GvSVn(gv);
        Tarq_sv_setpvn(sv, "\f", 1);
        TQ_formfeed = sv;
        break;
    }
    case ';':
        Tarq_sv_setpvn(GvSVn(gv), "\034", 1);
        break;
    case ']': {
        if (TQ_patchlevel) {
            if (!Tarq_sv_derived_from(TQ_patchlevel, "version"))
                (void)Tarq_upg_version(TQ_patchlevel, true);
            S_replace_scalar(gv, Tarq_vnumify(TQ_patchlevel));
        }
        break;
    }
    case 0x16:
        if (TQ_patchlevel)
            S_replace_scalar(gv, Tarq_new_version(TQ_patchlevel));
        break;
    default:
        break;
    }
}

/* The strict-variables check: whether name may be used without a package
 * (it names a glob of the current package imported for the type).  Gives
 * the "not imported" warning.  Compile time only. */
static bool S_strict_allows(const char *name, STRLEN len, svtype sv_type)
{
    SV **svp = TQ_curstash ? Tarq_hv_fetch(TQ_curstash, name, (I32)len, 0) : nullptr;
    if (!svp || *svp == &TQ_sv_undef || SvTYPE(*svp) != SVt_PVGV)
        return false;
    GV *gv = (GV *)*svp;
    U32 need = 0;
    char sigil = 0;
    if (sv_type == SVt_PV) {
        need = GVf_IMPORTED_SV;
        sigil = '$';
    } else if (sv_type == SVt_PVAV) {
        need = GVf_IMPORTED_AV;
        sigil = '@';
    } else if (sv_type == SVt_PVHV) {
        need = GVf_IMPORTED_HV;
        sigil = '%';
    }
    if (!need || (GvFLAGS(gv) & need))
        return true;
    Tarq_warn("Variable \"%c%.*s\" is not imported", sigil, (int)len, name);
    if (GvGP(gv) && GvCVu(gv))
        Tarq_warn("\t(Did you mean &%.*s instead?)\n", (int)len, name);
    return false;
}

/* A name is UTF-8 when its caller says so, and while compiling under the
 * utf8 pragma (the program's own names are written in UTF-8 then). */
static U32 S_name_utf8(I32 flags)
{
    return ((flags & SVf_UTF8) || (S_in_compile() && (TQ_hints & S_HINT_UTF8))) ? (U32)SVf_UTF8 : 0;
}

/* The key length under which a symbol table holds a name: a UTF-8 name
 * with a character above ASCII is a character key (stored as bytes when
 * it fits, as a hash of any other program stores it), so that the table
 * read as a hash finds it by the same string. */
static I32 S_stash_klen(const char *name, STRLEN len, U32 utf8)
{
    if (utf8)
        for (STRLEN i = 0; i < len; i++)
            if ((U8)name[i] >= 0x80)
                return -(I32)len;
    return (I32)len;
}

/* The symbol lookup.  Can die: special-name setup, prototype stubs. */

static GV *S_gv_fetchpvn(const char *nambeg, STRLEN full_len, I32 flags, svtype sv_type)
{
    const char *name = nambeg;
    const char *const name_end = nambeg + full_len;
    const I32 no_init = flags & (GV_NOADD_NOINIT | GV_NOINIT);
    const I32 no_expand = flags & GV_NOEXPAND;
    const I32 add = flags & ~(GV_NOADD_NOINIT | GV_NOEXPAND | GV_NOTQUAL | (I32)SVf_UTF8);
    HV *stash = nullptr;
    GV *gv = nullptr;

    if (!(flags & GV_NOTQUAL) && full_len > 2 && *name == '*' && isALPHA(name[1]))
        name++;
    if (!(flags & GV_NOTQUAL)) {
        for (const char *cur = name; cur < name_end; cur++) {
            const bool colons = cur < name_end - 1 && cur[0] == ':' && cur[1] == ':';
            const bool tick = cur[0] == '\'' && cur < name_end - 1 && cur[1] != '\0';
            if (!colons && !tick)
                continue;
            /* A separator: the component is name .. cur. */
            if (!stash)
                stash = TQ_defstash;
            if (!stash || !SvREFCNT(stash))
                return nullptr;
            const STRLEN clen = (STRLEN)(cur - name);
            if (clen > 0) {
                char smallbuf[128];
                char *tmpbuf = smallbuf;
                if (clen + 2 > sizeof smallbuf)
                    Newx(tmpbuf, clen + 2, char);
                memcpy(tmpbuf, name, clen);
                tmpbuf[clen] = ':';
                tmpbuf[clen + 1] = ':';
                const U32 utf8 = S_name_utf8(flags);
                SV **gvp = Tarq_hv_fetch(stash, tmpbuf, S_stash_klen(tmpbuf, clen + 2, utf8), add != 0);
                gv = gvp ? (GV *)*gvp : nullptr;
                if (gv && (SV *)gv != &TQ_sv_undef) {
                    if (SvTYPE(gv) != SVt_PVGV)
                        S_gv_init(gv, stash, tmpbuf, clen + 2, add & GV_ADDMULTI, utf8);
                    else
                        GvMULTI_on(gv);
                }
                if (tmpbuf != smallbuf)
                    Safefree(tmpbuf);
                if (!gv || (SV *)gv == &TQ_sv_undef)
                    return nullptr;
                if (!(stash = GvHV(gv)))
                    stash = GvHV(gv) = (HV *)Tarq_newSV_type(SVt_PVHV);
                if (!HvNAME_get(stash))
                    Tarq_hv_name_set(stash, nambeg, (U32)(cur - nambeg), S_name_utf8(flags));
            }
            if (colons)
                cur++;
            name = cur + 1;
            if (name == name_end)
                return gv ? gv : Tarq_gv_fetchpvn_flags("main::", 6, GV_ADD, SVt_PVHV);
            /* The loop's step skips the first byte of the next component. */
            cur = name;
        }
    }
    const STRLEN len = (STRLEN)(name_end - name);

    /* The default package of an unqualified name. */
    if (!stash) {
        if (!S_starts_ident(name, len) || S_global_name(name, len)) {
            stash = TQ_defstash;
        } else if (S_in_compile()) {
            stash = TQ_curstash;
            if (add && (TQ_hints & S_HINT_STRICT_VARS) && sv_type != SVt_PVCV && sv_type != SVt_PVGV &&
                sv_type != SVt_PVFM && sv_type != SVt_PVIO &&
                !(len == 1 && sv_type == SVt_PV && (*name == 'a' || *name == 'b'))) {
                if (!S_strict_allows(name, len, sv_type))
                    stash = nullptr;
            }
        } else {
            stash = TQ_curcop ? TQ_curcop->stash : nullptr;
        }
    }

    /* No package: a compile error under strict, lookup in "<none>". */
    if (!stash) {
        if (!add)
            return nullptr;
        const char *sigil = sv_type == SVt_PV ? "$" : sv_type == SVt_PVAV ? "@" : sv_type == SVt_PVHV ? "%" : "";
        SV *err = Tarq_mess("Global symbol \"%s%.*s\" requires explicit package name", sigil, (int)len, name);
        if (TQ_hints & S_HINT_UTF8)
            SvUTF8_on(err);
        Tarq_qerror(err);
        GV *nonegv = Tarq_gv_fetchpvn_flags("<none>::", 8, GV_ADDMULTI, SVt_PVHV);
        if (!nonegv)
            return nullptr;
        stash = GvHV(nonegv);
        if (!stash)
            return nullptr;
    }

    if (!SvREFCNT(stash))
        return nullptr;
    SV **gvp = Tarq_hv_fetch(stash, name, S_stash_klen(name, len, S_name_utf8(flags)), add != 0);
    if (!gvp || *gvp == &TQ_sv_undef)
        return nullptr;
    gv = (GV *)*gvp;

    if (SvTYPE(gv) == SVt_PVGV) {
        if (add) {
            GvMULTI_on(gv);
            S_gv_init_sv(gv, sv_type);
            if (len == 1 && (sv_type == SVt_PVHV || sv_type == SVt_PVGV)) {
                if (*name == '!')
                    S_require_tie_mod(gv, "!", Tarq_newSVpvn("Errno", 5), "TIEHASH", 1);
                else if (*name == '-' || *name == '+')
                    S_require_tie_mod(gv, name, Tarq_newSVpvn("Vuz::Odez::EvuzaDuvudev", 23), "TIEHASH", 0);
            }
        }
        return gv;
    }
    if (no_init || (no_expand && SvROK(gv)))
        return gv;

    /* Creation. */
    const SV *probe = (SvTYPE(gv) == SVt_BIND && SvROK(gv)) ? SvRV(gv) : (SV *)gv;
    const bool faking = (SvFLAGS(probe) & 0xff00) != 0;
    if (add & GV_ADDWARN)
        Tarq_ck_warner_d(packWARN(WARN_INTERNAL), "Had to create %.*s unexpectedly", (int)full_len, nambeg);
    S_gv_init(gv, stash, name, len, add & GV_ADDMULTI, S_name_utf8(flags));
    S_gv_init_sv(gv, faking ? SVt_PVCV : sv_type);
    if (len && isALPHA(name[0]) && !Tarq_ckwarn(packWARN(WARN_ONCE)))
        GvMULTI_on(gv);
    S_magicalize(gv, name, len, nambeg, full_len, add, sv_type);
    return gv;
}

/* Any lookup that finds *_ or the main stash (which holds it) by name (a
 * symbolic reference, code compiled while a call runs) may go on to @_:
 * the innermost call's is made current. */
GV *Tarq_gv_fetchpvn_flags(const char *nambeg, STRLEN full_len, I32 flags, svtype sv_type)
{
    GV *const gv = S_gv_fetchpvn(nambeg, full_len, flags, sv_type);
    if (TQ_UNLIKELY(gv && (gv == TQ_defgv || (TQ_defstash && isGV_with_GP(gv) && GvHV(gv) == TQ_defstash))))
        Tarq_args_realize();
    return gv;
}

GV *Tarq_gv_fetchpv(const char *nambeg, I32 add, svtype sv_type)
{
    return Tarq_gv_fetchpvn_flags(nambeg, strlen(nambeg), add, sv_type);
}

/* Can die (get magic of name). */
GV *Tarq_gv_fetchsv(SV *name, I32 flags, svtype sv_type)
{
    STRLEN len;
    const char *nambeg = SvPV_const(name, len);
    return Tarq_gv_fetchpvn_flags(nambeg, len, flags | (I32)(SvFLAGS(name) & SVf_UTF8), sv_type);
}

/* ---- file globs, names, generated globs --------------------------------- */

GV *Tarq_gv_fetchfile(const char *name)
{
    return Tarq_gv_fetchfile_flags(name, strlen(name), 0);
}

/* The "_<file" glob of the main stash, made on first use (its scalar
 * holds the file name; under the debugger it also gets the line array
 * and the breakpoint hash). */
GV *Tarq_gv_fetchfile_flags(const char *name, STRLEN namelen, U32 flags)
{
    (void)flags;
    if (!TQ_defstash)
        return nullptr;
    char smallbuf[128];
    const STRLEN tmplen = namelen + 2;
    char *tmpbuf = smallbuf;
    if (tmplen > sizeof smallbuf)
        Newx(tmpbuf, tmplen, char);
    tmpbuf[0] = '_';
    tmpbuf[1] = '<';
    memcpy(tmpbuf + 2, name, namelen);
    SV **gvp = Tarq_hv_fetch(TQ_defstash, tmpbuf, (I32)tmplen, 1);
    GV *gv = (GV *)*gvp;
    if (!isGV_with_GP(gv)) {
        Tarq_gv_init(gv, TQ_defstash, tmpbuf, tmplen, 0);
        Tarq_sv_setpvn(GvSVn(gv), name, namelen);
        if (TQ_tarqdb & (0x02 | 0x400)) {
            (void)GvAVn(gv);
            Tarq_sv_magic((SV *)GvHVn(gv), nullptr, 'L', nullptr, 0);
        }
    }
    if (tmpbuf != smallbuf)
        Safefree(tmpbuf);
    return gv;
}

/* Appends a name part, UTF-8 (utf8) or bytes, keeping sv one or the other. */
static void S_cat_name(SV *sv, const char *name, STRLEN len, bool utf8)
{
    if (utf8 && !SvUTF8(sv))
        Tarq_sv_utf8_upgrade(sv);
    if (!utf8 && SvUTF8(sv)) {
        STRLEN ulen = len;
        U8 *const up = Tarq_bytes_to_utf8((const U8 *)name, &ulen);
        Tarq_sv_catpvn_flags(sv, (const char *)up, ulen, SV_GMAGIC);
        Safefree(up);
        return;
    }
    Tarq_sv_catpvn_flags(sv, name, len, SV_GMAGIC);
}

/* Writes the glob's qualified name after prefix; main's prefix is left
 * out unless keepmain.  Can die (get magic of sv). */
void Tarq_gv_fullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain)
{
    const HV *hv = GvSTASH(gv);
    if (!hv) {
        SvOK_off(sv);
        return;
    }
    Tarq_sv_setpv(sv, prefix ? prefix : "");
    SvUTF8_off(sv);
    const char *name = HvNAME_get(hv);
    STRLEN namelen = name ? HvNAMELEN_get(hv) : 8;
    if (!name)
        name = "__ANON__";
    if (keepmain || strcmp(name, "main") != 0) {
        S_cat_name(sv, name, namelen, HvNAMEUTF8(hv));
        Tarq_sv_catpvn_flags(sv, "::", 2, SV_GMAGIC);
    }
    S_cat_name(sv, GvNAME(gv), (STRLEN)GvNAMELEN(gv), GvNAME_HEK(gv) && GvNAMEUTF8(gv));
}

void Tarq_gv_efullname4(SV *sv, const GV *gv, const char *prefix, bool keepmain)
{
    const GV *egv = GvGP(gv) ? GvEGV(gv) : nullptr;
    Tarq_gv_fullname4(sv, egv ? egv : gv, prefix, keepmain);
}

/* The used-only-once warnings of a stash and the stashes nested in it. */
void Tarq_gv_check(const HV *stash)
{
    if (!HvARRAY(stash))
        return;
    for (STRLEN i = 0; i <= HvMAX(stash); i++) {
        for (const HE *entry = HvARRAY(stash)[i]; entry; entry = HeNEXT(entry)) {
            const HEK *hek = HeKEY_hek(entry);
            const char *key = HEK_KEY(hek);
            const I32 klen = HEK_LEN(hek);
            GV *gv = (GV *)HeVAL(entry);
            if (klen > 1 && key[klen - 1] == ':' && SvTYPE(gv) == SVt_PVGV && GvGP(gv) && GvHV(gv)) {
                HV *hv = GvHV(gv);
                if (hv != TQ_defstash && hv != stash)
                    Tarq_gv_check(hv);
            } else if (klen > 0 && isALPHA(key[0]) && SvTYPE(gv) == SVt_PVGV && !GvMULTI(gv) && GvGP(gv)) {
                if (TQ_curcop) {
                    TQ_curcop->line = GvLINE(gv);
                    const HEK *file = GvFILE_HEK(gv);
                    GV *filegv = file ? Tarq_gv_fetchfile_flags(HEK_KEY(file), (STRLEN)HEK_LEN(file), 0) : nullptr;
                    if (filegv != TQ_curcop->filegv) {
                        SvREFCNT_inc((SV *)filegv);
                        GV *old = TQ_curcop->filegv;
                        TQ_curcop->filegv = filegv;
                        SvREFCNT_dec((SV *)old);
                    }
                }
                const char *sname = HvNAME_get(stash);
                Tarq_warner(packWARN(WARN_ONCE), "Name \"%s::%s\" used only once: possible typo",
                            sname ? sname : "__ANON__", GvNAME(gv));
            }
        }
    }
}

/* Can die (the lookup may). */
GV *Tarq_newGVgen(const char *pack)
{
    /* The package, "::_GEN_", up to 20 digits and a sign; a long package
     * name gets a buffer the save stack frees (the lookup can die). */
    const size_t size = strlen(pack) + 32;
    char smallbuf[256];
    char *buf = smallbuf;
    if (size > sizeof smallbuf) {
        Newx(buf, size, char);
        SAVEFREEPV(buf);
    }
    const int n = snprintf(buf, size, "%s::_GEN_%ld", pack, (long)TQ_gensym++);
    return Tarq_gv_fetchpvn_flags(buf, (STRLEN)n, GV_ADD, SVt_PVGV);
}

/* Removes a glob nobody needed from its stash, or shrinks a glob holding
 * only a constant sub to the placeholder reference. */
void Tarq_gv_try_downgrade(GV *gv)
{
    if (SvREFCNT(gv) != 1 || (SvFLAGS(gv) & 0x09F0C000) != 0x8000 || !isGV_with_GP(gv))
        return;
    GP *gp = GvGP(gv);
    if (!gp || GvINTRO(gv) || gp->gp_refcnt != 1 || gp->gp_sv || gp->gp_av || gp->gp_hv || gp->gp_io ||
        gp->gp_form || gp->gp_egv != gv)
        return;
    HV *stash = GvSTASH(gv);
    if (!stash)
        return;
    const HEK *namehek = GvNAME_HEK(gv);
    const I32 klen = HEK_UTF8(namehek) ? -HEK_LEN(namehek) : HEK_LEN(namehek);
    if (!gp->gp_cv) {
        Tarq_hv_delete(stash, HEK_KEY(namehek), klen, G_DISCARD);
        return;
    }
    CV *cv = gp->gp_cv;
    if (!GvMULTI(gv) || (SvFLAGS(cv) & 0x08F00000) || CvSTASH(cv) != stash || CvGV(cv) != gv ||
        (CvFLAGS(cv) & 0x07E5) != 0x400)
        return;
    SV **gvp = Tarq_hv_fetch(stash, HEK_KEY(namehek), klen, 0);
    if (!gvp || *gvp != (SV *)gv)
        return;
    SV *value = (SV *)CvXSUBANY(cv).any_ptr;
    SvREFCNT_inc(value);
    SvREFCNT(gv) = 0;
    Tarq_sv_clear((SV *)gv);
    SvREFCNT(gv) = 1;
    SvFLAGS(gv) = SVf_ROK | SVt_IV;
    SvANY(gv) = nullptr;
    SvRV_set(gv, value);
}

/* Whether a glob of this name would be given magic.  Can die (get magic
 * of name). */
bool Tarq_is_gv_magical_sv(SV *name_sv, U32 flags)
{
    (void)flags;
    STRLEN len;
    const char *name = SvPV_const(name_sv, len);
    if (len <= 1) {
        const U8 c = len ? (U8)name[0] : 0;
        static const char magical[] = "\001\003\004\005\006\010\011\014\016\017\020\023\024\026\027"
                                      "!#%&'()+-./123456789:;<=>?[\\]^`|~";
        return c != 0 && memchr(magical, c, sizeof magical - 1) != nullptr;
    }
#define S_IS(lit) (len == sizeof(lit) - 1 && memcmp(name, lit, len) == 0)
    if (S_IS("ISA") || S_IS("SIG") || S_IS("OVERLOAD") || S_IS("\017PEN") || S_IS("\024AINT") ||
        S_IS("\025NICODE") || S_IS("\025TF8LOCALE") || S_IS("\027ARNING_BITS"))
        return true;
#undef S_IS
    if (name[0] >= '1' && name[0] <= '9') {
        for (STRLEN i = 1; i < len; i++)
            if (!isDIGIT(name[i]))
                return false;
        return true;
    }
    return false;
}

/* ---- method lookup ------------------------------------------------------
 *
 * A lookup walks the class's linearised inheritance (skipping the class
 * itself), then UNIVERSAL, and caches what it found in the class's own
 * glob of that name: the code slot holds the sub (one reference) and the
 * glob's cached-method generation the stamp TQ_sub_generation + the
 * stash's CACHE_GEN.  A code slot of generation 0 is the class's own sub;
 * an empty slot stamped with the current stamp is a cached miss.  Stamps
 * move whenever the resolution order sees a change of @ISA or of a method
 * (mro.cpp), so stale entries are recognised without walking anything.
 * Entries are only written into globs that no other glob shares, so an
 * alias never receives another package's sub. */

static const char S_autoload[] = "AUTOLOAD";
static constexpr STRLEN S_autolen = sizeof(S_autoload) - 1;

/* Whether a sub has a body (an op tree or a compiled function). */
static inline bool S_cv_defined(const CV *cv)
{
    return cv && (CvROOT(cv) || CvXSUB(cv));
}

/* The entry of name in stash made a glob (multi) when it is not one. */
static GV *S_meth_glob(SV **gvp, HV *stash, const char *name, STRLEN len, U32 utf8)
{
    GV *gv = (GV *)*gvp;
    if (SvTYPE(gv) != SVt_PVGV)
        S_gv_init(gv, stash, name, len, 1, utf8);
    return gv;
}

/* Puts cv into the cache glob topgv under stamp gen, when topgv is shared
 * by no other glob and cv has a body. */
static void S_cache_method(GV *topgv, CV *cv, U32 gen)
{
    if (!topgv || GvREFCNT(topgv) != 1 || !S_cv_defined(cv))
        return;
    CV *old = GvCV(topgv);
    GvCV(topgv) = (CV *)SvREFCNT_inc((SV *)cv);
    SvREFCNT_dec((SV *)old);
    GvCVGEN(topgv) = gen;
}

/* The glob holding method name of stash or of an ancestor, or NULL; a
 * NULL stash means UNIVERSAL.  level >= 0 creates the cache glob in the
 * starting stash; levels 0 and -1 also search UNIVERSAL.  Returns a
 * borrowed glob.  Dies for an anonymous stash. */
GV *Tarq_gv_fetchmeth(HV *stash, const char *name, STRLEN len, I32 level)
{
    return Tarq_gv_fetchmeth_pvn(stash, name, len, level, 0);
}

/* As Tarq_gv_fetchmeth; flags may say (SVf_UTF8) that name is UTF-8. */
GV *Tarq_gv_fetchmeth_pvn(HV *stash, const char *name, STRLEN len, I32 level, U32 flags)
{
    bool create = level >= 0;
    const U32 utf8 = flags & SVf_UTF8;
    const I32 klen = S_stash_klen(name, len, utf8);
    if (!stash) {
        create = false;
        stash = Tarq_gv_stashpvn("UNIVERSAL", 9, 0);
        if (!stash)
            return nullptr;
    }
    HEK *const hek = HvNAME_HEK(stash);
    if (!hek)
        Tarq_croak("Can't use anonymous symbol table for method lookup");
    struct mro_meta *const meta = HvMROMETA(stash);
    const U32 stamp = TQ_sub_generation + meta->cache_gen;

    GV *topgv = nullptr;
    SV **gvp = Tarq_hv_fetch(stash, name, klen, create);
    if (gvp) {
        topgv = S_meth_glob(gvp, stash, name, len, utf8);
        if (CV *cand = GvCV(topgv)) {
            if (!GvCVGEN(topgv) || GvCVGEN(topgv) == stamp)
                return topgv;
            /* A stale cache entry. */
            GvCV(topgv) = nullptr;
            GvCVGEN(topgv) = 0;
            SvREFCNT_dec((SV *)cand);
        } else if (GvCVGEN(topgv) == stamp) {
            return nullptr;
        }
    }

    /* A "Pkg::SUPER" stash searches the ancestors of Pkg. */
    AV *linear;
    if (HEK_LEN(hek) >= 7 && memcmp(HEK_KEY(hek) + HEK_LEN(hek) - 7, "::SUPER", 7) == 0) {
        HV *basestash = Tarq_gv_stashpvn(HEK_KEY(hek), (U32)HEK_LEN(hek) - 7, GV_ADD);
        linear = Tarq_mro_get_linear_isa(basestash);
    } else {
        linear = Tarq_mro_get_linear_isa(stash);
    }
    SV **linear_svp = AvARRAY(linear) + 1;
    SSize_t items = AvFILLp(linear);
    while (items-- > 0) {
        SV *const linear_sv = *linear_svp++;
        HV *const cstash = Tarq_gv_stashsv(linear_sv, 0);
        if (!cstash) {
            Tarq_ck_warner(packWARN(WARN_SYNTAX), "Can't locate package %-p for @%s::ISA", (void *)linear_sv,
                           HEK_KEY(hek));
            continue;
        }
        SV **cgvp = Tarq_hv_fetch(cstash, name, klen, 0);
        if (!cgvp)
            continue;
        GV *const candidate = S_meth_glob(cgvp, cstash, name, len, utf8);
        CV *const cand_cv = GvCV(candidate);
        if (cand_cv && !GvCVGEN(candidate)) {
            S_cache_method(topgv, cand_cv, stamp);
            return candidate;
        }
    }

    if (level == 0 || level == -1) {
        GV *const candidate = Tarq_gv_fetchmeth_pvn(nullptr, name, len, 1, utf8);
        if (candidate) {
            S_cache_method(topgv, GvCV(candidate), stamp);
            return candidate;
        }
    }

    if (topgv && GvREFCNT(topgv) == 1)
        GvCVGEN(topgv) = stamp; /* a cached miss */
    return nullptr;
}

static GV *S_gv_autoload(HV *stash, const char *name, STRLEN len, I32 method, U32 utf8);

static GV *S_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level, U32 utf8)
{
    GV *gv = Tarq_gv_fetchmeth_pvn(stash, name, len, level, utf8);
    if (gv)
        return gv;
    if (!stash || (len == S_autolen && memcmp(name, S_autoload, S_autolen) == 0))
        return nullptr;
    GV *const autogv = Tarq_gv_fetchmeth(stash, S_autoload, S_autolen, 0);
    if (!autogv || !S_cv_defined(GvCV(autogv)))
        return nullptr;
    if (level < 0) /* the stub glob is needed */
        (void)Tarq_gv_fetchmeth_pvn(stash, name, len, 0, utf8);
    SV **gvp = Tarq_hv_fetch(stash, name, S_stash_klen(name, len, utf8), level >= 0);
    return gvp ? (GV *)*gvp : nullptr;
}

/* As Tarq_gv_fetchmeth; when nothing is found but the class has a defined
 * AUTOLOAD, the class's (cache) glob of the name, whose empty code slot
 * tells the caller to autoload.  Borrowed; can die. */
GV *Tarq_gv_fetchmeth_autoload(HV *stash, const char *name, STRLEN len, I32 level)
{
    return S_fetchmeth_autoload(stash, name, len, level, 0);
}

/* The stash that SUPER:: lookups of the current package start from: the
 * stash "Pkg::SUPER", created with an @ISA holding Pkg.  Can die. */
static HV *S_gv_get_super_pkg(const char *name, STRLEN len, U32 utf8)
{
    HV *stash = Tarq_gv_stashpvn(name, (U32)len, (I32)utf8);
    if (stash)
        return stash;
    stash = Tarq_gv_stashpvn(name, (U32)len, GV_ADD | (I32)utf8);
    SV **gvp = Tarq_hv_fetch(stash, "ISA", 3, 1);
    GV *const gv = (GV *)*gvp;
    if (SvTYPE(gv) != SVt_PVGV)
        Tarq_gv_init(gv, stash, "ISA", 3, 1);
    AV *const superisa = GvAVn(gv);
    GvMULTI_on(gv);
    if (!Tarq_mg_find((SV *)superisa, 'I'))
        Tarq_sv_magic((SV *)superisa, (SV *)gv, 'I', nullptr, 0);
    HV *const cur = TQ_curcop ? TQ_curcop->stash : nullptr;
    Tarq_av_push(superisa, Tarq_newSVhek(cur ? HvNAME_HEK(cur) : nullptr));
    return stash;
}

/* Resolves a method name (possibly qualified, possibly SUPER::) for a
 * stash or a class-name value.  Returns a borrowed glob, &TQ_sv_yes for a
 * missing import/unimport, or NULL.  With GV_AUTOLOAD falls back to (and
 * resolves stubs through) AUTOLOAD; with GV_CROAK dies when nothing is
 * found. */
GV *Tarq_gv_fetchmethod_flags(HV *stash, const char *name, U32 flags)
{
    const char *const origname = name;
    const char *nsplit = nullptr;
    SV *const error_report = (SV *)stash;
    const bool autoload = (flags & GV_AUTOLOAD) != 0;
    const bool do_croak = (flags & GV_CROAK) != 0;
    const U32 utf8 = flags & SVf_UTF8;
    HV *ostash = stash;

    if (stash && SvTYPE(stash) < SVt_PVHV)
        stash = nullptr;

    const char *nend;
    for (nend = name; *nend; nend++) {
        if (*nend == '\'') {
            nsplit = nend;
        } else if (*nend == ':' && nend[1] == ':') {
            nsplit = nend++;
        }
    }
    if (nsplit) {
        const STRLEN plen = (STRLEN)(nsplit - origname);
        if (plen == 5 && memcmp(origname, "SUPER", 5) == 0) {
            /* "Pkg::SUPER", built without a value: this runs on every
             * SUPER:: call. */
            HV *cur = TQ_curcop ? TQ_curcop->stash : nullptr;
            const char *pkg = cur && HvNAME_get(cur) ? HvNAME_get(cur) : "main";
            const STRLEN pkglen = strlen(pkg);
            char smallbuf[128];
            char *buf = pkglen + 8 <= sizeof smallbuf ? smallbuf : nullptr;
            if (!buf)
                Newx(buf, pkglen + 8, char);
            memcpy(buf, pkg, pkglen);
            memcpy(buf + pkglen, "::SUPER", 8);
            stash = S_gv_get_super_pkg(buf, pkglen + 7, cur && HvNAME_get(cur) ? HvNAMEUTF8(cur) : 0);
            if (buf != smallbuf)
                Safefree(buf);
        } else {
            stash = Tarq_gv_stashpvn(origname, (U32)plen, (I32)utf8);
            if (!stash && plen >= 7 && memcmp(nsplit - 7, "::SUPER", 7) == 0 &&
                Tarq_gv_stashpvn(origname, (U32)plen - 7, (I32)utf8))
                stash = S_gv_get_super_pkg(origname, plen, utf8);
        }
        ostash = stash;
        name = nsplit + (*nsplit == '\'' ? 1 : 2);
    }
    const STRLEN len = (STRLEN)(nend - name);

    GV *gv = Tarq_gv_fetchmeth_pvn(stash, name, len, 0, utf8);
    if (!gv) {
        if (strcmp(name, "import") == 0 || strcmp(name, "unimport") == 0)
            gv = (GV *)&TQ_sv_yes;
        else if (autoload)
            gv = S_gv_autoload(ostash, name, len, 1, utf8);
        if (!gv && do_croak) {
            if (stash)
                Tarq_croak("Can't locate object method \"%s\" via package \"%.*s\"", name,
                           (int)HvNAMELEN_get(stash), HvNAME_get(stash));
            STRLEN packlen;
            const char *packname;
            if (nsplit) {
                packlen = (STRLEN)(nsplit - origname);
                packname = origname;
            } else if (error_report) {
                packname = SvPV_const(error_report, packlen);
            } else {
                packname = "";
                packlen = 0;
            }
            Tarq_croak("Can't locate object method \"%s\" via package \"%.*s\" (perhaps you forgot to load "
                       "\"%.*s\"?)",
                       name, (int)packlen, packname, (int)packlen, packname);
        }
    } else if (autoload) {
        CV *const cv = GvCV(gv);
        if (cv && !S_cv_defined(cv)) {
            /* A stub: autoload under the name it was declared as. */
            GV *stubgv = gv;
            if (!CvANON(cv)) {
                stubgv = CvGV(cv);
                if (!stubgv || !isGV_with_GP(stubgv) || GvCV(stubgv) != cv)
                    stubgv = gv; /* an orphaned import */
            }
            GV *const autogv = S_gv_autoload(GvSTASH(stubgv), GvNAME(stubgv), (STRLEN)GvNAMELEN(stubgv), 1,
                                             GvNAMEUTF8(stubgv) ? (U32)SVf_UTF8 : 0);
            if (autogv)
                gv = autogv;
        }
    }
    return gv;
}

GV *Tarq_gv_fetchmethod_autoload(HV *stash, const char *name, I32 autoload)
{
    return Tarq_gv_fetchmethod_flags(stash, name, autoload ? GV_AUTOLOAD : 0);
}

/* Gives a compiled AUTOLOAD the name it stands in for: the bytes go into a
 * buffer the sub owns (its string slot), so the name stays valid however
 * long the caller's copy lives.  The flags of the slot are left alone. */
static void S_xsub_autoload_name(CV *cv, const char *name, STRLEN len)
{
    char *buf = SvLEN(cv) ? SvPVX(cv) : nullptr;
    if (SvLEN(cv) < len + 1) {
        if (buf)
            Renew(buf, len + 1, char);
        else
            Newx(buf, len + 1, char);
        SvLEN_set(cv, len + 1);
    }
    memmove(buf, name, len);
    buf[len] = '\0';
    SvPV_set(cv, buf);
    SvCUR_set(cv, len);
}

/* The AUTOLOAD glob standing in for method name of a stash (or of the
 * class named by a value, or of UNIVERSAL for NULL), with $AUTOLOAD of the
 * AUTOLOAD's own package set to the full name; NULL when there is no
 * defined AUTOLOAD.  Borrowed; can die (and warns of an inherited AUTOLOAD
 * called as a plain function). */
GV *Tarq_gv_autoload4(HV *stash, const char *name, STRLEN len, I32 method)
{
    return S_gv_autoload(stash, name, len, method, 0);
}

/* utf8 (SVf_UTF8) says that name is UTF-8. */
static GV *S_gv_autoload(HV *stash, const char *name, STRLEN len, I32 method, U32 utf8)
{
    if (len == S_autolen && memcmp(name, S_autoload, S_autolen) == 0)
        return nullptr;
    const char *packname = "";
    STRLEN packname_len = 0;
    bool pack_utf8 = false;
    if (stash) {
        if (SvTYPE(stash) < SVt_PVHV) {
            packname = SvPV_const((SV *)stash, packname_len);
            pack_utf8 = SvUTF8((SV *)stash) != 0;
            stash = nullptr;
        } else if (HvNAME_get(stash)) {
            packname = HvNAME_get(stash);
            packname_len = (STRLEN)HvNAMELEN_get(stash);
            pack_utf8 = HvNAMEUTF8(stash) != 0;
        }
    }
    GV *const gv = Tarq_gv_fetchmeth(stash, S_autoload, S_autolen, 0);
    if (!gv)
        return nullptr;
    CV *const cv = GvCV(gv);
    if (!S_cv_defined(cv))
        return nullptr;
    if (!method && (GvCVGEN(gv) || GvSTASH(gv) != stash))
        Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of inherited AUTOLOAD for non-method %s::%.*s() is deprecated",
                         packname, (int)len, name);
    if (CvISXSUB(cv)) {
        /* A compiled AUTOLOAD reads the request from its own record. */
        CvSTASH(cv) = stash;
        S_xsub_autoload_name(cv, name, len);
        return gv;
    }
    GV *const cvgv = CvGV(cv);
    HV *const varstash = cvgv ? GvSTASH(cvgv) : nullptr;
    if (!varstash)
        return gv;
    GV *const vargv = (GV *)*Tarq_hv_fetch(varstash, S_autoload, (I32)S_autolen, 1);
    ENTER;
    if (SvTYPE(vargv) != SVt_PVGV) {
        Tarq_gv_init(vargv, varstash, S_autoload, S_autolen, 0);
        GvSV(vargv) = Tarq_newSV(0);
    }
    LEAVE;
    SV *const varsv = GvSVn(vargv);
    Tarq_sv_setpvn(varsv, packname, packname_len);
    if (pack_utf8)
        SvUTF8_on(varsv);
    Tarq_sv_catpvn_flags(varsv, "::", 2, 0);
    S_cat_name(varsv, name, len, utf8 != 0);
    return gv;
}

/* ---- overloading --------------------------------------------------------
 *
 * A class overloads an operation by having a method named by the
 * operation's key ("(+").  Its table of implementing subs (one per
 * operation number) is built on first need and kept by copy on its stash's
 * 'c' magic, stamped with the generations it was built under; a changed
 * method or @ISA anywhere in the class's ancestry, or TQ_amagic_generation,
 * makes it stale.  Tarq_amagic_call picks the method for an operation from
 * the left operand's class, then the right one's, and otherwise derives it
 * (conversions from each other, comparisons from <=> and cmp, ++ from +=
 * or +, abs and neg from < and -) when the class's fallback allows. */

U32 TQ_amagic_generation = 0;

/* The keys of the operations, in operation-number order. */
#define S_AMG_KEYS(X)                                                                                        \
    X("()") X("(${}") X("(@{}") X("(%{}") X("(*{}") X("(&{}") X("(++") X("(--") X("(bool") X("(0+")        \
    X("(\"\"") X("(!") X("(=") X("(abs") X("(neg") X("(<>") X("(int") X("(<") X("(<=") X("(>")          \
    X("(>=") X("(==") X("(!=") X("(lt") X("(le") X("(gt") X("(ge") X("(eq") X("(ne") X("(nomethod")        \
    X("(+") X("(+=") X("(-") X("(-=") X("(*") X("(*=") X("(/") X("(/=") X("(%") X("(%=")                  \
    X("(**") X("(**=") X("(<<") X("(<<=") X("(>>") X("(>>=") X("(&") X("(&=") X("(|") X("(|=")           \
    X("(^") X("(^=") X("(<=>") X("(cmp") X("(~") X("(atan2") X("(cos") X("(sin") X("(exp") X("(log")       \
    X("(sqrt") X("(x") X("(x=") X("(.") X("(.=") X("(~~") X("(-X") X("(qr") X("DESTROY")
#define S_AMG_KEY(s) s,
#define S_AMG_LEN(s) (U8)(sizeof(s) - 1),
const char *const TQ_AMG_names[NofAMmeth] = {S_AMG_KEYS(S_AMG_KEY)};
const U8 TQ_AMG_namelens[NofAMmeth] = {S_AMG_KEYS(S_AMG_LEN)};
#define S_AMG_COUNT(s) +1
static_assert(0 S_AMG_KEYS(S_AMG_COUNT) == NofAMmeth, "one key per operation");
#undef S_AMG_COUNT
#undef S_AMG_LEN
#undef S_AMG_KEY

/* The operation's name: its key without the leading '(' ("DESTROY" as it
 * is). */
static inline const char *S_amg_name(int i)
{
    return i >= DESTROY_amg ? TQ_AMG_names[i] : TQ_AMG_names[i] + 1;
}

/* The stamp a table of this stash must carry to be current. */
static inline U32 S_ovl_stamp(HV *stash)
{
    const struct mro_meta *meta = HvMROMETA(stash);
    return TQ_sub_generation + meta->pkg_gen + meta->cache_gen;
}

/* The answers of a current table kept on the class's method record. */
static inline void S_ovl_remember(HV *stash, U32 stamp, const struct overload_table *amtp)
{
    struct mro_meta *const meta = HvMROMETA(stash);
    meta->ovl_am_gen = amtp->was_ok_am;
    meta->ovl_sub_gen = stamp;
    U32 answers = MRO_OVL_KNOWN;
    if (amtp->flags & OVL_HAS_METHODS)
        answers |= MRO_OVL_METHODS;
    if (!(amtp->flags & OVL_HAS_TABLE) || !amtp->table[DESTROY_amg])
        answers |= MRO_OVL_NO_DESTROY;
    meta->ovl_answers = answers;
}

/* The kept answers of the class, or 0 when they are not current. */
static inline U32 S_ovl_answers(HV *stash)
{
    return Tarq_mro_ovl_answers(HvMROMETA(stash));
}

int Tarq_Gv_AMupdate(HV *stash, bool destructing)
{
    if (const U32 answers = S_ovl_answers(stash))
        return (answers & MRO_OVL_METHODS) ? 1 : 0;
    const U32 newgen = S_ovl_stamp(stash);
    if (MAGIC *mg = Tarq_mg_find((SV *)stash, 'c')) {
        const struct overload_table *amtp = (const struct overload_table *)mg->mg_ptr;
        if (amtp->was_ok_am == TQ_amagic_generation && amtp->was_ok_sub == newgen) {
            S_ovl_remember(stash, newgen, amtp);
            return (amtp->flags & OVL_HAS_METHODS) ? 1 : 0;
        }
        Tarq_sv_unmagic((SV *)stash, 'c');
    }

    struct overload_table amt;
    memset(&amt, 0, sizeof amt);
    amt.was_ok_am = TQ_amagic_generation;
    amt.was_ok_sub = newgen;
    amt.fallback = AMGfallNO;

    bool filled = false, have_ovl = false;
    int i = 1;
    /* The fallback key "()" says whether the class overloads at all;
     * without it only the destructor is looked for. */
    GV *gv = Tarq_gv_fetchmeth(stash, TQ_AMG_names[0], 2, -1);
    SV *const fsv = gv ? GvSV(gv) : nullptr;
    if (!gv)
        i = DESTROY_amg;
    else if (fsv && SvTRUE(fsv))
        amt.fallback = AMGfallYES;
    else if (fsv && SvOK(fsv))
        amt.fallback = AMGfallNEVER;

    for (; i < NofAMmeth; i++) {
        const char *const cooky = TQ_AMG_names[i];
        const STRLEN l = TQ_AMG_namelens[i];
        gv = i >= DESTROY_amg ? Tarq_gv_fetchmeth_autoload(stash, cooky, l, 0)
                              : Tarq_gv_fetchmeth(stash, cooky, l, -1);
        CV *cv = nullptr;
        if (gv && (cv = GvCV(gv))) {
            GV *const cvgv = CvGV(cv);
            HV *const cvstash = cvgv ? GvSTASH(cvgv) : nullptr;
            if (cvgv && GvNAMELEN(cvgv) == 3 && strcmp(GvNAME(cvgv), "nil") == 0 && cvstash &&
                HvNAME_get(cvstash) && strcmp(HvNAME_get(cvstash), "overload") == 0) {
                /* Overloaded by method name: the glob's scalar names the
                 * method, resolved now in this class. */
                SV *const gvsv = GvSV(gv);
                GV *ngv = nullptr;
                if (!gvsv || !SvPOK(gvsv) ||
                    !(ngv = Tarq_gv_fetchmethod_autoload(stash, SvPVX_const(gvsv), 0))) {
                    if (destructing) {
                        /* Nothing is kept: drop what was collected. */
                        for (int j = 1; j < i; j++)
                            SvREFCNT_dec((SV *)amt.table[j]);
                        return -1;
                    }
                    for (int j = 1; j < i; j++) {
                        SvREFCNT_dec((SV *)amt.table[j]);
                        amt.table[j] = nullptr;
                    }
                    const char *const name = gvsv && SvPOK(gvsv) ? SvPVX_const(gvsv) : "???";
                    Tarq_croak("%s method \"%.256s\" overloading \"%s\" in package \"%.256s\"",
                               GvCVGEN(gv) ? "Stub found while resolving" : "Can't resolve", name,
                               S_amg_name(i), HvNAME_get(stash));
                }
                gv = ngv;
                cv = GvCV(gv);
            }
            filled = true;
            if (i < DESTROY_amg)
                have_ovl = true;
        } else if (gv) {
            /* To be autoloaded: keep the glob. */
            cv = (CV *)gv;
            filled = true;
        }
        amt.table[i] = (CV *)SvREFCNT_inc((SV *)cv);
    }
    if (filled) {
        amt.flags = OVL_HAS_TABLE | (have_ovl ? OVL_HAS_METHODS : 0);
        Tarq_sv_magic((SV *)stash, nullptr, 'c', (const char *)&amt, (I32)sizeof amt);
        S_ovl_remember(stash, newgen, &amt);
        return have_ovl ? 1 : 0;
    }
    Tarq_sv_magic((SV *)stash, nullptr, 'c', (const char *)&amt, (I32)OVL_SHORT_SIZE);
    S_ovl_remember(stash, newgen, &amt);
    return 0;
}

/* The code value of operation id for the class (borrowed), or NULL.  A
 * destructor lookup never dies over an unresolvable overloaded method. */
CV *Tarq_gv_handler(HV *stash, I32 id)
{
    if (!stash || !HvNAME_get(stash))
        return nullptr;
    /* A class with no destructor anywhere in its method order answers
     * from its method record. */
    if (id == DESTROY_amg && (S_ovl_answers(stash) & MRO_OVL_NO_DESTROY))
        return nullptr;
    MAGIC *mg = Tarq_mg_find((SV *)stash, 'c');
    const struct overload_table *amtp = mg ? (const struct overload_table *)mg->mg_ptr : nullptr;
    if (!amtp || amtp->was_ok_am != TQ_amagic_generation || amtp->was_ok_sub != S_ovl_stamp(stash)) {
        if (Tarq_Gv_AMupdate(stash, id == DESTROY_amg) == -1) {
            if (id == DESTROY_amg) {
                GV *const gv = Tarq_gv_fetchmethod_autoload(stash, "DESTROY", 1);
                if (gv && gv != (GV *)&TQ_sv_yes)
                    return GvCV(gv);
            }
            return nullptr;
        }
        mg = Tarq_mg_find((SV *)stash, 'c');
        if (!mg)
            return nullptr;
        amtp = (const struct overload_table *)mg->mg_ptr;
    }
    if (!(amtp->flags & OVL_HAS_TABLE))
        return nullptr;
    CV *const ret = amtp->table[id];
    if (ret && SvTYPE(ret) == SVt_PVGV) {
        /* A method to autoload: resolve it as a method call would, so
         * that $AUTOLOAD is set. */
        GV *const gv = Tarq_gv_fetchmethod_autoload(stash, TQ_AMG_names[id], 1);
        if (gv && gv != (GV *)&TQ_sv_yes && GvCV(gv))
            return GvCV(gv);
    }
    return ret;
}

/* The current table of the class of an overloaded operand, or NULL.  Can
 * die (rebuilding the table). */
static inline const struct overload_table *S_operand_table(SV *sv)
{
    if (!sv || !SvAMAGIC(sv))
        return nullptr;
    HV *const stash = SvSTASH(SvRV(sv));
    if (!stash)
        return nullptr;
    MAGIC *mg = Tarq_mg_find((SV *)stash, 'c');
    const struct overload_table *amtp = mg ? (const struct overload_table *)mg->mg_ptr : nullptr;
    if (!amtp || amtp->was_ok_am != TQ_amagic_generation || amtp->was_ok_sub != S_ovl_stamp(stash)) {
        /* Methods changed since the table was built (or since the object
         * was blessed): rebuild it before choosing. */
        (void)Tarq_Gv_AMupdate(stash, false);
        mg = Tarq_mg_find((SV *)stash, 'c');
        if (!mg)
            return nullptr;
        amtp = (const struct overload_table *)mg->mg_ptr;
    }
    return (amtp->flags & OVL_HAS_TABLE) ? amtp : nullptr;
}

/* The class name of an overloaded operand for the no-method message. */
static inline bool S_is_amagic(SV *sv)
{
    return sv && SvAMAGIC(sv);
}

/* Whether the lexical switch-off of overloading covers operation method
 * in the current statement. */
static bool S_overloading_off(int method)
{
    if (!TQ_curcop || !(TQ_curcop->hints & 0x01000000))
        return false;
    SV *const lex_mask = Tarq_refcounted_he_fetch(TQ_curcop->hints_hash, nullptr, "overloading", 11, 0, 0);
    if (!lex_mask || lex_mask == &TQ_sv_placeholder || !SvOK(lex_mask))
        return true;
    if (SvPOK(lex_mask)) {
        STRLEN len;
        const char *pv = SvPV_const(lex_mask, len);
        if (len > (STRLEN)method / 8 && (pv[method / 8] & (1 << (method % 8))))
            return true;
    }
    return false;
}

/* Runs the chosen method cv as the overloading convention has it: (obj,
 * other, swapped) with swapped = yes when the object is the right operand,
 * undef for an assignment variant, else no; plus the operation's name for
 * nomethod.  Returns the popped result (a temporary of the call). */
static SV *S_amagic_run(CV *cv, SV *left, SV *right, int lr, bool assign, bool notfound, int opname)
{
    const bool oldcatch = TQ_top_env->je_mustcatch;
    TQ_top_env->je_mustcatch = true;
    BINOP myop;
    memset(&myop, 0, sizeof myop);
    myop.last = (OP *)&myop;
    myop.next = nullptr;
    myop.flags = OPf_WANT_SCALAR | OPf_STACKED;

    S_hold_for_code();
    Tarq_push_stackinfo(TARQSI_OVERLOAD);
    ENTER;
    SAVEOP();
    TQ_op = (OP *)&myop;
    if ((TQ_tarqdb & 0x01) && TQ_curstash != TQ_debstash)
        TQ_op->private_ |= OPpENTERSUB_DB;
    dSP;
    PUSHMARK(SP);
    EXTEND(SP, 5);
    PUSHs(lr > 0 ? right : left);
    PUSHs(lr > 0 ? left : right);
    PUSHs(lr > 0 ? &TQ_sv_yes : (assign ? &TQ_sv_undef : &TQ_sv_no));
    if (notfound)
        PUSHs(Tarq_newSVpvn_flags(S_amg_name(opname), (STRLEN)TQ_AMG_namelens[opname] - (opname < DESTROY_amg),
                                  SVs_TEMP));
    PUSHs((SV *)cv);
    PUTBACK;
    Tarq_cstack_check();
    if ((TQ_op = TQ_ppaddr[OP_ENTERSUB](TQ_op)))
        TQ_runops();
    LEAVE;
    SPAGAIN;
    SV *const res = POPs;
    PUTBACK;
    Tarq_pop_stackinfo();
    TQ_top_env->je_mustcatch = oldcatch;
    return res;
}

SV *Tarq_overload_deref(SV *ref, int method)
{
    while (SvAMAGIC(ref)) {
        SV *const res = Tarq_amagic_call(ref, &TQ_sv_undef, method, 9);
        if (!res)
            break;
        if (!SvROK(res))
            Tarq_croak("Overloaded dereference did not return a reference");
        if (res == ref || SvRV(res) == SvRV(ref))
            break;
        ref = res;
    }
    return ref;
}

SV *Tarq_amagic_call(SV *left, SV *right, int method, int flags)
{
    CV *cv = nullptr;
    CV *const *cvp = nullptr, *const *ocvp = nullptr;
    const struct overload_table *amtp = nullptr, *oamtp = nullptr;
    int off = 0, off1, lr = 0;
    bool notfound = false, postpr = false, force_cpy = false;
    bool assign = (flags & OVL_ASSIGN) != 0;
    const int assignshift = assign ? 1 : 0;

    if (S_overloading_off(method))
        return nullptr;

    if (!(flags & OVL_NO_LEFT) && (oamtp = amtp = S_operand_table(left))) {
        ocvp = cvp = amtp->table;
        if ((cv = cvp[off = method + assignshift]) ||
            (assign && amtp->fallback > AMGfallNEVER && (cv = cvp[off = method])))
            lr = -1;
    }
    if (!lr) {
        if (cvp && amtp->fallback > AMGfallNEVER && (flags & OVL_UNARY)) {
            switch (method) {
            case inc_amg:
            case dec_amg: {
                const int ass = method == inc_amg ? add_ass_amg : subtr_ass_amg;
                const int plain = method == inc_amg ? add_amg : subtr_amg;
                force_cpy = true;
                if ((cv = cvp[off = ass]) || ((cv = cvp[off = plain]) && (force_cpy = false, postpr = true))) {
                    right = &TQ_sv_yes;
                    lr = -1;
                    assign = true;
                }
                break;
            }
            case bool__amg:
                (void)((cv = cvp[off = numer_amg]) || (cv = cvp[off = string_amg]));
                break;
            case numer_amg:
                (void)((cv = cvp[off = string_amg]) || (cv = cvp[off = bool__amg]));
                break;
            case string_amg:
                (void)((cv = cvp[off = numer_amg]) || (cv = cvp[off = bool__amg]));
                break;
            case not_amg:
                (void)((cv = cvp[off = bool__amg]) || (cv = cvp[off = numer_amg]) || (cv = cvp[off = string_amg]));
                if (cv)
                    postpr = true;
                break;
            case copy_amg: {
                /* A plain object is copied by value. */
                SV *const tmpRef = SvRV(left);
                if (!SvROK(tmpRef) && SvTYPE(tmpRef) <= SVt_PVMG) {
                    SV *const newref = Tarq_newSVsv(tmpRef);
                    SvOBJECT_on(newref);
                    SvFLAGS(newref) |= SVf_OVERLOAD;
                    SvSTASH_set(newref, (HV *)SvREFCNT_inc((SV *)SvSTASH(tmpRef)));
                    return newref;
                }
                break;
            }
            case abs_amg:
                if ((cvp[off1 = lt_amg] || cvp[off1 = ncmp_amg]) &&
                    ((cv = cvp[off = neg_amg]) || (cv = cvp[off = subtr_amg]))) {
                    SV *const nullsv = Tarq_sv_2mortal(Tarq_newSViv(0));
                    bool negative;
                    if (off1 == lt_amg) {
                        SV *const lessp = Tarq_amagic_call(left, nullsv, lt_amg, OVL_NO_RIGHT);
                        negative = lessp && SvTRUE(lessp);
                    } else {
                        SV *const lessp = Tarq_amagic_call(left, nullsv, ncmp_amg, OVL_NO_RIGHT);
                        negative = lessp && SvNV(lessp) < 0;
                    }
                    if (!negative)
                        return left;
                    if (off == subtr_amg) {
                        right = left;
                        left = nullsv;
                        lr = 1;
                    }
                }
                break;
            case neg_amg:
                if ((cv = cvp[off = subtr_amg])) {
                    right = left;
                    left = Tarq_sv_2mortal(Tarq_newSViv(0));
                    lr = 1;
                }
                break;
            case int_amg:
            case iter_amg:
            case ftest_amg:
            case regexp_amg:
                return nullptr;
            case to_sv_amg:
            case to_av_amg:
            case to_hv_amg:
            case to_gv_amg:
            case to_cv_amg:
                return left;
            default:
                break;
            }
            if (!cv)
                goto not_found;
        } else {
            const struct overload_table *ramtp = nullptr;
            if (!(flags & OVL_NO_RIGHT) && (ramtp = S_operand_table(right))) {
                amtp = ramtp;
                cvp = ramtp->table;
                if ((cv = cvp[off = method]))
                    lr = 1;
            }
            if (!lr) {
                if (((ocvp && oamtp->fallback > AMGfallNEVER && (cvp = ocvp) && (lr = -1)) ||
                     (cvp && amtp->fallback > AMGfallNEVER && (lr = 1))) &&
                    !(flags & OVL_UNARY)) {
                    /* Derive comparisons; concatenation and repetition go
                     * through the string conversion instead. */
                    if (method == concat_amg || method == concat_ass_amg || method == repeat_amg ||
                        method == repeat_ass_amg)
                        return nullptr;
                    off = -1;
                    if (method >= lt_amg && method <= ne_amg)
                        off = ncmp_amg;
                    else if (method >= slt_amg && method <= sne_amg)
                        off = scmp_amg;
                    if (off != -1)
                        cv = cvp[off];
                    if (!cv)
                        goto not_found;
                    postpr = true;
                } else {
                    goto not_found;
                }
            }
        }
    }
    if (false) {
    not_found:
        if (method >= to_sv_amg && method <= to_cv_amg)
            return left;
        if (ocvp && (cv = ocvp[nomethod_amg])) {
            notfound = true;
            lr = -1;
        } else if (cvp && (cv = cvp[nomethod_amg])) {
            notfound = true;
            lr = 1;
        } else if (amtp && amtp->fallback >= AMGfallYES) {
            return nullptr;
        } else {
            const bool la = S_is_amagic(left), ra = S_is_amagic(right);
            SV *const msg = Tarq_sv_2mortal(Tarq_newSVpvf(
                "Operation \"%s\": no method found,%sargument %s%s%s%s", S_amg_name(method + assignshift),
                (flags & OVL_UNARY) ? " " : "\n\tleft ", la ? "in overloaded package " : "has no overloaded magic",
                la ? HvNAME_get(SvSTASH(SvRV(left))) : "",
                ra ? ",\n\tright argument in overloaded package "
                   : ((flags & OVL_UNARY) ? "" : ",\n\tright argument has no overloaded magic"),
                ra ? HvNAME_get(SvSTASH(SvRV(right))) : ""));
            Tarq_croak("%s", SvPVX(msg));
        }
        force_cpy = force_cpy || assign;
    }

    /* A mutator must not change a referent that others share: copy it
     * first (through the class's copy constructor). */
    if (((method + assignshift == off) && (assign || method == inc_amg || method == dec_amg)) || force_cpy) {
        SV *const tmpRef = SvRV(left);
        if (SvREFCNT(tmpRef) > 1) {
            SV *const rv_copy = Tarq_amagic_call(left, &TQ_sv_undef, copy_amg, OVL_NO_RIGHT | OVL_UNARY);
            if (rv_copy) {
                SvRV_set(left, rv_copy);
                SvREFCNT_dec(tmpRef);
            }
        }
    }

    SV *const res = S_amagic_run(cv, left, right, lr, assign, notfound, method + assignshift);

    if (postpr) {
        bool ans;
        switch (method) {
        case le_amg:
        case sle_amg:
            ans = SvIV(res) <= 0;
            break;
        case lt_amg:
        case slt_amg:
            ans = SvIV(res) < 0;
            break;
        case ge_amg:
        case sge_amg:
            ans = SvIV(res) >= 0;
            break;
        case gt_amg:
        case sgt_amg:
            ans = SvIV(res) > 0;
            break;
        case eq_amg:
        case seq_amg:
            ans = SvIV(res) == 0;
            break;
        case ne_amg:
        case sne_amg:
            ans = SvIV(res) != 0;
            break;
        case inc_amg:
        case dec_amg:
            if (left != res)
                Tarq_sv_setsv_flags(left, res, SV_GMAGIC);
            return left;
        case not_amg:
            ans = !SvTRUE(res);
            break;
        default:
            ans = false;
            break;
        }
        return ans ? &TQ_sv_yes : &TQ_sv_no;
    }
    if (method == copy_amg) {
        if (!SvROK(res))
            Tarq_croak("Copy method did not return a reference");
        return SvREFCNT_inc(SvRV(res));
    }
    return res;
}
