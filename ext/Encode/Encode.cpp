// The compiled half of Encode: the "Encode::XS" objects that convert
// through a table of encengine.cpp, the check values that say what
// happens to a character that does not convert, the lax and strict UTF-8
// codec of the Encode::utf8 objects, and the functions on the UTF-8 flag
// of values.
//
// A check value is a set of bits (die, warn, return at the first bad
// character, leave the source alone, or replace it by an escape), or a
// code reference that makes the replacement; without LEAVE_SRC a non-zero
// check trims the source to what was not converted, which is how a caller
// (the encoding layer among them) learns what was consumed.
#include "encode.h"

#include <string.h>

namespace {

constexpr IV DIE_ON_ERR = ENCODE_DIE_ON_ERR;
constexpr IV WARN_ON_ERR = ENCODE_WARN_ON_ERR;
constexpr IV RETURN_ON_ERR = ENCODE_RETURN_ON_ERR;
constexpr IV LEAVE_SRC = ENCODE_LEAVE_SRC;
constexpr IV TARQQQ = ENCODE_TARQQQ;
constexpr IV HTMLCREF = ENCODE_HTMLCREF;
constexpr IV XMLCREF = ENCODE_XMLCREF;
constexpr IV STOP_AT_PARTIAL = ENCODE_STOP_AT_PARTIAL;
constexpr IV ESCAPES = TARQQQ | HTMLCREF | XMLCREF;

// U+FFFD, the replacement of a byte that does not decode.
constexpr U8 FFFD[] = {0xEF, 0xBF, 0xBD};

struct check_value {
    IV bits;
    SV *fallback; // a code reference, or null
};

// A reference is a fallback callback, and then the check is TARQQQ with
// the source left alone; anything else gives its integer.
check_value read_check(SV *check_sv)
{
    if (SvROK(check_sv))
        return {TARQQQ | LEAVE_SRC, check_sv};
    return {SvIV(check_sv), nullptr};
}

bool trims_source(IV check)
{
    return check && !(check & LEAVE_SRC);
}

// The source a conversion reads.  A constant cannot be trimmed (that dies
// with the read-only message) and is converted through a copy when it
// must be upgraded or downgraded first.  With a callback the bytes are
// read from a private copy, so that language code run from the callback
// cannot pull the buffer away under the walk.
SV *source_of(SV *src, const check_value &c, bool changes_form)
{
    if (SvREADONLY(src) && !SvIsCOW_shared_hash(src)) {
        if (trims_source(c.bits))
            Tarq_croak("%s", TQ_no_modify);
        if (changes_form)
            return Tarq_sv_mortalcopy(src);
    }
    if (c.fallback)
        return Tarq_sv_mortalcopy(src);
    return src;
}

// The callback's text for a code point or byte: a new string value (the
// caller frees it).  Dies unless the callback gives exactly one value.
SV *do_fallback_cb(SV *cb, UV value)
{
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(Tarq_sv_2mortal(Tarq_newSVnv((NV)value)));
    PUTBACK;
    const I32 count = Tarq_call_sv(cb, G_SCALAR);
    SPAGAIN;
    if (count != 1)
        Tarq_croak("fallback sub must return scalar!");
    SV *text = Tarq_newSVpvn("", 0);
    Tarq_sv_catsv_flags(text, POPs, SV_GMAGIC);
    PUTBACK;
    FREETMPS;
    LEAVE;
    return text;
}

// The escape text of an unconvertible value: the callback's, or the
// format the check bits choose.  A new value the caller frees.
SV *escape_text(const check_value &c, UV value, const char *format)
{
    if (c.fallback)
        return do_fallback_cb(c.fallback, value);
    return Tarq_newSVpvf(format, (unsigned long)value);
}

// Appends text to dst (whose length is *done) and advances *done.
void append(SV *dst, STRLEN *done, const char *text, STRLEN len)
{
    SvCUR_set(dst, *done);
    Tarq_sv_catpvn_flags(dst, text, len, 0);
    *done = SvCUR(dst);
}

void append_sv(SV *dst, STRLEN *done, SV *text)
{
    STRLEN len;
    const char *s = SvPV_nomg(text, len);
    append(dst, done, s, len);
}

// The record of an Encode::XS object; anything else dies "FUNC: obj is not
// of type Encode::XS" (a record read from a plain value would be any
// address).
const enc_record *record_of(SV *obj, const char *func)
{
    if (!SvROK(obj) || !Tarq_sv_derived_from(obj, "Encode::XS"))
        Tarq_croak("%s: obj is not of type Encode::XS", func);
    SV *sv = SvRV(obj);
    const enc_record *enc = INT2PTR(const enc_record *, SvIOK(sv) ? SvIVX(sv) : Tarq_sv_2iv_flags(sv, SV_GMAGIC));
    if (!enc)
        Tarq_croak("%s: obj is not of type Encode::XS", func);
    return enc;
}

// Converts src through one table of enc (start: its decode or encode
// page).  With offp the walk starts *offp bytes in and the offset is
// advanced past what it converted; with term it stops after a character
// whose output is term.  Returns a new mortal plain string; dies under
// DIE_ON_ERR and when the output cannot grow.
SV *encode_method(const enc_record *enc, const enc_page_entry *start, SV *src, const check_value &c, IV *offp,
                  SV *term, int *retcode)
{
    STRLEN total;
    const U8 *s = (const U8 *)(SvPOK(src) ? (total = SvCUR(src), SvPVX(src)) : Tarq_sv_2pv_flags(src, &total, SV_GMAGIC));
    SV *dst = Tarq_sv_2mortal(Tarq_newSV(total + 1));
    STRLEN tlen = 0;
    const U8 *tstr = term ? (const U8 *)SvPV(term, tlen) : nullptr;
    const STRLEN off = offp && *offp > 0 ? (STRLEN)*offp : 0;
    const bool encoding = start == enc->encode_page;
    const IV check = c.bits;
    int code = CONV_OK;
    if (off >= total) {
        Tarq_sv_setpvn(dst, "", 0);
        if (retcode)
            *retcode = code;
        return dst;
    }
    s += off;
    STRLEN left = total - off; // bytes still to convert, from s + sdone
    STRLEN sdone = 0;          // bytes consumed
    STRLEN ddone = 0;          // bytes written
    bool stopped_at_error = false;
    for (;;) {
        STRLEN consumed = left, written = 0;
        code = do_encode(start, s + sdone, &consumed, (U8 *)SvPVX(dst) + ddone, SvLEN(dst) - ddone - 1, &written,
                         check == 0, tstr, tlen);
        sdone += consumed;
        left -= consumed;
        ddone += written;
        SvCUR_set(dst, ddone);
        SvPOK_only(dst);
        if (code == CONV_OK || code == CONV_PARTIAL || code == CONV_APPROXIMATE || code == CONV_TERMINATOR)
            break;
        if (code == CONV_NO_ROOM) {
            // Grow by the output per input byte so far, for what is left,
            // plus the longest character.
            STRLEN more = 0;
            if (sdone)
                more = (STRLEN)((double)(SvLEN(dst) + 1) / (double)sdone * (double)left);
            more += UTF8_MAXBYTES;
            Tarq_sv_grow(dst, SvLEN(dst) + more);
            if (ddone >= SvLEN(dst))
                Tarq_croak("Destination couldn't be grown.");
            continue;
        }
        // An unmapped character or byte right after what was consumed.
        const U8 *bad = s + sdone;
        STRLEN badlen = 1;
        SV *text = nullptr;
        if (encoding) {
            const STRLEN want = UTF8SKIP(bad);
            if (want > left) {
                // A character cut off at the end: not consumed, no error.
                code = CONV_OK;
                break;
            }
            const UV u = Tarq_utf8n_to_uvuni(bad, left, &badlen, UTF8_ACCEPT_ANY | UTF8_QUIET_CHECK);
            if (badlen == (STRLEN)-1 || badlen == 0)
                badlen = 1;
            if (check & DIE_ON_ERR)
                Tarq_croak("\"\\x{%04lx}\" does not map to %s", (unsigned long)u, enc->names[0]);
            if (check & WARN_ON_ERR)
                Tarq_warner(packWARN(WARN_UTF8), "\"\\x{%04lx}\" does not map to %s", (unsigned long)u,
                            enc->names[0]);
            if (check & RETURN_ON_ERR) {
                stopped_at_error = true;
                break;
            }
            if (check & ESCAPES) {
                text = escape_text(c, u, (check & TARQQQ) ? "\\x{%04lx}" : (check & HTMLCREF) ? "&#%lu;" : "&#x%lx;");
                SvUTF8_off(text);
            }
        } else {
            const UV v = *bad;
            if (check & DIE_ON_ERR)
                Tarq_croak("%s \"\\x%02lX\" does not map to Unicode", enc->names[0], (unsigned long)v);
            if (check & WARN_ON_ERR)
                Tarq_warner(packWARN(WARN_UTF8), "%s \"\\x%02lX\" does not map to Unicode", enc->names[0],
                            (unsigned long)v);
            if (check & RETURN_ON_ERR) {
                stopped_at_error = true;
                break;
            }
            if (check & ESCAPES)
                text = escape_text(c, v, "\\x%02lX");
        }
        if (text) {
            append_sv(dst, &ddone, text);
            SvREFCNT_dec(text);
        } else if (encoding) {
            append(dst, &ddone, (const char *)enc->replacement, (STRLEN)enc->replacement_len);
        } else {
            append(dst, &ddone, (const char *)FFFD, sizeof FFFD);
        }
        sdone += badlen;
        left -= badlen;
        if (left == 0)
            break;
    }
    (void)stopped_at_error;
    bool trimmed = false;
    if (trims_source(check)) {
        encode_keep_rest(src, s + sdone, left);
        trimmed = true;
    }
    SvCUR_set(dst, ddone);
    SvPOK_only(dst);
    if (offp && !trimmed)
        *offp = (IV)(off + sdone);
    SvPVX(dst)[ddone] = '\0';
    if (retcode)
        *retcode = code;
    return dst;
}

// ---- the UTF-8 scan ----

// Makes room for need more bytes at *d in dst (whose string starts at
// *base and is written up to *d), growing geometrically.
inline void reserve(SV *dst, U8 **base, U8 **d, U8 **dend, STRLEN need)
{
    if ((STRLEN)(*dend - *d) >= need)
        return;
    const STRLEN used = (STRLEN)(*d - *base);
    STRLEN want = used + need + 1;
    const STRLEN grown = SvLEN(dst) + SvLEN(dst) / 2;
    if (grown > want)
        want = grown;
    SvCUR_set(dst, used);
    *base = (U8 *)Tarq_sv_grow(dst, want);
    *d = *base + used;
    *dend = *base + SvLEN(dst) - 1;
}

// The length of the well-formed sequence at s (which is not ASCII), or 0
// when the careful path must look at it.  It accepts only sequences that
// the careful path would accept too: never overlong forms, surrogates
// only when lax, U+FFFF and code points above U+10FFFF never.
inline STRLEN quick_seq(const U8 *s, const U8 *e, bool strict)
{
    const U8 c = s[0];
    const STRLEN have = (STRLEN)(e - s);
    if (c >= 0xC2 && c <= 0xDF) {
        if (have >= 2 && (s[1] & 0xC0) == 0x80)
            return 2;
        return 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (have < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80)
            return 0;
        if (c == 0xE0 && s[1] < 0xA0)
            return 0;
        if (c == 0xED && s[1] >= 0xA0 && strict)
            return 0;
        if (c == 0xEF && s[1] == 0xBF && s[2] == 0xBF)
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (have < 4 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80)
            return 0;
        if (c == 0xF0 && s[1] < 0x90)
            return 0;
        if (c == 0xF4 && s[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

// Whether the 8 bytes at s are all ASCII.
inline bool ascii8(const U8 *s)
{
    U64 w;
    memcpy(&w, s, sizeof w);
    return (w & 0x8080808080808080ULL) == 0;
}

constexpr U32 STRICT_FLAGS = UTF8_QUIET_CHECK;
constexpr U32 LAX_FLAGS = UTF8_QUIET_CHECK | UTF8_ACCEPT_EMPTY | UTF8_ACCEPT_FE_FF | UTF8_ACCEPT_SHORT |
                          UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF;

// Copies the UTF-8 at s .. e into dst (made an empty plain string), each
// malformed byte or character handled by the check value of check_sv;
// encode says which way the message and escapes go.  Returns where the
// scan stopped (e, or a cut-off character when stopping at partial ones,
// or the first bad character under RETURN_ON_ERR).  Runs of good bytes are
// copied whole.
const U8 *process_utf8(SV *dst, const U8 *s, const U8 *e, SV *check_sv, bool encode, bool strict,
                       bool stop_at_partial)
{
    const check_value c = read_check(check_sv);
    const IV check = c.bits;
    if (SvTYPE(dst) < SVt_PV)
        Tarq_sv_upgrade(dst, SVt_PV);
    SvPOK_only(dst);
    SvCUR_set(dst, 0);
    if (SvLEN(dst) < 2)
        Tarq_sv_grow(dst, 2);
    U8 *base = (U8 *)SvPVX(dst);
    U8 *d = base;
    U8 *dend = base + SvLEN(dst) - 1;
    while (s < e) {
        // A run of good bytes.
        const U8 *run = s;
        while (s < e) {
            if (e - s >= 8 && ascii8(s)) {
                s += 8;
                continue;
            }
            if (*s < 0x80) {
                s++;
                continue;
            }
            const STRLEN n = quick_seq(s, e, strict);
            if (!n)
                break;
            s += n;
        }
        if (s > run) {
            const STRLEN n = (STRLEN)(s - run);
            reserve(dst, &base, &d, &dend, n);
            memcpy(d, run, n);
            d += n;
        }
        if (s >= e)
            break;
        // The careful path: one character.
        const U8 v = *s;
        UV value = v;
        STRLEN len = 1;
        if (v >= 0xC0 && v <= 0xFD) {
            const STRLEN skip = UTF8SKIP(s);
            if (skip > (STRLEN)(e - s)) {
                if (stop_at_partial || (check & STOP_AT_PARTIAL))
                    break;
            } else {
                STRLEN got;
                bool good;
                if (strict) {
                    UV u = Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s), &got, STRICT_FLAGS);
                    good = got != (STRLEN)-1 && u <= 0x10FFFF;
                    if (!good) {
                        u = Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s), &got, LAX_FLAGS);
                        if (got != (STRLEN)-1) {
                            value = u;
                            len = got;
                        }
                    }
                } else {
                    (void)Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s), &got, LAX_FLAGS);
                    good = got != (STRLEN)-1;
                }
                if (good) {
                    reserve(dst, &base, &d, &dend, got);
                    memcpy(d, s, got);
                    d += got;
                    s += got;
                    continue;
                }
            }
        }
        // A malformed byte (value v, length 1) or character.
        if (check & (DIE_ON_ERR | WARN_ON_ERR)) {
            SvCUR_set(dst, (STRLEN)(d - base));
            char msg[64];
            if (encode)
                snprintf(msg, sizeof msg, "\"\\x{%04lx}\" does not map to utf8", (unsigned long)value);
            else
                snprintf(msg, sizeof msg, "utf8 \"\\x%02lX\" does not map to Unicode", (unsigned long)value);
            if (check & DIE_ON_ERR)
                Tarq_croak("%s", msg);
            Tarq_warner(packWARN(WARN_UTF8), "%s", msg);
        }
        if (check & RETURN_ON_ERR)
            break;
        if (check & ESCAPES) {
            const char *format = (check & TARQQQ) ? (len == 1 ? "\\x%02lX" : "\\x{%04lX}")
                                 : (check & HTMLCREF) ? "&#%lu;"
                                                      : "&#x%lx;";
            SvCUR_set(dst, (STRLEN)(d - base));
            SV *text = escape_text(c, value, format);
            if (encode)
                SvUTF8_off(text);
            STRLEN tlen;
            const char *t = SvPV_nomg(text, tlen);
            reserve(dst, &base, &d, &dend, tlen);
            memcpy(d, t, tlen);
            d += tlen;
            SvREFCNT_dec(text);
        } else {
            reserve(dst, &base, &d, &dend, sizeof FFFD);
            memcpy(d, FFFD, sizeof FFFD);
            d += sizeof FFFD;
        }
        s += len;
    }
    SvCUR_set(dst, (STRLEN)(d - base));
    *d = '\0';
    return s;
}

