/* The pattern engine's matcher: match entry, the backtracking matcher and
 * the capture access of a compiled pattern.
 *
 * A match starts in Tarq_regexec_flags (the exec slot of the engine
 * table), which picks the start positions worth trying and runs S_regtry
 * at each.  S_regtry resets the capture offsets and runs S_regmatch, one
 * loop over the program's nodes.  A node either matches at the current
 * position and moves it on, fails, or starts a construct that may have to
 * be retried another way: that construct pushes a backtracking state
 * naming a resume state, and a later failure pops the newest state and
 * runs the fail variant of its resume state.  States are fixed-size
 * records in slabs that stay allocated from match to match; nothing
 * recurses on the C stack.  Capture groups are undone either by resetting
 * the offsets above a recorded high-water mark or by a saved capture
 * context (S_regcppush/S_regcppop) on the save stack.
 *
 * The source is built twice: into the interpreter, and into the re module
 * with TARQ_RE_DEBUG, which adds the execution trace. */
#include "regcomp.h"

#include <ctype.h>
#include <stdarg.h>

/* ---- the match state --------------------------------------------------- */

#ifndef TARQ_RE_DEBUG
/* One interpreter-wide record of the match in progress, and the matcher's
 * current slab and state record (both NULL until the first match). */
re_state TQ_reg_state;
bool TQ_reg_plain_start;
regmatch_slab *TQ_regmatch_slab;
regmatch_state *TQ_regmatch_state;
#endif

#define RS TQ_reg_state

/* The next-character hints of the quantifiers: none, and not computed. */
constexpr I32 NEXT_CHAR_ANY = -1000;
constexpr I32 NEXT_CHAR_UNSET = -1001;

/* An unbounded repeat count (REG_INFTY in the program). */
constexpr SSize_t REPEAT_UNLIMITED = (SSize_t)(~(size_t)0 >> 1);

/* match_flags bits. */
constexpr U32 MATCH_TAINTED = 0x1;
constexpr U32 MATCH_LOOP_WARNED = 0x2;
constexpr U32 MATCH_PATTERN_UTF8 = 0x8;


#if RE_DEBUGGING
#define RE_TRACING(bits) (S_dbg & (bits))
#define RE_EXEC_TRACING() (S_dbg & RE_TRACE_EXECUTE_MASK)
#define RE_COLOR(n) (TQ_colors[n] ? TQ_colors[n] : "")
/* The trace-flags word of the running exec (read at each traced entry). */
static U32 S_dbg;
#else
#define RE_TRACING(bits) false
#define RE_EXEC_TRACING() false
#endif

static inline void S_tainted(void) { RS.match_flags |= MATCH_TAINTED; }

/* ---- moving by characters ---------------------------------------------- */

/* The length of the character at s, never reaching past e (so a malformed
 * or cut-off sequence at the end of the subject is stepped over as what
 * is left).  s < e. */
static inline STRLEN S_char_len(const char *s, const char *e)
{
    STRLEN n = UTF8SKIP(s);
    return (STRLEN)(e - s) < n ? (STRLEN)(e - s) : n;
}

/* s moved by steps characters (backwards for negative steps), stopping at
 * lim.  Forwards the result may lie past lim when the last character
 * crosses it. */
static char *S_reghop3(char *s, SSize_t steps, const char *lim)
{
    if (steps >= 0) {
        while (steps-- && s < lim)
            s += UTF8SKIP(s);
    } else {
        while (steps++ && s > lim) {
            s--;
            if (UTF8_IS_CONTINUATION(*s))
                while (s > lim && UTF8_IS_CONTINUATION(*s))
                    s--;
        }
    }
    return s;
}

/* The same move, or NULL when lim stops it before the count is used up. */
static char *S_reghopmaybe3(char *s, SSize_t steps, const char *lim)
{
    if (steps >= 0) {
        while (steps-- && s < lim)
            s += UTF8SKIP(s);
        if (steps >= 0)
            return NULL;
    } else {
        while (steps++ && s > lim) {
            s--;
            if (UTF8_IS_CONTINUATION(*s))
                while (s > lim && UTF8_IS_CONTINUATION(*s))
                    s--;
        }
        if (steps <= 0)
            return NULL;
    }
    return s;
}

/* One character back from s in the current mode, not before lim. */
static inline char *S_back1(char *s, const char *lim)
{
    if (RS.subject_utf8)
        return S_reghop3(s, -1, lim);
    return s > lim ? s - 1 : s;
}

/* What S_decode gives for a malformed sequence: equal to no character and
 * in no class. */
constexpr UV NOT_A_CHAR = ~(UV)0;

/* The code point at s (at most e - s bytes read); *lenp gets its length,
 * which is at least 1 and never reaches past e. */
static UV S_decode(const char *s, const char *e, STRLEN *lenp, U32 flags)
{
    const U8 c = (U8)*s;
    if (c < 0x80 || e - s < 1) {
        *lenp = 1;
        return c;
    }
    STRLEN len = 0;
    UV uv = Tarq_utf8n_to_uvuni((const U8 *)s, (STRLEN)(e - s), &len, flags | UTF8_QUIET_CHECK);
    if (len == (STRLEN)-1 || len == 0) {
        /* malformed or cut off by the end: one byte that is no character */
        *lenp = 1;
        return NOT_A_CHAR;
    }
    *lenp = len > (STRLEN)(e - s) ? (STRLEN)(e - s) : len;
    return uv;
}

/* ---- character classes ---------------------------------------------------- */

