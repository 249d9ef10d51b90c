/* Special variables and the environment, element and hint magic.
 *
 * The special variables ($/, $!, $0 and the rest) are scalars with '\0'
 * magic whose record names the variable (a caret name such as $^W is
 * stored with the control character, "\027"); Tarq_magic_get fills the
 * scalar from the interpreter state before a read and Tarq_magic_set
 * applies an assignment to it, both dispatching on the first character of
 * the name.  A name without a case here simply holds what was assigned.
 *
 * The rest of the file are the small callbacks that tie a value to
 * something outside it: %ENV to the process environment, keys(), $#array,
 * pos(), substr() and vec() lvalues to their targets, taint marks, deferred
 * elements, user hooks, the caches that a string change invalidates, and
 * %^H to the hints chain of the code being compiled. */
#include "tarq/tarq.h"
#include "tarq/tarqvars.h"
#include "doio.h"
#include "op.h"
#include "pending.h"

#include <errno.h>
#include <grp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

GV *TQ_envgv;
SV *TQ_bodytarget;
U32 TQ_debug;
IV TQ_maxsysfd = 2;
char *TQ_inplace;
SV *TQ_DBsingle;
GV *TQ_DBline;
bool TQ_taint_warn;
bool TQ_unsafe;
const char *TQ_chopset = " \n-";

/* ------------------------------------------------------------ helpers */

/* Statement hint bits: array base in force, the hint hash must be saved
 * with the scope, input and output layers in force, bytes semantics. */
static constexpr U32 HINT_ARYBASE = 0x10;
static constexpr U32 HINT_LOCALIZE_HH = 0x20000;
static constexpr U32 HINT_LEXICAL_IO_IN = 0x40000;
static constexpr U32 HINT_LEXICAL_IO_OUT = 0x80000;
static constexpr U32 HINT_BYTES = 0x08;
/* Bits of TQ_dowarn: -w, all forced on, all forced off, the once category
 * enabled somewhere. */
static constexpr U8 DOWARN_ON = 0x01;
static constexpr U8 DOWARN_FORCED = 0x02 | 0x04;
static constexpr U8 DOWARN_ONCE = 0x08;
/* The autoflush bit of an I/O value's flags. */
static constexpr U8 IOF_FLUSH = 0x04;
/* The string form of a warnings mask: 12 bytes, two bits per category. */
static constexpr STRLEN WARNSIZE = 12;
/* Category 14, once: its on-bit in a mask. */
static constexpr int WARN_ONCE_BIT = 2 * 14;
/* The highest count a group list may have before its size wraps. */
static constexpr long GROUPS_MAX_COUNT = 0x3FFFFFFF;

/* The variable's name in a '\0' record and its length. */
static inline const char *S_name(const MAGIC *mg, STRLEN *len)
{
    if (!mg->mg_ptr) {
        *len = 0;
        return "";
    }
    *len = mg->mg_len > 0 ? (STRLEN)mg->mg_len : strlen(mg->mg_ptr);
    return mg->mg_ptr;
}

/* Whether the name after its first character is exactly rest. */
static inline bool S_rest_is(const char *name, STRLEN len, const char *rest)
{
    const STRLEN n = strlen(rest);
    return len == n + 1 && memcmp(name + 1, rest, n) == 0;
}

/* The compiled pattern of the last successful match in scope, or NULL. */
static inline REGEXP *S_current_rx(void)
{
    return TQ_curpm ? TQ_curpm->pmregex : NULL;
}

/* Sets sv to capture paren of the current match, or undef without one. */
static void S_fetch_capture(SV *sv, I32 paren)
{
    REGEXP *const rx = S_current_rx();
    if (rx)
        RX_ENGINE(rx)->numbered_buff_fetch(rx, paren, sv);
    else
        Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
}

/* The capture number a capture variable's name stands for: 0 for $& and
 * ${^MATCH}, -2 for the text before the match, -1 for the text after,
 * the number of $1...; false for any other name. */
static bool S_capture_number(const char *name, STRLEN len, I32 *paren)
{
    switch (*name) {
    case '&':
        *paren = 0;
        return true;
    case '`':
        *paren = -2;
        return true;
    case '\'':
        *paren = -1;
        return true;
    case '\015':
        if (!S_rest_is(name, len, "ATCH"))
            return false;
        *paren = 0;
        return true;
    case '\020':
        if (S_rest_is(name, len, "REMATCH")) {
            *paren = -2;
            return true;
        }
        if (S_rest_is(name, len, "OSTMATCH")) {
            *paren = -1;
            return true;
        }
        return false;
    default:
        if (*name >= '1' && *name <= '9') {
            /* the leading digits; a number past the captures names none */
            I32 n = 0;
            for (STRLEN i = 0; i < len && name[i] >= '0' && name[i] <= '9'; i++)
                n = n > (I32_MAX - 9) / 10 ? I32_MAX : n * 10 + (name[i] - '0');
            *paren = n;
            return true;
        }
        return false;
    }
}

bool Tarq_capture_copy(SV *dsv, SV *sv)
{
    if (TQ_tainting || (SvFLAGS(dsv) & (SVs_MAGICAL | SVf_THINKFIRST)) || SvTYPE(dsv) > SVt_PVMG ||
        SvTYPE(sv) != SVt_PVMG)
        return false;
    const MAGIC *const mg = SvMAGIC(sv);
    if (!mg || mg->mg_moremagic || mg->mg_type != '\0' || mg->mg_virtual != &TQ_vtbl_sv || (mg->mg_flags & MGf_GSKIP))
        return false;
    STRLEN len;
    const char *const name = S_name(mg, &len);
    I32 paren;
    if (!len || !S_capture_number(name, len, &paren))
        return false;
    S_fetch_capture(dsv, paren);
    return true;
}

/* The I/O value of the selected output handle, or NULL. */
static inline IO *S_defout_io(void)
{
    return TQ_defoutgv && isGV_with_GP(TQ_defoutgv) && GvGP(TQ_defoutgv) ? GvIOp(TQ_defoutgv) : NULL;
}

/* The integer of a value being assigned: taken directly when public. */
static inline IV S_iv(SV *sv)
{
    return SvIOK(sv) ? SvIVX(sv) : SvIV(sv);
}

/* The array base of the current statement ($[ in its hints chain). */
static IV S_arybase(void)
{
    const COP *const cop = TQ_curcop;
    if (!cop || !(cop->hints & HINT_ARYBASE))
        return 0;
    SV *const base = Tarq_refcounted_he_fetch(cop->hints_hash, NULL, "$[", 2, 0, 0);
    if (!base || base == &TQ_sv_placeholder)
        return 0;
    if (!SvIOK(base))
        SvGETMAGIC(base);
    return SvIV(base);
}