// Whether obj is a hash with a true "strict_utf8" entry.
bool strict_utf8(SV *obj)
{
    if (!SvROK(obj) || SvTYPE(SvRV(obj)) != SVt_PVHV)
        return false;
    SV **svp = Tarq_hv_fetch((HV *)SvRV(obj), "strict_utf8", 11, 0);
    return svp && SvTRUE(*svp);
}

// The low byte of obj->renewed(), called in scalar context.
bool renewed(SV *obj)
{
    ENTER;
    SAVETMPS;
    dSP;
    PUSHMARK(sp);
    XPUSHs(obj);
    PUTBACK;
    const I32 count = Tarq_call_method("renewed", G_SCALAR);
    SPAGAIN;
    bool flag = false;
    if (count == 1) {
        SV *r = POPs;
        flag = (Tarq_sv_2iv_flags(r, SV_GMAGIC) & 0xFF) != 0;
    }
    PUTBACK;
    FREETMPS;
    LEAVE;
    return flag;
}

} // namespace

// ---- Encode::utf8 ----

// Encode::utf8::decode_xs(obj, src, check_sv = no): characters from UTF-8
// bytes; with a renewed object a character cut off at the end is left in
// the source for the next call.
static void XS_Encode__utf8_decode_xs(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "obj, src, check_sv = &TQ_sv_no", &items);
    Tarq_xs_hold_args(ax, items);
    SV *obj = Tarq_xs_arg(ax, 0);
    SV *src = Tarq_xs_arg(ax, 1);
    SV *check_sv = items > 2 ? Tarq_xs_arg(ax, 2) : &TQ_sv_no;
    if (src == &TQ_sv_undef)
        src = Tarq_sv_newmortal();
    const bool renew = renewed(obj);
    const check_value c = read_check(check_sv);
    SvGETMAGIC(src);
    src = source_of(src, c, SvUTF8(src) != 0);
    if (SvUTF8(src)) {
        STRLEN len;
        U8 *s = (U8 *)SvPV_force_nomg(src, len);
        if (!Tarq_utf8_to_bytes(s, &len))
            Tarq_croak("Cannot decode string with wide characters");
        SvCUR_set(src, len);
        SvUTF8_off(src);
    }
    STRLEN slen;
    const U8 *s = (const U8 *)SvPV_nomg(src, slen);
    SV *dst = Tarq_sv_2mortal(Tarq_newSV(slen ? slen : 1));
    const U8 *stop = process_utf8(dst, s, s + slen, check_sv, false, strict_utf8(obj), renew);
    if (trims_source(c.bits))
        encode_keep_rest(src, stop, (STRLEN)(s + slen - stop));
    SvUTF8_on(dst);
    Tarq_xs_result(ax, dst);
}