/* ASCII letters, digits and underscore, by byte. */
static constexpr struct WordTable {
    bool is[256];
    constexpr WordTable() : is()
    {
        for (int c = 0; c < 256; c++)
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
} S_word_table;
static inline bool S_ascii_word(U8 c) { return S_word_table.is[c]; }
static inline bool S_ascii_space(U8 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
static inline bool S_ascii_digit(U8 c) { return c >= '0' && c <= '9'; }
static inline bool S_locale_word(U8 c) { return isalnum(c) || c == '_'; }

/* Word characters of Latin-1 (letters, the two ordinal indicators and
 * the micro sign), as the Unicode word table has them. */
static inline bool S_latin1_word(UV c)
{
    if (c < 0x80)
        return S_ascii_word((U8)c);
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7 && c <= 0xFF);
}

/* Unicode white space as \s knows it (vertical tab excluded). */
static bool S_uni_space(UV c)
{
    if (c < 0x80)
        return S_ascii_space((U8)c);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

/* Unicode property tables are loaded once; loading may run code of the
 * language, which may match patterns itself, so the first call runs with
 * the match state saved. */
static bool S_word_table_loaded, S_digit_table_loaded;

static void S_load_table(bool *loaded, bool (*test)(const U8 *), const char *sample)
{
    if (*loaded)
        return;
    Tarq_push_scope();
    Tarq_save_re_context();
    (void)test((const U8 *)sample);
    Tarq_pop_scope();
    *loaded = true;
}

/* Is the character at s (UTF-8, first byte 0x80 or more) a word
 * character, a space, a digit? */
static bool S_utf8_word(const char *s, const char *e)
{
    STRLEN len;
    UV c = S_decode(s, e, &len, 0);
    if (c < 0x100)
        return S_latin1_word(c);
    if (c == NOT_A_CHAR)
        return false;
    S_load_table(&S_word_table_loaded, Tarq_is_utf8_alnum, "a");
    return Tarq_is_utf8_alnum((const U8 *)s);
}
static bool S_utf8_space(const char *s, const char *e)
{
    STRLEN len;
    return S_uni_space(S_decode(s, e, &len, 0));
}
static bool S_utf8_digit(const char *s, const char *e)
{
    STRLEN len;
    UV c = S_decode(s, e, &len, 0);
    if (c < 0x100)
        return S_ascii_digit((U8)c);
    if (c == NOT_A_CHAR)
        return false;
    S_load_table(&S_digit_table_loaded, Tarq_is_utf8_digit, "0");
    return Tarq_is_utf8_digit((const U8 *)s);
}

/* Locale tests of a code point (above 255 the Unicode answer). */
static bool S_lc_word(UV c, const char *s, const char *e)
{
    if (c < 0x100)
        return S_locale_word((U8)c);
    return S_utf8_word(s, e);
}

/* The named-class test of bit n for a character below 256 (locale). */
static bool S_named_class_test(int n, U8 c)
{
    bool r;
    switch (n >> 1) {
    case 0: r = isalnum(c) || c == '_'; break;
    case 1: r = isspace(c); break;
    case 2: r = isdigit(c); break;
    case 3: r = isalnum(c); break;
    case 4: r = isalpha(c); break;
    case 5: r = c < 128; break;
    case 6: r = iscntrl(c); break;
    case 7: r = isgraph(c); break;
    case 8: r = islower(c); break;
    case 9: r = isprint(c); break;
    case 10: r = ispunct(c); break;
    case 11: r = isupper(c); break;
    case 12: r = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); break;
    case 13: r = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; break;
    default: r = c == ' ' || c == '\t'; break;
    }
    return (n & 1) ? !r : r;
}

/* ---- extended grapheme clusters --------------------------------------------------- */

static bool S_grapheme_tables_loaded;

/* Loads the grapheme tables once (with the match state saved). */
static void S_load_grapheme_tables(void)
{
    if (S_grapheme_tables_loaded)
        return;
    Tarq_push_scope();
    Tarq_save_re_context();
    static const U8 grave[] = {0xCC, 0x80, 0};
    (void)Tarq_is_utf8_X_begin((const U8 *)" ");
    (void)Tarq_is_utf8_X_extend(grave);
    (void)Tarq_is_utf8_X_prepend((const U8 *)" ");
    (void)Tarq_is_utf8_X_non_hangul((const U8 *)"A");
    (void)Tarq_is_utf8_X_L((const U8 *)" ");
    (void)Tarq_is_utf8_X_LV((const U8 *)" ");
    (void)Tarq_is_utf8_X_LVT((const U8 *)" ");
    (void)Tarq_is_utf8_X_T((const U8 *)" ");
    (void)Tarq_is_utf8_X_V((const U8 *)" ");
    (void)Tarq_is_utf8_X_LV_LVT_V((const U8 *)" ");
    Tarq_pop_scope();
    S_grapheme_tables_loaded = true;
}

/* Is there a whole character at p (before e) that the table test takes? */
static inline bool S_x_test(bool (*test)(const U8 *), const char *p, const char *e)
{
    return p < e && p + UTF8SKIP(p) <= e && test((const U8 *)p);
}

/* The end of the extended grapheme cluster at s in UTF-8 text, or NULL
 * when it would end after e. */
static char *S_clump(char *s, const char *e)
{
    S_load_grapheme_tables();
    char *p = s;
    char *last_prepend = NULL;
    while (S_x_test(Tarq_is_utf8_X_prepend, p, e)) {
        last_prepend = p;
        p += UTF8SKIP(p);
    }
    char *base;
    if (last_prepend && p < e && S_x_test(Tarq_is_utf8_X_begin, p, e))
        base = p;
    else
        base = last_prepend ? last_prepend : p;
    if (!S_x_test(Tarq_is_utf8_X_begin, base, e)) {
        /* the single character at s, no extenders */
        return s + UTF8SKIP(s) <= e ? s + UTF8SKIP(s) : NULL;
    }
    p = base;
    if (S_x_test(Tarq_is_utf8_X_non_hangul, p, e)) {
        p += UTF8SKIP(p);
    } else if (S_x_test(Tarq_is_utf8_X_T, p, e)) {
        while (S_x_test(Tarq_is_utf8_X_T, p, e))
            p += UTF8SKIP(p);
    } else {
        while (S_x_test(Tarq_is_utf8_X_L, p, e))
            p += UTF8SKIP(p);
        if (S_x_test(Tarq_is_utf8_X_LV_LVT_V, p, e)) {
            if (S_x_test(Tarq_is_utf8_X_LVT, p, e)) {
                p += UTF8SKIP(p);
            } else {
                p += UTF8SKIP(p);
                while (S_x_test(Tarq_is_utf8_X_V, p, e))
                    p += UTF8SKIP(p);
            }
        }
        while (S_x_test(Tarq_is_utf8_X_T, p, e))
            p += UTF8SKIP(p);
    }
    while (S_x_test(Tarq_is_utf8_X_extend, p, e))
        p += UTF8SKIP(p);
    if (p == s)
        return s + UTF8SKIP(s) <= e ? s + UTF8SKIP(s) : NULL;
    return p <= e ? p : NULL;
}

/* ---- case-insensitive comparison across the two character modes ------------- */

/* Folds the character at *sp (UTF-8 or a byte) into buf; moves *sp past it
 * (never beyond e).  Returns the fold's length. */
static STRLEN S_fold_next(const char **sp, const char *e, bool utf8, U8 *buf)
{
    const U8 b = (U8)**sp;
    if (b < 0x80) {
        /* (an ASCII character folds to its lower case, in both modes) */
        *sp += 1;
        buf[0] = (U8)(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
        return 1;
    }
    UV c;
    STRLEN len = 1;
    if (utf8)
        c = S_decode(*sp, e, &len, 0);
    else
        c = (U8)**sp;
    if (c == NOT_A_CHAR)
        c = (U8)**sp;
    *sp += len;
    STRLEN fl = 0;
    Tarq_to_uni_fold(c, buf, &fl);
    return fl;
}

/* Compares the folded text of the pattern bytes p..p+plen against the
 * subject from s (before e), each side in its own mode.  On equality the
 * subject end of the match goes to *endp.  A fold of several characters
 * (U+00DF to "ss") lines up with the characters it stands for on the
 * other side; a match must end on whole characters of both. */
static bool S_fold_equal(const char *p, STRLEN plen, bool putf8, const char *s, const char *e, bool sutf8,
                         char **endp)
{
    const char *pe = p + plen;
    U8 fp[UTF8_MAXBYTES_CASE + 1], fs[UTF8_MAXBYTES_CASE + 1];
    STRLEN np = 0, ip = 0, ns = 0, is = 0;
    for (;;) {
        if (ip == np) {
            if (p >= pe)
                break;
            np = S_fold_next(&p, pe, putf8, fp);
            ip = 0;
        }
        if (is == ns) {
            if (s >= e)
                return false;
            ns = S_fold_next(&s, e, sutf8, fs);
            is = 0;
        }
        STRLEN k = np - ip < ns - is ? np - ip : ns - is;
        if (k == 1 ? fp[ip] != fs[is] : memcmp(fp + ip, fs + is, k) != 0)
            return false;
        ip += k;
        is += k;
    }
    if (is != ns)
        return false;
    *endp = (char *)s;
    return true;
}

/* ---- class membership ---------------------------------------------------------- */

/* Is the one character at p (UTF-8 when utf8, else a byte; avail bytes
 * from p to the end) in class node n, inversion aside?  *clenp gets its
 * length, *altsp the class's multi-character fold strings when the wide
 * part looked them up (else it is left alone).  Can die of a malformed
 * character in a UTF-8 subject. */
/* Is class node n, for a byte subject, its bitmap alone?  A folded class
 * without anything else has its ASCII partners in the bitmap already; its
 * fold flag speaks of a UTF-8 subject only. */
static inline bool S_class_bytes_plain(const regex_node *n)
{
    return (n->flags & ~CLASS_FOLD) == 0;
}

/* The capital of a Latin-1 small letter that has one in Latin-1 (the
 * character itself for others). */
static inline unsigned S_latin1_upper(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ? c - 32 : c;
}

static bool S_class_has_char_general(const REGEXP *prog, const regex_node *n, const U8 *p, STRLEN avail, bool utf8,
                                     STRLEN *clenp, AV **altsp)
{
    const U8 flags = n->flags;
    UV c = *p;
    STRLEN clen = 1;
    if (utf8 && c >= 0x80) {
        const U32 dflags = Tarq_ckwarn(WARN_UTF8) ? 0x240 : 0x269;
        c = Tarq_utf8n_to_uvuni(p, avail < UTF8_MAXBYTES ? avail : UTF8_MAXBYTES, &clen, dflags);
        if (clen == (STRLEN)-1 || clen == 0)
            Tarq_croak("Malformed UTF-8 character (fatal)");
    }
    *clenp = clen;
    /* the fold of c, worked out once when a test needs it */
    U8 folded[UTF8_MAXBYTES_CASE + 1];
    STRLEN fl = 0;
    UV f = 0;
    auto fold = [&]() {
        if (!fl)
            f = Tarq_to_uni_fold(c, folded, &fl);
    };
    if (utf8 || (flags & CLASS_WIDE)) {
        if (utf8 && !(flags & 0x0F) && c < 256 && CLASS_TEST(CLASS_BITMAP(n), (unsigned)c))
            return true;
        if (utf8 && (flags & CLASS_ALL_WIDE) && c >= 256)
            return true;
        SV *alts = NULL;
        SV *sw = Tarq_regclass_swash(prog, n, true, NULL, &alts);
        if (alts)
            *altsp = (AV *)alts;
        if (sw) {
            U8 one[2];
            const U8 *q = p;
            if (!utf8) {
                /* the byte as its one UTF-8 character */
                if (c >= 0x80) {
                    one[0] = (U8)(0xC0 | (c >> 6));
                    one[1] = (U8)(0x80 | (c & 0x3F));
                } else {
                    one[0] = (U8)c;
                }
                q = one;
            }
            if (Tarq_swash_fetch(sw, q, true))
                return true;
            if (flags & CLASS_FOLD) {
                fold();
                if (fl == (STRLEN)TQ_utf8skip[folded[0]]) {
                    if (Tarq_swash_fetch(sw, folded, true))
                        return true;
                } else if (alts) {
                    /* a character whose fold is several characters matches
                     * the members that fold to the same string */
                    AV *const av = (AV *)alts;
                    for (SSize_t i = 0; i <= AvFILLp(av); i++) {
                        SV *const a = AvARRAY(av)[i];
                        if (a && SvPOK(a) && SvCUR(a) == fl && memcmp(SvPVX(a), folded, fl) == 0)
                            return true;
                    }
                }
            }
        }
    }
    if (utf8 && (flags & CLASS_FOLD) && !(flags & CLASS_LOCALE)) {
        /* a UTF-8 subject folds by the Unicode rules, also across the
         * bitmap's edge (the Kelvin sign is a k, the long s an s, the
         * Angstrom sign a ring, Y with diaeresis folds into Latin-1, the
         * micro sign out of it): a member below 256 matches the characters
         * folding as it does.  The bitmap holds the members without their
         * folds beyond ASCII.  Not under a locale, whose folds stop at 255. */
        fold();
        if (fl == (STRLEN)TQ_utf8skip[folded[0]]) {
            const U8 *const bm = CLASS_BITMAP(n);
            if (f < 256 && (CLASS_TEST(bm, (unsigned)f) || CLASS_TEST(bm, S_latin1_upper((unsigned)f))))
                return true;
            if (f == 0x3BC && CLASS_TEST(bm, 0xB5))
                return true;
        }
    }
    if (c < 256) {
        if (CLASS_TEST(CLASS_BITMAP(n), (unsigned)c))
            return true;
        if (flags & CLASS_FOLD) {
            U8 partner;
            if (flags & CLASS_LOCALE) {
                S_tainted();
                partner = TQ_fold_locale[c];
            } else {
                partner = TQ_fold[c];
            }
            if (partner != c && CLASS_TEST(CLASS_BITMAP(n), partner))
                return true;
        }
        if (flags & CLASS_NAMED) {
            S_tainted();
            const U8 *w = CLASS_NAMEDWORD(n);
            for (int b = 0; b < CLASS_NAMED_COUNT; b++)
                if ((w[b >> 3] & (1u << (b & 7))) && S_named_class_test(b, (U8)c))
                    return true;
        }
    }
    return false;
}

/* The members of a class as read in a UTF-8 subject (inversion aside) are
 * learnt once per class node and character through the general test and
 * kept with the class's data, since every such character would otherwise
 * look up the swash and its fold: element 3 of the data holds up to two
 * maps (a start class copied from a class shares its data), each the
 * node's address, the characters below 256 answered and their answers,
 * and the answers for the last characters from 256 up to the surrogates
 * seen in each of CLASS_WIDE_SLOTS places.  A class under a locale or with
 * named classes (read under the locale) can answer differently from one
 * match to the next and is never kept. */
constexpr int CLASS_WIDE_SLOTS = 64;
struct class_low_map {
    const regex_node *node;
    U8 known[32];
    U8 in[32];
    U8 more[32]; /* a multi-character fold string may start here */
    U32 wide_char[CLASS_WIDE_SLOTS]; /* 0: nothing kept in the place */
    U8 wide_answer[CLASS_WIDE_SLOTS];
    U8 strings_told;  /* strings_short below is known */
    U8 strings_short; /* every fold string spells FOLD_STRING_CHARS characters or fewer */
    /* the ASCII characters a start-class scan of the node has found to be
     * no candidate (outside the class, no fold string starting there):
     * the first bytes that cannot begin a match, learnt as they are met */
    U8 scan_skip[16];
};
constexpr int CLASS_LOW_MAPS = 2;
/* The bits of an answer of the map. */
constexpr unsigned MAP_IN = 1, MAP_MORE = 2;

/* The map of class node n in the data, made (empty) when missing; NULL
 * when both places are taken. */
[[gnu::noinline]] static struct class_low_map *S_class_low_make(const regex_node *n, AV *data)
{
    SV *maps = AvFILLp(data) >= 3 ? AvARRAY(data)[3] : NULL;
    const STRLEN size = CLASS_LOW_MAPS * sizeof(struct class_low_map);
    if (!maps) {
        maps = Tarq_newSV(size);
        SvPOK_on(maps);
        memset(SvPVX(maps), 0, size);
        SvCUR_set(maps, size);
        Tarq_av_store(data, 3, maps);
    }
    struct class_low_map *const m = (struct class_low_map *)SvPVX(maps);
    for (int slot = 0; slot < CLASS_LOW_MAPS; slot++) {
        if (m[slot].node == n)
            return &m[slot];
        if (!m[slot].node) {
            m[slot].node = n;
            return &m[slot];
        }
    }
    return NULL;
}

/* The kept map of class node n; NULL when it has none (no data of its own,
 * or both places taken).  *altsp gets the class's multi-character fold
 * strings, as the general test gives them. */
[[gnu::always_inline]] static inline struct class_low_map *S_class_low_utf8(const REGEXP *prog, const regex_node *n, AV **altsp)
{
    const reg_program *const ri = prog ? ReANY(prog)->compiled : NULL;
    const U32 k = ARG(n);
    if (TQ_UNLIKELY(!ri || !ri->slots || k >= ri->slots->count || ri->slots->kinds[k] != 's' ||
                    !ri->slots->ptrs[k]))
        return NULL;
    AV *const data = (AV *)SvRV((SV *)ri->slots->ptrs[k]);
    SV **const ary = AvARRAY(data);
    const SSize_t fill = AvFILLp(data);
    if (fill >= 2 && ary[2] && SvTYPE(ary[2]) == SVt_PVAV)
        *altsp = (AV *)ary[2];
    if (TQ_LIKELY(fill >= 3 && ary[3])) {
        struct class_low_map *const m = (struct class_low_map *)SvPVX(ary[3]);
        if (TQ_LIKELY(m[0].node == n))
            return &m[0];
    }
    return S_class_low_make(n, data);
}

/* The well-formed character below the surrogates at s (before e) of a
 * UTF-8 subject: its length, the character in *cp; 0 for any other
 * character (or a malformed one). */
static inline STRLEN S_low_char(const U8 *s, const U8 *e, unsigned *cp)
{
    const unsigned c = *s;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if (c < 0xC2 || e - s < 2 || (s[1] & 0xC0) != 0x80)
        return 0;
    if (c < 0xE0) {
        *cp = ((c & 0x1F) << 6) | (s[1] & 0x3F);
        return 2;
    }
    /* three bytes: not overlong (E0 needs A0 up), not a surrogate (ED
     * needs below A0) */
    if (c > 0xED || e - s < 3 || (s[2] & 0xC0) != 0x80 || (c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0))
        return 0;
    *cp = ((c & 0x0F) << 12) | ((unsigned)(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
    return 3;
}

/* Class node n can keep a map for a UTF-8 subject. */
static inline bool S_class_low_ok(const regex_node *n)
{
    return !(n->flags & (CLASS_LOCALE | CLASS_NAMED));
}

/* Learns the answer of the map for character c (its clen bytes at p)
 * through the general test. */
[[gnu::noinline]] static unsigned S_class_map_learn(const REGEXP *prog, const regex_node *n, const U8 *p, STRLEN clen)
{
    STRLEN l;
    AV *alts = NULL;
    unsigned answer = S_class_has_char_general(prog, n, p, clen, true, &l, &alts) ? MAP_IN : 0;
    /* (the general test may have stored the swash in the data meanwhile,
     * which leaves the map where it is) */
    /* a fold string can only start with the first character of the fold
     * of c (as the ways of S_class_match test it) */
    if (!alts) {
        SV *a = NULL;
        (void)Tarq_regclass_swash(prog, n, false, NULL, &a);
        alts = (AV *)a;
    }
    if (alts && AvFILLp(alts) >= 0) {
        U8 first[UTF8_MAXBYTES_CASE + 1];
        const char *sp = (const char *)p;
        (void)S_fold_next(&sp, (const char *)p + clen, true, first);
        const STRLEN first_len = TQ_utf8skip[first[0]];
        for (SSize_t i = 0; i <= AvFILLp(alts); i++) {
            SV *const a = AvARRAY(alts)[i];
            if (a && SvPOK(a) && SvCUR(a) > first_len && memcmp(SvPVX(a), first, first_len) == 0) {
                answer |= MAP_MORE;
                break;
            }
        }
    }
    return answer;
}

/* The answer of the map m for character c (its clen bytes at p, as
 * S_low_char reads it) of class node n, inversion aside: MAP_IN when it is
 * in the class, MAP_MORE when a fold string of the class may start with
 * it; learnt through the general test the first time.  Can die as the
 * general test does. */
[[gnu::always_inline]] static inline unsigned S_class_map_answer(const REGEXP *prog, const regex_node *n, struct class_low_map *m,
                                          const U8 *p, STRLEN clen, unsigned c)
{
    if (TQ_LIKELY(c < 256)) {
        if (TQ_LIKELY(CLASS_TEST(m->known, c)))
            return (CLASS_TEST(m->in, c) ? MAP_IN : 0) | (CLASS_TEST(m->more, c) ? MAP_MORE : 0);
        const unsigned answer = S_class_map_learn(prog, n, p, clen);
        CLASS_SET(m->known, c);
        if (answer & MAP_IN)
            CLASS_SET(m->in, c);
        if (answer & MAP_MORE)
            CLASS_SET(m->more, c);
        return answer;
    }
    const unsigned slot = (c ^ (c >> 6)) % CLASS_WIDE_SLOTS;
    if (TQ_LIKELY(m->wide_char[slot] == c))
        return m->wide_answer[slot];
    const unsigned answer = S_class_map_learn(prog, n, p, clen);
    m->wide_char[slot] = c;
    m->wide_answer[slot] = (U8)answer;
    return answer;
}

/* Is character c (its clen bytes at p) in class node n, inversion aside,
 * by the map m? */
static inline bool S_class_low_test(const REGEXP *prog, const regex_node *n, struct class_low_map *m, const U8 *p,
                                    STRLEN clen, unsigned c)
{
    return (S_class_map_answer(prog, n, m, p, clen, c) & MAP_IN) != 0;
}

/* Class membership (see the general test above), answered from the kept
 * map for a character below the surrogates of a UTF-8 subject. */
static inline bool S_class_has_char(const REGEXP *prog, const regex_node *n, const U8 *p, STRLEN avail, bool utf8,
                                    STRLEN *clenp, AV **altsp)
{
    unsigned c;
    STRLEN clen;
    if (utf8 && S_class_low_ok(n) && (clen = S_low_char(p, p + avail, &c))) {
        if (struct class_low_map *const m = S_class_low_utf8(prog, n, altsp)) {
            *clenp = clen;
            return S_class_low_test(prog, n, m, p, clen, c);
        }
    }
    return S_class_has_char_general(prog, n, p, avail, utf8, clenp, altsp);
}

/* Can class node n match more than one character (a multi-character fold
 * of one of its members spelled out in the subject)? */
static inline bool S_class_varies(const regex_node *n, bool utf8)
{
    return (n->flags & (CLASS_FOLD | CLASS_INVERT)) == CLASS_FOLD && (utf8 || (n->flags & CLASS_WIDE));
}

/* Can class node n, which varies, have fold strings by its kept map and
 * the strings the map came with?  A folded class without a wide list is
 * folded for its single characters only when it has none. */
static inline bool S_class_has_strings(const regex_node *n, const struct class_low_map *map, const AV *alts)
{
    return (n->flags & CLASS_WIDE) || !map || (alts && AvFILLp(alts) >= 0);
}

/* The way number that says no other way is left. */
constexpr U32 CLASS_NO_MORE_WAYS = ~(U32)0;

/* The ways class node n can match at p (avail bytes from p to the end of
 * the subject, at least 1): way 0 is the one character at p; a class that
 * varies (above) also matches a whole multi-character fold string of its
 * members, way k for fold string k - 1.  Returns the length of the first
 * way from *way on that matches and takes a number of bytes not in *tried
 * (bit k: k bytes), and records both (*way becomes CLASS_NO_MORE_WAYS when
 * no later way can exist); 0 when no way is left.  Can die of a malformed
 * character in a UTF-8 subject. */
static STRLEN S_class_match(const REGEXP *prog, const regex_node *n, const U8 *p, STRLEN avail, bool utf8, U32 *way,
                            U32 *tried)
{
    AV *alts = NULL;
    U32 w = *way;
    const bool varies = S_class_varies(n, utf8);
    unsigned c;
    STRLEN clen;
    struct class_low_map *m;
    if (w == 0 && utf8 && S_class_low_ok(n) && (clen = S_low_char(p, p + avail, &c)) &&
        (m = S_class_low_utf8(prog, n, &alts))) {
        /* a character by the kept map, which also says whether a fold
         * string can start here */
        const unsigned answer = S_class_map_answer(prog, n, m, p, clen, c);
        const bool in = (answer & MAP_IN) != 0;
        const bool more = varies && (answer & MAP_MORE);
        if (in != ((n->flags & CLASS_INVERT) != 0)) {
            *tried |= 1u << clen;
            if (!more)
                *way = CLASS_NO_MORE_WAYS;
            return clen;
        }
        if (!more)
            return 0;
        w = 1;
    }
    if (w == 0) {
        const bool in = S_class_has_char(prog, n, p, avail, utf8, &clen, &alts);
        if (in != ((n->flags & CLASS_INVERT) != 0)) {
            *tried |= 1u << clen;
            if (varies && !alts) {
                SV *a = NULL;
                (void)Tarq_regclass_swash(prog, n, false, NULL, &a);
                alts = (AV *)a;
            }
            if (!varies || !alts || AvFILLp(alts) < 0)
                *way = CLASS_NO_MORE_WAYS;
            return clen;
        }
        w = 1;
    }
    if (!varies || w == CLASS_NO_MORE_WAYS)
        return 0;
    if (!alts) {
        SV *a = NULL;
        (void)Tarq_regclass_swash(prog, n, false, NULL, &a);
        alts = (AV *)a;
    }
    const U32 nalts = alts ? (U32)(AvFILLp(alts) + 1) : 0;
    if (w > nalts)
        return 0;
    /* a fold string can only start with the first character of the fold
     * of the subject's character */
    U8 first[UTF8_MAXBYTES_CASE + 1];
    const char *sp = (const char *)p;
    (void)S_fold_next(&sp, (const char *)p + avail, utf8, first);
    const STRLEN first_len = TQ_utf8skip[first[0]];
    for (; w <= nalts; w++) {
        SV *const a = AvARRAY(alts)[w - 1];
        char *e;
        if (a && SvPOK(a) && SvCUR(a) > first_len && memcmp(SvPVX(a), first, first_len) == 0 &&
            S_fold_equal(SvPVX(a), SvCUR(a), true, (const char *)p, (const char *)p + avail, utf8, &e)) {
            const STRLEN len = (STRLEN)(e - (const char *)p);
            const U32 bit = len < 32 ? 1u << len : 0;
            if (!(*tried & bit)) {
                *tried |= bit;
                *way = w;
                return len;
            }
        }
    }
    return 0;
}

/* The length of the first way class node n matches at p, 0 when it does
 * not match there. */
static inline STRLEN S_class_first(const REGEXP *prog, const regex_node *n, const U8 *p, STRLEN avail, bool utf8)
{
    U32 way = 0, tried = 0;
    return S_class_match(prog, n, p, avail, utf8, &way, &tried);
}

/* The furthest end of a fold string of class node n matching at s (before
 * end); s when none matches there. */
static char *S_fold_string_end(const REGEXP *prog, const regex_node *n, char *s, const char *end)
{
    char *far = s;
    U32 way = 1, tried = 0;
    while (const STRLEN len = S_class_match(prog, n, (const U8 *)s, (STRLEN)(end - s), true, &way, &tried)) {
        if (s + len > far)
            far = s + len;
        if (way == CLASS_NO_MORE_WAYS)
            break;
        way++;
    }
    return far;
}

/* The longest multi-character folds are three characters, and a fold
 * string matches at most as many characters of the subject as it has. */
constexpr SSize_t FOLD_STRING_CHARS = 3;

/* A greedy repeat without an upper bound of class node n, which varies,
 * from p in a UTF-8 subject: when each fold string the class matches
 * within the run of its single characters ends inside that run and none
 * matches where the run stops, every way through the loop ends at a place
 * the single characters reach first, so the loop is that plain run of
 * characters.  Gives its count and end then; false when this cannot be
 * told from the kept map (a character it does not cover, or a run too long
 * to count without the loop's recursion limit).  With fold strings of at
 * most FOLD_STRING_CHARS characters only those starting among the last
 * ones of the run can end past it, so only those are tried. */
static bool S_class_plain_run(const REGEXP *prog, const regex_node *n, char *p, const char *end, SSize_t *countp,
                              char **endp)
{
    AV *alts = NULL;
    struct class_low_map *const m = S_class_low_ok(n) ? S_class_low_utf8(prog, n, &alts) : NULL;
    if (!m)
        return false;
    if (TQ_UNLIKELY(!m->strings_told)) {
        if (!alts) {
            SV *a = NULL;
            (void)Tarq_regclass_swash(prog, n, false, NULL, &a);
            alts = (AV *)a;
        }
        bool all_short = true;
        for (SSize_t i = 0; alts && i <= AvFILLp(alts); i++) {
            SV *const a = AvARRAY(alts)[i];
            if (a && SvPOK(a) &&
                (SSize_t)Tarq_utf8_length((const U8 *)SvPVX(a), (const U8 *)SvPVX(a) + SvCUR(a)) > FOLD_STRING_CHARS)
                all_short = false;
        }
        m->strings_short = all_short;
        m->strings_told = 1;
    }
    const bool short_strings = m->strings_short;
    char *s = p;
    const char *far = p; /* the furthest end of a fold string tried */
    char *last[FOLD_STRING_CHARS];  /* the last places a fold string may start */
    SSize_t last_k[FOLD_STRING_CHARS]; /* and their characters' numbers */
    int nlast = 0;
    SSize_t k = 0;
    while (s < end) {
        unsigned c;
        const STRLEN l = S_low_char((const U8 *)s, (const U8 *)end, &c);
        if (!l)
            return false;
        const unsigned answer = S_class_map_answer(prog, n, m, (const U8 *)s, l, c);
        if (answer & MAP_MORE) {
            if (!short_strings || !(answer & MAP_IN)) {
                char *const e = S_fold_string_end(prog, n, s, end);
                if (e > far)
                    far = e;
            } else {
                last[nlast % FOLD_STRING_CHARS] = s;
                last_k[nlast % FOLD_STRING_CHARS] = k;
                nlast++;
            }
        }
        if (!(answer & MAP_IN))
            break;
        s += l;
        if (++k >= REG_INFTY - 1)
            return false;
    }
    for (int i = 0; i < nlast && i < FOLD_STRING_CHARS; i++)
        if (last_k[i] > k - FOLD_STRING_CHARS) {
            char *const e = S_fold_string_end(prog, n, last[i], end);
            if (e > far)
                far = e;
        }
    if (far > s)
        return false;
    *countp = k;
    *endp = s;
    return true;
}

/* ---- repeat counting ----------------------------------------------------------- */

#if RE_DEBUGGING
static void S_trace_node_text(const REGEXP *rx, SV *d, const regex_node *p) { Tarq_regprop(rx, d, p); }
#endif

/* The run of a folded k or s (the byte c) from scan in a UTF-8 subject,
 * at most max characters, which the Kelvin sign (U+212A) and the long s
 * (U+017F) are part of: where it ends; *count gets its characters. */
[[gnu::noinline]] static char *S_repeat_wide_fold(char *scan, const char *end, U8 c, SSize_t max, SSize_t *count)
{
    const U8 c2 = TQ_fold[c];
    const bool k = (c | 0x20) == 'k';
    const char *const wide = k ? "\xE2\x84\xAA" : "\xC5\xBF";
    const SSize_t wl = k ? 3 : 2;
    SSize_t n = 0;
    while (n < max && scan < end) {
        const U8 uc = (U8)*scan;
        if (uc == c || uc == c2)
            scan++;
        else if (end - scan >= wl && !memcmp(scan, wide, (size_t)wl))
            scan += wl;
        else
            break;
        n++;
    }
    *count = n;
    return scan;
}

/* Counts the consecutive matches of the one-character node p from
 * input_pos, at most max (REPEAT_UNLIMITED: no limit), and moves input_pos
 * past them.  Can die of a malformed character tested against a class. */
static SSize_t S_regrepeat(const REGEXP *prog, const regex_node *p, SSize_t max, int depth)
{
    char *scan = RS.input_pos;
    char *loceol = RS.subject_end;
    const bool utf8 = RS.subject_utf8;
    if (max != REPEAT_UNLIMITED && max < loceol - scan)
        loceol = scan + max;
    SSize_t hardcount = 0;
    const char *const end = RS.subject_end;
    (void)depth;

/* The loops of the character-counting UTF-8 forms. */
#define UTF8_LOOP(test)                                                  \
    while (hardcount < max && scan < end) {                              \
        const U8 uc = (U8)*scan;                                         \
        (void)uc;                                                        \
        if (!(test))                                                     \
            break;                                                       \
        scan += S_char_len(scan, end);                                   \
        hardcount++;                                                     \
    }
#define BYTE_LOOP(test)                                                  \
    while (scan < loceol) {                                              \
        const U8 uc = (U8)*scan;                                         \
        if (!(test))                                                     \
            break;                                                       \
        scan++;                                                          \
    }

    switch (NODE_OP(p)) {
    case REG_ANY:
        if (utf8) {
            UTF8_LOOP(uc != '\n' && scan + UTF8SKIP(scan) <= end);
        } else {
            BYTE_LOOP(uc != '\n');
        }
        break;
    case SANY:
        if (utf8) {
            UTF8_LOOP(scan + UTF8SKIP(scan) <= end);
        } else {
            scan = loceol;
        }
        break;
    case CANY:
        scan = loceol;
        break;
    case EXACT: {
        const U8 c = (U8)*STRING(p);
        BYTE_LOOP(uc == c);
        break;
    }
    case EXACTF: {
        const U8 c = (U8)*STRING(p), c2 = TQ_fold[c];
        if (TQ_UNLIKELY(utf8) && ((c | 0x20) == 'k' || (c | 0x20) == 's')) {
            scan = S_repeat_wide_fold(scan, end, c, max, &hardcount);
            goto counted;
        }
        BYTE_LOOP(uc == c || uc == c2);
        break;
    }
    case EXACTFL: {
        S_tainted();
        const U8 c = (U8)*STRING(p), c2 = TQ_fold_locale[c];
        BYTE_LOOP(uc == c || uc == c2);
        break;
    }
    case ANYOF:
        if (utf8) {
            /* characters below the surrogates from the kept map, looked
             * up once; a class that varies tries its fold strings where
             * the one character does not match */
            AV *alts = NULL;
            struct class_low_map *const map = S_class_low_ok(p) ? S_class_low_utf8(prog, p, &alts) : NULL;
            const bool inv = (p->flags & CLASS_INVERT) != 0, varies = S_class_varies(p, true) && S_class_has_strings(p, map, alts);
            while (hardcount < max && scan < end) {
                unsigned c;
                STRLEN l = map ? S_low_char((const U8 *)scan, (const U8 *)end, &c) : 0;
                if (l && S_class_low_test(prog, p, map, (const U8 *)scan, l, c) == inv) {
                    if (!varies)
                        break;
                    l = 0;
                }
                if (!l && !(l = S_class_first(prog, p, (const U8 *)scan, (STRLEN)(end - scan), true)))
                    break;
                scan += l;
                hardcount++;
            }
        } else if (S_class_bytes_plain(p)) {
            const U8 *bm = CLASS_BITMAP(p);
            BYTE_LOOP(CLASS_TEST(bm, uc));
        } else {
            /* (a class that can match several bytes is no repeat body) */
            STRLEN clen;
            AV *alts = NULL;
            BYTE_LOOP(S_class_has_char(prog, p, &uc, 1, false, &clen, &alts) !=
                      ((p->flags & CLASS_INVERT) != 0));
        }
        break;
    case ALNUM:
        if (utf8) {
            UTF8_LOOP(uc < 0x80 ? S_ascii_word(uc) : S_utf8_word(scan, end));
        } else {
            BYTE_LOOP(S_ascii_word(uc));
        }
        break;
    case NALNUM:
        if (utf8) {
            UTF8_LOOP(uc < 0x80 ? !S_ascii_word(uc) : !S_utf8_word(scan, end));
        } else {
            BYTE_LOOP(!S_ascii_word(uc));
        }
        break;
    case SPACE:
        if (utf8) {
            UTF8_LOOP(uc < 0x80 ? S_ascii_space(uc) : S_utf8_space(scan, end));
        } else {
            BYTE_LOOP(S_ascii_space(uc));
        }
        break;
    case NSPACE:
        if (utf8) {
            UTF8_LOOP(uc < 0x80 ? !S_ascii_space(uc) : !S_utf8_space(scan, end));
        } else {
            BYTE_LOOP(!S_ascii_space(uc));
        }
        break;
    case DIGIT:
        if (utf8) {
            UTF8_LOOP(uc < 0x80 ? S_ascii_digit(uc) : S_utf8_digit(scan, end));
        } else {
            BYTE_LOOP(S_ascii_digit(uc));
        }
        break;
    case NDIGIT:
        if (utf8) {
            UTF8_LOOP(uc < 0x80 ? !S_ascii_digit(uc) : !S_utf8_digit(scan, end));
        } else {
            BYTE_LOOP(!S_ascii_digit(uc));
        }
        break;
    case ALNUML:
    case NALNUML:
    case SPACEL:
    case NSPACEL: {
        S_tainted();
        const U8 op = NODE_OP(p);
        const bool neg = op == NALNUML || op == NSPACEL;
        const bool word = op == ALNUML || op == NALNUML;
        if (utf8) {
            while (hardcount < max && scan < end) {
                STRLEN l;
                UV c = S_decode(scan, end, &l, 0);
                bool t = word ? S_lc_word(c, scan, end) : (c < 0x100 ? isspace((int)c) != 0 : S_uni_space(c));
                if (t == neg)
                    break;
                scan += l;
                hardcount++;
            }
        } else if (word) {
            BYTE_LOOP(S_locale_word(uc) != neg);
        } else {
            BYTE_LOOP((isspace(uc) != 0) != neg);
        }
        break;
    }
    case LNBREAK:
        if (utf8) {
            while (hardcount < max && scan < end) {
                const U8 c = (U8)*scan;
                STRLEN l = 0;
                if (c == '\r')
                    l = scan + 1 < end && scan[1] == '\n' ? 2 : 1;
                else if (c == '\n' || c == '\v' || c == '\f')
                    l = 1;
                else if (c == 0xC2 && end - scan >= 2 && (U8)scan[1] == 0x85)
                    l = 2;
                else if (c == 0xE2 && end - scan >= 3 && (U8)scan[1] == 0x80 &&
                         ((U8)scan[2] == 0xA8 || (U8)scan[2] == 0xA9))
                    l = 3;
                if (!l)
                    break;
                scan += l;
                hardcount++;
            }
        } else {
            while (scan < loceol) {
                const U8 c = (U8)*scan;
                STRLEN l = 0;
                if (c == '\r')
                    l = scan + 1 < end && scan[1] == '\n' ? 2 : 1;
                else if (c == '\n' || c == '\v' || c == '\f' || c == 0x85)
                    l = 1;
                if (!l)
                    break;
                scan += l;
                hardcount++;
            }
        }
        break;
    case VERTWS:
    case NVERTWS:
    case HORIZWS:
    case NHORIZWS: {
        const U8 op = NODE_OP(p);
        const bool neg = op == NVERTWS || op == NHORIZWS;
        const bool vert = op == VERTWS || op == NVERTWS;
        while (scan < (utf8 ? end : loceol) && (!utf8 || hardcount < max)) {
            STRLEN l = 1;
            UV c = utf8 ? S_decode(scan, end, &l, 0) : (U8)*scan;
            bool t;
            if (vert)
                t = (c >= 10 && c <= 13) || c == 0x85 || c == 0x2028 || c == 0x2029;
            else
                t = c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || c == 0x180E ||
                    (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
            if (t == neg)
                break;
            scan += l;
            hardcount++;
        }
        if (!utf8)
            hardcount = 0;
        break;
    }
    default:
        break;
    }
#undef UTF8_LOOP
#undef BYTE_LOOP
    if (!((utf8 && NODE_OP(p) != CANY && NODE_OP(p) != EXACT && NODE_OP(p) != EXACTF && NODE_OP(p) != EXACTFL &&
           !(NODE_OP(p) == SANY && !utf8)) ||
          NODE_OP(p) == LNBREAK))
        hardcount = scan - RS.input_pos; /* the run is of bytes */
counted:
    const SSize_t c = hardcount;
    RS.input_pos = scan;
#if RE_DEBUGGING
    if (RE_EXEC_TRACING()) {
        SV *d = Tarq_sv_newmortal();
        S_trace_node_text(prog, d, p);
        TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %s can match %ld times out of %ld...\n", 32 + 2 * depth, "",
                      SvPVX(d), (long)c, (long)(max == REPEAT_UNLIMITED ? I32_MAX : max));
    }
#endif
    return c;
}

/* ---- backtracking states and their slabs ---------------------------------------- */

/* The first record of the slab after the current one, which becomes
 * current: reused when it exists, else allocated and linked. */
static regmatch_state *S_push_slab(void)
{
    regmatch_slab *s = TQ_regmatch_slab->next;
    if (!s) {
        s = (regmatch_slab *)Tarq_safesysmalloc(sizeof(regmatch_slab));
        s->prev = TQ_regmatch_slab;
        s->next = NULL;
        TQ_regmatch_slab->next = s;
    }
    TQ_regmatch_slab = s;
    return &s->states[0];
}

/* Frees every slab after slab. */
static void S_free_later_slabs(regmatch_slab *slab)
{
    regmatch_slab *s = slab->next;
    slab->next = NULL;
    while (s) {
        regmatch_slab *n = s->next;
        Tarq_safesysfree(s);
        s = n;
    }
}

/* Save-stack destructor of a matcher call: the state pointer goes back to
 * the state the call found current (arg), the slab pointer to the slab
 * holding it (that one or an earlier one), and every slab after that one
 * is freed. */
static void S_unwind_backtrack_stack(void *arg)
{
    regmatch_state *const st = (regmatch_state *)arg;
    regmatch_slab *slab = TQ_regmatch_slab;
    const uintptr_t at = (uintptr_t)st;
    while (slab->prev && !(at >= (uintptr_t)&slab->states[0] && at < (uintptr_t)&slab->states[SLAB_RECORDS]))
        slab = slab->prev;
    TQ_regmatch_slab = slab;
    TQ_regmatch_state = st;
    S_free_later_slabs(slab);
}

/* ---- capture save and restore -------------------------------------------------- */

static inline void S_sspush_iv(IV v) { TQ_savestack[TQ_savestack_ix++].any_iv = v; }
static inline void S_sspush_ptr(void *p) { TQ_savestack[TQ_savestack_ix++].any_ptr = p; }
static inline IV S_sspop_iv(void) { return TQ_savestack[--TQ_savestack_ix].any_iv; }
static inline void *S_sspop_ptr(void) { return TQ_savestack[--TQ_savestack_ix].any_ptr; }

/* Saves the capture context (the groups above floor up to max_open_paren,
 * the last-paren values and input_pos) as one save-stack entry; returns
 * the index before it.  Dies when floor is above max_open_paren. */
static I32 S_regcppush(I32 floor)
{
    const I32 retval = TQ_savestack_ix;
    const I32 paren_elems_to_push = ((I32)RS.max_open_paren - floor) * 4;
    if (paren_elems_to_push < 0)
        Tarq_croak("panic: paren_elems_to_push < 0");
    const I32 total = paren_elems_to_push + 7;
    if (TQ_savestack_max - TQ_savestack_ix < total) {
        /* Half as much room again as the stack has (within its index
         * range): a loop that saves the groups at each of its iterations
         * then grows the stack in linear time, where growing it by one
         * push at a time copied all of it every time. */
        I64 room = (I64)TQ_savestack_max / 2 + 4;
        if (room > (I64)I32_MAX - TQ_savestack_ix)
            room = (I64)I32_MAX - TQ_savestack_ix;
        Tarq_savestack_grow_cnt(total > room ? total : (I32)room);
    }
#if RE_DEBUGGING
    const bool tr = RE_TRACING(RE_TRACE_BUFFERS);
#endif
    for (I32 p = (I32)RS.max_open_paren; p > floor; p--) {
        S_sspush_iv(RS.regoffs[p].end);
        S_sspush_iv(RS.regoffs[p].start);
        S_sspush_ptr(RS.paren_starts[p]);
        S_sspush_iv(p);
#if RE_DEBUGGING
        if (tr)
            TarqIO_printf(Tarq_TarqIO_stderr(), "     saving \\%lu %ld(%ld)..%ld\n", (unsigned long)p,
                          (long)RS.regoffs[p].start, (long)(RS.paren_starts[p] - RS.subject_begin),
                          (long)RS.regoffs[p].end);
#endif
    }
    S_sspush_ptr(RS.regoffs);
    S_sspush_iv(RS.max_open_paren);
    S_sspush_iv(*RS.reglastparen);
    S_sspush_iv(*RS.reglastcloseparen);
    S_sspush_ptr(RS.input_pos);
    S_sspush_iv(paren_elems_to_push + 5);
    S_sspush_iv(SAVEt_REGCONTEXT);
    return retval;
}

/* Restores the newest capture context; returns the input position it
 * held.  Groups above the restored last paren lose their end offset, and
 * those above the restored max_open_paren their start too. */
static char *S_regcppop(const regexp *rex)
{
    const IV kind = S_sspop_iv();
#if RE_DEBUGGING
    if (kind != SAVEt_REGCONTEXT)
        Tarq_croak("panic: corrupt saved capture context");
#endif
    (void)kind;
    I32 i = (I32)S_sspop_iv();
    char *input = (char *)S_sspop_ptr();
    *RS.reglastcloseparen = (U32)S_sspop_iv();
    *RS.reglastparen = (U32)S_sspop_iv();
    RS.max_open_paren = (U32)S_sspop_iv();
    RS.regoffs = (regexp_paren_pair *)S_sspop_ptr();
#if RE_DEBUGGING
    const bool tr = RE_TRACING(RE_TRACE_BUFFERS);
#endif
    for (i -= 5; i > 0; i -= 4) {
        const U32 paren = (U32)S_sspop_iv();
        RS.paren_starts[paren] = (char *)S_sspop_ptr();
        RS.regoffs[paren].start = (SSize_t)S_sspop_iv();
        const SSize_t tmps = (SSize_t)S_sspop_iv();
        if (paren <= *RS.reglastparen)
            RS.regoffs[paren].end = tmps;
#if RE_DEBUGGING
        if (tr)
            TarqIO_printf(Tarq_TarqIO_stderr(), "     restoring \\%lu to %ld(%ld)..%ld%s\n", (unsigned long)paren,
                          (long)RS.regoffs[paren].start, (long)(RS.paren_starts[paren] - RS.subject_begin),
                          (long)RS.regoffs[paren].end, paren > *RS.reglastparen ? "(no)" : "");
#endif
    }
#if RE_DEBUGGING
    if (tr && *RS.reglastparen + 1 <= rex->ncaptures)
        TarqIO_printf(Tarq_TarqIO_stderr(), "     restoring \\%ld..\\%ld to undef\n", (long)*RS.reglastparen + 1,
                      (long)rex->ncaptures);
#endif
    for (U32 p = *RS.reglastparen + 1; p <= rex->ncaptures; p++) {
        if (p > RS.max_open_paren)
            RS.regoffs[p].start = -1;
        RS.regoffs[p].end = -1;
    }
    return input;
}

/* The first group of the name that a named node refers to which has
 * matched so far, or 0. */
static I32 S_reg_check_named_buff_matched(const regexp *rex, const regex_node *scan)
{
    const reg_program *ri = rex->compiled;
    SV *sv = (SV *)ri->slots->ptrs[ARG(scan)];
    const I32 n = (I32)SvIVX(sv);
    const char *nums = SvPVX(sv);
    for (I32 i = 0; i < n; i++) {
        I32 g;
        memcpy(&g, nums + i * sizeof(I32), sizeof g);
        if ((U32)g <= *RS.reglastparen && RS.regoffs[g].end != -1)
            return g;
    }
    return 0;
}

/* ---- the execution trace --------------------------------------------------------- */

#if RE_DEBUGGING
/* The start-of-match line: the pattern and the subject, each quoted and
 * cut to 60 characters. */
static void S_debug_start_match(const REGEXP *rx, bool utf8, const char *start, const char *end, const char *blurb)
{
    if (!TQ_colorset)
        Tarq_reginitcolors();
    const bool rx_utf8 = RX_UTF8(rx) != 0;
    SV *d1 = Tarq_sv_newmortal();
    SV *d2 = Tarq_sv_newmortal();
    const regexp *r = ReANY(rx);
    Tarq_pv_pretty(d1, RX_WRAPPED(rx) + r->text_offset, RX_WRAPLEN(rx) - r->text_offset - 1, 60, RE_COLOR(0),
                   RE_COLOR(1), 0x8003 | (rx_utf8 ? 0x100 : 0));
    Tarq_pv_pretty(d2, start, (STRLEN)(end - start), 60, RE_COLOR(0), RE_COLOR(1), 0x8003 | (utf8 ? 0x100 : 0));
    TarqIO_printf(Tarq_TarqIO_stderr(), "%s%s REx%s %s against %s\n", RE_COLOR(4), blurb, RE_COLOR(5), SvPVX(d1),
                  SvPVX(d2));
    if (utf8 || rx_utf8)
        TarqIO_printf(Tarq_TarqIO_stderr(), "UTF-8 %s%s%s...\n", rx_utf8 ? "pattern" : "",
                      rx_utf8 && utf8 ? " and " : "", utf8 ? "string" : "");
}

/* The position prefix of a trace line: the text just before the position
 * (what this try consumed in its own colour), and up to 10 characters
 * after it, padded so the bar lines up. */
static void S_dump_exec_pos(const char *locinput, const regex_node *scan, const char *loc_regeol,
                            const char *loc_bostr, const char *loc_reg_starttry, bool utf8)
{
    const bool coloured = *RE_COLOR(0) || *RE_COLOR(2) || *RE_COLOR(4);
    const int taill = coloured ? 10 : 7;
    const SSize_t r = loc_regeol - locinput;
    const SSize_t p = locinput - loc_bostr;
    SSize_t l = p;
    const SSize_t cap = taill + 5 - (r < taill ? r : taill);
    if (cap < l)
        l = cap;
    if (utf8)
        while (l < p && UTF8_IS_CONTINUATION(*(locinput - l)))
            l++;
    SSize_t l0 = l - (locinput - loc_reg_starttry);
    if (l0 < 0)
        l0 = 0;
    if (l0 > l)
        l0 = l;
    const U32 fl = (utf8 && NODE_OP(scan) != CANY) ? 0x8100 : 0x8000;
    SV *d0 = Tarq_sv_newmortal(), *d1 = Tarq_sv_newmortal(), *d2 = Tarq_sv_newmortal();
    Tarq_pv_pretty(d0, locinput - l, (STRLEN)l0, 60, RE_COLOR(4), RE_COLOR(5), fl);
    Tarq_pv_pretty(d1, locinput - l + l0, (STRLEN)(l - l0), 60, RE_COLOR(2), RE_COLOR(3), fl);
    Tarq_pv_pretty(d2, locinput, (STRLEN)r, 10, RE_COLOR(0), RE_COLOR(1), fl);
    const int n0 = (int)SvCUR(d0), n1 = (int)SvCUR(d1), n2 = (int)SvCUR(d2);
    const int fill = n0 + n1 + n2 > 19 ? 0 : 19 - (n0 + n1 + n2);
    TarqIO_printf(Tarq_TarqIO_stderr(), "%4ld <%.*s%.*s%s%.*s>%*s|", (long)p, n0, SvPVX(d0), n1, SvPVX(d1),
                  coloured ? "" : "> <", n2, SvPVX(d2), fill, "");
}
#endif

/* ---- the matcher ------------------------------------------------------------------- */


/* Is the character before loc a word character, and the one at it? */
static bool S_word_boundary(const regex_node *scan, const char *loc, bool *locale_used)
{
    const char *const beg = RS.subject_begin;
    const char *const end = RS.subject_end;
    const bool loc_mode = NODE_OP(scan) == BOUNDL || NODE_OP(scan) == NBOUNDL;
    bool before, at;
    if (loc_mode)
        *locale_used = true;
    if (RS.subject_utf8) {
        if (loc == beg) {
            before = false;
        } else {
            char *b = S_reghop3((char *)loc, -1, beg);
            STRLEN l;
            UV c = S_decode(b, end, &l, 0);
            if (loc_mode)
                before = S_lc_word(c, b, end);
            else
                before = c < 0x80 ? S_ascii_word((U8)c) : S_utf8_word(b, end);
        }
        if (loc >= end) {
            at = false;
        } else {
            STRLEN l;
            UV c = S_decode(loc, end, &l, 0);
            if (loc_mode)
                at = S_lc_word(c, loc, end);
            else
                at = c < 0x80 ? S_ascii_word((U8)c) : S_utf8_word(loc, end);
        }
    } else {
        const U8 pb = loc == beg ? '\n' : (U8)loc[-1];
        const U8 pc = loc < end ? (U8)*loc : '\n';
        if (loc_mode) {
            before = S_locale_word(pb);
            at = S_locale_word(pc);
        } else {
            before = S_ascii_word(pb);
            at = S_ascii_word(pc);
        }
    }
    return before != at;
}

static inline bool S_zero_width(const regex_node *body) { return REG_ZERO_WIDTH(body); }

/* Does the assertion node hold at loc? */
static bool S_assertion_holds(const regex_node *n, const char *loc, const reginfo *ri, bool *locale_used)
{
    const char *const beg = RS.subject_begin, *const end = RS.subject_end;
    switch (NODE_OP(n)) {
    case BOUNDL:
        S_tainted();
        /* FALLTHROUGH */
    case BOUND:
        return S_word_boundary(n, loc, locale_used);
    case NBOUNDL:
        S_tainted();
        /* FALLTHROUGH */
    case NBOUND:
        return !S_word_boundary(n, loc, locale_used);
    case BOL:
    case SBOL:
        return loc == beg;
    case MBOL:
        return loc == beg || (loc[-1] == '\n' && loc < end);
    case EOL:
    case SEOL:
        return (loc >= end || *loc == '\n') && end - loc <= 1;
    case MEOL:
        return loc >= end || *loc == '\n';
    case EOS:
        return loc == end;
    case GPOS:
        return loc == ri->ganch;
    default:
        return false;
    }
}

/* The next-character hint of a quantifier: the first character the
 * continuation at text must start with (both case forms), when it starts
 * with a literal after nodes that do not move.  *c1 and *c2 get
 * NEXT_CHAR_ANY without one. */
static void S_next_char_hint(const regex_node *text, bool for_curlym, const regmatch_state *call_top, I32 *c1,
                             I32 *c2)
{
    (void)call_top;
    *c1 = *c2 = NEXT_CHAR_ANY;
    if (!text)
        return;
    const U8 k = REG_KIND(NODE_OP(text));
    auto skippable = [](const regex_node *n) {
        const U8 t = NODE_OP(n);
        const U8 kk = REG_KIND(t);
        return t == OPEN || t == CLOSE || t == EVAL || t == SUSPEND || t == IFMATCH || t == PLUS || t == MINMOD ||
               t == KEEPS || kk == VERB || (kk == CURLY && ARG1(n) > 0);
    };
    if (!(k == EXACT || k == REF || skippable(text)))
        return;
    while (text && skippable(text)) {
        const U8 t = NODE_OP(text);
        if (t == SUSPEND || REG_KIND(t) == CURLY)
            text = text + 2;
        else if (t == PLUS)
            text = text + 1;
        else if (t == IFMATCH)
            text = text->flags ? Tarq_regnext((regex_node *)text) : text + 2;
        else
            text = NEXT_OFF(text) ? text + NEXT_OFF(text) : NULL;
    }
    if (!text || REG_KIND(NODE_OP(text)) != EXACT)
        return;
    const U8 t = NODE_OP(text);
    const U8 *s = (const U8 *)STRING(text);
    if (!for_curlym && (RS.match_flags & MATCH_PATTERN_UTF8)) {
        STRLEN l;
        UV c = S_decode((const char *)s, (const char *)s + STR_LEN(text), &l, 0);
        *c1 = *c2 = (I32)c;
        /* a folded literal can start with any character that folds to
         * its first: no hint */
        if (t == EXACTF)
            *c1 = *c2 = NEXT_CHAR_ANY;
        return;
    }
    /* (the Kelvin sign or the long s of a UTF-8 subject can stand for a
     * folded k or s) */
    if (t == EXACTF && RS.subject_utf8 && ((s[0] | 0x20) == 'k' || (s[0] | 0x20) == 's'))
        return;
    *c1 = s[0];
    if (t == EXACTF)
        *c2 = TQ_fold[s[0]];
    else if (t == EXACTFL)
        *c2 = TQ_fold_locale[s[0]];
    else
        *c2 = s[0];
}

/* Does the character at loc pass the hint test? */
static inline __attribute__((always_inline)) bool S_hint_ok(const char *loc, I32 c1, I32 c2, bool bytewise)
{
    if (loc >= RS.subject_end)
        return false;
    I32 c;
    if (RS.subject_utf8 && !bytewise) {
        STRLEN l;
        c = (I32)S_decode(loc, RS.subject_end, &l, 0);
    } else {
        c = (U8)*loc;
    }
    return c == c1 || c == c2;
}

/* The byte at p, or 0 at and after the end of the subject. */
static inline I32 NEXTCHR(const char *p) { return p < RS.subject_end ? (I32)(U8)*p : 0; }
#define AT_END(p) ((p) >= RS.subject_end)

/* Sets group g after a simple quantifier matched n times: the last
 * character before locinput, or unset when n is 0. */
#define SETGROUP(g, n)                                                                       \
    do {                                                                                     \
        if (g) {                                                                             \
            if ((n) > 0) {                                                                   \
                RS.regoffs[g].start = S_back1(locinput, RS.subject_begin) - RS.subject_begin; \
                RS.regoffs[g].end = locinput - RS.subject_begin;                             \
                *RS.reglastcloseparen = (g);                                                 \
            } else {                                                                         \
                RS.regoffs[g].end = -1;                                                      \
            }                                                                                \
        }                                                                                    \
    } while (0)

/* Unwinds the save stack to a recorded index (the captures and code-block
 * locals of an attempt that failed). */
static inline void S_unwind_to(I32 ix)
{
#if RE_DEBUGGING
    if (RE_TRACING(RE_TRACE_STATE) && TQ_savestack_ix > ix)
        TarqIO_printf(Tarq_TarqIO_stderr(), "  Clearing an EVAL scope, savestack=%ld..%ld\n", (long)ix,
                      (long)TQ_savestack_ix);
#endif
    if (TQ_savestack_ix > ix)
        Tarq_leave_scope(ix);
}

/* The same unwinding after a success: the value of $^R that the code
 * blocks of the part unwound left stays the value of $^R. */
static void S_unwind_keeping_result(I32 ix)
{
    SV *const result = TQ_replgv ? GvSV(TQ_replgv) : NULL;
    if (!result) {
        S_unwind_to(ix);
        return;
    }
    SvREFCNT_inc(result);
    S_unwind_to(ix);
    SV *const now = GvSV(TQ_replgv);
    if (now && now != result)
        Tarq_sv_setsv_flags(now, result, 0);
    SvREFCNT_dec(result);
}

/* Records the save-stack index for a later S_unwind_to. */
static inline I32 S_undo_point(void)
{
#if RE_DEBUGGING
    if (RE_TRACING(RE_TRACE_STATE))
        TarqIO_printf(Tarq_TarqIO_stderr(), "  Setting an EVAL scope, savestack=%ld\n", (long)TQ_savestack_ix);
#endif
    return TQ_savestack_ix;
}

/* A verb's name, or NULL for a verb without one. */
static inline SV *S_verb_name(const regexp *rex, const regex_node *scan)
{
    return scan->flags ? NULL : (SV *)rex->compiled->slots->ptrs[ARG(scan)];
}

/* The pattern a pattern-returning code block's value stands for: a
 * compiled pattern (a reference to one, one itself, or a value that holds
 * one as qr magic) is run as a light copy; anything else is compiled from
 * its text and, unless the value is temporary, read-only or magical,
 * kept on it as qr magic so that the same unchanged value is not compiled
 * again.  The reference returned belongs to the save stack (it goes when
 * the match unwinds past this point).  Can die (compile errors). */
static REGEXP *S_pattern_of_value(SV *ret)
{
    REGEXP *re = NULL;
    SV *sv = ret;
    if (SvROK(sv)) {
        SV *const ref = SvRV(sv);
        if (SvTYPE(ref) == SVt_REGEXP) {
            re = (REGEXP *)ref;
        } else if (SvTYPE(ref) >= SVt_PVMG && SvMAGIC(ref)) {
            MAGIC *const mg = Tarq_mg_find(ref, 'r');
            if (mg)
                re = (REGEXP *)mg->mg_obj;
        }
    } else if (SvTYPE(sv) == SVt_REGEXP) {
        re = (REGEXP *)sv;
    } else if (SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv)) {
        if (SvGMAGICAL(sv)) {
            /* a magical value may read differently each time */
            Tarq_sv_unmagic(sv, 'r');
        } else {
            MAGIC *const mg = Tarq_mg_find(sv, 'r');
            if (mg)
                re = (REGEXP *)mg->mg_obj;
        }
    }
    if (re) {
        re = Tarq_reg_temp_copy(NULL, re);
    } else {
        SV *pat = sv;
        if (SvUTF8(sv) && S_under_bytes()) {
            STRLEN len;
            const char *const t = SvPV_const(sv, len);
            pat = Tarq_sv_2mortal(Tarq_newSVpvn_flags(t, len, 0));
        }
        /* code blocks in the text are allowed where the statement is
         * under the regex-eval hint */
        const U32 max_open = RS.max_open_paren;
        const I32 interp = TQ_reginterp_cnt;
        if (TQ_curcop && (TQ_curcop->hints & 0x200000))
            TQ_reginterp_cnt = I32_MAX;
        /* what the compile leaves as temporaries (the code blocks' own
         * compile units among them) goes now, not inside a block of the
         * new pattern, whose pad it would take with it */
        Tarq_push_scope();
        SAVETMPS;
        re = Tarq_pregcomp(pat, 0);
        FREETMPS;
        Tarq_pop_scope();
        TQ_reginterp_cnt = interp;
        RS.max_open_paren = max_open;
        if (!(SvFLAGS(sv) & (SVs_TEMP | SVs_PADTMP | SVf_READONLY | SVs_GMG)))
            Tarq_sv_magic(sv, (SV *)re, 'r', NULL, 0);
    }
    Tarq_save_pushptr(re, SAVEt_FREESV);
    return re;
}

/* The count of a quantifier's maximum, unbounded for REG_INFTY. */
static inline SSize_t S_max_count(U16 m) { return m == REG_INFTY ? REPEAT_UNLIMITED : (SSize_t)m; }

/* ---- reading the subject for a trie ---------------------------------------------- */

/* The id of a character in a trie: bytes through the byte map, wider
 * characters through the wide-character map (0 when it has none). */
static inline U32 S_trie_char_id(const trie_data *trie, HV *wide, UV c)
{
    if (c < 256)
        return trie->byte_map[c];
    if (!wide)
        return 0;
    const U32 key = (U32)c;
    SV **svp = (SV **)Tarq_hv_common_key_len(wide, (const char *)&key, (I32)sizeof key, HV_FETCH_JUST_SV, NULL, 0);
    return svp && *svp ? (U32)SvIV(*svp) : 0;
}

/* How a trie reads the subject: bytes, UTF-8 characters, folded UTF-8
 * characters, or bytes folded to UTF-8 characters. */
enum class TrieRead { bytes, chars, folded_chars, folded_bytes };

static inline TrieRead S_trie_read_mode(U8 literal_type, bool utf8_target, bool pattern_utf8)
{
    if (literal_type == EXACT)
        return utf8_target ? TrieRead::chars : TrieRead::bytes;
    if (utf8_target)
        return TrieRead::folded_chars;
    return pattern_utf8 ? TrieRead::folded_bytes : TrieRead::bytes;
}

/* A folded character waiting to be read, and the rest of its fold. */
struct TrieFold {
    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN len, at;
};

/* Reads the next character of the subject at *posp in the trie's mode:
 * its code point in *cp; *posp moves past the subject character when its
 * fold is read (the characters of a fold of several come one by one from
 * fold).  Returns 0 at the end (nothing read), else 1. */
static inline int S_trie_read(TrieRead mode, const char **posp, const char *end, TrieFold *fold, UV *cp)
{
    STRLEN l;
    if (fold->at < fold->len) {
        *cp = S_decode((const char *)fold->buf + fold->at, (const char *)fold->buf + fold->len, &l, 0);
        fold->at += l ? l : 1;
        return 1;
    }
    const char *pos = *posp;
    if (pos >= end) {
        *cp = 0;
        return 0;
    }
    switch (mode) {
    case TrieRead::bytes:
        *cp = (U8)*pos;
        *posp = pos + 1;
        return 1;
    case TrieRead::chars:
        *cp = S_decode(pos, end, &l, 0);
        if (*cp == NOT_A_CHAR)
            *cp = (U8)*pos;
        *posp = pos + (l ? l : 1);
        return 1;
    case TrieRead::folded_chars:
    case TrieRead::folded_bytes: {
        UV c;
        if (mode == TrieRead::folded_chars) {
            c = S_decode(pos, end, &l, 0);
            if (c == NOT_A_CHAR)
                c = (U8)*pos;
        } else {
            c = (U8)*pos;
            l = 1;
        }
        *posp = pos + l;
        fold->len = 0;
        Tarq_to_uni_fold(c, fold->buf, &fold->len);
        fold->at = 0;
        *cp = S_decode((const char *)fold->buf, (const char *)fold->buf + fold->len, &l, 0);
        fold->at = l ? l : 1;
        return 1;
    }
    }
    return 1;
}

/* Runs the program from node prog_start at input_pos.  Returns 1 on a
 * match (input_pos then at its end, the captures set) and 0 otherwise.
 * Every state, capture save and scope it makes lies on the save stack
 * above its entry index and is undone before it returns.  Can die (code
 * blocks, malformed UTF-8 in a class test, the engine's panics). */
/* The flags of the UTF-8 decoder for the subject's characters compared
 * with a literal: strict when utf8 warnings are on (looked up at the
 * first such comparison of an exec). */
constexpr U32 DECODE_FLAGS_UNKNOWN = ~(U32)0;
static inline U32 S_decode_flags(reginfo *ri)
{
    if (TQ_UNLIKELY(ri->decode_flags == DECODE_FLAGS_UNKNOWN))
        ri->decode_flags = Tarq_ckwarn(WARN_UTF8) ? 0 : 0x69;
    return ri->decode_flags;
}

static I32 S_regmatch(reginfo *reginfo, regex_node *prog_start)
{
    /* the pattern whose program runs: another one while a pattern a
     * code block returned runs */
    REGEXP *rx = reginfo->rx;
    regexp *rex = ReANY(rx);
    regexp *const top_rex = rex;
    const bool utf8_target = RS.subject_utf8;
    bool pattern_utf8 = (RS.match_flags & MATCH_PATTERN_UTF8) != 0;
    const bool cutgroup_seen = (rex->engine_flags & ENGf_CUT_GROUP_SEEN) != 0;
    char *const begin = RS.subject_begin;

    regmatch_state *st;
    regmatch_state *yes_state = NULL;  /* the newest state waiting for success */
    regmatch_state *mark_state = NULL; /* the newest MARKPOINT */
    regmatch_state *cur_curlyx = NULL; /* the innermost CURLYX loop */
    regmatch_state *call_top = NULL;   /* the innermost sub-pattern call */
    U32 stall_count = 0;               /* calls in a row that did not move */
    const U32 stall_limit = rex->ncaptures > 333 ? rex->ncaptures * 3 : 1000;
    int depth = 0;                     /* states pushed and not popped */
    int logical = 0;                   /* cond_mode */
    bool sw = false;                   /* cond_result */
    bool minmod = false;               /* lazy_pending */
    U32 lastopen = 0;                  /* newest_open */
    bool no_final = false;             /* unwind_to_success */
    bool do_cutgroup = false;          /* cutgroup_pending */
    SV *sv_err = NULL;                 /* fail_name */
    SV *sv_yes_mark = NULL;            /* mark_name_now */
    SV *popmark = NULL;                /* skip_target */
    I32 result = 0;
    I32 state_num;
    regex_node *scan, *next;
    char *locinput;
    I32 nextchr;
    /* scratch of the node handlers */
    I32 n;
    STRLEN ln;
    const char *s;
    char *e;
    SSize_t count;
    REGEXP *call_target = NULL;        /* the pattern a call runs, and where */
    regex_node *call_start = NULL;

#if RE_DEBUGGING
    S_dbg = S_re_debug_flags();
    if (RE_TRACING(RE_TRACE_OPTIMISE) && RE_EXEC_TRACING())
        TarqIO_printf(Tarq_TarqIO_stderr(), "regmatch start\n");
    SV *const dsv = Tarq_sv_newmortal();
#endif

    /* The states of this call start after the record that is current, so
     * a nested match never overwrites the states of the one running it.
     * The exec that runs this call has put the restores of both slab
     * pointers on the save stack, for a die that leaves from inside. */
    const I32 entry_save_ix = TQ_savestack_ix;
    regmatch_slab *const entry_slab = TQ_regmatch_slab;
    regmatch_state *const entry_state = TQ_regmatch_state;
    st = TQ_regmatch_state + 1;
    if (st > &TQ_regmatch_slab->states[SLAB_RECORDS - 1])
        st = S_push_slab();
    TQ_regmatch_state = st;

    locinput = RS.input_pos;
    nextchr = NEXTCHR(locinput);
    char *const first_pos = locinput;
    SV *const oreplsv = TQ_replgv ? GvSV(TQ_replgv) : NULL;

#define ST (st->u)
#define sayYES goto yes
#define sayNO goto no
#define sayNO_SILENT goto no_silent
#define CACHEsayNO                                                      \
    do {                                                                \
        if (ST.whilem.cache_bit)                                        \
            RS.whilem_cache[ST.whilem.cache_byte] |= ST.whilem.cache_bit; \
        sayNO;                                                          \
    } while (0)
#define PUSH_STATE_GOTO(state, node) \
    do {                             \
        scan = (node);               \
        st->resume = (state);        \
        goto push_state;             \
    } while (0)
#define PUSH_YES_STATE_GOTO(state, node) \
    do {                                 \
        scan = (node);                   \
        st->resume = (state);            \
        goto push_yes_state;             \
    } while (0)
/* Does reaching the end of group g end the running sub-pattern call? */
#define CALL_ENDS_AT(g) (call_top && call_top->u.call.target_group && call_top->u.call.target_group == (U32)(g))
#define NEXT_CHAR() (locinput += utf8_target ? S_char_len(locinput, RS.subject_end) : 1, nextchr = NEXTCHR(locinput))

    scan = prog_start;
    while (scan) {
#if RE_DEBUGGING
        if (RE_EXEC_TRACING()) {
            const regex_node *nx = Tarq_regnext(scan);
            Tarq_regprop(rx, dsv, scan);
            S_dump_exec_pos(locinput, scan, RS.subject_end, begin, RS.try_start, utf8_target);
            TarqIO_printf(Tarq_TarqIO_stderr(), "%3ld:%*s%s(%ld)\n", (long)(scan - rex->compiled->nodes), depth * 2,
                          "", SvPVX(dsv),
                          (REG_KIND(NODE_OP(scan)) == END || !nx) ? 0L : (long)(nx - rex->compiled->nodes));
        }
#endif
        next = NEXT_OFF(scan) ? scan + NEXT_OFF(scan) : NULL;
        state_num = NODE_OP(scan);

    reenter_switch:
        switch (state_num) {

        /* ---- positions ---- */
        case BOL:
        case SBOL:
            if (locinput != begin)
                sayNO;
            break;
        case MBOL:
            if (locinput == begin || (locinput[-1] == '\n' && !AT_END(locinput)))
                break;
            sayNO;
        case EOL:
        case SEOL:
            if ((nextchr == '\n' || (nextchr == 0 && AT_END(locinput))) && RS.subject_end - locinput <= 1)
                break;
            sayNO;
        case MEOL:
            if (nextchr == '\n' || (nextchr == 0 && AT_END(locinput)))
                break;
            sayNO;
        case EOS:
            if (locinput == RS.subject_end)
                break;
            sayNO;
        case GPOS:
            if (locinput == reginfo->ganch)
                break;
            sayNO;
        case BOUNDL:
        case NBOUNDL:
            S_tainted();
            /* FALLTHROUGH */
        case BOUND:
        case NBOUND: {
            bool loc_used = false;
            const bool b = S_word_boundary(scan, locinput, &loc_used);
            if ((state_num == BOUND || state_num == BOUNDL) != b)
                sayNO;
            break;
        }
        case NOTHING:
        case TAIL:
        case BACK:
            break;
        case MINMOD:
            minmod = true;
            break;
        case LOGICAL:
            logical = scan->flags;
            break;
        case OPFAIL:
            sayNO;

        /* ---- single characters ---- */
        case REG_ANY:
            if (AT_END(locinput) || nextchr == '\n')
                sayNO;
            if (utf8_target) {
                if (locinput + UTF8SKIP(locinput) > RS.subject_end)
                    sayNO;
                locinput += UTF8SKIP(locinput);
                nextchr = NEXTCHR(locinput);
            } else {
                nextchr = NEXTCHR(++locinput);
            }
            break;
        case SANY:
            if (AT_END(locinput))
                sayNO;
            if (utf8_target) {
                if (locinput + UTF8SKIP(locinput) > RS.subject_end)
                    sayNO;
                locinput += UTF8SKIP(locinput);
                nextchr = NEXTCHR(locinput);
            } else {
                nextchr = NEXTCHR(++locinput);
            }
            break;
        case CANY:
            if (AT_END(locinput))
                sayNO;
            nextchr = NEXTCHR(++locinput);
            break;
        case ALNUML:
        case SPACEL:
        case DIGITL:
            S_tainted();
            /* FALLTHROUGH */
        case ALNUM:
        case SPACE:
        case DIGIT: {
            if (!nextchr)
                sayNO;
            bool ok;
            const U8 c = (U8)nextchr;
            if (utf8_target && c >= 0x80) {
                STRLEN l;
                const UV uv = S_decode(locinput, RS.subject_end, &l, 0);
                switch (state_num) {
                case ALNUM: ok = S_utf8_word(locinput, RS.subject_end); break;
                case ALNUML: ok = S_lc_word(uv, locinput, RS.subject_end); break;
                case SPACE: ok = S_uni_space(uv); break;
                case SPACEL: ok = uv < 0x100 ? isspace((int)uv) != 0 : S_uni_space(uv); break;
                case DIGIT: ok = S_utf8_digit(locinput, RS.subject_end); break;
                default: ok = uv < 0x100 ? isdigit((int)uv) != 0 : S_utf8_digit(locinput, RS.subject_end); break;
                }
            } else {
                switch (state_num) {
                case ALNUM: ok = S_ascii_word(c); break;
                case ALNUML: ok = S_locale_word(c); break;
                case SPACE: ok = S_ascii_space(c); break;
                case SPACEL: ok = isspace(c) != 0; break;
                case DIGIT: ok = S_ascii_digit(c); break;
                default: ok = isdigit(c) != 0; break;
                }
            }
            if (!ok)
                sayNO;
            NEXT_CHAR();
            break;
        }
        case NALNUML:
        case NSPACEL:
        case NDIGITL:
            S_tainted();
            /* FALLTHROUGH */
        case NALNUM:
        case NSPACE:
        case NDIGIT: {
            if (AT_END(locinput))
                sayNO;
            bool ok;
            const U8 c = (U8)nextchr;
            if (utf8_target && c >= 0x80) {
                STRLEN l;
                const UV uv = S_decode(locinput, RS.subject_end, &l, 0);
                switch (state_num) {
                case NALNUM: ok = S_utf8_word(locinput, RS.subject_end); break;
                case NALNUML: ok = S_lc_word(uv, locinput, RS.subject_end); break;
                case NSPACE: ok = S_uni_space(uv); break;
                case NSPACEL: ok = uv < 0x100 ? isspace((int)uv) != 0 : S_uni_space(uv); break;
                case NDIGIT: ok = S_utf8_digit(locinput, RS.subject_end); break;
                default: ok = uv < 0x100 ? isdigit((int)uv) != 0 : S_utf8_digit(locinput, RS.subject_end); break;
                }
            } else {
                switch (state_num) {
                case NALNUM: ok = S_ascii_word(c); break;
                case NALNUML: ok = S_locale_word(c); break;
                case NSPACE: ok = S_ascii_space(c); break;
                case NSPACEL: ok = isspace(c) != 0; break;
                case NDIGIT: ok = S_ascii_digit(c); break;
                default: ok = isdigit(c) != 0; break;
                }
            }
            if (ok)
                sayNO;
            NEXT_CHAR();
            break;
        }
        case ANYOF: {
            if (AT_END(locinput))
                sayNO;
            if (!utf8_target && S_class_bytes_plain(scan)) {
                if (!CLASS_TEST(CLASS_BITMAP(scan), (U8)nextchr))
                    sayNO;
                nextchr = NEXTCHR(++locinput);
                break;
            }
            ST.anyof.way = 0;
            ST.anyof.tried = 0;
            const STRLEN len = S_class_match(rx, scan, (const U8 *)locinput, (STRLEN)(RS.subject_end - locinput),
                                             utf8_target, &ST.anyof.way, &ST.anyof.tried);
            if (!len)
                sayNO;
            if (ST.anyof.way == CLASS_NO_MORE_WAYS) {
                locinput += len;
                nextchr = NEXTCHR(locinput);
                break;
            }
            /* a multi-character fold or the one character: the other
             * ways are tried when what follows fails */
            ST.anyof.node = scan;
            ST.anyof.paren_high = *RS.reglastparen;
            ST.anyof.undo_ix = S_undo_point();
            RS.input_pos = locinput + len;
            PUSH_STATE_GOTO(ANYOF_next, next);
        }
        case ANYOF_next:
            sayYES;
        case ANYOF_next_fail: {
            S_unwind_to(ST.anyof.undo_ix);
            for (U32 p = *RS.reglastparen; p > ST.anyof.paren_high; p--)
                RS.regoffs[p].end = -1;
            *RS.reglastparen = ST.anyof.paren_high;
            if (ST.anyof.way != CLASS_NO_MORE_WAYS)
                ST.anyof.way++;
            const STRLEN len = S_class_match(rx, ST.anyof.node, (const U8 *)locinput,
                                             (STRLEN)(RS.subject_end - locinput), utf8_target, &ST.anyof.way,
                                             &ST.anyof.tried);
            if (!len)
                sayNO_SILENT;
            RS.input_pos = locinput + len;
            PUSH_STATE_GOTO(ANYOF_next, Tarq_regnext(ST.anyof.node));
        }
        case CLUMP:
            if (AT_END(locinput))
                sayNO;
            if (nextchr == '\r' && locinput + 1 < RS.subject_end && locinput[1] == '\n') {
                locinput += 2;
            } else if (!utf8_target) {
                locinput++;
            } else {
                e = S_clump(locinput, RS.subject_end);
                if (!e)
                    sayNO;
                locinput = e;
            }
            nextchr = NEXTCHR(locinput);
            break;
        case LNBREAK:
        case VERTWS:
        case HORIZWS: {
            const U8 c = (U8)nextchr;
            const char *const end = RS.subject_end;
            ln = 0;
            if (AT_END(locinput))
                sayNO;
            if (state_num == HORIZWS) {
                if (c == '\t' || c == ' ')
                    ln = 1;
                else if (!utf8_target)
                    ln = c == 0xA0;
                else if (c == 0xC2 && end - locinput >= 2 && (U8)locinput[1] == 0xA0)
                    ln = 2;
                else if (end - locinput >= 3) {
                    const U8 b1 = (U8)locinput[1], b2 = (U8)locinput[2];
                    if ((c == 0xE1 && b1 == 0x9A && b2 == 0x80) || (c == 0xE1 && b1 == 0xA0 && b2 == 0x8E) ||
                        (c == 0xE2 && b1 == 0x80 && (b2 <= 0x8A || b2 == 0xAF)) || (c == 0xE2 && b1 == 0x81 && b2 == 0x9F) ||
                        (c == 0xE3 && b1 == 0x80 && b2 == 0x80))
                        ln = 3;
                }
            } else {
                if (state_num == LNBREAK && c == '\r')
                    ln = locinput + 1 < end && locinput[1] == '\n' ? 2 : 1;
                else if (c >= 10 && c <= 13)
                    ln = 1;
                else if (!utf8_target)
                    ln = c == 0x85;
                else if (c == 0xC2 && end - locinput >= 2 && (U8)locinput[1] == 0x85)
                    ln = 2;
                else if (c == 0xE2 && end - locinput >= 3 && (U8)locinput[1] == 0x80 &&
                         ((U8)locinput[2] == 0xA8 || (U8)locinput[2] == 0xA9))
                    ln = 3;
            }
            if (!ln)
                sayNO;
            locinput += ln;
            nextchr = NEXTCHR(locinput);
            break;
        }
        case NVERTWS:
        case NHORIZWS: {
            if (AT_END(locinput))
                sayNO;
            STRLEN l = 1;
            const UV c = utf8_target ? S_decode(locinput, RS.subject_end, &l, 0) : (UV)(U8)nextchr;
            bool t;
            if (state_num == NVERTWS)
                t = (c >= 10 && c <= 13) || c == 0x85 || c == 0x2028 || c == 0x2029;
            else
                t = c == '\t' || c == ' ' || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
                    c == 0x202F || c == 0x205F || c == 0x3000;
            if (t)
                sayNO;
            locinput += utf8_target ? l : 1;
            nextchr = NEXTCHR(locinput);
            break;
        }

        /* ---- literals ---- */
        case EXACT:
            s = STRING(scan);
            ln = STR_LEN(scan);
            if (utf8_target != pattern_utf8) {
                const char *const se = s + ln;
                char *l = locinput;
                if (utf8_target) {
                    /* a byte pattern against UTF-8 characters */
                    while (s < se) {
                        if (l >= RS.subject_end)
                            sayNO;
                        STRLEN ul;
                        if (S_decode(l, RS.subject_end, &ul, S_decode_flags(reginfo)) != (U8)*s)
                            sayNO;
                        l += ul;
                        s++;
                    }
                } else {
                    /* UTF-8 pattern characters against bytes */
                    while (s < se) {
                        if (l >= RS.subject_end)
                            sayNO;
                        STRLEN ul;
                        if (S_decode(s, se, &ul, S_decode_flags(reginfo)) != (U8)*l)
                            sayNO;
                        s += ul;
                        l++;
                    }
                }
                locinput = l;
                nextchr = NEXTCHR(locinput);
                break;
            }
            if ((U8)*s != (U8)nextchr)
                sayNO;
            if ((STRLEN)(RS.subject_end - locinput) < ln)
                sayNO;
            if (ln > 1 && memcmp(s, locinput, ln) != 0)
                sayNO;
            locinput += ln;
            nextchr = NEXTCHR(locinput);
            break;
        case EXACTFL:
            S_tainted();
            /* FALLTHROUGH */
        case EXACTF:
            s = STRING(scan);
            ln = STR_LEN(scan);
            if (utf8_target || pattern_utf8) {
                if (!S_fold_equal(s, ln, pattern_utf8, locinput, RS.subject_end, utf8_target, &e))
                    sayNO;
                locinput = e;
                nextchr = NEXTCHR(locinput);
                break;
            }
            if ((U8)*s != (U8)nextchr &&
                (U8)*s != (state_num == EXACTF ? TQ_fold[(U8)nextchr] : TQ_fold_locale[(U8)nextchr]))
                sayNO;
            if ((STRLEN)(RS.subject_end - locinput) < ln)
                sayNO;
            if (ln > 1 && (state_num == EXACTF ? Tarq_ibcmp(s, locinput, ln) : Tarq_ibcmp_locale(s, locinput, ln)))
                sayNO;
            locinput += ln;
            nextchr = NEXTCHR(locinput);
            break;
        case FOLDCHAR: {
            const UV want = ARG(scan);
            if (!AT_END(locinput)) {
                UV have = (UV)-1;
                STRLEN hl = 0;
                if (utf8_target && RS.subject_end - locinput >= 2) {
                    const U8 b0 = (U8)locinput[0], b1 = (U8)locinput[1];
                    if (b0 == 0xC3 && b1 == 0x9F)
                        have = 223;
                    else if (b0 == 0xCE && b1 == 0x90)
                        have = 912;
                    else if (b0 == 0xCE && b1 == 0xB0)
                        have = 944;
                    hl = 2;
                } else if (!utf8_target && nextchr == 0xDF) {
                    have = 223;
                    hl = 1;
                }
                if (have == want) {
                    locinput += hl;
                    nextchr = NEXTCHR(locinput);
                    break;
                }
            }
            if (want == 223 && !utf8_target && !pattern_utf8)
                sayNO;
            U8 folded[UTF8_MAXBYTES_CASE + 1];
            STRLEN fl;
            Tarq_to_uni_fold(want, folded, &fl);
            if (!S_fold_equal((const char *)folded, fl, true, locinput, RS.subject_end, utf8_target, &e))
                sayNO;
            locinput = e;
            nextchr = NEXTCHR(locinput);
            break;
        }

        /* ---- back references ---- */
        case NREF:
        case NREFF:
        case NREFFL:
            n = S_reg_check_named_buff_matched(rex, scan);
            if (!n)
                sayNO;
            goto do_ref;
        case REF:
        case REFF:
        case REFFL:
            n = (I32)ARG(scan);
        do_ref:
            if (state_num == REFFL || state_num == NREFFL)
                S_tainted();
            RS.iter_left = RS.iter_budget;
            if ((U32)n > *RS.reglastparen || RS.regoffs[n].start == -1)
                sayNO;
            if (RS.regoffs[n].start == RS.regoffs[n].end)
                break;
            s = begin + RS.regoffs[n].start;
            ln = (STRLEN)(RS.regoffs[n].end - RS.regoffs[n].start);
            if (state_num != REF && state_num != NREF && utf8_target) {
                /* folded comparison character by character (the group is
                 * subject text, so both sides are UTF-8) */
                if (!S_fold_equal(s, ln, true, locinput, RS.subject_end, true, &e))
                    sayNO;
                locinput = e;
                nextchr = NEXTCHR(locinput);
                break;
            }
            if ((U8)*s != (U8)nextchr &&
                (state_num == REF || state_num == NREF ||
                 (U8)*s != ((state_num == REFF || state_num == NREFF) ? TQ_fold : TQ_fold_locale)[(U8)nextchr]))
                sayNO;
            if ((STRLEN)(RS.subject_end - locinput) < ln)
                sayNO;
            if (ln > 1 && (state_num == REF || state_num == NREF
                               ? memcmp(s, locinput, ln) != 0
                               : ((state_num == REFF || state_num == NREFF) ? Tarq_ibcmp(s, locinput, ln)
                                                                            : Tarq_ibcmp_locale(s, locinput, ln)) != 0))
                sayNO;
            locinput += ln;
            nextchr = NEXTCHR(locinput);
            break;

        /* ---- groups ---- */
        case OPEN:
            n = (I32)ARG(scan);
            RS.paren_starts[n] = locinput;
            if ((U32)n > RS.max_open_paren)
                RS.max_open_paren = (U32)n;
            lastopen = (U32)n;
            break;
        case CLOSE:
            n = (I32)ARG(scan);
            RS.regoffs[n].start = RS.paren_starts[n] - begin;
            RS.regoffs[n].end = locinput - begin;
            if ((U32)n > *RS.reglastparen)
                *RS.reglastparen = (U32)n;
            *RS.reglastcloseparen = (U32)n;
            if (call_top && call_top->u.call.target_group == (U32)n)
                goto end_of_call;
            break;
        case ACCEPT:
            if (ARG(scan)) {
                for (regex_node *cursor = scan; cursor && NODE_OP(cursor) != END; cursor = Tarq_regnext(cursor)) {
                    if (NODE_OP(cursor) != CLOSE)
                        continue;
                    n = (I32)ARG(cursor);
                    if ((U32)n <= lastopen) {
                        RS.regoffs[n].start = RS.paren_starts[n] - begin;
                        RS.regoffs[n].end = locinput - begin;
                        if ((U32)n > *RS.reglastparen)
                            *RS.reglastparen = (U32)n;
                        *RS.reglastcloseparen = (U32)n;
                        if ((U32)n == ARG(scan) || (call_top && call_top->u.call.target_group == (U32)n))
                            break;
                    }
                }
            }
            goto fake_end;

        /* ---- conditions ---- */
        case GROUPP:
            n = (I32)ARG(scan);
            sw = (U32)n <= *RS.reglastparen && RS.regoffs[n].end != -1;
            break;
        case NGROUPP:
            sw = S_reg_check_named_buff_matched(rex, scan) > 0;
            break;
        case INSUBP:
            sw = call_top && (ARG(scan) == 0 || ARG(scan) == call_top->u.call.target_group);
            break;
        case DEFINEP:
            sw = false;
            break;
        case IFTHEN:
            RS.iter_left = RS.iter_budget;
            if (sw) {
                next = scan + 2;
            } else {
                next = ARG(scan) ? scan + ARG(scan) : NULL;
                if (next && NODE_OP(next) == IFTHEN)
                    next = next + 2;
            }
            break;
        case LONGJMP:
            next = ARG(scan) ? scan + ARG(scan) : NULL;
            break;

        /* ---- the end ---- */
        case END:
        fake_end:
            if (call_top)
                goto end_of_call;
            if (locinput < reginfo->end_floor) {
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(),
                                  "%sMatch possible, but length=%ld is smaller than requested=%ld, failing!%s\n",
                                  RE_COLOR(4), (long)(locinput - RS.try_start),
                                  (long)(reginfo->end_floor - RS.try_start), RE_COLOR(5));
#endif
                sayNO_SILENT;
            }
            RS.input_pos = locinput;
            sayYES;
        case SUCCEED:
            /* a lookbehind's body ends where the lookbehind stands: a fold
             * of several characters can make it run past that */
            if (yes_state && yes_state->resume == IFMATCH_A && NODE_OP(yes_state->u.ifmatch.assert_node) != SUSPEND &&
                yes_state->u.ifmatch.assert_node->flags && locinput != yes_state->state_pos)
                sayNO;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %ssubpattern success...%s\n", 32 + 2 * depth, "",
                              RE_COLOR(4), RE_COLOR(5));
#endif
            RS.input_pos = locinput;
            sayYES;

        /* ---- alternation ---- */
        case BRANCHJ:
            next = ARG(scan) ? scan + ARG(scan) : NULL;
            ST.branch.next_alt = next;
            scan = scan + 2;
            goto do_branch;
        case BRANCH:
            ST.branch.next_alt = next;
            scan = scan + 1;
        do_branch:
            ST.branch.paren_high = *RS.reglastparen;
            ST.branch.undo_ix = S_undo_point();
            RS.input_pos = locinput;
            if (cutgroup_seen)
                PUSH_YES_STATE_GOTO(BRANCH_next, scan);
            PUSH_STATE_GOTO(BRANCH_next, scan);
        case BRANCH_next:
            sayYES;
        case BRANCH_next_fail:
            if (do_cutgroup) {
                do_cutgroup = false;
                no_final = false;
            }
            S_unwind_to(ST.branch.undo_ix);
            for (U32 p = *RS.reglastparen; p > ST.branch.paren_high; p--)
                RS.regoffs[p].end = -1;
            *RS.reglastparen = ST.branch.paren_high;
            scan = ST.branch.next_alt;
            if (scan && (NODE_OP(scan) == BRANCH || NODE_OP(scan) == BRANCHJ))
                continue;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sBRANCH failed...%s\n", 32 + 2 * depth, "", RE_COLOR(4),
                              RE_COLOR(5));
#endif
            sayNO_SILENT;

        /* ---- lookaround and atomic groups ---- */
        case UNLESSM:
            ST.ifmatch.want_match = 0;
            goto do_ifmatch;
        case IFMATCH:
            ST.ifmatch.want_match = 1;
        do_ifmatch:
            if (scan->flags) {
                /* a lookbehind: the body starts that many characters back */
                if (utf8_target)
                    e = S_reghopmaybe3(locinput, -(SSize_t)scan->flags, begin);
                else
                    e = locinput - begin >= (SSize_t)scan->flags ? locinput - scan->flags : NULL;
                if (!e) {
                    if (logical) {
                        logical = 0;
                        sw = 1 - ST.ifmatch.want_match;
                    } else if (ST.ifmatch.want_match) {
                        sayNO;
                    }
                    next = ARG(scan) ? scan + ARG(scan) : NULL;
                    break;
                }
            } else {
                e = locinput;
            }
            goto do_assertion;
        case SUSPEND:
            ST.ifmatch.want_match = 1;
            e = locinput;
        do_assertion:
            RS.input_pos = e;
            ST.ifmatch.assert_node = scan;
            ST.ifmatch.cond_mode = logical;
            logical = 0;
            PUSH_YES_STATE_GOTO(IFMATCH_A, scan + 2);
        case IFMATCH_A_fail:
            ST.ifmatch.want_match = !ST.ifmatch.want_match;
            /* FALLTHROUGH */
        case IFMATCH_A:
            if (ST.ifmatch.cond_mode)
                sw = ST.ifmatch.want_match != 0;
            else if (!ST.ifmatch.want_match)
                sayNO;
            if (NODE_OP(ST.ifmatch.assert_node) == SUSPEND) {
                locinput = RS.input_pos;
            } else {
                locinput = st->state_pos;
                RS.input_pos = locinput;
            }
            nextchr = NEXTCHR(locinput);
            scan = ARG(ST.ifmatch.assert_node) ? ST.ifmatch.assert_node + ARG(ST.ifmatch.assert_node) : NULL;
            continue;

        /* ---- backtracking verbs ---- */
        case COMMIT:
            reginfo->cutpoint = RS.subject_end;
            /* FALLTHROUGH */
        case PRUNE:
            RS.input_pos = locinput;
            if (!scan->flags)
                sv_yes_mark = sv_err = S_verb_name(rex, scan);
            PUSH_STATE_GOTO(COMMIT_next, next);
        case COMMIT_next_fail:
            no_final = true;
            sayNO;
        case MARKPOINT:
            ST.mark.prior_mark = mark_state;
            ST.mark.label = sv_yes_mark = sv_err = S_verb_name(rex, scan);
            mark_state = st;
            ST.mark.label_pos = RS.input_pos = locinput;
            PUSH_YES_STATE_GOTO(MARKPOINT_next, next);
        case MARKPOINT_next:
            mark_state = ST.mark.prior_mark;
            sayYES;
        case MARKPOINT_next_fail:
            if (popmark && ST.mark.label && Tarq_sv_eq(ST.mark.label, popmark)) {
                if (ST.mark.label_pos > first_pos)
                    reginfo->cutpoint = utf8_target ? S_reghopmaybe3(ST.mark.label_pos, -1, begin)
                                                    : (ST.mark.label_pos > begin ? ST.mark.label_pos - 1 : NULL);
                popmark = NULL;
                sv_err = ST.mark.label;
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %ssetting cutpoint to mark:%s...%s\n", 32 + 2 * depth,
                                  "", RE_COLOR(4), SvPV_nolen(sv_err), RE_COLOR(5));
#endif
            }
            mark_state = ST.mark.prior_mark;
            sv_yes_mark = mark_state ? mark_state->u.mark.label : NULL;
            sayNO;
        case SKIP:
            if (scan->flags) {
                RS.input_pos = locinput;
                ST.mark.label = NULL;
                ST.mark.label_pos = locinput;
                PUSH_STATE_GOTO(SKIP_next, next);
            } else {
                SV *const name = S_verb_name(rex, scan);
                regmatch_state *cur = mark_state;
                while (cur && !(cur->u.mark.label && Tarq_sv_eq(cur->u.mark.label, name)))
                    cur = cur->u.mark.prior_mark;
                if (!cur)
                    break; /* no such mark: the verb is ignored */
                ST.mark.label = name;
                ST.mark.label_pos = locinput;
                RS.input_pos = locinput;
                PUSH_STATE_GOTO(SKIP_next, next);
            }
        case SKIP_next_fail:
            if (ST.mark.label) {
                no_final = true;
                popmark = ST.mark.label;
            } else {
                if (ST.mark.label_pos > first_pos)
                    reginfo->cutpoint = utf8_target ? S_reghopmaybe3(ST.mark.label_pos, -1, begin)
                                                    : (ST.mark.label_pos > begin ? ST.mark.label_pos - 1 : NULL);
                if (mark_state)
                    sv_err = mark_state->u.mark.label;
                no_final = true;
            }
            sayNO;
        case CUTGROUP:
            sv_yes_mark = ST.mark.label = S_verb_name(rex, scan);
            RS.input_pos = locinput;
            PUSH_STATE_GOTO(CUTGROUP_next, next);
        case CUTGROUP_next_fail:
            do_cutgroup = true;
            no_final = true;
            if (ST.mark.label)
                sv_err = ST.mark.label;
            sayNO;
        case KEEPS:
            ST.keeper.saved_start = RS.regoffs[0].start;
            RS.input_pos = locinput;
            RS.regoffs[0].start = locinput - begin;
            PUSH_STATE_GOTO(KEEPS_next, next);
        case KEEPS_next_fail:
            RS.regoffs[0].start = ST.keeper.saved_start;
            sayNO_SILENT;

        /* ---- general loops: CURLYX and WHILEM ---- */
        case CURLYX: {
            if (next && NODE_OP(next - 1) == NOTHING)
                next += ARG(next);
            if (utf8_target && !minmod && ARG2(scan) == REG_INFTY && NODE_OP(scan + 2) == ANYOF &&
                next && NODE_OP(next - 1) == WHILEM && Tarq_regnext(scan + 2) == next - 1 &&
                S_class_varies(scan + 2, true) && !(rex->extflags & RXf_EVAL_SEEN) &&
                !(rex->engine_flags & ENGf_VERB_ARG_SEEN)) {
                /* a class that can match a fold string, repeated: where no
                 * fold string leads past its run of single characters the
                 * loop is that run, backed off one character at a time */
                SSize_t run_count;
                char *run_end;
                if (S_class_plain_run(rx, scan + 2, locinput, RS.subject_end, &run_count, &run_end)) {
                    if (run_count < (SSize_t)ARG1(scan))
                        sayNO;
                    ST.curly.group = 0;
                    ST.curly.min_count = ARG1(scan);
                    ST.curly.max_count = REPEAT_UNLIMITED;
                    ST.curly.body = scan + 2;
                    ST.curly.continuation = next;
                    ST.curly.iterations = run_count;
                    S_next_char_hint(next, false, call_top, &ST.curly.hint_first, &ST.curly.hint_second);
                    locinput = RS.input_pos = run_end;
                    nextchr = NEXTCHR(locinput);
                    ST.curly.undo_ix = S_undo_point();
                    goto curly_try_B_max;
                }
            }
            U32 floor = scan->flags;
            if (*RS.reglastparen < floor)
                floor = *RS.reglastparen;
            ST.curlyx.save_floor = floor;
            ST.curlyx.prior_loop = cur_curlyx;
            ST.curlyx.undo_ix = S_undo_point();
            ST.curlyx.min_count = ARG1(scan);
            ST.curlyx.max_count = S_max_count(ARG2(scan));
            ST.curlyx.body = scan + 2;
            ST.curlyx.continuation = next;
            ST.curlyx.lazy = minmod;
            minmod = false;
            ST.curlyx.iterations = -1;
            ST.curlyx.last_pos = NULL;
            cur_curlyx = st;
            RS.input_pos = locinput;
            PUSH_YES_STATE_GOTO(CURLYX_end, next - 1);
        }
        case CURLYX_end:
            cur_curlyx = ST.curlyx.prior_loop;
            sayYES;
        case CURLYX_end_fail:
            if (ST.curlyx.undo_ix < TQ_savestack_ix)
                S_unwind_to(ST.curlyx.undo_ix);
            cur_curlyx = ST.curlyx.prior_loop;
            sayNO;

        case WHILEM: {
            regmatch_state *const loop = cur_curlyx;
            const SSize_t iter = ++loop->u.curlyx.iterations;
            ST.whilem.prior_last_pos = loop->u.curlyx.last_pos;
            ST.whilem.cache_byte = 0;
            ST.whilem.cache_bit = 0;
            RS.input_pos = locinput;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  whilem: matched %ld out of %ld..%ld\n", 32 + 2 * depth, "",
                              (long)iter, (long)loop->u.curlyx.min_count,
                              (long)(loop->u.curlyx.max_count == REPEAT_UNLIMITED ? REG_INFTY
                                                                                   : loop->u.curlyx.max_count));
#endif
            if (iter < loop->u.curlyx.min_count) {
                loop->u.curlyx.last_pos = locinput;
                PUSH_STATE_GOTO(WHILEM_A_pre, loop->u.curlyx.body);
            }
            if (locinput == loop->u.curlyx.last_pos) {
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  whilem: empty match detected, trying continuation...\n",
                                  32 + 2 * depth, "");
#endif
                goto do_whilem_B_max;
            }
            if (scan->flags) {
                /* the super-linear cache: after a budget of iterations
                 * proportional to the subject, each (loop, position)
                 * pair fails at most once */
                const SSize_t slots = scan->flags >> 4;
                if (!RS.iter_budget) {
                    const size_t len = (size_t)(RS.subject_end - begin) + 1;
                    const size_t cap = (size_t)REPEAT_UNLIMITED;
                    RS.iter_budget = slots && len > cap / (size_t)slots ? REPEAT_UNLIMITED : (SSize_t)(len * (size_t)slots);
                    RS.iter_left = RS.iter_budget;
                }
                if (RS.iter_left-- == 0) {
                    const size_t size = ((size_t)RS.iter_budget + 7) / 8;
                    if (RS.whilem_cache) {
                        if (RS.cache_size < size) {
                            RS.whilem_cache = (char *)Tarq_safesysrealloc(RS.whilem_cache, size);
                            RS.cache_size = size;
                        }
                        memset(RS.whilem_cache, 0, RS.cache_size);
                    } else {
                        RS.whilem_cache = (char *)Tarq_safesyscalloc(size, 1);
                        RS.cache_size = size;
                    }
#if RE_DEBUGGING
                    if (RE_EXEC_TRACING())
                        TarqIO_printf(Tarq_TarqIO_stderr(),
                                      "%swhilem: Detected a super-linear match, switching on caching%s...\n",
                                      RE_COLOR(4), RE_COLOR(5));
#endif
                }
                if (RS.iter_left < 0) {
                    const size_t bit = (size_t)((scan->flags & 0xF) - 1) + (size_t)(locinput - begin) * (size_t)slots;
                    const size_t byte = bit / 8;
                    const I32 mask = 1 << (bit % 8);
                    if (byte < RS.cache_size) {
                        if (RS.whilem_cache[byte] & mask) {
#if RE_DEBUGGING
                            if (RE_EXEC_TRACING())
                                TarqIO_printf(Tarq_TarqIO_stderr(),
                                              "%*s  whilem: (cache) already tried at this position...\n",
                                              32 + 2 * depth, "");
#endif
                            sayNO;
                        }
                        ST.whilem.cache_byte = (SSize_t)byte;
                        ST.whilem.cache_bit = mask;
                    }
                }
            }
            if (loop->u.curlyx.lazy) {
                ST.whilem.loop = loop;
                cur_curlyx = loop->u.curlyx.prior_loop;
                ST.whilem.paren_save = S_regcppush((I32)loop->u.curlyx.save_floor);
                ST.whilem.undo_ix = S_undo_point();
                PUSH_YES_STATE_GOTO(WHILEM_B_min, loop->u.curlyx.continuation);
            }
            if (iter >= loop->u.curlyx.max_count)
                goto do_whilem_B_max;
            ST.whilem.paren_save = S_regcppush((I32)loop->u.curlyx.save_floor);
            loop->u.curlyx.last_pos = locinput;
            ST.whilem.undo_ix = S_undo_point();
            PUSH_STATE_GOTO(WHILEM_A_max, loop->u.curlyx.body);
        }
        case WHILEM_A_min_fail:
            S_unwind_to(ST.whilem.undo_ix);
            S_regcppop(rex);
            /* FALLTHROUGH */
        case WHILEM_A_pre_fail:
            cur_curlyx->u.curlyx.last_pos = ST.whilem.prior_last_pos;
            cur_curlyx->u.curlyx.iterations--;
            CACHEsayNO;
        case WHILEM_A_max_fail:
            S_unwind_to(ST.whilem.undo_ix);
            S_regcppop(rex);
            RS.input_pos = locinput;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  whilem: failed, trying continuation...\n", 32 + 2 * depth,
                              "");
