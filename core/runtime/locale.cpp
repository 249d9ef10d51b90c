/* Locale handling.  At start-up the process takes its locale from the
 * environment, with a report when that fails.  Three categories are
 * tracked: character types (the case-swap table TQ_fold_locale used by
 * case-insensitive comparison under `use locale`), collation (collation
 * keys for string comparison under `use locale`) and the numeric format.
 * LC_NUMERIC stays "C" except where `use locale` switches to the user's
 * numeric locale (Tarq_set_numeric_local) around a formatting or parsing
 * step; the user's radix string is kept as a value, NULL when it is ".".
 *
 * A collation key is the 32-bit TQ_collation_ix at the time it was made
 * followed by the strxfrm output, so a key made under an older collation
 * locale is recognised as stale. */
#include "tarq/tarq.h"

#include <ctype.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

extern char **environ;

bool TQ_numeric_standard = true;
bool TQ_numeric_local = true;
SV *TQ_numeric_radix_sv = nullptr;
char *TQ_numeric_name;
char *TQ_collation_name;
U32 TQ_collation_ix;
bool TQ_collation_standard = true;
STRLEN TQ_collxfrm_base;
STRLEN TQ_collxfrm_mult = 2;
I8 TQ_utf8cache = 1;

/* A standardised copy of a locale name (the caller frees it): a composite
 * name ("LC_X=name.codeset\n") is repaired to the text between '=' and
 * the newline.  Dies when a composite name has no such form; the copy is
 * freed first. */
static char *S_stdize_locale(const char *name)
{
    char *locs = Tarq_savepv(name);
    char *s = strchr(locs, '=');
    if (!s)
        return locs;
    char *t = strchr(s, '.');
    char *nl = t ? strchr(t, '\n') : NULL;
    if (!t || !nl || nl[1] != '\0') {
        Tarq_safesysfree(locs);
        Tarq_croak("Can't fix broken locale name \"%s\"", name);
    }
    const size_t len = (size_t)(nl - (s + 1));
    memmove(locs, s + 1, len);
    locs[len] = '\0';
    return locs;
}

/* Reads the current radix: NULL for ".", else its text in the radix
 * value. */
void Tarq_set_numeric_radix(void)
{
    const struct lconv *lc = localeconv();
    const char *dp = lc ? lc->decimal_point : NULL;
    if (dp && *dp && strcmp(dp, ".") != 0) {
        if (TQ_numeric_radix_sv)
            Tarq_sv_setpv(TQ_numeric_radix_sv, dp);
        else
            TQ_numeric_radix_sv = Tarq_newSVpv(dp, 0);
    } else {
        SvREFCNT_dec(TQ_numeric_radix_sv);
        TQ_numeric_radix_sv = NULL;
    }
}

/* Records the user's numeric locale (NULL forgets it).  Can die on a
 * broken name. */
void Tarq_new_numeric(const char *newnum)
{
    if (!newnum) {
        Tarq_safesysfree(TQ_numeric_name);
        TQ_numeric_name = NULL;
        TQ_numeric_standard = TQ_numeric_local = true;
        return;
    }
    if (TQ_numeric_name && strcmp(TQ_numeric_name, newnum) == 0)
        return;
    char *name = S_stdize_locale(newnum);
    Tarq_safesysfree(TQ_numeric_name);
    TQ_numeric_name = name;
    TQ_numeric_standard = strcmp(newnum, "C") == 0 || strcmp(newnum, "POSIX") == 0;
    TQ_numeric_local = true;
    Tarq_set_numeric_radix();
}

/* Switches LC_NUMERIC to "C". */
void Tarq_set_numeric_standard(void)
{
    if (TQ_numeric_standard)
        return;
    setlocale(LC_NUMERIC, "C");
    TQ_numeric_standard = true;
    TQ_numeric_local = false;
    Tarq_set_numeric_radix();
}

/* Switches LC_NUMERIC to the user's numeric locale. */
void Tarq_set_numeric_local(void)
{
    if (TQ_numeric_local)
        return;
    setlocale(LC_NUMERIC, TQ_numeric_name);
    TQ_numeric_standard = false;
    TQ_numeric_local = true;
    Tarq_set_numeric_radix();
}