// Encode::utf8::encode_xs(obj, src, check_sv = no): the UTF-8 bytes of a
// string (a byte string is read as Latin-1).
static void XS_Encode__utf8_encode_xs(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "obj, src, check_sv = &TQ_sv_no", &items);
    Tarq_xs_hold_args(ax, items);
    SV *obj = Tarq_xs_arg(ax, 0);
    SV *src = Tarq_xs_arg(ax, 1);
    SV *check_sv = items > 2 ? Tarq_xs_arg(ax, 2) : &TQ_sv_no;
    const check_value c = read_check(check_sv);
    if (src == &TQ_sv_undef)
        src = Tarq_sv_newmortal();
    SvGETMAGIC(src);
    src = source_of(src, c, false);
    STRLEN slen;
    const U8 *s = SvOK(src) ? (const U8 *)SvPV_nomg(src, slen) : (slen = 0, (const U8 *)"");
    const U8 *e = s + slen;
    SV *dst = Tarq_sv_2mortal(Tarq_newSV(slen ? slen : 1));
    const U8 *stop = e;
    if (SvUTF8(src)) {
        if (strict_utf8(obj))
            stop = process_utf8(dst, s, e, check_sv, true, true, false);
        else
            Tarq_sv_setpvn(dst, (const char *)s, slen);
    } else {
        U8 *d = (U8 *)Tarq_sv_grow(dst, 2 * slen + 1);
        for (const U8 *p = s; p < e; p++) {
            const U8 v = *p;
            if (v < 0x80) {
                *d++ = v;
            } else {
                *d++ = (U8)(0xC0 | (v >> 6));
                *d++ = (U8)(0x80 | (v & 0x3F));
            }
        }
        SvCUR_set(dst, (STRLEN)(d - (U8 *)SvPVX(dst)));
        *d = '\0';
        SvPOK_only(dst);
    }
    if (trims_source(c.bits))
        encode_keep_rest(src, stop, (STRLEN)(e - stop));
    SvUTF8_off(dst);
    Tarq_xs_result(ax, dst);
}

