/* The UTF-8 codec.  A code point of up to 32 bits takes 1 to 7 bytes:
 * the usual 1- to 6-byte forms, and the 0xFE lead byte with six
 * continuation bytes for values from 2^31 up.  Decoding checks the lead
 * byte, the continuation bytes and the available length, so a malformed
 * or truncated sequence is reported and never read past.  Case folding
 * here covers ASCII and Latin-1 (with U+00DF folding to "ss"); the
 * Unicode tables extend it. */
#include "tarq/tarq.h"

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

/* Writes the UTF-8 form of uv at d; returns the position after it. */
U8 *Tarq_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags)
{
    (void)flags;
    if (uv > U32_MAX)
        uv = U32_MAX;
    if (uv < 0x80) {
        *d++ = (U8)uv;
        return d;
    }
    int n = uv < 0x800 ? 2 : uv < 0x10000 ? 3 : uv < 0x200000 ? 4 : uv < 0x4000000 ? 5 : uv < 0x80000000 ? 6 : 7;
    static const U8 lead[8] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    for (int i = n - 1; i > 0; i--) {
        d[i] = (U8)(0x80 | (uv & 0x3F));
        uv >>= 6;
    }
    d[0] = (U8)(lead[n] | uv);
    return d + n;
}

U8 *Tarq_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags) { return Tarq_uvuni_to_utf8_flags(d, uv, flags); }

/* Decodes one character; *retlen is (STRLEN)-1 for a malformation. */
UV Tarq_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags)
{
    (void)flags;
    STRLEN dummy;
    if (!retlen)
        retlen = &dummy;
    if (curlen == 0) {
        *retlen = (STRLEN)-1;
        return 0;
    }
    U8 c = *s;
    if (c < 0x80) {
        *retlen = 1;
        return c;
    }
    STRLEN n = TQ_utf8skip[c];
    if (c < 0xC0 || c == 0xFF || n > curlen) {
        *retlen = (STRLEN)-1;
        return 0;
    }
    UV uv = n == 7 ? 0 : (UV)(c & (0x7F >> n));
    for (STRLEN i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) {
            *retlen = (STRLEN)-1;
            return 0;
        }
        uv = (uv << 6) | (s[i] & 0x3F);
    }
    if (uv > U32_MAX)
        uv = U32_MAX;
    *retlen = n;
    return uv;
}

UV Tarq_utf8_to_uvchr(const U8 *s, STRLEN *retlen)
{
    STRLEN len;
    UV uv = Tarq_utf8n_to_uvuni(s, TQ_utf8skip[*s], &len, 0);
    if (len == (STRLEN)-1) {
        uv = 0;
        len = 0;
    }
    if (retlen)
        *retlen = len;
    return uv;
}

/* A new UTF-8 copy of the bytes (2 x length + 1 bytes allocated). */
U8 *Tarq_bytes_to_utf8(const U8 *s, STRLEN *len)
{
    const STRLEN n = *len;
    if (n > (SIZE_MAX - 1) / 2)
        Tarq_croak("%s", "panic: memory wrap");
    U8 *d = (U8 *)Tarq_safesysmalloc(2 * n + 1);
    U8 *q = d;
    for (STRLEN i = 0; i < n; i++)
        q = Tarq_uvuni_to_utf8_flags(q, s[i], 0);
    *q = '\0';
    *len = (STRLEN)(q - d);
    return d;
}

bool Tarq_is_utf8_string(const U8 *s, STRLEN len)
{
    const U8 *e = s + len;
    while (s < e) {
        STRLEN l;
        Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s), &l, 0);
        if (l == (STRLEN)-1)
            return false;
        s += l;
    }
    return true;
}

/* Case folding of a code point (ASCII and Latin-1). */
UV Tarq_to_uni_fold(UV c, U8 *p, STRLEN *lenp)
{
    if (c == 0xDF) {
        p[0] = 's';
        p[1] = 's';
        *lenp = 2;
        return 's';
    }
    UV f = c;
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        f = c + 32;
    else if (c == 0xB5)
        f = 0x3BC;
    U8 *e = Tarq_uvuni_to_utf8_flags(p, f, 0);
    *lenp = (STRLEN)(e - p);
    return f;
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

/* Converts bytelen bytes of big-endian UTF-16 at p to UTF-8 at d (room
 * for bytelen * 3 / 2 + 1 bytes); *newlen gets the output length and the
 * result is the position after the output.  Dies on an odd length or a
 * broken surrogate pair; nothing is read beyond the bytelen bytes. */
U8 *Tarq_utf16_to_utf8(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlen)
{
    U8 *const dstart = d;
    const U8 *const end = p + bytelen;

    if (bytelen & 1)
        Tarq_croak("panic: utf16_to_utf8: odd bytelen %lu", (unsigned long)bytelen);
    while (p < end) {
        UV uv = ((UV)p[0] << 8) | p[1];
        p += 2;
        if (uv >= 0xD800 && uv <= 0xDBFF) {
            if (p >= end)
                Tarq_croak("Malformed UTF-16 surrogate");
            UV low = ((UV)p[0] << 8) | p[1];
            if (low < 0xDC00 || low > 0xDFFF)
                Tarq_croak("Malformed UTF-16 surrogate");
            p += 2;
            uv = ((uv - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
        } else if (uv >= 0xDC00 && uv <= 0xDFFF) {
            Tarq_croak("Malformed UTF-16 surrogate");
        }
        d = Tarq_uvuni_to_utf8_flags(d, uv, 0);
    }
    *newlen = (STRLEN)(d - dstart);
    return d;
}

/* The same for little-endian input, which is byte-swapped in place
 * first (the caller's buffer changes). */
U8 *Tarq_utf16_to_utf8_reversed(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlen)
{
    if (bytelen & 1)
        Tarq_croak("panic: utf16_to_utf8_reversed: odd bytelen %lu", (unsigned long)bytelen);
    for (STRLEN i = 0; i < bytelen; i += 2) {
        const U8 t = p[i];
        p[i] = p[i + 1];
        p[i + 1] = t;
    }
    return Tarq_utf16_to_utf8(p, d, bytelen, newlen);
}