/* $! or $^E: errno as a number and its message as a string, errno kept. */
static void S_errno_value(SV *sv, bool restore_pok)
{
    const int saved = errno;
    if (saved)
        Tarq_sv_setpv(sv, strerror(saved));
    else
        Tarq_sv_setpvn(sv, "", 0);
    if (restore_pok && SvPOKp(sv))
        SvPOK_on(sv);
    STRLEN len = SvCUR(sv);
    const char *const s = SvPVX_const(sv);
    while (len && strchr("\t\n\f\r ", s[len - 1]))
        len--;
    SvCUR_set(sv, len);
    SvPVX(sv)[len] = '\0';
    if (SvTYPE(sv) < SVt_PVNV)
        Tarq_sv_upgrade(sv, SVt_PVNV);
    SvNV_set(sv, (NV)saved);
    SvIV_set(sv, saved);
    SvFLAGS(sv) |= SVf_NOK | SVp_NOK | SVf_IOK | SVp_IOK;
    errno = saved;
}

/* $( and $): the id, then " %ld" for each supplementary group; the number
 * is the id.  Dies "panic: memory wrap" for an impossible group count. */
static void S_group_list(SV *sv, gid_t id)
{
    Tarq_sv_setiv(sv, (IV)id);
    const int count = getgroups(0, NULL);
    if (count > 0) {
        if (count > GROUPS_MAX_COUNT)
            Tarq_croak_memory_wrap();
        SV *const list = Tarq_sv_2mortal(Tarq_newSV((STRLEN)count * sizeof(gid_t)));
        gid_t *const groups = (gid_t *)SvPVX(list);
        const int got = getgroups(count, groups);
        for (int i = 0; i < got; i++)
            Tarq_sv_catpvf(sv, " %ld", (long)groups[i]);
    }
    SvFLAGS(sv) |= SVf_IOK | SVp_IOK;
}

/* ${^WARNING_BITS} on reading. */
static void S_warning_bits(SV *sv)
{
    U32 *const mask = TQ_compiling.warnings;
    if (mask == pWARN_NONE || (mask == pWARN_STD && !(TQ_dowarn & DOWARN_ON))) {
        Tarq_sv_setpvn(sv, "\0\0\0\0\0\0\0\0\0\0\0\0", WARNSIZE);
    } else if (mask == pWARN_STD) {
        Tarq_sv_setpvn(sv, "UUUUUUUUUUUU", WARNSIZE);
    } else if (mask == pWARN_ALL) {
        HV *const bits = Tarq_get_hv("warnings::Bits", 0);
        if (bits) {
            SV **const all = Tarq_hv_fetch(bits, "all", 3, 0);
            if (all)
                Tarq_sv_setsv_flags(sv, *all, SV_GMAGIC);
        } else {
            Tarq_sv_setpvn(sv, "UUUUUUUUUUUU", WARNSIZE);
        }
    } else {
        Tarq_sv_setpvn(sv, (const char *)(mask + 1), (STRLEN)*mask);
    }
    SvFLAGS(sv) = (SvFLAGS(sv) & SV_CLEAR_OK_MASK) | (SvFLAGS(sv) & SVp_POK ? SVf_POK | SVp_POK : 0);
}

/* Whether a bit string mask has the on-bit of the once category. */
static bool S_mask_has_once(const U32 *mask)
{
    if (specialWARN(mask))
        return false;
    const U8 *const bits = (const U8 *)(mask + 1);
    return (STRLEN)*mask > WARN_ONCE_BIT / 8 && (bits[WARN_ONCE_BIT / 8] & (1 << (WARN_ONCE_BIT % 8)));
}

/* Frees a warnings mask unless it is one of the special values. */
static void S_free_mask(U32 *mask)
{
    if (!specialWARN(mask))
        Tarq_safesysfree(mask);
}

/* ${^WARNING_BITS} on writing. */
static void S_set_warning_bits(SV *sv)
{
    if (TQ_dowarn & DOWARN_FORCED)
        return;
    if (!SvPOK(sv) && TQ_localizing) {
        Tarq_sv_setpvn(sv, "\0\0\0\0\0\0\0\0\0\0\0\0", WARNSIZE);
        S_free_mask(TQ_compiling.warnings);
        TQ_compiling.warnings = pWARN_NONE;
        return;
    }
    STRLEN len;
    const char *const p = SvPV_const(sv, len);
    U8 any = 0, fatal = 0;
    for (STRLEN i = 0; i < len; i++) {
        any |= (U8)p[i];
        fatal |= (U8)p[i] & 0xAA;
    }
    if (!any) {
        S_free_mask(TQ_compiling.warnings);
        TQ_compiling.warnings = pWARN_NONE;
    } else if (((U8)p[0] & 0x01) && !fatal) {
        S_free_mask(TQ_compiling.warnings);
        TQ_compiling.warnings = pWARN_ALL;
        TQ_dowarn |= DOWARN_ONCE;
    } else {
        TQ_compiling.warnings = Tarq_new_warnings_bitfield(TQ_compiling.warnings, p, len);
        if (S_mask_has_once(TQ_compiling.warnings))
            TQ_dowarn |= DOWARN_ONCE;
    }
}

/* Stores a new value under key in %^H and runs its set magic (which
 * records it in the hints chain). */
static void S_store_hint(const char *key, STRLEN klen, SV *value)
{
    HV *const hh = GvHVn(TQ_hintgv);
    SV **const slot = Tarq_hv_fetch(hh, key, (I32)klen, 1);
    if (!slot) {
        SvREFCNT_dec(value);
        return;
    }
    Tarq_sv_setsv_flags(*slot, value, 0);
    SvREFCNT_dec(value);
    SvSETMAGIC(*slot);
}

/* The effective name of a glob (that of the glob it aliases). */
static void S_egv_name(SV *sv, GV *gv, const char *suffix)
{
    GV *const egv = GvGP(gv) && GvEGV(gv) ? GvEGV(gv) : gv;
    Tarq_sv_setpvn(sv, GvNAME(egv), (STRLEN)GvNAMELEN(egv));
    if (suffix)
        Tarq_sv_catpv(sv, suffix);
}

/* Taint checks are on when the real user is not root and the effective
 * identity differs from the real one. */
static void S_retaint(void)
{
    TQ_tainting |= TQ_uid && (TQ_euid != TQ_uid || TQ_egid != TQ_gid);
}

/* --------------------------------------------------- special variables */

void Tarq_emulate_cop_io(const COP *c, SV *sv)
{
    if (!(c->hints & (HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT))) {
        Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
        return;
    }
    Tarq_sv_setpvn(sv, "", 0);
    SvUTF8_off(sv);
    if (c->hints & HINT_LEXICAL_IO_IN) {
        SV *const in = Tarq_refcounted_he_fetch(c->hints_hash, NULL, "open<", 5, 0, 0);
        if (in && in != &TQ_sv_placeholder)
            Tarq_sv_catsv_flags(sv, in, 0);
    }
    Tarq_sv_catpvn_flags(sv, "", 1, 0);
    if (c->hints & HINT_LEXICAL_IO_OUT) {
        SV *const out = Tarq_refcounted_he_fetch(c->hints_hash, NULL, "open>", 5, 0, 0);
        if (out && out != &TQ_sv_placeholder)
            Tarq_sv_catsv_flags(sv, out, 0);
    }
}

