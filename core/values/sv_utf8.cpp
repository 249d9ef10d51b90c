/*
 * UTF-8 strings in values: upgrade and downgrade in place, encode and
 * decode, lengths in bytes and characters, and the translation between
 * character and byte offsets.
 *
 * Translating offsets of a long UTF-8 string would mean a scan from its
 * start each time; instead each value that is asked keeps 'w' magic with
 * its length in characters (mg_len, -1 while unknown) and up to two
 * (character, byte) pairs in a four-word array (mg_ptr): words 0/1 the
 * upper pair, 2/3 the lower one, a byte offset of 0 marking a pair empty.
 * A lookup starts from the nearest known position (start, a pair, or the
 * end when the length is known) and walks forwards, or backwards when
 * that is less than half the distance.  Set magic drops the array.
 * TQ_utf8cache 0 switches the cache off; negative checks every answer
 * against a full scan.
 */
#include "tarq/tarq.h"

#include <cstring>

// Strings are converted between one byte per character and UTF-8, measured, and their character
// and byte offsets mapped onto each other. An upgrade widens the high bytes itself, or leaves the
// work to the decode method of TQ_encoding when that is set and the flags allow it. Both offset
// directions look for the closest known position, walk from there and offer the answer to
// cache_update, which decides what two pairs to keep. Cached numbers hold only for the string they
// were measured on, so a changed string needs its set magic to run before the next lookup.
SV *TQ_encoding = NULL;

namespace {

/* The string of a value for reading: its buffer when it has one, else
 * the stringified form. */
const U8 *string_of(SV *sv, STRLEN *len, I32 flags)
{
    // A plain string skips the conversion call. The pointer is borrowed, so callers must not free
    // it or use it after the value's buffer has moved.
    if (SvPOK(sv)) {
        *len = SvCUR(sv);
        return (const U8 *)SvPVX(sv);
    }
    return (const U8 *)Tarq_sv_2pv_flags(sv, len, flags);
}

/* Grows the buffer so that extra more bytes fit after the string. */
void grow_by(SV *sv, STRLEN extra)
{
    // No terminator is counted here, so a caller that needs room for one includes it in extra.
    // Growing may move the buffer, which ends the life of earlier pointers into it.
    if (extra && SvLEN(sv) < SvCUR(sv) + extra)
        Tarq_sv_grow(sv, SvCUR(sv) + extra);
}

/* Dies with a cache mismatch after switching the cache off for the rest
 * of the scope. */
[[noreturn]] void cache_panic(const char *what, STRLEN cached, STRLEN real, SV *sv)
{
    // The message prints the value itself, and formatting it could consult the same cache and
    // panic again, so checking is switched off first. SAVEI8 restores the setting when the scope
    // unwinds.
    SAVEI8(TQ_utf8cache);
    TQ_utf8cache = 0;
    Tarq_croak("panic: %s cache %lu real %lu for %-p", what, (unsigned long)cached, (unsigned long)real, (void *)sv);
}

bool cache_usable(SV *sv) { return TQ_utf8cache && !SvREADONLY(sv); }

// The magic found is remembered in *mgp, so later calls skip the list search. Callers must start
// it at NULL, and types below SVt_PVMG are not asked because they have no magic list.
MAGIC *find_w(SV *sv, MAGIC **mgp)
{
    if (!*mgp && SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv))
        *mgp = Tarq_mg_find(sv, 'w');
    return *mgp;
}

/* Bytes advanced by n characters from start, clipped to end. */
STRLEN u2b_forwards(const U8 *start, const U8 *end, STRLEN n)
{
    const U8 *s = start;
    // The lead byte gives the length of its character. For the bytes 61 C3 A9 62 and n = 2 the
    // steps are 1 and 2, giving 3.
    while (n-- && s < end)
        s += TQ_utf8skip[*s];
    // A character cut off at the end would carry s past it, so the result is pulled back.
    if (s > end)
        s = end;
    return (STRLEN)(s - start);
}

