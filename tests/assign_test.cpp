// Increment and decrement in place, and handle lookup of undefined values.
#include "tq_test.h"

#include <cmath>

namespace {

// Each step runs inside tq_catch or tq_catch_stderr, which give 0 when the call finishes and 2
// when it dies, so a die shows up as a failed check.
class IncDec : public TqTest {};

// A carry moves left and each character wraps within its own kind; when it leaves the first
// character, the string grows by one of that same kind: zz99 gives aaa00, Zz gives AAa.
TEST_F(IncDec, MagicStringIncrement)
{
    const struct {
        const char *from, *to;
    } cases[] = {
        {"aa", "ab"}, {"Az", "Ba"},   {"zz", "aaa"},   {"a9", "b0"},
        {"Zz", "AAa"}, {"zz99", "aaa00"}, {"99", "100"}, {"a", "b"},
    };
    for (const auto &c : cases) {
        SV *sv = Tarq_newSVpv(c.from, 0);
        EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
        EXPECT_STREQ(c.to, SvPVX(sv)) << c.from;
        EXPECT_EQ(strlen(c.to), SvCUR(sv)) << c.from;
        EXPECT_TRUE(SvPOK(sv) && !SvIOK(sv) && !SvNOK(sv)) << c.from << " stays a string";
        SvREFCNT_dec(sv);
    }
}

TEST_F(IncDec, StringsThatAreNumbers)
{
    SV *sv = Tarq_newSVpv("1.5", 0);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvNOK(sv) && !SvPOK(sv));
    EXPECT_EQ(2.5, SvNVX(sv));
    // Letters after the digits rule out the string form of increment, so the text counts as the
    // number 0 and becomes 1.
    Tarq_sv_setpv(sv, "ab12cd");
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_EQ(1.0, SvNV(sv));
    Tarq_sv_setpv(sv, "9");
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvPOK(sv) && !SvIOK(sv));
    EXPECT_STREQ("10", SvPVX(sv));
    // The leading space makes this a numeric increment, so the result is an integer, where "9"
    // above stayed a string.
    Tarq_sv_setpv(sv, " 7");
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvIOK(sv));
    EXPECT_EQ(8, SvIVX(sv));
    // An integral double below 2^53 steps as an exact integer.
    Tarq_sv_setnv(sv, 41.0);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvIOK(sv));
    EXPECT_EQ(42, SvIVX(sv));
    Tarq_sv_setpv(sv, "aa");
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_dec(sv); }));
    EXPECT_EQ(-1.0, SvNV(sv)) << "no magic decrement";
    Tarq_sv_setpv(sv, "-3");
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_dec(sv); }));
    EXPECT_TRUE(SvIOK(sv));
    EXPECT_EQ(-4, SvIVX(sv));
    SvREFCNT_dec(sv);
}

TEST_F(IncDec, IntegerLimits)
{
    SV *sv = Tarq_newSV(0);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvIOK(sv));
    EXPECT_EQ(1, SvIVX(sv));
    SvREFCNT_dec(sv);
    sv = Tarq_newSV(0);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_dec(sv); }));
    EXPECT_EQ(-1, SvIVX(sv));

    // IV_MAX + 1 fits only the unsigned form. Stepping back down keeps that form, although IV_MAX
    // would fit a signed integer again.
    Tarq_sv_setiv(sv, IV_MAX);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvIOK(sv) && SvIsUV(sv));
    EXPECT_EQ((UV)IV_MAX + 1, SvUVX(sv));
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_dec(sv); }));
    EXPECT_TRUE(SvIsUV(sv));
    EXPECT_EQ((UV)IV_MAX, SvUVX(sv));

    Tarq_sv_setuv(sv, UV_MAX);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_inc(sv); }));
    EXPECT_TRUE(SvNOK(sv) && !SvIOK(sv));
    EXPECT_EQ(std::ldexp(1.0, 64), SvNVX(sv));

    Tarq_sv_setiv(sv, IV_MIN);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_dec(sv); }));
    // The rounded result equals IV_MIN as a double, so this flag is what shows that the value left
    // the integer form.
    EXPECT_TRUE(SvNOK(sv));
    EXPECT_EQ(-std::ldexp(1.0, 63) - 1.0, SvNVX(sv)); // rounds to -2^63

    Tarq_sv_setuv(sv, 0);
    // Marks the zero as unsigned explicitly; the decrement must drop the mark, or the -1 would
    // read as UV_MAX.
    SvIsUV_on(sv);
    EXPECT_EQ(0, tq_catch([sv] { Tarq_sv_dec(sv); }));
    EXPECT_FALSE(SvIsUV(sv));
    EXPECT_EQ(-1, SvIVX(sv));
    SvREFCNT_dec(sv);
}

TEST_F(IncDec, LostPrecisionWarnsWhenEnabled)
{
    const U8 old = TQ_dowarn;
    TQ_dowarn = WARN_FLAG_ON;
    // This is 2^53. The next integer has no double of its own, so adding 1 rounds back to the same
    // value.
    SV *sv = Tarq_newSVnv(9007199254740992.0);
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr([sv] { Tarq_sv_inc(sv); }, &err));
    EXPECT_EQ(9007199254740992.0, SvNVX(sv));
    EXPECT_EQ("Lost precision when incrementing 9007199254740992.000000 by 1.\n", err);
    TQ_dowarn = 0;
    // The value is still 2^53, so precision is lost again, now silently; err must come back empty
    // despite the earlier message.
    EXPECT_EQ(0, tq_catch_stderr([sv] { Tarq_sv_inc(sv); }, &err));
    EXPECT_EQ("", err);
    TQ_dowarn = old;
    SvREFCNT_dec(sv);
}

TEST_F(IncDec, ReadOnlyAndUndefinedHandleDie)
{
    SV *sv = Tarq_newSViv(1);
    SvREADONLY_on(sv);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([sv] { Tarq_sv_inc(sv); }, &err));
    EXPECT_EQ("Modification of a read-only value attempted.\n", err);
    // The die must come before any change to the value.
    EXPECT_EQ(1, SvIVX(sv));
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
    SV *undef = Tarq_newSV(0);
    EXPECT_EQ(2, tq_catch_stderr([undef] { (void)Tarq_sv_2io(undef); }, &err));
    EXPECT_EQ("Can't use an undefined value as filehandle reference.\n", err);
    SvREFCNT_dec(undef);
}

} // namespace