/* Fills a special variable from the interpreter state (see the file's
 * head).  Returns 0.  Can die in the pattern engine's capture fetch. */
int Tarq_magic_get(SV *sv, MAGIC *mg)
{
    STRLEN len;
    const char *const name = S_name(mg, &len);
    I32 paren;
    if (!len)
        return 0;
    if (S_capture_number(name, len, &paren)) {
        S_fetch_capture(sv, paren);
        return 0;
    }
    const bool exact = len == 1;
    switch (*name) {
    case '\001':
        Tarq_sv_setsv_flags(sv, TQ_bodytarget, SV_GMAGIC);
        break;
    case '\003':
        if (exact)
            Tarq_sv_setiv(sv, (IV)TQ_minus_c);
        else if (S_rest_is(name, len, "HILD_ERROR_NATIVE"))
            Tarq_sv_setiv(sv, (IV)TQ_statusvalue_posix);
        break;
    case '\004':
        Tarq_sv_setiv(sv, (IV)(TQ_debug & 0x03FEEFFF));
        break;
    case '\005':
        if (exact)
            S_errno_value(sv, false);
        else if (S_rest_is(name, len, "NCODING"))
            Tarq_sv_setsv_flags(sv, TQ_encoding, 0);
        break;
    case '\006':
        Tarq_sv_setiv(sv, TQ_maxsysfd);
        break;
    case '\010':
        Tarq_sv_setiv(sv, (IV)TQ_hints);
        break;
    case '\011':
        if (TQ_inplace)
            Tarq_sv_setpv(sv, TQ_inplace);
        else
            Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
        break;
    case '\016': {
        REGEXP *const rx = S_current_rx();
        if (rx && RX_LASTCLOSEPAREN(rx))
            S_fetch_capture(sv, (I32)RX_LASTCLOSEPAREN(rx));
        else
            Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
        break;
    }
    case '\017':
        if (exact) {
            Tarq_sv_setpv(sv, TQ_osname);
            if (TQ_tainting)
                Tarq_sv_untaint(sv);
        } else if (S_rest_is(name, len, "PEN")) {
            Tarq_emulate_cop_io(&TQ_compiling, sv);
        }
        break;
    case '\020':
        if (exact)
            Tarq_sv_setiv(sv, (IV)TQ_tarqdb);
        break;
    case '\023':
        if (exact) {
            if (TQ_parser)
                SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
            else
                Tarq_sv_setiv(sv, TQ_in_eval ? (IV)(TQ_in_eval & ~8) : 0);
        }
        break;
    case '\024':
        if (exact)
            Tarq_sv_setiv(sv, (IV)TQ_basetime);
        else if (S_rest_is(name, len, "AINT"))
            Tarq_sv_setiv(sv, !TQ_tainting ? 0 : (TQ_taint_warn || TQ_unsafe) ? -1 : 1);
        break;
    case '\025':
        if (S_rest_is(name, len, "NICODE"))
            Tarq_sv_setuv(sv, (UV)TQ_unicode);
        else if (S_rest_is(name, len, "TF8LOCALE"))
            Tarq_sv_setuv(sv, (UV)TQ_utf8locale);
        else if (S_rest_is(name, len, "TF8CACHE"))
            Tarq_sv_setiv(sv, (IV)TQ_utf8cache);
        break;
    case '\027':
        if (exact)
            Tarq_sv_setiv(sv, (TQ_dowarn & DOWARN_ON) ? 1 : 0);
        else if (S_rest_is(name, len, "ARNING_BITS"))
            S_warning_bits(sv);
        break;
    case '+': {
        REGEXP *const rx = S_current_rx();
        if (rx && RX_LASTPAREN(rx))
            S_fetch_capture(sv, (I32)RX_LASTPAREN(rx));
        else
            Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
        break;
    }
    case '.':
        if (TQ_last_in_gv && isGV_with_GP(TQ_last_in_gv) && GvGP(TQ_last_in_gv) && GvIOp(TQ_last_in_gv))
            Tarq_sv_setiv(sv, IoLINES(GvIOp(TQ_last_in_gv)));
        break;
    case '?':
        Tarq_sv_setiv(sv, (IV)TQ_statusvalue);
        break;
    case '^': {
        IO *const io = S_defout_io();
        if (io && IoTOP_NAME(io))
            Tarq_sv_setpv(sv, IoTOP_NAME(io));
        else if (TQ_defoutgv)
            S_egv_name(sv, TQ_defoutgv, "_TOP");
        break;
    }
    case '~': {
        IO *const io = S_defout_io();
        if (io && IoFMT_NAME(io))
            Tarq_sv_setpv(sv, IoFMT_NAME(io));
        else if (TQ_defoutgv)
            S_egv_name(sv, TQ_defoutgv, NULL);
        break;
    }
    case '=':
        if (IO *const io = S_defout_io())
            Tarq_sv_setiv(sv, IoPAGE_LEN(io));
        break;
    case '-':
        if (IO *const io = S_defout_io())
            Tarq_sv_setiv(sv, IoLINES_LEFT(io));
        break;
    case '%':
        if (IO *const io = S_defout_io())
            Tarq_sv_setiv(sv, IoPAGE(io));
        break;
    case '[':
        Tarq_sv_setiv(sv, S_arybase());
        break;
    case '|':
        if (IO *const io = S_defout_io())
            Tarq_sv_setiv(sv, (IoFLAGS(io) & IOF_FLUSH) ? 1 : 0);
        break;
    case '\\':
        if (TQ_ors_sv)
            Tarq_sv_copypv(sv, TQ_ors_sv);
        break;
    case '!':
        S_errno_value(sv, true);
        break;
    case '<':
        Tarq_sv_setiv(sv, (IV)TQ_uid);
        break;
    case '>':
        Tarq_sv_setiv(sv, (IV)TQ_euid);
        break;
    case '(':
        S_group_list(sv, TQ_gid);
        break;
    case ')':
        S_group_list(sv, TQ_egid);
        break;
    default:
        break;
    }
    return 0;
}

/* Writes $) : the effective gid, then the supplementary groups. */
static void S_set_egid_list(SV *sv)
{
    const char *p = SvPV_nolen_const(sv);
    while (*p && strchr("\t\n\f\r ", *p))
        p++;
    TQ_egid = (gid_t)atol(p);
    long limit = sysconf(_SC_NGROUPS_MAX);
    if (limit < 0)
        limit = 32;
    gid_t *groups = NULL;
    long n = 0;
    while (n < limit) {
        while (*p && !strchr("\t\n\f\r ", *p))
            p++;
        while (*p && strchr("\t\n\f\r ", *p))
            p++;
        if (!*p)
            break;
        if (n + 1 > GROUPS_MAX_COUNT)
            Tarq_croak_memory_wrap();
        groups = (gid_t *)Tarq_safesysrealloc(groups, (size_t)(n + 1) * sizeof(gid_t));
        groups[n++] = (gid_t)atol(p);
    }
    if (n > 0)
        (void)setgroups((size_t)n, groups);
    Tarq_safesysfree(groups);
}

