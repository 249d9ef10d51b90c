// Number parsing: classification, digit strings, decimal conversion and
// double-to-integer casts, with 64-bit integer boundaries.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tarq/tarq.h"

#include "numeric.h"

namespace {

// Runs the parsers and casts over tables of inputs, each row giving the expected value and, where
// it applies, the flags, consumed length or warnings. Warnings travel from the digit parsers
// through a hook into a global list; the fixture empties that list and installs the hook before
// each test, then puts the previous hook back. Outputs are often preset to odd values so that a
// result left unwritten shows up. Very long inputs probe overflow, and random ones are compared
// with strtod or with the double they were printed from.
struct Warning {
    U32 id;
    bool default_on;
    std::string text;
};

// Global because the hook is a plain function with no context argument through which a fixture
// could be reached.
std::vector<Warning> g_warnings;

// The message is copied into a std::string, so the record does not depend on how long the caller's
// buffer lives.
void capture_warning(U32 id, bool default_on, const char *msg)
{
    g_warnings.push_back({id, default_on, msg});
}

// Collects the digit parsers' warnings for the length of a test.
class NumericTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_warnings.clear();
        old_ = numeric_set_warn_hook(capture_warning);
    }
    void TearDown() override { numeric_set_warn_hook(old_); }
    numeric_warn_hook_t old_ = nullptr;
};

// Takes the length explicitly so that embedded NUL bytes stay in the string; construction from a
// bare literal would stop at the first one.
std::string bytes(const char *s, size_t n)
{
    return std::string(s, n);
}

// ---- Tarq_grok_number ----

struct GrokCase {
    std::string text;
    int expect;
    UV value; // checked when NUM_FITS_UV is expected
};

