/* The UTF-8 and UTF-16 codec.  A code point of up to 32 bits takes 1 to
 * 7 bytes: the usual 1- to 6-byte forms, and the 0xFE lead byte with six
 * continuation bytes for values from 2^31 up; the 13-byte form (lead 0xFF)
 * is only read, on request.  Decoding checks the lead byte, every
 * continuation byte and the available length in a fixed order, names the
 * first malformation found and says how far to skip; it never reads past
 * the length it is given, even where a short sequence is accepted (the
 * character then ends at that length).  Validation of the 2- to 4-byte
 * forms uses fixed byte ranges; counting and stepping use the length table
 * alone.  Nothing here has state. */
#include "tarq/tarq.h"

#include <stdio.h>
#include <string.h>

TQ_API const U8 TQ_utf8skip[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 7, 13,
};

/* The number of bytes the encoder writes for uv (uv at most 32 bits). */
static inline STRLEN S_uni_skip(UV uv)
{
    return uv < 0x80 ? 1 : uv < 0x800 ? 2 : uv < 0x10000 ? 3 : uv < 0x200000 ? 4 : uv < 0x4000000 ? 5 : uv < 0x80000000 ? 6 : 7;
}

/* Writes the UTF-8 form of uv at d; returns the position after it.  Warns
 * of surrogates and non-characters (utf8 category) unless flags accept
 * them; the value is written all the same.  Can die only when the warning
 * is fatal. */
U8 *Tarq_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags)
{
    if (uv > U32_MAX)
        uv = U32_MAX;
    if (uv < 0x80) {
        *d++ = (U8)uv;
        return d;
    }
    if (uv >= 0xD800 && Tarq_ckwarn(packWARN(WARN_UTF8))) {
        if (uv <= 0xDFFF) {
            if (!(flags & UNI_ACCEPT_SURROGATE))
                Tarq_warner(packWARN(WARN_UTF8), "UTF-16 surrogate 0x%04lx", (unsigned long)uv);
        } else if (((uv >= 0xFDD0 && uv <= 0xFDEF && !(flags & UNI_ACCEPT_FDD0)) ||
                    ((uv & 0xFFFE) == 0xFFFE && !(flags & UNI_ACCEPT_FFFF))) &&
                   !(uv > 0x10FFFF && (flags & UNI_ACCEPT_SUPER))) {
            Tarq_warner(packWARN(WARN_UTF8), "Unicode non-character 0x%04lx is illegal for interchange",
                        (unsigned long)uv);
        }
    }
    const STRLEN n = S_uni_skip(uv);
    static const U8 lead[8] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    for (STRLEN i = n - 1; i > 0; i--) {
        d[i] = (U8)(0x80 | (uv & 0x3F));
        uv >>= 6;
    }
    /* In the 7-byte form the six continuation bytes hold all 32 bits and
     * nothing is left for the lead byte. */
    d[0] = (U8)(lead[n] | uv);
    return d + n;
}

U8 *Tarq_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags) { return Tarq_uvuni_to_utf8_flags(d, uv, flags); }

U8 *Tarq_uvchr_to_utf8(U8 *d, UV uv) { return Tarq_uvuni_to_utf8_flags(d, uv, 0); }

/* The malformations the decoder names, in the order it checks them. */
enum Utf8Malformation {
    MAL_EMPTY,
    MAL_CONTINUATION,
    MAL_NON_CONT_START,
    MAL_NON_CONT_INSIDE,
    MAL_FE_FF,
    MAL_SHORT,
    MAL_OVERFLOW,
    MAL_SURROGATE,
    MAL_LONG,
    MAL_FFFF,
};

/* Reports a malformation found by the decoder: builds the message and
 * warns when the utf8 category is on (by default or in scope); the other
 * arguments are the numbers the message shows.  Can die when the warning
 * is fatal. */