/* Byte distance from start of character n, knowing that byte address
 * known is character known_chars; walks from whichever side is nearer. */
STRLEN u2b_midway(const U8 *start, const U8 *known, STRLEN n, STRLEN known_chars)
{
    // If n exceeds known_chars, the subtraction wraps to a huge value. Doubled it is still huge,
    // so the forward walk is taken and stops at known: an offset a little past the end maps to the
    // end.
    STRLEN backw = known_chars - n;
    // A backward step is counted as twice the price, since it has to test each byte. With
    // known_chars 100, n = 60 goes forwards (60 < 80) while n = 70 goes back 30 characters (70 is
    // not below 60).
    if (n < 2 * backw)
        return u2b_forwards(start, known, n);
    while (backw--) {
        --known;
        // Continuation bytes are passed over until known rests on the lead byte, which makes one
        // character per outer step.
        while (known > start && UTF8_IS_CONTINUATION(*known))
            --known;
    }
    return (STRLEN)(known - start);
}

/* Character distance from start to target, knowing that byte address
 * known (after target) is character known_chars. */
STRLEN b2u_midway(const U8 *start, const U8 *target, const U8 *known, STRLEN known_chars)
{
    // The same two-to-one rule, measured in bytes. With target at byte 90 and known at byte 100,
    // 90 is not below 20, so the ten bytes are walked back; if they hold 4 characters and known is
    // character 80, the answer is 76.
    if (target - start < 2 * (known - target))
        return Tarq_utf8_length(start, target);
    while (target < known) {
        --known;
        while (known > target && UTF8_IS_CONTINUATION(*known))
            --known;
        known_chars--;
    }
    return known_chars;
}

/* The squared-gap measure of how evenly two positions split a string. */
float cost(STRLEN p, STRLEN q, STRLEN blen)
{
    // Callers pass p no greater than q. A lower result is better: in 100 bytes, positions 25 and
    // 50 cost 2500 + 625 + 625 = 3750, while 33 and 67 cost 1089 + 1156 + 1089 = 3334.
    float a = (float)(U32)(blen - q), b = (float)(U32)(q - p), c = (float)(U32)p;
    return a * a + b * b + c * c;
}

