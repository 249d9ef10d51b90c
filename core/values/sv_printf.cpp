/* The formatted-output engine.
 *
 * Tarq_sv_vcatpvfn formats a printf-style pattern onto the end of a
 * value's string.  Its arguments come either from a native argument list
 * (list mode: the interpreter's own messages, which may also use %-p to
 * print a value) or from an array of values (value mode: the language's
 * sprintf and printf).  Value mode never reads past the values it was
 * given and never writes past what it has grown the target to; list mode
 * trusts its caller's pattern as printf does.
 *
 * Each conversion is parsed into a small record (flags, width, precision,
 * size, letter), its text is produced into a local buffer (integers), the
 * shared float buffer TQ_efloatbuf (floats) or taken from the argument
 * (strings), and then S_put_piece grows the target once and writes the
 * sign or prefix, the fill, leading zeros and the text.  The vector flag
 * formats every character of a string as an integer, joined by a string.
 * The target's UTF-8 flag follows the pieces: byte text appended to a
 * UTF-8 target is upgraded first, and a UTF-8 piece upgrades the target.
 *
 * Numbers written in the pattern and widths and precisions taken from
 * arguments are limited to the signed 32-bit range ("Integer overflow in
 * format string for %s"), and every size sum is checked before anything
 * is grown ("panic: memory wrap"), so no pattern can make the engine
 * write out of bounds. */
#include "tarq/tarq.h"

#include "pending.h"
#include "sv_internal.h"
#include "sv_printf.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

char *TQ_efloatbuf = nullptr;
STRLEN TQ_efloatsize = 0;

/* Warning categories used here. */
namespace {
enum : U32 { warn_internal = 24, warn_printf = 34, warn_uninitialized = 41 };
}

static printf_warn_hook_t S_warn_hook = nullptr;

printf_warn_hook_t printf_set_warn_hook(printf_warn_hook_t hook)
{
    printf_warn_hook_t old = S_warn_hook;
    S_warn_hook = hook;
    return old;
}

/* Whether a warning of category id is enabled (default_on: unless turned
 * off lexically); always true while a test hook listens. */
static bool S_warn_enabled(U32 id, bool default_on)
{
    if (S_warn_hook)
        return true;
    return default_on ? Tarq_ckwarn_d(id) : Tarq_ckwarn(id);
}

/* Issues a warning whose text is ready (len bytes at msg).  May die when
 * the category is fatal. */
static void S_warn_text(U32 id, const char *msg, STRLEN len)
{
    if (S_warn_hook) {
        S_warn_hook(id, msg, len);
        return;
    }
    Tarq_warner(id, "%.*s", (int)(len > (STRLEN)I32_MAX ? I32_MAX : len), msg);
}

/* The running op's name and description, or NULL when no op runs. */
static const char *S_op_name(void)
{
    return TQ_op ? OP_NAME(TQ_op) : nullptr;
}
static const char *S_op_desc(void)
{
    return TQ_op ? OP_DESC(TQ_op) : nullptr;
}

/* "s" while sprintf runs, "" while printf runs, else NULL: only these
 * two report invalid conversions. */
static const char *S_printf_op(void)
{
    if (!TQ_op)
        return nullptr;
    if (TQ_op->type == OP_SPRINTF)
        return "s";
    if (TQ_op->type == OP_PRTF)
        return "";
    return nullptr;
}

/* Whether `use bytes` is in effect in the running statement. */
static bool S_in_bytes(void)
{
    return TQ_curcop && (TQ_curcop->hints & 0x08);
}

static inline bool S_do_utf8(SV *sv)
{
    return SvUTF8(sv) && !S_in_bytes();
}

[[noreturn]] static void S_croak_format_overflow(void)
{
    const char *name = S_op_name();
    Tarq_croak("Integer overflow in format string for %s", name ? name : "sv_vcatpvfn");
}

/* Parses a decimal number at *pp (before end): it must start with 1-9.
 * Returns it and moves *pp past it, or returns 0 leaving *pp alone.  One
 * that leaves the signed 32-bit range sets *overflow (S_expect_number
 * dies then). */
static STRLEN S_scan_number(const char **pp, const char *end, bool *overflow)
{
    const char *p = *pp;
    if (p >= end || *p < '1' || *p > '9')
        return 0;
    I32 var = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        int digit = *p++ - '0';
        if (var > (I32_MAX - digit) / 10) {
            *overflow = true;
            return 0;
        }
        var = var * 10 + digit;
    }
    *pp = p;
    return (STRLEN)var;
}

static STRLEN S_expect_number(const char **pp, const char *end)
{
    bool overflow = false;
    const STRLEN n = S_scan_number(pp, end, &overflow);
    if (overflow)
        S_croak_format_overflow();
    return n;
}

/* Warns "Missing argument in %s" when uninitialized-value warnings are on
 * and returns TQ_sv_no, which formats as "" or 0. */
static SV *S_vcatpvfn_missing_argument(void)
{
    if (S_warn_enabled(warn_uninitialized, false)) {
        const char *desc = S_op_desc();
        char buf[128];
        int n = snprintf(buf, sizeof buf, "Missing argument in %s", desc ? desc : "sv_vcatpvfn()");
        S_warn_text(warn_uninitialized, buf, n < 0 ? 0 : ((size_t)n < sizeof buf ? (STRLEN)n : sizeof buf - 1));
    }
    return &TQ_sv_no;
}

/* Writes the integer nearest nv (halves to even) backwards ending at end,
 * when |nv| < 4294967295: the fast "%.0f".  Returns the start of the text
 * (a '-' for any negative nv, also when the result is 0) and its length,
 * or NULL when nv is out of that range. */
static char *S_F0convert(NV nv, char *end, STRLEN *len)
{
    const bool neg = std::signbit(nv); /* -0.0 too, as the C library writes it */
    if (neg)
        nv = -nv;
    if (!(nv < (NV)U32_MAX))
        return nullptr;
    nv += 0.5;
    UV uv = (UV)nv;
    if ((uv & 1) && (NV)uv == nv)
        uv--; /* an exact half: to the even neighbour */
    char *p = end;
    do {
        *--p = (char)('0' + uv % 10);
        uv /= 10;
    } while (uv);
    if (neg)
        *--p = '-';
    *len = (STRLEN)(end - p);
    return p;
}