static void S_report_malformation(enum Utf8Malformation kind, const U8 *s, STRLEN curlen, STRLEN expect,
                                  STRLEN nconts, UV value, U8 byte)
{
    if (!Tarq_ckwarn_d(packWARN(WARN_UTF8)))
        return;
    char msg[200];
    const unsigned long start = s[0];
    const char *prefix = kind == MAL_FFFF ? "Unicode non-character " : "Malformed UTF-8 character ";
    char tail[160];
    switch (kind) {
    case MAL_EMPTY:
        snprintf(tail, sizeof tail, "(empty string)");
        break;
    case MAL_CONTINUATION:
        snprintf(tail, sizeof tail, "(unexpected continuation byte 0x%02lx, with no preceding start byte)", start);
        break;
    case MAL_NON_CONT_START:
        snprintf(tail, sizeof tail, "(unexpected non-continuation byte 0x%02lx, immediately after start byte 0x%02lx)",
                 (unsigned long)byte, start);
        break;
    case MAL_NON_CONT_INSIDE:
        snprintf(tail, sizeof tail,
                 "(unexpected non-continuation byte 0x%02lx, %d byte%s after start byte 0x%02lx, expected %d bytes)",
                 (unsigned long)byte, (int)nconts, nconts > 1 ? "s" : "", start, (int)expect);
        break;
    case MAL_FE_FF:
        snprintf(tail, sizeof tail, "(byte 0x%02lx)", start);
        break;
    case MAL_SHORT:
        snprintf(tail, sizeof tail, "(%d byte%s, need %d, after start byte 0x%02lx)", (int)curlen,
                 curlen != 1 ? "s" : "", (int)expect, start);
        break;
    case MAL_OVERFLOW:
        snprintf(tail, sizeof tail, "(overflow at 0x%lx, byte 0x%02x, after start byte 0x%02lx)", (unsigned long)value,
                 (unsigned)byte, start);
        break;
    case MAL_SURROGATE:
        snprintf(tail, sizeof tail, "(UTF-16 surrogate 0x%04lx)", (unsigned long)value);
        break;
    case MAL_LONG:
        snprintf(tail, sizeof tail, "(%d byte%s, need %d, after start byte 0x%02lx)", (int)expect,
                 expect != 1 ? "s" : "", (int)S_uni_skip(value), start);
        break;
    case MAL_FFFF:
        snprintf(tail, sizeof tail, "0x%04lx is illegal for interchange", (unsigned long)value);
        break;
    default:
        snprintf(tail, sizeof tail, "(unknown reason)");
        break;
    }
    snprintf(msg, sizeof msg, "%s%s", prefix, tail);
    if (TQ_op)
        Tarq_warner(packWARN(WARN_UTF8), "%s in %s", msg, OP_DESC(TQ_op));
    else
        Tarq_warner(packWARN(WARN_UTF8), "%s", msg);
}

/* Decodes the character at s, reading at most curlen bytes.  The checks
 * run in a fixed order and the first that fails names the malformation;
 * the result is then 0 and *retlen the distance to skip (never beyond
 * curlen), or (STRLEN)-1 under UTF8_QUIET_CHECK.  A short sequence that
 * the flags accept ends at curlen: its value is what those bytes carry.
 * Can die only when utf8 warnings are fatal. */
