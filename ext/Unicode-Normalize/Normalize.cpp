// The compiled half of Unicode::Normalize: the normalisation forms NFD,
// NFC, NFKD, NFKC and FCC of UTF-8 text, their three stages (full
// decomposition, canonical reordering, canonical composition), the quick
// checks, and per-character queries over the tables of the Unicode
// character database (release 5.2).
//
// The tables are initialised data generated at build time (unf_tables.inc):
// three levels of 17 planes, 256 rows and 256 cells, so that a lookup is at
// most three indexed loads.  Hangul syllables are in no table; they are
// decomposed and composed by the conjoining-jamo arithmetic.
//
// Every buffer a call needs besides its result is the string of a value
// that the call's scope frees (SAVEFREESV), so a die anywhere in between
// (a fatal UTF-8 warning, the panics below) loses nothing.  Text is read
// and written through the interpreter's codec, with an inline path for the
// well-formed 1- to 4-byte forms the codec would read and write the same
// way without a word.
#include "tarq/tarq.h"
#include "tarq/xsobject.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace {

// One pair of a composition list: the second character and the composite.
struct UNF_complist {
    U32 nextchar;
    U32 composite;
};

#include "unf_tables.inc"

constexpr U32 Hangul_SBase = 0xAC00;
constexpr U32 Hangul_LBase = 0x1100;
constexpr U32 Hangul_VBase = 0x1161;
constexpr U32 Hangul_TBase = 0x11A7;
constexpr U32 Hangul_LCount = 19;
constexpr U32 Hangul_VCount = 21;
constexpr U32 Hangul_TCount = 28;
constexpr U32 Hangul_NCount = Hangul_VCount * Hangul_TCount;
constexpr U32 Hangul_SCount = Hangul_LCount * Hangul_NCount;
static_assert(Hangul_NCount == 588 && Hangul_SCount == 11172);

// Flags of the decoder: surrogates and non-characters are read as such.
constexpr U32 AllowAnyUTF = UTF8_ACCEPT_SURROGATE | UTF8_ACCEPT_FFFF;
// The longest character the codec writes.
constexpr STRLEN UTF8_MAXLEN = UTF8_MAXBYTES;
// Room for the jamo of one syllable.
constexpr STRLEN HANGUL_MAXLEN = 3 * UTF8_MAXLEN;

// The first code point beyond the tables.
constexpr UV UNF_LIMIT = 0x110000;

inline bool Hangul_IsS(UV u) { return u - Hangul_SBase < Hangul_SCount; }

// The leaf cell of a table for uv, or the empty cell.
template <class Cell> inline Cell unf_lookup(const Cell *const *const *root, UV uv)
{
    if (uv >= UNF_LIMIT)
        return Cell();
    const Cell *const *plane = root[uv >> 16];
    if (!plane)
        return Cell();
    const Cell *row = plane[(uv >> 8) & 0xff];
    return row ? row[uv & 0xff] : Cell();
}

inline U8 getCombinClass(UV uv) { return unf_lookup(UNF_combin, uv); }

inline const char *dec_canonical(UV uv) { return unf_lookup(UNF_canon, uv); }

inline const char *dec_compat(UV uv) { return unf_lookup(UNF_compat, uv); }

// The primary composite of uv and uv2, or 0.  Composition exclusions are
// not filtered here.
UV composite_uv(UV uv, UV uv2)
{
    if (!uv2 || uv >= UNF_LIMIT || uv2 >= UNF_LIMIT)
        return 0;
    if (uv - Hangul_LBase < Hangul_LCount && uv2 - Hangul_VBase < Hangul_VCount)
        return Hangul_SBase + ((uv - Hangul_LBase) * Hangul_VCount + (uv2 - Hangul_VBase)) * Hangul_TCount;
    if (Hangul_IsS(uv) && (uv - Hangul_SBase) % Hangul_TCount == 0 && uv2 - (Hangul_TBase + 1) < Hangul_TCount - 1)
        return uv + (uv2 - Hangul_TBase);
    const UNF_complist *i = unf_lookup(UNF_compos, uv);
    if (!i)
        return 0;
    for (; i->nextchar; i++)
        if (uv2 == i->nextchar)
            return i->composite;
    return 0;
}

// The text a loop reads: its start, the next character and its end.
// Until own is set the bytes are those of the argument, which code that a
// warning runs (a __WARN__ handler, a tied STDERR) could change or free.
struct UnfText {
    const U8 *s;
    const U8 *p;
    const U8 *e;
    bool own;
};