TEST_F(NumericTest, GrokNumberClassifies)
{
    // 2^53 + 1 has no exact double. Getting 9007199254740993 back unchanged shows that the integer
    // was not passed through floating point.
    const UV two53 = (UV)1 << 53;
    // A result of 0 means the text is not a number. The stored value is the magnitude, with the
    // sign kept in a flag: "-5" gives 5, and "-9223372036854775808" gives IV_MAX + 1. An exponent
    // drops NUM_FITS_UV even for a small whole number such as "1e+5", while a plain fraction keeps
    // it and stores the integer part, 5 for "5.25". Leading zeros don't count towards overflow. "0
    // but true" must match exactly, without even a space around it.
    const GrokCase cases[] = {
        {"  12  ", NUM_FITS_UV, 12},
        {"12abc", 0, 0},
        {"0 but true", NUM_FITS_UV, 0},
        {"0 but true ", 0, 0},
        {" 0 but true", 0, 0},
        {"-5", NUM_FITS_UV | NUM_NEGATIVE, 5},
        {"+7", NUM_FITS_UV, 7},
        {"-0.0", NUM_FITS_UV | NUM_NOT_INTEGER | NUM_NEGATIVE, 0},
        {"4294967296", NUM_FITS_UV, (UV)U32_MAX + 1},
        {"3000000000", NUM_FITS_UV, 3000000000u},
        {"9007199254740993", NUM_FITS_UV, two53 + 1},
        {"9007199254740991", NUM_FITS_UV, two53 - 1},
        {"9223372036854775807", NUM_FITS_UV, (UV)IV_MAX},
        {"9223372036854775808", NUM_FITS_UV, (UV)IV_MAX + 1},
        {"-9223372036854775808", NUM_FITS_UV | NUM_NEGATIVE, (UV)IV_MAX + 1},
        {"18446744073709551615", NUM_FITS_UV, UV_MAX},
        {"18446744073709551616", NUM_ABOVE_UV_MAX, 0},
        {"18446744073709551620", NUM_ABOVE_UV_MAX, 0},
        {"99999999999999999999", NUM_ABOVE_UV_MAX, 0},
        {"184467440737095516150", NUM_ABOVE_UV_MAX, 0},
        {"000000000000000000000018446744073709551615", NUM_FITS_UV, UV_MAX},
        {"18446744073709551616.5", NUM_ABOVE_UV_MAX | NUM_NOT_INTEGER, 0},
        {".5", NUM_FITS_UV | NUM_NOT_INTEGER, 0},
        {".", 0, 0},
        {".x", 0, 0},
        {"5.", NUM_FITS_UV | NUM_NOT_INTEGER, 5},
        {"5.25", NUM_FITS_UV | NUM_NOT_INTEGER, 5},
        {"1e", 0, 0},
        {"1e+", 0, 0},
        {"1e+5", NUM_NOT_INTEGER, 0},
        {"-1E5", NUM_NOT_INTEGER | NUM_NEGATIVE, 0},
        {".5e-3", NUM_NOT_INTEGER, 0},
        {"1e20", NUM_NOT_INTEGER, 0},
        {"1e5x", 0, 0},
        {"0x10", 0, 0},
        {"1_000", 0, 0},
        {"Inf", NUM_INFINITY | NUM_NOT_INTEGER, 0},
        {"INF", NUM_INFINITY | NUM_NOT_INTEGER, 0},
        {"infinity", NUM_INFINITY | NUM_NOT_INTEGER, 0},
        {" -InFiNiTy\n", NUM_INFINITY | NUM_NOT_INTEGER | NUM_NEGATIVE, 0},
        {"-inf", NUM_INFINITY | NUM_NOT_INTEGER | NUM_NEGATIVE, 0},
        {"infin", 0, 0},
        {"infi", 0, 0},
        {"in", 0, 0},
        {"infx", 0, 0},
        {"inf1", 0, 0},
        {"nan", NUM_NAN | NUM_NOT_INTEGER, 0},
        {"-NaN", NUM_NAN | NUM_NOT_INTEGER | NUM_NEGATIVE, 0},
        {"nanx", 0, 0},
        {"na", 0, 0},
        {"\t\n\f\r 1", NUM_FITS_UV, 1},
        {"\v1", 0, 0},
        {"1\v", 0, 0},
        {"", 0, 0},
        {"   ", 0, 0},
        {"-", 0, 0},
        {"+", 0, 0},
        {"- 1", 0, 0},
        {"--1", 0, 0},
        {bytes("1\0", 2), 0, 0},
        {bytes("\0001", 2), 0, 0},
        {bytes("0 but true\0", 11), 0, 0},
    };
    for (const GrokCase &c : cases) {
        // The starting value is arbitrary. It is compared only when NUM_FITS_UV is expected, since
        // the other results promise nothing about it.
        UV value = 12345;
        int got = Tarq_grok_number(c.text.data(), c.text.size(), &value);
        EXPECT_EQ(got, c.expect) << '"' << c.text << '"';
        if (c.expect & NUM_FITS_UV) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
        // Without a value pointer the classification is the same.
        EXPECT_EQ(Tarq_grok_number(c.text.data(), c.text.size(), nullptr), c.expect);
    }
}

// The length bounds the scan: no byte past it is read.
TEST_F(NumericTest, GrokNumberHonoursLength)
{
    UV value = 0;
    // Each length cuts the text where the verdict changes: "1." is still a number, "1e" is not
    // because its exponent has no digits, "inf" is complete by itself, and "0 but tru" is one byte
    // short of the special string.
    EXPECT_EQ(Tarq_grok_number("123abc", 3, &value), NUM_FITS_UV);
    EXPECT_EQ(value, 123u);
    EXPECT_EQ(Tarq_grok_number("1.5", 2, &value), NUM_FITS_UV | NUM_NOT_INTEGER);
    EXPECT_EQ(Tarq_grok_number("1e5", 2, &value), 0);
    EXPECT_EQ(Tarq_grok_number("infinity", 3, &value), NUM_INFINITY | NUM_NOT_INTEGER);
    EXPECT_EQ(Tarq_grok_number("0 but true", 9, &value), 0);
}

