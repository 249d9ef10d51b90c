// The conversion engine: one walk over a table for both directions.  It
// knows nothing of characters beyond the table's `in_left` counts: the
// output of a character is produced at its last input byte, so a stop in
// the middle of a character never counts its bytes as consumed and a
// caller can resume at the consumed length.
#include "encode.h"

#include <string.h>

extern "C" int do_encode(const enc_page_entry *start, const U8 *src, STRLEN *slen, U8 *dst, STRLEN dlen,
                         STRLEN *dout, int approx, const U8 *term, STRLEN tlen)
{
    const U8 *s = src;
    const U8 *const send = src + *slen;
    const U8 *last = src;
    U8 *d = dst;
    U8 *const dend = dst + dlen;
    U8 *dlast = dst;
    STRLEN measured = 0; // bytes a measuring walk (no destination) would write
    int code = CONV_OK;
    const enc_page_entry *page = start;
    while (s < send) {
        const U8 v = *s;
        // Every page ends with an entry whose hi is 0xFF, so this stops
        // inside the page.
        const enc_page_entry *e = page;
        while (e->hi < v)
            e++;
        if (v < e->lo || e->in_left == 0 || ((e->in_left & 0x80) && !approx)) {
            code = CONV_UNMAPPED;
            break;
        }
        const unsigned n = e->in_left & 0x7F;
        if ((STRLEN)(send - s) < n) {
            code = CONV_PARTIAL;
            break;
        }
        if (e->out_len) {
            const U8 *out = e->out_seq + (STRLEN)e->out_len * (v - e->lo);
            if (!dst) {
                measured += e->out_len;
            } else if ((STRLEN)(dend - d) < e->out_len) {
                code = CONV_NO_ROOM;
                break;
            } else if (e->out_len >= 4) {
                memcpy(d, out, e->out_len);
                d += e->out_len;
            } else {
                for (unsigned i = 0; i < e->out_len; i++)
                    *d++ = out[i];
            }
        }
        page = e->next_page;
        s++;
        if (n == 1) {
            if (approx && (e->in_left & 0x80))
                code = CONV_APPROXIMATE;
            last = s;
            if (term && dst && (STRLEN)(d - dlast) == tlen && memcmp(dlast, term, tlen) == 0) {
                code = CONV_TERMINATOR;
                break;
            }
            dlast = d;
        }
    }
    *slen = (STRLEN)(last - src);
    *dout = dst ? (STRLEN)(d - dst) : measured;
    return code;
}
