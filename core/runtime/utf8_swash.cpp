/* Unicode character classes and case mapping through property tables.
 *
 * The interpreter keeps no Unicode data of its own: a property table (a
 * "swash") is a hash made by the language-level method utf8::SWASHNEW,
 * holding the definition as text ("LIST", "TYPE", "BITS", "NONE",
 * "EXTRAS").  A lookup turns the block of 128 (ASCII) or 64 characters
 * around the character into a bit or unit vector (a "swatch") once, keeps
 * it in the table's hash under the block's UTF-8 prefix, and remembers the
 * last swatch used, so that runs of characters from one block cost a
 * prefix comparison and a bit test.  The class tests and case mappings
 * create their tables on first use and keep them for the interpreter's
 * life. */
#include "tarq/tarq.h"
#include "pending.h"

#include <string.h>

/* ---- table caches ------------------------------------------------------ */

SV *TQ_utf8_alnum, *TQ_utf8_idstart, *TQ_utf8_idcont, *TQ_utf8_alpha, *TQ_utf8_ascii, *TQ_utf8_space,
    *TQ_utf8_tarq_space, *TQ_utf8_tarq_word, *TQ_utf8_digit, *TQ_utf8_posix_digit, *TQ_utf8_upper,
    *TQ_utf8_lower, *TQ_utf8_cntrl, *TQ_utf8_graph, *TQ_utf8_print, *TQ_utf8_punct, *TQ_utf8_xdigit,
    *TQ_utf8_mark, *TQ_utf8_X_begin, *TQ_utf8_X_extend, *TQ_utf8_X_prepend, *TQ_utf8_X_non_hangul,
    *TQ_utf8_X_L, *TQ_utf8_X_LV, *TQ_utf8_X_LVT, *TQ_utf8_X_T, *TQ_utf8_X_V, *TQ_utf8_X_LV_LVT_V;
SV *TQ_utf8_toupper, *TQ_utf8_totitle, *TQ_utf8_tolower, *TQ_utf8_tofold;

// These five globals form a one-entry cache: the table, the prefix length and bytes, and the bytes
// and size of its swatch. They are meaningful together and only while TQ_last_swash_hv is not
// null. The swatch pointer is borrowed from a value held by that hash, so it must not outlive the
// hash.
HV *TQ_last_swash_hv;
U32 TQ_last_swash_klen;
U8 TQ_last_swash_key[10];
U8 *TQ_last_swash_tmps;
STRLEN TQ_last_swash_slen;

/* ---- creating a table -------------------------------------------------- */

/* Puts saved back into $@ unless $@ is now true. */
static void S_restore_errsv(SV *saved)
{
    SV *const err = GvSVn(TQ_errgv);
    if (!SvTRUE(err))
        sv_setsv(err, saved);
}

// Returns a new reference to the table's hash, which the caller owns and the class tests and case
// mappings keep in their caches. It dies instead of returning when the method yields anything but
// a hash reference, so callers need no null check.
SV *Tarq_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none)
{
    const STRLEN pkg_len = strlen(pkg);
    HV *const stash = Tarq_gv_stashpvn(pkg, (U32)pkg_len, 0);

    // The method call gets a stack of its own. The switch has to come before dSP, which takes a
    // local copy of the current stack pointer, and is undone once the result has been copied off.
    Tarq_push_stackinfo(TARQSI_MAGIC);
    ENTER;
    SAVEHINTS();
    Tarq_save_re_context();
    // The package's module is loaded only if the package or its SWASHNEW method cannot be found,
    // so once it is loaded later tables skip this step.
    if (!stash || !Tarq_gv_fetchmeth(stash, "SWASHNEW", 8, -1)) {
        ENTER;
        // $@ is copied before the load because running a module can overwrite it. Afterwards the
        // old value returns unless the load left an error of its own, which then stays visible.
        SV *const saved = sv_2mortal(Tarq_newSVsv(GvSVn(TQ_errgv)));
        // The taint flag is off just for the load; the inner LEAVE brings back the saved value.
        SAVEBOOL(TQ_tainted);
        TQ_tainted = false;
        Tarq_load_module(TARQ_LOADMOD_NOIMPORT, Tarq_newSVpvn(pkg, pkg_len), nullptr);
        S_restore_errsv(saved);
        LEAVE;
    }
    dSP;
    PUSHMARK(sp);
    EXTEND(sp, 5);
    PUSHs(Tarq_newSVpvn_flags(pkg, pkg_len, SVs_TEMP));
    PUSHs(Tarq_newSVpvn_flags(name, strlen(name), SVs_TEMP));
    PUSHs(listsv);
    PUSHs(sv_2mortal(Tarq_newSViv(minbits)));
    PUSHs(sv_2mortal(Tarq_newSViv(none)));
    // Publishes the five pushed arguments by writing the local stack pointer back; without this
    // the called method would not see them.
    PUTBACK;
    // A second copy of $@ is needed because the load above may have changed it since the first
    // one.
    SV *const saved = sv_2mortal(Tarq_newSVsv(GvSVn(TQ_errgv)));
    SV *retval;
    // The result is copied before LEAVE so that it does not depend on values belonging to the
    // scope being closed. With no result, undef stands in and fails the hash check below.
    if (Tarq_call_method("SWASHNEW", G_SCALAR))
        retval = Tarq_newSVsv(*TQ_stack_sp--);
    else
        retval = &TQ_sv_undef;
    S_restore_errsv(saved);
    LEAVE;
    Tarq_pop_stackinfo();
    // When called during compilation, the hints in TQ_compiling are set again from TQ_hints. This
    // comes after LEAVE, which has by then put back the hints saved by SAVEHINTS.
    if (TQ_curcop == &TQ_compiling)
        TQ_compiling.hints = TQ_hints;
    // Croaking does not return, so the result is made mortal first to have it released later. A
    // plain string is reported as the name of a missing property, anything else as a broken
    // method.
    if (!SvROK(retval) || SvTYPE(SvRV(retval)) != SVt_PVHV) {
        sv_2mortal(retval);
        if (SvPOK(retval))
            Tarq_croak("Can't find Unicode property definition \"%-p\"", (void *)retval);
        Tarq_croak("SWASHNEW didn't return an HV ref");
    }
    return retval;
}