// Before the codec may warn: moves the text into a mortal copy, which
// nothing else can reach.
void unf_own(UnfText *t)
{
    if (!t || t->own)
        return;
    const STRLEN len = (STRLEN)(t->e - t->s), at = (STRLEN)(t->p - t->s);
    SV *copy = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)t->s, len));
    t->s = (const U8 *)SvPVX(copy);
    t->p = t->s + at;
    t->e = t->s + len;
    t->own = true;
}

U8 *unf_put_slow(U8 *d, UV uv, UnfText *t)
{
    unf_own(t);
    return Tarq_uvuni_to_utf8_flags(d, uv, 0);
}

// True for the values the codec writes without a word: no surrogate, no
// non-character, nothing beyond Unicode.
inline bool unf_quiet(UV uv)
{
    return uv < 0xD800 || (uv >= 0xE000 && uv < 0xFDD0) ||
           (uv >= 0xFDF0 && uv <= 0x10FFFF && (uv & 0xFFFE) != 0xFFFE);
}

// Writes uv at d as UTF-8; returns the position after it.  The inline
// path takes exactly the values on which the codec neither warns nor
// saturates; t is the text being read (or NULL), kept safe from a warning.
inline U8 *unf_put(U8 *d, UV uv, UnfText *t)
{
    if (uv < 0x80) {
        *d = (U8)uv;
        return d + 1;
    }
    if (uv < 0x800) {
        d[0] = (U8)(0xC0 | (uv >> 6));
        d[1] = (U8)(0x80 | (uv & 0x3F));
        return d + 2;
    }
    if (!unf_quiet(uv))
        return unf_put_slow(d, uv, t);
    if (uv < 0x10000) {
        d[0] = (U8)(0xE0 | (uv >> 12));
        d[1] = (U8)(0x80 | ((uv >> 6) & 0x3F));
        d[2] = (U8)(0x80 | (uv & 0x3F));
        return d + 3;
    }
    d[0] = (U8)(0xF0 | (uv >> 18));
    d[1] = (U8)(0x80 | ((uv >> 12) & 0x3F));
    d[2] = (U8)(0x80 | ((uv >> 6) & 0x3F));
    d[3] = (U8)(0x80 | (uv & 0x3F));
    return d + 4;
}

// Decodes the next character of t and steps over it.  The inline path
// reads the well-formed shortest 2- to 4-byte forms, which the codec reads
// to the same value without a word; anything else goes to the codec, which
// may warn.  Dies when the codec consumes nothing.
UV unf_get_slow(UnfText *t, const char *who)
{
    unf_own(t);
    STRLEN retlen;
    const UV uv = Tarq_utf8n_to_uvuni(t->p, (STRLEN)(t->e - t->p), &retlen, AllowAnyUTF);
    if (!retlen)
        Tarq_croak("panic (Unicode::Normalize %s): zero-length character", who);
    t->p += retlen;
    return uv;
}