UV Tarq_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags)
{
    STRLEN dummy;
    if (!retlen)
        retlen = &dummy;
    enum Utf8Malformation kind = MAL_EMPTY;
    STRLEN expect = 1, nconts = 0, skip = 1;
    UV uv = 0;
    U8 byte = 0;

    if (curlen == 0) {
        if (flags & UTF8_ACCEPT_EMPTY) {
            *retlen = 0;
            return 0;
        }
        kind = MAL_EMPTY;
        goto malformed;
    }
    {
        const U8 c = s[0];
        if (c < 0x80) {
            *retlen = 1;
            return c;
        }
        if (c < 0xC0 && !(flags & UTF8_ACCEPT_CONTINUATION)) {
            kind = MAL_CONTINUATION;
            goto malformed;
        }
        if (c >= 0xC0 && c <= 0xFD && curlen > 1 && !UTF8_IS_CONTINUATION(s[1]) &&
            !(flags & UTF8_ACCEPT_NON_CONTINUATION)) {
            kind = MAL_NON_CONT_START;
            byte = s[1];
            goto malformed;
        }
        if (c >= 0xFE && !(flags & UTF8_ACCEPT_FE_FF)) {
            kind = MAL_FE_FF;
            goto malformed;
        }
        if (!(c & 0x20)) {
            expect = 2;
            uv = c & 0x1F;
        } else if (!(c & 0x10)) {
            expect = 3;
            uv = c & 0x0F;
        } else if (!(c & 0x08)) {
            expect = 4;
            uv = c & 0x07;
        } else if (!(c & 0x04)) {
            expect = 5;
            uv = c & 0x03;
        } else if (!(c & 0x02)) {
            expect = 6;
            uv = c & 0x01;
        } else if (!(c & 0x01)) {
            expect = 7;
        } else {
            expect = 13;
        }
        skip = expect;
        STRLEN have = expect;
        if (curlen < expect) {
            skip = curlen;
            if (!(flags & UTF8_ACCEPT_SHORT)) {
                kind = MAL_SHORT;
                goto malformed;
            }
            have = curlen; /* the character ends where the bytes do */
        }
        for (STRLEN i = 1; i < have; i++) {
            const U8 b = s[i];
            if (!UTF8_IS_CONTINUATION(b) && !(flags & UTF8_ACCEPT_NON_CONTINUATION)) {
                kind = MAL_NON_CONT_INSIDE;
                byte = b;
                nconts = i - 1;
                goto malformed;
            }
            const UV next = (uv << 6) | (b & 0x3F);
            /* Code points are at most 32 bits: more is an overflow. */
            if (next > U32_MAX) {
                kind = MAL_OVERFLOW;
                byte = b;
                goto malformed;
            }
            if (next == uv && expect != 13 && !(flags & UTF8_ACCEPT_LONG)) {
                kind = MAL_LONG;
                goto malformed;
            }
            uv = next;
        }
        if (uv >= 0xD800 && uv <= 0xDFFF && !(flags & UTF8_ACCEPT_SURROGATE)) {
            kind = MAL_SURROGATE;
            goto malformed;
        }
        if (have == expect && expect != 13 && expect > S_uni_skip(uv) && !(flags & UTF8_ACCEPT_LONG)) {
            kind = MAL_LONG;
            goto malformed;
        }
        if (expect == 13 && !(flags & UTF8_ACCEPT_LONG)) {
            kind = MAL_LONG;
            goto malformed;
        }
        if (uv == 0xFFFF && !(flags & UTF8_ACCEPT_FFFF)) {
            kind = MAL_FFFF;
            goto malformed;
        }
        *retlen = have;
        return uv;
    }

malformed:
    if (flags & UTF8_QUIET_CHECK) {
        *retlen = (STRLEN)-1;
        return 0;
    }
    S_report_malformation(kind, s, curlen, expect, nconts, uv, byte);
    *retlen = skip;
    return 0;
}

UV Tarq_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags)
{
    return Tarq_utf8n_to_uvuni(s, curlen, retlen, flags);
}

/* The bytes of the sequence at s that can be read safely: the lead byte and
 * the continuation bytes after it, up to the length the lead byte gives.
 * The first byte that cannot continue (a terminating NUL among them) ends
 * the read, so a truncated character at the end of a buffer is never read
 * past (a trusted buffer is NUL-terminated). */
static STRLEN S_trusted_len(const U8 *s)
{
    const STRLEN n = UTF8SKIP(s);
    STRLEN i = 1;
    while (i < n && UTF8_IS_CONTINUATION(s[i]))
        i++;
    /* Keep the byte that breaks the sequence in view, so the decoder names
     * it; a NUL stays outside. */
    if (i < n && s[i])
        i++;
    return i;
}