/* Rebuilds the case-swap table for the current character-type locale. */
void Tarq_new_ctype(const char *newctype)
{
    (void)newctype;
    for (int i = 0; i < 256; i++) {
        if (isupper(i))
            TQ_fold_locale[i] = (U8)tolower(i);
        else if (islower(i))
            TQ_fold_locale[i] = (U8)toupper(i);
        else
            TQ_fold_locale[i] = (U8)i;
    }
}

/* Records a collation locale (NULL: the standard one) and measures how
 * long strxfrm output grows with the input.  Dies when the measure makes
 * no sense. */
void Tarq_new_collate(const char *newcoll)
{
    if (!newcoll) {
        if (TQ_collation_name) {
            ++TQ_collation_ix;
            Tarq_safesysfree(TQ_collation_name);
            TQ_collation_name = NULL;
        }
        TQ_collation_standard = true;
        TQ_collxfrm_base = 0;
        TQ_collxfrm_mult = 2;
        return;
    }
    if (TQ_collation_name && strcmp(TQ_collation_name, newcoll) == 0)
        return;
    char *name = S_stdize_locale(newcoll);
    ++TQ_collation_ix;
    Tarq_safesysfree(TQ_collation_name);
    TQ_collation_name = name;
    TQ_collation_standard = strcmp(newcoll, "C") == 0 || strcmp(newcoll, "POSIX") == 0;

    char xbuf[100];
    const size_t fa = strxfrm(xbuf, "a", sizeof xbuf);
    const size_t fb = strxfrm(xbuf, "ab", sizeof xbuf);
    const SSize_t mult = (SSize_t)fb - (SSize_t)fa;
    if (mult < 1)
        Tarq_croak("strxfrm() gets absurd");
    TQ_collxfrm_base = fa > (size_t)mult ? fa - (size_t)mult : 0;
    TQ_collxfrm_mult = (STRLEN)mult;
}

/* The collation key of s (len bytes): a new buffer holding the current
 * TQ_collation_ix and then the strxfrm output of each NUL-separated
 * piece; *xlen gets the key's length without the prefix.  NULL (and
 * *xlen 0) when strxfrm fails.  The caller frees the buffer. */
char *Tarq_mem_collxfrm(const char *s, STRLEN len, STRLEN *xlen)
{
    const STRLEN prefix = sizeof(TQ_collation_ix);
    if (len > (SIZE_MAX - prefix - TQ_collxfrm_base - 1) / (TQ_collxfrm_mult ? TQ_collxfrm_mult : 1))
        Tarq_croak_memory_wrap();
    STRLEN xAlloc = prefix + TQ_collxfrm_base + TQ_collxfrm_mult * len + 1;
    char *xbuf = (char *)Tarq_safesysmalloc(xAlloc);
    memcpy(xbuf, &TQ_collation_ix, prefix);
    STRLEN xout = prefix;
    const char *const e = s + len;
    while (s < e) {
        const char *piece_end = (const char *)memchr(s, '\0', (size_t)(e - s));
        if (!piece_end)
            piece_end = e;
        /* strxfrm needs a NUL-terminated piece: the last one may not be. */
        const STRLEN plen = (STRLEN)(piece_end - s);
        char *piece = (char *)Tarq_safesysmalloc(plen + 1);
        memcpy(piece, s, plen);
        piece[plen] = '\0';
        for (;;) {
            const size_t xused = strxfrm(xbuf + xout, piece, xAlloc - xout);
            if (xused >= (size_t)I32_MAX) {
                Tarq_safesysfree(piece);
                Tarq_safesysfree(xbuf);
                *xlen = 0;
                return NULL;
            }
            if (xused < xAlloc - xout) {
                xout += xused;
                break;
            }
            xAlloc = 2 * xAlloc + 1;
            xbuf = (char *)Tarq_safesysrealloc(xbuf, xAlloc);
        }
        Tarq_safesysfree(piece);
        s = piece_end + 1;
    }
    xbuf[xout] = '\0';
    *xlen = xout - prefix;
    return xbuf;
}

/* Whether a codeset or locale name says UTF-8 ("UTF-8" or "UTF8" in any
 * letter case at its start, or after the dot of a locale name). */
static bool S_is_utf8_name(const char *s)
{
    if (!s)
        return false;
    const char *dot = strchr(s, '.');
    if (dot)
        s = dot + 1;
    return strncasecmp(s, "UTF-8", 5) == 0 || strncasecmp(s, "UTF8", 4) == 0;
}