/* ---- swatches ------------------------------------------------------------ */

/* The hash value under key (a borrowed value, or NULL). */
static SV *S_hv_value(HV *hv, const char *key)
{
    SV **svp = Tarq_hv_fetch(hv, key, (I32)strlen(key), 0);
    return svp ? *svp : nullptr;
}

/* Reads a hexadecimal number (digits only) at *p, advancing it; false
 * when no digit is there. */
static bool S_grok_hex(const U8 **p, const U8 *e, UV *out)
{
    const U8 *s = *p;
    UV v = 0;
    bool any = false;
    while (s < e && ((*s >= '0' && *s <= '9') || ((*s | 0x20) >= 'a' && (*s | 0x20) <= 'f'))) {
        const unsigned d = *s <= '9' ? (unsigned)(*s - '0') : (unsigned)((*s | 0x20) - 'a' + 10);
        // Below 2^60 there is room for four more bits. From there on the number sticks at UV_MAX:
        // FFFFFFFFFFFFFFFF still fits in its sixteen digits, and a seventeenth saturates rather
        // than wrapping round to a small code point.
        if (v < ((UV)1 << 60))
            v = (v << 4) | d;
        else
            v = UV_MAX;
        any = true;
        s++;
    }
    *p = s;
    *out = v;
    return any;
}

/* Stores val as the unit at index i of a swatch of bits-wide big-endian
 * units. */
static inline void S_put_unit(U8 *s, STRLEN i, unsigned bits, UV val)
{
    // One-bit swatches are not handled here; callers set those bits themselves. A value wider than
    // the unit loses its high bits, and the byte order has to agree with S_get_unit and
    // Tarq_swash_fetch.
    switch (bits) {
    case 8:
        s[i] = (U8)val;
        break;
    case 16:
        s[2 * i] = (U8)(val >> 8);
        s[2 * i + 1] = (U8)val;
        break;
    default:
        s[4 * i] = (U8)(val >> 24);
        s[4 * i + 1] = (U8)(val >> 16);
        s[4 * i + 2] = (U8)(val >> 8);
        s[4 * i + 3] = (U8)val;
        break;
    }
}

// Reads what S_put_unit stores, plus single bits, which are numbered from the low end of each
// byte: index 10 is bit 2 of byte 1.
static inline UV S_get_unit(const U8 *s, STRLEN i, unsigned bits)
{
    switch (bits) {
    case 1:
        return (s[i >> 3] >> (i & 7)) & 1;
    case 8:
        return s[i];
    case 16:
        return ((UV)s[2 * i] << 8) | s[2 * i + 1];
    default:
        return ((UV)s[4 * i] << 24) | ((UV)s[4 * i + 1] << 16) | ((UV)s[4 * i + 2] << 8) | s[4 * i + 3];
    }
}

/* Builds the swatch of span code points from start for the table swash
 * (a reference to its hash): a new value.  Can die of a bad definition. */