TEST_F(NumericTest, GrokNumberHostileInput)
{
    // Far more digits than a UV holds must settle on "above UV_MAX" and not wrap to some value
    // that seems to fit.
    std::string nines(100000, '9');
    EXPECT_EQ(Tarq_grok_number(nines.data(), nines.size(), nullptr), NUM_ABOVE_UV_MAX);
    // The leading zeros add nothing to the value, so the 100002-character string still fits and
    // gives 42.
    std::string zeros = std::string(100000, '0') + "42";
    UV value = 0;
    EXPECT_EQ(Tarq_grok_number(zeros.data(), zeros.size(), &value), NUM_FITS_UV);
    EXPECT_EQ(value, 42u);
    // Neither the long fraction nor an exponent of 1000 digits changes the class: with an exponent
    // present the result is simply "not an integer".
    std::string frac = "1." + std::string(100000, '7') + "e" + std::string(1000, '9');
    EXPECT_EQ(Tarq_grok_number(frac.data(), frac.size(), nullptr), NUM_NOT_INTEGER);
    std::string spaces(100000, ' ');
    EXPECT_EQ(Tarq_grok_number(spaces.data(), spaces.size(), nullptr), 0);
    // Bytes from 0x80 up are negative where char is signed. They must count as neither digit nor
    // space.
    std::string high = "\xff\x80\xc3\xa9";
    EXPECT_EQ(Tarq_grok_number(high.data(), high.size(), nullptr), 0);
}

// ---- Tarq_grok_bin / _oct / _hex ----

enum class Base { bin, oct, hex };

// One row for grok. The consumed count covers the prefix and accepted underscores, so "0x1_F"
// gives 5 for the value 31.
struct DigitCase {
    Base base;
    std::string text;
    I32 flags_in;
    UV value;
    STRLEN consumed;
    bool above;                        // SCAN_ABOVE_UV_MAX expected
    NV nv;                             // the double, when above
    std::vector<std::string> warnings; // in order
};

// Lets one table mix the three bases. The length and flags are in-out: text length and options go
// in, consumed bytes and result flags come out. The return after the switch is for the compiler,
// as the three cases cover the enum.
UV grok(Base b, const char *s, STRLEN *len, I32 *flags, NV *nv)
{
    switch (b) {
    case Base::bin: return Tarq_grok_bin(s, len, flags, nv);
    case Base::oct: return Tarq_grok_oct(s, len, flags, nv);
    case Base::hex: return Tarq_grok_hex(s, len, flags, nv);
    }
    return 0;
}

