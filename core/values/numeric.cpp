/* Number parsing.
 *
 * Every conversion of text to a number goes through here.  Tarq_grok_number
 * reads a string once and says what kind of number it is, keeping the
 * integer part when it fits a UV; the value conversions use it to decide
 * between integer and floating-point results.  The digit-string parsers
 * (binary, octal, hexadecimal) accumulate in a UV and continue in a double
 * once the next digit would overflow, so `hex` and `oct` of long strings
 * still give the nearest double.  Decimal text is converted by
 * Tarq_my_atof2 with the interpreter's own accumulator: up to 17
 * significant digits are gathered exactly in integers, the rest only
 * rounds the last kept digit.  When the kept digits form an integer below
 * 2^53 and the power of ten is one a double holds exactly, one division or
 * multiplication gives the correctly rounded result; otherwise the
 * exponent is applied by binary powers of ten in long double.  Nothing
 * here allocates or dies; the digit parsers give warnings through S_warn
 * alone. */
#include "tarq/tarq.h"

#include "numeric.h"
#include "pending.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

constinit const char TQ_hexdigit[] = "0123456789abcdef0123456789ABCDEF";
static_assert(sizeof TQ_hexdigit == 33);

static numeric_warn_hook_t S_warn_hook = nullptr;

numeric_warn_hook_t numeric_set_warn_hook(numeric_warn_hook_t hook)
{
    numeric_warn_hook_t old = S_warn_hook;
    S_warn_hook = hook;
    return old;
}

/* Gives a warning of category id when it is enabled in the current
 * statement (default_on: enabled unless lexical warnings turn it off).
 * The message is formatted only after the check says yes; it is short
 * (one byte at most is interpolated), so a stack buffer holds it.  May die
 * when the category is fatal. */
TQ_PRINTF(3, 4)
static void S_warn(U32 id, bool default_on, const char *fmt, ...)
{
    if (!S_warn_hook && !(default_on ? Tarq_ckwarn_d(id) : Tarq_ckwarn(id)))
        return;
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (S_warn_hook)
        S_warn_hook(id, default_on, buf);
    else
        Tarq_warner(id, "%s", buf);
}

static inline bool S_isdigit(char c)
{
    return c >= '0' && c <= '9';
}

/* The hint bit of `use locale`. */
static constexpr U32 S_hint_locale = 0x04;

/* Whether the code being compiled, or else the statement being run, is
 * under `use locale`. */
static bool S_in_locale(void)
{
    if (TQ_curcop == &TQ_compiling)
        return (TQ_hints & S_hint_locale) != 0;
    return TQ_curcop && (TQ_curcop->hints & S_hint_locale);
}

/* The user's radix string when it differs from '.' and the code is under
 * `use locale`, else NULL.  Runs the string's get magic. */
static const char *S_local_radix(STRLEN *lenp)
{
    if (!TQ_numeric_radix_sv || !S_in_locale())
        return nullptr;
    return SvPV(TQ_numeric_radix_sv, *lenp);
}

bool Tarq_grok_numeric_radix(const char **sp, const char *send)
{
    if (TQ_numeric_radix_sv) {
        STRLEN len = 0;
        const char *radix = S_local_radix(&len);
        if (radix && len <= (STRLEN)(send - *sp) && memcmp(*sp, radix, len) == 0) {
            *sp += len;
            return true;
        }
    }
    if (*sp < send && **sp == '.') {
        ++*sp;
        return true;
    }
    return false;
}

/* Case-insensitive match of the letters of word at s, none beyond send. */
static bool S_match_word(const char *&s, const char *send, const char *word)
{
    for (; *word; ++word, ++s) {
        if (s >= send || (*s | 0x20) != *word)
            return false;
    }
    return true;
}