// The inline read of the character at p (before e): its length, or 0 when
// the codec has to read it.
inline STRLEN unf_read(const U8 *p, const U8 *e, UV *uvp)
{
    const U8 c = p[0];
    if (c < 0x80) {
        *uvp = c;
        return 1;
    }
    const STRLEN left = (STRLEN)(e - p);
    if (c >= 0xC2 && c < 0xE0) {
        if (left >= 2 && (p[1] & 0xC0) == 0x80) {
            *uvp = ((UV)(c & 0x1F) << 6) | (p[1] & 0x3F);
            return 2;
        }
    } else if (c >= 0xE0 && c < 0xF0) {
        if (left >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            *uvp = ((UV)(c & 0x0F) << 12) | ((UV)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            return *uvp >= 0x800 ? 3 : 0;
        }
    } else if (c >= 0xF0 && c < 0xF8) {
        if (left >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
            *uvp = ((UV)(c & 0x07) << 18) | ((UV)(p[1] & 0x3F) << 12) | ((UV)(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            return *uvp >= 0x10000 ? 4 : 0;
        }
    }
    return 0;
}

inline UV unf_get(UnfText *t, const char *who)
{
    UV uv;
    const STRLEN n = unf_read(t->p, t->e, &uv);
    if (!n)
        return unf_get_slow(t, who);
    t->p += n;
    return uv;
}

// Writes the jamo of the syllable uv at d and returns the position after
// them; for anything else writes nothing.
U8 *pv_cat_decompHangul(U8 *d, UV uv)
{
    const UV sindex = uv - Hangul_SBase;
    if (sindex >= Hangul_SCount)
        return d;
    const UV lindex = sindex / Hangul_NCount;
    const UV vindex = (sindex % Hangul_NCount) / Hangul_TCount;
    const UV tindex = sindex % Hangul_TCount;
    d = unf_put(d, lindex + Hangul_LBase, NULL);
    d = unf_put(d, vindex + Hangul_VBase, NULL);
    if (tindex)
        d = unf_put(d, tindex + Hangul_TBase, NULL);
    return d;
}

// A scratch string of at least len bytes, owned by a value the current
// scope frees; *holder keeps the value between growths.  The string moves
// when it grows.
char *unf_scratch(SV **holder, STRLEN len)
{
    if (!*holder) {
        *holder = Tarq_newSV(len + 1);
        SAVEFREESV(*holder);
    }
    return SvGROW(*holder, len + 1);
}

// The source text of an argument as UTF-8 (get magic once): its own bytes
// when it is UTF-8, else those of a mortal upgraded copy, which belongs to
// the call.
UnfText sv_2pvunicode(SV *sv)
{
    STRLEN len;
    char *s = Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC);
    bool own = false;
    if (!SvUTF8(sv)) {
        SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn(s, len));
        Tarq_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
        s = SvPVX(tmp);
        len = SvCUR(tmp);
        own = true;
    }
    return UnfText{(const U8 *)s, (const U8 *)s, (const U8 *)s + len, own};
}

// A text of the call's own: a stage's output, a table string.
inline UnfText unf_own_text(const U8 *s, STRLEN len) { return UnfText{s, s, s + len, true}; }

// Full decomposition (compatibility when compat) of the text t into the
// scratch value *holder, not reordered; returns the length written.  The
// string grows on demand, by at least half of itself.
STRLEN pv_utf8_decompose(UnfText t, SV **holder, bool compat)
{
    STRLEN cap = (STRLEN)(t.e - t.p);
    U8 *start = (U8 *)unf_scratch(holder, cap);
    U8 *d = start;
    auto room = [&](STRLEN n) {
        const STRLEN used = (STRLEN)(d - start);
        if (cap - used >= n)
            return;
        STRLEN want = used + n;
        if (want < used)
            Tarq_croak_memory_wrap();
        if (cap + cap / 2 > want)
            want = cap + cap / 2;
        cap = want;
        start = (U8 *)unf_scratch(holder, cap);
        d = start + used;
    };
    while (t.p < t.e) {
        // A run of ASCII decomposes to itself.
        const U8 *a = t.p;
        while (a < t.e && *a < 0x80)
            a++;
        if (a > t.p) {
            const STRLEN n = (STRLEN)(a - t.p);
            room(n);
            memcpy(d, t.p, n);
            d += n;
            t.p = a;
            if (a >= t.e)
                break;
        }
        const UV uv = unf_get(&t, "decompose");
        if (Hangul_IsS(uv)) {
            room(HANGUL_MAXLEN);
            d = pv_cat_decompHangul(d, uv);
            continue;
        }
        const char *r = compat ? dec_compat(uv) : dec_canonical(uv);
        if (r) {
            const STRLEN n = strlen(r);
            room(n);
            memcpy(d, r, n);
            d += n;
        } else {
            room(UTF8_MAXLEN);
            d = unf_put(d, uv, &t);
        }
    }
    return (STRLEN)(d - start);
}

// An item of a run of marks being reordered: class, character, and its
// index within the run (which keeps the sort stable).
struct UNF_cc {
    U8 cc;
    U32 uv;
    U32 pos;
};

int compare_cc(const void *a, const void *b)
{
    const UNF_cc *x = (const UNF_cc *)a, *y = (const UNF_cc *)b;
    if (x->cc != y->cc)
        return x->cc < y->cc ? -1 : 1;
    return x->pos < y->pos ? -1 : x->pos > y->pos ? 1 : 0;
}

// Room for n items of size size in a store of fixed items, moved to a
// scratch value once it is too small.  Capacities grow by half.
constexpr STRLEN CC_SEQ_SIZE = 10;
constexpr STRLEN CC_SEQ_STEP = 5;

template <class T> T *unf_store(T *fixed, T *cur, STRLEN *cap, STRLEN need, SV **holder)
{
    if (need <= *cap)
        return cur;
    STRLEN n = *cap + CC_SEQ_STEP;
    if (n < *cap + *cap / 2)
        n = *cap + *cap / 2;
    if (n < need)
        n = need;
    if (n > SIZE_MAX / sizeof(T) - 1)
        Tarq_croak("%s", "panic: memory wrap");
    T *grown = (T *)unf_scratch(holder, n * sizeof(T));
    if (cur == fixed)
        memcpy(grown, fixed, *cap * sizeof(T));
    *cap = n;
    return grown;
}

// Sorts a run of marks by class, keeping the order of equal classes.
void unf_sort(UNF_cc *seq, STRLEN n)
{
    if (n > 32) {
        qsort(seq, n, sizeof *seq, compare_cc);
        return;
    }
    for (STRLEN i = 1; i < n; i++) {
        const UNF_cc x = seq[i];
        STRLEN j = i;
        while (j > 0 && seq[j - 1].cc > x.cc) {
            seq[j] = seq[j - 1];
            j--;
        }
        seq[j] = x;
    }
}

// Canonical reordering of the text t into dst (dlen bytes of room, at
// least the text's length + UTF8_MAXLEN); returns the length written.
STRLEN pv_utf8_reorder(UnfText t, U8 *dst, STRLEN dlen)
{
    if (dlen < (STRLEN)(t.e - t.p) + UTF8_MAXLEN)
        Tarq_croak("panic (Unicode::Normalize %s): target not enough", "reorder");
    U8 *d = dst;
    U8 *const dend = dst + dlen - UTF8_MAXLEN;
    UNF_cc fixed[CC_SEQ_SIZE];
    UNF_cc *seq = fixed;
    STRLEN cap = CC_SEQ_SIZE, n = 0;
    SV *holder = NULL;
    auto flush = [&]() {
        if (n > 1)
            unf_sort(seq, n);
        for (STRLEN i = 0; i < n; i++) {
            d = unf_put(d, seq[i].uv, &t);
            if (d > dend)
                Tarq_croak("panic (Unicode::Normalize %s): longer than source", "reorder");
        }
        n = 0;
    };
    while (t.p < t.e) {
        if (*t.p < 0x80 && !n) {
            // A run of ASCII starters stays as it is.
            const U8 *a = t.p;
            while (a < t.e && *a < 0x80)
                a++;
            const STRLEN k = (STRLEN)(a - t.p);
            if (k > (STRLEN)(dend - d))
                Tarq_croak("panic (Unicode::Normalize %s): longer than source", "reorder");
            memcpy(d, t.p, k);
            d += k;
            t.p = a;
            continue;
        }
        const UV uv = unf_get(&t, "reorder");
        const U8 cc = getCombinClass(uv);
        if (cc) {
            seq = unf_store(fixed, seq, &cap, n + 1, &holder);
            seq[n].cc = cc;
            seq[n].uv = (U32)uv;
            seq[n].pos = (U32)n;
            n++;
            continue;
        }
        flush();
        d = unf_put(d, uv, &t);
        if (d > dend)
            Tarq_croak("panic (Unicode::Normalize %s): longer than source", "reorder");
    }
    flush();
    return (STRLEN)(d - dst);
}

// Canonical composition of the text t into dst (room as for reordering);
// under iscontig a mark composes only while nothing is held back.  Returns
// the length written.
STRLEN pv_utf8_compose(UnfText t, U8 *dst, STRLEN dlen, bool iscontig)
{
    if (dlen < (STRLEN)(t.e - t.p) + UTF8_MAXLEN)
        Tarq_croak("panic (Unicode::Normalize %s): target not enough", "compose");
    U8 *d = dst;
    U8 *const dend = dst + dlen - UTF8_MAXLEN;
    U32 fixed[CC_SEQ_SIZE];
    U32 *seq = fixed;
    STRLEN cap = CC_SEQ_SIZE, n = 0;
    SV *holder = NULL;
    UV uvS = 0;
    bool valid_uvS = false;
    U8 preCC = 0;
    auto put = [&](UV uv) {
        d = unf_put(d, uv, &t);
        if (d > dend)
            Tarq_croak("panic (Unicode::Normalize %s): longer than source", "compose");
    };
    auto flush = [&]() {
        put(uvS);
        for (STRLEN i = 0; i < n; i++)
            put(seq[i]);
        n = 0;
    };
    while (t.p < t.e) {
        const UV uv = unf_get(&t, "compose");
        // Below the first mark no lookup is needed.
        const U8 curCC = uv < UNF_first_mark ? 0 : getCombinClass(uv);
        if (!valid_uvS) {
            if (curCC) {
                put(uv);
            } else {
                uvS = uv;
                valid_uvS = true;
            }
            continue;
        }
        const bool blocked = (iscontig && n) || (curCC && preCC == curCC) || preCC > curCC;
        if (!blocked && uv >= UNF_first_second) {
            const UV comp = composite_uv(uvS, uv);
            if (comp && !unf_is_exclusion((U32)comp)) {
                uvS = comp;
                continue;
            }
        }
        preCC = curCC;
        if (curCC) {
            seq = unf_store(fixed, seq, &cap, n + 1, &holder);
            seq[n++] = (U32)uv;
            continue;
        }
        flush();
        uvS = uv;
    }
    if (valid_uvS)
        flush();
    return (STRLEN)(d - dst);
}

// A new mortal UTF-8 value with room for len bytes and a NUL.
SV *unf_result(STRLEN len)
{
    if (len >= SIZE_MAX - 1)
        Tarq_croak_memory_wrap();
    return Tarq_sv_2mortal(Tarq_newSV(len + 1));
}

// Ends a result value as a UTF-8 string of len bytes.
SV *unf_finish(SV *dst, STRLEN len)
{
    SvPOK_only(dst);
    SvPVX(dst)[len] = '\0';
    SvCUR_set(dst, len);
    SvUTF8_on(dst);
    return dst;
}

// Room for a reordered or composed copy of len bytes.
STRLEN unf_room(STRLEN len)
{
    if (len > SIZE_MAX - UTF8_MAXLEN - 2)
        Tarq_croak_memory_wrap();
    return len + UTF8_MAXLEN;
}

// NFC_NO (NFKC_NO when compat): excluded from composition, or for the
// compatibility forms, a compatibility decomposition that is not the
// canonical one.
bool unf_is_comp_ex(UV uv, bool compat)
{
    const U32 c = (U32)uv;
    if (uv < UNF_LIMIT && (unf_is_exclusion(c) || unf_is_singleton(c) || unf_is_nonstdecomp(c)))
        return true;
    if (compat) {
        const char *canon = dec_canonical(uv), *comp = dec_compat(uv);
        if (comp && (!canon || strcmp(canon, comp)))
            return true;
    }
    return false;
}

// True when the text t is in the form already (decomposed, or composed
// when composed; compatibility forms when compat) and the stages would
// give back its very bytes: every character reads inline and writes
// without a word, no mark follows one of a higher class, and no character
// changes.  For the decomposed forms no character has a decomposition (a
// Hangul syllable has one); for the composed forms the quick check says
// yes, not maybe.
bool unf_already(const UnfText &t, bool compat, bool composed)
{
    U8 preCC = 0;
    for (const U8 *p = t.p; p < t.e;) {
        if (*p < 0x80) {
            preCC = 0;
            p++;
            continue;
        }
        UV uv;
        const STRLEN n = unf_read(p, t.e, &uv);
        if (!n || !unf_quiet(uv))
            return false;
        p += n;
        const U8 cc = uv < UNF_first_mark ? 0 : getCombinClass(uv);
        if (cc && preCC > cc)
            return false;
        if (!composed) {
            if (Hangul_IsS(uv) || (compat ? dec_compat(uv) : dec_canonical(uv)))
                return false;
        } else if (!Hangul_IsS(uv)) {
            if (unf_is_comp_ex(uv, compat) || (uv < UNF_LIMIT && unf_is_comp2nd((U32)uv)))
                return false;
        }
        preCC = cc;
    }
    return true;
}

// The stages run in order on src: decomposition (compatibility when
// compat), reordering, and composition (contiguous when contig) when
// compose is set.  Returns the mortal result.
SV *unf_normalize(SV *src, bool compat, bool compose, bool contig)
{
    const UnfText t = sv_2pvunicode(src);
    // Text in the form already is its own result (as most text is NFC).
    if (!contig && unf_already(t, compat, compose)) {
        const STRLEN len = (STRLEN)(t.e - t.s);
        SV *dst = unf_result(len);
        memcpy(SvPVX(dst), t.s, len);
        return unf_finish(dst, len);
    }
    ENTER;
    SV *dech = NULL, *reoh = NULL;
    const STRLEN dlen = pv_utf8_decompose(t, &dech, compat);
    const UnfText dec = unf_own_text((const U8 *)SvPVX(dech), dlen);
    const STRLEN room = unf_room(dlen);
    SV *dst;
    STRLEN rlen;
    if (!compose) {
        dst = unf_result(room);
        rlen = pv_utf8_reorder(dec, (U8 *)SvPVX(dst), room);
    } else {
        U8 *reo = (U8 *)unf_scratch(&reoh, room);
        const STRLEN olen = pv_utf8_reorder(dec, reo, room);
        const STRLEN room2 = unf_room(olen);
        dst = unf_result(room2);
        rlen = pv_utf8_compose(unf_own_text(reo, olen), (U8 *)SvPVX(dst), room2, contig);
    }
    LEAVE;
    return unf_finish(dst, rlen);
}

// The argument check of a string function, and its source argument.
I32 unf_args(CV *cv, const char *params)
{
    return Tarq_xs_args(cv, 1, 1, params, NULL);
}

// The code point of an argument: its integer when valid, else converted
// with get magic.
inline UV unf_uv(I32 ax, I32 n) { return tq_xs_uv(Tarq_xs_arg(ax, n)); }

inline SV *unf_bool(bool b) { return b ? &TQ_sv_yes : &TQ_sv_no; }

// The quick-check states.
enum class Check { Yes, Maybe, No };

} // namespace