#endif
        do_whilem_B_max:
            if (cur_curlyx->u.curlyx.iterations >= REG_INFTY && Tarq_ckwarn(WARN_REGEXP) &&
                !(RS.match_flags & MATCH_LOOP_WARNED)) {
                RS.match_flags |= MATCH_LOOP_WARNED;
                Tarq_warner(WARN_REGEXP, "%s limit (%d) exceeded", "Complex regular subexpression recursion",
                            REG_INFTY - 1);
            }
            ST.whilem.loop = cur_curlyx;
            cur_curlyx = cur_curlyx->u.curlyx.prior_loop;
            PUSH_YES_STATE_GOTO(WHILEM_B_max, ST.whilem.loop->u.curlyx.continuation);
        case WHILEM_B_min:
        case WHILEM_B_max:
            cur_curlyx = ST.whilem.loop;
            sayYES;
        case WHILEM_B_max_fail:
            cur_curlyx = ST.whilem.loop;
            cur_curlyx->u.curlyx.last_pos = ST.whilem.prior_last_pos;
            cur_curlyx->u.curlyx.iterations--;
            CACHEsayNO;
        case WHILEM_B_min_fail:
            cur_curlyx = ST.whilem.loop;
            S_unwind_to(ST.whilem.undo_ix);
            S_regcppop(rex);
            if (cur_curlyx->u.curlyx.iterations >= cur_curlyx->u.curlyx.max_count) {
                if (cur_curlyx->u.curlyx.iterations >= REG_INFTY && Tarq_ckwarn(WARN_REGEXP) &&
                    !(RS.match_flags & MATCH_LOOP_WARNED)) {
                    RS.match_flags |= MATCH_LOOP_WARNED;
                    Tarq_warner(WARN_REGEXP, "%s limit (%d) exceeded", "Complex regular subexpression recursion",
                                REG_INFTY - 1);
                }
                cur_curlyx->u.curlyx.iterations--;
                CACHEsayNO;
            }
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  trying longer...\n", 32 + 2 * depth, "");
#endif
            RS.input_pos = locinput;
            cur_curlyx->u.curlyx.last_pos = locinput;
            ST.whilem.paren_save = S_regcppush((I32)cur_curlyx->u.curlyx.save_floor);
            ST.whilem.undo_ix = S_undo_point();
            PUSH_STATE_GOTO(WHILEM_A_min, cur_curlyx->u.curlyx.body);

        /* ---- loops of a fixed-length item: CURLYM ---- */
        case CURLYM:
            ST.curlym.quant_node = scan;
            if (scan->flags) {
                n = scan->flags;
                if ((U32)n > RS.max_open_paren)
                    RS.max_open_paren = (U32)n;
                if ((U32)n > *RS.reglastparen)
                    *RS.reglastparen = (U32)n;
                ST.curlym.body = (scan + 2) + NEXT_OFF(scan + 2);
            } else {
                ST.curlym.body = scan + 2;
            }
            ST.curlym.continuation = next;
            ST.curlym.item_len = 0;
            ST.curlym.iterations = 0;
            ST.curlym.lazy = minmod;
            minmod = false;
            ST.curlym.hint_first = ST.curlym.hint_second = NEXT_CHAR_UNSET;
            ST.curlym.undo_ix = S_undo_point();
            if (ST.curlym.lazy ? ARG1(scan) : ARG2(scan))
                goto curlym_do_A;
            goto curlym_do_B;
        curlym_do_A:
            RS.input_pos = locinput;
            PUSH_YES_STATE_GOTO(CURLYM_A, ST.curlym.body);
        case CURLYM_A: {
            const regex_node *q = ST.curlym.quant_node;
            locinput = st->state_pos;
            ST.curlym.iterations++;
            if (ST.curlym.iterations == 1) {
                ST.curlym.item_len = utf8_target ? (SSize_t)Tarq_utf8_length((const U8 *)locinput, (const U8 *)RS.input_pos)
                                                 : RS.input_pos - locinput;
                if (ST.curlym.item_len == 0)
                    ST.curlym.iterations = ST.curlym.lazy ? ARG1(q) : ARG2(q);
            }
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  CURLYM now matched %ld times, len=%ld...\n", 32 + 2 * depth,
                              "", (long)ST.curlym.iterations, (long)ST.curlym.item_len);
