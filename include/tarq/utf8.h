/* The UTF-8 codec: sequence lengths, encoding and decoding of code points
 * (at most 32 bits: the 1- to 7-byte forms), byte-to-UTF-8 conversion and
 * case folding of a code point.  The Unicode property tests and lookup
 * tables are declared here too. */
#ifndef TARQ_UTF8_H
#define TARQ_UTF8_H

/* Length of the UTF-8 sequence that starts with each byte (1 for bytes
 * that cannot start one). */
TQ_API const U8 TQ_utf8skip[256];
#define UTF8SKIP(s) TQ_utf8skip[*(const U8 *)(s)]
#define UTF8_MAXBYTES 13
#define UTF8_MAXBYTES_CASE 39

/* Writes the UTF-8 form of uv at d and returns the position after it.
 * Values above 0xFFFFFFFF are written as 0xFFFFFFFF. */
TQ_API U8 *Tarq_uvuni_to_utf8_flags(U8 *d, UV uv, UV flags);
TQ_API U8 *Tarq_uvchr_to_utf8_flags(U8 *d, UV uv, UV flags);

/* Decodes the character at s (curlen bytes available); *retlen gets its
 * length, or (STRLEN)-1 for a malformation (the result is then 0). */
TQ_API UV Tarq_utf8n_to_uvuni(const U8 *s, STRLEN curlen, STRLEN *retlen, U32 flags);
TQ_API UV Tarq_utf8_to_uvchr(const U8 *s, STRLEN *retlen);

/* A new buffer (freed by the caller) holding the UTF-8 form of *len
 * bytes; *len becomes its length. */
TQ_API U8 *Tarq_bytes_to_utf8(const U8 *s, STRLEN *len);

/* Are the bytes well-formed UTF-8? */
TQ_API bool Tarq_is_utf8_string(const U8 *s, STRLEN len);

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

/* A new byte copy of a UTF-8 buffer when every character is below 0x100
 * (*is_utf8p cleared, *lenp the new length), else s unchanged.  The copy
 * belongs to the caller. */
TQ_API U8 *Tarq_bytes_from_utf8(const U8 *s, STRLEN *lenp, bool *is_utf8p);

/* UTF-16 to UTF-8: big-endian input, and little-endian input (swapped in
 * place first).  d needs room for bytelen * 3 / 2 + 1 bytes; *newlen gets
 * the output length.  Die on an odd length or a broken surrogate pair. */
TQ_API U8 *Tarq_utf16_to_utf8(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlen);
TQ_API U8 *Tarq_utf16_to_utf8_reversed(U8 *p, U8 *d, STRLEN bytelen, STRLEN *newlen);

#endif