// The character classes, by name for other code of the module.
TQ_API bool isExclusion(UV uv) { return uv < UNF_LIMIT && unf_is_exclusion((U32)uv); }
TQ_API bool isSingleton(UV uv) { return uv < UNF_LIMIT && unf_is_singleton((U32)uv); }
TQ_API bool isNonStDecomp(UV uv) { return uv < UNF_LIMIT && unf_is_nonstdecomp((U32)uv); }
TQ_API bool isComp2nd(UV uv) { return uv < UNF_LIMIT && unf_is_comp2nd((U32)uv); }

// decompose(src, compat = false): the full decomposition, not reordered.
static void XS_Unicode__Normalize_decompose(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, 2, "src, compat = &TQ_sv_no", &items);
    Tarq_xs_hold_args(ax, items);
    const UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    const bool compat = items > 1 && SvTRUE(Tarq_xs_arg(ax, 1));
    ENTER;
    SV *dech = NULL;
    const STRLEN dlen = pv_utf8_decompose(t, &dech, compat);
    SV *dst = unf_result(dlen);
    memcpy(SvPVX(dst), SvPVX(dech), dlen);
    LEAVE;
    Tarq_xs_result(ax, unf_finish(dst, dlen));
}

// reorder(src): canonical reordering.
static void XS_Unicode__Normalize_reorder(CV *cv)
{
    const I32 ax = unf_args(cv, "src");
    const UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    const STRLEN room = unf_room((STRLEN)(t.e - t.s));
    SV *dst = unf_result(room);
    ENTER;
    const STRLEN n = pv_utf8_reorder(t, (U8 *)SvPVX(dst), room);
    LEAVE;
    Tarq_xs_result(ax, unf_finish(dst, n));
}