UV Tarq_utf8_to_uvuni(const U8 *s, STRLEN *retlen)
{
    return Tarq_utf8n_to_uvuni(s, S_trusted_len(s), retlen,
                               Tarq_ckwarn(packWARN(WARN_UTF8)) ? 0 : UTF8_ACCEPT_ANY);
}

UV Tarq_utf8_to_uvchr(const U8 *s, STRLEN *retlen) { return Tarq_utf8_to_uvuni(s, retlen); }

/* The accumulating check of a character of len bytes (the 5- and 6-byte
 * forms; 0xFE and 0xFF never start a well-formed one).  Returns len or 0. */
static STRLEN S_is_utf8_char_slow(const U8 *s, STRLEN len)
{
    if (s[0] < 0x80)
        return 1;
    if (!UTF8_IS_START(s[0]))
        return 0;
    if (len < 2 || !UTF8_IS_CONTINUATION(s[1]))
        return 0;
    UV uv = len >= 7 ? 0 : (UV)(s[0] & (0x1F >> (len - 2)));
    for (STRLEN i = 1; i < len; i++) {
        if (!UTF8_IS_CONTINUATION(s[i]))
            return 0;
        const UV next = (uv << 6) | (s[i] & 0x3F);
        if (next < uv)
            return 0;
        uv = next;
    }
    if (S_uni_skip(uv) < len)
        return 0;
    return len;
}

/* The fixed-range check of the character at s, whose lead byte says it
 * takes len bytes (all of them readable).  Returns len or 0. */
static STRLEN S_utf8_char_len(const U8 *s, STRLEN len)
{
    const U8 c = s[0];
    switch (len) {
    case 1:
        return c < 0x80 ? 1 : 0;
    case 2:
        return c >= 0xC2 && UTF8_IS_CONTINUATION(s[1]) ? 2 : 0;
    case 3: {
        const U8 lo = c == 0xE0 ? 0xA0 : 0x80;
        return s[1] >= lo && s[1] <= 0xBF && UTF8_IS_CONTINUATION(s[2]) ? 3 : 0;
    }
    case 4: {
        if (c > 0xF4)
            return 0;
        const U8 lo = c == 0xF0 ? 0x90 : 0x80;
        return s[1] >= lo && s[1] <= 0xBF && UTF8_IS_CONTINUATION(s[2]) && UTF8_IS_CONTINUATION(s[3]) ? 4 : 0;
    }
    default:
        return S_is_utf8_char_slow(s, len);
    }
}

/* The length of the well-formed character at s, or 0.  Reads no further
 * than the first byte that breaks the sequence. */
STRLEN Tarq_is_utf8_char(const U8 *s)
{
    const STRLEN n = UTF8SKIP(s);
    if (n == 1)
        return s[0] < 0x80 ? 1 : 0;
    for (STRLEN i = 1; i < n; i++)
        if (!UTF8_IS_CONTINUATION(s[i]))
            return 0;
    return S_utf8_char_len(s, n);
}

/* Walks the range by whole valid characters; returns where it stopped and
 * counts the characters in *count. */
static const U8 *S_utf8_walk(const U8 *s, const U8 *e, STRLEN *count)
{
    STRLEN n = 0;
    while (s < e) {
        if (*s < 0x80) {
            s++;
            n++;
            continue;
        }
        if (!UTF8_IS_START(*s))
            break;
        const STRLEN len = UTF8SKIP(s);
        if (len > (STRLEN)(e - s) || !S_utf8_char_len(s, len))
            break;
        s += len;
        n++;
    }
    *count = n;
    return s;
}

bool Tarq_is_utf8_string(const U8 *s, STRLEN len)
{
    if (len == 0)
        len = strlen((const char *)s);
    STRLEN count;
    return S_utf8_walk(s, s + len, &count) == s + len;
}