#endif
            locinput = RS.input_pos;
            nextchr = NEXTCHR(locinput);
            if (q->flags && CALL_ENDS_AT(q->flags))
                goto end_of_call;
            const U16 limit = ST.curlym.lazy ? ARG1(q) : ARG2(q);
            /* an unbounded loop of an item that matched nothing stops */
            if ((limit == REG_INFTY && ST.curlym.item_len > 0) || ST.curlym.iterations < limit)
                goto curlym_do_A;
            goto curlym_do_B;
        }
        case CURLYM_A_fail:
            S_unwind_to(ST.curlym.undo_ix);
            if (ST.curlym.lazy || ST.curlym.iterations < ARG1(ST.curlym.quant_node) ||
                (ST.curlym.quant_node->flags && CALL_ENDS_AT(ST.curlym.quant_node->flags)))
                sayNO;
        curlym_do_B:
            RS.input_pos = locinput;
            if (ST.curlym.hint_first == NEXT_CHAR_UNSET)
                S_next_char_hint(ST.curlym.continuation, true, call_top, &ST.curlym.hint_first, &ST.curlym.hint_second);
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  CURLYM trying tail with matches=%ld...\n", 32 + 2 * depth,
                              "", (long)ST.curlym.iterations);
#endif
            if (ST.curlym.hint_first != NEXT_CHAR_ANY &&
                !S_hint_ok(locinput, ST.curlym.hint_first, ST.curlym.hint_second, true)) {
#if RE_DEBUGGING
                if (RE_TRACING(RE_TRACE_OPTIMISE))
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  CURLYM Fast bail c1=%ld c2=%ld\n", 32 + 2 * depth, "",
                                  (long)ST.curlym.hint_first, (long)ST.curlym.hint_second);
