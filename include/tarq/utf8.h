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

/* Case folding of a code point: the folded characters go to p as UTF-8
 * (*lenp bytes); returns the first of them. */
TQ_API UV Tarq_to_uni_fold(UV c, U8 *p, STRLEN *lenp);

/* Unicode class tests of the character at p. */
TQ_API bool Tarq_is_utf8_alnum(const U8 *p);
TQ_API bool Tarq_is_utf8_digit(const U8 *p);
TQ_API bool Tarq_is_utf8_idcont(const U8 *p);

/* Unicode lookup tables ("swashes") of properties and class definitions. */
TQ_API SV *Tarq_swash_init(const char *pkg, const char *name, SV *listsv, I32 minbits, I32 none);
TQ_API UV Tarq_swash_fetch(SV *swash, const U8 *ptr, bool do_utf8);

#endif