TEST_F(NumericTest, DigitStrings)
{
    // With this flag an underscore is accepted if a digit of the base follows it. So "_1" is read
    // whole, while "1_" and "1__F" stop after the 1. Without the flag the first underscore ends
    // the number.
    const I32 U = SCAN_ALLOW_UNDERSCORES;
    const std::string hex_over = "Integer overflow in hexadecimal number";
    const std::string hex_port = "Hexadecimal number > 0xffffffff non-portable";
    const std::string bin_port = "Binary number > 0b11111111111111111111111111111111 non-portable";
    const std::string oct_port = "Octal number > 037777777777 non-portable";
    // One past UV_MAX. Hex 1 followed by 16 zeros is 16^16 = 2^64, exactly this value; with 18
    // zeros it is 16^18 = 2^72, hence two64 * 256 in the table.
    const NV two64 = TQ_UV_MAX_P1;
    // An illegal character ends the number and is not counted, so "0x1f" with SCAN_NO_PREFIX
    // yields the leading 0 and one byte. Hex and binary warn about it unless silenced, but a NUL
    // byte ends the scan quietly. Octal warns for 8 and 9 and stops without a word at other
    // characters, as in "7a". The non-portable warning starts at U32_MAX + 1. On overflow the
    // integer result is pinned to UV_MAX, the double carries the magnitude, and the overflow
    // warning comes first.
    const DigitCase cases[] = {
        {Base::hex, "0x1_F", U, 31, 5, false, 0, {}},
        {Base::hex, "x1f", 0, 31, 3, false, 0, {}},
        {Base::hex, "DeadBeef", 0, 0xdeadbeef, 8, false, 0, {}},
        {Base::hex, "1__F", U, 1, 1, false, 0, {"Illegal hexadecimal digit '_' ignored"}},
        {Base::hex, "1_F", 0, 1, 1, false, 0, {"Illegal hexadecimal digit '_' ignored"}},
        {Base::hex, "_1", U, 1, 2, false, 0, {}},
        {Base::hex, "1_", U, 1, 1, false, 0, {"Illegal hexadecimal digit '_' ignored"}},
        {Base::hex, "0x1f", SCAN_NO_PREFIX, 0, 1, false, 0,
         {"Illegal hexadecimal digit 'x' ignored"}},
        {Base::hex, "fg", SCAN_SILENT_ILLEGAL_DIGIT, 15, 1, false, 0, {}},
        {Base::hex, "", 0, 0, 0, false, 0, {}},
        {Base::hex, "0x", 0, 0, 2, false, 0, {}},
        {Base::hex, bytes("0x\0" "1", 4), 0, 0, 2, false, 0, {}},
        {Base::hex, bytes("1\0" "2", 3), 0, 1, 1, false, 0, {}},
        {Base::hex, "ffffffff", 0, U32_MAX, 8, false, 0, {}},
        {Base::hex, "100000000", 0, (UV)U32_MAX + 1, 9, false, 0, {hex_port}},
        {Base::hex, "ffffffffffffffff", 0, UV_MAX, 16, false, 0, {hex_port}},
        {Base::hex, "10000000000000000", 0, UV_MAX, 17, true, two64, {hex_over, hex_port}},
        {Base::hex, "1000000000000000000", 0, UV_MAX, 19, true, two64 * 256, {hex_over, hex_port}},
        {Base::bin, "0b101", 0, 5, 5, false, 0, {}},
        {Base::bin, "b11", 0, 3, 3, false, 0, {}},
        {Base::bin, "1_0_1", U, 5, 5, false, 0, {}},
        {Base::bin, "0b101", SCAN_NO_PREFIX, 0, 1, false, 0, {"Illegal binary digit 'b' ignored"}},
        {Base::bin, "102", 0, 2, 2, false, 0, {"Illegal binary digit '2' ignored"}},
        {Base::bin, std::string(32, '1'), 0, U32_MAX, 32, false, 0, {}},
        {Base::bin, "1" + std::string(32, '0'), 0, (UV)U32_MAX + 1, 33, false, 0, {bin_port}},
        {Base::bin, std::string(64, '1'), 0, UV_MAX, 64, false, 0, {bin_port}},
        {Base::bin, "1" + std::string(64, '0'), 0, UV_MAX, 65, true, two64,
         {"Integer overflow in binary number", bin_port}},
        {Base::oct, "777", 0, 511, 3, false, 0, {}},
        {Base::oct, "8", 0, 0, 0, false, 0, {"Illegal octal digit '8' ignored"}},
        {Base::oct, "19", 0, 1, 1, false, 0, {"Illegal octal digit '9' ignored"}},
        {Base::oct, "7a", 0, 7, 1, false, 0, {}},
        {Base::oct, "x7", 0, 0, 0, false, 0, {}},
        {Base::oct, "1_0", U, 8, 3, false, 0, {}},
        {Base::oct, "1_7", U, 15, 3, false, 0, {}},
        {Base::oct, "1_8", U, 1, 1, false, 0, {}},
        {Base::oct, "37777777777", 0, U32_MAX, 11, false, 0, {}},
        {Base::oct, "40000000000", 0, (UV)U32_MAX + 1, 11, false, 0, {oct_port}},
        {Base::oct, "1777777777777777777777", 0, UV_MAX, 22, false, 0, {oct_port}},
        {Base::oct, "2000000000000000000000", 0, UV_MAX, 22, true, two64,
         {"Integer overflow in octal number", oct_port}},
    };
    for (const DigitCase &c : cases) {
        // The fixture clears the list once per test, but each row needs its own.
        g_warnings.clear();
        // Fresh copies for each row, because the parser overwrites both length and flags.
        STRLEN len = c.text.size();
        I32 flags = c.flags_in;
        // No parse gives a negative double, so finding -1.0 afterwards proves that the parser left
        // it alone.
        NV nv = -1.0;
        UV got = grok(c.base, c.text.data(), &len, &flags, &nv);
        SCOPED_TRACE('"' + c.text + '"');
        EXPECT_EQ(got, c.value);
        EXPECT_EQ(len, c.consumed);
        // Exact equality also shows that the option bits passed in are gone from the result: a row
        // that allows underscores and does not overflow ends with 0.
        EXPECT_EQ(flags, c.above ? SCAN_ABOVE_UV_MAX : 0);
        if (c.above)
            EXPECT_EQ(nv, c.nv);
        else
            EXPECT_EQ(nv, -1.0); // untouched
        std::vector<std::string> texts;
        for (const Warning &w : g_warnings)
            texts.push_back(w.text);
        // Comparing whole vectors catches missing, extra and reordered warnings at once.
        EXPECT_EQ(texts, c.warnings);
    }
}