// compose(src) (ix 0), composeContiguous(src) (ix 1).
static void XS_Unicode__Normalize_compose(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "src");
    const UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    const STRLEN room = unf_room((STRLEN)(t.e - t.s));
    SV *dst = unf_result(room);
    ENTER;
    const STRLEN n = pv_utf8_compose(t, (U8 *)SvPVX(dst), room, ix == 1);
    LEAVE;
    Tarq_xs_result(ax, unf_finish(dst, n));
}

// NFD (ix 0), NFKD (ix 1).
static void XS_Unicode__Normalize_NFD(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "src");
    Tarq_xs_result(ax, unf_normalize(Tarq_xs_arg(ax, 0), ix == 1, false, false));
}

// NFC (ix 0), NFKC (ix 1), FCC (ix 2).
static void XS_Unicode__Normalize_NFC(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "src");
    Tarq_xs_result(ax, unf_normalize(Tarq_xs_arg(ax, 0), ix == 1, true, ix == 2));
}

// checkNFD (ix 0), checkNFKD (ix 1): true or false.
static void XS_Unicode__Normalize_checkNFD(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "src");
    UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    U8 preCC = 0;
    bool ok = true;
    while (t.p < t.e) {
        const UV uv = unf_get(&t, "checkNFD or -NFKD");
        const U8 curCC = getCombinClass(uv);
        if ((preCC > curCC && curCC) || Hangul_IsS(uv) || (ix ? dec_compat(uv) : dec_canonical(uv))) {
            ok = false;
            break;
        }
        preCC = curCC;
    }
    Tarq_xs_result(ax, unf_bool(ok));
}

