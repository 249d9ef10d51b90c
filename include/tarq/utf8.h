/* The UTF-8 and UTF-16 codec: sequence lengths, encoding and decoding of
 * code points (at most 32 bits: the 1- to 7-byte forms, and the 13-byte
 * form read on request), validation, counting and stepping over
 * characters, whole-buffer conversions between bytes and UTF-8, UTF-16 to
 * UTF-8, and case folding of a code point.  The Unicode property tests and
 * lookup tables are declared here too. */
#ifndef TARQ_UTF8_H
#define TARQ_UTF8_H

/* Length of the UTF-8 sequence that starts with each byte (1 for bytes
 * that cannot start one, 13 for 0xFF). */
TQ_API const U8 TQ_utf8skip[256];
#define UTF8SKIP(s) TQ_utf8skip[*(const U8 *)(s)]
#define UTF8_MAXBYTES 13
#define UTF8_MAXBYTES_CASE 39

#define UTF8_IS_INVARIANT(c) ((U8)(c) < 0x80)
#define UTF8_IS_START(c) ((U8)(c) >= 0xC0 && (U8)(c) <= 0xFD)
#define UTF8_IS_CONTINUATION(c) (((U8)(c) & 0xC0) == 0x80)

/* Decoder flags: which malformations are accepted. */
#define UTF8_ACCEPT_EMPTY 0x0001
#define UTF8_ACCEPT_CONTINUATION 0x0002
#define UTF8_ACCEPT_NON_CONTINUATION 0x0004
#define UTF8_ACCEPT_FE_FF 0x0008
#define UTF8_ACCEPT_SHORT 0x0010
#define UTF8_ACCEPT_SURROGATE 0x0020
#define UTF8_ACCEPT_FFFF 0x0040
#define UTF8_ACCEPT_LONG 0x0080
#define UTF8_ACCEPT_ANY 0x00FF
#define UTF8_QUIET_CHECK 0x0200

/* Encoder flags: which values are written without a warning. */
#define UNI_ACCEPT_SURROGATE 0x0001
#define UNI_ACCEPT_FDD0 0x0002
#define UNI_ACCEPT_FFFF 0x0004
#define UNI_ACCEPT_SUPER 0x0008

/* Writes the UTF-8 form of uv at d (room for 7 bytes) and returns the
 * position after it.  Values above 0xFFFFFFFF are written as 0xFFFFFFFF.
 * Surrogates and non-characters warn (utf8 category) unless flags accept
 * them.  Can die only when utf8 warnings are fatal. */
TQ_API U8 *Tarq_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
TQ_API U8 *Tarq_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags);
TQ_API U8 *Tarq_uvchr_to_utf8(U8 *d, UV uv);

/* Decodes the character at s (curlen bytes available, never read past).
 * *retlen (when not NULL) gets its length; on a malformation the result is
 * 0 and *retlen the distance to skip, or (STRLEN)-1 with UTF8_QUIET_CHECK.
 * Warns of malformations unless quiet; can die when warnings are fatal. */
TQ_API UV Tarq_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
TQ_API UV Tarq_utf8n_to_uvchr(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);

/* Decodes one character of a trusted buffer, strictly when utf8 warnings
 * are on, accepting anything otherwise.  The read stops at the first byte
 * that cannot continue the sequence (a terminating NUL among them). */
TQ_API UV Tarq_utf8_to_uvchr(const U8 *s, STRLEN *retlen);
TQ_API UV Tarq_utf8_to_uvuni(const U8 *s, STRLEN *retlen);

/* Validation.  Tarq_is_utf8_char gives the length of the well-formed
 * character at s, or 0.  In the string tests a len of 0 means the string
 * is NUL-terminated; no byte beyond the range is read.  The loclen form
 * stores where the scan stopped (*ep) and how many whole characters it
 * read (*el), either pointer may be NULL. */
TQ_API STRLEN Tarq_is_utf8_char(const U8 *s);
TQ_API bool Tarq_is_utf8_string(const U8 *s, STRLEN len);
TQ_API bool Tarq_is_utf8_string_loclen(const U8 *s, STRLEN len, const U8 **ep, STRLEN *el);
TQ_API bool Tarq_is_ascii_string(const U8 *s, STRLEN len);

