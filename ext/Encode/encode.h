/* The table format of table-driven encodings, shared by Encode and every
 * module that carries tables of its own.
 *
 * A table is a tree of pages.  A page is a run of range entries for one
 * input byte, sorted by `hi`, the last one ending at 0xFF; the entry that
 * covers a byte says what to output for it and which page reads the next
 * byte.  Each encoding has two tables: decoding (its bytes to UTF-8) and
 * encoding (UTF-8 to its bytes).  The records are read-only static data of
 * the module that registers them, which stays loaded for the life of the
 * process. */
#ifndef TARQ_ENCODE_H
#define TARQ_ENCODE_H

#include "tarq/tarq.h"

struct enc_page_entry {
    const U8 *out_seq;                /* out_len bytes per input byte, from lo */
    const enc_page_entry *next_page;  /* page of the next input byte */
    U8 lo;                            /* lowest input byte of the range */
    U8 hi;                            /* highest input byte of the range */
    U8 out_len;                       /* output bytes per input byte */
    U8 in_left;                       /* bytes to the end of the character
                                         (0: unmapped); 0x80: approximate */
};

struct enc_record {
    const enc_page_entry *decode_page; /* start page: bytes to UTF-8 */
    const enc_page_entry *encode_page; /* start page: UTF-8 to bytes */
    const U8 *replacement;             /* written for an unrepresentable character */
    I32 replacement_len;
    U8 min_char_len;
    U8 max_char_len;
    const char *names[2];              /* the name, then null */
};

/* Bits of the check value of every converter: what happens to a
 * character that does not convert. */
constexpr IV ENCODE_DIE_ON_ERR = 0x0001;      /* die */
constexpr IV ENCODE_WARN_ON_ERR = 0x0002;     /* warn (utf8 category) */
constexpr IV ENCODE_RETURN_ON_ERR = 0x0004;   /* stop there */
constexpr IV ENCODE_LEAVE_SRC = 0x0008;       /* else trim the source to its rest */
constexpr IV ENCODE_TARQQQ = 0x0100;          /* \x{...} escapes */
constexpr IV ENCODE_HTMLCREF = 0x0200;        /* &#...; */
constexpr IV ENCODE_XMLCREF = 0x0400;         /* &#x...; */
constexpr IV ENCODE_STOP_AT_PARTIAL = 0x0800; /* stop before a cut-off character */

/* Results of do_encode. */
enum {
    CONV_OK = 0,          /* the whole source was converted */
    CONV_NO_ROOM = 1,     /* the next character's output does not fit */
    CONV_PARTIAL = 2,     /* the source ends inside a character */
    CONV_UNMAPPED = 3,    /* the next character has no mapping */
    CONV_APPROXIMATE = 4, /* converted, with an approximate mapping used */
    CONV_TERMINATOR = 5,  /* the last character's output was the terminator */
};

/* Walks the table from start over src[0 .. *slen): writes to dst (room
 * dlen; null only measures), stores in *slen the bytes up to the end of
 * the last whole character converted and in *dout the bytes written.
 * Allocates nothing but the index of a table on its first use, and
 * cannot die. */
extern "C" int do_encode(const enc_page_entry *start, const U8 *src, STRLEN *slen, U8 *dst, STRLEN dlen,
                         STRLEN *dout, int approx, const U8 *term, STRLEN tlen);

// src becomes its own bytes from rest to its end.  rest points into the
// string of src (or of the copy it was converted from, which has the same
// bytes).
static inline void encode_keep_rest(SV *src, const U8 *rest, STRLEN restlen)
{
    if (restlen == 0) {
        if (SvPOK(src) && SvLEN(src) && SvPVX(src)) {
            SvCUR_set(src, 0);
            *SvPVX(src) = '\0';
        } else {
            Tarq_sv_setpvn(src, "", 0);
        }
        SvSETMAGIC(src);
        return;
    }
    // A string that does not own its buffer (the encoding layer lends the
    // buffer of the layer below) gets one of its own.
    const char *buf = SvPOK(src) && SvLEN(src) ? SvPVX(src) : nullptr;
    if (buf && (const char *)rest >= buf && (const char *)rest <= buf + SvCUR(src)) {
        memmove(SvPVX(src), rest, restlen);
        SvCUR_set(src, restlen);
        SvPVX(src)[restlen] = '\0';
    } else {
        const bool utf8 = SvUTF8(src);
        Tarq_sv_setpvn(src, (const char *)rest, restlen);
        if (utf8)
            SvUTF8_on(src);
    }
    SvSETMAGIC(src);
}

/* Registers one encoding with the language half of Encode as an
 * "Encode::XS" object (each module that carries tables has its own). */
extern "C" void Encode_XSEncoding(const enc_record *enc);

#endif
