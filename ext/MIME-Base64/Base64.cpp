// The compiled half of MIME::Base64 and MIME::QuotedPrint: Base64 in lines
// of 76 characters and its lenient decoder (bytes outside the alphabet are
// ignored, the first padded group ends the data), and quoted-printable
// with soft line breaks at 76 columns and its decoder.  Each function
// returns one new mortal string; the Base64 ones size it exactly (or, when
// decoding, at its largest) before writing.
#include "tarq/tarq.h"

#include <string.h>

namespace {

constexpr char BASIS_64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char B64_PAD = 0xFE;   // "=" in the decode table
constexpr unsigned char B64_SKIP = 0xFF;  // a byte outside the alphabet
constexpr size_t LINE_GROUPS = 19;    // 76 characters of Base64 a line
constexpr size_t QP_MAX_LINE = 76;

// The decode table, built at compile time from the alphabet.
struct Index64 {
    unsigned char v[256];
    constexpr Index64() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = B64_SKIP;
        for (int i = 0; i < 64; i++)
            v[(unsigned char)BASIS_64[i]] = (unsigned char)i;
        v[(unsigned char)'='] = B64_PAD;
    }
};
constexpr Index64 INDEX_64;

// The end-of-line argument i: its string when present and defined, else
// "\n".
const char *S_eol(const I32 ax, I32 items, I32 i, STRLEN *len)
{
    if (items > i && SvOK(Tarq_xs_arg(ax, i)))
        return SvPV(Tarq_xs_arg(ax, i), *len);
    *len = 1;
    return "\n";
}

// The bytes of an encoder's input: downgraded in place (dies of a
// character above 255).
const unsigned char *S_encoder_input(SV *sv, STRLEN *len)
{
    Tarq_sv_utf8_downgrade(sv, false);
    return (const unsigned char *)SvPV(sv, *len);
}

// A new mortal string with room for n bytes and a terminator.
SV *S_new_result(size_t n, char **buf)
{
    SV *sv = Tarq_sv_2mortal(Tarq_newSV(n ? n : 1));
    SvPOK_only(sv);
    *buf = SvPVX(sv);
    return sv;
}

void S_finish(SV *sv, const char *end)
{
    SvCUR_set(sv, (STRLEN)(end - SvPVX(sv)));
    *SvEND(sv) = '\0';
}

inline void S_warn_base64(const char *what)
{
    if (TQ_dowarn & WARN_FLAG_ON)
        Tarq_warn("%s", what);
}

inline bool S_qp_plain(unsigned char c)
{
    return c == '\t' || (c >= 0x20 && c <= 0x7E && c != '=');
}

inline int S_hexval(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// encode_base64(sv [, eol]): Base64 in lines of 76 characters, each ended
// by eol.
static void XS_MIME__Base64_encode_base64(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "sv, ...", &items);
    Tarq_xs_hold_args(ax, items);
    STRLEN len, eollen;
    const unsigned char *s = S_encoder_input(Tarq_xs_arg(ax, 0), &len);
    const char *eol = S_eol(ax, items, 1, &eollen);
    size_t rlen = (len + 2) / 3 * 4;
    if (rlen)
        rlen += ((rlen - 1) / 76 + 1) * eollen;
    char *r;
    SV *out = S_new_result(rlen, &r);
    size_t groups = 0;
    for (; len >= 3; len -= 3, s += 3) {
        if (groups == LINE_GROUPS) {
            memcpy(r, eol, eollen);
            r += eollen;
            groups = 0;
        }
        *r++ = BASIS_64[s[0] >> 2];
        *r++ = BASIS_64[((s[0] & 3) << 4) | (s[1] >> 4)];
        *r++ = BASIS_64[((s[1] & 0xF) << 2) | (s[2] >> 6)];
        *r++ = BASIS_64[s[2] & 0x3F];
        groups++;
    }
    if (len) {
        if (groups == LINE_GROUPS) {
            memcpy(r, eol, eollen);
            r += eollen;
        }
        const unsigned char c1 = len > 1 ? s[1] : 0;
        *r++ = BASIS_64[s[0] >> 2];
        *r++ = BASIS_64[((s[0] & 3) << 4) | (c1 >> 4)];
        *r++ = len > 1 ? BASIS_64[(c1 & 0xF) << 2] : '=';
        *r++ = '=';
    }
    if (rlen) {
        memcpy(r, eol, eollen);
        r += eollen;
    }
    S_finish(out, r);
    Tarq_xs_result(ax, out);
}

