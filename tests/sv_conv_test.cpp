// Numeric and string conversion: caching flags, the exactness guards of
// 64-bit integers and doubles, string forms, truth, the "isn't numeric"
// warning.
#include "tq_test.h"

#include <cmath>
#include <string>

namespace {

// Each test builds values by hand, runs a conversion, and then checks both the answer and what the
// conversion left in the value: the type, the flag bits and the cached slots. Calls that might
// warn or die go through tq_catch or tq_catch_stderr, where these tests expect 0 for a normal
// finish and 2 for a death. The tests own the values they create and drop them with SvREFCNT_dec
// once the checks are done. TQ_dowarn and TQ_curcop are shared by the whole process, so a test
// that changes one must see it reset; TearDown does this for TQ_dowarn.
class SvConv : public TqTest {
protected:
    void TearDown() override
    {
        // This runs even when a test stops early, so a warning switch left on cannot make later
        // tests print to stderr.
        TQ_dowarn = 0;
        TqTest::TearDown();
    }
};

// Masks SvFLAGS down to the public and private form bits plus the unsigned mark, so the type byte
// and unrelated bits do not disturb the comparison. SVf_UTF8 is not in it; a test that cares about
// that bit adds it.
constexpr U32 VALIDITY = SVf_IOK | SVf_NOK | SVf_POK | SVp_IOK | SVp_NOK | SVp_POK | SVf_IVisUV;

// A string read as an integer: the answer and the cache it leaves.
struct IntCase {
    const char *str;
    // Equal to ivx in every row of the table, but checked separately: this is what the call
    // returned, the other is what later reads will find in the value.
    IV iv;     // Tarq_sv_2iv_flags
    U32 flags; // validity bits afterwards
    IV ivx;    // the cached integer slot (bits of UVX when IsUV)
};

TEST_F(SvConv, StringToIntegerCaches)
{
    // A public flag says the form is exact, a private one only that a form is cached. "42" gets a
    // public integer and no double at all. "2.5" gets a public double and a private 2, because
    // truncation lost the .5. "1e20" is clamped to UV_MAX, whose bits read as a signed integer
    // give -1.
    const IntCase cases[] = {
        {"42", 42, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, 42},
        {" 12 ", 12, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, 12},
        // Not a number: only private flags remain beside the string.
        {"42abc", 42, SVp_IOK | SVp_NOK | SVf_POK | SVp_POK, 42},
        {"0x10", 0, SVp_IOK | SVp_NOK | SVf_POK | SVp_POK, 0},
        {"", 0, SVp_IOK | SVp_NOK | SVf_POK | SVp_POK, 0},
        {"1_000", 1, SVp_IOK | SVp_NOK | SVf_POK | SVp_POK, 1},
        {"0 but true", 0, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, 0},
        // 64-bit: 3000000000 is an ordinary integer.
        {"3000000000", 3000000000LL, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, 3000000000LL},
        {"9223372036854775807", IV_MAX, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, IV_MAX},
        {"-9223372036854775808", IV_MIN, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, IV_MIN},
        // Above IV_MAX: unsigned, and the signed answer is the same bits.
        {"9223372036854775808", IV_MIN, SVf_IOK | SVp_IOK | SVf_IVisUV | SVf_POK | SVp_POK, IV_MIN},
        {"18446744073709551615", -1, SVf_IOK | SVp_IOK | SVf_IVisUV | SVf_POK | SVp_POK, -1},
        // Below IV_MIN: a double, the integer slot saturated, not public.
        {"-9223372036854775809", IV_MIN, SVp_IOK | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK, IV_MIN},
        // Above UV_MAX: saturated, never public.
        {"18446744073709551616", -1, SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV | SVf_POK | SVp_POK, -1},
        {"1e20", -1, SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV | SVf_POK | SVp_POK, -1},
        {"Inf", -1, SVp_IOK | SVf_NOK | SVp_NOK | SVf_IVisUV | SVf_POK | SVp_POK, -1},
        {"2.5", 2, SVp_IOK | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK, 2},
        {"-0.0", 0, SVf_IOK | SVp_IOK | SVf_NOK | SVp_NOK | SVf_POK | SVp_POK, 0},
        // 2^53 + 1 fits an integer exactly.
        {"9007199254740993", 9007199254740993LL, SVf_IOK | SVp_IOK | SVf_POK | SVp_POK, 9007199254740993LL},
    };
    for (const IntCase &c : cases) {
        SV *sv = Tarq_newSVpv(c.str, 0);
        IV got = 0;
        // The answer leaves the lambda through a reference, so a death inside the call would leave
        // got at 0 and the return code would show it.
        EXPECT_EQ(0, tq_catch([sv, &got] { got = Tarq_sv_2iv_flags(sv, SV_GMAGIC); })) << c.str;
        EXPECT_EQ(c.iv, got) << c.str;
        EXPECT_EQ(c.flags, SvFLAGS(sv) & VALIDITY) << c.str;
        // Readable only after the conversion: a plain string body has no integer slot until the
        // value is upgraded.
        EXPECT_EQ(c.ivx, SvIVX(sv)) << c.str;
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvConv, NaNNeverBecomesAPublicInteger)
{
    SV *sv = Tarq_newSVpv("NaN", 0);
    // The integer a NaN turns into is left unchecked. What matters is that it is not public, so
    // the double in the value remains the form to rely on.
    EXPECT_EQ(0, tq_catch([sv] { (void)Tarq_sv_2iv_flags(sv, SV_GMAGIC); }));
    EXPECT_FALSE(SvIOK(sv));
    EXPECT_TRUE(std::isnan(SvNVX(sv)));
    SvREFCNT_dec(sv);
}

TEST_F(SvConv, IntegerThenDoubleFromOneString)
{
    SV *sv = Tarq_newSVpv("42", 0);
    // The integer is read first, and the double read must add its form without dropping the
    // integer or the string. 42 is exact in all three forms, so all three end up public.
    EXPECT_EQ(42, SvIV(sv));
    EXPECT_EQ(42.0, SvNV(sv));
    EXPECT_TRUE(SvIOK(sv) && SvNOK(sv) && SvPOK(sv));
    SvREFCNT_dec(sv);
}

struct NumCase {
    NV nv;
    IV ivx;
    // Tells how to read the bits in ivx: for 2^63 the slot looks like IV_MIN, and only this mark
    // makes it 9223372036854775808.
    bool uv;
    bool iok;  // public integer?
};

TEST_F(SvConv, DoubleToIntegerIsPublicOnlyWhenExact)
{
    // Conversion truncates toward zero, so -1.5 gives -1 and not -2. 2^63 is one above IV_MAX but
    // fits an unsigned integer exactly, so it is public, while 1e20 is clamped to UV_MAX and stays
    // private.
    const NumCase cases[] = {
        {3.0, 3, false, true},
        {-1.5, -1, false, false},
        {1e20, (IV)UV_MAX, true, false},
        {9223372036854775808.0, IV_MIN, true, true},  // 2^63: an exact UV
        {-9223372036854775808.0, IV_MIN, false, true},
        {4611686018427387904.0, 4611686018427387904LL, false, true},  // 2^62
    };
    for (const NumCase &c : cases) {
        SV *sv = Tarq_newSVnv(c.nv);
        EXPECT_EQ(0, tq_catch([sv] { (void)Tarq_sv_2iv_flags(sv, 0); }));
        EXPECT_EQ(c.ivx, SvIVX(sv)) << c.nv;
        EXPECT_EQ(c.uv, SvIsUV(sv) != 0) << c.nv;
        EXPECT_EQ(c.iok, SvIOK(sv) != 0) << c.nv;
        // Holds for every row: even an inexact integer is cached privately, and the double it came
        // from stays public.
        EXPECT_TRUE(SvIOKp(sv) && SvNOK(sv));
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvConv, IntegerToDoubleIsPublicOnlyWithinTwoToThe53)
{
    // A double has 53 significant bits, so 2^53 + 1 = 9007199254740993 rounds to 9007199254740992.
    // The rule goes by range and not by the single value: IV_MIN is -2^63, which a double holds
    // exactly, yet it is expected to be private.
    const struct {
        IV iv;
        bool nok;
    } cases[] = {
        {9007199254740992LL, true},
        {-9007199254740992LL, true},
        {9007199254740993LL, false},
        {IV_MAX, false},
        {IV_MIN, false},
    };
    for (const auto &c : cases) {
        SV *sv = Tarq_newSViv(c.iv);
        NV nv = Tarq_sv_2nv(sv);
        // The expected value goes through the same cast, so for the rows beyond 2^53 this compares
        // two rounded doubles.
        EXPECT_EQ((NV)c.iv, nv);
        EXPECT_TRUE(SvNOKp(sv));
        EXPECT_EQ(c.nok, SvNOK(sv) != 0) << c.iv;
        EXPECT_TRUE(SvIOK(sv));
        SvREFCNT_dec(sv);
    }
    SV *uv = Tarq_newSVuv(UV_MAX);
    // UV_MAX is 2^64 - 1, which has no exact double; the nearest one is 2^64, so the result is one
    // too high and must not become public.
    EXPECT_EQ(TQ_UV_MAX_P1, Tarq_sv_2nv(uv));
    EXPECT_FALSE(SvNOK(uv));
    SvREFCNT_dec(uv);
}

TEST_F(SvConv, StringToDouble)
{
    // A string with a numeric start yields that start: "1e3x" gives 1000, but the trailing x keeps
    // the double private. With no numeric start, as in "abc", the answer is 0.
    const struct {
        const char *str;
        NV nv;
        bool nok;
    } cases[] = {
        {"1.5", 1.5, true},
        {"42", 42.0, true},
        {"-12", -12.0, true},
        {"1e3x", 1000.0, false},
        {"abc", 0.0, false},
        /* an integer past 2**53 keeps its integer, and its inexact double
         * stays private (as for the unsigned value above) */
        {"18446744073709551615", 18446744073709551615.0, false},
    };
    for (const auto &c : cases) {
        SV *sv = Tarq_newSVpv(c.str, 0);
        EXPECT_EQ(c.nv, Tarq_sv_2nv(sv)) << c.str;
        EXPECT_TRUE(SvNOKp(sv));
        EXPECT_EQ(c.nok, SvNOK(sv) != 0) << c.str;
        EXPECT_TRUE(SvPOK(sv));
        SvREFCNT_dec(sv);
    }
    // Asking for the double must still cache the exact integer. If only the double were kept, a
    // later integer read would start from 2^64 instead of 2^64 - 1.
    SV *big = Tarq_newSVpv("18446744073709551615", 0);
    (void)Tarq_sv_2nv(big);
    EXPECT_TRUE(SvIOK(big) && SvIsUV(big));
    EXPECT_EQ(UV_MAX, SvUVX(big));
    SvREFCNT_dec(big);
}

TEST_F(SvConv, UnsignedReads)
{
    SV *a = Tarq_newSVpv("18446744073709551615", 0);
    EXPECT_EQ(UV_MAX, SvUV(a));
    // A negative integer read as unsigned keeps its bits and is not clamped to 0, so -1 becomes
    // UV_MAX.
    SV *b = Tarq_newSViv(-1);
    EXPECT_EQ(UV_MAX, SvUV(b));
    SV *c = Tarq_newSVnv(3.7);
    EXPECT_EQ(3u, SvUV(c));
    for (SV *sv : {a, b, c})
        SvREFCNT_dec(sv);
}

TEST_F(SvConv, NumbersAsStrings)
{
    // Doubles are shown with at most 15 significant digits. So 1/3 stops after fifteen threes,
    // 123456789012345 (15 digits) prints in full, and 1e15, which would need 16, switches to
    // exponent form.
    const struct {
        SV *sv;
        const char *str;
    } cases[] = {
        {Tarq_newSViv(42), "42"},
        {Tarq_newSViv(0), "0"},
        {Tarq_newSViv(-7), "-7"},
        {Tarq_newSViv(IV_MIN), "-9223372036854775808"},
        {Tarq_newSViv(IV_MAX), "9223372036854775807"},
        {Tarq_newSVuv(UV_MAX), "18446744073709551615"},
        {Tarq_newSVnv(0.1), "0.1"},
        {Tarq_newSVnv(1.0 / 3.0), "0.333333333333333"},
        {Tarq_newSVnv(1e21), "1e+21"},
        {Tarq_newSVnv(-2.5), "-2.5"},
        {Tarq_newSVnv(1e15), "1e+15"},
        {Tarq_newSVnv(123456789012345.0), "123456789012345"},
    };
    for (const auto &c : cases) {
        STRLEN len = 0;
        // The returned pointer is the value's own buffer, so it must be used before the
        // SvREFCNT_dec at the end of the loop.
        const char *pv = Tarq_sv_2pv_flags(c.sv, &len, SV_GMAGIC);
        EXPECT_STREQ(c.str, pv);
        EXPECT_EQ(strlen(c.str), len);
        EXPECT_TRUE(SvPOK(c.sv));
        EXPECT_EQ(pv, SvPVX(c.sv));  // cached in the value
        SvREFCNT_dec(c.sv);
    }
}

TEST_F(SvConv, UndefinedAsString)
{
    SV *sv = Tarq_newSV(0);
    // Starts at a wrong length, so that the 0 checked below can only have been written by the
    // call.
    STRLEN len = 99;
    EXPECT_STREQ("", Tarq_sv_2pv_flags(sv, &len, SV_GMAGIC));
    EXPECT_EQ(0u, len);
    EXPECT_FALSE(SvOK(sv));
    // With this flag an undefined value gives a null pointer in place of the empty string, so a
    // caller passing it must be ready for null.
    EXPECT_EQ(nullptr, Tarq_sv_2pv_flags(sv, &len, SV_UNDEF_RETURNS_NULL));
    EXPECT_EQ(0, Tarq_sv_2iv_flags(sv, 0));
    EXPECT_EQ(0.0, Tarq_sv_2nv(sv));
    EXPECT_EQ(nullptr, Tarq_sv_2pv_flags(&TQ_sv_undef, &len, SV_UNDEF_RETURNS_NULL));
    SvREFCNT_dec(sv);
}

TEST_F(SvConv, ReferencesAsStrings)
{
    SV *target = Tarq_newSViv(1);
    // Tarq_newRV adds a count to its referent, so the test still owns all three values and has to
    // release each of them.
    SV *ref = Tarq_newRV(target);
    SV *refref = Tarq_newRV(ref);
    char expect[64];
    snprintf(expect, sizeof expect, "SCALAR(0x%lx)", (unsigned long)PTR2UV(target));
    EXPECT_STREQ(expect, SvPV_nolen(ref));
    // The word names what is pointed at: target is a plain scalar, while ref is itself a
    // reference, which makes refref show REF. The address is that of the referent, not of the
    // reference.
    snprintf(expect, sizeof expect, "REF(0x%lx)", (unsigned long)PTR2UV(ref));
    EXPECT_STREQ(expect, SvPV_nolen(refref));
    // As a number, a reference is the address of its referent, which is the same address the
    // string form shows in hex.
    EXPECT_EQ((IV)PTR2IV(target), SvIV(ref));
    EXPECT_EQ((NV)PTR2UV(target), SvNV(ref));
    SV *code = Tarq_newSV_type(SVt_PVCV);
    SV *coderef = Tarq_newRV_noinc(code);
    snprintf(expect, sizeof expect, "CODE(0x%lx)", (unsigned long)PTR2UV(code));
    EXPECT_STREQ(expect, SvPV_nolen(coderef));
    EXPECT_FALSE(SvPOK(ref));  // never cached
    for (SV *sv : {refref, ref, target})
        SvREFCNT_dec(sv);
    check_leaks = false;  // the code value waits for the code component
}

TEST_F(SvConv, Truth)
{
    // Only the empty string and the exact string "0" are false among strings, so "0.0" and "00"
    // are true although their numeric value is 0. The number 0.0 is false. A reference is true
    // even when its referent is undefined.
    const struct {
        SV *sv;
        bool truth;
    } cases[] = {
        {Tarq_newSVpv("0.0", 0), true},
        {Tarq_newSVpv("00", 0), true},
        {Tarq_newSVpv("0", 0), false},
        {Tarq_newSVpvn("", 0), false},
        {Tarq_newSVpv(" ", 0), true},
        {Tarq_newSV(0), false},
        {Tarq_newSViv(0), false},
        {Tarq_newSViv(-1), true},
        {Tarq_newSVnv(0.0), false},
        {Tarq_newSVnv(0.5), true},
        {Tarq_newRV_noinc(Tarq_newSV(0)), true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.truth, Tarq_sv_true(c.sv) != 0);
        // Both entry points must agree on every row.
        EXPECT_EQ(c.truth, Tarq_sv_2bool(c.sv));
        SvREFCNT_dec(c.sv);
    }
    EXPECT_TRUE(Tarq_sv_true(&TQ_sv_yes));
    EXPECT_FALSE(Tarq_sv_true(&TQ_sv_no));
    EXPECT_FALSE(Tarq_sv_true(nullptr));
}

TEST_F(SvConv, LooksLikeNumber)
{
    SV *a = Tarq_newSVpv("12", 0);
    // The result is a classification and not a plain yes or no: "12" reports that it fits an
    // unsigned integer, and 0 means not a number.
    EXPECT_EQ(NUM_FITS_UV, Tarq_looks_like_number(a));
    SV *b = Tarq_newSVpv("12x", 0);
    EXPECT_EQ(0, Tarq_looks_like_number(b));
    SV *c = Tarq_newSViv(3);
    EXPECT_NE(0, Tarq_looks_like_number(c));
    SV *d = Tarq_newSV(0);
    EXPECT_EQ(0, Tarq_looks_like_number(d));
    for (SV *sv : {a, b, c, d})
        SvREFCNT_dec(sv);
}

TEST_F(SvConv, SettersKeepOnlyTheirOwnForm)
{
    SV *sv = Tarq_newSVpv("text", 0);
    // Set by hand so the first setter has a UTF-8 mark to clear along with the string flags.
    SvUTF8_on(sv);
    Tarq_sv_setiv(sv, 5);
    // Setters move the type only as far as they need: the string body gains an integer slot here
    // and a double slot at the next call.
    EXPECT_EQ(SVt_PVIV, SvTYPE(sv));
    EXPECT_EQ(SVf_IOK | SVp_IOK, SvFLAGS(sv) & (VALIDITY | SVf_UTF8));
    Tarq_sv_setnv(sv, 2.5);
    EXPECT_EQ(SVt_PVNV, SvTYPE(sv));
    EXPECT_EQ(SVf_NOK | SVp_NOK, SvFLAGS(sv) & (VALIDITY | SVf_UTF8));
    Tarq_sv_setuv(sv, UV_MAX);
    // UV_MAX is above IV_MAX, so the unsigned mark comes with the integer flags.
    EXPECT_EQ(SVf_IOK | SVp_IOK | SVf_IVisUV, SvFLAGS(sv) & VALIDITY);
    EXPECT_EQ(UV_MAX, SvUVX(sv));
    SvREFCNT_dec(sv);
    // An integer value given a double becomes PVNV.
    SV *iv = Tarq_newSViv(1);
    Tarq_sv_setnv(iv, 0.5);
    EXPECT_EQ(SVt_PVNV, SvTYPE(iv));
    SvREFCNT_dec(iv);
}

TEST_F(SvConv, SettingAReadOnlyValueDies)
{
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_sv_setiv(&TQ_sv_yes, 2); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted")) << err;
    // The refusal must come before the write, so the shared value is still 1.
    EXPECT_EQ(1, SvIVX(&TQ_sv_yes));
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_sv_setpvn(&TQ_sv_no, "x", 1); }, &err));
    EXPECT_STREQ("", SvPVX(&TQ_sv_no));
}