#endif
                goto curlym_B_fail_body;
            }
            if (ST.curlym.quant_node->flags) {
                n = ST.curlym.quant_node->flags;
                if (ST.curlym.iterations) {
                    e = utf8_target ? S_reghop3(locinput, -ST.curlym.item_len, begin) : locinput - ST.curlym.item_len;
                    RS.regoffs[n].start = e - begin;
                    RS.regoffs[n].end = locinput - begin;
                } else {
                    RS.regoffs[n].end = -1;
                }
                if (CALL_ENDS_AT(n)) {
                    if (ST.curlym.iterations)
                        goto end_of_call;
                    sayNO;
                }
            }
            PUSH_STATE_GOTO(CURLYM_B, ST.curlym.continuation);
        case CURLYM_B_fail:
        curlym_B_fail_body:
            S_unwind_to(ST.curlym.undo_ix);
            if (ST.curlym.lazy) {
                const U16 mx = ARG2(ST.curlym.quant_node);
                if (mx != REG_INFTY && ST.curlym.iterations == mx)
                    sayNO;
                goto curlym_do_A;
            }
            if (ST.curlym.iterations == ARG1(ST.curlym.quant_node))
                sayNO;
            ST.curlym.iterations--;
            locinput = utf8_target ? S_reghop3(locinput, -ST.curlym.item_len, begin) : locinput - ST.curlym.item_len;
            nextchr = NEXTCHR(locinput);
            goto curlym_do_B;

        /* ---- loops of one character: STAR, PLUS, CURLY, CURLYN ---- */
        case CURLYN:
            ST.curly.group = scan->flags;
            if (ST.curly.group > RS.max_open_paren)
                RS.max_open_paren = ST.curly.group;
            if (ST.curly.group > *RS.reglastparen)
                *RS.reglastparen = ST.curly.group;
            ST.curly.min_count = ARG1(scan);
            ST.curly.max_count = S_max_count(ARG2(scan));
            if (CALL_ENDS_AT(ST.curly.group))
                ST.curly.min_count = ST.curly.max_count = 1;
            ST.curly.body = Tarq_regnext(scan + 2);
            goto repeat;
        case CURLY:
            ST.curly.group = 0;
            ST.curly.min_count = ARG1(scan);
            ST.curly.max_count = S_max_count(ARG2(scan));
            ST.curly.body = scan + 2;
            goto repeat;
        case PLUS:
            ST.curly.group = 0;
            ST.curly.min_count = 1;
            ST.curly.max_count = REPEAT_UNLIMITED;
            ST.curly.body = scan + 1;
            goto repeat;
        case STAR:
            ST.curly.group = 0;
            ST.curly.min_count = 0;
            ST.curly.max_count = REPEAT_UNLIMITED;
            ST.curly.body = scan + 1;
        repeat:
            if (ST.curly.min_count > ST.curly.max_count)
                sayNO;
            ST.curly.continuation = next;
            RS.input_pos = locinput;
            if (S_zero_width(ST.curly.body)) {
                /* an assertion repeated: it holds here any number of
                 * times or not at all */
                bool lu = false;
                const bool holds = S_assertion_holds(ST.curly.body, locinput, reginfo, &lu);
                if (!holds && ST.curly.min_count)
                    sayNO;
                minmod = false;
                ST.curly.iterations = ST.curly.min_count = ST.curly.max_count = holds ? ST.curly.min_count : 0;
                ST.curly.hint_first = ST.curly.hint_second = NEXT_CHAR_ANY;
                ST.curly.undo_ix = S_undo_point();
                goto curly_try_B_max;
            }
            if (minmod) {
                minmod = false;
                if (ST.curly.min_count &&
                    S_regrepeat(rx, ST.curly.body, ST.curly.min_count, depth) < ST.curly.min_count)
                    sayNO;
                S_next_char_hint(next, false, call_top, &ST.curly.hint_first, &ST.curly.hint_second);
                ST.curly.iterations = ST.curly.min_count;
                locinput = RS.input_pos;
                nextchr = NEXTCHR(locinput);
                ST.curly.undo_ix = S_undo_point();
                if (ST.curly.hint_first == NEXT_CHAR_ANY)
                    goto curly_try_B_min;
                ST.curly.prior_pos = locinput;
                if (ST.curly.max_count == REPEAT_UNLIMITED) {
                    e = RS.subject_end > locinput ? RS.subject_end - 1 : locinput;
                    if (utf8_target)
                        while (e > locinput && UTF8_IS_CONTINUATION(*e))
                            e--;
                } else if (utf8_target) {
                    e = locinput;
                    for (count = ST.curly.max_count - ST.curly.min_count; count > 0 && e < RS.subject_end; count--)
                        e += S_char_len(e, RS.subject_end);
                } else {
                    e = locinput + (ST.curly.max_count - ST.curly.min_count);
                    if (e > RS.subject_end - 1)
                        e = RS.subject_end - 1;
                }
                ST.curly.scan_limit = e;
                goto curly_try_B_min_known;
            }
            ST.curly.iterations = S_regrepeat(rx, ST.curly.body, ST.curly.max_count, depth);
            if (ST.curly.iterations < ST.curly.min_count)
                sayNO;
            /* (the hint is computed once the minimum is known to match) */
            S_next_char_hint(next, false, call_top, &ST.curly.hint_first, &ST.curly.hint_second);
            locinput = RS.input_pos;
            nextchr = NEXTCHR(locinput);
            if (ST.curly.iterations > ST.curly.min_count && next && REG_KIND(NODE_OP(next)) == EOL &&
                NODE_OP(next) != MEOL) {
                /* before an end-of-line anchor only the longest run, or
                 * one less before a final newline, can succeed */
                ST.curly.min_count = ST.curly.iterations;
                if (locinput > begin && locinput[-1] == '\n' && NODE_OP(next) != EOS)
                    ST.curly.min_count--;
            }
            ST.curly.undo_ix = S_undo_point();
            goto curly_try_B_max;

        curly_try_B_min_known:
            /* the next position whose character can start the
             * continuation, the characters up to it taken by the body */
            e = locinput;
            /* (at the end of the subject the step is one byte in both
             * modes: the limit can be the end itself) */
            while (e <= ST.curly.scan_limit && !S_hint_ok(e, ST.curly.hint_first, ST.curly.hint_second, false))
                e += utf8_target && e < RS.subject_end ? S_char_len(e, RS.subject_end) : 1;
            if (e > ST.curly.scan_limit)
                sayNO;
            count = utf8_target ? (SSize_t)Tarq_utf8_length((const U8 *)ST.curly.prior_pos, (const U8 *)e)
                                : e - ST.curly.prior_pos;
            if (count > 0) {
                RS.input_pos = ST.curly.prior_pos;
                if (S_regrepeat(rx, ST.curly.body, count, depth) < count)
                    sayNO;
                ST.curly.iterations += count;
            }
            locinput = RS.input_pos = e;
            nextchr = NEXTCHR(locinput);
            SETGROUP(ST.curly.group, ST.curly.iterations);
            if (CALL_ENDS_AT(ST.curly.group))
                goto end_of_call;
            PUSH_STATE_GOTO(CURLY_B_min_known, ST.curly.continuation);
        case CURLY_B_min_known_fail:
            if (ST.curly.group && ST.curly.iterations)
                RS.regoffs[ST.curly.group].end = -1;
            RS.input_pos = locinput;
            S_unwind_to(ST.curly.undo_ix);
            ST.curly.prior_pos = locinput;
            if (AT_END(locinput))
                sayNO;
            locinput += utf8_target ? S_char_len(locinput, RS.subject_end) : 1;
            nextchr = NEXTCHR(locinput);
            goto curly_try_B_min_known;

        curly_try_B_min:
            SETGROUP(ST.curly.group, ST.curly.iterations);
            if (CALL_ENDS_AT(ST.curly.group))
                goto end_of_call;
            RS.input_pos = locinput;
            PUSH_STATE_GOTO(CURLY_B_min, ST.curly.continuation);
        case CURLY_B_min_fail:
            if (ST.curly.group && ST.curly.iterations)
                RS.regoffs[ST.curly.group].end = -1;
            S_unwind_to(ST.curly.undo_ix);
            RS.input_pos = locinput;
            if (ST.curly.iterations < ST.curly.max_count && S_regrepeat(rx, ST.curly.body, 1, depth) == 1) {
                ST.curly.iterations++;
                locinput = RS.input_pos;
                nextchr = NEXTCHR(locinput);
                goto curly_try_B_min;
            }
            sayNO;

        curly_try_B_max:
            if (ST.curly.hint_first != NEXT_CHAR_ANY &&
                !S_hint_ok(locinput, ST.curly.hint_first, ST.curly.hint_second, false))
                goto curly_B_max_fail_body;
            SETGROUP(ST.curly.group, ST.curly.iterations);
            if (CALL_ENDS_AT(ST.curly.group))
                goto end_of_call;
            RS.input_pos = locinput;
            PUSH_STATE_GOTO(CURLY_B_max, ST.curly.continuation);
        case CURLY_B_max_fail:
            if (ST.curly.group && ST.curly.iterations)
                RS.regoffs[ST.curly.group].end = -1;
        curly_B_max_fail_body:
            S_unwind_to(ST.curly.undo_ix);
            if (--ST.curly.iterations < ST.curly.min_count)
                sayNO;
            locinput = S_back1(locinput, begin);
            RS.input_pos = locinput;
            nextchr = NEXTCHR(locinput);
            goto curly_try_B_max;

        /* ---- code blocks ---- */
        case EVAL: {
            /* a code block: its ops run with its own pad, seeing the match
             * so far through $& ... and pos() */
            const reg_slot_table *const slots = rex->compiled->slots;
            const U32 slot = ARG(scan);
            OP *const first_op = (OP *)slots->ptrs[slot];
            AV *const pad = (AV *)slots->ptrs[slot + 2];
            if (call_top && locinput == call_top->state_pos) {
                if (++stall_count > stall_limit)
                    Tarq_croak("EVAL without pos change exceeded limit in regex");
            } else {
                stall_count = 0;
            }
            const SSize_t saved_sp = TQ_stack_sp - TQ_stack_base; /* the block's ops may move the stack */
            OP *const saved_op = TQ_op;
            COP *const saved_cop = TQ_curcop;
            AV *const saved_comppad = TQ_comppad;
            SV **const saved_curpad = TQ_curpad;
            char *const saved_end = RS.subject_end;
#if RE_DEBUGGING
            if (RE_TRACING(RE_TRACE_STATE))
                TarqIO_printf(Tarq_TarqIO_stderr(), "  re_eval 0x%lx\n", (unsigned long)PTR2UV(first_op));
#endif
            TQ_op = first_op;
            TQ_comppad = pad && SvTYPE(pad) == SVt_PVAV ? pad : NULL;
            TQ_curpad = TQ_comppad ? AvARRAY(TQ_comppad) : NULL;
            RS.regoffs[0].end = locinput - begin;
            if (RS.pos_magic)
                RS.pos_magic->mg_len = (I32)(locinput - begin);
            if (sv_yes_mark) {
                SV *const mark_var = Tarq_get_sv("REGMARK", GV_ADD);
                if (mark_var)
                    Tarq_sv_setsv_flags(mark_var, sv_yes_mark, SV_GMAGIC);
            }
            Tarq_cstack_check();
            (void)TQ_runops();
            SV *const ret = TQ_stack_sp > TQ_stack_base + saved_sp ? *TQ_stack_sp : &TQ_sv_undef;
            TQ_stack_sp = TQ_stack_base + saved_sp;
            TQ_op = saved_op;
            TQ_comppad = saved_comppad;
            TQ_curpad = saved_curpad;
            RS.subject_end = saved_end;
            TQ_curcop = saved_cop;
            if (logical == 2) {
                /* the value is a pattern to run here */
                logical = 0;
                REGEXP *const called = S_pattern_of_value(ret);
                ST.call.target_group = 0;
                regexp *const cr = ReANY(called);
                if (cr->extflags & RXf_COPY_DONE) {
                    Tarq_safesysfree(cr->subbeg);
                    cr->extflags &= ~RXf_COPY_DONE;
                }
                cr->subbeg = rex->subbeg;
                cr->sublen = rex->sublen;
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    S_debug_start_match(called, utf8_target, locinput, RS.subject_end, "Matching embedded");
#endif
                if (cr->ncaptures >= RS.paren_starts_size) {
                    const size_t size = (size_t)cr->ncaptures * 3 / 2 + 3;
                    if (size > SIZE_MAX / sizeof(char *))
                        Tarq_croak("%s", "panic: memory wrap");
                    RS.paren_starts = (char **)Tarq_safesysrealloc(RS.paren_starts, size * sizeof(char *));
                    RS.paren_starts_size = (U32)size;
                }
                /* its groups start unset; its $& starts here */
                for (U32 i = 1; i <= cr->ncaptures; i++)
                    cr->offs[i].start = cr->offs[i].end = -1;
                cr->offs[0].start = locinput - begin;
                cr->offs[0].end = -1;
                call_target = called;
                call_start = cr->compiled->nodes + 1;
                goto start_call;
            }
            if (logical) {
                logical = 0;
                sw = ret && (SvPOK(ret) ? SvCUR(ret) > 1 || (SvCUR(ret) == 1 && *SvPVX(ret) != '0')
                                        : SvIOK(ret) ? SvIVX(ret) != 0
                                        : SvNOK(ret) ? SvNVX(ret) != 0.0
                                                     : Tarq_sv_2bool(ret));
            } else {
                Tarq_sv_setsv_flags(Tarq_save_scalar(TQ_replgv), ret, SV_GMAGIC);
            }
            break;
        }

        /* ---- sub-pattern calls ---- */
        case GOSUB:
        case GOSTART: {
            /* a recursion into a group (GOSUB) or the whole pattern
             * (GOSTART, group 0) */
            const U32 group = NODE_OP(scan) == GOSUB ? ARG(scan) : 0;
            if (call_top && locinput == call_top->state_pos) {
                if (call_top->u.call.target_group == group)
                    Tarq_croak("Infinite recursion in regex");
                if (++stall_count > stall_limit)
                    Tarq_croak("Pattern subroutine nesting without pos change exceeded limit in regex");
            } else {
                stall_count = 0;
            }
            ST.call.target_group = group;
            call_target = rx;
            call_start = NODE_OP(scan) == GOSUB ? scan + ARG2L(scan) : rex->compiled->nodes + 1;
        }
        start_call: {
            /* the caller's groups are saved whole; the called program
             * works on the offsets of its own pattern */
            regexp *const cr = ReANY(call_target);
            ST.call.paren_save = S_regcppush(0);
            ST.call.undo_ix = S_undo_point();
            RS.regoffs = cr->offs;
            RS.reglastparen = &cr->lastparen;
            RS.reglastcloseparen = &cr->lastcloseparen;
            cr->lastparen = 0;
            cr->lastcloseparen = 0;
            RS.input_pos = locinput;
            RS.max_open_paren = 0;
            RS.iter_budget = 0;
            const U32 flags_before = RS.match_flags;
            if (SvUTF8(call_target))
                RS.match_flags |= MATCH_PATTERN_UTF8;
            else
                RS.match_flags &= ~MATCH_PATTERN_UTF8;
            pattern_utf8 = (RS.match_flags & MATCH_PATTERN_UTF8) != 0;
            ST.call.utf8_toggle = flags_before ^ RS.match_flags;
            ST.call.prior_regexp = rx;
            ST.call.prior_loop = cur_curlyx;
            if (RS.eval_scope_set)
                RS.eval_curpm->pmregex = call_target;
            rx = call_target;
            rex = cr;
            cur_curlyx = NULL;
            ST.call.continuation = next;
            ST.call.prior_call = call_top;
            call_top = st;
            PUSH_YES_STATE_GOTO(EVAL_AB, call_start);
        }

        end_of_call: {
            /* the called program has matched: back to the caller's
             * pattern, groups and loop, keeping what the call did for a
             * later backtrack into it */
            regmatch_state *const caller = call_top;
            ST.call.utf8_toggle = caller->u.call.utf8_toggle;
            RS.match_flags ^= ST.call.utf8_toggle;
            pattern_utf8 = (RS.match_flags & MATCH_PATTERN_UTF8) != 0;
            ST.call.prior_regexp = rx;
            ST.call.prior_loop = cur_curlyx;
            ST.call.target_group = caller->u.call.target_group;
            ST.call.paren_save = S_regcppush(0);
            ST.call.undo_ix = S_undo_point();
            rx = caller->u.call.prior_regexp;
            rex = ReANY(rx);
            if (RS.eval_scope_set)
                RS.eval_curpm->pmregex = rx;
            cur_curlyx = caller->u.call.prior_loop;
            RS.reglastparen = &rex->lastparen;
            RS.reglastcloseparen = &rex->lastcloseparen;
            RS.input_pos = locinput;
            {
                /* the caller's groups come back from the call's own save,
                 * which stays on the save stack */
                const I32 top = TQ_savestack_ix;
                TQ_savestack_ix = caller->u.call.undo_ix;
                (void)S_regcppop(rex);
                TQ_savestack_ix = top;
            }
            ST.call.prior_call = call_top;
            call_top = caller->u.call.prior_call;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  EVAL trying tail ... %lx\n", 32 + 2 * depth, "",
                              (unsigned long)PTR2UV(call_top));
#endif
            if (stall_count)
                stall_count--;
            PUSH_YES_STATE_GOTO(EVAL_AB, caller->u.call.continuation);
        }
        case EVAL_AB:
            /* the rest of the match after a call (or after its end)
             * succeeded */
            RS.match_flags ^= ST.call.utf8_toggle;
            pattern_utf8 = (RS.match_flags & MATCH_PATTERN_UTF8) != 0;
            rx = ST.call.prior_regexp;
            rex = ReANY(rx);
            if (RS.eval_scope_set)
                RS.eval_curpm->pmregex = rx;
            if (ST.call.paren_save < TQ_savestack_ix)
                S_unwind_keeping_result(ST.call.paren_save);
            call_top = ST.call.prior_call;
            cur_curlyx = ST.call.prior_loop;
            RS.regoffs = rex->offs;
            RS.reglastparen = &rex->lastparen;
            RS.reglastcloseparen = &rex->lastcloseparen;
            RS.iter_budget = 0;
            if (stall_count)
                stall_count--;
            sayYES;
        case EVAL_AB_fail:
            RS.match_flags ^= ST.call.utf8_toggle;
            pattern_utf8 = (RS.match_flags & MATCH_PATTERN_UTF8) != 0;
            rx = ST.call.prior_regexp;
            rex = ReANY(rx);
            if (RS.eval_scope_set)
                RS.eval_curpm->pmregex = rx;
            RS.reglastparen = &rex->lastparen;
            RS.reglastcloseparen = &rex->lastcloseparen;
            RS.input_pos = locinput;
            S_unwind_to(ST.call.undo_ix);
            (void)S_regcppop(rex);
            call_top = ST.call.prior_call;
            cur_curlyx = ST.call.prior_loop;
            RS.iter_budget = 0;
            if (stall_count)
                stall_count--;
            sayNO_SILENT;

        /* ---- tries: alternations of literals ---- */
        case TRIEC:
            /* the bytes that can start a word, copied into the node */
            if ((scan->flags == EXACT || !utf8_target) && !CLASS_TEST(TRIE_BITMAP(scan), (U8)nextchr)) {
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sfailed to match trie start class...%s\n",
                                  32 + 2 * depth, "", RE_COLOR(4), RE_COLOR(5));
#endif
                sayNO_SILENT;
            }
            /* FALLTHROUGH */
        case TRIE: {
            const reg_slot_table *const slots = rex->compiled->slots;
            const trie_data *const trie = (const trie_data *)slots->ptrs[ARG(scan)];
            HV *const wide = (HV *)slots->ptrs[ARG(scan) + 1];
            const TrieRead mode = S_trie_read_mode(scan->flags, utf8_target, pattern_utf8);
            if (trie->first_bytes && mode != TrieRead::folded_chars &&
                !CLASS_TEST(trie->first_bytes, (U8)nextchr)) {
                if (trie->state_tab[trie->entry_state].accepts_word) {
#if RE_DEBUGGING
                    if (RE_EXEC_TRACING())
                        TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %smatched empty string...%s\n", 32 + 2 * depth, "",
                                      RE_COLOR(4), RE_COLOR(5));
#endif
                    break;
                }
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sfailed to match trie start class...%s\n",
                                  32 + 2 * depth, "", RE_COLOR(4), RE_COLOR(5));
#endif
                sayNO_SILENT;
            }
            /* one walk collects every word that matches here; a word
             * ending inside the fold of a subject character is no match */
            trie_accept small[8];
            trie_accept *acc = small;
            U32 acc_count = 0, acc_room = 8;
            U32 state = trie->entry_state;
            const char *uc = locinput;
            TrieFold fold;
            fold.len = fold.at = 0;
            while (state) {
                U32 w = trie->state_tab[state].accepts_word;
                if (w && fold.at >= fold.len) {
                    for (; w; w = trie->dup_chain ? trie->dup_chain[w] : 0) {
                        if (acc_count == acc_room) {
                            trie_accept *const bigger = (trie_accept *)Tarq_safesysmalloc(2 * acc_room * sizeof(trie_accept));
                            memcpy(bigger, acc, acc_count * sizeof(trie_accept));
                            if (acc != small)
                                Tarq_safesysfree(acc);
                            acc = bigger;
                            acc_room *= 2;
                        }
                        acc[acc_count].stop_pos = (char *)uc;
                        acc[acc_count].word_id = (U16)w;
                        acc_count++;
                    }
                }
                if (!trie->state_tab[state].trans_base)
                    break;
                UV cp;
                if (!S_trie_read(mode, &uc, RS.subject_end, &fold, &cp))
                    break;
                const U32 id = S_trie_char_id(trie, wide, cp);
#if RE_DEBUGGING
                if (RE_TRACING(RE_TRACE_EXEC_TRIE))
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sState: %4lx Accepted: %4lx Charid:%3x CP:%4lx%s\n",
                                  32 + 2 * depth, "", RE_COLOR(4), (unsigned long)state, (unsigned long)acc_count,
                                  (unsigned)id, (unsigned long)cp, RE_COLOR(5));
#endif
                state = id ? TRIE_NEXT(trie, state, id) : 0;
            }
            if (!acc_count)
                sayNO;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sgot %ld possible matches%s\n", 32 + 2 * depth, "",
                              RE_COLOR(4), (long)acc_count, RE_COLOR(5));
#endif
            if (acc_count == 1 && !cutgroup_seen) {
                /* one word: no state to come back to */
                const U16 w = acc[0].word_id;
                locinput = acc[0].stop_pos;
                nextchr = NEXTCHR(locinput);
                if (acc != small)
                    Tarq_safesysfree(acc);
                scan = trie->word_jumps && trie->word_jumps[w] ? scan + trie->word_jumps[w] : next;
                continue;
            }
            /* the list lives until the save stack unwinds past this node */
            trie_accept *const list = (trie_accept *)Tarq_safesysmalloc(acc_count * sizeof(trie_accept));
            memcpy(list, acc, acc_count * sizeof(trie_accept));
            if (acc != small)
                Tarq_safesysfree(acc);
            Tarq_save_pushptr(list, SAVEt_FREEPV);
            ST.trie.accepts = list;
            ST.trie.accept_count = acc_count;
            ST.trie.word_jumps = trie->word_jumps;
            ST.trie.continuation = next;
            ST.trie.trie_node = scan;
            ST.trie.paren_high = *RS.reglastparen;
            ST.trie.undo_ix = S_undo_point();
            goto trie_try;
        }
        case TRIE_next:
            sayYES;
        case TRIE_next_fail:
            if (ST.trie.word_jumps) {
                /* what the last word's continuation set is undone */
                S_unwind_to(ST.trie.undo_ix);
                for (U32 p = *RS.reglastparen; p > ST.trie.paren_high; p--)
                    RS.regoffs[p].end = -1;
                *RS.reglastparen = ST.trie.paren_high;
            }
        trie_try: {
            if (do_cutgroup) {
                do_cutgroup = false;
                no_final = false;
            }
            if (ST.trie.word_jumps) {
                ST.trie.paren_high = *RS.reglastparen;
                ST.trie.undo_ix = S_undo_point();
            }
            if (!ST.trie.accept_count) {
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sTRIE failed...%s\n", 32 + 2 * depth, "", RE_COLOR(4),
                                  RE_COLOR(5));
#endif
                sayNO_SILENT;
            }
            /* the words in the order of the alternatives */
            trie_accept *const list = ST.trie.accepts;
            U32 best = 0;
            for (U32 i = 1; i < ST.trie.accept_count; i++)
                if (list[i].word_id < list[best].word_id)
                    best = i;
            const U32 last = ST.trie.accept_count - 1;
            const trie_accept chosen = list[best];
            list[best] = list[last];
            list[last] = chosen;
            ST.trie.accept_count = last;
            regex_node *const cont = ST.trie.word_jumps && ST.trie.word_jumps[chosen.word_id]
                                         ? ST.trie.trie_node + ST.trie.word_jumps[chosen.word_id]
                                         : ST.trie.continuation;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %strying alternation #%d at node #%d %s\n", 32 + 2 * depth,
                              "", RE_COLOR(4), (int)chosen.word_id, cont ? (int)(cont - rex->compiled->nodes) : -1,
                              RE_COLOR(5));
#endif
            if (!last && !cutgroup_seen) {
                /* the last word: nothing to come back to */
                locinput = chosen.stop_pos;
                nextchr = NEXTCHR(locinput);
                scan = cont;
                continue;
            }
            RS.input_pos = chosen.stop_pos;
            PUSH_YES_STATE_GOTO(TRIE_next, cont);
        }

        default:
            TarqIO_printf(Tarq_TarqIO_stderr(), "%lx %d\n", (unsigned long)PTR2UV(scan), (int)state_num);
            Tarq_croak("regexp memory corruption");
        }

        /* the node matched: on to the next */
        scan = next;
        continue;

    push_yes_state:
        ST.yes.prior_success = yes_state;
        yes_state = st;
    push_state:
#if RE_DEBUGGING
        if (RE_TRACING(RE_TRACE_STACK)) {
            regmatch_state *cur = st;
            int d = depth;
            for (; d >= 0; d--, cur--) {
                bool on_chain = false;
                for (regmatch_state *y = yes_state; y; y = y->u.yes.prior_success)
                    if (y == cur) {
                        on_chain = true;
                        break;
                    }
                TarqIO_printf(Tarq_TarqIO_stderr(), "%*s#%-3d %-10s %s\n", 34 + 2 * depth, "", d,
                              cur == st ? TQ_reg_name[st->resume] : "", on_chain ? "yes" : "");
                if (d == 0 || cur == &TQ_regmatch_slab->states[0])
                    break;
            }
        } else if (RE_TRACING(RE_TRACE_STATE)) {
            S_dump_exec_pos(locinput, scan, RS.subject_end, begin, RS.try_start, utf8_target);
            TarqIO_printf(Tarq_TarqIO_stderr(), "    %*spush %s%s%s%s%s\n", 2 * depth, "", TQ_reg_name[st->resume],
                          (st == yes_state || st == mark_state) ? "[" : "", st == yes_state ? "Y" : "",
                          st == mark_state ? "M" : "", (st == yes_state || st == mark_state) ? "]" : "");
        }
#endif
        depth++;
        st->state_pos = locinput;
        if (st == &TQ_regmatch_slab->states[SLAB_RECORDS - 1])
            st = S_push_slab();
        else
            st++;
        TQ_regmatch_state = st;
        locinput = RS.input_pos;
        nextchr = NEXTCHR(locinput);
        continue;
    }
    Tarq_croak("corrupted regexp pointers");

yes:
    if (yes_state) {
        /* drop the states above the one waiting for this success */
        do {
            if (st == &TQ_regmatch_slab->states[0]) {
                TQ_regmatch_slab = TQ_regmatch_slab->prev;
                st = &TQ_regmatch_slab->states[SLAB_RECORDS - 1];
            } else {
                st--;
            }
            depth--;
#if RE_DEBUGGING
            if (RE_TRACING(RE_TRACE_STATE)) {
                S_dump_exec_pos(locinput, scan ? scan : prog_start, RS.subject_end, begin, RS.try_start, utf8_target);
                TarqIO_printf(Tarq_TarqIO_stderr(), "    %*spop %s%s%s%s%s%s\n", 2 * depth, "",
                              no_final ? "(no final) " : "(yes) ", TQ_reg_name[st->resume],
                              (st == yes_state || st == mark_state) ? "[" : "", st == yes_state ? "Y" : "",
                              st == mark_state ? "M" : "", (st == yes_state || st == mark_state) ? "]" : "");
            }
#endif
        } while (st != yes_state);
        TQ_regmatch_state = st;
        yes_state = st->u.yes.prior_success;
        if (no_final) {
            locinput = st->state_pos;
            nextchr = NEXTCHR(locinput);
        }
        state_num = st->resume + no_final;
        scan = NULL;
        goto reenter_switch;
    }