/* $0: the new name over the process's argument area (only its own
 * bytes: the rest is padded, and later arguments are dropped). */
static void S_set_progname(SV *sv)
{
    if (TQ_origalen <= 1 || !TQ_origargv || !TQ_origargv[0])
        return;
    STRLEN len;
    const char *const s = SvPV_force(sv, len);
    char *const area = TQ_origargv[0];
    const STRLEN room = TQ_origalen - 1;
    if (len >= room) {
        memcpy(area, s, room);
    } else {
        memcpy(area, s, len);
        area[len] = '\0';
        memset(area + len + 1, ' ', room - len - 1);
    }
    area[room] = '\0';
    for (int i = 1; i < TQ_origargc; i++)
        TQ_origargv[i] = NULL;
}

/* Applies an assignment to a special variable (see the file's head).
 * Returns 0.  Can die: "Modification of a read-only value attempted" for
 * a capture variable without a current match, taint refusals, "panic:
 * memory wrap" for group lists. */
int Tarq_magic_set(SV *sv, MAGIC *mg)
{
    STRLEN len;
    const char *const name = S_name(mg, &len);
    I32 paren;
    if (!len)
        return 0;
    if (S_capture_number(name, len, &paren)) {
        REGEXP *const rx = S_current_rx();
        if (rx)
            RX_ENGINE(rx)->numbered_buff_store(rx, paren, sv);
        else if (!TQ_localizing)
            Tarq_croak("%s", TQ_no_modify);
        return 0;
    }
    const bool exact = len == 1;
    switch (*name) {
    case '\001':
        if (TQ_bodytarget) {
            /* The accumulator is a string whose integer slot counts its
             * lines: count them in what was assigned. */
            SV *const acc = TQ_bodytarget;
            Tarq_sv_setsv_flags(acc, sv, SV_GMAGIC);
            STRLEN alen;
            const char *p = SvPV_force_flags(acc, alen, 0);
            SvFLAGS(acc) &= ~(SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV);
            IV nl = 0;
            for (const char *const e = p + alen; (p = (const char *)memchr(p, '\n', (size_t)(e - p))); p++)
                nl++;
            FmLINES(acc) = nl;
        }
        break;
    case '\003':
        if (exact)
            TQ_minus_c = (U8)(S_iv(sv) & 0xff);
        break;
    case '\004':
        TQ_debug = (U32)S_iv(sv) | 0x80000000u;
        break;
    case '\005':
        if (exact) {
            errno = (int)S_iv(sv);
        } else if (S_rest_is(name, len, "NCODING")) {
            SvREFCNT_dec(TQ_encoding);
            TQ_encoding = SvOK(sv) || SvGMAGICAL(sv) ? Tarq_newSVsv(sv) : NULL;
        }
        break;
    case '\006':
        TQ_maxsysfd = S_iv(sv);
        break;
    case '\010':
        TQ_hints = (U32)S_iv(sv);
        break;
    case '\011':
        Tarq_safesysfree(TQ_inplace);
        TQ_inplace = SvOK(sv) ? Tarq_savesvpv(sv) : NULL;
        break;
    case '\017':
        if (exact) {
            Tarq_safesysfree(TQ_osname);
            TQ_osname = NULL;
            if (SvOK(sv)) {
                if (TQ_tainting) {
                    if (Tarq_sv_tainted(sv))
                        TQ_tainted = true;
                    Tarq_taint_proper(NULL, "assigning to $^O");
                }
                TQ_osname = Tarq_savesvpv(sv);
            }
        } else if (S_rest_is(name, len, "PEN")) {
            STRLEN plen;
            const char *const p = SvPV_const(sv, plen);
            const char *const nul = (const char *)memchr(p, '\0', plen);
            const U32 utf8 = SvUTF8(sv);
            TQ_compiling.hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
            TQ_hints |= HINT_LEXICAL_IO_IN | HINT_LEXICAL_IO_OUT;
            const STRLEN inlen = nul ? (STRLEN)(nul - p) : plen;
            SV *const out = nul ? Tarq_newSVpvn(nul + 1, plen - inlen - 1) : Tarq_newSVpvn("", 0);
            SV *const in = Tarq_newSVpvn(p, inlen);
            SvFLAGS(out) |= utf8;
            SvFLAGS(in) |= utf8;
            S_store_hint("open>", 5, out);
            S_store_hint("open<", 5, in);
        }
        break;
    case '\020':
        if (exact) {
            TQ_tarqdb = (U32)S_iv(sv);
            if (TQ_tarqdb && !TQ_DBsingle)
                Tarq_init_debugger();
        }
        break;
    case '\024':
        if (exact)
            TQ_basetime = (time_t)S_iv(sv);
        break;
    case '\025':
        if (S_rest_is(name, len, "TF8CACHE"))
            TQ_utf8cache = (I8)(SvIV(sv) & 0xff);
        break;
    case '\027':
        if (exact) {
            if (!(TQ_dowarn & DOWARN_FORCED))
                TQ_dowarn = (U8)((TQ_dowarn & ~DOWARN_ON) | (S_iv(sv) ? DOWARN_ON : 0));
        } else if (S_rest_is(name, len, "ARNING_BITS")) {
            S_set_warning_bits(sv);
        }
        break;
    case '!':
        errno = SvIOK(sv) ? (int)SvIVX(sv) : SvOK(sv) ? (int)SvIV(sv) : 0;
        break;
    case '%':
        if (IO *const io = S_defout_io())
            IoPAGE(io) = S_iv(sv);
        break;
    case '=':
        if (IO *const io = S_defout_io())
            IoPAGE_LEN(io) = S_iv(sv);
        break;
    case '-':
        if (IO *const io = S_defout_io()) {
            const IV left = S_iv(sv);
            IoLINES_LEFT(io) = left < 0 ? 0 : left;
        }
        break;
    case '^':
    case '~':
        if (S_defout_io()) {
            /* The value's string may run code (overloading) that dies or
             * selects another handle: the old name stays until the new one
             * is made, and the handle is looked up afterwards. */
            GV *const gv = Tarq_gv_fetchsv(sv, GV_ADD, SVt_PVFM);
            char *const newname = Tarq_savesvpv(sv);
            IO *const io = S_defout_io();
            if (!io) {
                Tarq_safesysfree(newname);
                break;
            }
            char **const namep = *name == '^' ? &IoTOP_NAME(io) : &IoFMT_NAME(io);
            GV **const gvp = *name == '^' ? &IoTOP_GV(io) : &IoFMT_GV(io);
            Tarq_safesysfree(*namep);
            *namep = newname;
            *gvp = gv;
        }
        break;
    case '|':
        if (IO *const io = S_defout_io()) {
            if (S_iv(sv) == 0) {
                IoFLAGS(io) &= ~IOF_FLUSH;
            } else if (!(IoFLAGS(io) & IOF_FLUSH)) {
                if (IoOFP(io))
                    Tarq_TarqIO_flush(IoOFP(io));
                IoFLAGS(io) |= IOF_FLUSH;
            }
        }
        break;
    case '/':
        SvREFCNT_dec(TQ_rs);
        TQ_rs = Tarq_newSVsv(sv);
        break;
    case '\\':
        SvREFCNT_dec(TQ_ors_sv);
        TQ_ors_sv = SvOK(sv) || SvGMAGICAL(sv) ? Tarq_newSVsv(sv) : NULL;
        break;
    case '[': {
        const IV base = S_iv(sv);
        if (base || (TQ_compiling.hints & HINT_ARYBASE)) {
            TQ_compiling.hints |= HINT_ARYBASE;
            S_store_hint("$[", 2, Tarq_newSViv(base));
            TQ_hints |= HINT_ARYBASE;
        }
        break;
    }
    case '?':
        TQ_statusvalue = (I32)S_iv(sv);
        if (TQ_statusvalue != -1)
            TQ_statusvalue &= 0xFFFF;
        break;
    case '<':
        TQ_uid = (uid_t)S_iv(sv);
        if (TQ_delaymagic) {
            TQ_delaymagic |= DM_RUID;
            break;
        }
        (void)setreuid(TQ_uid, (uid_t)-1);
        TQ_uid = getuid();
        S_retaint();
        break;
    case '>':
        TQ_euid = (uid_t)S_iv(sv);
        if (TQ_delaymagic) {
            TQ_delaymagic |= DM_EUID;
            break;
        }
        (void)seteuid(TQ_euid);
        TQ_euid = geteuid();
        S_retaint();
        break;
    case '(':
        TQ_gid = (gid_t)S_iv(sv);
        if (TQ_delaymagic) {
            TQ_delaymagic |= DM_RGID;
            break;
        }
        (void)setregid(TQ_gid, (gid_t)-1);
        TQ_gid = getgid();
        S_retaint();
        break;
    case ')':
        S_set_egid_list(sv);
        if (TQ_delaymagic) {
            TQ_delaymagic |= DM_EGID;
            break;
        }
        (void)setegid(TQ_egid);
        TQ_egid = getegid();
        S_retaint();
        break;
    case ':':
        TQ_chopset = SvPV_force(sv, len);
        break;
    case '0':
        S_set_progname(sv);
        break;
    case '.':
        if (TQ_localizing == 1)
            SAVESPTR(TQ_last_in_gv);
        else if (TQ_localizing != 2 && SvOK(sv) && TQ_last_in_gv && isGV_with_GP(TQ_last_in_gv) &&
                 GvGP(TQ_last_in_gv) && GvIOp(TQ_last_in_gv))
            IoLINES(GvIOp(TQ_last_in_gv)) = S_iv(sv);
        break;
    default:
        break;
    }
    return 0;
}