static SV *S_swash_get(SV *swash, UV start, UV span)
{
    HV *const hv = (HV *)SvRV(swash);
    SV *const listsv = S_hv_value(hv, "LIST");
    SV *const typesv = S_hv_value(hv, "TYPE");
    SV *const bitssv = S_hv_value(hv, "BITS");
    SV *const nonesv = S_hv_value(hv, "NONE");
    SV *const extrassv = S_hv_value(hv, "EXTRAS");
    const UV bits = bitssv ? Tarq_sv_2uv_flags(bitssv, SV_GMAGIC) : 0;
    const UV none = nonesv ? Tarq_sv_2uv_flags(nonesv, SV_GMAGIC) : 0;
    STRLEN typelen = 0;
    const char *type = typesv ? SvPV_const(typesv, typelen) : "";
    // A TYPE beginning with "To" marks a mapping, whose range lines must carry a value field; for
    // other types a missing value counts as 0.
    const bool wants_value = typelen >= 2 && type[0] == 'T' && type[1] == 'o';
    const UV end = start + span;

    // A table without a BITS entry arrives here with 0 and dies as well, so the size computation
    // below sees one of four widths.
    if (bits != 1 && bits != 8 && bits != 16 && bits != 32)
        Tarq_croak("panic: swash_get doesn't expect bits %lu", (unsigned long)bits);

    // For a block of 64 characters this gives 8 bytes at one bit and 256 bytes at 32 bits.
    // Tarq_swash_fetch later works the width out from this size, so it must be exact.
    const STRLEN slen = bits == 1 ? (STRLEN)((span + 7) / 8) : (STRLEN)(span * (bits >> 3));
    /* mortal until it is complete, so that a bad definition leaks nothing */
    SV *const swatch = sv_2mortal(Tarq_newSV(slen));
    SvPOK_only(swatch);
    U8 *const s = (U8 *)SvPVX(swatch);
    SvCUR_set(swatch, slen);
    s[slen] = '\0';
    // Characters that no LIST line covers keep this initial value: the NONE marker if the table
    // has one, otherwise 0, which means "not in the class" or "no mapping".
    if (bits > 1 && none) {
        for (STRLEN i = 0; i < span; i++)
            S_put_unit(s, i, (unsigned)bits, none);
    } else {
        memset(s, 0, slen);
    }

    STRLEN llen = 0;
    const U8 *l = listsv ? (const U8 *)SvPV_const(listsv, llen) : (const U8 *)"";
    const U8 *const lend = l + llen;
    // Each line is "min", "min max" or "min max value" in hexadecimal, separated by one space or
    // tab. For example 41, 5A, 61 maps 0x41 to 0x61, 0x42 to 0x62 and so on up to 0x5A to 0x7A.
    while (l < lend) {
        UV min, max, val = 0;
        const U8 *const line = l;
        if (!S_grok_hex(&l, lend, &min)) {
            /* Not a number: skip the line. */
            const U8 *nl = (const U8 *)memchr(l, '\n', (size_t)(lend - l));
            l = nl ? nl + 1 : lend;
            continue;
        }
        bool have_val = false;
        if (l < lend && (*l == ' ' || *l == '\t')) {
            l++;
            // An empty second field means a single character, so "41", two tabs and "61" maps just
            // 0x41.
            if (!S_grok_hex(&l, lend, &max))
                max = min;
            if (bits > 1 && l < lend && (*l == ' ' || *l == '\t')) {
                l++;
                // Once the second separator is present the value counts as given, even if no digit
                // follows, and is then 0. The illegal mapping error is thus raised for a line that
                // lacks the separator.
                have_val = S_grok_hex(&l, lend, &val);
                if (!have_val)
                    val = 0;
                have_val = true;
            }
        } else {
            max = min;
        }
        if (bits > 1 && wants_value && !have_val) {
            Tarq_croak("%s: illegal mapping '%s'", type, (const char *)line);
        }
        {
            const U8 *nl = (const U8 *)memchr(l, '\n', (size_t)(lend - l));
            l = nl ? nl + 1 : lend;
        }
        if (max < start)
            continue;
        /* a mapping's list is in code point order; a set's (a bracketed
         * class lists its characters as written) need not be */
        if (min >= end) {
            if (bits > 1)
                break;
            continue;
        }
        // A range that began before the block is cut to it, and its value moves along by the same
        // distance. With 3B1, 3C1, 391 and a block starting at 0x3C0, the value grows by 0xF to
        // 0x3A0. Values at or above NONE are markers that stay the same across the range, so they
        // are not moved.
        if (min < start) {
            if (bits > 1 && !(none && val >= none))
                val += start - min;
            min = start;
        }
        // Cutting the upper end to the block keeps the offset inside the swatch and the loop
        // short, even when max has saturated at UV_MAX.
        const UV top = max < end ? max : end - 1;
        for (UV key = min; key <= top; key++) {
            const STRLEN off = (STRLEN)(key - start);
            if (bits == 1) {
                s[off >> 3] |= (U8)(1u << (off & 7));
            } else {
                S_put_unit(s, off, (unsigned)bits, val);
                if (!(none && val >= none))
                    val++;
            }
        }
        if (max >= end && bits > 1)
            break;
    }

    // After LIST, the EXTRAS lines combine other tables into the swatch. The first character is
    // the operator and the rest is a key in this same hash, whose value refers to the other table.
    // The lines apply in order, and order matters: adding a set and then subtracting another
    // differs from the reverse.
    STRLEN xlen = 0;
    const U8 *x = extrassv ? (const U8 *)SvPV_const(extrassv, xlen) : (const U8 *)"";
    const U8 *const xend = x + xlen;
    while (x < xend) {
        const U8 *nl = (const U8 *)memchr(x, '\n', (size_t)(xend - x));
        const U8 *const eol = nl ? nl : xend;
        const U8 opc = *x;
        const U8 *const namestart = x + 1;
        x = nl ? nl + 1 : xend;
        if (opc != '+' && opc != '!' && opc != '-' && opc != '&')
            continue;
        SV **othersvp = Tarq_hv_fetch(hv, (const char *)namestart, (I32)(eol - namestart), 0);
        SV *const other = othersvp ? *othersvp : nullptr;
        // A name with no table behind it is passed over, leaving the swatch as it was.
        if (!other || !SvROK(other) || SvTYPE(SvRV(other)) != SVt_PVHV)
            continue;
        SV *const obitssv = S_hv_value((HV *)SvRV(other), "BITS");
        const UV obits = obitssv ? Tarq_sv_2uv_flags(obitssv, SV_GMAGIC) : 0;
        // Units of a wider table would not fit into this one, so the mismatch is fatal rather than
        // truncated.
        if (obits > bits)
            Tarq_croak("panic: swash_get found swatch size mismatch");
        // The other table's swatch is built for the same block by recursion, so its own EXTRAS are
        // already applied. It is a temporary and is not stored in the other table's hash.
        SV *const osw = sv_2mortal(S_swash_get(other, start, span));
        if (!SvCUR(osw))
            Tarq_croak("panic: swash_get got improper swatch");
        const U8 *const o = (const U8 *)SvPVX(osw);
        if (bits == 1 && obits == 1) {
            if (SvCUR(osw) != slen)
                Tarq_croak("panic: swash_get found swatch length mismatch");
            // For two one-bit tables whole bytes are combined, eight characters at a time: "+" is
            // union, "!" adds the complement, "-" subtracts and "&" intersects. With s 0x0F and o
            // 0x03, "-" leaves 0x0C and "&" leaves 0x03.
            for (STRLEN i = 0; i < slen; i++) {
                switch (opc) {
                case '+': s[i] |= o[i]; break;
                case '!': s[i] |= (U8)~o[i]; break;
                case '-': s[i] &= (U8)~o[i]; break;
                default: s[i] &= o[i]; break;
                }
            }
        } else {
            // Other widths go character by character. "+" copies the other table's nonzero values,
            // "!" stores 1 where the other has 0, "-" clears where the other is nonzero, and "&"
            // clears where it is 0. Everything else keeps its unit.
            for (STRLEN i = 0; i < span; i++) {
                const UV ov = S_get_unit(o, i, (unsigned)obits);
                UV nv;
                bool set = false;
                switch (opc) {
                case '+': set = ov != 0; nv = ov; break;
                case '!': set = ov == 0; nv = 1; break;
                case '-': set = ov != 0; nv = 0; break;
                default: set = ov == 0; nv = 0; break;
                }
                if (!set)
                    continue;
                if (bits == 1) {
                    if (nv)
                        s[i >> 3] |= (U8)(1u << (i & 7));
                    else
                        s[i >> 3] &= (U8) ~(1u << (i & 7));
                } else {
                    S_put_unit(s, i, (unsigned)bits, nv);
                }
            }
        }
    }
    // The mortal reference will be dropped later, so the caller gets one of its own, which it must
    // store or release.
    return SvREFCNT_inc(swatch);
}