// checkNFC (ix 0), checkNFKC (ix 1): true, false, or undef for maybe.
static void XS_Unicode__Normalize_checkNFC(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "src");
    UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    U8 preCC = 0;
    Check r = Check::Yes;
    while (t.p < t.e) {
        const UV uv = unf_get(&t, "checkNFC or -NFKC");
        const U8 curCC = getCombinClass(uv);
        if (preCC > curCC && curCC) {
            r = Check::No;
            break;
        }
        if (!Hangul_IsS(uv)) {
            if (unf_is_comp_ex(uv, false)) {
                r = Check::No;
                break;
            }
            if (isComp2nd(uv)) {
                r = Check::Maybe;
            } else if (ix && unf_is_comp_ex(uv, true)) {
                r = Check::No;
                break;
            }
        }
        preCC = curCC;
    }
    Tarq_xs_result(ax, r == Check::Yes ? &TQ_sv_yes : r == Check::No ? &TQ_sv_no : &TQ_sv_undef);
}

// checkFCD (ix 0): true or false; checkFCC (ix 1): true, false or undef.
static void XS_Unicode__Normalize_checkFCD(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "src");
    UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    U8 preCC = 0;
    Check r = Check::Yes;
    while (t.p < t.e) {
        const UV uv = unf_get(&t, "checkFCD or -FCC");
        const char *canon = dec_canonical(uv);
        U8 curCC, lastCC;
        if (canon) {
            UnfText d = unf_own_text((const U8 *)canon, strlen(canon));
            curCC = getCombinClass(unf_get(&d, "checkFCD or -FCC"));
            d.p = Tarq_utf8_hop(d.e, -1);
            if (d.p < d.s)
                Tarq_croak("panic (Unicode::Normalize): hopping before start");
            lastCC = getCombinClass(unf_get(&d, "checkFCD or -FCC"));
        } else {
            curCC = lastCC = getCombinClass(uv);
        }
        if (curCC && curCC < preCC) {
            r = Check::No;
            break;
        }
        if (ix) {
            if (uv < UNF_LIMIT && (unf_is_exclusion((U32)uv) || unf_is_singleton((U32)uv) ||
                                   unf_is_nonstdecomp((U32)uv))) {
                r = Check::No;
                break;
            }
            if (isComp2nd(uv))
                r = Check::Maybe;
        }
        preCC = lastCC;
    }
    Tarq_xs_result(ax, r == Check::Yes ? &TQ_sv_yes : r == Check::No ? &TQ_sv_no : &TQ_sv_undef);
}