/* The length of a capture group, without building its string. */
static U32 S_capture_len(SV *sv, I32 paren)
{
    REGEXP *const rx = S_current_rx();
    if (!rx) {
        if (Tarq_ckwarn(packWARN(WARN_UNINITIALIZED)))
            Tarq_report_uninit(sv);
        return 0;
    }
    const I32 n = RX_ENGINE(rx)->numbered_buff_length(rx, sv, paren);
    if (n < 0)
        Tarq_croak("panic: magic_len: %ld", (long)n);
    return (U32)n;
}

/* The length of a special variable's value.  Can die: "panic:
 * magic_len: %ld". */
U32 Tarq_magic_len(SV *sv, MAGIC *mg)
{
    STRLEN len;
    const char *const name = S_name(mg, &len);
    I32 paren;
    if (len && S_capture_number(name, len, &paren))
        return S_capture_len(sv, paren);
    if (len && (*name == '+' || (*name == '\016' && len == 1))) {
        REGEXP *const rx = S_current_rx();
        const U32 group = rx ? (*name == '+' ? RX_LASTPAREN(rx) : RX_LASTCLOSEPAREN(rx)) : 0;
        return group ? S_capture_len(sv, (I32)group) : 0;
    }
    Tarq_magic_get(sv, mg);
    if (!SvPOK(sv) && SvNIOK(sv))
        (void)Tarq_sv_2pv_flags(sv, NULL, 0);
    return SvPOK(sv) ? (U32)SvCUR(sv) : 0;
}

/* @- and @+: the highest index, -1 without a match. */
U32 Tarq_magic_regdata_cnt(SV *sv, MAGIC *mg)
{
    (void)sv;
    REGEXP *const rx = S_current_rx();
    if (!rx)
        return (U32)-1;
    if (mg->mg_obj)
        return RX_NPARENS(rx);
    I32 paren = (I32)RX_LASTPAREN(rx);
    const regexp *const r = ReANY(rx);
    while (paren >= 0 && (r->offs[paren].start == -1 || r->offs[paren].end == -1))
        paren--;
    return (U32)paren;
}

/* An element of @- or @+: a start or end offset of the current match,
 * in characters for a UTF-8 subject. */
int Tarq_magic_regdatum_get(SV *sv, MAGIC *mg)
{
    REGEXP *const rx = S_current_rx();
    if (!rx)
        return 0;
    const regexp *const r = ReANY(rx);
    const I32 paren = mg->mg_len;
    if (paren < 0 || (U32)paren > r->ncaptures)
        return 0;
    const SSize_t s = r->offs[paren].start, e = r->offs[paren].end;
    if (s == -1 || e == -1)
        return 0;
    SSize_t off = mg->mg_obj ? e : s;
    if (off > 0 && (r->extflags & RXf_MATCH_UTF8) && r->subbeg && off <= r->sublen)
        off = (SSize_t)Tarq_utf8_length((const U8 *)r->subbeg, (const U8 *)r->subbeg + off);
    Tarq_sv_setiv(sv, (IV)off);
    return 0;
}

int Tarq_magic_regdatum_set(SV *sv, MAGIC *mg)
{
    (void)sv;
    (void)mg;
    Tarq_croak("%s", TQ_no_modify);
}

/* ----------------------------------------------------------- environment */

/* The name of an %ENV (or breakpoint hash) element's record,
 * NUL-terminated. */
static const char *S_env_name(const MAGIC *mg)
{
    if (mg->mg_len == HEf_SVKEY)
        return SvPV_nolen_const((SV *)mg->mg_ptr);
    return mg->mg_ptr;
}

/* Whether a PATH names a directory an outsider could use: relative,
 * empty, too long for the check, or writable by others. */
static bool S_path_is_unsafe(const char *s, STRLEN len)
{
    const char *const end = s + len;
    char dir[256];
    for (;;) {
        STRLEN got;
        const char *const next = Tarq_delimcpy(dir, dir + sizeof dir, s, end, ':', &got);
        if (got >= sizeof dir || dir[0] != '/')
            return true;
        struct stat st;
        if (stat(dir, &st) == 0 && (st.st_mode & S_IWOTH))
            return true;
        if (next >= end)
            return false;
        s = next + 1;
    }
}