// The warnings carry their categories: overflow is default-on, the
// illegal-digit and non-portable ones are not.
TEST_F(NumericTest, DigitWarningCategories)
{
    // One input that triggers all three kinds of warning. Its value is 16^20 = 2^80, and the final
    // g is the illegal digit. Overflow is reported once although several digits follow the point
    // where it happens.
    std::string s = "1" + std::string(20, '0') + "g";
    STRLEN len = s.size();
    I32 flags = 0;
    NV nv = 0;
    EXPECT_EQ(Tarq_grok_hex(s.data(), &len, &flags, &nv), UV_MAX);
    EXPECT_EQ(nv, std::ldexp(1.0, 80));
    ASSERT_EQ(g_warnings.size(), 3u); // overflow once, illegal digit, non-portable
    EXPECT_EQ(g_warnings[0].id, 15u);
    EXPECT_TRUE(g_warnings[0].default_on);
    EXPECT_EQ(g_warnings[1].id, 31u);
    EXPECT_FALSE(g_warnings[1].default_on);
    EXPECT_EQ(g_warnings[1].text, "Illegal hexadecimal digit 'g' ignored");
    EXPECT_EQ(g_warnings[2].id, 17u);
    EXPECT_FALSE(g_warnings[2].default_on);
}

// A NULL result pointer is allowed on overflow; a huge digit run stays
// finite as long as a double can hold it and never crashes.
TEST_F(NumericTest, DigitStringsHostile)
{
    // 2000 hex digits make an 8000-bit number, far beyond the range of a double. The scan must
    // still run to the end and report every digit as consumed.
    std::string s(2000, 'f');
    STRLEN len = s.size();
    I32 flags = SCAN_ALLOW_UNDERSCORES;
    EXPECT_EQ(Tarq_grok_hex(s.data(), &len, &flags, nullptr), UV_MAX);
    EXPECT_EQ(len, s.size());
    EXPECT_EQ(flags, SCAN_ABOVE_UV_MAX);
    // Each underscore is followed by another one, never by a digit, so nothing is accepted and the
    // consumed length is 0 even with the flag set.
    std::string u(1000, '_');
    len = u.size();
    flags = SCAN_ALLOW_UNDERSCORES;
    EXPECT_EQ(Tarq_grok_bin(u.data(), &len, &flags, nullptr), 0u);
    EXPECT_EQ(len, 0u);
}

TEST_F(NumericTest, ScanWrappers)
{
    // On entry retlen is a switch: non-zero allows underscores, zero forbids them. On return it
    // holds the consumed length, so it has to be set again before each call. The same "ff_ff"
    // gives 65535 with five bytes or 255 with two.
    STRLEN retlen = 1;
    EXPECT_EQ(Tarq_scan_hex("ff_ff", 5, &retlen), 65535.0);
    EXPECT_EQ(retlen, 5u);
    retlen = 0;
    EXPECT_EQ(Tarq_scan_hex("ff_ff", 5, &retlen), 255.0);
    EXPECT_EQ(retlen, 2u);
    retlen = 0;
    // These wrappers return a double, so a value past UV_MAX comes back as 2^64 and is not pinned
    // to UV_MAX.
    EXPECT_EQ(Tarq_scan_hex("10000000000000000", 17, &retlen), TQ_UV_MAX_P1);
    EXPECT_EQ(retlen, 17u);
    retlen = 1;
    EXPECT_EQ(Tarq_scan_oct("1_7", 3, &retlen), 15.0);
    retlen = 0;
    EXPECT_EQ(Tarq_scan_bin("0b1111", 6, &retlen), 15.0);
    EXPECT_EQ(retlen, 6u);
}