/* Offers the pair (utf8, byte) to the cache of sv. */
void cache_update(SV *sv, MAGIC **mgp, STRLEN byte, STRLEN utf8, STRLEN blen)
{
    if (SvREADONLY(sv))
        return;
    // First use attaches the magic. The length must be set to -1 at once, because 0 would read as
    // a known length of no characters.
    if (!find_w(sv, mgp)) {
        *mgp = Tarq_sv_magicext(sv, NULL, 'w', &TQ_vtbl_utf8, NULL, 0);
        (*mgp)->mg_len = -1;
    }
    MAGIC *mg = *mgp;
    if (!mg->mg_ptr) {
        U32 *pairs;
        // The array has to start zeroed, since a zero byte offset is what marks both pairs as
        // empty.
        Newxz(pairs, 4, U32);
        mg->mg_ptr = (char *)pairs;
    }
    U32 *c = (U32 *)mg->mg_ptr;
    if (TQ_utf8cache < 0 && SvPOKp(sv)) {
        STRLEN real = Tarq_utf8_length((const U8 *)SvPVX(sv), (const U8 *)SvPVX(sv) + byte);
        if (real != utf8)
            cache_panic("utf8_mg_pos_cache_update", utf8, real, sv);
    }
    // The first position goes into the upper slot, so a filled lower slot implies a filled upper
    // one. The lookups rely on that when they test c[1] alone.
    if (c[1] == 0) {
        c[0] = (U32)utf8;
        c[1] = (U32)byte;
        return;
    }
    // The second position is placed by its byte offset, moving the old pair down if the new one
    // lies beyond it. The upper pair must stay the later one, or the lookups would choose the
    // wrong stretch.
    if (c[3] == 0) {
        if (byte > c[1]) {
            c[2] = c[0];
            c[3] = c[1];
            c[0] = (U32)utf8;
            c[1] = (U32)byte;
        } else {
            c[2] = (U32)utf8;
            c[3] = (U32)byte;
        }
        return;
    }
    // With both slots full, the newcomer gets in only if pairing it with one of the old positions
    // splits the string more evenly than the old two do.
    float existing = cost(c[3], c[1], blen);
    if (byte > c[1]) {
        // Take 100 bytes with pairs at 20 and 40, costing 4400, and a new byte 70. Keeping 40
        // costs 3400 and keeping 20 costs 3800, so 40 moves to the lower slot and 70 becomes the
        // upper.
        float keep_later = cost(c[1], byte, blen), keep_earlier = cost(c[3], byte, blen);
        if (keep_later < keep_earlier) {
            if (keep_later < existing) {
                c[2] = c[0];
                c[3] = c[1];
                c[0] = (U32)utf8;
                c[1] = (U32)byte;
            }
        } else if (keep_earlier < existing) {
            c[0] = (U32)utf8;
            c[1] = (U32)byte;
        }
    } else if (byte > c[3]) {
        // The newcomer lies between the two, so it can replace either one in its own slot and the
        // order holds without moving anything.
        float keep_later = cost(byte, c[1], blen), keep_earlier = cost(c[3], byte, blen);
        if (keep_later < keep_earlier) {
            if (keep_later < existing) {
                c[2] = (U32)utf8;
                c[3] = (U32)byte;
            }
        } else if (keep_earlier < existing) {
            c[0] = (U32)utf8;
            c[1] = (U32)byte;
        }
    } else {
        // The newcomer lies at or below the lower pair. Keeping the later pair overwrites the
        // lower slot; keeping the earlier one first moves it to the upper slot, so the copy must
        // come before the write.
        float keep_later = cost(byte, c[1], blen), keep_earlier = cost(byte, c[3], blen);
        if (keep_later < keep_earlier) {
            if (keep_later < existing) {
                c[2] = (U32)utf8;
                c[3] = (U32)byte;
            }
        } else if (keep_earlier < existing) {
            c[0] = c[2];
            c[1] = c[3];
            c[2] = (U32)utf8;
            c[3] = (U32)byte;
        }
    }
}

/* Byte offset of character uoffset, starting from the known pair
 * (uoffset0, boffset0) at or before it. */
