/* Number parsing: the one place where text becomes a number.
 *
 * Tarq_grok_number classifies a string (integer that fits a UV, integer
 * too large, non-integer, negative, infinity, NaN); Tarq_grok_bin, _oct
 * and _hex parse digit strings and overflow into a double; Tarq_my_atof2
 * converts decimal text with the interpreter's own digit accumulator; the
 * Tarq_cast_* functions turn doubles into integers with saturation.  None
 * of these can die; the digit parsers may warn. */
#ifndef TARQ_NUMERIC_H
#define TARQ_NUMERIC_H

#include "tarq/types.h"

/* Classification bits returned by Tarq_grok_number (0: not a number). */
#define NUM_FITS_UV 0x01      /* the integer part fits a UV; stored through the value pointer */
#define NUM_ABOVE_UV_MAX 0x02 /* the integer part is larger than UV_MAX; nothing stored */
#define NUM_NOT_INTEGER 0x04  /* a radix point, an exponent, infinity or NaN was seen */
#define NUM_NEGATIVE 0x08     /* a leading '-' */
#define NUM_INFINITY 0x10     /* "Inf" or "Infinity", any letter case */
#define NUM_NAN 0x20          /* "NaN", any letter case */

/* Flags of the digit-string parsers, passed in and out through one word.
 * On return the word is 0 or SCAN_ABOVE_UV_MAX alone. */
#define SCAN_ALLOW_UNDERSCORES 0x01    /* in: an underscore between two digits is skipped */
#define SCAN_NO_PREFIX 0x02            /* in: no "0b"/"b" or "0x"/"x" prefix is accepted */
#define SCAN_SILENT_ILLEGAL_DIGIT 0x04 /* in: no warning for the byte that stops the scan */
#define SCAN_ABOVE_UV_MAX 0x02         /* out: overflowed; result UV_MAX, exact value in the double */

/* Bytes that count as white space in numbers: tab, line feed, form feed,
 * carriage return and space.  Vertical tab is not one of them. */
#define isNUMSPACE(c) \
    ((c) == ' ' || (c) == '\t' || (c) == '\n' || (c) == '\f' || (c) == '\r')

/* "0123456789abcdef0123456789ABCDEF": a hexadecimal digit's value is its
 * position in this table modulo 16. */
TQ_API const char TQ_hexdigit[];

/* Classifies the len bytes at pv as a number; stores the integer value
 * through valuep (may be NULL) when NUM_FITS_UV is returned. */
TQ_API int Tarq_grok_number(const char *pv, STRLEN len, UV *valuep);

/* True when a radix point (the locale's under `use locale`, else '.')
 * starts at *sp, before send; *sp is then advanced past it. */
TQ_API bool Tarq_grok_numeric_radix(const char **sp, const char *send);

/* Digit-string parsers.  *len_p: in, bytes available; out, bytes consumed
 * (prefix and underscores included).  *flags: SCAN_* in, 0 or
 * SCAN_ABOVE_UV_MAX out.  On overflow the exact value goes to *result
 * (when not NULL) and UV_MAX is returned.  May warn. */
TQ_API UV Tarq_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result);
TQ_API UV Tarq_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result);
TQ_API UV Tarq_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result);

/* Wrappers returning a double: *retlen nonzero on entry allows
 * underscores; on return it holds the bytes consumed. */
TQ_API NV Tarq_scan_bin(const char *start, STRLEN len, STRLEN *retlen);
TQ_API NV Tarq_scan_oct(const char *start, STRLEN len, STRLEN *retlen);
TQ_API NV Tarq_scan_hex(const char *start, STRLEN len, STRLEN *retlen);

/* Decimal text (NUL-terminated) to a double.  Tarq_my_atof2 stores the
 * value and returns the position after the number; Tarq_my_atof also
 * honours the local radix under `use locale`. */
TQ_API NV Tarq_my_atof(const char *s);
TQ_API char *Tarq_my_atof2(const char *orig, NV *value);

/* Double to integer, truncating toward zero and saturating; NaN gives 0.
 * Tarq_cast_iv / Tarq_cast_uv work on 64 bits (IV, UV), Tarq_cast_i32 on
 * 32 bits; Tarq_cast_ulong is an unsigned long, 64 bits here. */
TQ_API IV Tarq_cast_iv(NV f);
TQ_API I32 Tarq_cast_i32(NV f);
TQ_API UV Tarq_cast_uv(NV f);
TQ_API unsigned long Tarq_cast_ulong(NV f);

#endif