#if RE_DEBUGGING
    if (RE_EXEC_TRACING())
        TarqIO_printf(Tarq_TarqIO_stderr(), "%sMatch successful!%s\n", RE_COLOR(4), RE_COLOR(5));
#endif
    if (RS.eval_scope_set && oreplsv && GvSV(TQ_replgv) != oreplsv)
        Tarq_sv_setsv_flags(oreplsv, GvSV(TQ_replgv), SV_GMAGIC);
    result = 1;
    goto final_exit;

no:
#if RE_DEBUGGING
    if (RE_EXEC_TRACING())
        TarqIO_printf(Tarq_TarqIO_stderr(), "%*s  %sfailed...%s\n", 32 + 2 * depth, "", RE_COLOR(4), RE_COLOR(5));
#endif
no_silent:
    if (no_final) {
        if (yes_state)
            goto yes;
        goto final_exit;
    }
    if (depth) {
        /* pop the newest state and run its fail variant */
        if (st == &TQ_regmatch_slab->states[0]) {
            TQ_regmatch_slab = TQ_regmatch_slab->prev;
            st = &TQ_regmatch_slab->states[SLAB_RECORDS - 1];
        } else {
            st--;
        }
        TQ_regmatch_state = st;
        locinput = st->state_pos;
        nextchr = NEXTCHR(locinput);
        depth--;
#if RE_DEBUGGING
        if (RE_TRACING(RE_TRACE_STATE)) {
            S_dump_exec_pos(locinput, prog_start, RS.subject_end, begin, RS.try_start, utf8_target);
            TarqIO_printf(Tarq_TarqIO_stderr(), "    %*spop %s%s%s%s%s\n", 2 * depth, "", TQ_reg_name[st->resume],
                          (st == yes_state || st == mark_state) ? "[" : "", st == yes_state ? "Y" : "",
                          st == mark_state ? "M" : "", (st == yes_state || st == mark_state) ? "]" : "");
        }
#endif
        if (yes_state == st)
            yes_state = st->u.yes.prior_success;
        state_num = st->resume + 1;
        scan = NULL;
        goto reenter_switch;
    }
    result = 0;

final_exit:
    if (top_rex->engine_flags & ENGf_VERB_ARG_SEEN) {
        if (result) {
            sv_err = &TQ_sv_no;
            if (!sv_yes_mark)
                sv_yes_mark = &TQ_sv_yes;
        } else {
            if (!sv_err)
                sv_err = &TQ_sv_yes;
            sv_yes_mark = &TQ_sv_no;
        }
        SV *const err_var = Tarq_get_sv("REGERROR", GV_ADD);
        SV *const mark_var = Tarq_get_sv("REGMARK", GV_ADD);
        if (err_var)
            Tarq_sv_setsv_flags(err_var, sv_err, SV_GMAGIC);
        if (mark_var)
            Tarq_sv_setsv_flags(mark_var, sv_yes_mark, SV_GMAGIC);
    }
    /* undo the capture saves and code-block locals of this call; the
     * slabs after the one current at entry go */
    if (TQ_savestack_ix > entry_save_ix)
        Tarq_leave_scope(entry_save_ix);
    TQ_regmatch_slab = entry_slab;
    TQ_regmatch_state = entry_state;
    if (entry_slab->next)
        S_free_later_slabs(entry_slab);
    return result;

#undef ST
#undef sayYES
#undef sayNO
#undef sayNO_SILENT
#undef CACHEsayNO
#undef PUSH_STATE_GOTO
#undef PUSH_YES_STATE_GOTO
#undef NEXT_CHAR
#undef CALL_ENDS_AT
}

/* ---- one try and the code-block scope ------------------------------------------- */

/* Closes the code-block scope of an exec if it is open: the saved match
 * copy, pos() and the last successful pattern come back.  Registered as
 * a save-stack destructor by S_regtry and called directly at exit. */
static void S_restore_pos(void *arg)
{
    REGEXP *const rx = (REGEXP *)arg;
    regexp *const r = ReANY(rx);
    if (!RS.eval_scope_set)
        return;
    if (RS.saved_subbeg) {
        r->subbeg = RS.saved_subbeg;
        r->sublen = RS.saved_sublen;
        r->extflags |= RXf_COPY_DONE;
    }
    if (RS.pos_magic)
        RS.pos_magic->mg_len = (I32)RS.saved_pos;
    RS.eval_scope_set = 0;
    TQ_curpm = RS.saved_curpm;
}

/* Opens the code-block scope at the first try of an exec whose pattern
 * has code blocks: the subject becomes $_, pos() follows the match, and
 * the match variables see the live subject through eval_curpm. */
static void S_open_eval_scope(reginfo *reginfo)
{
    REGEXP *const rx = reginfo->rx;
    regexp *const r = ReANY(rx);
    RS.eval_scope_set = 1;
    if (TQ_curstackinfo && cxstack_ix >= 0) {
        /* the innermost context keeps the argument stack as it is now */
        context_entry *const cx = &cxstack[cxstack_ix];
        if (TQ_savestack_max - TQ_savestack_ix < 3)
            Tarq_savestack_grow_cnt(3);
        TQ_savestack[TQ_savestack_ix++].any_i32 = cxstack_ix;
        TQ_savestack[TQ_savestack_ix++].any_i32 = cx->old_stack_ix;
        TQ_savestack[TQ_savestack_ix++].any_i32 = SAVEt_STACK_CXPOS;
        cx->old_stack_ix = (I32)(TQ_stack_sp - TQ_stack_base);
        TQ_statement_base = cx->old_stack_ix;
    }
    Tarq_save_iv((IV *)&TQ_tmps_floor);
    TQ_tmps_floor = TQ_tmps_ix;
    /* a block runs under its own pad: a die out of one finds the pad of
     * the match's caller here */
    SAVECOMPPAD();
    RS.pos_magic = NULL;
    if (reginfo->sv) {
        GV *const defgv = TQ_defgv;
        if (defgv && GvSV(defgv) != reginfo->sv) {
            /* $_ is the subject while the blocks run (no reference of
             * its own: the subject outlives the match) */
            Tarq_save_sptr(&GvSV(defgv));
            GvSV(defgv) = reginfo->sv;
        }
        MAGIC *mg = SvTYPE(reginfo->sv) >= SVt_PVMG && SvMAGIC(reginfo->sv) ? Tarq_mg_find(reginfo->sv, 'g') : NULL;
        if (!mg) {
            mg = Tarq_sv_magicext(reginfo->sv, NULL, 'g', &TQ_vtbl_mglob, NULL, 0);
            mg->mg_len = -1;
        }
        RS.pos_magic = mg;
        RS.saved_pos = mg->mg_len;
        Tarq_save_destructor_x(S_restore_pos, rx);
    }
    if (!RS.eval_curpm)
        RS.eval_curpm = (PMOP *)Tarq_safesyscalloc(1, sizeof(PMOP));
    RS.eval_curpm->pmregex = rx;
    RS.saved_curpm = TQ_curpm;
    TQ_curpm = RS.eval_curpm;
    if (r->extflags & RXf_COPY_DONE) {
        RS.saved_subbeg = r->subbeg;
        RS.saved_sublen = r->sublen;
        r->extflags &= ~RXf_COPY_DONE;
    } else {
        RS.saved_subbeg = NULL;
    }
    r->subbeg = RS.subject_begin;
    r->sublen = RS.subject_end - RS.subject_begin;
}

/* The kind of try the shape of the program allows (see ENGf_WHOLE_RUN):
 * WHOLE_RUN, WHOLE_FOLD_RUN over a UTF-8 subject, else WHOLE_NONE; the
 * repeated node in *bodyp.  The traced engine runs every try through the
 * matcher. */
enum : U8 { WHOLE_NONE, WHOLE_RUN, WHOLE_FOLD_RUN };

static inline U8 S_whole_repeat(const regexp *prog, bool utf8_target, const regex_node **bodyp)
{
    if (RE_DEBUGGING || !(prog->engine_flags & (ENGf_WHOLE_RUN | ENGf_WHOLE_FOLD_RUN)))
        return WHOLE_NONE;
    const regex_node *const n = prog->compiled->nodes + 1;
    if (prog->engine_flags & ENGf_WHOLE_RUN) {
        *bodyp = NODE_OP(n) == CURLY ? n + 2 : n + 1;
        return WHOLE_RUN;
    }
    if (!utf8_target)
        return WHOLE_NONE;
    *bodyp = n + 2;
    return WHOLE_FOLD_RUN;
}

/* The try of a program of one greedy repeat (see S_whole_repeat) at
 * RS.input_pos: 1 on a match (RS.input_pos at its end), 0 when it fails,
 * -1 when the run cannot be told here (the matcher decides). */
static int S_whole_repeat_try(reginfo *reginfo)
{
    const regex_node *const n = ReANY(reginfo->rx)->compiled->nodes + 1;
    const regex_node *const body = reginfo->whole_body;
    SSize_t min, count;
    char *end;
    if (reginfo->whole == WHOLE_RUN) {
        const U8 t = NODE_OP(n);
        min = t == PLUS ? 1 : t == STAR ? 0 : (SSize_t)ARG1(n);
        const SSize_t max = t == CURLY ? S_max_count(ARG2(n)) : REPEAT_UNLIMITED;
        count = S_regrepeat(reginfo->rx, body, max, 0);
        end = RS.input_pos;
    } else {
        min = (SSize_t)ARG1(n);
        if (!S_class_plain_run(reginfo->rx, body, RS.input_pos, RS.subject_end, &count, &end))
            return -1;
    }
    if (count < min || end < reginfo->end_floor)
        return 0;
    RS.input_pos = end;
    return 1;
}

/* Tries the program with its first node at *startpos.  A failed try
 * moves *startpos to the cut point a verb set.  Returns 1 on a match. */
static I32 S_regtry(reginfo *reginfo, char **startpos)
{
    REGEXP *const rx = reginfo->rx;
    regexp *const r = ReANY(rx);
    reginfo->cutpoint = NULL;
    if ((r->extflags & RXf_EVAL_SEEN) && !RS.eval_scope_set)
        S_open_eval_scope(reginfo);
#if RE_DEBUGGING
    if (RE_EXEC_TRACING())
        RS.try_start = *startpos;
#endif
    r->offs[0].start = *startpos - RS.subject_begin;
    RS.input_pos = *startpos;
    RS.reglastparen = &r->lastparen;
    RS.reglastcloseparen = &r->lastcloseparen;
    r->lastparen = 0;
    r->lastcloseparen = 0;
    RS.max_open_paren = 0;
    RS.regoffs = r->offs;
    if (RS.paren_starts_size <= r->ncaptures) {
        const size_t size = (size_t)r->ncaptures * 3 / 2 + 3;
        if (size > (size_t)1 << 30)
            Tarq_croak("%s", "panic: memory wrap");
        RS.paren_starts = (char **)Tarq_safesysrealloc(RS.paren_starts, size * sizeof(char *));
        RS.paren_starts_size = (U32)size;
    }
    for (U32 i = r->ncaptures; i > 0; i--) {
        r->offs[i].start = -1;
        r->offs[i].end = -1;
    }
    if (reginfo->whole) {
        const int got = S_whole_repeat_try(reginfo);
        if (got >= 0) {
            if (!got)
                return 0;
            r->offs[0].end = RS.input_pos - RS.subject_begin;
            return 1;
        }
        RS.input_pos = *startpos;
    }
    const I32 save_ix = TQ_savestack_ix;
#if RE_DEBUGGING
    if (RE_TRACING(RE_TRACE_STATE))
        TarqIO_printf(Tarq_TarqIO_stderr(), "  Setting an EVAL scope, savestack=%ld\n", (long)save_ix);
#endif
    if (S_regmatch(reginfo, r->compiled->nodes + 1)) {
        r->offs[0].end = RS.input_pos - RS.subject_begin;
        return 1;
    }
    if (reginfo->cutpoint)
        *startpos = reginfo->cutpoint;
    if (TQ_savestack_ix > save_ix) {
#if RE_DEBUGGING
        if (RE_TRACING(RE_TRACE_STATE))
            TarqIO_printf(Tarq_TarqIO_stderr(), "  Clearing an EVAL scope, savestack=%ld..%ld\n", (long)save_ix,
                          (long)TQ_savestack_ix);
#endif
        Tarq_leave_scope(save_ix);
    }
    return 0;
}

/* ---- the start-class scan --------------------------------------------------------- */

/* A candidate start: accepted at once by a scan without a try (the
 * start-position search), else only when the try there succeeds.  A
 * failed try may move *sp to the cut point a verb set. */
static inline bool S_fbc_try(reginfo *reginfo, char **sp) { return !reginfo || S_regtry(reginfo, sp); }

/* The first case-folded character of the text at s, as a code point, and
 * the length of that character of the text. */
static inline UV S_first_fold(const char *s, const char *e, bool utf8, STRLEN *lenp)
{
    UV c;
    if (utf8) {
        c = S_decode(s, e, lenp, 0);
        if (c == NOT_A_CHAR)
            c = (U8)*s;
    } else {
        c = (U8)*s;
        *lenp = 1;
    }
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN fl = 0;
    Tarq_to_uni_fold(c, buf, &fl);
    STRLEN l;
    const UV f = S_decode((const char *)buf, (const char *)buf + fl, &l, 0);
    return f == NOT_A_CHAR ? c : f;
}

/* The leading alternation of literals as an Aho-Corasick automaton: one
 * pass over the subject finds the leftmost start of any of its words;
 * each is tried in turn (without reginfo: returned). */
static char *S_find_byclass_trie(REGEXP *rx, const regex_node *c, char *s, const char *strend, reginfo *reginfo)
{
    const reg_slot_table *const slots = ReANY(rx)->compiled->slots;
    const ac_data *const ac = (const ac_data *)slots->ptrs[ARG(c)];
    const trie_data *const trie = (const trie_data *)slots->ptrs[ac->trie_slot];
    HV *const wide = (HV *)slots->ptrs[ac->trie_slot + 1];
    const bool utf8_target = RS.subject_utf8;
    const TrieRead mode = S_trie_read_mode(c->flags, utf8_target, (RS.match_flags & MATCH_PATTERN_UTF8) != 0);
    const U8 *bitmap = NULL;
    if (mode != TrieRead::folded_chars && mode != TrieRead::folded_bytes)
        bitmap = trie->first_bytes ? trie->first_bytes : NODE_OP(c) == AHOCORASICKC ? TRIE_BITMAP(c) : NULL;
    if ((SSize_t)trie->min_word > strend - s)
        return NULL;
    const char *const scan_limit = strend - trie->min_word;
    /* the start of each of the last max_word characters read */
    const U32 ring_size = trie->max_word ? trie->max_word : 1;
    const char *small_ring[64];
    const char **ring = small_ring;
    if (ring_size > 64) {
        ring = (const char **)Tarq_safesysmalloc(ring_size * sizeof(char *));
        Tarq_save_pushptr(ring, SAVEt_FREEPV);
    }
    while (s <= scan_limit) {
        U32 state = 1, base = 1, ring_pos = 0;
        const char *best = NULL;
        const char *pos = s;
        TrieFold fold;
        fold.len = fold.at = 0;
        bool failed = false;
        while (state && pos <= strend) {
            if (state == 1 && bitmap && fold.at >= fold.len) {
                while (pos <= scan_limit &&
                       (!CLASS_TEST(bitmap, (U8)*pos) || (utf8_target && UTF8_IS_CONTINUATION(*pos))))
                    pos++;
                s = (char *)pos;
                if (pos > scan_limit)
                    break;
            }
            const U32 w = ac->ac_states[state].accepts_word;
            if (w && fold.at >= fold.len) {
                const char *start = ring[(ring_pos + ring_size - trie->word_lens[w - 1] % ring_size) % ring_size];
                if (trie->word_lens[w - 1] == 0)
                    start = pos;
                if (!best || start < best)
                    best = start;
                if (!base)
                    break;
            }
            ring[ring_pos % ring_size] = pos;
            ring_pos++;
            UV cp;
            const U32 id = S_trie_read(mode, &pos, strend, &fold, &cp) ? S_trie_char_id(trie, wide, cp) : 0;
            failed = false;
            for (;;) {
                base = ac->ac_states[state].trans_base;
                if (!base) {
                    failed = true;
                    break;
                }
                const U32 next = id ? TRIE_NEXT(trie, state, id) : 0;
                if (next) {
                    state = next;
                    break;
                }
                failed = true;
                state = ac->fail_tab[state];
                if (!state)
                    break;
            }
            if (failed) {
                if (best)
                    break;
                if (!state) {
                    state = 1;
                    base = 1;
                    if (pos >= strend && fold.at >= fold.len)
                        break;
                }
            }
        }
        if (state && ac->ac_states[state].accepts_word && fold.at >= fold.len) {
            const U32 w = ac->ac_states[state].accepts_word;
            const char *start = trie->word_lens[w - 1]
                                    ? ring[(ring_pos + ring_size - trie->word_lens[w - 1] % ring_size) % ring_size]
                                    : pos;
            if (!best || start < best)
                best = start;
        }
        if (!best)
            break;
        s = (char *)best;
        if (S_fbc_try(reginfo, &s))
            return s;
        s += utf8_target && s < strend ? S_char_len(s, strend) : 1;
    }
    return NULL;
}

/* The start-class scan: the first position in s..strend where the start
 * class c can match and, with reginfo, where the whole program matches
 * (tried there).  A class of single characters tries only the first of a
 * run of them when the program starts with their repetition.  NULL when
 * there is none.  Can die (code blocks of the tries). */
static char *S_find_byclass(REGEXP *rx, const regex_node *c, char *s, const char *strend, reginfo *reginfo)
{
    regexp *const prog = ReANY(rx);
    const bool utf8_target = RS.subject_utf8;
    const bool pattern_utf8 = (RS.match_flags & MATCH_PATTERN_UTF8) != 0;
    const bool doevery = !(prog->engine_flags & ENGf_PLUS);
    bool run_open = true; /* the run rule: may this position be tried? */
    const U8 type = NODE_OP(c);

/* One candidate of a class scan, with the run rule. */
#define FBC_CANDIDATE()                                        \
    do {                                                       \
        if (run_open) {                                        \
            if (S_fbc_try(reginfo, &s))                        \
                return s;                                      \
            run_open = doevery;                                \
        }                                                      \
    } while (0)
#define FBC_BYTES(test)                                        \
    for (; s < strend; s++) {                                  \
        const U8 uc = (U8)*s;                                  \
        (void)uc;                                              \
        if (test)                                              \
            FBC_CANDIDATE();                                   \
        else                                                   \
            run_open = true;                                   \
    }

    switch (type) {
    case ANYOF:
        if (!utf8_target && S_class_bytes_plain(c)) {
            const U8 *const bm = CLASS_BITMAP(c);
            FBC_BYTES(CLASS_TEST(bm, uc));
            return NULL;
        }
        {
            /* a folded wide class holding U+00DF also starts at "ss" (a
             * start class made by the study carries no fold strings) */
            const bool sharp_s =
                (c->flags & CLASS_FOLD) && (c->flags & CLASS_WIDE) && CLASS_TEST(CLASS_BITMAP(c), 0xDF);
            /* (a character cut off by the end is tested too: the class test
             * dies of it as the matcher would) */
            AV *alts = NULL;
            struct class_low_map *map;
            if (reginfo && reginfo->scan_node == c) {
                /* a later search of the same exec: the map as found at its first */
                map = reginfo->scan_map;
                alts = reginfo->scan_alts;
            } else {
                map = utf8_target && S_class_low_ok(c) ? S_class_low_utf8(rx, c, &alts) : NULL;
                if (reginfo) {
                    reginfo->scan_node = c;
                    reginfo->scan_map = map;
                    reginfo->scan_alts = alts;
                }
            }
            const bool inv = (c->flags & CLASS_INVERT) != 0, varies = S_class_varies(c, true) && S_class_has_strings(c, map, alts);
            while (s < strend) {
                if (map && (U8)*s < 0x80 && CLASS_TEST(map->scan_skip, (U8)*s)) {
                    /* ASCII known to begin no match */
                    do
                        s++;
                    while (s < strend && (U8)*s < 0x80 && CLASS_TEST(map->scan_skip, (U8)*s));
                    run_open = true;
                    continue;
                }
                unsigned ch;
                const STRLEN low = map ? S_low_char((const U8 *)s, (const U8 *)strend, &ch) : 0;
                const unsigned answer = low ? S_class_map_answer(rx, c, map, (const U8 *)s, low, ch) : 0;
                const bool in_low = low && ((answer & MAP_IN) != 0) != inv;
                /* (a character outside the class where no fold string can
                 * start, nor "ss" for the sharp s, is no candidate) */
                if (in_low || (low && ((!varies && !sharp_s) || (!(answer & MAP_MORE) && !inv &&
                                                                  !(sharp_s && (ch == 's' || ch == 'S')))))) {
                    /* (what the general test below answers for it) */
                    if (in_low) {
                        char *const at = s;
                        FBC_CANDIDATE();
                        if (s != at) {
                            s += s < strend ? S_char_len(s, strend) : 1;
                            continue;
                        }
                    } else {
                        run_open = true;
                        if (ch < 0x80)
                            CLASS_SET(map->scan_skip, ch);
                    }
                    s += low;
                    continue;
                }
                const STRLEN step = utf8_target ? S_char_len(s, strend) : 1;
                const bool in =
                    S_class_first(rx, c, (const U8 *)s, (STRLEN)(RS.subject_end - s), utf8_target) != 0 ||
                    (sharp_s && RS.subject_end - s >= 2 && (s[0] == 's' || s[0] == 'S') &&
                     (s[1] == 's' || s[1] == 'S'));
                if (in) {
                    char *const at = s;
                    FBC_CANDIDATE();
                    if (s != at) {
                        s += utf8_target && s < strend ? S_char_len(s, strend) : 1;
                        continue;
                    }
                } else {
                    run_open = true;
                }
                s += step;
            }
        }
        return NULL;
    case CANY:
        FBC_BYTES(true);
        return NULL;
    case EXACTF:
    case EXACTFL: {
        const char *const m = STRING(c);
        const STRLEN ln = STR_LEN(c);
        if (utf8_target || pattern_utf8) {
            /* a match starts where the first folded character of the
             * subject is that of the literal */
            STRLEN l;
            const UV want = S_first_fold(m, m + ln, pattern_utf8, &l);
            const STRLEN lnc = pattern_utf8 ? Tarq_utf8_length((const U8 *)m, (const U8 *)m + ln) : ln;
            (void)lnc;
            while (s < strend) {
                STRLEN len;
                const UV f = S_first_fold(s, RS.subject_end, utf8_target, &len);
                char *e;
                if (f == want && S_fold_equal(m, ln, pattern_utf8, s, RS.subject_end, utf8_target, &e)) {
                    if (S_fbc_try(reginfo, &s))
                        return s;
                    if (utf8_target && s < strend)
                        len = S_char_len(s, strend);
                }
                s += len ? len : 1;
            }
            return NULL;
        }
        const U8 first = (U8)m[0];
        const U8 partner = type == EXACTF ? TQ_fold[first] : TQ_fold_locale[first];
        /* candidates: the positions at least the literal's length before
         * the end (at least s without a try) */
        const char *last = (STRLEN)(strend - s) >= ln ? strend - ln : reginfo ? NULL : s;
        for (; last && s <= last && s < RS.subject_end; s++) {
            const U8 b = (U8)*s;
            if ((b == first || b == partner) && (STRLEN)(RS.subject_end - s) >= ln &&
                (ln == 1 || (type == EXACTF ? !Tarq_ibcmp(m, s, ln) : !Tarq_ibcmp_locale(m, s, ln))))
                if (S_fbc_try(reginfo, &s))
                    return s;
        }
        return NULL;
    }
    case BOUNDL:
    case NBOUNDL:
        S_tainted();
        /* FALLTHROUGH */
    case BOUND:
    case NBOUND: {
        const bool want_bound = type == BOUND || type == BOUNDL;
        if (!utf8_target) {
            const bool locale = type == BOUNDL || type == NBOUNDL;
            bool prev = s > RS.subject_begin && (locale ? S_locale_word((U8)s[-1]) : S_ascii_word((U8)s[-1]));
            for (; s < strend; s++) {
                const bool cur = locale ? S_locale_word((U8)*s) : S_ascii_word((U8)*s);
                if ((cur != prev) == want_bound) {
                    if (S_fbc_try(reginfo, &s))
                        return s;
                }
                /* (a cut moved s: the word test of the byte before the
                 * next position is taken afresh) */
                prev = locale ? S_locale_word((U8)*s) : S_ascii_word((U8)*s);
            }
        } else {
            while (s < strend) {
                bool locale_used = false;
                if (S_word_boundary(c, s, &locale_used) == want_bound && S_fbc_try(reginfo, &s))
                    return s;
                s += s < strend ? S_char_len(s, strend) : 1;
            }
        }
        /* a pattern that can match the empty string may start at the end */
        if (!prog->minlen && s == strend) {
            bool locale_used = false;
            if (S_word_boundary(c, s, &locale_used) == want_bound && S_fbc_try(reginfo, &s))
                return s;
        }
        return NULL;
    }
    case AHOCORASICK:
    case AHOCORASICKC:
        return S_find_byclass_trie(rx, c, s, strend, reginfo);
    case ALNUM:
        if (!utf8_target) {
            FBC_BYTES(S_ascii_word(uc));
            return NULL;
        }
        break;
    case NALNUM:
        if (!utf8_target) {
            FBC_BYTES(!S_ascii_word(uc));
            return NULL;
        }
        break;
    case SPACE:
        if (!utf8_target) {
            FBC_BYTES(S_ascii_space(uc));
            return NULL;
        }
        break;
    case NSPACE:
        if (!utf8_target) {
            FBC_BYTES(!S_ascii_space(uc));
            return NULL;
        }
        break;
    case DIGIT:
        if (!utf8_target) {
            FBC_BYTES(S_ascii_digit(uc));
            return NULL;
        }
        break;
    case NDIGIT:
        if (!utf8_target) {
            FBC_BYTES(!S_ascii_digit(uc));
            return NULL;
        }
        break;
    default:
        if (!REG_IS_SIMPLE(type) && type != LNBREAK)
            Tarq_croak("panic: unknown regstclass %d", (int)type);
        break;
    }

    /* every other class of one character: the matcher's own test of one
     * repetition at each position */
    char *const saved_input = RS.input_pos;
    while (s < strend) {
        RS.input_pos = s;
        const bool in = S_regrepeat(rx, c, 1, 0) == 1;
        if (in) {
            FBC_CANDIDATE();
        } else {
            run_open = true;
        }
        s += utf8_target && s < strend ? S_char_len(s, strend) : 1;
    }
    RS.input_pos = saved_input;
    return NULL;
#undef FBC_CANDIDATE
#undef FBC_BYTES
}

/* p moved by n characters (bytes in byte mode), kept within beg..end. */
static inline char *S_intuit_hop(char *p, SSize_t n, char *beg, char *end, bool utf8)
{
    if (utf8)
        return S_reghop3(p, n, n >= 0 ? end : beg);
    if (n >= 0)
        return end - p < n ? end : p + n;
    return p - beg < -n ? beg : p + n;
}


/* ---- the start-position search ------------------------------------------------------ */

/* Is the subject matched as UTF-8 characters?  The same rule as the exec:
 * its UTF-8 flag, unless the statement is under the bytes pragma. */
static inline bool S_subject_utf8(const SV *sv) { return sv && SvUTF8(sv) && !S_under_bytes(); }

/* A copy of substring text that the search can use: the string compiled
 * for Boyer-Moore with the flags of the original (whose appended newline
 * of an end-anchored substring is dropped first: the compile appends it
 * again). */
static void S_recompile_substr(SV *copy, SV *orig)
{
    if (SvVALID(orig)) {
        const U8 bmflags = BmFLAGS(orig);
        if (SvTAIL(orig) && SvCUR(copy))
            SvCUR_set(copy, SvCUR(copy) - 1);
        Tarq_fbm_compile(copy, bmflags);
    }
}

/* Makes the UTF-8 form of the floating and the anchored substring where
 * only the byte form exists (and of the check substring with them). */
static void S_to_utf8_substr(regexp *prog)
{
    substr_hints *const h = prog->hints;
    reg_substr_entry *const entries[2] = {&h->floating, &h->anchored};
    for (reg_substr_entry *e : entries) {
        if (!e->text || e->text_utf8 || e->text == &TQ_sv_undef)
            continue;
        SV *const sv = Tarq_newSVpvn_flags(SvPVX(e->text), SvCUR(e->text), 0);
        Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
        S_recompile_substr(sv, e->text);
        e->text_utf8 = sv;
        if (h->check.text == e->text)
            h->check.text_utf8 = sv;
    }
}

/* The byte forms, the same way; a substring with a character above 0xFF
 * has none: the undefined value stands in its place (no byte subject can
 * match). */