STRLEN u2b_cached(SV *sv, MAGIC **mgp, const U8 *start, const U8 *end, STRLEN uoffset, STRLEN uoffset0,
                  STRLEN boffset0)
{
    // A value without the magic gets a plain scan and the result is not stored. The magic is first
    // attached by Tarq_sv_len_utf8 or by a byte-to-character lookup, and from then on this
    // function uses and fills it.
    if (!cache_usable(sv) || !find_w(sv, mgp))
        return boffset0 + u2b_forwards(start + boffset0, end, uoffset - uoffset0);
    MAGIC *mg = *mgp;
    const U32 *c = (const U32 *)mg->mg_ptr;
    STRLEN boffset;
    if (c) {
        // An exact hit needs no walk, but the byte word must be tested too, since an empty pair
        // holds character 0 as well.
        if (c[1] && uoffset == c[0])
            return c[1];
        if (c[3] && uoffset == c[2])
            return c[3];
    }
    bool found = false;
    if (c && c[1]) {
        // Beyond the upper pair, the walk starts there unless the caller's own known position is
        // further along. The end of the string serves as the far side only when the character
        // length is known.
        if (c[0] < uoffset) {
            if (c[0] > uoffset0) {
                uoffset0 = c[0];
                boffset0 = c[1];
            }
            if (mg->mg_len >= 0)
                boffset = boffset0 + u2b_midway(start + boffset0, end, uoffset - uoffset0,
                                                (STRLEN)mg->mg_len - uoffset0);
            else
                boffset = boffset0 + u2b_forwards(start + boffset0, end, uoffset - uoffset0);
            found = true;
        } else if (c[3] && c[2] < uoffset) {
            if (c[2] > uoffset0) {
                uoffset0 = c[2];
                boffset0 = c[3];
            }
            // Both ends are known here. With pairs (20, 24) and (50, 60) and uoffset 45, n is 25
            // of 30 characters, so the walk goes back 5 characters from byte 60.
            boffset = boffset0 + u2b_midway(start + boffset0, start + c[1], uoffset - uoffset0, c[0] - uoffset0);
            found = true;
        } else {
            // Below all cached pairs, the nearest one above is the lower pair, or the upper when
            // it is the only one.
            STRLEN ku = c[3] ? c[2] : c[0], kb = c[3] ? c[3] : c[1];
            boffset = boffset0 + u2b_midway(start + boffset0, start + kb, uoffset - uoffset0, ku - uoffset0);
            found = true;
        }
    }
    // No pair is stored yet, so at best the end of the string is known from the cached length.
    if (!found) {
        if (mg->mg_len >= 0)
            boffset = boffset0 + u2b_midway(start + boffset0, end, uoffset - uoffset0, (STRLEN)mg->mg_len - uoffset0);
        else
            boffset = boffset0 + u2b_forwards(start + boffset0, end, uoffset - uoffset0);
    }
    if (TQ_utf8cache < 0) {
        STRLEN real = boffset0 + u2b_forwards(start + boffset0, end, uoffset - uoffset0);
        if (real != boffset)
            cache_panic("sv_pos_u2b_cache", boffset, real, sv);
    }
    // An exact hit returned earlier, so what is offered here is a position that had to be walked
    // to.
    cache_update(sv, mgp, boffset, uoffset, (STRLEN)(end - start));
    return boffset;
}

} // namespace

// The return value is the byte length after the upgrade. The buffer may be replaced on the way, so
// pointers taken before the call must be fetched again.
STRLEN Tarq_sv_utf8_upgrade_flags_grow(SV *sv, I32 flags, STRLEN extra)
{
    if (sv == &TQ_sv_undef)
        return 0;
    if (!SvPOK(sv)) {
        STRLEN len = 0;
        // A read-only value that already has a readable form is only stringified, while others are
        // forced to become strings. The stringified value may already be UTF-8, in which case
        // nothing is left to convert.
        if (SvREADONLY(sv) && (SvFLAGS(sv) & (SVp_IOK | SVp_NOK | SVp_POK))) {
            (void)Tarq_sv_2pv_flags(sv, &len, flags);
            if (SvUTF8(sv)) {
                grow_by(sv, extra);
                return len;
            }
        } else
            (void)Tarq_sv_pvn_force_flags(sv, &len, SV_GMAGIC);
    }
    if (SvUTF8(sv)) {
        grow_by(sv, extra);
        return SvCUR(sv);
    }
    // A value both read-only and fake shares its buffer, so it needs one of its own before its
    // bytes are rewritten.
    if (SvREADONLY(sv) && SvFAKE(sv))
        Tarq_sv_force_normal_flags(sv, SV_FORCE_UNSHARE);
    if (TQ_encoding && !(flags & SV_UTF8_NO_ENCODING)) {
        Tarq_sv_recode_to_utf8(sv, TQ_encoding);
        grow_by(sv, extra);
        return SvCUR(sv);
    }
    if (SvCUR(sv) == 0) {
        if (extra && SvLEN(sv) < extra)
            Tarq_sv_grow(sv, extra);
        SvUTF8_on(sv);
        return 0;
    }
    U8 *s = (U8 *)SvPVX(sv);
    const STRLEN len = SvCUR(sv);
    STRLEN first = 0;
    if (!(flags & SV_FORCE_UTF8_UPGRADE)) {
        // ASCII bytes are the same in both forms. If the scan reaches the end, setting the flag is
        // the whole conversion; otherwise first marks where the rewriting must begin.
        while (first < len && s[first] < 0x80)
            first++;
        if (first == len) {
            SvUTF8_on(sv);
            return len;
        }
    }
    STRLEN high = 0;
    for (STRLEN i = first; i < len; i++)
        high += s[i] >= 0x80;
    // The worst case, with each byte from first on doubling, plus the terminator. For a length of
    // 10, first 4 and no extra this is 4 + 12 + 1 = 17.
    const STRLEN size = extra + first + 2 * (len - first) + 1;
    if (SvLEN(sv) < size) {
        U8 *nb;
        Newx(nb, size, U8);
        memcpy(nb, s, first);
        U8 *d = nb + first;
        for (STRLEN i = first; i < len; i++) {
            U8 x = s[i];
            if (x < 0x80)
                *d++ = x;
            else {
                *d++ = (U8)(0xC0 | (x >> 6));
                *d++ = (U8)(0x80 | (x & 0x3F));
            }
        }
        *d = 0;
        // A zero SvLEN means that the value does not own its buffer, so it must not be freed. An
        // offset start is undone first, because Safefree needs the address that was allocated.
        if (SvLEN(sv)) {
            SvOOK_off(sv);
            Safefree(SvPVX(sv));
        }
        SvPV_set(sv, (char *)nb);
        SvCUR_set(sv, (STRLEN)(d - nb));
        SvLEN_set(sv, size);
    } else {
        // The exact final length is needed here, as the string is widened in its own buffer.
        // Working from the end backwards keeps d at or beyond the byte being read, so nothing is
        // overwritten before it is used; the two bytes of a pair are therefore written last one
        // first.
        STRLEN newlen = len + high;
        U8 *d = s + newlen;
        *d = 0;
        for (STRLEN i = len; i-- > first;) {
            U8 x = s[i];
            if (x < 0x80)
                *--d = x;
            else {
                *--d = (U8)(0x80 | (x & 0x3F));
                *--d = (U8)(0xC0 | (x >> 6));
            }
        }
        SvCUR_set(sv, newlen);
    }
    SvUTF8_on(sv);
    return SvCUR(sv);
}