UV Tarq_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8)
{
    HV *const hv = (HV *)SvRV(swash);
    U8 tmputf8[2];
    // A byte from a non-UTF-8 string is given its two-byte form so that both kinds of string share
    // the same swatches: 0xE9 becomes C3 A9.
    if (!do_utf8 && *ptr >= 0x80) {
        tmputf8[0] = (U8)(0xC0 | (*ptr >> 6));
        tmputf8[1] = (U8)(0x80 | (*ptr & 0x3F));
        ptr = tmputf8;
    }
    // All bytes but the last form the block key, and the low six bits of the last one are the
    // offset. U+03B1 is CE B1: key CE, offset 0x31, in the block from 0x380. ASCII has an empty
    // key and uses the byte itself as offset. Neither sort of key can collide with "LIST" or
    // "BITS", which start with ASCII letters. With do_utf8 set, ptr must be at a complete
    // character.
    const U32 klen = (U32)(UTF8SKIP(ptr) - 1);
    const U32 off = klen ? (U32)(ptr[klen] & 0x3F) : (U32)ptr[0];
    const UV blocksize = klen ? 64 : 128;

    const U8 *tmps;
    STRLEN slen;
    if (hv == TQ_last_swash_hv && klen == TQ_last_swash_klen && klen <= sizeof TQ_last_swash_key &&
        (!klen || memcmp(ptr, TQ_last_swash_key, klen) == 0)) {
        tmps = TQ_last_swash_tmps;
        slen = TQ_last_swash_slen;
    } else {
        SV **svp = Tarq_hv_fetch(hv, (const char *)ptr, (I32)klen, 0);
        if (!svp || !SvPOK(*svp)) {
            UV code_point = 0;
            if (klen) {
                const U32 flags = Tarq_ckwarn(packWARN(WARN_UTF8)) ? 0 : UTF8_ACCEPT_ANY;
                code_point = Tarq_utf8n_to_uvuni(ptr, 13, nullptr, flags);
                // Rounds down to the start of the block, for example 0x3B1 to 0x380. For ASCII the
                // start simply stays 0.
                code_point &= ~(blocksize - 1);
            }
            SV *const swatch = S_swash_get(swash, code_point, blocksize);
            if (TQ_curcop == &TQ_compiling)
                TQ_compiling.hints = TQ_hints;
            svp = Tarq_hv_store(hv, (const char *)ptr, (I32)klen, swatch, 0);
        }
        // Demands at least one bit for each character of the block, that is 8 bytes for 64
        // characters, before the offset is used to index it.
        if (!svp || !SvPOK(*svp) || SvCUR(*svp) * 8 < blocksize)
            Tarq_croak("panic: swash_fetch got improper swatch");
        tmps = (const U8 *)SvPVX(*svp);
        slen = SvCUR(*svp);
        TQ_last_swash_hv = hv;
        TQ_last_swash_klen = klen;
        TQ_last_swash_tmps = (U8 *)tmps;
        TQ_last_swash_slen = slen;
        if (klen <= sizeof TQ_last_swash_key) {
            if (klen)
                memcpy(TQ_last_swash_key, ptr, klen);
        } else {
            /* too long to remember: the next lookup goes to the hash */
            TQ_last_swash_hv = nullptr;
        }
    }

    // The unit width follows from the size: 256 bytes for 64 characters is 2048 / 64 = 32 bits,
    // and 16 bytes for 128 characters is 1 bit.
    switch ((slen << 3) / blocksize) {
    case 1:
        return (tmps[off >> 3] >> (off & 7)) & 1;
    case 8:
        return tmps[off];
    case 16:
        return ((UV)tmps[off * 2] << 8) | tmps[off * 2 + 1];
    case 32:
        return ((UV)tmps[off * 4] << 24) | ((UV)tmps[off * 4 + 1] << 16) | ((UV)tmps[off * 4 + 2] << 8) |
               tmps[off * 4 + 3];
    }
    Tarq_croak("panic: swash_fetch got swatch of unexpected bit width");
}