int Tarq_grok_number(const char *pv, STRLEN len, UV *valuep)
{
    /* The common case first: 1 to 19 plain decimal digits (below 10**19,
     * within a UV), the whole string. */
    if (len - 1 < 19) {
        UV value = 0;
        STRLEN i = 0;
        for (; i < len; i++) {
            const unsigned digit = (unsigned char)pv[i] - '0';
            if (digit > 9)
                break;
            value = value * 10 + digit;
        }
        if (i == len) {
            if (valuep)
                *valuep = value;
            return NUM_FITS_UV;
        }
    }
    const char *s = pv;
    const char *const send = pv + len;
    int numtype = 0;

    while (s < send && isNUMSPACE(*s))
        s++;
    if (s == send)
        return 0;
    if (*s == '-') {
        s++;
        numtype = NUM_NEGATIVE;
    } else if (*s == '+') {
        s++;
    }
    if (s == send)
        return 0;

    if (S_isdigit(*s)) {
        /* The first digits of a UV can never overflow: any number with
         * fewer digits than UV_MAX is below it.  From then on each digit
         * is checked against UV_MAX / 10 and UV_MAX % 10. */
        constexpr int safe_digits = [] {
            int n = 0;
            for (UV v = UV_MAX; v; v /= 10)
                n++;
            return n - 1;
        }();
        constexpr UV max_div_10 = UV_MAX / 10;
        constexpr int max_mod_10 = (int)(UV_MAX % 10);
        UV value = (UV)(*s++ - '0');
        int ndigits = 1;
        while (s < send && S_isdigit(*s) && ndigits < safe_digits) {
            value = value * 10 + (UV)(*s++ - '0');
            ndigits++;
        }
        bool above = false;
        while (s < send && S_isdigit(*s)) {
            int digit = *s - '0';
            if (value < max_div_10 || (value == max_div_10 && digit <= max_mod_10)) {
                value = value * 10 + (UV)digit;
                s++;
            } else {
                above = true;
                while (s < send && S_isdigit(*s))
                    s++;
            }
        }
        if (above) {
            numtype |= NUM_ABOVE_UV_MAX;
        } else {
            numtype |= NUM_FITS_UV;
            if (valuep)
                *valuep = value;
        }
        if (Tarq_grok_numeric_radix(&s, send)) {
            numtype |= NUM_NOT_INTEGER;
            while (s < send && S_isdigit(*s))
                s++;
        }
    } else if (Tarq_grok_numeric_radix(&s, send)) {
        if (s >= send || !S_isdigit(*s))
            return 0;
        while (s < send && S_isdigit(*s))
            s++;
        numtype |= NUM_FITS_UV | NUM_NOT_INTEGER;
        if (valuep)
            *valuep = 0;
    } else if ((*s | 0x20) == 'i') {
        if (!S_match_word(s, send, "inf"))
            return 0;
        if (s < send && (*s | 0x20) == 'i' && !S_match_word(s, send, "inity"))
            return 0;
        numtype |= NUM_INFINITY | NUM_NOT_INTEGER;
        goto trailing;
    } else if ((*s | 0x20) == 'n') {
        if (!S_match_word(s, send, "nan"))
            return 0;
        numtype |= NUM_NAN | NUM_NOT_INTEGER;
        goto trailing;
    } else {
        return 0;
    }

    /* An exponent turns any number into a non-integer. */
    if (s < send && (*s == 'e' || *s == 'E')) {
        numtype &= NUM_NEGATIVE;
        numtype |= NUM_NOT_INTEGER;
        s++;
        if (s < send && (*s == '-' || *s == '+'))
            s++;
        if (s >= send || !S_isdigit(*s))
            return 0;
        while (s < send && S_isdigit(*s))
            s++;
    }

trailing:
    while (s < send && isNUMSPACE(*s))
        s++;
    if (s >= send)
        return numtype;
    if (len == 10 && memcmp(pv, "0 but true", 10) == 0) {
        if (valuep)
            *valuep = 0;
        return NUM_FITS_UV;
    }
    return 0;
}