// ---- Tarq_my_atof2 ----

struct AtofCase {
    // The consumed count is the distance from the start of the text to the returned end pointer.
    // Leading spaces are part of it, so "  -12.5xyz" gives 7, but it is 0 when no number is found.
    std::string text;
    NV value;
    size_t consumed;
};

TEST_F(NumericTest, MyAtof2Values)
{
    // Digits past the 17th are dropped after rounding, and a dropped integer digit must be made up
    // in the exponent. In "12345678901234567890.5e2" the 18th digit, 8, rounds the kept part up to
    // 12345678901234568; three integer digits were dropped, and with e2 the scale becomes 1e5.
    // Huge exponents saturate to infinity or zero, yet a zero mantissa stays zero, as in
    // "0e99999999999".
    const AtofCase cases[] = {
        {"0.1", 1.0 / 10.0, 3},
        {"1.5e3", 1500.0, 5},
        {"  -12.5xyz", -12.5, 7},
        {"+.25", 0.25, 4},
        {"5.", 5.0, 1}, // a radix needs a byte after it
        {"5.5", 5.5, 3},
        {"1.10", 1.1, 4},
        {"007", 7.0, 3},
        {"0.05", 0.05, 4},
        {"12e-1", 1.2, 5},
        {"1E+2", 100.0, 4},
        {"1.2.3", 1.2, 3},
        {"9007199254740992", 9007199254740992.0, 16},
        {"9007199254740993", 9007199254740992.0, 16}, // ties to even
        {"18446744073709551615", TQ_UV_MAX_P1, 20},
        // 30 digits: 17 kept, the 18th (8) rounds the 17th up.
        {"123456789012345678901234567890", (NV)12345678901234568ULL * 1e13, 30},
        // A dropped 5 rounds an odd last digit up and leaves an even one.
        {"123456789012345675", (NV)12345678901234568ULL * 10, 18},
        {"123456789012345665", (NV)12345678901234566ULL * 10, 18},
        {"1234567890123456749", (NV)12345678901234567ULL * 100, 19},
        {"0.123456789012345678999", (NV)12345678901234568ULL / 1e17, 23},
        {"12345678901234567890.5e2", (NV)12345678901234568ULL * 1e5, 24},
        {"1e9999999999", HUGE_VAL, 12},
        {"-1e9999999999", -HUGE_VAL, 13},
        {"1e-9999999999", 0.0, 13},
        {"1e99999999999999999999999999999", HUGE_VAL, 31},
        {"0e99999999999", 0.0, 13},
        {"1e-320", 1e-320, 6},
        {"1e308", 1e308, 5},
        {"", 0.0, 0},
        {"abc", 0.0, 0},
        {"\v1", 0.0, 0},
    };
    for (const AtofCase &c : cases) {
        // Preset so that the rows expecting 0.0 with nothing consumed also prove that the result
        // is written when there is no number.
        NV v = -12345.0;
        const char *end = Tarq_my_atof2(c.text.c_str(), &v);
        EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        EXPECT_EQ((size_t)(end - c.text.c_str()), c.consumed) << '"' << c.text << '"';
    }
}

TEST_F(NumericTest, MyAtof2InfinityNaNAndSigns)
{
    NV v = 0;
    // NaN equals nothing, itself included, so the value is examined with isnan and signbit.
    const char *s = "-nan";
    EXPECT_EQ(Tarq_my_atof2(s, &v), s + 4);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::signbit(v));
    // The end pointer takes in the leading space and the word, but not the trailing space.
    s = " inf ";
    EXPECT_EQ(Tarq_my_atof2(s, &v), s + 4);
    EXPECT_EQ(v, HUGE_VAL);
    s = "-Infinity";
    EXPECT_EQ(Tarq_my_atof2(s, &v), s + 9);
    EXPECT_EQ(v, -HUGE_VAL);
    // Here trailing text merely ends the number, whereas Tarq_grok_number rejects the same string
    // as a whole.
    s = "nanx";
    EXPECT_EQ(Tarq_my_atof2(s, &v), s + 3);
    EXPECT_TRUE(std::isnan(v));
    s = "-0.0";
    Tarq_my_atof2(s, &v);
    EXPECT_EQ(v, 0.0);
    // -0.0 == 0.0 holds, so the sign needs a check of its own.
    EXPECT_TRUE(std::signbit(v));
    EXPECT_EQ(Tarq_my_atof("3.25abc"), 3.25);
}