/* Called when a hash is freed: a remembered swatch of it is forgotten. */
void Tarq_swash_forget(HV *hv)
{
    // Without this, a new hash allocated at the same address would match the remembered one and
    // read a swatch that has been freed.
    if (hv == TQ_last_swash_hv)
        TQ_last_swash_hv = nullptr;
}

/* ---- class tests ------------------------------------------------------- */

/* Whether the character at p is in the class of table name, created in
 * *cache on first use.  False for bytes that are not one character. */
static bool S_is_utf8_common(const U8 *p, SV **cache, const char *name)
{
    // Tarq_swash_fetch trusts the lead byte for the character's length, so a malformed sequence
    // has to be turned away first.
    if (!Tarq_is_utf8_char(p))
        return false;
    // If creating the table dies, the cache stays null and the next test tries again.
    if (!*cache)
        *cache = Tarq_swash_init("utf8", name, &TQ_sv_undef, 1, 0);
    return Tarq_swash_fetch(*cache, p, true) != 0;
}

#define TQ_CLASS_TEST(fn, cache, propname)                                                              \
    bool Tarq_is_utf8_##fn(const U8 *p) { return S_is_utf8_common(p, &cache, propname); }

// Adds code-point forms to the UTF-8 test: the code point is encoded into a local buffer and
// tested there. The _lc form gives the same answer as the plain one.
#define TQ_CLASS_TEST_UNI(fn, cache, propname)                                                          \
    TQ_CLASS_TEST(fn, cache, propname)                                                                  \
    bool Tarq_is_uni_##fn(UV c)                                                                         \
    {                                                                                                   \
        U8 tmpbuf[UTF8_MAXBYTES + 1];                                                                  \
        Tarq_uvuni_to_utf8_flags(tmpbuf, c, 0);                                                        \
        return Tarq_is_utf8_##fn(tmpbuf);                                                               \
    }                                                                                                   \
    bool Tarq_is_uni_##fn##_lc(UV c) { return Tarq_is_uni_##fn(c); }