// decode_base64(sv): the bytes of Base64 text.  Bytes outside the
// alphabet are skipped; the first group that holds padding ends the data.
static void XS_MIME__Base64_decode_base64(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", nullptr);
    STRLEN len;
    const unsigned char *s = (const unsigned char *)SvPVbyte(Tarq_xs_arg(ax, 0), len);
    const unsigned char *const end = s + len;
    char *r;
    SV *out = S_new_result(3 * (len / 4) + 3, &r);
    const unsigned char *const idx = INDEX_64.v;
    for (;;) {
        // Four bytes of the alphabet in a row (the pad and skip marks have
        // the top bit set).
        while (end - s >= 4) {
            const unsigned c0 = idx[s[0]], c1 = idx[s[1]], c2 = idx[s[2]], c3 = idx[s[3]];
            if ((c0 | c1 | c2 | c3) & 0x80)
                break;
            *r++ = (char)((c0 << 2) | (c1 >> 4));
            *r++ = (char)((c1 << 4) | (c2 >> 2));
            *r++ = (char)((c2 << 6) | c3);
            s += 4;
        }
        if (s >= end)
            break;
        // One group collected past skipped bytes.
        unsigned char c[4];
        int n = 0;
        while (n < 4 && s < end) {
            const unsigned char v = idx[*s++];
            if (v != B64_SKIP)
                c[n++] = v;
        }
        if (n == 0)
            break;
        if (n < 4)
            S_warn_base64("Premature end of base64 data");
        if (n == 1)
            break;
        if (c[0] == B64_PAD || c[1] == B64_PAD) {
            S_warn_base64("Premature padding of base64 data");
            break;
        }
        *r++ = (char)((c[0] << 2) | ((c[1] & 0x30) >> 4));
        if (n == 2 || c[2] == B64_PAD)
            break;
        *r++ = (char)(((c[1] & 0x0F) << 4) | ((c[2] & 0x3C) >> 2));
        if (n == 3 || c[3] == B64_PAD)
            break;
        *r++ = (char)(((c[2] & 0x03) << 6) | c[3]);
    }
    S_finish(out, r);
    Tarq_xs_result(ax, out);
}

namespace {

// The growing output of encode_qp.  The buffer starts at the input's
// length; when it runs short it grows to the size the output so far
// predicts for the whole input.
struct QPOut {
    SV *sv;
    size_t cur;
    size_t inlen;

    void room(size_t n, size_t consumed)
    {
        if (cur + n + 1 <= SvLEN(sv))
            return;
        size_t want = consumed ? cur / consumed * inlen + cur % consumed * inlen / consumed : 0;
        if (want < cur + n + 1 + 80)
            want = cur + n + 1 + 80;
        Tarq_sv_grow(sv, want);
    }
    void put(const void *p, size_t n, size_t consumed)
    {
        room(n, consumed);
        memcpy(SvPVX(sv) + cur, p, n);
        cur += n;
    }
};

} // namespace