// Wide characters cannot be held in single bytes. With fail_ok set that gives false, with the
// UTF-8 flag and the length left as they were; otherwise it dies.
bool Tarq_sv_utf8_downgrade(SV *sv, bool fail_ok)
{
    if (SvPOKp(sv) && SvUTF8(sv) && SvCUR(sv)) {
        if (SvREADONLY(sv) && SvFAKE(sv))
            Tarq_sv_force_normal_flags(sv, SV_FORCE_UNSHARE);
        STRLEN len;
        U8 *s = (U8 *)(SvPOK(sv) ? (len = SvCUR(sv), SvPVX(sv)) : Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC));
        // The bytes are rewritten in place and len is updated to the shorter length, which still
        // has to be stored in the value.
        if (!Tarq_utf8_to_bytes(s, &len)) {
            if (fail_ok)
                return false;
            if (TQ_op)
                Tarq_croak("Wide character in %s", OP_DESC(TQ_op));
            Tarq_croak("Wide character");
        }
        SvCUR_set(sv, len);
    }
    // Reached also for an empty string, where dropping the flag is all there is to do.
    SvUTF8_off(sv);
    return true;
}

// The upgrade followed by clearing the flag makes each byte of the encoding count as a character:
// a single E9 becomes the two characters C3 and A9.
void Tarq_sv_utf8_encode(SV *sv)
{
    if (SvREADONLY(sv) && SvFAKE(sv))
        Tarq_sv_force_normal_flags(sv, 0);
    // Tested after the unsharing, so that what counts is whether the value is still read-only by
    // then.
    if (SvREADONLY(sv))
        Tarq_croak("Modification of a read-only value attempted");
    (void)Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
    SvUTF8_off(sv);
}