// ---- Encode::XS ----

static void XS_Encode__XS_renew(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    Tarq_xs_result(ax, Tarq_xs_arg(ax, 0));
}

static void XS_Encode__XS_renewed(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    Tarq_xs_return_iv(ax, 0);
}

static void XS_Encode__XS_name(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    const enc_record *enc = record_of(Tarq_xs_arg(ax, 0), "Encode::XS::name");
    Tarq_xs_result(ax, Tarq_sv_2mortal(Tarq_newSVpvn(enc->names[0], strlen(enc->names[0]))));
}

// Encode::XS::cat_decode(obj, dst, src, off, term, check_sv = no):
// decodes from offset off up to and including the first character that
// decodes to term, appends it to dst and moves off past it.
static void XS_Encode__XS_cat_decode(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 5, 6, "obj, dst, src, off, term, check_sv = &TQ_sv_no", &items);
    Tarq_xs_hold_args(ax, items);
    const enc_record *enc = record_of(Tarq_xs_arg(ax, 0), "Encode::XS::cat_decode");
    SV *dst = Tarq_xs_arg(ax, 1);
    SV *src = Tarq_xs_arg(ax, 2);
    SV *off = Tarq_xs_arg(ax, 3);
    SV *term = Tarq_xs_arg(ax, 4);
    const check_value c = read_check(items > 5 ? Tarq_xs_arg(ax, 5) : &TQ_sv_no);
    IV offset = SvIV(off);
    src = source_of(src, c, SvUTF8(src) != 0);
    if (SvUTF8(src))
        (void)Tarq_sv_utf8_downgrade(src, false);
    int code = CONV_OK;
    SV *tmp = encode_method(enc, enc->decode_page, src, c, &offset, term, &code);
    SvUTF8_on(tmp);
    Tarq_sv_catsv_flags(dst, tmp, SV_GMAGIC);
    if (SvTYPE(off) == SVt_IV || SvTYPE(off) >= SVt_PVIV)
        SvIV_set(off, offset);
    else
        Tarq_sv_setiv(off, offset);
    Tarq_xs_result(ax, code == CONV_TERMINATOR ? &TQ_sv_yes : &TQ_sv_no);
}

