// The compiled half of Encode::Unicode: UTF-16, UTF-32 and UCS-2 in
// either byte order, with the order given by the object or by a byte-order
// mark.  An object is a hash: Name, size (bytes per code unit), endian
// (one of the pack letters n, N, v, V, or empty for a BOM), ucs2 (no
// surrogate pairs) and renewed (a renewed object remembers the order it
// found or wrote, so the next chunk of a stream has no BOM).
//
// The result is reserved once: a 1024-byte chunk of the encoding layer
// gets the worst case at once; other inputs start small, grow by an
// estimate for the rest, and are shrunk when much room is left over.
#include "../Encode/encode.h"

#include <string.h>

namespace {

constexpr UV BOM = 0xFEFF;
constexpr UV FFFD = 0xFFFD;
constexpr STRLEN LAYER_CHUNK = 1024;

// An entry of the object's hash (undef when missing).
SV *attr(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : &TQ_sv_undef;
}

// What a call reads of its object.
struct codec {
    HV *hv;
    const char *name; // for messages
    IV size;          // bytes per unit (at least 1 where it divides)
    char endian;      // pack letter, or 0: from a BOM
    bool renewed;
};

codec codec_of(SV *obj)
{
    if (!SvROK(obj) || SvTYPE(SvRV(obj)) != SVt_PVHV)
        Tarq_croak("Not an Encode::Unicode object");
    HV *hv = (HV *)SvRV(obj);
    codec c;
    c.hv = hv;
    SV *name = attr(hv, "Name");
    c.name = SvOK(name) ? SvPV_nolen(name) : "";
    c.size = SvIV(attr(hv, "size"));
    SV *endian = attr(hv, "endian");
    c.endian = SvOK(endian) ? *SvPV_nolen(endian) : 0;
    c.renewed = SvTRUE(attr(hv, "renewed"));
    return c;
}

// Bytes per unit of a pack letter.
STRLEN width_of(char endian)
{
    switch (endian) {
    case 'n':
    case 'v':
        return 2;
    case 'N':
    case 'V':
        return 4;
    default:
        Tarq_croak("Unknown endian %c", endian);
    }
}

// Reads one unit at *s (advancing it) in the byte order of the letter.
// Dies when fewer bytes than the unit (or the object's size) remain.
inline UV enc_unpack(const U8 **s, const U8 *e, STRLEN size, char endian)
{
    const U8 *p = *s;
    const STRLEN width = width_of(endian);
    if ((STRLEN)(e - p) < (size > width ? size : width))
        Tarq_croak("Partial character %c", endian);
    UV v;
    switch (endian) {
    case 'n':
        v = ((UV)p[0] << 8) | p[1];
        break;
    case 'v':
        v = ((UV)p[1] << 8) | p[0];
        break;
    case 'N':
        v = ((UV)p[0] << 24) | ((UV)p[1] << 16) | ((UV)p[2] << 8) | p[3];
        break;
    default:
        v = ((UV)p[3] << 24) | ((UV)p[2] << 16) | ((UV)p[1] << 8) | p[0];
        break;
    }
    *s = p + width;
    return v;
}

// Writes one unit at *d (advancing it); the caller has made room.
inline void enc_pack(U8 **d, char endian, UV v)
{
    U8 *p = *d;
    switch (endian) {
    case 'n':
        p[0] = (U8)(v >> 8);
        p[1] = (U8)v;
        *d = p + 2;
        return;
    case 'v':
        p[0] = (U8)v;
        p[1] = (U8)(v >> 8);
        *d = p + 2;
        return;
    case 'N':
        p[0] = (U8)(v >> 24);
        p[1] = (U8)(v >> 16);
        p[2] = (U8)(v >> 8);
        p[3] = (U8)v;
        *d = p + 4;
        return;
    case 'V':
        p[0] = (U8)v;
        p[1] = (U8)(v >> 8);
        p[2] = (U8)(v >> 16);
        p[3] = (U8)(v >> 24);
        *d = p + 4;
        return;
    default:
        Tarq_croak("Unknown endian %c", endian);
    }
}

// Appends the interpreter's UTF-8 form of uv at d.
inline U8 *put_utf8(U8 *d, UV uv)
{
    if (uv < 0x80) {
        *d++ = (U8)uv;
    } else if (uv < 0x800) {
        *d++ = (U8)(0xC0 | (uv >> 6));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else if (uv < 0x10000) {
        *d++ = (U8)(0xE0 | (uv >> 12));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else if (uv <= 0x10FFFF) {
        *d++ = (U8)(0xF0 | (uv >> 18));
        *d++ = (U8)(0x80 | ((uv >> 12) & 0x3F));
        *d++ = (U8)(0x80 | ((uv >> 6) & 0x3F));
        *d++ = (U8)(0x80 | (uv & 0x3F));
    } else {
        d = Tarq_uvuni_to_utf8_flags(d, uv, 0);
    }
    return d;
}

// Units of one byte order, read and written without a switch per unit.
template <char E> inline UV load_unit(const U8 *p)
{
    if constexpr (E == 'n')
        return ((UV)p[0] << 8) | p[1];
    else if constexpr (E == 'v')
        return ((UV)p[1] << 8) | p[0];
    else if constexpr (E == 'N')
        return ((UV)p[0] << 24) | ((UV)p[1] << 16) | ((UV)p[2] << 8) | p[3];
    else
        return ((UV)p[3] << 24) | ((UV)p[2] << 16) | ((UV)p[1] << 8) | p[0];
}

template <char E> constexpr STRLEN unit_width = (E == 'n' || E == 'v') ? 2 : 4;

// The common run of decoding: units below U+D800 are characters that need
// no check; they are converted until another unit comes, the input ends or
// the output reaches dlimit.
template <char E> inline U8 *decode_run(const U8 **sp, const U8 *e, U8 *d, const U8 *dlimit)
{
    const U8 *s = *sp;
    constexpr STRLEN W = unit_width<E>;
    while ((STRLEN)(e - s) >= W && d < dlimit) {
        const UV u = load_unit<E>(s);
        if (u >= 0xD800)
            break;
        s += W;
        d = put_utf8(d, u);
    }
    *sp = s;
    return d;
}

U8 *decode_run(char endian, const U8 **sp, const U8 *e, U8 *d, const U8 *dlimit)
{
    switch (endian) {
    case 'n':
        return decode_run<'n'>(sp, e, d, dlimit);
    case 'v':
        return decode_run<'v'>(sp, e, d, dlimit);
    case 'N':
        return decode_run<'N'>(sp, e, d, dlimit);
    default:
        return decode_run<'V'>(sp, e, d, dlimit);
    }
}

// The common run of encoding: ASCII and the well-formed two- and
// three-byte sequences of characters below U+FFFF that are not surrogates
// (what the careful path would write as one unit unchanged).
template <char E> inline U8 *encode_run(const U8 **sp, const U8 *e, U8 *d)
{
    const U8 *s = *sp;
    while (s < e) {
        UV c;
        const U8 b = *s;
        if (b < 0x80) {
            c = b;
            s++;
        } else if (b >= 0xC2 && b <= 0xDF && e - s >= 2 && (s[1] & 0xC0) == 0x80) {
            c = ((UV)(b & 0x1F) << 6) | (s[1] & 0x3F);
            s += 2;
        } else if (b >= 0xE0 && b <= 0xEF && e - s >= 3 && (s[1] & 0xC0) == 0x80 && (s[2] & 0xC0) == 0x80 &&
                   !(b == 0xE0 && s[1] < 0xA0) && !(b == 0xED && s[1] >= 0xA0) &&
                   !(b == 0xEF && s[1] == 0xBF && s[2] >= 0xBE)) {
            c = ((UV)(b & 0x0F) << 12) | ((UV)(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            s += 3;
        } else {
            break;
        }
        enc_pack(&d, E, c);
    }
    *sp = s;
    return d;
}

U8 *encode_run(char endian, const U8 **sp, const U8 *e, U8 *d)
{
    switch (endian) {
    case 'n':
        return encode_run<'n'>(sp, e, d);
    case 'v':
        return encode_run<'v'>(sp, e, d);
    case 'N':
        return encode_run<'N'>(sp, e, d);
    default:
        return encode_run<'V'>(sp, e, d);
    }
}

void store_endian(const codec &c, char endian)
{
    (void)Tarq_hv_store(c.hv, "endian", 6, Tarq_newSVpvn(&endian, 1), 0);
}

// The bytes of a value to read: a character string is downgraded (in a
// copy when it is a constant).
SV *bytes_source(SV *sv)
{
    SvGETMAGIC(sv);
    if (SvUTF8(sv)) {
        if (SvREADONLY(sv))
            sv = Tarq_sv_mortalcopy(sv);
        (void)Tarq_sv_utf8_downgrade(sv, false);
    }
    return sv;
}

// src keeps only its bytes from rest to its end; a constant cannot.
void keep_rest(SV *src, const U8 *rest, const U8 *end)
{
    if (SvREADONLY(src) && !SvIsCOW_shared_hash(src))
        Tarq_croak("%s", TQ_no_modify);
    encode_keep_rest(src, rest, (STRLEN)(end - rest));
}

// Gives back the spare room of a result that keeps more than 42 bytes of
// it (not for a layer chunk, which is read once and dropped).
void shrink(SV *result, STRLEN inlen)
{
    if (inlen == LAYER_CHUNK || SvLEN(result) - SvCUR(result) <= 42)
        return;
    SvPV_set(result, (char *)Tarq_safesysrealloc(SvPVX(result), SvCUR(result) + 1));
    SvLEN_set(result, SvCUR(result) + 1);
}

} // namespace

// Encode::Unicode::decode_xs(obj, str, check = 0)
static void XS_Encode__Unicode_decode_xs(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "obj, str, check = 0", &items);
    Tarq_xs_hold_args(ax, items);
    codec c = codec_of(Tarq_xs_arg(ax, 0));
    SV *str = Tarq_xs_arg(ax, 1);
    const IV check = items > 2 ? SvIV(Tarq_xs_arg(ax, 2)) : 0;
    SV *result = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    SvUTF8_on(result);
    str = bytes_source(str);
    STRLEN inlen;
    const U8 *s = (const U8 *)SvPV_nomg(str, inlen);
    const U8 *const e = s + inlen;
    const STRLEN usize = c.size < 1 ? 1 : (STRLEN)c.size;
    char endian = c.endian;
    if (!endian && (STRLEN)(e - s) >= usize) {
        const char guess = c.size == 4 ? 'N' : 'n';
        if ((STRLEN)(e - s) >= width_of(guess)) {
            const UV bom = enc_unpack(&s, e, usize, guess);
            if (bom == BOM)
                endian = guess;
            else if (bom == 0xFFFE)
                endian = 'v';
            else if (bom == 0xFFFE0000)
                endian = 'V';
            else
                Tarq_croak("%s:Unrecognised BOM %lx", c.name, (unsigned long)bom);
            if (c.renewed)
                store_endian(c, endian);
        }
    }
    const STRLEN width = endian ? width_of(endian) : usize;
    const STRLEN step = width > usize ? width : usize;
    STRLEN reserved = inlen == LAYER_CHUNK ? 1 + (inlen / usize) * UTF8_MAXBYTES : inlen / usize + 14;
    U8 *base = (U8 *)Tarq_sv_grow(result, reserved + 1);
    reserved = SvLEN(result) - 1;
    U8 *d = base;
    int ucs2 = -1; // read at the first surrogate
    while ((STRLEN)(e - s) >= step) {
        if (usize == width) {
            d = decode_run(endian, &s, e, d, base + reserved - 14);
            if ((STRLEN)(e - s) < step)
                break;
        }
        UV u = enc_unpack(&s, e, usize, endian);
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (ucs2 < 0)
                ucs2 = SvTRUE(attr(c.hv, "ucs2")) ? 1 : 0;
            if (ucs2 || c.size == 4) {
                if (check)
                    Tarq_croak("%s:no surrogates allowed %lx", c.name, (unsigned long)u);
                if ((STRLEN)(e - s) >= step)
                    s += width;
                u = FFFD;
            } else if (u >= 0xDC00) {
                if (check)
                    Tarq_croak("%s:Malformed HI surrogate %lx", c.name, (unsigned long)u);
                u = FFFD;
            } else if ((STRLEN)(e - s) < step) {
                // A high surrogate whose partner has not arrived yet.
                s -= width;
                break;
            } else {
                const UV lo = enc_unpack(&s, e, usize, endian);
                if (lo < 0xDC00 || lo > 0xDFFF) {
                    if (check)
                        Tarq_croak("%s:Malformed LO surrogate %lx", c.name, (unsigned long)u);
                    u = FFFD;
                } else {
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                }
            }
        }
        if ((u & 0xFFFE) == 0xFFFE || (u >= 0xFDD0 && u <= 0xFDEF)) {
            if (check)
                Tarq_croak("%s:Unicode character %lx is illegal", c.name, (unsigned long)u);
            u = FFFD;
        }
        STRLEN used = (STRLEN)(d - base);
        if (reserved < used + 14) {
            const STRLEN units = (STRLEN)(e - s) / usize;
            const STRLEN by_worst = units * UTF8_MAXBYTES;
            const STRLEN capped = units + 8 * 1024 * 1024;
            base = (U8 *)Tarq_sv_grow(result, reserved + 1 + (by_worst < capped ? by_worst : capped) + 14);
            reserved = SvLEN(result) - 1;
            d = base + used;
        }
        d = put_utf8(d, u);
    }
    SvCUR_set(result, (STRLEN)(d - base));
    *d = '\0';
    if (s < e && (check & ENCODE_WARN_ON_ERR))
        Tarq_warner(packWARN(WARN_UTF8), "%s:Partial character", c.name);
    if (check && !(check & ENCODE_LEAVE_SRC))
        keep_rest(str, s, e);
    shrink(result, inlen);
    Tarq_xs_result(ax, result);
}

// Encode::Unicode::encode_xs(obj, utf8, check = 0)
static void XS_Encode__Unicode_encode_xs(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 2, 3, "obj, utf8, check = 0", &items);
    Tarq_xs_hold_args(ax, items);
    codec c = codec_of(Tarq_xs_arg(ax, 0));
    SV *utf8 = Tarq_xs_arg(ax, 1);
    const IV check = items > 2 ? SvIV(Tarq_xs_arg(ax, 2)) : 0;
    SV *result = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    SvGETMAGIC(utf8);
    bool changed = check && !(check & ENCODE_LEAVE_SRC); // set magic runs only when it did
    if (!SvUTF8(utf8)) {
        if (SvREADONLY(utf8) && !(check && !(check & ENCODE_LEAVE_SRC)))
            utf8 = Tarq_sv_mortalcopy(utf8);
        (void)Tarq_sv_utf8_upgrade_flags_grow(utf8, 0, 0);
        changed = true;
    }
    STRLEN inlen;
    const U8 *s = (const U8 *)SvPV_nomg(utf8, inlen);
    const U8 *const e = s + inlen;
    char endian = c.endian;
    if (!endian)
        endian = c.size == 4 ? 'N' : 'n';
    const STRLEN width = width_of(endian);
    const STRLEN usize = c.size < 1 ? 1 : (STRLEN)c.size;
    // Every input byte gives at most one unit (a 4-byte character two
    // 2-byte ones), and the extra unit is the BOM.
    U8 *base = (U8 *)Tarq_sv_grow(result, (inlen + 1) * (width > usize ? width : usize) + 1);
    U8 *d = base;
    if (!c.endian) {
        enc_pack(&d, endian, BOM);
        if (c.renewed)
            store_endian(c, endian);
    }
    int ucs2 = -1;
    while (s < e && UTF8SKIP(s) <= (STRLEN)(e - s)) {
        d = encode_run(endian, &s, e, d);
        if (s >= e || UTF8SKIP(s) > (STRLEN)(e - s))
            break;
        UV ch;
        STRLEN len;
        if (*s < 0x80) {
            ch = *s;
            len = 1;
        } else {
            ch = Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s), &len, 0);
            if (len == 0 || len == (STRLEN)-1)
                len = 1;
        }
        s += len;
        if (width == 4 || ch < 0xD800 || (ch >= 0xE000 && ch <= 0xFFFF)) {
            enc_pack(&d, endian, ch);
        } else if (ch <= 0xDFFF) {
            enc_pack(&d, endian, FFFD);
        } else {
            if (ucs2 < 0)
                ucs2 = SvTRUE(attr(c.hv, "ucs2")) ? 1 : 0;
            if (ucs2 || ch > 0x10FFFF) {
                if (check)
                    Tarq_croak("%s:code point \"\\x{%lx}\" too high", c.name, (unsigned long)ch);
                enc_pack(&d, endian, FFFD);
            } else {
                enc_pack(&d, endian, ((ch - 0x10000) >> 10) + 0xD800);
                enc_pack(&d, endian, ((ch - 0x10000) & 0x3FF) + 0xDC00);
            }
        }
    }
    SvCUR_set(result, (STRLEN)(d - base));
    *d = '\0';
    if (s < e) {
        // A character cut off at the end.
        if (check & (ENCODE_DIE_ON_ERR | ENCODE_LEAVE_SRC))
            Tarq_croak("%s:partial character is not allowed when CHECK = 0x%lu", c.name, (unsigned long)check);
        if (check)
            keep_rest(utf8, s, e);
    } else if (check && !(check & ENCODE_LEAVE_SRC)) {
        keep_rest(utf8, e, e);
    }
    shrink(result, inlen);
    if (changed)
        SvSETMAGIC(utf8);
    Tarq_xs_result(ax, result);
}

TQ_API void boot_Encode__Unicode(CV *cv)
{
    I32 ax = Tarq_xs_boot_start("2.07", 4);
    Tarq_newXS("Encode::Unicode::decode_xs", XS_Encode__Unicode_decode_xs, "Unicode.c");
    Tarq_newXS("Encode::Unicode::encode_xs", XS_Encode__Unicode_encode_xs, "Unicode.c");
    Tarq_xs_boot_end(ax);
}