TEST_F(SvConv, ForcingAStringOfANumber)
{
    SV *sv = Tarq_newSViv(123);
    STRLEN len;
    char *pv = SvPV_force(sv, len);
    EXPECT_EQ(3u, len);
    EXPECT_STREQ("123", pv);
    EXPECT_TRUE(SvPOK(sv));
    SV *ref = Tarq_newRV_noinc(Tarq_newSViv(1));
    char *rpv = SvPV_force(ref, len);
    // Forcing turns the value itself into a string, so it stops being a reference. The referent's
    // only count belonged to ref, and nothing else is left to release for it.
    EXPECT_FALSE(SvROK(ref));
    // Only the nine fixed characters are compared, as the address differs from run to run.
    EXPECT_EQ(0, strncmp(rpv, "SCALAR(0x", 9));
    EXPECT_EQ(len, strlen(rpv));
    std::string err;
    SV *av = Tarq_newSV_type(SVt_PVAV);
    EXPECT_EQ(2, tq_catch_stderr([av] { STRLEN l; (void)Tarq_sv_pvn_force_flags(av, &l, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Can't coerce ARRAY to string")) << err;
    EXPECT_EQ(2, tq_catch_stderr([] { STRLEN l; (void)Tarq_sv_pvn_force_flags(&TQ_sv_undef, &l, 0); }, &err));
    // Outside compilation a read-only value is refused before anything else.
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted")) << err;
    SvREFCNT_dec(sv);
    SvREFCNT_dec(ref);
    EXPECT_EQ(0, tq_catch([av] { SvREFCNT_dec(av); }));
}

TEST_F(SvConv, NotANumberWarningRendersTheString)
{
    TQ_dowarn = WARN_FLAG_ON;
    // Control characters show as ^A; a byte with the high bit shows as M- and the character
    // without that bit, so 0xE9 becomes 0x69, "i". The explicit length 6 keeps the NUL in the
    // fourth string. A null shown marks the long row, where 100 characters are cut to 56 plus
    // dots.
    const struct {
        std::string str;
        const char *shown;
    } cases[] = {
        {"42abc", "42abc"},
        {"\x01z", "^Az"},
        {"\xe9", "M-i"},
        {std::string("a\nb\r\\\0", 6), "a\\nb\\r\\\\\\0"},
        {std::string(100, 'x'), nullptr},
    };
    for (const auto &c : cases) {
        SV *sv = Tarq_newSVpvn(c.str.data(), c.str.size());
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([sv] { (void)Tarq_sv_2iv_flags(sv, SV_GMAGIC); }, &err));
        std::string expect = c.shown ? std::string("Argument \"") + c.shown + "\" isn't numeric.\n"
                                     : "Argument \"" + std::string(56, 'x') + "...\" isn't numeric.\n";
        // Compares the whole output, so a second warning for the same conversion would fail too.
        EXPECT_EQ(expect, err);
        SvREFCNT_dec(sv);
    }
    // A number warns nothing; nor does anything without -w.
    SV *num = Tarq_newSVpv("12", 0);
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr([num] { (void)Tarq_sv_2nv(num); }, &err));
    EXPECT_EQ("", err);
    TQ_dowarn = 0;
    SV *bad = Tarq_newSVpv("zz", 0);
    EXPECT_EQ(0, tq_catch_stderr([bad] { (void)Tarq_sv_2nv(bad); }, &err));
    EXPECT_EQ("", err);
    SvREFCNT_dec(num);
    SvREFCNT_dec(bad);
}

TEST_F(SvConv, HostileStringsNeverMisbehave)
{
    std::string long_digits(5000, '9');
    std::string long_frac = "0." + std::string(5000, '1');
    // Thousands of leading zeros before a 1: the digit count is huge but the value is 1.
    std::string zeros(3000, '0');
    zeros += "1";
    // Strings with a NUL are given a length, so "1\0002" is the three bytes 1, NUL, 2. In the row
    // with 400 zeros and e-400 the digits alone exceed the range of a double, though the whole
    // number is 9.
    const std::string hostile[] = {
        long_digits, "-" + long_digits, long_frac, zeros, "-", "+", ".", "e", "1e", "1e+", "--1", "+-1",
        std::string("1\0002", 3), std::string("\0", 1), "1e9999999999", "1e-9999999999", "0x", "   ", "_1",
        "1__0", "Infinity", "-nan", "9" + std::string(400, '0') + "e-400", "1." + std::string(2000, '0') + "1",
    };
    for (const std::string &s : hostile) {
        // Three copies, so the integer, unsigned and double conversions each start from a bare
        // string and not from another's cache.
        SV *a = Tarq_newSVpvn(s.data(), s.size());
        SV *b = Tarq_newSVpvn(s.data(), s.size());
        SV *c = Tarq_newSVpvn(s.data(), s.size());
        EXPECT_EQ(0, tq_catch([a, b, c] {
            (void)Tarq_sv_2iv_flags(a, 0);
            (void)Tarq_sv_2uv_flags(b, 0);
            (void)Tarq_sv_2nv(c);
            (void)Tarq_looks_like_number(c);
            (void)Tarq_sv_2bool(c);
        }));
        for (SV *sv : {a, b, c})
            SvREFCNT_dec(sv);
    }
    SV *inf = Tarq_newSVpv("1e9999999999", 0);
    // The exponent is itself too large for 32 bits, and must still end in infinity here and in
    // zero for the negative one.
    EXPECT_TRUE(std::isinf(Tarq_sv_2nv(inf)));
    SV *zero = Tarq_newSVpv("1e-9999999999", 0);
    EXPECT_EQ(0.0, Tarq_sv_2nv(zero));
    SvREFCNT_dec(inf);
    SvREFCNT_dec(zero);
}

}  // namespace

namespace {

TEST_F(SvConv, ReadOnlyWhileCompiling)
{
    // A constant being compiled may be written (constant folding); it
    // stays read-only.  The immortals never are.
    TQ_curcop = &TQ_compiling;
    SV *sv = Tarq_newSVpvn("k", 1);
    SvREADONLY_on(sv);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_setpvn(sv, "kk", 2); }));
    EXPECT_STREQ("kk", SvPVX(sv));
    // The write goes through without clearing the mark, so the value is protected again once
    // compiling is over.
    EXPECT_TRUE(SvREADONLY(sv));
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_sv_setpvn(&TQ_sv_no, "x", 1); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted")) << err;
    EXPECT_STREQ("", SvPVX(&TQ_sv_no));
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_sv_setiv(&TQ_sv_undef, 1); }, &err));
    EXPECT_FALSE(SvOK(&TQ_sv_undef));
    // While this points at TQ_compiling, ordinary read-only values accept writes, so it is cleared
    // before the test ends.
    TQ_curcop = NULL;
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

}  // namespace