// Encode::XS::decode(obj, src, check_sv = no)
static void XS_Encode__XS_decode(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "obj, src, check_sv = &TQ_sv_no", &items);
    Tarq_xs_hold_args(ax, items);
    const enc_record *enc = record_of(Tarq_xs_arg(ax, 0), "Encode::XS::decode");
    const check_value c = read_check(items > 2 ? Tarq_xs_arg(ax, 2) : &TQ_sv_no);
    SV *src = Tarq_xs_arg(ax, 1);
    SvGETMAGIC(src);
    src = source_of(src, c, SvUTF8(src) != 0);
    if (SvUTF8(src))
        (void)Tarq_sv_utf8_downgrade(src, false);
    SV *dst = encode_method(enc, enc->decode_page, src, c, nullptr, nullptr, nullptr);
    SvUTF8_on(dst);
    Tarq_xs_result(ax, dst);
}

// Encode::XS::encode(obj, src, check_sv = no)
static void XS_Encode__XS_encode(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "obj, src, check_sv = &TQ_sv_no", &items);
    Tarq_xs_hold_args(ax, items);
    const enc_record *enc = record_of(Tarq_xs_arg(ax, 0), "Encode::XS::encode");
    const check_value c = read_check(items > 2 ? Tarq_xs_arg(ax, 2) : &TQ_sv_no);
    SV *src = Tarq_xs_arg(ax, 1);
    SvGETMAGIC(src);
    src = source_of(src, c, !SvUTF8(src));
    (void)Tarq_sv_utf8_upgrade_flags_grow(src, 0, 0);
    SV *dst = encode_method(enc, enc->encode_page, src, c, nullptr, nullptr, nullptr);
    Tarq_xs_result(ax, dst);
}