/* What tells the three digit-string parsers apart. */
namespace {
struct digit_base {
    unsigned shift;          /* bits per digit: base 2, 8 or 16 */
    char prefix;             /* 'b', 'x', or 0 for none */
    const char *name;        /* for "Integer overflow in %s number" */
    const char *illegal;     /* "Illegal ... digit '%c' ignored" */
    const char *nonportable; /* "... non-portable" */
};
}

/* The digit value of c in the given base, or -1. */
static inline int S_digit_value(unsigned shift, char c)
{
    if (shift == 4) {
        const char *p = (c != '\0') ? strchr(TQ_hexdigit, c) : nullptr;
        return p ? (int)((p - TQ_hexdigit) & 15) : -1;
    }
    int max = shift == 1 ? '1' : '7';
    return (c >= '0' && c <= max) ? c - '0' : -1;
}

/* The shared body of Tarq_grok_bin, _oct and _hex.  The value grows in a
 * UV while value <= UV_MAX >> shift (so value << shift | digit cannot
 * wrap); past that it continues in a double.  Can warn (and so die when
 * the category is fatal). */
static UV S_grok_digits(const digit_base &b, const char *start, STRLEN *len_p, I32 *flags,
                        NV *result)
{
    const char *s = start;
    STRLEN len = *len_p;
    const bool allow_underscores = (*flags & SCAN_ALLOW_UNDERSCORES) != 0;
    const bool silent = (*flags & SCAN_SILENT_ILLEGAL_DIGIT) != 0;
    const UV limit = UV_MAX >> b.shift;
    const NV base = (NV)(1u << b.shift);

    if (b.prefix && !(*flags & SCAN_NO_PREFIX)) {
        if (len >= 1 && s[0] == b.prefix) {
            s++;
            len--;
        } else if (len >= 2 && s[0] == '0' && s[1] == b.prefix) {
            s += 2;
            len -= 2;
        }
    }

    UV value = 0;
    NV value_nv = 0;
    bool overflowed = false;
    for (; len > 0 && *s != '\0'; s++, len--) {
        int digit = S_digit_value(b.shift, *s);
        if (digit < 0) {
            /* An underscore between digits is skipped: take the digit
             * after it right away. */
            if (*s == '_' && allow_underscores && len > 1
                && (digit = S_digit_value(b.shift, s[1])) >= 0) {
                s++;
                len--;
            } else {
                bool warn_it = !silent;
                if (b.shift == 3)
                    warn_it = warn_it && (*s == '8' || *s == '9');
                if (warn_it)
                    S_warn(packWARN(WARN_DIGIT), false, b.illegal, *s);
                break;
            }
        }
        if (!overflowed) {
            if (value <= limit) {
                value = (value << b.shift) | (UV)digit;
                continue;
            }
            S_warn(packWARN(WARN_OVERFLOW), true, "Integer overflow in %s number", b.name);
            overflowed = true;
            value_nv = (NV)value;
        }
        value_nv = value_nv * base + (NV)digit;
    }

    *len_p = (STRLEN)(s - start);
    /* Values that need more than 32 bits do not carry over to 32-bit
     * builds. */
    if (overflowed ? value_nv > (NV)U32_MAX : value > U32_MAX)
        S_warn(packWARN(WARN_PORTABLE), false, "%s", b.nonportable);
    if (!overflowed) {
        *flags = 0;
        return value;
    }
    *flags = SCAN_ABOVE_UV_MAX;
    if (result)
        *result = value_nv;
    return UV_MAX;
}

static constexpr digit_base S_bin = {
    .shift = 1,
    .prefix = 'b',
    .name = "binary",
    .illegal = "Illegal binary digit '%c' ignored",
    .nonportable = "Binary number > 0b11111111111111111111111111111111 non-portable",
};
static constexpr digit_base S_oct = {
    .shift = 3,
    .prefix = 0,
    .name = "octal",
    .illegal = "Illegal octal digit '%c' ignored",
    .nonportable = "Octal number > 037777777777 non-portable",
};
static constexpr digit_base S_hex = {
    .shift = 4,
    .prefix = 'x',
    .name = "hexadecimal",
    .illegal = "Illegal hexadecimal digit '%c' ignored",
    .nonportable = "Hexadecimal number > 0xffffffff non-portable",
};