bool Tarq_sv_utf8_decode(SV *sv)
{
    if (!SvPOKp(sv))
        return true;
    // The string must first be pure bytes; one with characters above FF cannot be an encoded form,
    // so the answer is false.
    if (!Tarq_sv_utf8_downgrade(sv, true))
        return false;
    const U8 *s = (const U8 *)SvPVX(sv);
    // The extra byte is the terminating NUL, itself valid UTF-8, so an empty string is not passed
    // with length 0. The buffer must therefore be terminated.
    if (!Tarq_is_utf8_string(s, SvCUR(sv) + 1))
        return false;
    // The flag is set only if a high byte occurs. Plain ASCII also returns true but stays a byte
    // string, so true does not mean that the flag is on.
    for (STRLEN i = 0; i < SvCUR(sv); i++)
        if (s[i] >= 0x80) {
            SvUTF8_on(sv);
            break;
        }
    return true;
}

STRLEN Tarq_sv_len(SV *sv)
{
    if (!sv)
        return 0;
    // With get magic the stored string may be out of date, so the length is left to the magic
    // code.
    if (SvGMAGICAL(sv))
        return Tarq_mg_length(sv);
    STRLEN len;
    (void)string_of(sv, &len, SV_GMAGIC | SV_CONST_RETURN);
    return len;
}

// The count is kept in the magic's mg_len, so later calls on an unchanged value need no scan. The
// string is read as UTF-8 without a look at the flag, so the caller must know that it is.
STRLEN Tarq_sv_len_utf8(SV *sv)
{
    if (!sv)
        return 0;
    if (SvGMAGICAL(sv))
        return Tarq_mg_length(sv);
    STRLEN blen;
    const U8 *s = string_of(sv, &blen, SV_GMAGIC | SV_CONST_RETURN);
    if (!TQ_utf8cache)
        return Tarq_utf8_length(s, s + blen);
    MAGIC *mg = (SvMAGICAL(sv) && SvTYPE(sv) >= SVt_PVMG) ? Tarq_mg_find(sv, 'w') : NULL;
    if (mg) {
        if (mg->mg_len == -1) {
            STRLEN n = Tarq_utf8_length(s, s + blen);
            // A read-only value is measured but not written to, so its length is counted again
            // each time.
            if (!SvREADONLY(sv))
                mg->mg_len = (I32)n;
            return n;
        }
        if (TQ_utf8cache < 0) {
            STRLEN real = Tarq_utf8_length(s, s + blen);
            if (real != (STRLEN)mg->mg_len)
                cache_panic("sv_len_utf8", (STRLEN)mg->mg_len, real, sv);
        }
        return (STRLEN)mg->mg_len;
    }
    STRLEN n = Tarq_utf8_length(s, s + blen);
    if (!SvREADONLY(sv)) {
        // This also opens the way for Tarq_sv_pos_u2b_flags, which caches only once the magic
        // exists.
        mg = Tarq_sv_magicext(sv, NULL, 'w', &TQ_vtbl_utf8, NULL, 0);
        mg->mg_len = (I32)n;
    }
    return n;
}

STRLEN Tarq_sv_pos_u2b_flags(SV *sv, STRLEN uoffset, STRLEN *lenp, U32 flags)
{
    STRLEN blen;
    const U8 *start = string_of(sv, &blen, (I32)flags);
    // In an empty string any offset and length come out as 0.
    if (!blen) {
        if (lenp)
            *lenp = 0;
        return 0;
    }
    const U8 *end = start + blen;
    MAGIC *mg = NULL;
    STRLEN boffset = u2b_cached(sv, &mg, start, end, uoffset, 0, 0);
    if (lenp) {
        // The end is looked up starting from the position just found, so the first part is not
        // walked again. For the bytes 61 C3 A9 62, offset 1 and length 1 give byte 1 and end 3, so
        // the length becomes 2.
        STRLEN bend = u2b_cached(sv, &mg, start, end, uoffset + *lenp, uoffset, boffset);
        *lenp = bend - boffset;
    }
    return boffset;
}