/* An %ENV element was assigned: the process environment follows. */
int Tarq_magic_setenv(SV *sv, MAGIC *mg)
{
    STRLEN len = 0;
    const char *const s = SvOK(sv) ? SvPV_const(sv, len) : "";
    const char *const name = S_env_name(mg);
    if (!name)
        return 0;
    Tarq_my_setenv(name, s);
    if (TQ_tainting) {
        mg->mg_flags &= ~MGf_TAINTEDDIR;
        if (strcmp(name, "PATH") == 0 && S_path_is_unsafe(s, len))
            mg->mg_flags |= MGf_TAINTEDDIR;
    }
    return 0;
}

int Tarq_magic_clearenv(SV *sv, MAGIC *mg)
{
    (void)sv;
    const char *const name = S_env_name(mg);
    if (name)
        Tarq_my_setenv(name, NULL);
    return 0;
}

/* The whole %ENV installed (by local or its restoration): the
 * environment becomes the hash. */
int Tarq_magic_set_all_env(SV *sv, MAGIC *mg)
{
    (void)mg;
    if (!TQ_localizing)
        return 0;
    HV *const hv = (HV *)sv;
    Tarq_my_clearenv();
    Tarq_hv_iterinit(hv);
    while (HE *const entry = Tarq_hv_iternext(hv)) {
        I32 klen;
        const char *const key = Tarq_hv_iterkey(entry, &klen);
        SV *const val = Tarq_hv_iterval(hv, entry);
        SV *const keysv = Tarq_newSVpvn_flags(key, (STRLEN)klen, SVs_TEMP);
        Tarq_my_setenv(SvPVX_const(keysv), SvOK(val) ? SvPV_nolen_const(val) : "");
    }
    return 0;
}

int Tarq_magic_clear_all_env(SV *sv, MAGIC *mg)
{
    (void)sv;
    (void)mg;
    Tarq_my_clearenv();
    return 0;
}

/* ----------------------------------------------------- lvalue targets */

/* keys() read as an lvalue: the key count (the iterator is reset). */
int Tarq_magic_getnkeys(SV *sv, MAGIC *mg)
{
    (void)mg;
    HV *const hv = (HV *)LvTARG(sv);
    IV count = 0;
    if (hv) {
        (void)Tarq_hv_iterinit(hv);
        if (SvRMAGICAL(hv) && Tarq_mg_find((SV *)hv, 'P')) {
            while (Tarq_hv_iternext(hv))
                count++;
        } else {
            count = (IV)HvUSEDKEYS(hv);
        }
    }
    Tarq_sv_setiv(sv, count);
    return 0;
}

int Tarq_magic_setnkeys(SV *sv, MAGIC *mg)
{
    (void)mg;
    if (LvTARG(sv))
        Tarq_hv_ksplit((HV *)LvTARG(sv), SvIV(sv));
    return 0;
}

/* $#array: the highest index plus the array base. */
int Tarq_magic_getarylen(SV *sv, MAGIC *mg)
{
    AV *const av = (AV *)mg->mg_obj;
    if (av)
        Tarq_sv_setiv(sv, (IV)Tarq_av_len(av) + S_arybase());
    else
        SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
    return 0;
}

int Tarq_magic_setarylen(SV *sv, MAGIC *mg)
{
    AV *const av = (AV *)mg->mg_obj;
    if (av)
        Tarq_av_fill(av, (SSize_t)(SvIV(sv) - S_arybase()));
    else
        Tarq_ck_warner(packWARN(WARN_MISC), "Attempt to set length of freed array");
    return 0;
}

/* Whether byte semantics are in force for the current statement. */
static inline bool S_bytes_hint(void)
{
    return TQ_curcop && (TQ_curcop->hints & HINT_BYTES);
}

/* pos() read as an lvalue: the match position in characters. */
int Tarq_magic_getpos(SV *sv, MAGIC *mg)
{
    (void)mg;
    SV *const lsv = LvTARG(sv);
    if (lsv && SvTYPE(lsv) >= SVt_PVMG && SvMAGIC(lsv)) {
        const MAGIC *const found = Tarq_mg_find(lsv, 'g');
        if (found && found->mg_len >= 0) {
            I32 i = found->mg_len;
            if (SvUTF8(lsv) && !S_bytes_hint())
                Tarq_sv_pos_b2u(lsv, &i);
            Tarq_sv_setiv(sv, (IV)i + S_arybase());
            return 0;
        }
    }
    SvFLAGS(sv) &= SV_CLEAR_OK_MASK;
    return 0;
}

int Tarq_magic_setpos(SV *sv, MAGIC *mg)
{
    (void)mg;
    SV *const lsv = LvTARG(sv);
    if (!lsv)
        return 0;
    MAGIC *found = SvTYPE(lsv) >= SVt_PVMG && SvMAGIC(lsv) ? Tarq_mg_find(lsv, 'g') : NULL;
    if (!found) {
        if (!SvOK(sv))
            return 0;
        found = Tarq_sv_magicext(lsv, NULL, 'g', &TQ_vtbl_mglob, NULL, 0);
    } else if (!SvOK(sv)) {
        found->mg_len = -1;
        return 0;
    }
    STRLEN blen = SvPOK(lsv) ? SvCUR(lsv) : 0;
    if (!SvPOK(lsv))
        (void)SvPV_const(lsv, blen);
    IV pos = SvIV(sv) - S_arybase();
    STRLEN ulen = 0;
    if (SvUTF8(lsv) && !S_bytes_hint())
        ulen = Tarq_sv_len_utf8(lsv);
    const IV limit = (IV)(ulen ? ulen : blen);
    if (pos < 0) {
        pos += limit;
        if (pos < 0)
            pos = 0;
    } else if (pos > limit) {
        pos = limit;
    }
    if (ulen) {
        I32 p = (I32)pos;
        Tarq_sv_pos_u2b(lsv, &p, NULL);
        pos = p;
    }
    found->mg_len = (I32)pos;
    found->mg_flags &= ~(MGf_MINMATCH | MGf_MATCHEND);
    return 0;
}

/* The match target itself was assigned: its position goes. */
int Tarq_magic_setmglob(SV *sv, MAGIC *mg)
{
    mg->mg_len = -1;
    if (!isGV_with_GP(sv))
        SvSCREAM_off(sv);
    return 0;
}

/* substr() read as an lvalue: that byte range of the target. */
int Tarq_magic_getsubstr(SV *sv, MAGIC *mg)
{
    (void)mg;
    SV *const lsv = LvTARG(sv);
    STRLEN len;
    const char *const tmps = SvPV_const(lsv, len);
    STRLEN offs = LvTARGOFF(sv);
    STRLEN rem = LvTARGLEN(sv);
    if (SvUTF8(lsv))
        offs = Tarq_sv_pos_u2b_flags(lsv, offs, &rem, SV_CONST_RETURN);
    if (offs > len)
        offs = len;
    if (rem > len - offs)
        rem = len - offs;
    Tarq_sv_setpvn(sv, tmps + offs, rem);
    if (SvUTF8(lsv))
        SvUTF8_on(sv);
    else
        SvUTF8_off(sv);
    return 0;
}