/* The C library's "%e", "%f" or "%g" (or "%E", "%G": c) of nv with
 * precision precis, field width width, the - flag (left), + or space
 * (plus) and 0 (zero), written into buf (size bytes, NUL-terminated).  The
 * digits come from std::to_chars, whose precision forms are defined as the
 * C library's: the same correctly rounded digits, inf and nan.  Returns the
 * length, or -1 when the text does not fit (the caller then asks the C
 * library). */
static int S_format_double(char *buf, size_t size, double nv, char c, int precis, STRLEN width, bool left,
                           char plus, bool zero)
{
    if (size < 2)
        return -1;
    const char lc = (char)(c | 0x20);
    const std::chars_format form = lc == 'e'   ? std::chars_format::scientific
                                   : lc == 'f' ? std::chars_format::fixed
                                               : std::chars_format::general;
    const char sign = std::signbit(nv) ? '-' : plus;
    char *const body = buf + (sign ? 1 : 0);
    const std::to_chars_result r = std::to_chars(body, buf + size - 1, std::fabs(nv), form, precis);
    if (r.ec != std::errc())
        return -1;
    if (sign)
        buf[0] = sign;
    if (c != lc) {
        for (char *p = body; p < r.ptr; p++)
            if (*p >= 'a' && *p <= 'z')
                *p = (char)(*p - 'a' + 'A');
    }
    size_t len = (size_t)(r.ptr - buf);
    if (width > len) {
        if (width >= size)
            return -1;
        const size_t pad = width - len;
        if (left) {
            memset(buf + len, ' ', pad);
        } else if (zero && std::isfinite(nv)) {
            memmove(body + pad, body, (size_t)(r.ptr - body));
            memset(body, '0', pad);
        } else {
            memmove(buf + pad, buf, len);
            memset(buf, ' ', pad);
        }
        len = width;
    }
    buf[len] = '\0';
    return (int)len;
}

/* "%.*g": the shortest form with that many significant digits. */
static void S_gconvert(NV nv, int digits, char *buf, size_t size)
{
    if (S_format_double(buf, size, nv, 'g', digits, 0, false, 0, false) >= 0)
        return;
    int n = snprintf(buf, size, "%.*g", digits, nv);
    if (n < 0)
        buf[0] = '\0';
}

/* The bytes of a UTF-8 character starting with lead byte c. */
static inline STRLEN S_utf8_skip(U8 c)
{
    if (c < 0xc0)
        return 1;
    if (c < 0xe0)
        return 2;
    if (c < 0xf0)
        return 3;
    if (c < 0xf8)
        return 4;
    if (c < 0xfc)
        return 5;
    if (c < 0xfe)
        return 6;
    return 7;
}

/* Bytes taken by the first chars characters of the UTF-8 text s (len
 * bytes), never more than len. */
static STRLEN S_utf8_chars_to_bytes(const char *s, STRLEN len, STRLEN chars)
{
    STRLEN off = 0;
    while (chars-- && off < len)
        off += S_utf8_skip((U8)s[off]);
    return off < len ? off : len;
}

/* Characters in the UTF-8 text s (len bytes). */
static STRLEN S_utf8_length(const char *s, STRLEN len)
{
    STRLEN n = 0;
    for (STRLEN off = 0; off < len; n++)
        off += S_utf8_skip((U8)s[off]);
    return n;
}

/* Whether any of the len bytes at s is outside ASCII (and so changes
 * when upgraded to UTF-8). */
static bool S_has_high_bytes(const char *s, STRLEN len)
{
    for (STRLEN i = 0; i < len; i++)
        if ((U8)s[i] & 0x80)
            return true;
    return false;
}

/* One conversion's piece and how it is laid out. */
namespace {
struct piece {
    const char *eptr;   /* the text */
    STRLEN elen;
    bool is_utf8;       /* the text is UTF-8 */
    char esignbuf[4];   /* sign or prefix */
    STRLEN esignlen;
    STRLEN zeros;       /* leading zeros after the sign */
    STRLEN width;
    bool left;
    char fill;
};
}

/* Appends the piece to sv with its fill, then the join string dotstr
 * (dotstrlen bytes, may be 0).  *has_utf8 is the output's UTF-8 state.
 * Grows sv once; dies "panic: memory wrap" when the sizes overflow. */
static void S_put_piece(SV *sv, piece &pc, bool *has_utf8, const char *dotstr, STRLEN dotstrlen)
{
    if (pc.is_utf8 && !*has_utf8) {
        if (SvCUR(sv))
            Tarq_sv_utf8_upgrade_flags_grow(sv, SV_GMAGIC, 0);
        *has_utf8 = true;
    } else if (*has_utf8 && !pc.is_utf8) {
        /* Byte text into UTF-8 output: upgrade a copy; the width counts
         * characters, so it grows by the bytes the upgrade added.  ASCII
         * text is its own UTF-8 form. */
        if (S_has_high_bytes(pc.eptr, pc.elen)) {
            SV *tmp = Tarq_sv_2mortal(Tarq_newSVpvn(pc.eptr, pc.elen));
            Tarq_sv_utf8_upgrade_flags_grow(tmp, 0, 0);
            STRLEN grown = SvCUR(tmp) - pc.elen;
            pc.eptr = SvPVX(tmp);
            pc.elen = SvCUR(tmp);
            pc.width = pc.width > SIZE_MAX - grown ? SIZE_MAX : pc.width + grown;
        }
        pc.is_utf8 = true;
    }

    STRLEN have = pc.esignlen + pc.zeros;
    if (have < pc.zeros || have > SIZE_MAX - pc.elen)
        Tarq_croak_memory_wrap();
    have += pc.elen;
    STRLEN need = have > pc.width ? have : pc.width;
    STRLEN gap = need - have;
    if (dotstrlen >= SIZE_MAX - SvCUR(sv) - 1 || need >= SIZE_MAX - SvCUR(sv) - 1 - dotstrlen)
        Tarq_croak_memory_wrap();

    /* The text may live in sv's own buffer (a value appended to
     * itself): find it again after the buffer moves. */
    const char *base = SvPVX(sv);
    bool inside = base && pc.eptr >= base && pc.eptr < base + SvLEN(sv);
    STRLEN inside_off = inside ? (STRLEN)(pc.eptr - base) : 0;
    bool dot_inside = base && dotstr >= base && dotstr < base + SvLEN(sv);
    STRLEN dot_off = dot_inside ? (STRLEN)(dotstr - base) : 0;
    if (SvCUR(sv) + need + dotstrlen + 1 > SvLEN(sv))
        Tarq_sv_grow(sv, Tarq_sv_grow_spare(SvCUR(sv), SvCUR(sv) + need + dotstrlen + 1));
    if (inside)
        pc.eptr = SvPVX(sv) + inside_off;
    if (dot_inside)
        dotstr = SvPVX(sv) + dot_off;

    char *p = SvEND(sv);
    if (pc.esignlen && pc.fill == '0') {
        memcpy(p, pc.esignbuf, pc.esignlen);
        p += pc.esignlen;
    }
    if (gap && !pc.left) {
        memset(p, pc.fill, gap);
        p += gap;
    }
    if (pc.esignlen && pc.fill != '0') {
        memcpy(p, pc.esignbuf, pc.esignlen);
        p += pc.esignlen;
    }
    if (pc.zeros) {
        memset(p, '0', pc.zeros);
        p += pc.zeros;
    }
    if (pc.elen) {
        memmove(p, pc.eptr, pc.elen);
        p += pc.elen;
    }
    if (gap && pc.left) {
        memset(p, ' ', gap);
        p += gap;
    }
    if (dotstrlen) {
        memmove(p, dotstr, dotstrlen);
        p += dotstrlen;
    }
    if (pc.is_utf8) {
        *has_utf8 = true;
        SvUTF8_on(sv);
    }
    *p = '\0';
    SvCUR_set(sv, (STRLEN)(p - SvPVX(sv)));
}