// getCombinClass(uv): the class, in the target.
static void XS_Unicode__Normalize_getCombinClass(CV *cv)
{
    const I32 ax = unf_args(cv, "uv");
    Tarq_xs_return_uv(ax, getCombinClass(unf_uv(ax, 0)));
}

// The true or false value of pred for the one code-point argument.
static void unf_predicate(CV *cv, bool (*pred)(UV))
{
    const I32 ax = unf_args(cv, "uv");
    Tarq_xs_result(ax, unf_bool(pred(unf_uv(ax, 0))));
}

static void XS_Unicode__Normalize_isExclusion(CV *cv) { unf_predicate(cv, isExclusion); }

static void XS_Unicode__Normalize_isSingleton(CV *cv) { unf_predicate(cv, isSingleton); }

static void XS_Unicode__Normalize_isNonStDecomp(CV *cv) { unf_predicate(cv, isNonStDecomp); }

// isComp2nd, isNFC_MAYBE, isNFKC_MAYBE: one set.
static void XS_Unicode__Normalize_isComp2nd(CV *cv) { unf_predicate(cv, isComp2nd); }

// isNFD_NO (ix 0), isNFKD_NO (ix 1).
static void XS_Unicode__Normalize_isNFD_NO(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "uv");
    const UV uv = unf_uv(ax, 0);
    Tarq_xs_result(ax, unf_bool(Hangul_IsS(uv) || (ix ? dec_compat(uv) : dec_canonical(uv))));
}

// isComp_Ex and isNFC_NO (ix 0), isNFKC_NO (ix 1).
static void XS_Unicode__Normalize_isComp_Ex(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "uv");
    Tarq_xs_result(ax, unf_bool(unf_is_comp_ex(unf_uv(ax, 0), ix == 1)));
}

// getComposite(uv, uv2): the composite as a new number, or undef.
static void XS_Unicode__Normalize_getComposite(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 2, 2, "uv, uv2", NULL);
    Tarq_xs_hold_args(ax, 2);
    const UV uv = unf_uv(ax, 0);
    const UV uv2 = unf_uv(ax, 1);
    const UV comp = composite_uv(uv, uv2);
    Tarq_xs_result(ax, comp ? Tarq_sv_2mortal(Tarq_newSVuv(comp)) : &TQ_sv_undef);
}

// getCanon (ix 0), getCompat (ix 1): the decomposition as a new string,
// the jamo of a syllable, or undef.
static void XS_Unicode__Normalize_getCanon(CV *cv)
{
    const I32 ix = CvXSUBANY(cv).any_i32;
    const I32 ax = unf_args(cv, "uv");
    const UV uv = unf_uv(ax, 0);
    U8 jamo[HANGUL_MAXLEN + 1];
    const char *s;
    STRLEN n;
    if (Hangul_IsS(uv)) {
        s = (const char *)jamo;
        n = (STRLEN)(pv_cat_decompHangul(jamo, uv) - jamo);
    } else {
        s = ix ? dec_compat(uv) : dec_canonical(uv);
        if (!s) {
            Tarq_xs_result(ax, &TQ_sv_undef);
            return;
        }
        n = strlen(s);
    }
    SV *dst = Tarq_sv_2mortal(Tarq_newSVpvn(s, n));
    SvUTF8_on(dst);
    Tarq_xs_result(ax, dst);
}