static void XS_Encode__XS_needs_lines(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    Tarq_xs_result(ax, &TQ_sv_no);
}

// Whether require of text succeeded ($@ false afterwards).
static bool require_ok(const char *text)
{
    (void)Tarq_eval_pv(text, 0);
    SV *err = TQ_errgv ? GvSV(TQ_errgv) : nullptr;
    return !(err && SvTRUE(err));
}

static void XS_Encode__XS_tarqio_ok(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    Tarq_xs_result(ax, require_ok("require TarqIO::encoding") ? &TQ_sv_yes : &TQ_sv_no);
}

// Encode::XS::mime_name(obj): the encoding's MIME name, or undef.
static void XS_Encode__XS_mime_name(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "obj", nullptr);
    const enc_record *enc = record_of(Tarq_xs_arg(ax, 0), "Encode::XS::mime_name");
    SV *ret = &TQ_sv_undef;
    if (require_ok("require Encode::MIME::Name")) {
        ENTER;
        SAVETMPS;
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(enc->names[0], strlen(enc->names[0]))));
        PUTBACK;
        const I32 count = Tarq_call_pv("Encode::MIME::Name::get_mime_name", G_SCALAR);
        SPAGAIN;
        if (count > 0)
            ret = Tarq_newSVsv(POPs);
        PUTBACK;
        FREETMPS;
        LEAVE;
        if (ret != &TQ_sv_undef)
            ret = Tarq_sv_2mortal(ret);
    }
    Tarq_xs_result(ax, ret);
}