// Each line ties a function to its own cache and property name. The first call fixes which table
// the cache holds, so two different properties must not share a cache.
TQ_CLASS_TEST_UNI(alnum, TQ_utf8_alnum, "IsWord")
TQ_CLASS_TEST_UNI(alpha, TQ_utf8_alpha, "IsAlpha")
TQ_CLASS_TEST_UNI(ascii, TQ_utf8_ascii, "IsAscii")
TQ_CLASS_TEST_UNI(space, TQ_utf8_space, "IsSpaceTarq")
TQ_CLASS_TEST(tarq_space, TQ_utf8_tarq_space, "IsTarqSpace")
TQ_CLASS_TEST(tarq_word, TQ_utf8_tarq_word, "IsTarqWord")
TQ_CLASS_TEST_UNI(digit, TQ_utf8_digit, "IsDigit")
TQ_CLASS_TEST(posix_digit, TQ_utf8_posix_digit, "IsPosixDigit")
TQ_CLASS_TEST_UNI(upper, TQ_utf8_upper, "IsUppercase")
TQ_CLASS_TEST_UNI(lower, TQ_utf8_lower, "IsLowercase")
TQ_CLASS_TEST_UNI(cntrl, TQ_utf8_cntrl, "IsCntrl")
TQ_CLASS_TEST_UNI(graph, TQ_utf8_graph, "IsGraph")
TQ_CLASS_TEST_UNI(print, TQ_utf8_print, "IsPrint")
TQ_CLASS_TEST_UNI(punct, TQ_utf8_punct, "IsPunct")
TQ_CLASS_TEST_UNI(xdigit, TQ_utf8_xdigit, "IsXDigit")
TQ_CLASS_TEST(mark, TQ_utf8_mark, "IsM")
TQ_CLASS_TEST(X_begin, TQ_utf8_X_begin, "_X_Begin")
TQ_CLASS_TEST(X_extend, TQ_utf8_X_extend, "_X_Extend")
TQ_CLASS_TEST(X_prepend, TQ_utf8_X_prepend, "GCB=Prepend")
TQ_CLASS_TEST(X_non_hangul, TQ_utf8_X_non_hangul, "HST=Not_Applicable")
TQ_CLASS_TEST(X_L, TQ_utf8_X_L, "GCB=L")
TQ_CLASS_TEST(X_LV, TQ_utf8_X_LV, "GCB=LV")
TQ_CLASS_TEST(X_LVT, TQ_utf8_X_LVT, "GCB=LVT")
TQ_CLASS_TEST(X_T, TQ_utf8_X_T, "GCB=T")
TQ_CLASS_TEST(X_V, TQ_utf8_X_V, "GCB=V")
TQ_CLASS_TEST(X_LV_LVT_V, TQ_utf8_X_LV_LVT_V, "_X_LV_LVT_V")

/* The identifier tests answer "_" without a table. */
bool Tarq_is_utf8_idfirst(const U8 *p)
{
    // One byte is enough to compare, since an ASCII byte cannot be part of a longer UTF-8
    // character.
    if (*p == '_')
        return true;
    return S_is_utf8_common(p, &TQ_utf8_idstart, "IdStart");
}

bool Tarq_is_utf8_idcont(const U8 *p)
{
    if (*p == '_')
        return true;
    return S_is_utf8_common(p, &TQ_utf8_idcont, "IdContinue");
}

bool Tarq_is_uni_idfirst(UV c)
{
    U8 tmpbuf[UTF8_MAXBYTES + 1];
    Tarq_uvuni_to_utf8_flags(tmpbuf, c, 0);
    return Tarq_is_utf8_idfirst(tmpbuf);
}

bool Tarq_is_uni_idfirst_lc(UV c) { return Tarq_is_uni_idfirst(c); }

/* ---- case mapping ------------------------------------------------------ */

UV Tarq_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal,
                     const char *special)
{
    // The result comes from the first source that has one: the special mappings, the simple table,
    // then the character itself. The input is fully read into uv0 and tmpbuf before ustrp is
    // written, which lets callers pass the same buffer for both.
    U8 tmpbuf[UTF8_MAXBYTES + 1];
    STRLEN len = 0;
    const UV uv0 = Tarq_utf8_to_uvchr(p, nullptr);
    /* the normalised form of the character is the lookup key */
    const U8 *const tend = Tarq_uvuni_to_utf8_flags(tmpbuf, uv0, 0);
    const STRLEN tlen = (STRLEN)(tend - tmpbuf);

    if (!*swashp)
        *swashp = Tarq_swash_init("utf8", normal, &TQ_sv_undef, 4, 0);

    // Below 0x100 only U+00DF is looked up among the special mappings; the rest skip the hash
    // lookup.
    if (special && (uv0 == 0xDF || uv0 > 0xFF)) {
        HV *const hv = Tarq_get_hv(special, 0);
        SV **svp = hv ? Tarq_hv_fetch(hv, (const char *)tmpbuf, (I32)tlen, 0) : nullptr;
        if (svp) {
            STRLEN vlen;
            const char *s = SvPV_const(*svp, vlen);
            // A one-byte entry is taken as a code point and encoded, so 0xE9 is written as C3 A9.
            // An empty entry leaves len at 0 and the simple table decides.
            if (vlen == 1) {
                len = (STRLEN)(Tarq_uvuni_to_utf8_flags(ustrp, (U8)*s, 0) - ustrp);
            } else {
                /* already UTF-8, possibly several characters */
                if (vlen > UTF8_MAXBYTES_CASE)
                    vlen = UTF8_MAXBYTES_CASE;
                memcpy(ustrp, s, vlen);
                len = vlen;
            }
        }
    }
    if (!len && *swashp) {
        const UV uv2 = Tarq_swash_fetch(*swashp, tmpbuf, true);
        if (uv2)
            len = (STRLEN)(Tarq_uvuni_to_utf8_flags(ustrp, uv2, 0) - ustrp);
    }
    if (!len) {
        memcpy(ustrp, tmpbuf, tlen);
        len = tlen;
    }
    if (lenp)
        *lenp = len;
    // Returns only the first character of the result. For a mapping to "ss" that is 's', while
    // *lenp is 2 and ustrp holds both letters.
    return len ? Tarq_utf8_to_uvchr(ustrp, nullptr) : 0;
}