// splitOnLastStarter(src): the text before its last starter, and the
// text from it to the end.
static void XS_Unicode__Normalize_splitOnLastStarter(CV *cv)
{
    const I32 ax = unf_args(cv, "src");
    UnfText t = sv_2pvunicode(Tarq_xs_arg(ax, 0));
    // The split point, as an offset: reading may move the text.
    STRLEN at = (STRLEN)(t.e - t.s);
    while (at) {
        t.p = Tarq_utf8_hop(t.s + at, -1);
        if (t.p < t.s)
            Tarq_croak("panic (Unicode::Normalize): hopping before start");
        at = (STRLEN)(t.p - t.s);
        if (!getCombinClass(unf_get(&t, "splitOnLastStarter")))
            break;
    }
    const STRLEN len = (STRLEN)(t.e - t.s);
    SV *head = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)t.s, at));
    SV *tail = Tarq_sv_2mortal(Tarq_newSVpvn((const char *)t.s + at, len - at));
    SvUTF8_on(head);
    SvUTF8_on(tail);
    SV *const vals[2] = {head, tail};
    tq_xs_return(ax, vals, 2);
}

TQ_API void boot_Unicode__Normalize(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("1.03", 4);
    static const Tarq_xs_fn fns[] = {
        {"Unicode::Normalize::decompose", XS_Unicode__Normalize_decompose, "$;$", 0},
        {"Unicode::Normalize::reorder", XS_Unicode__Normalize_reorder, "$", 0},
        {"Unicode::Normalize::composeContiguous", XS_Unicode__Normalize_compose, "$", 1},
        {"Unicode::Normalize::compose", XS_Unicode__Normalize_compose, "$", 0},
        {"Unicode::Normalize::NFKD", XS_Unicode__Normalize_NFD, "$", 1},
        {"Unicode::Normalize::NFD", XS_Unicode__Normalize_NFD, "$", 0},
        {"Unicode::Normalize::NFC", XS_Unicode__Normalize_NFC, "$", 0},
        {"Unicode::Normalize::FCC", XS_Unicode__Normalize_NFC, "$", 2},
        {"Unicode::Normalize::NFKC", XS_Unicode__Normalize_NFC, "$", 1},
        {"Unicode::Normalize::checkNFD", XS_Unicode__Normalize_checkNFD, "$", 0},
        {"Unicode::Normalize::checkNFKD", XS_Unicode__Normalize_checkNFD, "$", 1},
        {"Unicode::Normalize::checkNFC", XS_Unicode__Normalize_checkNFC, "$", 0},
        {"Unicode::Normalize::checkNFKC", XS_Unicode__Normalize_checkNFC, "$", 1},
        {"Unicode::Normalize::checkFCD", XS_Unicode__Normalize_checkFCD, "$", 0},
        {"Unicode::Normalize::checkFCC", XS_Unicode__Normalize_checkFCD, "$", 1},
        {"Unicode::Normalize::getCombinClass", XS_Unicode__Normalize_getCombinClass, "$", 0},
        {"Unicode::Normalize::isExclusion", XS_Unicode__Normalize_isExclusion, "$", 0},
        {"Unicode::Normalize::isSingleton", XS_Unicode__Normalize_isSingleton, "$", 0},
        {"Unicode::Normalize::isNonStDecomp", XS_Unicode__Normalize_isNonStDecomp, "$", 0},
        {"Unicode::Normalize::isNFKC_MAYBE", XS_Unicode__Normalize_isComp2nd, "$", 2},
        {"Unicode::Normalize::isComp2nd", XS_Unicode__Normalize_isComp2nd, "$", 0},
        {"Unicode::Normalize::isNFC_MAYBE", XS_Unicode__Normalize_isComp2nd, "$", 1},
        {"Unicode::Normalize::isNFKD_NO", XS_Unicode__Normalize_isNFD_NO, "$", 1},
        {"Unicode::Normalize::isNFD_NO", XS_Unicode__Normalize_isNFD_NO, "$", 0},
        {"Unicode::Normalize::isNFKC_NO", XS_Unicode__Normalize_isComp_Ex, "$", 1},
        {"Unicode::Normalize::isComp_Ex", XS_Unicode__Normalize_isComp_Ex, "$", 0},
        {"Unicode::Normalize::isNFC_NO", XS_Unicode__Normalize_isComp_Ex, "$", 0},
        {"Unicode::Normalize::getComposite", XS_Unicode__Normalize_getComposite, "$$", 0},
        {"Unicode::Normalize::getCanon", XS_Unicode__Normalize_getCanon, "$", 0},
        {"Unicode::Normalize::getCompat", XS_Unicode__Normalize_getCanon, "$", 1},
    };
    Tarq_xs_boot_fns(fns, sizeof fns / sizeof fns[0], "Normalize.c");
    Tarq_newXS("Unicode::Normalize::splitOnLastStarter", XS_Unicode__Normalize_splitOnLastStarter, "Normalize.c");
    Tarq_xs_boot_end(ax);
}