// ---- the UTF-8 flag ----

static void XS_Encode__bytes_to_utf8(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "sv, ...", &items);
    Tarq_xs_hold_args(ax, items);
    SV *sv = Tarq_xs_arg(ax, 0);
    if (items == 2) {
        (void)SvPV_nolen(Tarq_xs_arg(ax, 1));
        Tarq_croak("panic_unimplemented");
    }
    STRLEN len;
    const U8 *s = (const U8 *)SvPV(sv, len);
    U8 *converted = Tarq_bytes_to_utf8(s, &len);
    Tarq_sv_setpvn(sv, (const char *)converted, len);
    SvUTF8_on(sv);
    if (converted != s)
        Tarq_safesysfree(converted);
    Tarq_xs_return_iv(ax, (IV)len);
}

static void XS_Encode__utf8_to_bytes(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "sv, ...", &items);
    Tarq_xs_hold_args(ax, items);
    if (items >= 2)
        Tarq_croak("panic_unimplemented");
    SV *sv = Tarq_xs_arg(ax, 0);
    STRLEN len;
    U8 *s = (U8 *)SvPV_force(sv, len);
    IV ret = 0;
    if (Tarq_utf8_to_bytes(s, &len)) {
        SvCUR_set(sv, len);
        SvUTF8_off(sv);
        ret = (IV)len;
    }
    Tarq_xs_return_iv(ax, ret);
}

// Encode::is_utf8(sv, check = 0): the flag, and with check whether the
// bytes are well-formed too.  Get magic runs once, on a copy.
static void XS_Encode_is_utf8(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "sv, check = 0", &items);
    Tarq_xs_hold_args(ax, items);
    SV *sv = Tarq_xs_arg(ax, 0);
    const bool check = items > 1 && SvTRUE(Tarq_xs_arg(ax, 1));
    SV *tmp = nullptr;
    if (SvGMAGICAL(sv))
        sv = tmp = Tarq_newSVsv(sv);
    bool yes = SvUTF8(sv) != 0;
    if (yes && check) {
        STRLEN len;
        const U8 *s = (const U8 *)SvPV_nomg(sv, len);
        yes = len == 0 || Tarq_is_utf8_string(s, len);
    }
    if (tmp)
        SvREFCNT_dec(tmp);
    Tarq_xs_result(ax, yes ? &TQ_sv_yes : &TQ_sv_no);
}