// The extremes of the double range come back finite.
TEST_F(NumericTest, MyAtof2RangeEnds)
{
    NV v = 0;
    Tarq_my_atof2("1.7976931348623157e308", &v);
    EXPECT_TRUE(std::isfinite(v));
    // Dividing by the limit turns the tolerance into a relative one. An absolute tolerance would
    // be meaningless at magnitudes near 1e308 or 1e-308.
    EXPECT_NEAR(v / DBL_MAX, 1.0, 1e-15);
    Tarq_my_atof2("2.2250738585072014e-308", &v);
    EXPECT_NEAR(v / DBL_MIN, 1.0, 1e-15);
    // Close to the smallest subnormal, where few significant bits remain, so the check is just
    // that the value did not collapse to zero.
    Tarq_my_atof2("4.9406564584124654e-324", &v);
    EXPECT_GT(v, 0.0);
}

// Up to 15 significant digits with a power of ten that a double holds
// exactly: the result is the correctly rounded one.  Any 17-digit form of a
// double comes back within one unit in the last place.
TEST_F(NumericTest, MyAtof2Rounding)
{
    // The fixed seed repeats the same sequence on each run, so a failing input can be reproduced.
    std::mt19937_64 rng(77);
    char buf[64];
    for (int i = 0; i < 100000; i++) {
        // Below 10^15, hence below 2^53 and exact in a double. The exponent next to it runs from
        // -22 to 22, and 10^22 is the largest power of ten a double holds exactly. A single
        // multiplication or division of two exact values rounds once, which is why full equality
        // with strtod can be asked for.
        unsigned long long digits = rng() % 1000000000000000ULL;
        int e = (int)(rng() % 45) - 22;
        snprintf(buf, sizeof buf, "%llue%d", digits, e);
        NV v = 0;
        Tarq_my_atof2(buf, &v);
        ASSERT_EQ(v, strtod(buf, nullptr)) << buf;
        // The same digits as fixed-point text with zero to seven decimals, to cover a radix
        // without an exponent. Rounding in the division does no harm, since both parsers read the
        // same printed text.
        snprintf(buf, sizeof buf, "%.*f", (int)(rng() % 8), (double)digits / 1000.0);
        Tarq_my_atof2(buf, &v);
        ASSERT_EQ(v, strtod(buf, nullptr)) << buf;
    }
    for (int i = 0; i < 100000; i++) {
        U64 bits = rng();
        NV d;
        // Random bits reinterpreted as a double reach all exponents, both signs and subnormals,
        // which scaled random numbers would hardly do. Patterns that form an infinity or NaN are
        // skipped below.
        memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d))
            continue;
        // 17 significant digits are enough to identify any double, so the printed text determines
        // d.
        snprintf(buf, sizeof buf, "%.17g", d);
        NV v = 0;
        Tarq_my_atof2(buf, &v);
        // nextafter steps from d towards v, so it lands on v exactly when v is a direct neighbour,
        // on either side.
        ASSERT_TRUE(v == d || std::nextafter(d, v) == v) << buf;
    }
}