/* Appends len literal bytes of the pattern, upgrading them through the
 * call's scratch value when the output is UTF-8 and the pattern is not. */
static void S_put_literal(SV *sv, const char *s, STRLEN len, bool upgrade, SV **scratch)
{
    if (!upgrade || !S_has_high_bytes(s, len)) {
        /* (the target's flags were settled when the formatting began, and
         * the pieces are written into it the same way) */
        const STRLEN cur = SvCUR(sv);
        if (!SvOOK(sv) && SvLEN(sv) > cur + len) {
            char *const d = SvPVX(sv) + cur;
            memmove(d, s, len);
            d[len] = '\0';
            SvCUR_set(sv, cur + len);
            return;
        }
        Tarq_sv_catpvn_flags(sv, s, len, 0);
        return;
    }
    if (!*scratch)
        *scratch = Tarq_sv_newmortal();
    Tarq_sv_setpvn(*scratch, s, len);
    /* (setting keeps the flag of the piece upgraded last time) */
    SvUTF8_off(*scratch);
    Tarq_sv_utf8_upgrade_flags_grow(*scratch, 0, 0);
    Tarq_sv_catpvn_flags(sv, SvPVX(*scratch), SvCUR(*scratch), 0);
}

/* Appends the invalid conversion [start, end) as it stands, after the
 * "Invalid conversion" warning of sprintf and printf.  ended: the pattern
 * ran out inside the conversion. */
static void S_invalid_conversion(SV *sv, const char *start, const char *end, bool ended,
                                 bool value_mode, bool upgrade, SV **scratch)
{
    const char *which = value_mode ? S_printf_op() : nullptr;
    if (which && S_warn_enabled(warn_printf, false)) {
        SV *msg = Tarq_sv_newmortal();
        Tarq_sv_setpvn(msg, "Invalid conversion in ", 22);
        Tarq_sv_catpv(msg, which);
        Tarq_sv_catpvn_flags(msg, "printf: ", 8, 0);
        if (ended) {
            Tarq_sv_catpvn_flags(msg, "end of string", 13, 0);
        } else {
            Tarq_sv_catpvn_flags(msg, "\"", 1, 0);
            for (const char *f = start; f < end; f++) {
                U8 c = (U8)*f;
                if (c >= 0x20 && c <= 0x7e) {
                    Tarq_sv_catpvn_flags(msg, f, 1, 0);
                } else {
                    char oct[8];
                    int n = snprintf(oct, sizeof oct, "\\%03o", (unsigned)c);
                    Tarq_sv_catpvn_flags(msg, oct, (STRLEN)n, 0);
                }
            }
            Tarq_sv_catpvn_flags(msg, "\"", 1, 0);
        }
        S_warn_text(warn_printf, SvPVX(msg), SvCUR(msg));
    }
    /* A NUL that ended the pattern is not part of the text. */
    if (ended && end > start && end[-1] == '\0')
        end--;
    S_put_literal(sv, start, (STRLEN)(end - start), upgrade, scratch);
}

/* Digits of uv in base (2, 8, 10 or 16) written backwards ending at end;
 * returns the start. */
static char *S_uv_digits(UV uv, unsigned base, bool upper, char *end)
{
    const char *digits = upper ? TQ_hexdigit + 16 : TQ_hexdigit;
    char *p = end;
    do {
        *--p = digits[uv % base];
        uv /= base;
    } while (uv);
    return p;
}

/* The integer of a value (with get magic). */
static inline IV S_sv_iv(SV *sv)
{
    return SvIV(sv);
}

/* A width or precision taken from an argument, limited like one written
 * in the pattern. */
static IV S_arg_count(IV iv)
{
    if (iv > I32_MAX || iv < -(IV)I32_MAX)
        S_croak_format_overflow();
    return iv;
}

/* The count a '*' takes: the next C int of args, else the argument value
 * at the explicit index ix (from 1; 0 for none) or the next implicit one
 * (*svix moves on); a missing value counts as 0.  Can die (magic, a
 * count out of range). */
static inline IV S_star_arg(va_list *args, STRLEN ix, SV **svargs, I32 svmax, I32 *svix)
{
    IV i;
    if (args)
        i = va_arg(*args, int);
    else if (ix)
        i = ix <= (STRLEN)svmax ? S_sv_iv(svargs[ix - 1]) : 0;
    else
        i = *svix < svmax ? S_sv_iv(svargs[(*svix)++]) : 0;
    return S_arg_count(i);
}

/* What the text of one conversion says, up to its letter: all that is
 * known before any argument is read.  Where the text goes wrong, stop
 * says at which point of taking the arguments the conversion is given up
 * (invalid) or the overflow of a number in it dies, as when the text was
 * read in step with them. */