// encode_qp(sv [, eol [, binary]]): quoted-printable with soft line breaks
// ("=" and eol) that keep every line within 76 characters.
static void XS_MIME__QuotedPrint_encode_qp(CV *cv)
{
    I32 items;
    const I32 ax = Tarq_xs_args(cv, 1, -1, "sv, ...", &items);
    Tarq_xs_hold_args(ax, items);
    STRLEN len, eollen;
    const unsigned char *const beg = S_encoder_input(Tarq_xs_arg(ax, 0), &len);
    const char *eol = S_eol(ax, items, 1, &eollen);
    const bool binary = items > 2 && SvTRUE(Tarq_xs_arg(ax, 2));
    const unsigned char *p = beg, *const end = beg + len;
    char *unused;
    QPOut o{S_new_result(len + 1, &unused), 0, len};
    size_t linelen = 0;
    for (;;) {
        const unsigned char *q = p;
        while (q < end && S_qp_plain(*q))
            q++;
        const bool at_line_end = q == end || *q == '\n';
        size_t run = (size_t)(q - p);
        // Blanks before a line end are escaped one by one.
        if (at_line_end)
            while (run && (p[run - 1] == ' ' || p[run - 1] == '\t'))
                run--;
        const unsigned char *const stop = p + run;
        if (run) {
            if (eollen) {
                const size_t max = at_line_end ? QP_MAX_LINE
                                   : (q + 1 == end || q[1] == '\n') ? QP_MAX_LINE - 3
                                                                    : QP_MAX_LINE - 4;
                while (linelen + run > max) {
                    size_t k = linelen < QP_MAX_LINE - 1 ? QP_MAX_LINE - 1 - linelen : 0;
                    if (k > run)
                        k = run;
                    o.put(p, k, (size_t)(p - beg));
                    p += k;
                    run -= k;
                    o.put("=", 1, (size_t)(p - beg));
                    o.put(eol, eollen, (size_t)(p - beg));
                    linelen = 0;
                }
            }
            o.put(p, run, (size_t)(p - beg));
            linelen += run;
            p = stop;
        }
        if (p == end)
            break;
        if (*p == '\n' && eollen && !binary) {
            o.put(eol, eollen, (size_t)(p - beg));
            linelen = 0;
            p++;
            continue;
        }
        if (eollen && linelen > QP_MAX_LINE - 4) {
            o.put("=", 1, (size_t)(p - beg));
            o.put(eol, eollen, (size_t)(p - beg));
            linelen = 0;
        }
        static const char hexdig[] = "0123456789ABCDEF";
        const char esc[3] = {'=', hexdig[*p >> 4], hexdig[*p & 0xF]};
        o.put(esc, 3, (size_t)(p - beg));
        linelen += 3;
        p++;
    }
    if (o.cur && eollen && linelen) {
        o.put("=", 1, len);
        o.put(eol, eollen, len);
    }
    S_finish(o.sv, SvPVX(o.sv) + o.cur);
    Tarq_xs_result(ax, o.sv);
}

// decode_qp(sv): the bytes of quoted-printable text.  Blanks before a
// line end go, CR LF becomes LF, soft line breaks are removed and an "="
// that starts neither an escape nor a break stays as it is.
static void XS_MIME__QuotedPrint_decode_qp(CV *cv)
{
    const I32 ax = Tarq_xs_args(cv, 1, 1, "sv", nullptr);
    STRLEN len;
    const char *s = SvPVbyte(Tarq_xs_arg(ax, 0), len);
    const char *const end = s + len;
    char *r;
    SV *out = S_new_result(len, &r);
    const char *blank = nullptr;
    while (s < end) {
        const char c = *s;
        if (c == ' ' || c == '\t') {
            if (!blank)
                blank = s;
            s++;
        } else if (c == '\r' && s + 1 < end && s[1] == '\n') {
            s++;
        } else if (c == '\n') {
            blank = nullptr;
            *r++ = *s++;
        } else {
            if (blank) {
                memcpy(r, blank, (size_t)(s - blank));
                r += s - blank;
                blank = nullptr;
            }
            if (c != '=') {
                *r++ = *s++;
                continue;
            }
            int h1, h2;
            if (s + 2 < end && (h1 = S_hexval((unsigned char)s[1])) >= 0 &&
                (h2 = S_hexval((unsigned char)s[2])) >= 0) {
                *r++ = (char)((h1 << 4) | h2);
                s += 3;
                continue;
            }
            const char *p = s + 1;
            while (p < end && (*p == ' ' || *p == '\t'))
                p++;
            if (p < end && *p == '\n')
                s = p + 1;
            else if (p + 1 < end && *p == '\r' && p[1] == '\n')
                s = p + 2;
            else
                *r++ = *s++;
        }
    }
    if (blank) {
        memcpy(r, blank, (size_t)(end - blank));
        r += end - blank;
    }
    S_finish(out, r);
    Tarq_xs_result(ax, out);
}

TQ_API void boot_MIME__Base64(CV *cv)
{
    (void)cv;
    const I32 ax = Tarq_xs_boot_start("3.08", 4);
    Tarq_newXS_flags("MIME::Base64::encode_base64", XS_MIME__Base64_encode_base64, "Base64.c", "$;$", 0);
    Tarq_newXS_flags("MIME::Base64::decode_base64", XS_MIME__Base64_decode_base64, "Base64.c", "$", 0);
    Tarq_newXS_flags("MIME::QuotedPrint::encode_qp", XS_MIME__QuotedPrint_encode_qp, "Base64.c", "$;$$", 0);
    Tarq_newXS_flags("MIME::QuotedPrint::decode_qp", XS_MIME__QuotedPrint_decode_qp, "Base64.c", "$", 0);
    Tarq_xs_boot_end(ax);
}