UV Tarq_grok_bin(const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    return S_grok_digits(S_bin, start, len_p, flags, result);
}

UV Tarq_grok_oct(const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    return S_grok_digits(S_oct, start, len_p, flags, result);
}

UV Tarq_grok_hex(const char *start, STRLEN *len_p, I32 *flags, NV *result)
{
    return S_grok_digits(S_hex, start, len_p, flags, result);
}

/* The scan_* wrappers: underscores allowed when *retlen is nonzero. */
static NV S_scan(UV (*grok)(const char *, STRLEN *, I32 *, NV *), const char *start, STRLEN len,
                 STRLEN *retlen)
{
    I32 flags = *retlen ? SCAN_ALLOW_UNDERSCORES : 0;
    NV rnv = 0;
    UV uv = grok(start, &len, &flags, &rnv);
    *retlen = len;
    return (flags & SCAN_ABOVE_UV_MAX) ? rnv : (NV)uv;
}

NV Tarq_scan_bin(const char *start, STRLEN len, STRLEN *retlen)
{
    return S_scan(Tarq_grok_bin, start, len, retlen);
}

NV Tarq_scan_oct(const char *start, STRLEN len, STRLEN *retlen)
{
    return S_scan(Tarq_grok_oct, start, len, retlen);
}

NV Tarq_scan_hex(const char *start, STRLEN len, STRLEN *retlen)
{
    return S_scan(Tarq_grok_hex, start, len, retlen);
}

/* Decimal scaling is done in long double: its wider significand keeps the
 * binary powers of ten accurate to well below a double's last bit, and its
 * wider exponent lets partial results outside the double range (such as
 * the 10^308 of "1.7976931348623157e308", or the 10^-320 of a subnormal)
 * come back to the double they stand for instead of infinity or zero. */
typedef long double scale_t;

/* Beyond this decimal exponent even the long double factor overflows, so
 * larger factors are applied in steps. */
static constexpr I64 S_max_exp10 = 4900;

/* 10^n by binary powers: the running power starts at 10 and is squared
 * after each bit; the loop stops when no bits are left, so no needless
 * squaring overflows. */
static scale_t S_pow10(U64 n)
{
    scale_t result = 1.0L;
    scale_t power = 10.0L;
    for (;;) {
        if (n & 1)
            result *= power;
        n >>= 1;
        if (!n)
            break;
        power *= power;
    }
    return result;
}

/* value × 10^exponent.  Exponents are bounded by the caller (a saturated
 * exponent plus a digit count), so negating one cannot overflow. */
static scale_t S_mulexp10(scale_t value, I64 exponent)
{
    if (exponent == 0 || value == 0.0L)
        return value;
    bool negative = exponent < 0;
    U64 n = negative ? (U64)(-exponent) : (U64)exponent;
    while (n > (U64)S_max_exp10 && std::isfinite(value) && value != 0.0L) {
        scale_t step = S_pow10((U64)S_max_exp10);
        value = negative ? value / step : value * step;
        n -= (U64)S_max_exp10;
    }
    scale_t factor = S_pow10(n);
    return negative ? value / factor : value * factor;
}

