/* Version objects.
 *
 * A version object is a reference to a hash blessed into "version" whose
 * "version" entry refers to an array of integer components, most
 * significant first, and whose "original" entry keeps the text as
 * written; "qv" marks a dotted-decimal version, "alpha" a development
 * release (an underscore in the text), "width" the digits per decimal
 * group when below 3 (only copies carry it), "vinf" a component that
 * overflowed.  Decimal text is cut into groups of three fraction digits
 * (1.2345 is 1, 234, 500); dotted text has one component per number.
 *
 * Tarq_prescan_version is the grammar (strict for the lexer's package
 * versions, lax elsewhere); Tarq_scan_version builds the object from text
 * that the grammar accepted; the rest convert and compare.  Components
 * are signed 32-bit values: larger ones saturate with a warning. */
#include "tarq/tarq.h"

#include <clocale>
#include <cstring>

/* The largest component. */
static constexpr IV S_VERSION_MAX = I32_MAX;

static inline bool S_isdigit(char c)
{
    return c >= '0' && c <= '9';
}
static inline bool S_isalpha(char c)
{
    return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
/* Space, tab, newline, carriage return and form feed (not vertical tab). */
static inline bool S_isspace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}
/* The end of the text, ";" or "}". */
static inline bool S_is_terminator(char c)
{
    return c == '\0' || c == ';' || c == '}';
}

#define S_BADVERSION(msg)                                                                                    \
    do {                                                                                                     \
        if (errstr)                                                                                          \
            *errstr = "Invalid version format (" msg ")";                                                    \
        return s;                                                                                            \
    } while (0)

/* Checks the version text at s; returns where it ends (trailing
 * whitespace skipped), or s itself with the message through errstr.  The
 * out pointers (each may be NULL) get: dotted-decimal or not, the
 * decimal-point count, the width (always 3) and whether it is alpha. */
const char *Tarq_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv, int *ssaw_decimal,
                                 int *swidth, bool *salpha)
{
    bool qv = sqv ? *sqv : false;
    const int width = 3;
    int saw_decimal = 0;
    bool alpha = false;
    const char *d = s;

    if (qv && S_isdigit(*d))
        goto dotted_decimal_version;

    if (*d == 'v') {
        d++;
        if (!S_isdigit(*d))
            S_BADVERSION("dotted-decimal versions require at least three parts");
        qv = true;

    dotted_decimal_version:
        if (strict && d[0] == '0' && S_isdigit(d[1]))
            S_BADVERSION("no leading zeros");
        while (S_isdigit(*d))
            d++;
        if (*d == '.') {
            saw_decimal++;
            d++;
        } else if (strict) {
            S_BADVERSION("dotted-decimal versions require at least three parts");
        } else {
            goto version_prescan_finish;
        }
        {
            int parts = 0;
            while (S_isdigit(*d)) {
                parts++;
                int digits = 0;
                while (S_isdigit(*d)) {
                    d++;
                    if (strict && ++digits > 3)
                        S_BADVERSION("maximum 3 digits between decimals");
                }
                if (*d == '_') {
                    if (strict)
                        S_BADVERSION("no underscores");
                    if (alpha)
                        S_BADVERSION("multiple underscores");
                    d++;
                    alpha = true;
                } else if (*d == '.') {
                    if (alpha)
                        S_BADVERSION("underscores before decimal");
                    saw_decimal++;
                    d++;
                } else {
                    break;
                }
            }
            if (strict && parts < 2)
                S_BADVERSION("dotted-decimal versions require at least three parts");
        }
    } else {
        if (strict) {
            if (*d == '.')
                S_BADVERSION("0 before decimal required");
            if (*d == '0' && S_isdigit(d[1]))
                S_BADVERSION("no leading zeros");
        }
        while (S_isdigit(*d))
            d++;
        if (*d == '.') {
            saw_decimal++;
            d++;
        } else if (S_is_terminator(*d) || S_isspace(*d)) {
            if (d == s)
                S_BADVERSION("version required");
            goto version_prescan_finish;
        } else if (d == s) {
            S_BADVERSION("non-numeric data");
        } else if (*d == '_') {
            if (strict)
                S_BADVERSION("no underscores");
            if (S_isdigit(d[1]))
                S_BADVERSION("alpha without decimal");
            S_BADVERSION("misplaced underscore");
        } else {
            S_BADVERSION("non-numeric data");
        }

        /* The fraction after the decimal point. */
        if (!S_isdigit(*d) && (strict || !(S_is_terminator(*d) || S_isspace(*d))))
            S_BADVERSION("fractional part required");
        while (S_isdigit(*d)) {
            d++;
            if (*d == '.' && S_isdigit(d[-1])) {
                if (alpha)
                    S_BADVERSION("underscores before decimal");
                if (strict)
                    S_BADVERSION("dotted-decimal versions must begin with 'v'");
                /* A second point: the whole text is dotted-decimal. */
                d = s;
                qv = true;
                goto dotted_decimal_version;
            }
            if (*d == '_') {
                if (strict)
                    S_BADVERSION("no underscores");
                if (alpha)
                    S_BADVERSION("multiple underscores");
                if (!S_isdigit(d[1]))
                    S_BADVERSION("misplaced underscore");
                d++;
                alpha = true;
            }
        }
    }

version_prescan_finish:
    while (S_isspace(*d))
        d++;
    if (!S_isdigit(*d) && !S_is_terminator(*d))
        S_BADVERSION("non-numeric data");
    if (sqv)
        *sqv = qv;
    if (swidth)
        *swidth = width;
    if (ssaw_decimal)
        *ssaw_decimal = saw_decimal;
    if (salpha)
        *salpha = alpha;
    return d;
}
#undef S_BADVERSION