int Tarq_magic_setsubstr(SV *sv, MAGIC *mg)
{
    (void)mg;
    STRLEN len;
    const char *const tmps = SvPV_const(sv, len);
    SV *const lsv = LvTARG(sv);
    STRLEN lvoff = LvTARGOFF(sv);
    STRLEN lvlen = LvTARGLEN(sv);
    if (SvUTF8(sv) && !S_bytes_hint()) {
        Tarq_sv_utf8_upgrade_flags_grow(lsv, SV_GMAGIC, 0);
        lvoff = Tarq_sv_pos_u2b_flags(lsv, lvoff, &lvlen, 0);
        Tarq_sv_insert_flags(lsv, lvoff, lvlen, tmps, len, SV_GMAGIC);
        LvTARGLEN(sv) = Tarq_sv_len_utf8(sv);
        SvUTF8_on(lsv);
    } else if (SvUTF8(lsv)) {
        lvoff = Tarq_sv_pos_u2b_flags(lsv, lvoff, &lvlen, 0);
        LvTARGLEN(sv) = len;
        STRLEN ulen = len;
        U8 *const utf8 = Tarq_bytes_to_utf8((const U8 *)tmps, &ulen);
        Tarq_sv_insert_flags(lsv, lvoff, lvlen, (const char *)utf8, ulen, SV_GMAGIC);
        Tarq_safesysfree(utf8);
    } else {
        Tarq_sv_insert_flags(lsv, lvoff, lvlen, tmps, len, SV_GMAGIC);
        LvTARGLEN(sv) = len;
    }
    return 0;
}

/* --------------------------------------------------------------- taint */

int Tarq_magic_gettaint(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (TQ_localizing != 1 && (mg->mg_len & 1))
        TQ_tainted = true;
    return 0;
}

int Tarq_magic_settaint(SV *sv, MAGIC *mg)
{
    (void)sv;
    if (TQ_tainted)
        mg->mg_len |= 1;
    else
        mg->mg_len &= ~1;
    return 0;
}

/* ---------------------------------------------------- deferred elements */

/* The lvalue's target becomes the element (counted), which now exists. */
static void S_defelem_found(SV *lv, MAGIC *mg, SV *elem)
{
    SvREFCNT_inc_simple_void_NN(elem);
    SvREFCNT_dec(LvTARG(lv));
    LvTARG(lv) = elem;
    LvTARGLEN(lv) = 0;
    SvREFCNT_dec(mg->mg_obj);
    mg->mg_obj = NULL;
    mg->mg_flags &= ~MGf_REFCOUNTED;
}

int Tarq_magic_getdefelem(SV *sv, MAGIC *mg)
{
    SV *targ = NULL;
    if (LvTARGLEN(sv)) {
        if (mg->mg_obj) {
            HE *const he = Tarq_hv_fetch_ent((HV *)LvTARG(sv), mg->mg_obj, 0, 0);
            if (he)
                targ = HeVAL(he);
        } else {
            AV *const av = (AV *)LvTARG(sv);
            if ((SSize_t)LvTARGOFF(sv) <= Tarq_av_len(av)) {
                SV **const svp = Tarq_av_fetch(av, (SSize_t)LvTARGOFF(sv), 0);
                targ = svp ? *svp : NULL;
            }
        }
        if (targ && targ != &TQ_sv_undef)
            S_defelem_found(sv, mg, targ);
        else
            targ = NULL;
    } else {
        targ = LvTARG(sv);
    }
    Tarq_sv_setsv_flags(sv, targ ? targ : &TQ_sv_undef, SV_GMAGIC);
    return 0;
}

/* Creates the element a deferred-element lvalue stands for.  Can die:
 * "Modification of non-creatable hash value attempted, subscript
 * \"%-p\"", "Modification of non-creatable array value attempted,
 * subscript %d". */
void Tarq_vivify_defelem(SV *sv)
{
    if (!LvTARGLEN(sv))
        return;
    MAGIC *const mg = Tarq_mg_find(sv, 'y');
    if (!mg)
        return;
    SV *value;
    if (mg->mg_obj) {
        HE *const he = Tarq_hv_fetch_ent((HV *)LvTARG(sv), mg->mg_obj, 1, 0);
        if (!he || (value = HeVAL(he)) == &TQ_sv_undef)
            Tarq_croak("Modification of non-creatable hash value attempted, subscript \"%-p\"",
                       (void *)mg->mg_obj);
    } else {
        AV *const av = (AV *)LvTARG(sv);
        if ((SSize_t)LvTARGLEN(sv) < 0 && (SSize_t)LvTARGOFF(sv) > Tarq_av_len(av)) {
            SvREFCNT_dec((SV *)av);
            LvTARG(sv) = NULL;
            return;
        }
        SV **const svp = Tarq_av_fetch(av, (SSize_t)LvTARGOFF(sv), 1);
        if (!svp || (value = *svp) == &TQ_sv_undef)
            Tarq_croak("Modification of non-creatable array value attempted, subscript %ld", (long)LvTARGOFF(sv));
    }
    S_defelem_found(sv, mg, value);
}

int Tarq_magic_setdefelem(SV *sv, MAGIC *mg)
{
    if (LvTARGLEN(sv))
        Tarq_vivify_defelem(sv);
    if (LvTARG(sv)) {
        Tarq_sv_setsv_flags(LvTARG(sv), sv, SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS);
        SvSETMAGIC(LvTARG(sv));
    }
    (void)mg;
    return 0;
}

/* --------------------------------------------------- debugger lines */

/* The search for a statement op among the live op trees: the code that
 * the debugger's line array names must be one of them. */
struct cop_search {
    const COP *want;
    ptr_table *seen; /* code values visited */
    bool found;
};

static void S_search_cv(cop_search *s, CV *cv);

/* Walks an op tree (kids, and the replacement of a substitution). */
static void S_search_ops(cop_search *s, const OP *o)
{
    for (; o && !s->found; o = o->sibling) {
        if (o == (const OP *)s->want && (o->type == OP_NEXTSTATE || o->type == OP_DBSTATE)) {
            s->found = true;
            return;
        }
        if (o->type == OP_SUBST && cPMOPx(o)->pmreplrootu.pmreplroot)
            S_search_ops(s, cPMOPx(o)->pmreplrootu.pmreplroot);
        if (o->flags & OPf_KIDS)
            S_search_ops(s, cUNOPx(o)->first);
    }
}