/* The powers of ten that doubles hold exactly (5^22 < 2^53). */
static constexpr I64 S_exact_exp10 = 22;
static constexpr NV S_exact_pow10[S_exact_exp10 + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

/* The exponent accumulator stops growing here: any exponent this large
 * already gives infinity or zero, and stopping keeps the sum with the
 * digit adjustments far from overflow. */
static constexpr I64 S_exp_saturate = (I64)1 << 40;

char *Tarq_my_atof2(const char *orig, NV *value)
{
    const char *s = orig;
    const size_t slen = strlen(orig);
    /* A radix is only recognised with at least one byte after it. */
    const char *const send = slen ? orig + slen - 1 : orig;
    bool negative = false;

    while (isNUMSPACE(*s))
        s++;
    const char *sign_at = s;
    if (*s == '-') {
        negative = true;
        s++;
    } else if (*s == '+') {
        s++;
    }

    if (*s == 'n' || *s == 'N' || *s == 'i' || *s == 'I') {
        char *endp = nullptr;
        NV nv = strtod(sign_at, &endp);
        if (endp && endp != sign_at) {
            *value = nv;
            return endp;
        }
    }

    /* Two parts, before and after the radix.  Each keeps a UV accumulator
     * and a double partial result: partial × 10^count + accumulator is the
     * part's value.  Only the first 17 significant digits are kept (a
     * double holds no more); the 18th rounds the last kept one. */
    constexpr int max_digits = 17;
    constexpr UV part_limit = (UV_MAX - 9) / 10;
    UV acc[2] = {0, 0};
    scale_t partial[2] = {0.0L, 0.0L};
    I64 count[2] = {-1, -1};
    I64 exp_adjust[2] = {0, 0}; /* before: digits dropped; after: digits seen */
    int ipart = 0;
    bool seen_digit = false;
    bool seen_radix = false;
    int sig_digits = 0;
    int last_digit = 0;

    for (;;) {
        if (S_isdigit(*s)) {
            seen_digit = true;
            int digit = *s++ - '0';
            if (ipart)
                exp_adjust[1]++;
            if (sig_digits == 0 && digit == 0)
                continue;
            if (++sig_digits <= max_digits) {
                if (acc[ipart] > part_limit) {
                    partial[ipart] = S_mulexp10(partial[ipart], count[ipart]) + (scale_t)acc[ipart];
                    acc[ipart] = 0;
                    count[ipart] = 0;
                }
                acc[ipart] = acc[ipart] * 10 + (UV)digit;
                count[ipart]++;
                last_digit = digit;
                continue;
            }
            /* Round half to even on the first dropped digit, then skip
             * the rest; each skipped digit before the radix scales the
             * kept ones up. */
            if (digit > 5 || (digit == 5 && (last_digit & 1)))
                acc[ipart]++;
            if (ipart)
                exp_adjust[1]--;
            else
                exp_adjust[0]++;
            while (S_isdigit(*s)) {
                s++;
                if (!ipart)
                    exp_adjust[0]++;
            }
            if (!ipart) {
                const char *r = s;
                if (Tarq_grok_numeric_radix(&r, send)) {
                    s = r;
                    while (S_isdigit(*s))
                        s++;
                }
            }
            break;
        }
        if (!seen_radix) {
            const char *r = s;
            if (Tarq_grok_numeric_radix(&r, send)) {
                s = r;
                seen_radix = true;
                ipart = 1;
                continue;
            }
        }
        break;
    }

    scale_t before = S_mulexp10(partial[0], count[0]) + (scale_t)acc[0];
    scale_t after = seen_radix ? S_mulexp10(partial[1], count[1]) + (scale_t)acc[1] : 0.0L;

    I64 exponent = 0;
    if (seen_digit && (*s == 'e' || *s == 'E')) {
        bool exp_negative = false;
        s++;
        if (*s == '-') {
            exp_negative = true;
            s++;
        } else if (*s == '+') {
            s++;
        }
        while (S_isdigit(*s)) {
            if (exponent < S_exp_saturate)
                exponent = exponent * 10 + (*s - '0');
            s++;
        }
        if (exp_negative)
            exponent = -exponent;
    }

    /* The kept digits as one integer m times 10^e10.  Digits after the
     * radix are only kept when none was dropped before it. */
    bool whole = partial[0] == 0.0L && partial[1] == 0.0L;
    UV m = acc[0];
    I64 e10 = exponent + exp_adjust[0];
    if (whole && seen_radix && acc[1]) {
        if (exp_adjust[0] != 0) {
            whole = false;
        } else if (m == 0) {
            m = acc[1];
            e10 = exponent - exp_adjust[1];
        } else if (exp_adjust[1] <= max_digits) {
            /* m has at most 17 - exp_adjust[1] digits: no overflow. */
            for (I64 i = 0; i < exp_adjust[1]; i++)
                m *= 10;
            m += acc[1];
            e10 = exponent - exp_adjust[1];
        } else {
            whole = false;
        }
    }
    /* A large exponent may be moved into a small m while m stays exact. */
    constexpr UV exact_max = (UV)1 << 53;
    while (whole && m != 0 && e10 > S_exact_exp10 && m <= exact_max / 10) {
        m *= 10;
        e10--;
    }
    NV result;
    if (whole && m <= exact_max && e10 >= -S_exact_exp10 && e10 <= S_exact_exp10) {
        /* Both operands are exact doubles, so one IEEE operation gives
         * the correctly rounded result. */
        NV f = S_exact_pow10[e10 < 0 ? -e10 : e10];
        result = e10 < 0 ? (NV)m / f : (NV)m * f;
    } else {
        scale_t r = S_mulexp10(before, exponent + exp_adjust[0]);
        if (seen_radix)
            r += S_mulexp10(after, exponent - exp_adjust[1]);
        result = (NV)r;
    }
    *value = negative ? -result : result;
    return const_cast<char *>(s);
}

NV Tarq_my_atof(const char *s)
{
    NV x = 0.0;
    if (TQ_numeric_local && S_in_locale()) {
        /* The text may use either radix: take the conversion that read
         * more of it, i.e. the one further from zero. */
        NV y = 0.0;
        Tarq_my_atof2(s, &x);
        Tarq_set_numeric_standard();
        Tarq_my_atof2(s, &y);
        Tarq_set_numeric_local();
        if ((y < 0 && y < x) || (y > 0 && y > x))
            return y;
        return x;
    }
    Tarq_my_atof2(s, &x);
    return x;
}

/* Double-to-integer casts.  C++ leaves a float-to-integer conversion of
 * an out-of-range value undefined, so every range is tested first; the
 * bounds are exact powers of two and compare exactly. */
IV Tarq_cast_iv(NV f)
{
    if (f < TQ_IV_MAX_P1)
        return f < -TQ_IV_MAX_P1 ? IV_MIN : (IV)f;
    if (f < TQ_UV_MAX_P1)
        return (IV)(((UV)IV_MIN) | (UV)(f - TQ_IV_MAX_P1));
    return f > 0 ? (IV)UV_MAX : 0 /* NaN */;
}

I32 Tarq_cast_i32(NV f)
{
    constexpr NV two31 = (NV)((U32)1 << 31);
    constexpr NV two32 = two31 * 2;
    if (f < two31)
        return f < -two31 ? I32_MIN : (I32)f;
    if (f < two32)
        return (I32)(((U32)1 << 31) | (U32)(f - two31));
    return f > 0 ? (I32)U32_MAX : 0 /* NaN */;
}

UV Tarq_cast_uv(NV f)
{
    if (f < 0.0)
        return f < -TQ_IV_MAX_P1 ? (UV)IV_MIN : (UV)(IV)f;
    if (f < TQ_IV_MAX_P1)
        return (UV)f;
    if (f < TQ_UV_MAX_P1)
        return ((UV)IV_MIN) | (UV)(f - TQ_IV_MAX_P1);
    return f > 0 ? UV_MAX : 0 /* NaN */;
}

unsigned long Tarq_cast_ulong(NV f)
{
    static_assert(sizeof(unsigned long) == sizeof(UV));
    return (unsigned long)Tarq_cast_uv(f);
}