/* Stores an entry in a version hash. */
static inline void S_store(HV *hv, const char *key, SV *val)
{
    (void)Tarq_hv_store(hv, key, (I32)strlen(key), val, 0);
}

/* The entry of a version hash, or NULL. */
static inline SV *S_fetch(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

/* Reads the digits from s to end as one component, adding digit times
 * multiplier; group: fraction digits with the multiplier starting at 100
 * and falling (underscores skipped), else the digits from the end with the
 * multiplier rising.  A value beyond the largest component warns, becomes
 * that value and sets *vinf.  Sets *stop where reading stopped. */
static IV S_read_component(const char *s, const char *end, bool group, bool *vinf)
{
    IV rev = 0;
    if (group) {
        IV mult = 100;
        for (; s < end; s++) {
            if (*s == '_')
                continue;
            rev += (*s - '0') * mult;
            mult /= 10;
        }
        /* At most three digits are ever read this way, so no overflow. */
        return rev;
    }
    /* The multiplier stops growing past the limit: a nonzero digit there
     * overflows whatever the rest says. */
    UV mult = 1;
    bool big = false;
    for (const char *p = end - 1; p >= s; p--) {
        const int digit = *p - '0';
        if (digit && (big || (UV)rev + (UV)digit * mult > (UV)S_VERSION_MAX)) {
            Tarq_ck_warner(packWARN(WARN_OVERFLOW), "Integer overflow in version");
            *vinf = true;
            return S_VERSION_MAX;
        }
        rev += (IV)((UV)digit * mult);
        if (mult > (UV)S_VERSION_MAX)
            big = true;
        else
            mult *= 10;
    }
    return rev;
}

/* Makes rv a new version object parsed from s (which the lax grammar must
 * accept, else it dies with the grammar's message; the text "undef" is
 * version 0).  Returns where parsing stopped. */
const char *Tarq_scan_version(const char *s, SV *rv, bool qv)
{
    const char *errstr = nullptr;
    int saw_decimal = 0;
    int width = 3;
    bool alpha = false;
    bool vinf = false;

    while (S_isspace(*s))
        s++;
    const char *const last = Tarq_prescan_version(s, false, &errstr, &qv, &saw_decimal, &width, &alpha);
    if (errstr && strcmp(s, "undef") != 0)
        Tarq_croak("%s", errstr);

    AV *const av = Tarq_newAV();
    /* Owned by the hash before anything below can die. */
    HV *const hv = (HV *)Tarq_newSVrv(rv, "version");
    Tarq_sv_upgrade((SV *)hv, SVt_PVHV);
    HvSHAREKEYS_on(hv);
    S_store(hv, "version", Tarq_newRV_noinc((SV *)av));

    const char *const start = s;
    if (*s == 'v')
        s++;
    const char *pos = s;
    if (qv)
        S_store(hv, "qv", Tarq_newSViv(1));
    if (alpha)
        S_store(hv, "alpha", Tarq_newSViv(1));
    if (!qv && width < 3)
        S_store(hv, "width", Tarq_newSViv(width));

    while (S_isdigit(*pos))
        pos++;
    if (!S_isalpha(*pos)) {
        for (;;) {
            /* After the decimal point of a decimal version the digits are
             * a group of three. */
            const bool group = !qv && s > start && saw_decimal == 1;
            const IV rev = S_read_component(s, pos, group, &vinf);
            Tarq_av_push(av, Tarq_newSViv(rev));
            if (vinf) {
                s = last;
                break;
            }
            if (*pos == '.' || ((*pos == '_' || *pos == ',') && S_isdigit(pos[1]))) {
                s = ++pos;
            } else if (S_isdigit(*pos)) {
                s = pos;
            } else {
                s = pos;
                break;
            }
            if (qv) {
                while (S_isdigit(*pos))
                    pos++;
            } else {
                int digits = 0;
                while ((S_isdigit(*pos) || *pos == '_') && digits < 3) {
                    if (*pos != '_')
                        digits++;
                    pos++;
                }
            }
        }
    }
    if (qv) {
        /* Dotted-decimal versions have at least three components. */
        for (SSize_t n = Tarq_av_len(av); n < 2; n++)
            Tarq_av_push(av, Tarq_newSViv(0));
    }

    if (vinf) {
        S_store(hv, "original", Tarq_newSVpvn("v.Inf", 5));
        S_store(hv, "vinf", Tarq_newSViv(1));
    } else if (s > start) {
        SV *const orig = Tarq_newSVpvn(start, (STRLEN)(s - start));
        if (qv && saw_decimal == 1 && *start != 'v')
            Tarq_sv_insert_flags(orig, 0, 0, "v", 1, 0);
        S_store(hv, "original", orig);
    } else {
        S_store(hv, "original", Tarq_newSVpvn("0", 1));
        Tarq_av_push(av, Tarq_newSViv(0));
    }
    if (strcmp(s, "undef") == 0)
        s += 5;
    return s;
}

/* The 'V' magic of a version string, or NULL. */
static inline MAGIC *S_vstring_mg(SV *sv)
{
    return SvMAGICAL(sv) ? Tarq_mg_find(sv, 'V') : nullptr;
}

/* Formats a number as version text: "%.9f" in the C numeric locale, then
 * trailing zeros and a trailing point dropped.  The buffer holds any
 * double's full digits (about 320 characters for the largest). */
static SV *S_number_text(NV nv)
{
    char tbuf[512];
    const char *cur = setlocale(LC_NUMERIC, nullptr);
    char *saved = cur ? Tarq_savepv(cur) : nullptr;
    if (saved)
        setlocale(LC_NUMERIC, "C");
    int n = snprintf(tbuf, sizeof tbuf, "%.9f", (double)nv);
    if (saved) {
        setlocale(LC_NUMERIC, saved);
        Safefree(saved);
    }
    size_t len = n < 0 ? 0 : (size_t)n < sizeof tbuf ? (size_t)n : sizeof tbuf - 1;
    while (len > 0 && tbuf[len - 1] == '0')
        len--;
    if (len > 0 && tbuf[len - 1] == '.')
        len--;
    return Tarq_sv_2mortal(Tarq_newSVpvn(tbuf, len));
}

/* Turns ver itself into a version object made from its number, its
 * version-string text or its string; warns of text left over.  Returns
 * ver.  Can die (invalid text). */
SV *Tarq_upg_version(SV *ver, bool qv)
{
    SV *text;
    if (SvNOK(ver) && !(SvPOK(ver) && Tarq_sv_len(ver) == 3)) {
        text = S_number_text(SvNVX(ver));
    } else if (MAGIC *mg = S_vstring_mg(ver)) {
        text = Tarq_sv_2mortal(Tarq_newSVpvn(mg->mg_ptr, (STRLEN)mg->mg_len));
        qv = true;
    } else {
        STRLEN len;
        const char *pv = SvPV_const(ver, len);
        text = Tarq_sv_2mortal(Tarq_newSVpvn(pv, len));
    }
    /* The copy is a temporary: it goes also when the parse dies. */
    const char *const version = SvPVX(text);
    /* A plain number's body has no room to own a referent. */
    if (SvTYPE(ver) == SVt_NV)
        Tarq_sv_upgrade(ver, SVt_PVNV);
    const char *const s = Tarq_scan_version(version, ver, qv);
    if (*s != '\0')
        Tarq_ck_warner(packWARN(WARN_MISC), "Version string '%s' contains invalid data; ignoring: '%s'", version, s);
    return ver;
}

/* The component array of a version object (a reference to one or the
 * hash), or NULL when it is not one. */
static AV *S_components(SV *vs)
{
    if (SvROK(vs))
        vs = SvRV(vs);
    if (SvTYPE(vs) != SVt_PVHV)
        return nullptr;
    SV *const sv = S_fetch((HV *)vs, "version");
    if (!sv || !SvROK(sv) || SvTYPE(SvRV(sv)) != SVt_PVAV)
        return nullptr;
    return (AV *)SvRV(sv);
}

bool Tarq_vverify(SV *vs)
{
    return S_components(vs) != nullptr;
}

/* The hash and components of a version object; dies "Invalid version
 * object" for anything else. */
static AV *S_verified(SV *vs, HV **hvp)
{
    AV *const av = S_components(vs);
    if (!av)
        Tarq_croak("Invalid version object");
    *hvp = (HV *)(SvROK(vs) ? SvRV(vs) : vs);
    return av;
}

/* Component i (0 for a hole). */
static inline IV S_component(AV *av, SSize_t i)
{
    SV **svp = Tarq_av_fetch(av, i, 0);
    return svp ? SvIV(*svp) : 0;
}

static inline bool S_has(HV *hv, const char *key)
{
    return Tarq_hv_exists(hv, key, (I32)strlen(key));
}

/* The decimal form ("1.002003").  Returns a new value; dies for a
 * non-version. */
SV *Tarq_vnumify(SV *vs)
{
    HV *hv;
    AV *const av = S_verified(vs, &hv);
    const bool alpha = S_has(hv, "alpha");
    IV width = 3;
    if (SV *w = S_fetch(hv, "width"))
        width = SvIV(w);
    /* A width only ever comes from a copy; keep a doctored one sane. */
    if (width < 0)
        width = 0;
    if (width > 3)
        width = 3;
    SV *const sv = Tarq_newSV(0);
    const SSize_t len = Tarq_av_len(av);
    if (len == -1) {
        Tarq_sv_setpvn(sv, "0", 1);
        return sv;
    }
    IV digit = S_component(av, 0);
    Tarq_sv_setpvf(sv, "%ld.", (long)(digit < 0 ? -digit : digit));
    for (SSize_t i = 1; i < len; i++) {
        digit = S_component(av, i);
        if (width < 3) {
            const IV denom = width == 2 ? 10 : 100;
            const IV a = digit < 0 ? -digit : digit;
            Tarq_sv_catpvf(sv, "%0*ld_%ld", (int)width, (long)(a / denom), (long)(a % denom));
        } else {
            Tarq_sv_catpvf(sv, "%0*ld", (int)width, (long)digit);
        }
    }
    if (len > 0) {
        digit = S_component(av, len);
        if (alpha && width == 3)
            Tarq_sv_catpvn_flags(sv, "_", 1, 0);
        Tarq_sv_catpvf(sv, "%0*ld", (int)width, (long)digit);
    } else {
        Tarq_sv_catpvn_flags(sv, "000", 3, 0);
    }
    return sv;
}

/* The dotted form ("v1.2.3", at least three components shown).  Returns
 * a new value; dies for a non-version. */
SV *Tarq_vnormal(SV *vs)
{
    HV *hv;
    AV *const av = S_verified(vs, &hv);
    const bool alpha = S_has(hv, "alpha");
    SV *const sv = Tarq_newSV(0);
    const SSize_t len = Tarq_av_len(av);
    if (len == -1) {
        Tarq_sv_setpvn(sv, "", 0);
        return sv;
    }
    Tarq_sv_setpvf(sv, "v%ld", (long)S_component(av, 0));
    for (SSize_t i = 1; i < len; i++)
        Tarq_sv_catpvf(sv, ".%ld", (long)S_component(av, i));
    if (len > 0)
        Tarq_sv_catpvf(sv, alpha ? "_%ld" : ".%ld", (long)S_component(av, len));
    for (SSize_t n = len; n < 2; n++)
        Tarq_sv_catpvn_flags(sv, ".0", 2, 0);
    return sv;
}

/* The text form: a copy of "original" (the immortal undef when that is
 * not a string), else the dotted or decimal form.  Returns a new value
 * (or the immortal); dies for a non-version. */
SV *Tarq_vstringify(SV *vs)
{
    HV *hv;
    (void)S_verified(vs, &hv);
    if (S_has(hv, "original")) {
        SV *const pv = S_fetch(hv, "original");
        if (pv && SvPOK(pv))
            return Tarq_newSVsv(pv);
        return &TQ_sv_undef;
    }
    return S_has(hv, "qv") ? Tarq_vnormal(vs) : Tarq_vnumify(vs);
}

/* -1, 0 or 1 as lhv is below, equal to or above rhv; dies for a
 * non-version. */
int Tarq_vcmp(SV *lhv, SV *rhv)
{
    HV *lh, *rh;
    AV *const lav = S_verified(lhv, &lh);
    AV *const rav = S_verified(rhv, &rh);
    const bool lalpha = S_has(lh, "alpha");
    const bool ralpha = S_has(rh, "alpha");
    const SSize_t l = Tarq_av_len(lav), r = Tarq_av_len(rav);
    const SSize_t m = l < r ? l : r;
    int retval = 0;
    SSize_t i = 0;
    IV left = 0, right = 0;
    while (i <= m && retval == 0) {
        left = S_component(lav, i);
        right = S_component(rav, i);
        if (left < right)
            retval = -1;
        if (left > right)
            retval = 1;
        i++;
    }
    if (retval == 0 && l == r && left == right && (lalpha || ralpha)) {
        if (lalpha && !ralpha)
            retval = -1;
        else if (ralpha && !lalpha)
            retval = 1;
    }
    /* Equal so far: trailing zeros do not count. */
    if (l != r && retval == 0) {
        if (l < r) {
            for (; i <= r && retval == 0; i++)
                if (S_component(rav, i) != 0)
                    retval = -1;
        } else {
            for (; i <= l && retval == 0; i++)
                if (S_component(lav, i) != 0)
                    retval = 1;
        }
    }
    return retval;
}

/* A new value holding a version object made from ver: a copy of a version
 * object (always of class "version"), else parsed from a version string's
 * text or from a copy of the value.  Can die. */
SV *Tarq_new_version(SV *ver)
{
    SV *const rv = Tarq_sv_2mortal(Tarq_newSV(0));
    if (Tarq_sv_derived_from(ver, "version")) {
        HV *src;
        AV *const sav = S_verified(ver, &src);
        AV *const av = Tarq_newAV();
        HV *const hv = (HV *)Tarq_newSVrv(rv, "version");
        Tarq_sv_upgrade((SV *)hv, SVt_PVHV);
        HvSHAREKEYS_on(hv);
        S_store(hv, "version", Tarq_newRV_noinc((SV *)av));
        if (S_has(src, "qv"))
            S_store(hv, "qv", Tarq_newSViv(1));
        if (S_has(src, "alpha"))
            S_store(hv, "alpha", Tarq_newSViv(1));
        if (SV *w = S_fetch(src, "width"))
            S_store(hv, "width", Tarq_newSViv(SvIV(w)));
        if (SV *orig = S_fetch(src, "original"))
            S_store(hv, "original", Tarq_newSVsv(orig));
        const SSize_t n = Tarq_av_len(sav);
        for (SSize_t key = 0; key <= n; key++)
            Tarq_av_push(av, Tarq_newSViv(S_component(sav, key)));
    } else {
        if (MAGIC *mg = S_vstring_mg(ver)) {
            Tarq_sv_setpvn(rv, mg->mg_ptr, (STRLEN)mg->mg_len);
            if (mg->mg_len > 0 && S_isdigit(mg->mg_ptr[0]))
                Tarq_sv_insert_flags(rv, 0, 0, "v", 1, 0);
        } else {
            Tarq_sv_setsv_flags(rv, ver, SV_GMAGIC);
        }
        (void)Tarq_upg_version(rv, false);
    }
    return SvREFCNT_inc(rv);
}