/* A sub's body, and the subs its pads hold (closures' prototypes). */
static void S_search_cv(cop_search *s, CV *cv)
{
    if (!cv || s->found || Tarq_ptr_table_fetch(s->seen, cv))
        return;
    Tarq_ptr_table_store(s->seen, cv, cv);
    if (SvTYPE(cv) != SVt_PVCV && SvTYPE(cv) != SVt_PVFM)
        return;
    if (!CvISXSUB(cv))
        S_search_ops(s, CvROOT(cv));
    PADLIST *const pl = CvISXSUB(cv) ? NULL : CvPADLIST(cv);
    if (!pl || PadlistMAX(pl) < 1)
        return;
    AV *const pad = (AV *)PadlistARRAY(pl)[1];
    if (!pad || SvTYPE(pad) != SVt_PVAV)
        return;
    for (SSize_t i = 0; i <= AvFILLp(pad) && !s->found; i++) {
        SV *const entry = AvARRAY(pad)[i];
        if (entry && SvTYPE(entry) == SVt_PVCV)
            S_search_cv(s, (CV *)entry);
    }
}

/* Every sub and format of a package and of the packages nested in it. */
static void S_search_stash(cop_search *s, HV *stash)
{
    if (!stash || !HvARRAY(stash) || Tarq_ptr_table_fetch(s->seen, stash))
        return;
    Tarq_ptr_table_store(s->seen, stash, stash);
    for (STRLEN i = 0; i <= HvMAX(stash) && !s->found; i++) {
        for (HE *entry = HvARRAY(stash)[i]; entry && !s->found; entry = HeNEXT(entry)) {
            GV *const gv = (GV *)HeVAL(entry);
            if (SvTYPE(gv) != SVt_PVGV || !isGV_with_GP(gv) || !GvGP(gv))
                continue;
            S_search_cv(s, GvCVu(gv));
            S_search_cv(s, (CV *)GvFORM(gv));
            const I32 klen = HeKLEN(entry);
            if (klen > 2 && HeKEY(entry)[klen - 1] == ':' && HeKEY(entry)[klen - 2] == ':')
                S_search_stash(s, GvHV(gv));
        }
    }
}

/* The subs of a phase-block queue. */
static void S_search_queue(cop_search *s, AV *queue)
{
    if (!queue)
        return;
    for (SSize_t i = 0; i <= AvFILLp(queue) && !s->found; i++)
        if (AvARRAY(queue)[i] && SvTYPE(AvARRAY(queue)[i]) == SVt_PVCV)
            S_search_cv(s, (CV *)AvARRAY(queue)[i]);
}

/* Whether cop is a statement op of a live program tree. */
static bool S_is_live_cop(const COP *cop)
{
    if (!cop)
        return false;
    cop_search s = {cop, Tarq_ptr_table_new(), false};
    S_search_ops(&s, TQ_main_root);
    S_search_cv(&s, TQ_main_cv);
    S_search_stash(&s, TQ_defstash);
    AV *const queues[] = {TQ_beginav_save, TQ_checkav_save, TQ_unitcheckav_save, TQ_initav, TQ_endav};
    for (AV *queue : queues)
        S_search_queue(&s, queue);
    Tarq_ptr_table_free(s.seen);
    return s.found;
}

/* An element of the debugger's breakpoint hash was assigned: the line's
 * statement op becomes a breakpoint (op flag 0x80) or stops being one.
 * The line array holds the op's address as an integer, which a program
 * can overwrite: only the address of a live statement op of this very
 * line and file is followed; anything else is ignored. */
int Tarq_magic_setdbline(SV *sv, MAGIC *mg)
{
    const char *const key = S_env_name(mg);
    if (!TQ_DBline || !GvGP(TQ_DBline) || !GvAV(TQ_DBline) || !key)
        return 0;
    const bool on = SvTRUE(sv);
    const I32 line = (I32)atoi(key);
    SV **const svp = Tarq_av_fetch(GvAV(TQ_DBline), line, 0);
    if (!svp || !SvIOKp(*svp))
        return 0;
    COP *const cop = INT2PTR(COP *, SvIVX(*svp));
    if (!S_is_live_cop(cop) || cop->line != (U32)line || cop->filegv != TQ_DBline)
        return 0;
    if (on)
        cop->flags |= OPf_SPECIAL;
    else
        cop->flags &= (U8)~OPf_SPECIAL;
    return 0;
}

/* ------------------------------------------------ hooks and invalidation */

int Tarq_magic_getuvar(SV *sv, MAGIC *mg)
{
    const UserFuncs *const uf = (const UserFuncs *)mg->mg_ptr;
    if (uf && uf->uf_val)
        (void)uf->uf_val(uf->uf_index, sv);
    return 0;
}

int Tarq_magic_setuvar(SV *sv, MAGIC *mg)
{
    const UserFuncs *const uf = (const UserFuncs *)mg->mg_ptr;
    if (uf && uf->uf_set)
        (void)uf->uf_set(uf->uf_index, sv);
    return 0;
}

/* A string change makes a search table, compiled format or study record
 * stale: the flags and the records go. */
int Tarq_magic_setregexp(SV *sv, MAGIC *mg)
{
    const int type = mg->mg_type;
    if (type == 'B')
        SvFLAGS(sv) &= ~(0x80000000u | 0x40000000u);
    else if (type == 'f')
        SvFLAGS(sv) &= ~0x80000000u;
    Tarq_sv_unmagic(sv, type);
    return 0;
}

int Tarq_magic_setamagic(SV *sv, MAGIC *mg)
{
    (void)sv;
    (void)mg;
    TQ_amagic_generation++;
    return 0;
}

/* ------------------------------------------------------- lexical hints */

/* The key of a %^H element's record as a value. */
static SV *S_hint_key(const MAGIC *mg)
{
    if (mg->mg_len == HEf_SVKEY)
        return (SV *)mg->mg_ptr;
    return Tarq_newSVpvn_flags(mg->mg_ptr, mg->mg_ptr ? (STRLEN)mg->mg_len : 0, SVs_TEMP);
}

/* A %^H element was assigned: the code compiled from here on sees it. */
int Tarq_magic_sethint(SV *sv, MAGIC *mg)
{
    SV *const key = S_hint_key(mg);
    TQ_hints |= HINT_LOCALIZE_HH;
    TQ_compiling.hints_hash = Tarq_refcounted_he_new(TQ_compiling.hints_hash, key, sv);
    return 0;
}

int Tarq_magic_clearhint(SV *sv, MAGIC *mg)
{
    (void)sv;
    TQ_hints |= HINT_LOCALIZE_HH;
    TQ_compiling.hints_hash = Tarq_refcounted_he_new(TQ_compiling.hints_hash, S_hint_key(mg), &TQ_sv_placeholder);
    return 0;
}

int Tarq_magic_clearhints(SV *sv, MAGIC *mg)
{
    (void)sv;
    (void)mg;
    if (TQ_compiling.hints_hash) {
        Tarq_refcounted_he_free(TQ_compiling.hints_hash);
        TQ_compiling.hints_hash = NULL;
    }
    return 0;
}