void Tarq_sv_pos_u2b(SV *sv, I32 *offsetp, I32 *lenp)
{
    // The length goes through a local because the caller's I32 and the STRLEN expected below
    // differ in type. Both arguments are overwritten with byte values.
    if (lenp) {
        STRLEN len = (STRLEN)*lenp;
        *offsetp = (I32)Tarq_sv_pos_u2b_flags(sv, (STRLEN)*offsetp, &len, SV_GMAGIC | SV_CONST_RETURN);
        *lenp = (I32)len;
    } else
        *offsetp = (I32)Tarq_sv_pos_u2b_flags(sv, (STRLEN)*offsetp, NULL, SV_GMAGIC | SV_CONST_RETURN);
}

void Tarq_sv_pos_b2u(SV *sv, I32 *offsetp)
{
    if (!sv)
        return;
    STRLEN blen;
    const U8 *s = string_of(sv, &blen, SV_GMAGIC | SV_CONST_RETURN);
    STRLEN byte = (STRLEN)*offsetp;
    // Without this check, send would point past the string and the count would read beyond it.
    if (byte > blen)
        Tarq_croak("panic: sv_pos_b2u: bad byte offset");
    const U8 *send = s + byte;
    MAGIC *mg = NULL;
    STRLEN len;
    // With no magic there is only the full scan, but the result still reaches cache_update below,
    // which attaches the magic for the next call.
    if (!cache_usable(sv) || SvTYPE(sv) < SVt_PVMG || !find_w(sv, &mg)) {
        len = Tarq_utf8_length(s, send);
    } else {
        const U32 *c = (const U32 *)mg->mg_ptr;
        if (c && c[1] && byte == c[1]) {
            *offsetp = (I32)c[0];
            return;
        }
        if (c && c[3] && byte == c[3]) {
            *offsetp = (I32)c[2];
            return;
        }
        if (c && c[1]) {
            // The nearest known positions on both sides of byte are chosen, and the count before
            // the starting one is added. With the upper pair (50, 60), a length of 100 characters
            // in 120 bytes and byte 110, 50 is not below 20, so the walk goes back from the end.
            if (byte > c[1]) {
                if (mg->mg_len >= 0)
                    len = c[0] + b2u_midway(s + c[1], send, s + blen, (STRLEN)mg->mg_len - c[0]);
                else
                    len = c[0] + Tarq_utf8_length(s + c[1], send);
            } else if (c[3] && byte > c[3])
                len = c[2] + b2u_midway(s + c[3], send, s + c[1], c[0] - c[2]);
            else if (c[3])
                len = b2u_midway(s, send, s + c[3], c[2]);
            else
                len = b2u_midway(s, send, s + c[1], c[0]);
        } else if (mg->mg_len >= 0)
            len = b2u_midway(s, send, s + blen, (STRLEN)mg->mg_len);
        else
            len = Tarq_utf8_length(s, send);
        if (TQ_utf8cache < 0) {
            STRLEN real = Tarq_utf8_length(s, send);
            if (real != len)
                cache_panic("sv_pos_b2u", len, real, sv);
        }
    }
    *offsetp = (I32)len;
    // Tested again because the scan branch above is also taken when the cache is off or the value
    // is read-only.
    if (TQ_utf8cache && !SvREADONLY(sv))
        cache_update(sv, &mg, byte, len, blen);
}

// Dropping the pairs is not enough: a length kept from the old string would be used as the
// position of the new end. The magic itself stays attached, so the next lookup can fill it again.
int Tarq_magic_setutf8(SV *sv, MAGIC *mg)
{
    (void)sv;
    Safefree(mg->mg_ptr);
    mg->mg_ptr = NULL;
    mg->mg_len = -1;
    return 0;
}