static void S_to_byte_substr(regexp *prog)
{
    substr_hints *const h = prog->hints;
    reg_substr_entry *const entries[2] = {&h->floating, &h->anchored};
    for (reg_substr_entry *e : entries) {
        if (!e->text_utf8 || e->text || e->text_utf8 == &TQ_sv_undef)
            continue;
        SV *sv = Tarq_newSVpvn_flags(SvPVX(e->text_utf8), SvCUR(e->text_utf8), SVf_UTF8);
        if (Tarq_sv_utf8_downgrade(sv, true)) {
            S_recompile_substr(sv, e->text_utf8);
        } else {
            SvREFCNT_dec(sv);
            sv = &TQ_sv_undef;
        }
        e->text = sv;
        if (h->check.text_utf8 == e->text_utf8)
            h->check.text = sv;
    }
}

/* The substring of an entry in the form of the character mode, NULL when
 * there is none. */
static inline SV *S_substr_form(const reg_substr_entry *e, bool utf8) { return utf8 ? e->text_utf8 : e->text; }

#if RE_DEBUGGING
/* The quoted display of a substring in the trace: at most 30 characters,
 * the appended newline of an end-anchored one left out. */
static const char *S_quoted_substr(SV *d, SV *sub)
{
    const STRLEN len = SvCUR(sub) - (SvTAIL(sub) ? 1 : 0);
    Tarq_pv_pretty(d, SvPVX(sub), len, 30, RE_COLOR(0), RE_COLOR(1), 0x8003 | (SvUTF8(sub) ? 0x100 : 0));
    return SvPVX(d);
}
#define INTUIT_TRACE(...)                                                \
    do {                                                                 \
        if (RE_EXEC_TRACING())                                           \
            TarqIO_printf(Tarq_TarqIO_stderr(), __VA_ARGS__);            \
    } while (0)
#define INTUIT_DETAIL(...)                                                                     \
    do {                                                                                       \
        if (RE_TRACING(RE_TRACE_STUDY_DETAIL) && RE_TRACING(RE_TRACE_OPTIMISE))                \
            TarqIO_printf(Tarq_TarqIO_stderr(), __VA_ARGS__);                                  \
    } while (0)
#else
#define INTUIT_TRACE(...) ((void)0)
#define INTUIT_DETAIL(...) ((void)0)
#endif

/* The earliest position at or after strpos where a match of rx could
 * start in strpos..strend, or NULL when the subject cannot match: the
 * check substring (a literal every match contains) is looked for by
 * Boyer-Moore or the studied-string index, the other substring and the
 * line anchor are confirmed around it, and the start class filters what
 * is left.  A check substring that keeps failing to narrow the search is
 * dropped from the pattern.  Called only for patterns with a check
 * substring.  Does not die. */
char *Tarq_re_intuit_start(REGEXP *rx, SV *sv, char *strpos, char *strend, U32 flags, re_scream_pos_data *data)
{
    regexp *const prog = ReANY(rx);
    substr_hints *const h = prog->hints;
    char *const p0 = strpos;
    (void)p0;
    const bool utf8_target = S_subject_utf8(sv);
    const U32 ml_flag = (prog->extflags & RXf_PMf_MULTILINE) ? FBM_SEARCH_MULTILINE : 0;
#if RE_DEBUGGING
    S_dbg = S_re_debug_flags();
    SV *const dsv = Tarq_sv_newmortal();
#endif
    if (utf8_target)
        prog->extflags |= RXf_MATCH_UTF8;
    else
        prog->extflags &= ~RXf_MATCH_UTF8;
    RS.subject_utf8 = utf8_target;
    if (RX_UTF8(rx))
        RS.match_flags |= MATCH_PATTERN_UTF8;
#if RE_DEBUGGING
    if (RE_EXEC_TRACING())
        S_debug_start_match(rx, utf8_target, strpos, strend,
                            sv ? "Guessing start of match in sv for" : "Guessing start of match in string for");
#endif

/* Moves by characters (bytes in byte mode), never outside the subject. */
#define HOP(p, n) S_intuit_hop((p), (SSize_t)(n), strbeg, strend, utf8_target)

    if (prog->minlen > strend - strpos) {
        INTUIT_TRACE("String too short... [re_intuit_start]\n");
        goto fail;
    }
    {
        char *strbeg = strpos;
        if (sv && SvPOK(sv) && (size_t)(strend - strpos) <= SvCUR(sv))
            strbeg = strend - SvCUR(sv);
        RS.subject_end = strend;
        SV *check = S_substr_form(&h->check, utf8_target);
        /* the other substring may lack this mode's form even when the
         * check has it */
        const bool other_missing =
            ((h->anchored.text || h->anchored.text_utf8) && !S_substr_form(&h->anchored, utf8_target)) ||
            ((h->floating.text || h->floating.text_utf8) && !S_substr_form(&h->floating, utf8_target));
        if (!check || other_missing) {
            if (utf8_target)
                S_to_utf8_substr(prog);
            else
                S_to_byte_substr(prog);
            check = S_substr_form(&h->check, utf8_target);
        }
        if (!check)
            goto fail;
        if (check == &TQ_sv_undef) {
            INTUIT_TRACE("Non-utf8 string cannot match utf8 check string\n");
            goto fail;
        }
        SV *const anchored = S_substr_form(&h->anchored, utf8_target);
        const SSize_t min = h->check.lo_offset, max = h->check.hi_offset;
        const bool check_tail = SvTAIL(check) != 0;
        bool ml_anch = false;
        SSize_t start_shift, end_shift;
        char *s, *t;
        char *check_at = NULL, *other_done = NULL;
        const char *what = "";

        if (!(prog->extflags & RXf_ANCH)) {
            s = strpos;
            start_shift = min;
            end_shift = h->check.tail_shift;
        } else {
            ml_anch = !((prog->extflags & (RXf_ANCH_SBOL | RXf_ANCH_GPOS)) ||
                        ((prog->extflags & RXf_ANCH_BOL) && !(prog->extflags & RXf_PMf_MULTILINE)));
            if (ml_anch) {
                s = strpos;
                start_shift = min;
                end_shift = h->check.tail_shift;
            } else {
                if (!(prog->extflags & RXf_ANCH_GPOS) && !(prog->engine_flags & ENGf_IMPLICIT) && sv && !SvROK(sv) &&
                    strpos != strbeg) {
                    INTUIT_TRACE("Not at start...\n");
                    goto fail;
                }
                if (min == max && !(prog->extflags & RXf_CANY_SEEN)) {
                    /* the substring sits at a fixed offset: compare there */
                    s = HOP(strpos, min);
                    const SSize_t slen = (SSize_t)SvCUR(check);
                    const SSize_t left = strend - s;
                    if (check_tail) {
                        if (left > slen || left < slen - 1 || (left == slen && strend[-1] != '\n')) {
                            INTUIT_TRACE("String too long...\n");
                            goto fail_finish;
                        }
                        if (slen > 1 && memcmp(SvPVX(check), s, (size_t)(slen - 1)) != 0) {
                            INTUIT_TRACE("String not equal...\n");
                            goto fail_finish;
                        }
                    } else if (left < slen || memcmp(SvPVX(check), s, (size_t)slen) != 0) {
                        INTUIT_TRACE("String not equal...\n");
                        goto fail_finish;
                    }
                    check_at = s;
                    start_shift = end_shift = 0;
                    goto success_at_start;
                }
                s = strpos;
                start_shift = min;
                const SSize_t chars = utf8_target ? (SSize_t)Tarq_utf8_length((const U8 *)strpos, (const U8 *)strend)
                                                  : strend - strpos;
                const SSize_t clen = (utf8_target ? (SSize_t)Tarq_utf8_length((const U8 *)SvPVX(check),
                                                                             (const U8 *)SvPVX(check) + SvCUR(check))
                                                  : (SSize_t)SvCUR(check)) -
                                     (check_tail ? 1 : 0);
                end_shift = chars - (max + clen);
                if (end_shift < h->check.tail_shift)
                    end_shift = h->check.tail_shift;
            }
        }

    restart: {
        /* the window in which the check substring is looked for */
        SSize_t srch_start_shift = start_shift, srch_end_shift = end_shift;
        if (start_shift < 0 && strbeg - s > start_shift) {
            srch_end_shift -= (strbeg - s) - start_shift;
            srch_start_shift = strbeg - s;
        }
        INTUIT_DETAIL("Check offset min: %ld Start shift: %ld End shift %ld Real End Shift: %ld\n", (long)min,
                      (long)srch_start_shift, (long)srch_end_shift, (long)h->check.tail_shift);
        char *found;
        if (flags & EXEC_STUDIED) {
            const U8 rare = BmRARE(check);
            if (TQ_screamfirst[rare] < 0 && !(rare == '\n' && (STRLEN)BmPREVIOUS(check) == SvCUR(check) - 1 && check_tail)) {
                found = NULL;
            } else {
                I32 local_pos = -1;
                I32 *const posp = data ? data->search_pos : &local_pos;
                found = Tarq_screaminstr(sv, check, (I32)(srch_start_shift + (s - strbeg)), (I32)srch_end_shift, posp, 0);
                if (found && (prog->extflags & RXf_COPY_DONE))
                    found = strbeg + (found - SvPVX(sv));
                if (data)
                    *data->prev_found = found;
            }
        } else {
            char *ws, *we;
            if (prog->extflags & RXf_CANY_SEEN) {
                ws = s + srch_start_shift;
                we = strend - srch_end_shift;
                if (ws < strbeg)
                    ws = strbeg;
                if (we > strend)
                    we = strend;
            } else {
                ws = HOP(s, srch_start_shift);
                we = HOP(strend, -srch_end_shift);
            }
            INTUIT_DETAIL("fbm_instr len=%d str=<%.*s>\n", (int)(we - ws), (int)(we - ws > 20 ? 20 : we - ws > 0 ? we - ws : 0),
                          ws);
            found = ws <= we ? Tarq_fbm_instr((unsigned char *)ws, (unsigned char *)we, check, ml_flag) : NULL;
        }
#if RE_DEBUGGING
        if (RE_EXEC_TRACING()) {
            TarqIO_printf(Tarq_TarqIO_stderr(), "%s %s substr %s%s%s", found ? "Found" : "Did not find",
                          check == anchored ? "anchored" : "floating", S_quoted_substr(dsv, check), check_tail ? "$" : "",
                          found ? " at offset " : "...\n");
            if (found)
                TarqIO_printf(Tarq_TarqIO_stderr(), "%ld...\n", (long)(found - p0));
        }
#endif
        if (!found)
            goto fail_finish;
        check_at = s = found;
    }

        {
            SV *const floating = S_substr_form(&h->floating, utf8_target);
            if (anchored && floating) {
                if (check == floating) {
                    goto confirm_anchored;
                }
                /* the check is the anchored substring: confirm the floating
                 * one where it can lie after the match start */
                char *const check_pos = s;
                t = HOP(s, -start_shift);
                char *float_end = HOP(strend, h->floating.lo_offset - prog->minlen);
                char *const float_end_full = float_end;
                const SSize_t span = utf8_target ? (float_end > t ? (SSize_t)Tarq_utf8_length((const U8 *)t, (const U8 *)float_end) : 0)
                                                 : float_end - t;
                if (h->floating.hi_offset != RE_OFFSET_INF && span > h->floating.hi_offset)
                    float_end = HOP(t, h->floating.hi_offset);
                s = HOP(t, h->floating.lo_offset);
                if (other_done && s < other_done)
                    s = other_done;
                char *a = NULL;
                if (floating != &TQ_sv_undef) {
                    char *last = float_end + SvCUR(floating) - (SvTAIL(floating) ? 1 : 0);
                    if (last > strend)
                        last = strend;
                    if (s <= last)
                        a = Tarq_fbm_instr((unsigned char *)s, (unsigned char *)last, floating, ml_flag);
                }
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "%s floating substr %s%s", a ? "Found" : "Contradicts",
                                  S_quoted_substr(dsv, floating), SvTAIL(floating) ? "$" : "");
#endif
                if (!a) {
                    if (float_end_full == float_end) {
                        INTUIT_TRACE(", giving up...\n");
                        goto fail_finish;
                    }
                    INTUIT_TRACE(", trying anchored starting at offset %ld...\n",
                                 (long)(HOP(t, 1) + h->anchored.lo_offset - p0));
                    other_done = float_end;
                    s = HOP(t, 1);
                    goto restart;
                }
                INTUIT_TRACE(" at offset %ld...\n", (long)(a - p0));
                other_done = a;
                s = check_pos;
                if (t == strpos)
                    goto try_at_start;
                goto try_at_offset;
            }
            /* no other substring: the match starts at most max before */
            if (max >= 0 && s - strpos > max) {
                t = utf8_target ? S_reghopmaybe3(s, -max, strpos) : s - max;
                INTUIT_DETAIL("Check offset min:%ld max:%ld S:%ld t:%ld D:%ld end:%ld\n", (long)min, (long)max,
                              (long)(s - strpos), (long)(t ? t - strpos : -1), (long)(t ? t - s : 0), (long)(strend - strpos));
                if (t && t > strpos)
                    goto try_at_offset;
            }
            goto try_at_start;
        }

    confirm_anchored: {
        /* the check is the floating substring: the anchored one must lie
         * at its offset from a start no later than the floating one allows */
        char *const start_limit = HOP(s, -start_shift);
        char *const check_pos = s;
        if (max != RE_OFFSET_INF && s - strpos > max) {
            char *back = utf8_target ? S_reghopmaybe3(s, -max, strpos) : s - max;
            t = back && back > strpos ? back : strpos;
        } else {
            t = strpos;
        }
        t = HOP(t, h->anchored.lo_offset);
        if (other_done && t < other_done)
            t = other_done;
        char *end_limit = HOP(strend, -prog->minlen);
        char *const end_limit_full = end_limit;
        if (start_limit < end_limit)
            end_limit = start_limit;
        char *a = NULL;
        if (anchored != &TQ_sv_undef) {
            char *last = HOP(end_limit, h->anchored.lo_offset) + SvCUR(anchored);
            if (last > strend)
                last = strend;
            if (SvTAIL(anchored))
                last = HOP(last, -1);
            if (t <= last)
                a = Tarq_fbm_instr((unsigned char *)t, (unsigned char *)last, anchored, ml_flag);
        }
#if RE_DEBUGGING
        if (RE_EXEC_TRACING())
            TarqIO_printf(Tarq_TarqIO_stderr(), "%s anchored substr %s%s", a ? "Found" : "Contradicts",
                          S_quoted_substr(dsv, anchored), SvTAIL(anchored) ? "$" : "");
#endif
        if (!a) {
            if (end_limit >= end_limit_full) {
                INTUIT_TRACE(", giving up...\n");
                goto fail_finish;
            }
            INTUIT_TRACE(", trying floating at offset %ld...\n", (long)(HOP(check_pos, 1) - p0));
            other_done = HOP(end_limit, h->anchored.lo_offset + 1);
            s = HOP(start_limit, 1);
            goto restart;
        }
        INTUIT_TRACE(" at offset %ld...\n", (long)(a - p0));
        t = HOP(a, -h->anchored.lo_offset);
        other_done = HOP(a, 1);
        s = check_pos;
        if (t == strpos)
            goto try_at_start;
        goto try_at_offset;
    }

    try_at_offset:
        /* the match cannot start before t */
        if (ml_anch && t[-1] != '\n') {
        find_newline:
            for (; t < strend - prog->minlen; t++) {
                if (*t != '\n')
                    continue;
                if (t < check_at - min) {
                    if (anchored) {
                        strpos = t + 1;
                        INTUIT_TRACE("Found /%s^%s/m at offset %ld, rescanning for anchored from offset %ld...\n",
                                     RE_COLOR(0), RE_COLOR(1), (long)(strpos - p0),
                                     (long)(strpos - p0 + h->anchored.lo_offset));
                        s = check_at;
                        goto confirm_anchored;
                    }
                    s = t + 1;
                    INTUIT_TRACE("Found /%s^%s/m at offset %ld...\n", RE_COLOR(0), RE_COLOR(1), (long)(s - p0));
                    goto useful;
                }
                INTUIT_TRACE("Found /%s^%s/m, restarting lookup for check-string at offset %ld...\n", RE_COLOR(0),
                             RE_COLOR(1), (long)(t + 1 - p0));
                strpos = s = other_done = t + 1;
                goto restart;
            }
            INTUIT_TRACE("Did not find /%s^%s/m...\n", RE_COLOR(0), RE_COLOR(1));
            goto fail_finish;
        }
        if (ml_anch)
            INTUIT_TRACE("Starting position does not contradict /%s^%s/m...\n", RE_COLOR(0), RE_COLOR(1));
        s = t;
    useful:
        if (check)
            ++BmUSEFUL(check);
        goto stclass;

    try_at_start:
        if (ml_anch && sv && !SvROK(sv) && strpos != strbeg && strpos[-1] != '\n' &&
            !(prog->engine_flags & ENGf_IMPLICIT)) {
            t = strpos;
            goto find_newline;
        }
        if (ml_anch)
            INTUIT_TRACE("Position at offset %ld does not contradict /%s^%s/m...\n", (long)(strpos - p0), RE_COLOR(0),
                         RE_COLOR(1));
    success_at_start:
        if (check && !(prog->engine_flags & ENGf_EXPENSIVE) && --BmUSEFUL(check) < 0 &&
            check == S_substr_form(&h->floating, utf8_target)) {
            /* the check substring does not narrow the search: it goes */
            INTUIT_TRACE("... Disabling check substring...\n");
            Tarq_sv_free(h->floating.text);
            Tarq_sv_free(h->floating.text_utf8);
            h->check.text = h->check.text_utf8 = NULL;
            h->floating.text = h->floating.text_utf8 = NULL;
            prog->extflags &= ~(RXf_USE_INTUIT_NOML | RXf_USE_INTUIT_ML);
            check = NULL;
        }
        s = strpos;

    stclass: {
        const regex_node *const c = prog->compiled->stclass;
        if (c && REG_KIND(NODE_OP(c)) != TRIE && !TQ_reg_plain_start) {
            const bool any_anchored = h->anchored.text || h->anchored.text_utf8;
            const bool any_floating = h->floating.text || h->floating.text_utf8;
            SSize_t class_len = 1;
            if (REG_KIND(NODE_OP(c)) == EXACT)
                class_len = RX_UTF8(rx) ? (SSize_t)Tarq_utf8_length((const U8 *)STRING(c), (const U8 *)STRING(c) + STR_LEN(c))
                                        : (SSize_t)STR_LEN(c);
            char *endpos;
            if (any_anchored || ml_anch)
                endpos = HOP(s, prog->minlen ? class_len : 0);
            else if (any_floating && check_at)
                endpos = HOP(HOP(check_at, -start_shift), class_len);
            else
                endpos = strend;
            INTUIT_DETAIL("start_shift: %ld check_at: %ld s: %ld endpos: %ld\n", (long)start_shift,
                          (long)(check_at ? check_at - strbeg : -1), (long)(s - strbeg), (long)(endpos - strbeg));
            t = s;
            char *const got = S_find_byclass(rx, c, s, endpos, NULL);
            if (got) {
                if (got != t)
                    INTUIT_TRACE("By STCLASS: moving %ld --> %ld\n", (long)(t - p0), (long)(got - p0));
                else
                    INTUIT_TRACE("Does not contradict STCLASS...\n");
                s = got;
                goto give_up;
            }
            if (endpos == strend) {
                INTUIT_TRACE("Could not match STCLASS...\n");
                goto fail;
            }
            INTUIT_TRACE("This position contradicts STCLASS...\n");
            if ((prog->extflags & RXf_ANCH) && !ml_anch)
                goto fail;
            if (any_anchored) {
                if (anchored && anchored == check) {
                    what = "anchored";
                    goto hop_and_restart;
                }
                if (check_at && t + start_shift >= check_at)
                    goto retry_floating;
                s = check_at;
                if (!check || !s)
                    goto give_up;
                INTUIT_TRACE("Looking for anchored substr starting at offset %ld...\n",
                             (long)((other_done ? other_done : strpos) - p0));
                goto confirm_anchored;
            }
            if (ml_anch) {
                s = t = t + 1;
                if (!check)
                    goto give_up;
                INTUIT_TRACE("Looking for /%s^%s/m starting at offset %ld...\n", RE_COLOR(0), RE_COLOR(1),
                             (long)(t - p0));
                goto try_at_offset;
            }
            if (!S_substr_form(&h->floating, utf8_target) || !check_at)
                goto fail;
        retry_floating:
            /* on from the start the class was tried at, at the least: the
             * floating substring's least offset can be more characters
             * than a subject that matches needs (a folded "ss" matching a
             * sharp s lowers the minimum length only), and a search whose
             * window started past the end then finds it at the end, too
             * near this start, and would come back to it for ever */
            if (check_at - t > start_shift)
                t = check_at - start_shift;
            what = "floating";
        hop_and_restart:
            s = HOP(t, 1);
            if (s + start_shift + end_shift > strend) {
                INTUIT_TRACE("Could not match STCLASS...\n");
                goto fail;
            }
            if (!check)
                goto give_up;
            INTUIT_TRACE("Looking for %s substr starting at offset %ld...\n", what, (long)(s + start_shift - p0));
            goto restart;
        }
    }

    give_up:
        INTUIT_TRACE("%s%s:%s match at offset %ld\n", RE_COLOR(4), check ? "Guessed" : "Giving up", RE_COLOR(5),
                     (long)(s - p0));
        (void)what;
        return s;

    fail_finish:
        if (check && check == S_substr_form(&h->check, utf8_target))
            BmUSEFUL(check) += 5;
    }
fail:
    INTUIT_TRACE("%sMatch rejected by optimizer%s\n", RE_COLOR(4), RE_COLOR(5));
    return NULL;
#undef HOP
}
#undef INTUIT_TRACE
#undef INTUIT_DETAIL

/* ---- match entry ------------------------------------------------------------------- */

/* Takes the slab restores of an exec off the save stack again when
 * nothing was pushed above them (the code-block scope of an exec stays
 * for the caller's scope to close). */
static inline void S_exec_done(I32 ix, I32 top)
{
    if (ix >= 0 && TQ_savestack_ix == top) {
        /* the one entry is the unwinding destructor: run it in place */
        TQ_savestack_ix = ix;
        S_unwind_backtrack_stack(TQ_savestack[ix + 1].any_ptr);
    }
}

/* Where a start-class scan of the subject strbeg..strend stops: before the
 * last minlen - 1 characters, where the class does not say how long its
 * match is at least. */
static inline char *S_stclass_end(const regexp *prog, char *strbeg, char *strend, bool utf8_target)
{
    const regex_node *const c = prog->compiled->stclass;
    const U8 k = REG_KIND(NODE_OP(c));
    if (prog->minlen && k != EXACT && NODE_OP(c) != CANY && k != TRIE)
        return utf8_target ? S_reghop3(strend, -(prog->minlen - 1), strbeg) : strend - (prog->minlen - 1);
    return strend;
}

/* Sets up the exec of rx against the subject strbeg..strend (the value
 * sv) for one search, or for many: the unwind entry of the matcher's
 * states goes on the save stack (S_exec_end takes it off). */
[[gnu::always_inline]] static inline void S_exec_begin(re_exec_session *ss, REGEXP *rx, char *strbeg, char *strend, SV *sv,
                                                       bool many)
{
    regexp *const prog = ReANY(rx);
    reginfo *const reginfo = &ss->info;
    const bool utf8_target = sv && SvUTF8(sv) && !(TQ_curcop && (TQ_curcop->hints & 0x8));
    if (utf8_target)
        prog->extflags |= RXf_MATCH_UTF8;
    else
        prog->extflags &= ~RXf_MATCH_UTF8;
    RS.subject_utf8 = utf8_target;
    ss->utf8_target = utf8_target;
    ss->strbeg = strbeg;
    ss->strend = strend;
    if (prog->compiled->nodes[0].flags != PROGRAM_MAGIC)
        Tarq_croak("corrupted regexp program");
    reginfo->rx = rx;
    reginfo->sv = sv;
    reginfo->decode_flags = DECODE_FLAGS_UNKNOWN;
    reginfo->whole = S_whole_repeat(prog, utf8_target, &reginfo->whole_body);
    reginfo->scan_node = NULL;
    RS.subject_begin = strbeg;
    RS.subject_end = strend;

    /* The matcher's states live in slabs that stay from match to match;
     * a die out of the match puts both slab pointers back and frees the
     * slabs it added. */
    if (!TQ_regmatch_slab) {
        TQ_regmatch_slab = (regmatch_slab *)Tarq_safesysmalloc(sizeof(regmatch_slab));
        TQ_regmatch_slab->prev = NULL;
        TQ_regmatch_slab->next = NULL;
        TQ_regmatch_state = &TQ_regmatch_slab->states[0];
    }
    ss->save_ix = TQ_savestack_ix;
    Tarq_save_destructor_x(S_unwind_backtrack_stack, TQ_regmatch_state);
    ss->save_top = TQ_savestack_ix;

    /* what every search starts with: the shortest subject left that can
     * match (none without the optimizer), and whether the start class
     * alone leads the search (no anchor, no substring to look for) */
    const substr_hints *const h = prog->hints;
    const SSize_t lo = h ? h->check.lo_offset : 0;
    const bool plain = TQ_reg_plain_start || (prog->engine_flags & ENGf_VERB_ARG_SEEN) ||
                       (utf8_target && (prog->extflags & RXf_CANY_SEEN));
    ss->too_short = TQ_reg_plain_start || (prog->engine_flags & ENGf_VERB_ARG_SEEN) ? 0 : prog->minlen + (lo < 0 ? lo : 0);
    ss->stclass_only = false;
    if (many && !RE_DEBUGGING && !plain && prog->compiled->stclass &&
        !(prog->extflags & (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL | RXf_ANCH_GPOS)) &&
        !(h && (h->check.text || h->check.text_utf8 || h->anchored.text || h->anchored.text_utf8 || h->floating.text ||
                h->floating.text_utf8))) {
        ss->stclass_only = true;
        ss->stclass_end = S_stclass_end(prog, strbeg, strend, utf8_target);
    }
}

static inline void S_exec_end(re_exec_session *ss) { S_exec_done(ss->save_ix, ss->save_top); }

/* One search of the exec set up in ss, from stringarg: a match must end
 * at least minend bytes after it; data, when not NULL, is the offset of
 * \G from the subject's start for a subject without pos().  Returns 1 on
 * a match, leaving the capture offsets in the pattern and, with
 * EXEC_COPY_SUBJECT, a private copy of the subject.  Can die. */