TEST_F(NumericTest, MyAtof2Hostile)
{
    std::string nines(100000, '9');
    NV v = 0;
    // The value overflows to infinity, but the end pointer must still pass over the whole digit
    // run.
    EXPECT_EQ(Tarq_my_atof2(nines.c_str(), &v), nines.c_str() + nines.size());
    EXPECT_EQ(v, HUGE_VAL);
    std::string zeros = std::string(100000, '0') + "1";
    Tarq_my_atof2(zeros.c_str(), &v);
    EXPECT_EQ(v, 1.0);
    // About 1e-100001, far below the smallest subnormal, so zero is the right result and not a
    // failed parse; the end pointer tells the two apart.
    std::string tiny = "0." + std::string(100000, '0') + "1";
    EXPECT_EQ(Tarq_my_atof2(tiny.c_str(), &v), tiny.c_str() + tiny.size());
    EXPECT_EQ(v, 0.0);
    std::string manyfrac = "1." + std::string(100000, '3') + "e5";
    EXPECT_EQ(Tarq_my_atof2(manyfrac.c_str(), &v), manyfrac.c_str() + manyfrac.size());
    EXPECT_NEAR(v, 133333.33333333333, 1e-9);
    // The exponent alone has 100000 digits. It has to saturate, because a wrapped counter could
    // turn it into a small or negative exponent.
    std::string bigexp = "1e" + std::string(100000, '9');
    Tarq_my_atof2(bigexp.c_str(), &v);
    EXPECT_EQ(v, HUGE_VAL);
    // Both parts are extreme and pull in opposite directions. The exponent is vastly larger than
    // the 100000 digits it has to cancel, so the result is zero.
    std::string negexp = nines + "e-" + std::string(100000, '9');
    Tarq_my_atof2(negexp.c_str(), &v);
    EXPECT_EQ(v, 0.0);
    // Signs, radix or exponent marks without a digit must still give zero. v is reset to 1.0 each
    // time so that a zero from the previous string can't pass for a result.
    for (const char *s : {"-", "+", "e5", ".", "-.", "-e", "\t\n"}) {
        v = 1.0;
        Tarq_my_atof2(s, &v);
        EXPECT_EQ(v, 0.0) << s; // -0.0 after a lone minus compares equal
        EXPECT_FALSE(std::isnan(v)) << s;
    }
}

// ---- casts ----

TEST(NumericCast, ToIntegers)
{
    const NV nan = std::nan("");
    // 2^63, the first double beyond IV_MAX; IV_MAX itself has no exact double.
    const NV two63 = TQ_IV_MAX_P1;
    // Fractions are cut towards zero, so -1.5 gives -1. Negative input is converted as signed and
    // its bits are then read as unsigned, which makes -1 into UV_MAX. Positive input too large for
    // the signed type goes through the unsigned one: 3e9 fits U32 and wraps to a negative I32,
    // while 1e10 does not fit, is pinned to all ones and reads as -1. Negative input out of range
    // stops at the signed minimum, and NaN gives 0.
    struct {
        NV f;
        IV iv;
        UV uv;
        I32 i32;
    } cases[] = {
        {0.0, 0, 0, 0},
        {-1.5, -1, UV_MAX, -1},
        {-1.0, -1, UV_MAX, -1},
        {3e9, 3000000000, 3000000000u, (I32)(U32)3000000000u},
        {1e10, 10000000000, 10000000000u, -1},
        {-3e9, -3000000000, (UV)(IV)-3000000000, I32_MIN},
        {(NV)I32_MAX + 0.9, I32_MAX, (UV)I32_MAX, I32_MAX},
        {-two63, IV_MIN, (UV)IV_MIN, I32_MIN},
        {two63, IV_MIN, (UV)IV_MAX + 1, -1},
        {1e19, (IV)10000000000000000000u, 10000000000000000000u, -1},
        {1e20, -1, UV_MAX, -1},
        {-1e20, IV_MIN, (UV)IV_MIN, I32_MIN},
        {HUGE_VAL, -1, UV_MAX, -1},
        {-HUGE_VAL, IV_MIN, (UV)IV_MIN, I32_MIN},
        {nan, 0, 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Tarq_cast_iv(c.f), c.iv) << c.f;
        EXPECT_EQ(Tarq_cast_uv(c.f), c.uv) << c.f;
        // Shares the UV column, so both unsigned casts must agree on each row.
        EXPECT_EQ(Tarq_cast_ulong(c.f), c.uv) << c.f;
        EXPECT_EQ(Tarq_cast_i32(c.f), c.i32) << c.f;
    }
}

} // namespace