char *Tarq_sv_recode_to_utf8(SV *sv, SV *encoding)
{
    bool in_bytes = TQ_curcop && (TQ_curcop->hints & 0x8);
    // In these cases nothing is converted and the current string is returned, or NULL if there is
    // none.
    if (!SvPOK(sv) || SvUTF8(sv) || in_bytes || !encoding || !SvROK(encoding))
        return SvPOKp(sv) ? SvPVX(sv) : NULL;
    ENTER;
    SAVEIV(TQ_tmps_floor);
    // Raising the floor confines the FREETMPS below to temporaries made during this call; LEAVE
    // restores the old floor.
    TQ_tmps_floor = TQ_tmps_ix;
    Tarq_save_re_context();
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 3);
    PUSHs(encoding);
    PUSHs(sv);
    PUTBACK;
    Tarq_call_method("decode", G_SCALAR);
    SPAGAIN;
    SV *uni = POPs;
    PUTBACK;
    STRLEN len;
    const char *s = (const char *)string_of(uni, &len, SV_GMAGIC | SV_CONST_RETURN);
    // The result may be a temporary, so it must be copied before FREETMPS. The length + 1 brings
    // the terminator along, and the test skips the copy when the method returned the same buffer.
    if (s != SvPVX(sv)) {
        char *d = SvGROW(sv, len + 1);
        Move(s, d, len + 1, char);
        SvCUR_set(sv, len);
    }
    FREETMPS;
    LEAVE;
    SvUTF8_on(sv);
    return SvPVX(sv);
}

/* The offset a cat_decode method left in offsv, checked before the caller
 * (the lexer, indexing its own buffer) uses it: a defined integer, never
 * behind where decoding started (past the terminator when one was found)
 * and never beyond the end of the source.  Dies otherwise. */
static int S_checked_decode_offset(SV *offsv, int start, int consumed, STRLEN end)
{
    // With start 10 and a two-byte terminator that was found, the method must have moved to at
    // least 12; with none found, staying at 10 is allowed.
    const IV least = (IV)start + consumed;
    if (SvOK(offsv) && (SvIOK(offsv) || Tarq_looks_like_number(offsv))) {
        const NV n = SvNV(offsv);
        // The range is tested before the cast to IV, so the cast sees only values that fit. The
        // last comparison rejects fractions such as 12.5, and NaN fails the first one.
        if (n >= (NV)least && n <= (NV)end && n == (NV)(IV)n)
            return (int)(IV)n;
    }
    Tarq_croak("Offset %s from cat_decode is outside the source (%ld to %lu expected)",
               SvOK(offsv) ? SvPV_nolen(offsv) : "undef", (long)least, (unsigned long)end);
}

bool Tarq_sv_cat_decode(SV *dsv, SV *encoding, SV *ssv, int *offsetp, char *tstr, int tlen)
{
    // These are demands on the caller, so breaking one dies instead of returning false, which
    // would be taken for a terminator not found.
    if (!(SvPOK(ssv) && SvPOK(dsv) && encoding && SvROK(encoding) && offsetp))
        Tarq_croak("Invalid argument to sv_cat_decode");
    ENTER;
    SAVEIV(TQ_tmps_floor);
    TQ_tmps_floor = TQ_tmps_ix;
    Tarq_save_re_context();
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 6);
    PUSHs(encoding);
    PUSHs(dsv);
    PUSHs(ssv);
    // The method reports its new position by changing this scalar, so it is kept in a variable and
    // read again after the call.
    SV *offsv = Tarq_sv_2mortal(Tarq_newSViv(*offsetp));
    PUSHs(offsv);
    PUSHs(Tarq_sv_2mortal(Tarq_newSVpvn(tstr, (STRLEN)tlen)));
    PUTBACK;
    const int start = *offsetp;
    Tarq_call_method("cat_decode", G_SCALAR);
    SPAGAIN;
    // True means that the terminator was found, which is why its length then counts towards the
    // least offset accepted.
    bool ret = SvTRUE(TOPs);
    PUTBACK;
    *offsetp = S_checked_decode_offset(offsv, start, ret ? tlen : 0, SvCUR(ssv));
    // Only now may the temporaries go, since offsv is one of them and has just been read.
    FREETMPS;
    LEAVE;
    return ret;
}