bool Tarq_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el)
{
    if (len == 0)
        len = strlen((const char *)s);
    STRLEN count;
    const U8 *stop = S_utf8_walk(s, s + len, &count);
    if (ep)
        *ep = stop;
    if (el)
        *el = count;
    return stop == s + len;
}

bool Tarq_is_ascii_string(const U8 *s, STRLEN len)
{
    if (len == 0)
        len = strlen((const char *)s);
    for (STRLEN i = 0; i < len; i++)
        if (s[i] >= 0x80)
            return false;
    return true;
}

/* Warns (default on) of a character cut off at the end of a string. */
static void S_warn_unexpected_end(void)
{
    static const char msg[] = "Malformed UTF-8 character (unexpected end of string)";
    if (TQ_op)
        Tarq_ck_warner_d(packWARN(WARN_UTF8), "%s in %s", msg, OP_DESC(TQ_op));
    else
        Tarq_ck_warner_d(packWARN(WARN_UTF8), "%s", msg);
}

/* The number of characters in [s, e), stepping by the length table; a
 * character cut off by e is not counted and warns.  Can die when the
 * warning is fatal. */
STRLEN Tarq_utf8_length(const U8 *s, const U8 *e)
{
    if (e < s) {
        S_warn_unexpected_end();
        return 0;
    }
    STRLEN n = 0;
    while (s < e) {
        s += UTF8SKIP(s);
        n++;
    }
    if (s > e) {
        n--;
        S_warn_unexpected_end();
    }
    return n;
}

IV Tarq_utf8_distance(const U8 *x, const U8 *y)
{
    return x < y ? -(IV)Tarq_utf8_length(x, y) : (IV)Tarq_utf8_length(y, x);
}

/* off characters forward or backward from s; the caller keeps the walk
 * inside the string. */
U8 *Tarq_utf8_hop(const U8 *s, IV off)
{
    if (off >= 0) {
        while (off--)
            s += UTF8SKIP(s);
    } else {
        while (off++) {
            s--;
            while (UTF8_IS_CONTINUATION(*s))
                s--;
        }
    }
    return (U8 *)s;
}

/* Converts UTF-8 to bytes in place when every character is below 0x100;
 * otherwise leaves the buffer as it was, sets *lenp to (STRLEN)-1 and
 * returns NULL.  Can die only when a utf8 warning is fatal. */
U8 *Tarq_utf8_to_bytes(U8 *s, STRLEN *lenp)
{
    const U8 *const send = s + *lenp;
    for (const U8 *p = s; p < send; p++) {
        if (*p < 0x80)
            continue;
        if ((*p & 0xFC) != 0xC0 || p + 1 >= send || !UTF8_IS_CONTINUATION(p[1])) {
            *lenp = (STRLEN)-1;
            return NULL;
        }
        p++;
    }
    U8 *d = s;
    for (const U8 *p = s; p < send;) {
        if (*p < 0x80) {
            *d++ = *p++;
            continue;
        }
        STRLEN ulen;
        *d++ = (U8)Tarq_utf8_to_uvchr(p, &ulen);
        p += ulen ? ulen : 1;
    }
    *d = '\0';
    *lenp = (STRLEN)(d - s);
    return s;
}

/* A new UTF-8 copy of the bytes (2 x length + 1 bytes allocated). */
U8 *Tarq_bytes_to_utf8(const U8 *s, STRLEN *len)
{
    const STRLEN n = *len;
    if (n > (SIZE_MAX - 1) / 2)
        Tarq_croak("%s", "panic: memory wrap");
    U8 *d = (U8 *)Tarq_safesysmalloc(2 * n + 1);
    U8 *q = d;
    for (STRLEN i = 0; i < n; i++) {
        const U8 c = s[i];
        if (c < 0x80) {
            *q++ = c;
        } else {
            *q++ = (U8)(0xC0 | (c >> 6));
            *q++ = (U8)(0x80 | (c & 0x3F));
        }
    }
    *q = '\0';
    *len = (STRLEN)(q - d);
    return d;
}