[[gnu::always_inline]] static inline I32 S_exec_search(re_exec_session *ss, char *stringarg, SSize_t minend, void *data, U32 flags)
{
    reginfo *const reginfo = &ss->info;
    REGEXP *const rx = reginfo->rx;
    regexp *const prog = ReANY(rx);
    reg_program *const progi = prog->compiled;
    SV *const sv = reginfo->sv;
    char *const strbeg = ss->strbeg;
    char *const strend = ss->strend;
    const bool utf8_target = ss->utf8_target;
    char *s = stringarg;
    char *startpos = stringarg;
    regexp_paren_pair *swap = NULL;
    constexpr U32 KEPT_OFFSETS = 16;
    regexp_paren_pair kept[KEPT_OFFSETS];
    bool offs_kept = false;
#if RE_DEBUGGING
    S_dbg = S_re_debug_flags();
    if (RE_EXEC_TRACING())
        S_debug_start_match(rx, utf8_target, stringarg, strend, "Matching");
#endif
    {
        if (strend - stringarg < ss->too_short) {
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "String too short [regexec_flags]...\n");
#endif
            goto phooey;
        }
    }

    RS.match_flags = RX_UTF8(rx) ? MATCH_PATTERN_UTF8 : 0;
    RS.eval_scope_set = 0;
    RS.iter_budget = 0;
    reginfo->end_floor = stringarg + minend;
    reginfo->ganch = NULL;
    reginfo->cutpoint = NULL;

    /* where \G is */
    if (prog->extflags & RXf_GPOS_SEEN) {
        MAGIC *mg;
        if (flags & EXEC_IGNORE_POS) {
            reginfo->ganch = stringarg + prog->gpos_offset;
        } else if (sv && SvTYPE(sv) >= SVt_PVMG && SvMAGIC(sv) && (mg = Tarq_mg_find(sv, 'g')) && mg->mg_len >= 0) {
            reginfo->ganch = strbeg + mg->mg_len;
#if RE_DEBUGGING
            if (RE_TRACING(RE_TRACE_GPOS))
                TarqIO_printf(Tarq_TarqIO_stderr(), "GPOS MAGIC: reginfo.ganch = strbeg + %ld\n", (long)mg->mg_len);
#endif
            if (prog->extflags & RXf_ANCH_GPOS) {
                if (s > reginfo->ganch)
                    goto phooey;
                s = reginfo->ganch - prog->gpos_offset;
                if (s < strbeg)
                    goto phooey;
            }
        } else if (data) {
            reginfo->ganch = strbeg + PTR2UV(data);
        } else {
            reginfo->ganch = strbeg;
        }
    }

    /* a rerun of the pattern of the last successful match keeps that
     * match's offsets until this one succeeds (a copy here when they are
     * few, else the offsets move aside for a new array) */
    if (TQ_curpm && TQ_curpm->pmregex == rx) {
        if (prog->ncaptures < KEPT_OFFSETS) {
            memcpy(kept, prog->offs, ((size_t)prog->ncaptures + 1) * sizeof(regexp_paren_pair));
            offs_kept = true;
        } else {
            swap = prog->offs;
            prog->offs = (regexp_paren_pair *)Tarq_safesyscalloc((size_t)prog->ncaptures + 1, sizeof(regexp_paren_pair));
        }
    }
    if (ss->stclass_only) {
        /* (the start class alone leads the search: the branch below) */
        if (S_find_byclass(rx, progi->stclass, s, ss->stclass_end, reginfo))
            goto got_it;
        goto phooey;
    }

    {
        /* a pattern with backtracking verbs tries every start its anchors
         * allow, so that what the verbs do (and $REGERROR and $REGMARK)
         * does not depend on where the optimizer starts; so does one with
         * \C over a UTF-8 subject, where the optimizer's offsets (counted
         * in characters) do not say where a byte match puts the substrings
         * (guided by them, the start search could come back to the same
         * start for ever) */
        const bool plain = TQ_reg_plain_start || (prog->engine_flags & ENGf_VERB_ARG_SEEN) ||
                           (utf8_target && (prog->extflags & RXf_CANY_SEEN));
        substr_hints *const h = prog->hints;
        char *prev_found = NULL;
        I32 search_pos = -1;
        re_scream_pos_data scream = {&prev_found, &search_pos};
        const bool has_check = h && (h->check.text || h->check.text_utf8);
        if (!plain && !(flags & EXEC_CHECKED) && has_check) {
            s = Tarq_re_intuit_start(rx, sv, s, strend, flags, &scream);
            if (!s) {
#if RE_DEBUGGING
                if (RE_EXEC_TRACING())
                    TarqIO_printf(Tarq_TarqIO_stderr(), "Not present...\n");
#endif
                goto phooey;
            }
        }
        startpos = stringarg;

/* The substring of an entry in the form of the subject's character mode,
 * made when missing (NULL when the entry has none, the undefined value
 * when no subject of this mode can hold it). */
#define SUBSTR_FORM(e)                                                           \
    ((utf8_target ? (e).text_utf8 : (e).text)                                    \
         ? (utf8_target ? (e).text_utf8 : (e).text)                              \
         : ((e).text || (e).text_utf8)                                           \
               ? ((utf8_target ? S_to_utf8_substr(prog) : S_to_byte_substr(prog)), \
                  (utf8_target ? (e).text_utf8 : (e).text))                      \
               : NULL)
/* one character on; at strend one byte past it in both modes (the
 * scans stop on passing strend, so a step there must not be empty) */
#define NEXT_POS(p) ((p) + (utf8_target && (p) < strend ? S_char_len((p), strend) : 1))

        if (prog->extflags & (RXf_ANCH_BOL | RXf_ANCH_MBOL | RXf_ANCH_SBOL)) {
            /* anchored at a line or string start */
            if (s == stringarg && S_regtry(reginfo, &startpos))
                goto got_it;
            if (!((prog->extflags & (RXf_PMf_MULTILINE | RXf_ANCH_MBOL)) || (prog->engine_flags & ENGf_IMPLICIT)))
                goto phooey;
            const SSize_t tail_skip = prog->minlen && !plain ? prog->minlen - 1 : 0;
            char *end = utf8_target ? S_reghop3(strend, -tail_skip, strbeg)
                                    : (strend - strbeg > tail_skip ? strend - tail_skip : strbeg);
            char *const try_limit = end - 1;
            if (!plain && h && (h->check.text || h->check.text_utf8)) {
                /* with a check substring the search finds the next start */
                bool first = true;
                for (;;) {
                    if (!(first && s == startpos)) {
                        startpos = s;
                        if (S_regtry(reginfo, &startpos))
                            goto got_it;
                        if (startpos > s)
                            s = startpos;
                    }
                    first = false;
                    if (s > try_limit || s >= strend)
                        goto phooey;
                    if ((prog->extflags & RXf_USE_INTUIT) && (h->check.text || h->check.text_utf8)) {
                        s = Tarq_re_intuit_start(rx, sv, NEXT_POS(s), strend, flags, NULL);
                        if (!s)
                            goto phooey;
                    } else {
                        s = NEXT_POS(s);
                    }
                }
            }
            if (s != stringarg)
                s--; /* s itself was not tried: test the byte before it */
            else if (startpos > s)
                s = startpos;
            /* only the positions just after a newline */
            while (s < try_limit) {
                if (*s++ == '\n') {
                    startpos = s;
                    if (S_regtry(reginfo, &startpos))
                        goto got_it;
                    if (startpos > s)
                        s = startpos;
                }
            }
            goto phooey;
        } else if (prog->extflags & RXf_ANCH_GPOS) {
            char *p = reginfo->ganch - prog->gpos_offset;
            if (p >= strbeg) {
                startpos = p;
                if (S_regtry(reginfo, &startpos))
                    goto got_it;
            }
            goto phooey;
        } else if (!plain && h && (h->anchored.text || h->anchored.text_utf8) && (prog->engine_flags & ENGf_PLUS) &&
                   h->anchored.lo_offset == 0) {
            /* the program starts with a repeat of the anchored substring's
             * first character: only the first of a run of it can start */
            SV *const a = SUBSTR_FORM(h->anchored);
            if (!a || a == &TQ_sv_undef || !SvCUR(a))
                goto phooey;
            const char ch = SvPVX(a)[0];
            bool seen = false;
            while (s < strend) {
                if (*s == ch) {
                    seen = true;
                    startpos = s;
                    if (S_regtry(reginfo, &startpos))
                        goto got_it;
                    if (startpos > s)
                        s = startpos;
                    s = NEXT_POS(s);
                    while (s < strend && *s == ch)
                        s = NEXT_POS(s);
                }
                s++;
            }
#if RE_DEBUGGING
            if (!seen && RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "Did not find anchored character...\n");
#endif
            (void)seen;
            goto phooey;
        } else if (!plain && h &&
                   ((h->anchored.text || h->anchored.text_utf8) ||
                    ((h->floating.text || h->floating.text_utf8) && h->floating.hi_offset < strend - s))) {
            /* guided by a substring: tries only where it can lie at the
             * offsets the pattern allows */
            const bool by_anchored = h->anchored.text || h->anchored.text_utf8;
            SV *const needle = by_anchored ? SUBSTR_FORM(h->anchored) : SUBSTR_FORM(h->floating);
            const SSize_t lead_min = by_anchored ? h->anchored.lo_offset : h->floating.lo_offset;
            const SSize_t lead_max = by_anchored ? h->anchored.lo_offset : h->floating.hi_offset;
            if (!needle || needle == &TQ_sv_undef)
                goto phooey;
            const bool tail = SvTAIL(needle) != 0;
            char *final_start = strend;
            if (lead_min >= 0) {
                const SSize_t nchars = (utf8_target ? (SSize_t)Tarq_utf8_length((const U8 *)SvPVX(needle),
                                                                                (const U8 *)SvPVX(needle) + SvCUR(needle))
                                                    : (SSize_t)SvCUR(needle)) -
                                       (tail ? 1 : 0) + lead_min;
                final_start = S_intuit_hop(strend, -nchars, strbeg, strend, utf8_target);
            }
            /* the last position tried so far (none: before s) */
            char *tried_to = s;
            bool tried_none = true;
            bool any = false;
            const U32 ml = (prog->extflags & RXf_PMf_MULTILINE) ? FBM_SEARCH_MULTILINE : 0;
            /* The studied search starts at the first occurrence: the one
             * the start-position search found (and left its position
             * after) is where the tries begin. */
            I32 guided_pos = -1;
            while (s <= final_start) {
                char *const from = S_intuit_hop(s, lead_min, strbeg, strend, utf8_target);
                char *f;
                if (flags & EXEC_STUDIED) {
                    f = Tarq_screaminstr(sv, needle, (I32)(from - strbeg), 0, &guided_pos, 0);
                    if (f && (prog->extflags & RXf_COPY_DONE))
                        f = strbeg + (f - SvPVX(sv));
                } else {
                    f = Tarq_fbm_instr((unsigned char *)from, (unsigned char *)strend, needle, ml);
                }
                if (!f)
                    break;
                any = true;
                char *last = S_intuit_hop(f, -lead_min, strbeg, strend, utf8_target);
                char *p = S_intuit_hop(f, -lead_max, strbeg, strend, utf8_target);
                if (!(tried_none ? p >= tried_to : p > tried_to))
                    p = tried_none ? tried_to : NEXT_POS(tried_to);
                for (; p <= last; p = NEXT_POS(p)) {
                    startpos = p;
                    if (S_regtry(reginfo, &startpos))
                        goto got_it;
                    if (startpos > p)
                        p = startpos;
                    if (p >= strend)
                        break;
                }
                tried_to = last;
                tried_none = false;
                s = p > last ? p : NEXT_POS(last);
                if (s > strend)
                    break;
            }
#if RE_DEBUGGING
            if (!any && RE_EXEC_TRACING()) {
                SV *const d = Tarq_sv_newmortal();
                TarqIO_printf(Tarq_TarqIO_stderr(), "Did not find %s substr %s%s...\n",
                              by_anchored ? "anchored" : "floating", S_quoted_substr(d, needle), tail ? "$" : "");
            }
#endif
            (void)any;
            goto phooey;
        } else if (progi->stclass && !plain) {
            /* the start class filters the positions tried */
            const regex_node *const c = progi->stclass;
            char *const end = S_stclass_end(prog, strbeg, strend, utf8_target);
#if RE_DEBUGGING
            if (RE_EXEC_TRACING()) {
                SV *d = Tarq_sv_newmortal();
                Tarq_regprop(rx, d, c);
                SV *q = Tarq_sv_newmortal();
                Tarq_pv_pretty(q, s, (STRLEN)(strend - s), 60, RE_COLOR(0), RE_COLOR(1), 0x8003 | (utf8_target ? 0x100 : 0));
                TarqIO_printf(Tarq_TarqIO_stderr(), "Matching stclass %.*s against %s (%d chars)\n", (int)SvCUR(d),
                              SvPVX(d), SvPVX(q), (int)(strend - s));
            }
#endif
            if (S_find_byclass(rx, c, s, end, reginfo))
                goto got_it;
#if RE_DEBUGGING
            if (RE_EXEC_TRACING())
                TarqIO_printf(Tarq_TarqIO_stderr(), "Contradicts stclass... [regexec_flags]\n");
#endif
            goto phooey;
        } else {
            /* every position, the end trimmed by the last place the
             * floating substring can lie and by the minimum length */
            char *end = strend;
            SV *const fl = !plain && h && (h->floating.text || h->floating.text_utf8) ? SUBSTR_FORM(h->floating) : NULL;
            if (fl == &TQ_sv_undef)
                goto phooey;
            if (fl) {
                const char *last_place = NULL;
                const char *const little = SvPVX(fl);
                const SSize_t len = (SSize_t)SvCUR(fl);
                const bool tail = SvTAIL(fl) != 0;
                if (flags & EXEC_STUDIED) {
                    I32 last_pos = -1;
                    last_place = Tarq_screaminstr(sv, fl, (I32)(s - strbeg), 0, &last_pos, 1);
                    if (!last_place)
                        last_place = prev_found;
                    else if (prog->extflags & RXf_COPY_DONE)
                        last_place = strbeg + (last_place - SvPVX(sv));
                } else if (tail && len >= 1 && strend - s >= len - 1 && memcmp(strend - (len - 1), little, (size_t)(len - 1)) == 0) {
                    last_place = strend - len + 1;
                } else if (tail && !(prog->extflags & RXf_PMf_MULTILINE)) {
                    /* before a final newline */
                    if (strend - s >= len && memcmp(strend - len, little, (size_t)len) == 0)
                        last_place = strend - len;
                } else {
                    /* its last occurrence (an end-anchored one in
                     * multi-line mode: before any newline) */
                    last_place = len ? Tarq_rninstr(s, strend, little, little + len) : strend;
                }
                {
                    if (!last_place) {
#if RE_DEBUGGING
                        if (RE_EXEC_TRACING())
                            TarqIO_printf(Tarq_TarqIO_stderr(), "%sCan't trim the tail, match fails (should not happen)%s\n",
                                          RE_COLOR(4), RE_COLOR(5));
#endif
                        goto phooey;
                    }
                    const SSize_t back = h->floating.lo_offset;
                    end = back > 0 ? (last_place - s >= back ? (char *)last_place - back : NULL) : (char *)last_place;
                    if (!end || end < s)
                        goto phooey;
                }
            }
            if (prog->minlen > 1 && !plain) {
                char *const e2 = utf8_target ? S_reghop3(strend, -(prog->minlen - 1), strbeg)
                                             : strend - (prog->minlen - 1);
                if (e2 < end)
                    end = e2;
            }
            for (;;) {
                startpos = s;
                if (S_regtry(reginfo, &startpos))
                    goto got_it;
                if (startpos > s)
                    s = startpos;
                if (s >= end)
                    break;
                s = NEXT_POS(s);
            }
            goto phooey;
        }
#undef SUBSTR_FORM
#undef NEXT_POS
    }

got_it:
    if (swap)
        Tarq_safesysfree(swap);
    if (RS.match_flags & MATCH_TAINTED)
        prog->extflags |= RXf_TAINTED_SEEN;
    else
        prog->extflags &= ~RXf_TAINTED_SEEN;
    if (RS.eval_scope_set)
        S_restore_pos(rx);
    if (RXp_PAREN_NAMES(prog))
        (void)Tarq_hv_iterinit(RXp_PAREN_NAMES(prog));
    if (flags & EXEC_NOT_FIRST)
        return 1;
    if (prog->extflags & RXf_COPY_DONE) {
        Tarq_safesysfree(prog->subbeg);
        prog->extflags &= ~RXf_COPY_DONE;
    }
    if (flags & EXEC_COPY_SUBJECT) {
        prog->subbeg = Tarq_savepvn(strbeg, (size_t)(RS.subject_end - strbeg));
        prog->sublen = RS.subject_end - strbeg;
        prog->extflags |= RXf_COPY_DONE;
    } else {
        prog->subbeg = strbeg;
        prog->sublen = RS.subject_end - strbeg;
    }
    return 1;

phooey:
#if RE_DEBUGGING
    if (RE_EXEC_TRACING())
        TarqIO_printf(Tarq_TarqIO_stderr(), "%sMatch failed%s\n", RE_COLOR(4), RE_COLOR(5));
#endif
    if (RS.eval_scope_set)
        S_restore_pos(rx);
    if (swap) {
        Tarq_safesysfree(prog->offs);
        prog->offs = swap;
    } else if (offs_kept) {
        memcpy(prog->offs, kept, ((size_t)prog->ncaptures + 1) * sizeof(regexp_paren_pair));
    }
    return 0;
}

/* Matches the compiled pattern rx against the subject strbeg..strend,
 * starting at stringarg; a match must end at least minend bytes after
 * it.  sv is the subject value (its UTF-8 flag gives the character mode,
 * its pos() magic \G); data, when not NULL, is the offset of \G from
 * strbeg for a subject without pos().  Returns 1 on a match, leaving the
 * capture offsets in rx and, with EXEC_COPY_SUBJECT, a private copy of
 * the subject.  Can die. */
I32 Tarq_regexec_flags(REGEXP *rx, char *stringarg, char *strend, char *strbeg, SSize_t minend, SV *sv, void *data,
                       U32 flags)
{
    if (!rx || !SvANY(rx) || !stringarg)
        Tarq_croak("NULL regexp parameter");
    re_exec_session ss;
    S_exec_begin(&ss, rx, strbeg, strend, sv, false);
    const I32 got = S_exec_search(&ss, stringarg, minend, data, flags);
    S_exec_end(&ss);
    return got;
}

#if !RE_DEBUGGING
/* The exec of the matches of one list-context //g, set up once (the
 * caller checks the pattern is the core engine's, without code blocks). */
void Tarq_regexec_session_begin(re_exec_session *ss, REGEXP *rx, char *strbeg, char *strend, SV *sv)
{
    S_exec_begin(ss, rx, strbeg, strend, sv, true);
}

I32 Tarq_regexec_session_next(re_exec_session *ss, char *stringarg, SSize_t minend, void *data, U32 flags)
{
    return S_exec_search(ss, stringarg, minend, data, flags);
}

void Tarq_regexec_session_end(re_exec_session *ss) { S_exec_end(ss); }
#endif

/* ---- capture access ------------------------------------------------------------------ */

/* Sets sv to capture n of the last successful match (-2 the text before
 * it, -1 the text after it, 0 the whole match), or to undef when there
 * is none.  The copy does not taint sv by itself; a tainted match does. */
void Tarq_reg_numbered_buff_fetch(REGEXP *rx, I32 paren, SV *sv)
{
    regexp *const r = ReANY(rx);
    if (!sv)
        return;
    if (!r->subbeg) {
        Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
        return;
    }
    const char *s = NULL;
    SSize_t len = -1;
    if (paren == -2) {
        if (r->offs[0].start != -1) {
            s = r->subbeg;
            len = r->offs[0].start;
        }
    } else if (paren == -1) {
        if (r->offs[0].end != -1) {
            s = r->subbeg + r->offs[0].end;
            len = r->sublen - r->offs[0].end;
        }
    } else if (paren >= 0 && (U32)paren <= r->ncaptures && r->offs[paren].start != -1 && r->offs[paren].end != -1) {
        s = r->subbeg + r->offs[paren].start;
        len = r->offs[paren].end - r->offs[paren].start;
    }
    if (!s || len < 0) {
        Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
        return;
    }
    const bool was_tainted = TQ_tainted;
    TQ_tainted = false;
    Tarq_sv_setpvn(sv, s, (STRLEN)len);
    TQ_tainted = was_tainted;
    bool utf8 = false;
    if (r->extflags & RXf_MATCH_UTF8)
        utf8 = !(r->extflags & RXf_CANY_SEEN) || len == 0 || Tarq_is_utf8_string((const U8 *)s, (STRLEN)len);
    if (utf8)
        SvUTF8_on(sv);
    else
        SvUTF8_off(sv);
    if (TQ_tainting) {
        if (r->extflags & RXf_TAINTED_SEEN) {
            TQ_tainted = true;
            if (MAGIC *const had = Tarq_mg_find(sv, 't')) {
                had->mg_len |= 1;
            } else {
                MAGIC *const first = SvTYPE(sv) >= SVt_PVMG ? SvMAGIC(sv) : NULL;
                Tarq_sv_magic(sv, NULL, 't', NULL, 0);
                /* the capture variable's own magic stays first */
                MAGIC *const t = SvMAGIC(sv);
                if (first && t != first && t->mg_moremagic == first) {
                    SvMAGIC_set(sv, first);
                    t->mg_moremagic = first->mg_moremagic;
                    first->mg_moremagic = t;
                }
            }
        } else {
            Tarq_sv_untaint(sv);
        }
    }
}

/* Captures cannot be written, except while a localisation is restored. */
void Tarq_reg_numbered_buff_store(REGEXP *rx, I32 paren, SV const *value)
{
    (void)rx;
    (void)paren;
    (void)value;
    if (!TQ_localizing)
        Tarq_croak("%s", "Modification of a read-only value attempted");
}

/* The length of capture n in characters; 0 (with the uninitialized
 * warning for a group) when it did not take part. */
I32 Tarq_reg_numbered_buff_length(REGEXP *rx, const SV *sv, I32 paren)
{
    regexp *const r = ReANY(rx);
    SSize_t start, len;
    if (paren == -2) {
        if (r->offs[0].start == -1)
            return 0;
        start = 0;
        len = r->offs[0].start;
        if (len < 1)
            return 0;
    } else if (paren == -1) {
        if (r->offs[0].end == -1)
            return 0;
        start = r->offs[0].end;
        len = r->sublen - start;
        if (len < 1)
            return 0;
    } else {
        if (paren < 0 || (U32)paren > r->ncaptures || r->offs[paren].start == -1 || r->offs[paren].end == -1) {
            if (Tarq_ckwarn(WARN_UNINITIALIZED))
                Tarq_report_uninit(sv);
            return 0;
        }
        start = r->offs[paren].start;
        len = r->offs[paren].end - start;
    }
    if ((r->extflags & RXf_MATCH_UTF8) && len > 0 && r->subbeg) {
        STRLEN chars = 0;
        if (Tarq_is_utf8_string_loclen((const U8 *)r->subbeg + start, (STRLEN)len, NULL, &chars))
            return (I32)chars;
    }
    return (I32)len;
}

/* Does group g exist and take part in the last match? */
static inline bool S_group_matched(const regexp *r, I32 g, U32 limit)
{
    return g >= 0 && (U32)g <= limit && r->offs[g].start != -1 && r->offs[g].end != -1;
}

/* The group numbers of a name in capture_names: count and the I32 list. */
static inline I32 S_name_groups(SV *entry, I32 i)
{
    I32 g;
    memcpy(&g, SvPVX(entry) + (size_t)i * sizeof(I32), sizeof g);
    return g;
}

/* %+ and %- by name: a new value (%+: the first group of the name that
 * took part) or a new reference to an array of every group's value (%-);
 * NULL when the name is unknown or (for %+) no group took part. */
static SV *S_named_buff_fetch(REGEXP *rx, SV *key, U32 flags)
{
    regexp *const r = ReANY(rx);
    HV *const names = RXp_PAREN_NAMES(r);
    if (!names)
        return NULL;
    HE *const he = Tarq_hv_fetch_ent(names, key, 0, 0);
    if (!he)
        return NULL;
    SV *const entry = HeVAL(he);
    const I32 count = (I32)SvIVX(entry);
    AV *const av = (flags & CAPF_ALL) ? Tarq_newAV() : NULL;
    for (I32 i = 0; i < count; i++) {
        const I32 g = S_name_groups(entry, i);
        const bool took_part = S_group_matched(r, g, r->ncaptures);
        if (av) {
            SV *v = Tarq_newSV_type(SVt_NULL);
            if (took_part)
                r->engine_table->numbered_buff_fetch(rx, g, v);
            Tarq_av_push(av, v);
        } else if (took_part) {
            SV *v = Tarq_newSV_type(SVt_NULL);
            r->engine_table->numbered_buff_fetch(rx, g, v);
            return v;
        }
    }
    return av ? Tarq_newRV_noinc((SV *)av) : NULL;
}

static bool S_named_buff_exists(REGEXP *rx, SV *key, U32 flags)
{
    regexp *const r = ReANY(rx);
    HV *const names = RXp_PAREN_NAMES(r);
    if (!names)
        return false;
    if (flags & CAPF_ALL)
        return Tarq_hv_exists_ent(names, key, 0);
    SV *const v = r->engine_table->named_buff(rx, key, NULL, flags | CAPF_FETCH);
    if (!v)
        return false;
    Tarq_sv_free(v);
    return true;
}

/* Does the name of hash entry he have a group that took part in the last
 * match (or, for %-, exist at all)? */
static bool S_name_listed(const regexp *r, HE *he, U32 flags)
{
    if (flags & CAPF_ALL)
        return true;
    SV *const entry = HeVAL(he);
    const I32 count = (I32)SvIVX(entry);
    for (I32 i = 0; i < count; i++)
        if (S_group_matched(r, S_name_groups(entry, i), r->lastparen))
            return true;
    return false;
}

static SV *S_named_buff_nextkey(REGEXP *rx, U32 flags)
{
    regexp *const r = ReANY(rx);
    HV *const names = RXp_PAREN_NAMES(r);
    if (!names)
        return NULL;
    HE *he;
    while ((he = Tarq_hv_iternext_flags(names, 0)))
        if (S_name_listed(r, he, flags))
            return Tarq_newSVhek(HeKEY_hek(he));
    return NULL;
}

static SV *S_named_buff_firstkey(REGEXP *rx, U32 flags)
{
    regexp *const r = ReANY(rx);
    if (!RXp_PAREN_NAMES(r))
        return NULL;
    (void)Tarq_hv_iterinit(RXp_PAREN_NAMES(r));
    return r->engine_table->named_buff_iter(rx, NULL, (flags & ~CAPF_FIRSTKEY) | CAPF_NEXTKEY);
}

/* A new reference to an array of the names %+ (or %-) lists. */
static SV *S_named_buff_all(REGEXP *rx, U32 flags)
{
    regexp *const r = ReANY(rx);
    HV *const names = RXp_PAREN_NAMES(r);
    AV *const av = Tarq_newAV();
    if (names) {
        (void)Tarq_hv_iterinit(names);
        HE *he;
        while ((he = Tarq_hv_iternext_flags(names, 0)))
            if (S_name_listed(r, he, flags))
                Tarq_av_push(av, Tarq_newSVhek(HeKEY_hek(he)));
    }
    return Tarq_newRV_noinc((SV *)av);
}

static SV *S_named_buff_scalar(REGEXP *rx, U32 flags)
{
    regexp *const r = ReANY(rx);
    HV *const names = RXp_PAREN_NAMES(r);
    if (!names)
        return &TQ_sv_undef;
    if (flags & (CAPF_ALL | CAPF_NAMES_COUNT))
        return Tarq_newSViv((IV)HvUSEDKEYS(names));
    if (flags & CAPF_ONE) {
        SV *const ref = r->engine_table->named_buff(rx, NULL, NULL, flags | CAPF_NAMES);
        AV *const av = (AV *)SvRV(ref);
        const IV n = AvFILLp(av) + 1;
        Tarq_sv_free(ref);
        return Tarq_newSViv(n);
    }
    Tarq_croak("panic: Unknown flags %d in named_buff_scalar", (int)flags);
}

/* The named-capture dispatcher of %+ and %-. */
SV *Tarq_reg_named_buff(REGEXP *rx, SV *key, SV *value, U32 flags)
{
    (void)value;
    if (flags & CAPF_FETCH)
        return S_named_buff_fetch(rx, key, flags);
    if (flags & (CAPF_STORE | CAPF_DELETE | CAPF_CLEAR))
        Tarq_croak("%s", "Modification of a read-only value attempted");
    if (flags & CAPF_EXISTS)
        return S_named_buff_exists(rx, key, flags) ? &TQ_sv_yes : &TQ_sv_no;
    if (flags & CAPF_NAMES)
        return S_named_buff_all(rx, flags);
    if (flags & (CAPF_SCALAR | CAPF_NAMES_COUNT))
        return S_named_buff_scalar(rx, flags);
    Tarq_croak("panic: Unknown flags %d in named_buff", (int)flags);
}

SV *Tarq_reg_named_buff_iter(REGEXP *rx, const SV *lastkey, U32 flags)
{
    (void)lastkey;
    if (flags & CAPF_FIRSTKEY)
        return S_named_buff_firstkey(rx, flags);
    if (flags & CAPF_NEXTKEY)
        return S_named_buff_nextkey(rx, flags);
    Tarq_croak("panic: Unknown flags %d in named_buff_iter", (int)flags);
}

/* ---- nested matches ------------------------------------------------------------------- */

#ifndef TARQ_RE_DEBUG
/* The save-stack words a match state takes (kind SAVEt_RE_STATE). */
const I32 TQ_re_state_words = (I32)((sizeof(re_state) + sizeof(ANY) - 1) / sizeof(ANY));

/* Puts back the match state saved by Tarq_save_re_context, from its
 * words on the save stack; the nested matches' own buffers go first. */
void Tarq_re_state_restore(const void *saved)
{
    re_state copy;
    memcpy(&copy, saved, sizeof copy);
    if (TQ_reg_state.paren_starts != copy.paren_starts)
        Tarq_safesysfree(TQ_reg_state.paren_starts);
    if (TQ_reg_state.whilem_cache != copy.whilem_cache)
        Tarq_safesysfree(TQ_reg_state.whilem_cache);
    if (TQ_reg_state.eval_curpm != copy.eval_curpm)
        Tarq_safesysfree(TQ_reg_state.eval_curpm);
    memcpy(&TQ_reg_state, &copy, sizeof(re_state));
}

/* Saves the match state on the save stack and resets it, and localises
 * $1 ... of the last successful match, before code of the language runs
 * in the middle of a match.  Everything comes back when the scope ends.
 * The engine-owned buffers (paren starts, the loop cache, the pattern op
 * of code blocks) stay with the saved state; the nested match makes its
 * own. */
void Tarq_save_re_context(void)
{
    /* The state's words, then the kind, straight on the save stack. */
    if (TQ_savestack_ix + TQ_re_state_words + 1 > TQ_savestack_max)
        Tarq_savestack_grow_cnt(TQ_re_state_words + 1);
    memcpy(&TQ_savestack[TQ_savestack_ix], &TQ_reg_state, sizeof(re_state));
    TQ_savestack_ix += TQ_re_state_words;
    TQ_savestack[TQ_savestack_ix].any_iv = 0;
    TQ_savestack[TQ_savestack_ix++].any_i32 = SAVEt_RE_STATE;
    memset(&TQ_reg_state, 0, sizeof(re_state));
    if (TQ_curpm && TQ_curpm->pmregex) {
        const U32 n = RX_NPARENS(TQ_curpm->pmregex);
        for (U32 i = 1; i <= n; i++) {
            char digits[16];
            const int len = snprintf(digits, sizeof digits, "%lu", (unsigned long)i);
            GV *const gv = Tarq_gv_fetchpvn_flags(digits, (STRLEN)len, 0, SVt_PV);
            if (gv)
                (void)Tarq_save_scalar(gv);
        }
    }
}
#endif