namespace {
enum spec_stop : U8 {
    spec_ok,
    spec_invalid,             /* at once */
    spec_invalid_after_width, /* after the vector and width arguments */
    spec_invalid_after_precis, /* after the precision argument too */
    spec_overflow,
    spec_overflow_after_width,
};

struct fmt_spec {
    STRLEN efix;  /* explicit argument index, 1-based */
    STRLEN ewix;  /* explicit index of the width */
    STRLEN evix;  /* explicit index of the join string */
    STRLEN width; /* written in the text */
    STRLEN precis;
    int c;        /* the conversion letter; -1: the pattern ended */
    char plus;
    char fill;
    char intsize;
    bool left;
    bool alt;
    bool asterisk;     /* the width is an argument */
    bool vectorize;
    bool vectorarg;    /* the join string is an argument */
    bool has_precis;
    bool precis_star;  /* the precision is an argument */
    U8 stop;
};

/* A constant pattern read once: each conversion with the literal text
 * before it, and the text after the last one as an entry whose c is 0. */
struct fmt_entry {
    fmt_spec spec;
    STRLEN lit_off, lit_len;   /* the literal text before it */
    STRLEN start_off, end_off; /* its '%' and the byte after its letter */
};
} // namespace

struct fmt_cache {
    size_t n;
    fmt_entry entries[1];
};

/* Reads the conversion whose text starts at *qp (after its '%') into *f,
 * moving *qp past what was read: past the letter, or to where the text
 * went wrong (see f->stop). */
static void S_parse_spec(const char **qp, const char *patend, fmt_spec *f)
{
    const char *q = *qp;
    *f = fmt_spec{};
    f->fill = ' ';
    f->c = -1;
    bool overflow = false;
#define PEEK() (q < patend ? (int)(U8)*q : -1)
#define STOP(how)                                                                                                      \
    do {                                                                                                               \
        f->stop = (how);                                                                                               \
        *qp = q;                                                                                                       \
        return;                                                                                                        \
    } while (0)
#define NUMBER(var, how)                                                                                               \
    do {                                                                                                               \
        (var) = S_scan_number(&q, patend, &overflow);                                                                  \
        if (overflow)                                                                                                  \
            STOP(how);                                                                                                 \
    } while (0)

    /* An explicit index "N$", or the width. */
    {
        const char *r = q;
        const STRLEN n = S_scan_number(&r, patend, &overflow);
        if (overflow)
            STOP(spec_overflow);
        if (n) {
            q = r;
            if (PEEK() == '$') {
                q++;
                f->efix = n;
            } else {
                f->width = n;
                goto gotwidth;
            }
        }
    }

    /* Flags. */
    for (;;) {
        const int c = PEEK();
        if (c == ' ') {
            if (f->plus != '+')
                f->plus = ' ';
        } else if (c == '+') {
            f->plus = '+';
        } else if (c == '-') {
            f->left = true;
        } else if (c == '0') {
            f->fill = '0';
        } else if (c == '#') {
            f->alt = true;
        } else {
            break;
        }
        q++;
    }

    /* Width and vector flag. */
tryasterisk:
    if (PEEK() == '*') {
        q++;
        NUMBER(f->ewix, spec_overflow);
        if (f->ewix) {
            f->c = PEEK();
            if (f->c < 0)
                STOP(spec_invalid);
            q++;
            if (f->c != '$')
                STOP(spec_invalid);
        }
        f->asterisk = true;
    }
    if (PEEK() == 'v') {
        f->c = 'v';
        q++;
        if (f->vectorize)
            STOP(spec_invalid);
        f->vectorarg = f->asterisk;
        if (f->vectorarg) {
            f->evix = f->ewix;
            f->ewix = 0;
            f->asterisk = false;
        }
        f->vectorize = true;
        goto tryasterisk;
    }
    if (!f->asterisk) {
        if (PEEK() == '0') {
            f->fill = '0';
            q++;
        }
        NUMBER(f->width, spec_overflow);
    }

gotwidth:
    /* Precision. */
    if (PEEK() == '.') {
        q++;
        if (PEEK() == '*') {
            q++;
            STRLEN epix;
            NUMBER(epix, spec_overflow_after_width);
            if (epix) {
                /* An index for the precision is not supported. */
                f->c = PEEK();
                if (f->c >= 0)
                    q++;
                STOP(spec_invalid_after_width);
            }
            f->precis_star = true;
        } else {
            I32 n = 0;
            while (PEEK() >= '0' && PEEK() <= '9') {
                const int digit = *q++ - '0';
                if (n > (I32_MAX - digit) / 10)
                    STOP(spec_overflow_after_width);
                n = n * 10 + digit;
            }
            f->precis = (STRLEN)n;
            f->has_precis = true;
        }
    }

    /* Size. */
    switch (PEEK()) {
    case 'h':
        f->intsize = 'h';
        q++;
        break;
    case 'l':
        q++;
        if (PEEK() == 'l') {
            q++;
            f->intsize = 'q';
        } else {
            f->intsize = 'l';
        }
        break;
    case 'L':
    case 'q':
        f->intsize = 'q';
        q++;
        break;
    case 'V':
        f->intsize = 'V';
        q++;
        break;
    default:
        break;
    }

    /* The conversion letter. */
    f->c = PEEK();
    if (f->c < 0)
        STOP(spec_invalid_after_precis);
    q++;
    *qp = q;
#undef NUMBER
#undef STOP
#undef PEEK
}

/* The conversions whose results the cached path may give: those whose
 * text was read without a fault. */
fmt_cache *Tarq_fmt_cache_build(const char *pat, STRLEN patlen)
{
    const char *const patend = pat + patlen;
    size_t n = 1;
    for (const char *p = pat; p < patend; p++)
        if (*p == '%')
            n++;
    fmt_cache *const cache =
        (fmt_cache *)Tarq_safesyscalloc(1, sizeof(fmt_cache) + (n - 1) * sizeof(fmt_entry));
    size_t i = 0;
    const char *q = pat;
    for (;;) {
        fmt_entry &e = cache->entries[i++];
        const char *const lit = q;
        while (q < patend && *q != '%')
            q++;
        e.lit_off = (STRLEN)(lit - pat);
        e.lit_len = (STRLEN)(q - lit);
        if (q >= patend)
            break; /* e.spec.c stays 0: the end */
        e.start_off = (STRLEN)(q - pat);
        q++;
        S_parse_spec(&q, patend, &e.spec);
        if (e.spec.stop != spec_ok) {
            Tarq_safesysfree(cache);
            return nullptr;
        }
        e.end_off = (STRLEN)(q - pat);
    }
    cache->n = i;
    return cache;
}

void Tarq_fmt_cache_free(fmt_cache *cache)
{
    Tarq_safesysfree(cache);
}

static void S_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                       const fmt_cache *cache);

void Tarq_sv_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    (void)maybe_tainted;
    S_vcatpvfn(sv, pat, patlen, args, svargs, svmax, nullptr);
}