/* Writes the locale failure report to standard error. */
static void S_report_failure(const char *lc_all, const char *lang)
{
    fprintf(stderr, "tarq: warning: Setting locale failed.\n");
    fprintf(stderr, "tarq: warning: Please check that your locale settings:\n");
    fprintf(stderr, "\tLC_ALL = %c%s%c,\n", lc_all ? '"' : '(', lc_all ? lc_all : "unset", lc_all ? '"' : ')');
    for (char **e = environ; e && *e; e++) {
        if (strncmp(*e, "LC_", 3) != 0 || strncmp(*e, "LC_ALL=", 7) == 0)
            continue;
        const char *eq = strchr(*e, '=');
        if (eq)
            fprintf(stderr, "\t%.*s = \"%s\",\n", (int)(eq - *e), *e, eq + 1);
    }
    fprintf(stderr, "\tLANG = %c%s%c\n", lang ? '"' : '(', lang ? lang : "unset", lang ? '"' : ')');
    fprintf(stderr, "    are supported and installed on your system.\n");
}

/* Sets the process locale from the environment.  Returns 1 when that
 * worked, 0 when it fell back to "C" and -1 when even "C" failed; with
 * printwarn (above 1 always, else unless TARQ_BADLANG is 0) a failure is
 * reported on standard error.  Can die on a broken locale name. */
int Tarq_init_i18nl10n(int printwarn)
{
    int ok = 1;
    const char *lc_all = getenv("LC_ALL");
    const char *lang = getenv("LANG");
    char *curctype = NULL, *curcoll = NULL, *curnum = NULL;
    bool failed = setlocale(LC_ALL, "") == NULL;
    if (!failed) {
        const char *r;
        if ((r = setlocale(LC_CTYPE, "")))
            curctype = Tarq_savepv(r);
        else
            failed = true;
        if ((r = setlocale(LC_COLLATE, "")))
            curcoll = Tarq_savepv(r);
        else
            failed = true;
        if ((r = setlocale(LC_NUMERIC, "")))
            curnum = Tarq_savepv(r);
        else
            failed = true;
    }
    if (failed) {
        bool report = printwarn > 1;
        if (!report && printwarn) {
            const char *bad = getenv("TARQ_BADLANG");
            report = !bad || atoi(bad) != 0;
        }
        if (report)
            S_report_failure(lc_all, lang);
        if (setlocale(LC_ALL, "C")) {
            if (report)
                fprintf(stderr, "tarq: warning: Falling back to the standard locale (\"C\").\n");
            ok = 0;
        } else {
            if (report)
                fprintf(stderr, "tarq: warning: Failed to fall back to the standard locale (\"C\").\n");
            ok = -1;
        }
        Tarq_safesysfree(curctype);
        Tarq_safesysfree(curcoll);
        Tarq_safesysfree(curnum);
        const char *r;
        curctype = (r = setlocale(LC_CTYPE, NULL)) ? Tarq_savepv(r) : NULL;
        curcoll = (r = setlocale(LC_COLLATE, NULL)) ? Tarq_savepv(r) : NULL;
        curnum = (r = setlocale(LC_NUMERIC, NULL)) ? Tarq_savepv(r) : NULL;
    } else {
        Tarq_new_ctype(curctype);
        Tarq_new_collate(curcoll);
        Tarq_new_numeric(curnum);
    }

    const char *codeset = nl_langinfo(CODESET);
    if (codeset && *codeset) {
        TQ_utf8locale = S_is_utf8_name(codeset);
    } else {
        TQ_utf8locale = false;
        if (lang)
            TQ_utf8locale = S_is_utf8_name(lang);
        if (curctype)
            TQ_utf8locale = S_is_utf8_name(curctype);
        if (lc_all)
            TQ_utf8locale = S_is_utf8_name(lc_all);
    }

    const char *uni = getenv("TARQ_UNICODE");
    if (uni) {
        TQ_unicode = Tarq_parse_unicode_opts(&uni);
        if (TQ_unicode & 0x100)
            TQ_utf8cache = -1;
    } else {
        TQ_unicode = 0;
    }

    Tarq_safesysfree(curctype);
    Tarq_safesysfree(curcoll);
    Tarq_safesysfree(curnum);
    return ok;
}