UV Tarq_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return Tarq_to_utf8_case(p, ustrp, lenp, &TQ_utf8_toupper, "ToUpper", "utf8::ToSpecUpper");
}

UV Tarq_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return Tarq_to_utf8_case(p, ustrp, lenp, &TQ_utf8_totitle, "ToTitle", "utf8::ToSpecTitle");
}

UV Tarq_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return Tarq_to_utf8_case(p, ustrp, lenp, &TQ_utf8_tolower, "ToLower", "utf8::ToSpecLower");
}

UV Tarq_to_utf8_fold(const U8 *p, U8 *ustrp, STRLEN *lenp)
{
    return Tarq_to_utf8_case(p, ustrp, lenp, &TQ_utf8_tofold, "ToFold", "utf8::ToSpecFold");
}

/* The code-point forms map in the caller's buffer, which receives the
 * character's own UTF-8 form first. */
#define TQ_TO_UNI(fn)                                                                                   \
    UV Tarq_to_uni_##fn(UV c, U8 *p, STRLEN *lenp)                                                      \
    {                                                                                                   \
        Tarq_uvuni_to_utf8_flags(p, c, 0);                                                             \
        return Tarq_to_utf8_##fn(p, p, lenp);                                                          \
    }

TQ_TO_UNI(upper)
TQ_TO_UNI(title)
TQ_TO_UNI(lower)

/* Folding below 0x100 is fixed by the Unicode data (A-Z and the Latin-1
 * capitals fold 32 up, U+00B5 to U+03BC, U+00DF to "ss"): answered
 * without a table, so that caseless patterns of Latin-1 text load none.
 * Everything else goes through the fold table and its special mappings. */
UV Tarq_to_uni_fold(UV c, U8 *p, STRLEN *lenp)
{
    if (c < 0x100) {
        if (c == 0xDF) {
            p[0] = 's';
            p[1] = 's';
            *lenp = 2;
            return 's';
        }
        // The capitals skip 0xD7, the multiplication sign, which has no case; 0xC9, for example,
        // becomes 0xE9. Unlike the table path, this one writes *lenp unconditionally, so lenp must
        // not be null.
        UV f = c;
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            f = c + 32;
        else if (c == 0xB5)
            f = 0x3BC;
        *lenp = (STRLEN)(Tarq_uvuni_to_utf8_flags(p, f, 0) - p);
        return f;
    }
    Tarq_uvuni_to_utf8_flags(p, c, 0);
    return Tarq_to_utf8_fold(p, p, lenp);
}

// These return just the first code point; the remaining characters of a longer mapping are dropped
// with the local buffer.
#define TQ_TO_UNI_LC(fn)                                                                                \
    U32 Tarq_to_uni_##fn##_lc(U32 c)                                                                    \
    {                                                                                                   \
        U8 tmpbuf[UTF8_MAXBYTES_CASE + 1];                                                             \
        STRLEN len;                                                                                     \
        return (U32)Tarq_to_uni_##fn(c, tmpbuf, &len);                                                 \
    }

TQ_TO_UNI_LC(upper)
TQ_TO_UNI_LC(title)
TQ_TO_UNI_LC(lower)

/* ---- display and caseless comparison ------------------------------------ */

char *Tarq_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags)
{
    // The output is emptied before the input is read, so spv must not point into dsv's own buffer.
    // What gets appended is plain ASCII, hence the UTF-8 flag is turned off.
    sv_setpvs(dsv, "");
    SvUTF8_off(dsv);
    for (const U8 *s = spv, *e = s + len; s < e;) {
        // The limit is checked before a character is added, so the text can run past it. With a
        // limit of 10 and 8 bytes written, "\x{3b1}" brings it to 15, and "..." then follows if
        // input remains. A limit of 0 means none.
        if (pvlim && SvCUR(dsv) >= pvlim) {
            sv_catpvs(dsv, "...");
            break;
        }
        STRLEN clen;
        const UV u = Tarq_utf8n_to_uvuni(s, (STRLEN)(e - s), &clen, UTF8_ACCEPT_ANY | UTF8_QUIET_CHECK);
        // Bytes that cannot be decoded are stepped over one at a time, so the loop keeps moving.
        if (clen == (STRLEN)-1 || clen == 0)
            clen = 1;
        bool done = false;
        if (u < 256) {
            const U8 c = (U8)u;
            // This test precedes the printable one because a backslash is printable too and would
            // otherwise appear undoubled.
            if (flags & UNI_DISPLAY_BACKSLASH) {
                char esc = 0;
                switch (c) {
                case '\n': esc = 'n'; break;
                case '\r': esc = 'r'; break;
                case '\t': esc = 't'; break;
                case '\f': esc = 'f'; break;
                case '\a': esc = 'a'; break;
                case '\\': esc = '\\'; break;
                }
                if (esc) {
                    const char buf[2] = {'\\', esc};
                    Tarq_sv_catpvn_flags(dsv, buf, 2, 0);
                    done = true;
                }
            }
            if (!done && (flags & UNI_DISPLAY_PRINTABLE) && c >= ' ' && c <= '~') {
                const char ch = (char)c;
                Tarq_sv_catpvn_flags(dsv, &ch, 1, 0);
                done = true;
            }
        }
        if (!done)
            Tarq_sv_catpvf(dsv, "\\x{%lx}", (unsigned long)u);
        s += clen;
    }
    return SvPVX(dsv);
}