/* Counting and stepping by the sequence lengths alone.  Tarq_utf8_length
 * warns (default on) of a character cut off by e; Tarq_utf8_hop tests no
 * bounds. */
TQ_API STRLEN Tarq_utf8_length(const U8 *s, const U8 *e);
TQ_API IV Tarq_utf8_distance(const U8 *x, const U8 *y);
TQ_API U8 *Tarq_utf8_hop(const U8 *s, IV off);

/* Whole-buffer conversions.  Tarq_utf8_to_bytes converts in place (NULL
 * and *lenp = (STRLEN)-1, buffer untouched, when a character is above
 * 0xFF); the other two return a buffer the caller frees (or s itself). */
TQ_API U8 *Tarq_utf8_to_bytes(U8 *s, STRLEN *lenp);
TQ_API U8 *Tarq_bytes_to_utf8(const U8 *s, STRLEN *len);

/* A new byte copy of a UTF-8 buffer when every character is below 0x100
 * (*is_utf8p cleared, *lenp the new length), else s unchanged.  The copy
 * belongs to the caller. */
TQ_API U8 *Tarq_bytes_from_utf8(const U8 *s, STRLEN *lenp, bool *is_utf8p);

/* UTF-16 (big-endian; the reversed form swaps the input in place first)
 * to UTF-8 at d, which has room for bytelen * 3 / 2 + 1 bytes.  *newlenp
 * gets the output length; returns the position after the output.  Dies of
 * an odd length or a malformed surrogate. */
TQ_API U8 *Tarq_utf16_to_utf8(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlenp);
TQ_API U8 *Tarq_utf16_to_utf8_reversed(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlenp);

/* Unicode lookup tables ("swashes") of properties and mappings: a
 * reference to a hash made by utf8::SWASHNEW.  A fetch gives 0/1 for a
 * class table, the mapped code point (0: none) for a mapping table. */
TQ_API SV *Tarq_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none);
TQ_API UV Tarq_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8);
/* Forgets the remembered swatch of a hash being freed. */
TQ_API void Tarq_swash_forget(HV *hv);

/* The table of each class test and case mapping, made on first use. */
TQ_API SV *TQ_utf8_alnum, *TQ_utf8_idstart, *TQ_utf8_idcont, *TQ_utf8_alpha, *TQ_utf8_ascii, *TQ_utf8_space,
    *TQ_utf8_tarq_space, *TQ_utf8_tarq_word, *TQ_utf8_digit, *TQ_utf8_posix_digit, *TQ_utf8_upper,
    *TQ_utf8_lower, *TQ_utf8_cntrl, *TQ_utf8_graph, *TQ_utf8_print, *TQ_utf8_punct, *TQ_utf8_xdigit,
    *TQ_utf8_mark, *TQ_utf8_X_begin, *TQ_utf8_X_extend, *TQ_utf8_X_prepend, *TQ_utf8_X_non_hangul,
    *TQ_utf8_X_L, *TQ_utf8_X_LV, *TQ_utf8_X_LVT, *TQ_utf8_X_T, *TQ_utf8_X_V, *TQ_utf8_X_LV_LVT_V;
TQ_API SV *TQ_utf8_toupper, *TQ_utf8_totitle, *TQ_utf8_tolower, *TQ_utf8_tofold;

/* The last swatch used: its table's hash, key and bytes. */
TQ_API HV *TQ_last_swash_hv;
TQ_API U32 TQ_last_swash_klen;
TQ_API U8 TQ_last_swash_key[10];
TQ_API U8 *TQ_last_swash_tmps;
TQ_API STRLEN TQ_last_swash_slen;

/* Class tests of the UTF-8 character at p (false when p does not start
 * one well-formed character), and of a code point. */
#define TQ_DECLARE_CLASS(fn)                                                                            \
    TQ_API bool Tarq_is_utf8_##fn(const U8 *p);
#define TQ_DECLARE_CLASS_UNI(fn)                                                                        \
    TQ_DECLARE_CLASS(fn)                                                                                \
    TQ_API bool Tarq_is_uni_##fn(UV c);                                                                \
    TQ_API bool Tarq_is_uni_##fn##_lc(UV c);