void Tarq_sv_vcatpvfn_cached(SV *sv, const char *pat, STRLEN patlen, SV **svargs, I32 svmax, const fmt_cache *cache)
{
    S_vcatpvfn(sv, pat, patlen, nullptr, svargs, svmax, cache);
}

void Tarq_sv_vsetpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                      bool *maybe_tainted)
{
    Tarq_sv_setpvn(sv, "", 0);
    Tarq_sv_vcatpvfn(sv, pat, patlen, args, svargs, svmax, maybe_tainted);
}

static void S_vcatpvfn(SV *sv, const char *pat, STRLEN patlen, va_list *args, SV **svargs, I32 svmax,
                       const fmt_cache *cache)
{
    const bool value_mode = args == nullptr;
    if (value_mode && svmax < 0)
        svmax = 0;
    const bool pat_utf8 = S_do_utf8(sv);
    bool has_utf8 = pat_utf8;
    STRLEN origlen;
    (void)SvPV_force(sv, origlen);
    origlen = SvCUR(sv);

    if (patlen == 0)
        return;

    /* The common patterns skip the parser (a missing argument does not:
     * it is warned of there). */
    if (patlen == 2 && pat[0] == '%' && pat[1] == 's' && (args || svmax)) {
        if (args) {
            const char *s = va_arg(*args, const char *);
            Tarq_sv_catpv(sv, s ? s : "(null)");
        } else {
            Tarq_sv_catsv_flags(sv, svargs[0], SV_GMAGIC);
        }
        return;
    }
    if (args && patlen == 3 && pat[0] == '%' && pat[1] == '-' && pat[2] == 'p') {
        SV *argsv = va_arg(*args, SV *);
        Tarq_sv_catsv_flags(sv, argsv, SV_GMAGIC);
        return;
    }
    if (value_mode && svmax && patlen <= 5 && patlen >= 3 && pat[0] == '%' && pat[1] == '.'
        && (pat[patlen - 1] == 'g' || pat[patlen - 1] == 'f')) {
        bool digits_only = true;
        unsigned digits = 0;
        for (const char *pp = pat + 2; pp < pat + patlen - 1; pp++) {
            if (*pp < '0' || *pp > '9') {
                digits_only = false;
                break;
            }
            digits = digits * 10 + (unsigned)(*pp - '0');
        }
        if (digits_only) {
            SV *argsv = svargs[0];
            NV nv = SvNOK(argsv) ? SvNVX(argsv) : Tarq_sv_2nv(argsv);
            char ebuf[128];
            if (pat[patlen - 1] == 'g') {
                if (digits >= 1 && digits <= 61) {
                    S_gconvert(nv, (int)digits, ebuf, sizeof ebuf);
                    if (ebuf[0]) {
                        Tarq_sv_catpv(sv, ebuf);
                        return;
                    }
                }
            } else if (digits == 0) {
                STRLEN l;
                char *p = S_F0convert(nv, ebuf + sizeof ebuf, &l);
                if (p) {
                    Tarq_sv_catpvn_flags(sv, p, l, 0);
                    return;
                }
            }
        }
    }

    if (value_mode && svmax && S_do_utf8(svargs[0]))
        has_utf8 = true;

    SV *scratch = nullptr; /* mortal for upgrading literal text */
    I32 svix = 0;          /* next implicit argument (value mode) */
    const char *const patend = pat + patlen;
    const char *q = pat;
    const fmt_entry *ce = cache ? cache->entries : nullptr;

    for (;;) {
        const char *fmtstart;
        fmt_spec parsed;
        const fmt_spec *sp;
        if (ce) {
            /* A constant pattern read before. */
            const fmt_entry &e = *ce++;
            if (e.lit_len)
                S_put_literal(sv, pat + e.lit_off, e.lit_len, has_utf8 && !pat_utf8, &scratch);
            if (!e.spec.c)
                break;
            fmtstart = pat + e.start_off;
            q = pat + e.end_off;
            sp = &e.spec;
        } else {
            /* Literal text up to the next '%'. */
            const char *lit = q;
            while (q < patend && *q != '%')
                q++;
            if (q > lit)
                S_put_literal(sv, lit, (STRLEN)(q - lit), has_utf8 && !pat_utf8, &scratch);
            if (q >= patend)
                break;
            fmtstart = q++;
            sp = nullptr;
        }
        const I32 osvix = svix;

        piece pc = {};
        pc.fill = ' ';
        char plus = 0;
        bool alt = false;
        STRLEN precis = 0;
        bool has_precis = false;
        char intsize = 0;
        bool vectorize = false;
        bool vectorarg = false;
        const char *dotstr = ".";
        STRLEN dotstrlen = 1;
        const U8 *vecstr = nullptr;
        STRLEN veclen = 0;
        bool vec_utf8 = false;
        STRLEN efix = 0; /* explicit argument index, 1-based */
        STRLEN ewix = 0; /* explicit index of the width */
        STRLEN evix = 0; /* explicit index of the join string */
        bool asterisk = false;
        SV *argsv = nullptr;
        bool arg_missing = false;
        char ebuf[256]; /* integer digits, a character */
        int c = -1;     /* the conversion letter; -1: the pattern ended */

#define INVALID() goto invalid

        /* The interpreter's own %-p (a value) and %<num>p. */
        if (args) {
            const char *r = q;
            bool minus = r < patend && *r == '-';
            if (minus)
                r++;
            STRLEN n = S_expect_number(&r, patend);
            if (r < patend && *r == 'p') {
                if (minus) {
                    SV *vsv = va_arg(*args, SV *);
                    pc.eptr = SvPV_const(vsv, pc.elen);
                    pc.is_utf8 = S_do_utf8(vsv);
                    if (n) {
                        precis = n;
                        has_precis = true;
                    }
                    q = r + 1;
                    goto string;
                }
                if (n && S_warn_enabled(warn_internal, true)) {
                    static const char msg[] =
                        "internal %<num>p might conflict with future printf extensions";
                    S_warn_text(warn_internal, msg, sizeof msg - 1);
                }
            }
        }

        if (!sp) {
            S_parse_spec(&q, patend, &parsed);
            sp = &parsed;
        }
        efix = sp->efix;
        ewix = sp->ewix;
        evix = sp->evix;
        pc.width = sp->width;
        pc.fill = sp->fill;
        pc.left = sp->left;
        plus = sp->plus;
        alt = sp->alt;
        asterisk = sp->asterisk;
        vectorize = sp->vectorize;
        vectorarg = sp->vectorarg;
        precis = sp->precis;
        has_precis = sp->has_precis;
        intsize = sp->intsize;
        c = sp->c;
        if (TQ_UNLIKELY(sp->stop == spec_overflow))
            S_croak_format_overflow();
        if (TQ_UNLIKELY(sp->stop == spec_invalid))
            INVALID();

        if (vectorize) {
            if (vectorarg) {
                /* The join string. */
                SV *jsv;
                if (args)
                    jsv = va_arg(*args, SV *);
                else if (evix)
                    jsv = (evix <= (STRLEN)svmax) ? svargs[evix - 1] : S_vcatpvfn_missing_argument();
                else
                    jsv = svix < svmax ? svargs[svix++] : S_vcatpvfn_missing_argument();
                dotstr = SvPV_const(jsv, dotstrlen);
                if (S_do_utf8(jsv)) {
                    pc.is_utf8 = true;
                } else if (has_utf8) {
                    jsv = Tarq_sv_mortalcopy(jsv);
                    Tarq_sv_utf8_upgrade_flags_grow(jsv, SV_GMAGIC, 0);
                    dotstr = SvPV_const(jsv, dotstrlen);
                    pc.is_utf8 = true;
                }
            }
            /* The string whose characters are formatted. */
            SV *vsv = nullptr;
            if (args)
                vsv = va_arg(*args, SV *);
            else if (efix ? efix <= (STRLEN)svmax : svix < svmax)
                vsv = svargs[efix ? efix - 1 : (STRLEN)svix++];
            if (vsv) {
                STRLEN vl;
                vecstr = (const U8 *)SvPV_const(vsv, vl);
                veclen = vl;
                vec_utf8 = S_do_utf8(vsv);
                if (SvROK(vsv) && Tarq_sv_derived_from(vsv, "version")) {
                    /* A version object: back to its v-string. */
                    if (Tarq_hv_common_key_len((HV *)SvRV(vsv), "alpha", 5, HV_FETCH_ISEXISTS,
                                                  nullptr, 0)) {
                        static const char msg[] = "vector argument not supported with alpha versions";
                        S_warn_text(warn_internal, msg, sizeof msg - 1);
                        c = 'v';
                        INVALID();
                    }
                    SV *vs = Tarq_sv_newmortal();
                    Tarq_scan_vstring((const char *)vecstr, (const char *)vecstr + veclen, vs);
                    vecstr = (const U8 *)SvPV_const(vs, vl);
                    veclen = vl;
                    vec_utf8 = S_do_utf8(vs);
                }
            } else {
                vecstr = (const U8 *)"";
                veclen = 0;
            }
        }

        if (asterisk) {
            IV i = S_star_arg(args, ewix, svargs, svmax, &svix);
            if (i < 0) {
                pc.left = true;
                i = -i;
            }
            pc.width = (STRLEN)i;
        }
        if (TQ_UNLIKELY(sp->stop == spec_invalid_after_width))
            INVALID();
        if (TQ_UNLIKELY(sp->stop == spec_overflow_after_width))
            S_croak_format_overflow();

        /* A precision taken from an argument. */
        if (sp->precis_star) {
            const IV i = S_star_arg(args, ewix, svargs, svmax, &svix);
            has_precis = i >= 0;
            precis = has_precis ? (STRLEN)i : 0;
        }
        if (TQ_UNLIKELY(sp->stop == spec_invalid_after_precis))
            INVALID();

        if (c == '%') {
            if (vectorize)
                INVALID();
            pc.eptr = "%";
            pc.elen = 1;
            goto put;
        }

        /* The argument (value mode, no vector). */
        if (value_mode && !vectorize) {
            if (efix) {
                if (efix <= (STRLEN)svmax) {
                    argsv = svargs[efix - 1];
                } else {
                    argsv = S_vcatpvfn_missing_argument();
                    arg_missing = true;
                }
            } else if (svix < svmax) {
                argsv = svargs[svix++];
            } else {
                argsv = S_vcatpvfn_missing_argument();
                arg_missing = true;
            }
        }

        switch (c) {
        case 'c': {
            if (vectorize)
                INVALID();
            UV uv;
            if (args)
                uv = (UV)(IV)va_arg(*args, int);
            else
                uv = (UV)(SvIOK(argsv) ? SvIVX(argsv) : Tarq_sv_2iv_flags(argsv, SV_GMAGIC));
            if (uv > U32_MAX)
                uv = U32_MAX; /* code points are at most 32 bits */
            if ((uv > 255 || (uv > 127 && SvUTF8(sv))) && !S_in_bytes()) {
                U8 *end = Tarq_uvuni_to_utf8_flags((U8 *)ebuf, uv, 0);
                pc.eptr = ebuf;
                pc.elen = (STRLEN)((char *)end - ebuf);
                pc.is_utf8 = true;
                /* (the width counts one character, whatever its bytes) */
                const STRLEN extra = pc.elen - 1;
                pc.width = pc.width > SIZE_MAX - extra ? SIZE_MAX : pc.width + extra;
            } else {
                ebuf[0] = (char)uv;
                pc.eptr = ebuf;
                pc.elen = 1;
            }
            goto put;
        }

        case 's':
            if (vectorize)
                INVALID();
            if (args) {
                const char *s = va_arg(*args, const char *);
                if (!s)
                    s = "(null)";
                pc.eptr = s;
                pc.elen = has_precis ? strnlen(s, precis) : strlen(s);
            } else {
                pc.eptr = SvPV_flags_const(argsv, pc.elen, SV_GMAGIC);
                if (S_do_utf8(argsv))
                    pc.is_utf8 = true;
            }
        string:
            if (pc.is_utf8) {
                /* Width and precision count characters. */
                if (has_precis && precis < pc.elen)
                    pc.elen = S_utf8_chars_to_bytes(pc.eptr, pc.elen, precis);
                STRLEN chars = S_utf8_length(pc.eptr, pc.elen);
                STRLEN extra = pc.elen - chars;
                pc.width = pc.width > SIZE_MAX - extra ? SIZE_MAX : pc.width + extra;
            } else if (has_precis && precis < pc.elen) {
                pc.elen = precis;
            }
            goto put;

        case 'p':
            if (alt || vectorize)
                INVALID();
            {
                UV uv = args ? PTR2UV(va_arg(*args, void *)) : PTR2UV(argsv);
                char *end = ebuf + sizeof ebuf;
                char *p = S_uv_digits(uv, 16, false, end);
                pc.eptr = p;
                pc.elen = (STRLEN)(end - p);
                if (has_precis) {
                    if (precis > pc.elen)
                        pc.zeros = precis - pc.elen;
                    pc.fill = ' ';
                }
                goto put;
            }

        case 'D':
            intsize = 'l';
            /* fall through */
        case 'd':
        case 'i':
        case 'U':
        case 'u':
        case 'O':
        case 'o':
        case 'x':
        case 'X':
        case 'b':
        case 'B': {
            bool is_signed = false;
            unsigned base = 10;
            switch (c) {
            case 'D':
            case 'd':
            case 'i':
                is_signed = true;
                break;
            case 'U':
                intsize = 'l';
                break;
            case 'O':
                intsize = 'l';
                base = 8;
                break;
            case 'o':
                base = 8;
                break;
            case 'x':
            case 'X':
                base = 16;
                break;
            case 'b':
            case 'B':
                base = 2;
                break;
            default:
                break;
            }
            if (vectorize && veclen == 0)
                continue; /* an empty vector produces nothing */
            for (;;) {
                UV uv;
                bool negative = false;
                if (vectorize) {
                    /* The next character of the vector string. */
                    if (vec_utf8) {
                        STRLEN ulen = 0;
                        uv = Tarq_utf8n_to_uvuni(vecstr, veclen, &ulen, 0x69);
                        if (ulen == 0 || ulen > veclen)
                            ulen = 1;
                        vecstr += ulen;
                        veclen -= ulen;
                    } else {
                        uv = *vecstr++;
                        veclen--;
                    }
                    plus = is_signed ? plus : 0;
                } else if (is_signed) {
                    IV iv;
                    if (args) {
                        switch (intsize) {
                        case 'h': iv = (short)va_arg(*args, int); break;
                        case 'l': iv = va_arg(*args, long); break;
                        case 'q': iv = va_arg(*args, long long); break;
                        case 'V': iv = va_arg(*args, IV); break;
                        default: iv = va_arg(*args, int); break;
                        }
                    } else {
                        iv = SvIOK(argsv) ? SvIVX(argsv) : Tarq_sv_2iv_flags(argsv, SV_GMAGIC);
                        if (intsize == 'h')
                            iv = (short)iv;
                    }
                    if (iv < 0) {
                        negative = true;
                        uv = (UV)(-(iv + 1)) + 1; /* IV_MIN has no positive twin */
                    } else {
                        uv = (UV)iv;
                    }
                } else {
                    if (args) {
                        switch (intsize) {
                        case 'h': uv = (unsigned short)va_arg(*args, unsigned); break;
                        case 'l': uv = va_arg(*args, unsigned long); break;
                        case 'q': uv = va_arg(*args, unsigned long long); break;
                        case 'V': uv = va_arg(*args, UV); break;
                        default: uv = va_arg(*args, unsigned); break;
                        }
                    } else {
                        uv = SvIOK(argsv) ? SvUVX(argsv) : Tarq_sv_2uv_flags(argsv, SV_GMAGIC);
                        if (intsize == 'h')
                            uv = (unsigned short)uv;
                    }
                }

                pc.esignlen = 0;
                if (is_signed) {
                    if (negative)
                        pc.esignbuf[pc.esignlen++] = '-';
                    else if (plus)
                        pc.esignbuf[pc.esignlen++] = plus;
                }
                char *end = ebuf + sizeof ebuf;
                char *p = end;
                if (uv != 0 || !has_precis || precis != 0 || (base == 8 && alt)) {
                    p = S_uv_digits(uv, base, c == 'X' || c == 'B', end);
                    if (alt && uv != 0 && (base == 16 || base == 2)) {
                        pc.esignbuf[pc.esignlen++] = '0';
                        pc.esignbuf[pc.esignlen++] = (char)c;
                    }
                    if (alt && base == 8 && *p != '0')
                        *--p = '0';
                }
                pc.eptr = p;
                pc.elen = (STRLEN)(end - p);
                pc.zeros = 0;
                if (has_precis) {
                    if (precis > pc.elen)
                        pc.zeros = precis - pc.elen;
                    pc.fill = ' ';
                }
                if (!vectorize || veclen == 0) {
                    S_put_piece(sv, pc, &has_utf8, nullptr, 0);
                    break;
                }
                S_put_piece(sv, pc, &has_utf8, dotstr, dotstrlen);
            }
            continue;
        }

        case 'F':
            c = 'f';
            /* fall through */
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            if (vectorize || intsize == 'h')
                INVALID();
            long double nv;
            if (args)
                nv = intsize == 'q' ? va_arg(*args, long double) : (long double)va_arg(*args, double);
            else
                nv = SvNOK(argsv) ? SvNVX(argsv) : Tarq_sv_2nv(argsv);

            /* Room for the digits before the point, the precision and
             * the width. */
            STRLEN need = 0;
            if (c != 'e' && c != 'E' && nv * 0 == 0) {
                int i = I32_MIN;
                if (intsize == 'q')
                    (void)frexpl(nv, &i);
                else
                    (void)std::frexp((double)nv, &i);
                if (i == I32_MIN)
                    Tarq_croak("panic: frexp");
                if (i > 0)
                    need = (STRLEN)((146 * (long)i) / 485 + 1);
            }
            need += has_precis ? precis : 6;
            if (need < pc.width)
                need = pc.width;
            need += 20;
            if (TQ_efloatsize < need) {
                Safefree(TQ_efloatbuf);
                TQ_efloatsize = need + 20;
                Newx(TQ_efloatbuf, TQ_efloatsize, char);
                TQ_efloatbuf[0] = '\0';
            }

            /* Past the digits a double has (1074 at most after the point,
             * 767 significant; a long double's 16445 and fewer than 12000),
             * every digit is 0: a longer precision is formatted at that
             * length and the zeros put in afterwards.  The text is the
             * same, without the C library's cost of a digit at a time (30 s
             * for a precision of 2**31). */
            STRLEN more_zeros = 0;
            STRLEN full_width = 0;
            bool full_left = false;
            char full_fill = ' ';
            const STRLEN exact = intsize == 'q' ? 16500 : 1100;
            if (has_precis && precis > exact && nv * 0 == 0) {
                if (c == 'g' || c == 'G') {
                    /* The style is chosen alike (no exponent reaches the
                     * precision); without # the zeros are dropped. */
                    if (alt)
                        more_zeros = precis - exact;
                } else {
                    more_zeros = precis - exact;
                }
                precis = exact;
                if (more_zeros) {
                    full_width = pc.width;
                    full_left = pc.left;
                    full_fill = pc.fill;
                    pc.width = 0;
                    pc.left = false;
                    pc.fill = ' ';
                }
            }

            pc.elen = 0;
            if (!pc.width && !pc.left && !plus && !alt && pc.fill != '0' && has_precis
                && intsize != 'q') {
                if (c == 'g' && precis) {
                    S_gconvert((NV)nv, precis > (STRLEN)I32_MAX ? I32_MAX : (int)precis, TQ_efloatbuf,
                               TQ_efloatsize);
                    pc.elen = strlen(TQ_efloatbuf);
                    pc.eptr = TQ_efloatbuf;
                } else if (c == 'f' && !precis) {
                    char *p = S_F0convert((NV)nv, ebuf + sizeof ebuf, &pc.elen);
                    if (p)
                        pc.eptr = p;
                    else
                        pc.elen = 0;
                }
            }
            if (!pc.elen && intsize != 'q' && !alt && precis <= 100000) {
                const int n = S_format_double(TQ_efloatbuf, TQ_efloatsize, (double)nv, (char)c,
                                              has_precis ? (int)precis : 6, pc.width, pc.left, plus,
                                              pc.fill == '0');
                if (n > 0) {
                    pc.elen = (STRLEN)n;
                    pc.eptr = TQ_efloatbuf;
                }
            }
            if (!pc.elen) {
                /* The system's formatter applies the width and the flags
                 * itself. */
                char fmt[64];
                char *f = fmt + sizeof fmt;
                *--f = '\0';
                *--f = (char)c;
                if (intsize == 'q')
                    *--f = 'L';
                if (has_precis) {
                    f = S_uv_digits(precis, 10, false, f);
                    *--f = '.';
                }
                if (pc.width)
                    f = S_uv_digits(pc.width, 10, false, f);
                if (pc.fill == '0')
                    *--f = '0';
                if (pc.left)
                    *--f = '-';
                if (plus)
                    *--f = plus;
                if (alt)
                    *--f = '#';
                *--f = '%';
                int n = intsize == 'q' ? snprintf(TQ_efloatbuf, TQ_efloatsize, f, nv)
                                       : snprintf(TQ_efloatbuf, TQ_efloatsize, f, (double)nv);
                if (n < 0)
                    n = 0;
                pc.elen = (STRLEN)n < TQ_efloatsize ? (STRLEN)n : TQ_efloatsize - 1;
                pc.eptr = TQ_efloatbuf;
            }
            if (more_zeros && pc.eptr == TQ_efloatbuf) {
                /* The zeros go before the exponent (the buffer has room
                 * for the whole precision and width), then the width. */
                char *const buf = TQ_efloatbuf;
                STRLEN len = pc.elen;
                STRLEN at = len;
                if (c != 'f')
                    for (STRLEN i = 0; i < len; i++)
                        if (buf[i] == 'e' || buf[i] == 'E') {
                            at = i;
                            break;
                        }
                memmove(buf + at + more_zeros, buf + at, len - at);
                memset(buf + at, '0', more_zeros);
                len += more_zeros;
                if (full_width > len) {
                    const STRLEN pad = full_width - len;
                    if (full_left) {
                        memset(buf + len, ' ', pad);
                    } else if (full_fill == '0') {
                        const STRLEN sign = buf[0] == '-' || buf[0] == '+' || buf[0] == ' ' ? 1 : 0;
                        memmove(buf + sign + pad, buf + sign, len - sign);
                        memset(buf + sign, '0', pad);
                    } else {
                        memmove(buf + pad, buf, len);
                        memset(buf, ' ', pad);
                    }
                    len = full_width;
                }
                buf[len] = '\0';
                pc.elen = len;
                pc.width = full_width;
                pc.left = full_left;
                pc.fill = full_fill;
            }
            goto put;
        }

        case 'n': {
            if (vectorize)
                INVALID();
            STRLEN done = SvCUR(sv) - origlen;
            if (args) {
                switch (intsize) {
                case 'h': *va_arg(*args, short *) = (short)done; break;
                case 'l': *va_arg(*args, long *) = (long)done; break;
                case 'q': *va_arg(*args, long long *) = (long long)done; break;
                case 'V': *va_arg(*args, IV *) = (IV)done; break;
                default: *va_arg(*args, int *) = (int)done; break;
                }
            } else if (!arg_missing && argsv != sv) {
                /* (The target itself is not overwritten mid-format.) */
                Tarq_sv_setuv_mg(argsv, (UV)done);
            }
            continue;
        }

        default:
            INVALID();
        }

    put:
        S_put_piece(sv, pc, &has_utf8, nullptr, 0);
        continue;

    invalid:
        svix = osvix;
        S_invalid_conversion(sv, fmtstart, q, c < 0 || (c == 0 && q == patend), value_mode,
                             has_utf8 && !pat_utf8, &scratch);
        continue;
#undef INVALID
    }
}