// _utf8_on / _utf8_off: the previous state of the flag (its bit), undef
// for a value without a string.
static void utf8_flag(CV *cv, bool on)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", nullptr);
    SV *sv = Tarq_xs_arg(ax, 0);
    SV *ret = &TQ_sv_undef;
    if (SvPOK(sv)) {
        ret = Tarq_sv_2mortal(Tarq_newSViv((IV)SvUTF8(sv)));
        if (on)
            SvUTF8_on(sv);
        else
            SvUTF8_off(sv);
    }
    Tarq_xs_result(ax, ret);
}

static void XS_Encode__utf8_on(CV *cv)
{
    utf8_flag(cv, true);
}

static void XS_Encode__utf8_off(CV *cv)
{
    utf8_flag(cv, false);
}

// ---- registration ----

// Blesses a reference to the record's address into Encode::XS and hands
// it with its names to Encode::define_encoding.
extern "C" {
extern const enc_record ascii_encoding, ascii_ctrl_encoding, iso_8859_1_encoding, null_encoding;
}

TQ_API void boot_Encode(CV *cv)
{
    I32 ax = Tarq_xs_boot_start("2.39", 4);
    const char *file = "Encode.c";
    static const Tarq_xs_fn functions[] = {
        {"Encode::utf8::decode_xs", XS_Encode__utf8_decode_xs, NULL, 0},
        {"Encode::utf8::encode_xs", XS_Encode__utf8_encode_xs, NULL, 0},
        {"Encode::XS::renew", XS_Encode__XS_renew, "$", 0},
        {"Encode::XS::renewed", XS_Encode__XS_renewed, "$", 0},
        {"Encode::XS::name", XS_Encode__XS_name, "$", 0},
        {"Encode::XS::cat_decode", XS_Encode__XS_cat_decode, "$$$$$;$", 0},
        {"Encode::XS::decode", XS_Encode__XS_decode, "$$;$", 0},
        {"Encode::XS::encode", XS_Encode__XS_encode, "$$;$", 0},
        {"Encode::XS::needs_lines", XS_Encode__XS_needs_lines, "$", 0},
        {"Encode::XS::tarqio_ok", XS_Encode__XS_tarqio_ok, "$", 0},
        {"Encode::XS::mime_name", XS_Encode__XS_mime_name, "$", 0},
        {"Encode::_bytes_to_utf8", XS_Encode__bytes_to_utf8, "$;@", 0},
        {"Encode::_utf8_to_bytes", XS_Encode__utf8_to_bytes, "$;@", 0},
        {"Encode::is_utf8", XS_Encode_is_utf8, "$;$", 0},
        {"Encode::_utf8_on", XS_Encode__utf8_on, "$", 0},
        {"Encode::_utf8_off", XS_Encode__utf8_off, "$", 0},
    };
    Tarq_xs_boot_fns(functions, sizeof functions / sizeof functions[0], file);

    struct constant {
        const char *name;
        IV value;
    };
    static const constant constants[] = {
        {"DIE_ON_ERR", DIE_ON_ERR},
        {"WARN_ON_ERR", WARN_ON_ERR},
        {"RETURN_ON_ERR", RETURN_ON_ERR},
        {"LEAVE_SRC", LEAVE_SRC},
        {"TARQQQ", TARQQQ},
        {"HTMLCREF", HTMLCREF},
        {"XMLCREF", XMLCREF},
        {"STOP_AT_PARTIAL", STOP_AT_PARTIAL},
        {"FB_DEFAULT", 0},
        {"FB_CROAK", DIE_ON_ERR},
        {"FB_QUIET", RETURN_ON_ERR},
        {"FB_WARN", RETURN_ON_ERR | WARN_ON_ERR},
        {"FB_TARQQQ", TARQQQ | LEAVE_SRC},
        {"FB_HTMLCREF", HTMLCREF | LEAVE_SRC},
        {"FB_XMLCREF", XMLCREF | LEAVE_SRC},
    };
    static_assert(sizeof constants / sizeof constants[0] == 15);
    HV *stash = Tarq_gv_stashpv("Encode", GV_ADD);
    for (const constant &k : constants)
        Tarq_newCONSTSUB(stash, k.name, Tarq_newSViv(k.value));

    Encode_XSEncoding(&ascii_encoding);
    Encode_XSEncoding(&ascii_ctrl_encoding);
    Encode_XSEncoding(&iso_8859_1_encoding);
    Encode_XSEncoding(&null_encoding);
    Tarq_xs_boot_end(ax);
}