char *Tarq_sv_uni_display(SV *dsv, SV *ssv, STRLEN pvlim, UV flags)
{
    STRLEN len;
    const char *s = SvPV_const(ssv, len);
    return Tarq_pv_uni_display(dsv, (const U8 *)s, len, pvlim, flags);
}

/* Folds the next character of one side into buf: a byte of a non-UTF-8
 * string is a code point of its own. */
static STRLEN S_fold_next(const U8 *p, bool is_utf8, U8 *buf)
{
    STRLEN len;
    if (is_utf8)
        Tarq_to_utf8_fold(p, buf, &len);
    else
        Tarq_to_uni_fold(*p, buf, &len);
    return len;
}

I32 Tarq_ibcmp_utf8(const char *s1, char **pe1, UV l1, bool u1, const char *s2, char **pe2, UV l2, bool u2)
{
    // Returns 0 for a match and 1 otherwise. Each side can have two limits: e, taken from *pe, is
    // where reading stops, and f, taken from the length, is a goal that must be reached exactly. A
    // length of 0, or one that is not short of e, sets no goal.
    const U8 *p1 = (const U8 *)s1, *p2 = (const U8 *)s2;
    const U8 *e1 = nullptr, *f1 = nullptr, *e2 = nullptr, *f2 = nullptr;
    if (pe1)
        e1 = *(U8 **)pe1;
    if (l1 && (!e1 || l1 < (UV)(e1 - (const U8 *)s1)))
        f1 = (const U8 *)s1 + l1;
    if (pe2)
        e2 = *(U8 **)pe2;
    if (l2 && (!e2 || l2 < (UV)(e2 - (const U8 *)s2)))
        f2 = (const U8 *)s2 + l2;
    // Each side needs some limit and at least one side needs a goal; otherwise the answer is "no
    // match" without reading anything.
    if ((!e1 && !f1) || (!e2 && !f2) || (!f1 && !f2))
        return 1;

    U8 foldbuf1[UTF8_MAXBYTES_CASE + 1], foldbuf2[UTF8_MAXBYTES_CASE + 1];
    const U8 *q1 = nullptr, *q2 = nullptr; /* unread part of each fold */
    STRLEN n1 = 0, n2 = 0;

    // A side that has reached its goal may go on while part of its last fold is still unread. Its
    // pointer stays on the character until that fold is used up.
    while ((!e1 || p1 < e1) && (!f1 || p1 < f1 || n1) && (!e2 || p2 < e2) && (!f2 || p2 < f2 || n2)) {
        if (!n1) {
            n1 = S_fold_next(p1, u1, foldbuf1);
            q1 = foldbuf1;
        }
        if (!n2) {
            n2 = S_fold_next(p2, u2, foldbuf2);
            q2 = foldbuf2;
        }
        // Folds may differ in length, so they are matched piecewise. U+00DF against "SS" gives
        // "ss" and "s": one letter matches, the second side moves on, and the leftover "s" meets
        // the fold of the next "S".
        while (n1 && n2) {
            const STRLEN c1 = UTF8SKIP(q1), c2 = UTF8SKIP(q2);
            if (c1 != c2 || c1 > n1 || c2 > n2 || memcmp(q1, q2, c1) != 0)
                return 1;
            q1 += c1;
            n1 -= c1;
            q2 += c2;
            n2 -= c2;
        }
        if (!n1)
            p1 += u1 ? UTF8SKIP(p1) : 1;
        if (!n2)
            p2 += u2 ? UTF8SKIP(p2) : 1;
    }
    // An unread rest means one side ended in the middle of the other's fold, as with U+00DF
    // against a lone "s".
    if (n1 || n2)
        return 1;
    // The loop may have stopped at the other side's limit, so both goals are checked here.
    if ((f1 && p1 != f1) || (f2 && p2 != f2))
        return 1;
    // On a match the callers' pointers are moved to where the comparison stopped; on a mismatch
    // they are left untouched.
    if (pe1)
        *pe1 = (char *)p1;
    if (pe2)
        *pe2 = (char *)p2;
    return 0;
}