/* Big-endian UTF-16 to UTF-8 (see the header).  Dies of an odd length and
 * of a broken surrogate pair. */
U8 *Tarq_utf16_to_utf8(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlenp)
{
    if (bytelen & 1)
        Tarq_croak("panic: utf16_to_utf8: odd bytelen %lu", (unsigned long)bytelen);
    U8 *const dstart = d;
    const U8 *const pend = p + bytelen;
    while (p < pend) {
        UV uv = ((UV)p[0] << 8) | p[1];
        p += 2;
        if (uv >= 0xD800 && uv <= 0xDBFF) {
            if (p >= pend)
                Tarq_croak("%s", "Malformed UTF-16 surrogate");
            const UV low = ((UV)p[0] << 8) | p[1];
            if (low < 0xDC00 || low > 0xDFFF)
                Tarq_croak("%s", "Malformed UTF-16 surrogate");
            p += 2;
            uv = ((uv - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        } else if (uv >= 0xDC00 && uv <= 0xDFFF) {
            Tarq_croak("%s", "Malformed UTF-16 surrogate");
        }
        if (uv < 0x80) {
            *d++ = (U8)uv;
        } else if (uv < 0x800) {
            *d++ = (U8)(0xC0 | (uv >> 6));
            *d++ = (U8)(0x80 | (uv & 0x3F));
        } else if (uv < 0x10000) {
            *d++ = (U8)(0xE0 | (uv >> 12));
            *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
            *d++ = (U8)(0x80 | (uv & 0x3F));
        } else {
            *d++ = (U8)(0xF0 | (uv >> 18));
            *d++ = (U8)(0x80 | ((uv >> 12) & 0x3F));
            *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
            *d++ = (U8)(0x80 | (uv & 0x3F));
        }
    }
    *newlenp = (STRLEN)(d - dstart);
    return d;
}

/* Little-endian UTF-16 to UTF-8: swaps the caller's input in place. */
U8 *Tarq_utf16_to_utf8_reversed(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlenp)
{
    if (bytelen & 1)
        Tarq_croak("panic: utf16_to_utf8_reversed: odd bytelen %lu", (unsigned long)bytelen);
    for (STRLEN i = 0; i < bytelen; i += 2) {
        const U8 t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
    return Tarq_utf16_to_utf8(p, d, bytelen, newlenp);
}

/* A new byte copy of a UTF-8 buffer when every character is below 0x100
 * (clearing *is_utf8p and setting *lenp); otherwise s itself, unchanged.
 * The copy belongs to the caller.  Can die only of memory. */
U8 *Tarq_bytes_from_utf8(const U8 *s, STRLEN *lenp, bool *is_utf8p)
{
    if (!*is_utf8p)
        return (U8 *)s;
    const U8 *const send = s + *lenp;
    STRLEN wide = 0;
    for (const U8 *p = s; p < send; p++) {
        if (*p < 0x80)
            continue;
        /* Only the two-byte forms of 0x80-0xFF fit. */
        if (*p < 0xC0 || *p > 0xC3 || p + 1 >= send || (p[1] & 0xC0) != 0x80)
            return (U8 *)s;
        p++;
        wide++;
    }
    U8 *d;
    Newx(d, *lenp - wide + 1, U8);
    U8 *const start = d;
    for (const U8 *p = s; p < send; p++) {
        if (*p < 0x80) {
            *d++ = *p;
        } else {
            *d++ = (U8)(((p[0] & 0x03) << 6) | (p[1] & 0x3F));
            p++;
        }
    }
    *d = 0;
    *lenp = (STRLEN)(d - start);
    *is_utf8p = false;
    return start;
}