/* The fixed-pattern entry points. */

void Tarq_sv_vsetpvf(SV *sv, const char *pat, va_list *args)
{
    Tarq_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Tarq_sv_vsetpvf_mg(SV *sv, const char *pat, va_list *args)
{
    Tarq_sv_vsetpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    SvSETMAGIC(sv);
}

void Tarq_sv_vcatpvf(SV *sv, const char *pat, va_list *args)
{
    Tarq_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
}

void Tarq_sv_vcatpvf_mg(SV *sv, const char *pat, va_list *args)
{
    Tarq_sv_vcatpvfn(sv, pat, strlen(pat), args, nullptr, 0, nullptr);
    SvSETMAGIC(sv);
}

void Tarq_sv_setpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vsetpvf(sv, pat, &args);
    va_end(args);
}

void Tarq_sv_setpvf_mg(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vsetpvf_mg(sv, pat, &args);
    va_end(args);
}

void Tarq_sv_catpvf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

void Tarq_sv_catpvf_mg(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vcatpvf_mg(sv, pat, &args);
    va_end(args);
}

void Tarq_sv_setpviv(SV *sv, IV iv)
{
    char buf[32];
    char *end = buf + sizeof buf;
    UV uv = iv < 0 ? (UV)(-(iv + 1)) + 1 : (UV)iv;
    char *p = S_uv_digits(uv, 10, false, end);
    if (iv < 0)
        *--p = '-';
    Tarq_sv_setpvn(sv, p, (STRLEN)(end - p));
}

void Tarq_sv_setpviv_mg(SV *sv, IV iv)
{
    Tarq_sv_setpviv(sv, iv);
    SvSETMAGIC(sv);
}