namespace {

TEST_F(SvConv, BlessedReferencesNameTheirClass)
{
    SV *stash = Tarq_newSV_type(SVt_PVHV);
    Tarq_hv_name_set((HV *)stash, "Foo", 3, 0);
    SV *obj = Tarq_newSV_type(SVt_PVHV);
    // The object holds its own count on the class, separate from the one the test keeps in stash.
    SvSTASH_set(obj, (HV *)SvREFCNT_inc(stash));
    SvOBJECT_on(obj);
    // The object is blessed by hand, so the count of live objects is raised by hand too;
    // destroying the object lowers it.
    ++TQ_sv_objcount;
    SV *ref = Tarq_newRV_noinc(obj);
    char expect[64];
    snprintf(expect, sizeof expect, "Foo=HASH(0x%lx)", (unsigned long)PTR2UV(obj));
    EXPECT_STREQ(expect, SvPV_nolen(ref));
    // A second argument of 1 asks for the class name of an object, 0 for the kind of value
    // underneath.
    EXPECT_STREQ("Foo", Tarq_sv_reftype(obj, 1));
    EXPECT_STREQ("HASH", Tarq_sv_reftype(obj, 0));
    EXPECT_STREQ("REF", Tarq_sv_reftype(Tarq_sv_2mortal(Tarq_newRV(ref)), 0));
    EXPECT_EQ(0, tq_catch([ref, stash] {
        // The reference goes first: it owns the object, and destroying the object gives back its
        // count on the class. Only then is the class unnamed and its last count dropped.
        SvREFCNT_dec(ref);
        // (Freeing a named stash is the method-resolution component's.)
        Tarq_hv_name_set((HV *)stash, NULL, 0, 0);
        SvREFCNT_dec(stash);
    }));
}

}  // namespace

namespace {

TEST_F(SvConv, ByteFormOfAByteString)
{
    SV *sv = Tarq_newSViv(-12);
    STRLEN len;
    const char *pv = SvPVbyte(sv, len);
    EXPECT_STREQ("-12", pv);
    EXPECT_EQ(3u, len);
    SV *ref = Tarq_newRV(sv);
    // A reference gives a new temporary holding the address as an unsigned number, which the
    // caller must not release. A value that is no reference comes back as the same pointer.
    SV *num = Tarq_sv_2num(ref);
    EXPECT_TRUE(SvTEMP(num));
    EXPECT_EQ(PTR2UV(sv), SvUVX(num));
    EXPECT_EQ(sv, Tarq_sv_2num(sv));
    SvREFCNT_dec(ref);
    SvREFCNT_dec(sv);
}

}  // namespace