TQ_DECLARE_CLASS_UNI(alnum)
TQ_DECLARE_CLASS_UNI(idfirst)
TQ_DECLARE_CLASS(idcont)
TQ_DECLARE_CLASS_UNI(alpha)
TQ_DECLARE_CLASS_UNI(ascii)
TQ_DECLARE_CLASS_UNI(space)
TQ_DECLARE_CLASS(tarq_space)
TQ_DECLARE_CLASS(tarq_word)
TQ_DECLARE_CLASS_UNI(digit)
TQ_DECLARE_CLASS(posix_digit)
TQ_DECLARE_CLASS_UNI(upper)
TQ_DECLARE_CLASS_UNI(lower)
TQ_DECLARE_CLASS_UNI(cntrl)
TQ_DECLARE_CLASS_UNI(graph)
TQ_DECLARE_CLASS_UNI(print)
TQ_DECLARE_CLASS_UNI(punct)
TQ_DECLARE_CLASS_UNI(xdigit)
TQ_DECLARE_CLASS(mark)
TQ_DECLARE_CLASS(X_begin)
TQ_DECLARE_CLASS(X_extend)
TQ_DECLARE_CLASS(X_prepend)
TQ_DECLARE_CLASS(X_non_hangul)
TQ_DECLARE_CLASS(X_L)
TQ_DECLARE_CLASS(X_LV)
TQ_DECLARE_CLASS(X_LVT)
TQ_DECLARE_CLASS(X_T)
TQ_DECLARE_CLASS(X_V)
TQ_DECLARE_CLASS(X_LV_LVT_V)
#undef TQ_DECLARE_CLASS
#undef TQ_DECLARE_CLASS_UNI

/* Case mapping of the character at p into ustrp (room for
 * UTF8_MAXBYTES_CASE + 1 bytes; a mapping can be several characters):
 * returns the first code point of the result, its byte length in *lenp
 * when lenp is given.  The worker takes the table's cache, its name and
 * the hash of multi-character mappings (or NULL). */
TQ_API UV Tarq_to_utf8_case(const U8 *p, U8 *ustrp, STRLEN *lenp, SV **swashp, const char *normal,
                            const char *special);
TQ_API UV Tarq_to_utf8_upper(const U8 *p, U8 *ustrp, STRLEN *lenp);
TQ_API UV Tarq_to_utf8_title(const U8 *p, U8 *ustrp, STRLEN *lenp);
TQ_API UV Tarq_to_utf8_lower(const U8 *p, U8 *ustrp, STRLEN *lenp);
TQ_API UV Tarq_to_utf8_fold(const U8 *p, U8 *ustrp, STRLEN *lenp);
/* The same for a code point, mapped in p (which it overwrites). */
TQ_API UV Tarq_to_uni_upper(UV c, U8 *p, STRLEN *lenp);
TQ_API UV Tarq_to_uni_title(UV c, U8 *p, STRLEN *lenp);
TQ_API UV Tarq_to_uni_lower(UV c, U8 *p, STRLEN *lenp);
TQ_API UV Tarq_to_uni_fold(UV c, U8 *p, STRLEN *lenp);
TQ_API U32 Tarq_to_uni_upper_lc(U32 c);
TQ_API U32 Tarq_to_uni_title_lc(U32 c);
TQ_API U32 Tarq_to_uni_lower_lc(U32 c);

/* The display form of UTF-8 text in messages. */
#define UNI_DISPLAY_PRINTABLE 1
#define UNI_DISPLAY_BACKSLASH 2
TQ_API char *Tarq_pv_uni_display(SV *dsv, const U8 *spv, STRLEN len, STRLEN pvlim, UV flags);

/* Caseless comparison of two strings (either UTF-8 or bytes): 0 when they
 * are equal under case folding, 1 otherwise. */
TQ_API I32 Tarq_ibcmp_utf8(const char *s1, char **pe1, UV l1, bool u1, const char *s2, char **pe2, UV l2,
                           bool u2);

#endif
