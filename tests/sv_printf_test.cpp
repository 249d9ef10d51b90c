// The formatted-output engine: value mode (the language's sprintf) with a
// table of patterns, the warnings of invalid conversions and missing
// arguments, format numbers out of range, list mode with %-p, and a table
// of hostile patterns that must neither crash nor read or write out of
// bounds.
#include "tq_test.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "sv_printf.h"

namespace {

// Feeds patterns to the formatting engine and checks the text it appends, the code it dies with
// and the warnings it raises. Most tests go through fmt or sprintf_, which turn a list of Arg into
// values and call Tarq_sv_vcatpvfn inside tq_catch; list mode goes through catf and C variable
// arguments. The capture hook collects warnings in this shared list, which is emptied before each
// test and again by tests that count from a certain point. Some tests point TQ_op at a fake op,
// which changes the warnings and the name used in messages, and TearDown restores both the op and
// the hook.
std::vector<std::string> g_warnings;

// Joins the warning number and the text as "41:Missing argument ...", so one string comparison
// checks both. The message is taken by its length.
void capture(U32 id, const char *msg, STRLEN len)
{
    g_warnings.push_back(std::to_string(id) + ":" + std::string(msg, len));
}

// An argument of a test case.
struct Arg {
    // kind tells sprintf_ which one of the fields below to turn into a value; the others stay at
    // zero or empty.
    enum Kind { iv, uv, nv, pv } kind;
    IV i = 0;
    UV u = 0;
    NV n = 0;
    std::string s;
};
// These four helpers fill kind, i, u, n and s by position, so a change in the order of Arg's
// fields has to be repeated here.
Arg I(IV v) { return {Arg::iv, v, 0, 0, ""}; }
Arg U(UV v) { return {Arg::uv, 0, v, 0, ""}; }
Arg N(NV v) { return {Arg::nv, 0, 0, v, ""}; }
Arg S(std::string v) { return {Arg::pv, 0, 0, 0, std::move(v)}; }

class SvPrintf : public TqTest {
protected:
    void SetUp() override
    {
        TqTest::SetUp();
        g_warnings.clear();
        old_hook_ = printf_set_warn_hook(capture);
        old_op_ = TQ_op;
    }
    void TearDown() override
    {
        // Tests set TQ_op to an OP on their own stack, which is gone by now, so the pointer is put
        // back before any other teardown runs.
        TQ_op = old_op_;
        printf_set_warn_hook(old_hook_);
        TqTest::TearDown();
    }

    // Formats pat (its whole length, NULs included) in value mode;
    // returns the jump code (0: no die) and the output in *out.
    int sprintf_(const std::string &pat, const std::vector<Arg> &args, std::string *out)
    {
        // Room for 16 arguments, a limit callers have to keep to; the longest list in these tests
        // has five.
        SV *argv[16];
        size_t n = args.size();
        for (size_t k = 0; k < n; k++) {
            const Arg &a = args[k];
            switch (a.kind) {
            // The values are mortal, so they need no release of their own when the engine dies and
            // control jumps out of the call.
            case Arg::iv: argv[k] = Tarq_sv_2mortal(Tarq_newSViv(a.i)); break;
            case Arg::uv: argv[k] = Tarq_sv_2mortal(Tarq_newSVuv(a.u)); break;
            case Arg::nv: argv[k] = Tarq_sv_2mortal(Tarq_newSVnv(a.n)); break;
            case Arg::pv: argv[k] = Tarq_sv_2mortal(Tarq_newSVpvn(a.s.data(), a.s.size())); break;
            }
        }
        SV *target = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
        const char *p = pat.data();
        STRLEN len = pat.size();
        SV **av = argv;
        I32 count = (I32)n;
        // The null argument list selects value mode: the engine takes its arguments from the array
        // av, count of them.
        int code = tq_catch([target, p, len, av, count] {
            Tarq_sv_vcatpvfn(target, p, len, nullptr, av, count, nullptr);
        });
        *out = std::string(SvPVX(target), SvCUR(target));
        return code;
    }
    // For patterns that must not die. If one does, the failure is recorded with the pattern, and
    // the text appended so far is still returned for comparison.
    std::string fmt(const std::string &pat, const std::vector<Arg> &args = {})
    {
        std::string out;
        EXPECT_EQ(sprintf_(pat, args, &out), 0) << pat;
        return out;
    }

    printf_warn_hook_t old_hook_ = nullptr;
    OP *old_op_ = nullptr;
};

struct Case {
    std::string pat;
    std::vector<Arg> args;
    std::string expect;
};

// Several rows fix how arguments are picked and converted. An explicit index does not move the
// running position, so "%1$s%1$s%s" with "a" and "b" gives "aaa": the plain %s still takes the
// first argument. A string used as a number counts up to its first non-digit ("12abc" is 12), a
// float loses its fraction (3.99 is 3), and a missing string argument prints as nothing.
TEST_F(SvPrintf, ConversionsAndFlags)
{
    // Rows to keep in mind when changing number output: a precision switches off zero padding, so
    // "%05.2d" of 7 is three spaces and "07". The 0x prefix counts towards the width ("%#08x" of
    // 255 is "0x0000ff") and is left out for zero. The h size keeps 16 bits, turning 65537 into 1.
    // Exact halves round to the even digit: 0.5 gives 0, 1.5 and 2.5 both give 2, and 2.25 to one
    // place gives 2.2.
    const Case cases[] = {
        {"plain text", {}, "plain text"},
        {"%s", {S("abc")}, "abc"},
        {"%s", {}, ""},
        {"<%5s>", {S("abc")}, "<  abc>"},
        {"<%-5s>", {S("abc")}, "<abc  >"},
        {"<%.2s>", {S("abc")}, "<ab>"},
        {"<%.0s>", {S("abc")}, "<>"},
        {"%s-%s", {S("a"), I(12)}, "a-12"},
        {"%2$s %1$s", {S("x"), S("y")}, "y x"},
        {"%1$s%1$s%s", {S("a"), S("b")}, "aaa"},
        {"%c%c", {I(72), I(105)}, "Hi"},
        {"%d", {I(-42)}, "-42"},
        {"%i", {N(3.99)}, "3"},
        {"%d", {I(IV_MIN)}, "-9223372036854775808"},
        {"%d", {I(IV_MAX)}, "9223372036854775807"},
        {"%u", {U(UV_MAX)}, "18446744073709551615"},
        {"%x", {U(UV_MAX)}, "ffffffffffffffff"},
        {"%o", {U(UV_MAX)}, "1777777777777777777777"},
        {"%b", {U((UV)1 << 63)}, "1" + std::string(63, '0')},
        {"%X", {I(48879)}, "BEEF"},
        {"%#x", {I(255)}, "0xff"},
        {"%#X", {I(255)}, "0XFF"},
        {"%#x", {I(0)}, "0"},
        {"%#o", {I(8)}, "010"},
        {"%#o", {I(0)}, "0"},
        {"%#.0o", {I(0)}, "0"},
        {"%#b", {I(5)}, "0b101"},
        {"%#B", {I(5)}, "0B101"},
        {"%b", {I(0)}, "0"},
        {"%.0d", {I(0)}, ""},
        {"%.0x", {I(0)}, ""},
        {"<%05.2d>", {I(7)}, "<   07>"},
        {"%.5d", {I(-42)}, "-00042"},
        {"%05d", {I(-3)}, "-0003"},
        {"%+d", {I(5)}, "+5"},
        {"% +d", {I(5)}, "+5"},
        {"%+ d", {I(5)}, "+5"},
        {"% d", {I(5)}, " 5"},
        {"%+u", {I(5)}, "5"},
        {"<%-5d>", {I(5)}, "<5    >"},
        {"<%-05d>", {I(5)}, "<5    >"},
        {"%#8x", {I(255)}, "    0xff"},
        {"%#08x", {I(255)}, "0x0000ff"},
        {"%hd", {I(65537)}, "1"},
        {"%hu", {I(-1)}, "65535"},
        {"%ld %lld %qd %Ld %Vd", {I(1), I(-2), I(3), I(4), I(5)}, "1 -2 3 4 5"},
        {"%lu %D %U %O", {I(7), I(-8), I(9), I(8)}, "7 -8 9 10"},
        {"%%", {}, "%"},
        {"<%3%>", {}, "<  %>"},
        {"<%-3%>", {}, "<%  >"},
        {"%.0f", {N(0.5)}, "0"},
        {"%.0f", {N(1.5)}, "2"},
        {"%.0f", {N(2.5)}, "2"},
        {"%.0f", {N(-0.4)}, "-0"},
        {"%.0f", {N(3e9)}, "3000000000"},
        {"%.0f", {N(1e10)}, "10000000000"},
        {"%.f", {N(7.5)}, "8"},
        {"%.3g", {N(3.14159)}, "3.14"},
        {"%.10g", {N(0.1)}, "0.1"},
        {"%g", {N(0.0001)}, "0.0001"},
        {"%G", {N(1e-10)}, "1E-10"},
        {"%e", {N(1234.5)}, "1.234500e+03"},
        {"%E", {N(1234.5)}, "1.234500E+03"},
        {"%f", {N(1.5)}, "1.500000"},
        {"%F", {N(1.5)}, "1.500000"},
        {"<%10.3f>", {N(3.14159)}, "<     3.142>"},
        {"<%-10.2e>", {N(31.4)}, "<3.14e+01  >"},
        {"<%+.1f>", {N(2.25)}, "<+2.2>"},
        {"<%010.1f>", {N(-2.5)}, "<-0000002.5>"},
        {"%#.0f", {N(3.0)}, "3."},
        {"%.0f %.1f", {N(0.5), N(0.25)}, "0 0.2"},
        {"%Lf", {N(0.5)}, "0.500000"},
        {"%s", {N(0.5)}, "0.5"},
        {"%d", {S("12abc")}, "12"},
        {"%s%s", {S("a")}, "a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmt(c.pat, c.args), c.expect) << "pattern " << c.pat;
}

TEST_F(SvPrintf, LargeFloats)
{
    // Large enough for both models: 1e300 with %f takes 301 digits, a point and six decimals, 308
    // characters, and the 300-place fraction takes 302.
    char expect[512];
    snprintf(expect, sizeof expect, "%f", 1e300);
    EXPECT_EQ(fmt("%f", {N(1e300)}), expect);
    snprintf(expect, sizeof expect, "%.300f", 1.0 / 3);
    EXPECT_EQ(fmt("%.300f", {N(1.0 / 3)}), expect);
    EXPECT_EQ(fmt("%.2f", {N(INFINITY)}), "inf");
    EXPECT_EQ(fmt("%5.1f", {N(-INFINITY)}), " -inf");
    // Only the letters are searched for, because the sign printed for a NaN can differ.
    EXPECT_EQ(fmt("%g", {N(NAN)}).find("nan") != std::string::npos, true);
    EXPECT_EQ(fmt("<%30s>", {S("x")}), "<" + std::string(29, ' ') + "x>");
}

// The v flag prints the number of each character in the string, joined by dots. "1.22.333"
// therefore starts with 49.46, the codes of "1" and ".", while the bytes 01 16 7F give "1.22.127".
// With "*v" the joining string comes from an argument. A width after the v pads each number
// separately ("%v3d" gives "  1.  2"), but a width before it is no valid conversion and the
// pattern appears as written.
TEST_F(SvPrintf, Vectors)
{
    const Case cases[] = {
        {"%vd", {S("1.22.333")}, "49.46.50.50.46.51.51.51"},
        {"%vd", {S(std::string("\x01\x16\x7f", 3))}, "1.22.127"},
        {"%vd", {S("1.")}, "49.46"},
        {"%*vX", {S(":"), S(std::string("\x0a\x0b\xff", 3))}, "A:B:FF"},
        {"%#vx", {S("\x01\x02")}, "0x1.0x2"},
        {"%v3d", {S("\x01\x02")}, "  1.  2"},
        {"%3vd", {S("\x01\x02")}, "%3vd"},
        {"%-v3d|", {S("\x01\x02")}, "1  .2  |"},
        {"%+vd", {S("\x01")}, "+1"},
        {"%vd", {S("")}, ""},
        {"[%vd]", {}, "[]"},
        {"%vb", {S("\x05")}, "101"},
        {"%2$vd %1$s", {S("x"), S("\x07\x08")}, "7.8 x"},
        {"%*v02x", {S("-"), S("\x01\x0a")}, "01-0a"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmt(c.pat, c.args), c.expect) << "pattern " << c.pat;
    // Covers two rows in particular: "[%vd]" without an argument prints nothing and raises no
    // missing-argument warning, and the rejected "%3vd" is silent because no op is running.
    EXPECT_TRUE(g_warnings.empty());
}

// UTF-8 arguments count characters; a UTF-8 target takes wide characters.
TEST_F(SvPrintf, Utf8)
{
    // e-acute (2 bytes), euro sign (3 bytes), x: 3 characters in 6 bytes.
    const std::string word = "\xc3\xa9\xe2\x82\xacx";
    // Widths and precisions count characters here: the word has three, so "%5s" adds two spaces
    // although it takes six bytes, and "%.2s" keeps five bytes. The number 256 comes out as the
    // two bytes C4 80. In the last row 233, 8364 and 120 are the code points of the three
    // characters.
    struct {
        const char *pat;
        IV num;
        std::string expect;
    } cases[] = {
        {"<%5s>", 0, "<  " + word + ">"},
        {"<%-4s>", 0, "<" + word + " >"},
        {"<%.2s>", 0, "<\xc3\xa9\xe2\x82\xac>"},
        {"<%.1s%c>", 256, "<\xc3\xa9\xc4\x80>"},
        {"%c", 0x20ac, "\xe2\x82\xac"},
        {"%vd", 0, "233.8364.120"},
    };
    for (const auto &c : cases) {
        SV *arg = Tarq_sv_2mortal(Tarq_newSVpvn(word.data(), word.size()));
        SvUTF8_on(arg);
        SV *args[2] = {arg, Tarq_sv_2mortal(Tarq_newSViv(c.num))};
        // The string is normally the first argument. A bare "%c" needs the number there instead,
        // so both slots then hold the same value.
        if (std::string(c.pat) == "%c")
            args[0] = args[1];
        SV *target = Tarq_sv_2mortal(newSVpvs(""));
        SvUTF8_on(target);
        const char *pat = c.pat;
        ASSERT_EQ(0, tq_catch([target, pat, &args] {
                      Tarq_sv_vcatpvfn(target, pat, strlen(pat), nullptr, args, 2, nullptr);
                  }));
        EXPECT_EQ(std::string(SvPVX(target), SvCUR(target)), c.expect) << c.pat;
        EXPECT_TRUE(SvUTF8(target)) << c.pat;
    }
    // A byte target formatting a UTF-8 first argument becomes UTF-8 (the
    // ASCII text needs no conversion).
    SV *arg = Tarq_sv_2mortal(Tarq_newSVpvn(word.data(), word.size()));
    SvUTF8_on(arg);
    // This target starts without the UTF-8 flag. The result is all ASCII digits and dots, so only
    // the flag check below shows that the target was switched over.
    SV *target = Tarq_sv_2mortal(newSVpvs(""));
    ASSERT_EQ(0, tq_catch([target, &arg] { Tarq_sv_vcatpvfn(target, "v%vd.", 5, nullptr, &arg, 1, nullptr); }));
    EXPECT_EQ(std::string(SvPVX(target)), "v233.8364.120.");
    EXPECT_TRUE(SvUTF8(target));
}

// Invalid conversions appear as written and consume no argument; with
// sprintf running they warn.
TEST_F(SvPrintf, InvalidConversions)
{
    // A rejected conversion gives back the arguments it looked at: in "%*y%s" the star does not
    // use up the 3, so %s prints it. The table also fixes what counts as invalid, such as v with c
    // or s, h with a float, and an index after a star without its "$". The last pattern ends in a
    // NUL right after the percent sign, and that NUL is missing from the output.
    const Case cases[] = {
        {"%y", {}, "%y"},
        {"%y%s", {S("a")}, "%ya"},
        {"%*y%s", {I(3)}, "%*y3"},
        {"abc%", {}, "abc%"},
        {"%-", {}, "%-"},
        {"%5", {}, "%5"},
        {"%v", {}, "%v"},
        {"%vv", {S("a")}, "%vv"},
        {"%vc", {S("a")}, "%vc"},
        {"%vs", {S("a")}, "%vs"},
        {"%v%", {}, "%v%"},
        {"%#p", {I(1)}, "%#p"},
        {"%hf", {N(1)}, "%hf"},
        {"%*3d", {I(1)}, "%*3d"},
        {"%.*2$d", {I(1), I(2)}, "%.*2$d"},
        {"%lly", {}, "%lly"},
        {"%a", {N(1)}, "%a"},
        {"%z", {}, "%z"},
        {std::string("%\x01", 2), {}, std::string("%\x01", 2)},
        {std::string("a%\0", 3), {}, "a%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fmt(c.pat, c.args), c.expect) << "pattern " << c.pat;
    // No op runs: no invalid-conversion warnings (only missing arguments,
    // fetched before the letter is looked at).
    for (const std::string &w : g_warnings)
        EXPECT_EQ(w.substr(0, 3), "41:") << w;

    // Only type is filled in, the rest being zero. With an op set, invalid conversions raise
    // warnings and the messages name that op.
    OP fake{};
    fake.type = OP_SPRINTF;
    TQ_op = &fake;
    g_warnings.clear();
    EXPECT_EQ(fmt("%y"), "%y");
    EXPECT_EQ(fmt("x%"), "x%");
    EXPECT_EQ(fmt(std::string("%\x01", 2)), std::string("%\x01", 2));
    // The op changes between calls, so the last warning must say "printf" where the earlier ones
    // say "sprintf".
    fake.type = OP_PRTF;
    EXPECT_EQ(fmt("%.*2$d", {I(1)}), "%.*2$d");
    const std::string missing = std::string("41:Missing argument in ") + TQ_op_desc[OP_SPRINTF];
    // The whole list is compared, so order counts. "%y" and the control byte each fetch an
    // argument before they are rejected and give two warnings, whereas "x%" ends too early for
    // that and gives one. The control byte is shown in octal. For "%.*2$d" the quoted text stops
    // at the "$", where the conversion was found invalid, and its one argument is present, so
    // nothing is missing.
    const std::vector<std::string> expect = {
        missing,
        "34:Invalid conversion in sprintf: \"%y\"",
        "34:Invalid conversion in sprintf: end of string",
        missing,
        "34:Invalid conversion in sprintf: \"%\\001\"",
        "34:Invalid conversion in printf: \"%.*2$\"",
    };
    EXPECT_EQ(g_warnings, expect);
}

TEST_F(SvPrintf, MissingArguments)
{
    // %3$s asks for a third argument that does not exist, prints nothing and warns. It leaves the
    // running position alone, so %d reads "x" as 0 and %s prints "y". With no op running, the
    // warning names the function instead.
    EXPECT_EQ(fmt("%3$s|%d|%s", {S("x"), S("y")}), "|0|y");
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "41:Missing argument in sv_vcatpvfn()");

    OP fake{};
    fake.type = OP_SPRINTF;
    TQ_op = &fake;
    g_warnings.clear();
    EXPECT_EQ(fmt("%s%s", {S("a")}), "a");
    // An ASSERT, because the next line indexes the list and must not run on an empty one.
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], std::string("41:Missing argument in ") + TQ_op_desc[OP_SPRINTF]);
    // A width or precision from a missing argument is 0, silently.
    g_warnings.clear();
    EXPECT_EQ(fmt("<%*d>", {}), "<0>");
    EXPECT_EQ(g_warnings.size(), 1u); // only the conversion's own argument
}

// A negative width from an argument means left alignment, so -4 pads 7 on the right to four
// columns, and a negative precision counts as none given. Width and value can be indexed
// separately: "%2$*1$d" with 3 and 9 prints 9 in three columns. In "%*2$d" only the width is
// indexed, so the value is still the first argument, 5, in the three columns named by the second.
TEST_F(SvPrintf, WidthsFromArguments)
{
    EXPECT_EQ(fmt("<%*d>", {I(4), I(7)}), "<   7>");
    EXPECT_EQ(fmt("<%*d>", {I(-4), I(7)}), "<7   >");
    EXPECT_EQ(fmt("<%.*f>", {I(2), N(3.14159)}), "<3.14>");
    EXPECT_EQ(fmt("<%.*d>", {I(-1), I(7)}), "<7>");
    EXPECT_EQ(fmt("<%2$*1$d>", {I(3), I(9)}), "<  9>");
    EXPECT_EQ(fmt("<%*2$d>", {I(5), I(3)}), "<  5>");
}

// Numbers in the pattern, and widths from arguments, beyond the signed
// 32-bit range die before anything is allocated.
TEST_F(SvPrintf, FormatNumbersOutOfRangeDie)
{
    // 2147483648 is one more than a signed 32-bit number can hold. The others catch silent
    // truncation: 4294967297 cut to 32 bits would be 1 and select the first argument, and 1 << 40
    // would become 0. IV_MIN as a width has no positive counterpart to use for left alignment.
    const std::vector<std::pair<std::string, std::vector<Arg>>> cases = {
        {"%2147483648d", {I(1)}},
        {"%99999999999999999999d", {I(1)}},
        {"%.2147483648f", {N(1)}},
        {"%4294967297$s", {S("a")}},
        {"%*d", {I((IV)1 << 40), I(1)}},
        {"%*d", {I(IV_MIN), I(1)}},
        {"%.*d", {I((IV)1 << 40), I(1)}},
    };
    for (const auto &c : cases) {
        std::string out;
        // sprintf_ does not collect the error text, so stderr is captured around it. Each capture
        // has to be fetched before the next one starts.
        testing::internal::CaptureStderr();
        int code = sprintf_(c.first, c.second, &out);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 2) << c.first;
        EXPECT_EQ(err, "Integer overflow in format string for sv_vcatpvfn.\n") << c.first;
    }
    // With an op running, the message names it from TQ_op_name instead of naming the function; the
    // missing-argument warnings take their text from TQ_op_desc.
    OP fake{};
    fake.type = OP_SPRINTF;
    TQ_op = &fake;
    std::string out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sprintf_("%9999999999d", {I(1)}, &out), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Integer overflow in format string for ") + TQ_op_name[OP_SPRINTF] + ".\n");
}

TEST_F(SvPrintf, CountConversionStoresBytesWritten)
{
    // Starts at -1, so the 3 found afterwards can only have been stored by %n. The target already
    // holds "xy", which the count leaves out: 3 and not 5.
    SV *count = Tarq_sv_2mortal(Tarq_newSViv(-1));
    SV *args[2] = {Tarq_sv_2mortal(newSVpvs("abc")), count};
    SV *target = Tarq_sv_2mortal(newSVpvs("xy"));
    ASSERT_EQ(0, tq_catch([target, &args] {
                  Tarq_sv_vcatpvfn(target, "%s%n!", 5, nullptr, args, 2, nullptr);
              }));
    EXPECT_EQ(std::string(SvPVX(target)), "xyabc!");
    EXPECT_EQ(SvIV(count), 3); // bytes appended by this call before %n
    // Without an argument nothing is stored (and nothing dies).
    EXPECT_EQ(fmt("a%nb"), "ab");
    // Nor into the target itself, which is still being written.
    SV *self = Tarq_sv_2mortal(newSVpvs("x"));
    // The target is its own only argument. A stored count would replace the "x" that the result
    // must still begin with.
    ASSERT_EQ(0, tq_catch([self] {
                  SV *a[1] = {self};
                  Tarq_sv_vcatpvfn(self, "%n%s.", 5, nullptr, a, 1, nullptr);
              }));
    EXPECT_EQ(std::string(SvPVX(self)), "x."); // %s: its argument went to %n
}

TEST_F(SvPrintf, PointerConversion)
{
    SV *arg = Tarq_sv_2mortal(Tarq_newSViv(1));
    SV *target = Tarq_sv_2mortal(newSVpvs(""));
    ASSERT_EQ(0, tq_catch([target, &arg] { Tarq_sv_vcatpvfn(target, "%p", 2, nullptr, &arg, 1, nullptr); }));
    char expect[32];
    // In value mode %p prints the address of the argument value itself, in lower-case hex without
    // a 0x prefix.
    snprintf(expect, sizeof expect, "%lx", (unsigned long)PTR2UV(arg));
    EXPECT_EQ(std::string(SvPVX(target)), expect);
}

// List mode: the interpreter's own messages.
void catf(SV *sv, const char *pat, ...)
{
    va_list args;
    va_start(args, pat);
    Tarq_sv_vcatpvf(sv, pat, &args);
    va_end(args);
}

TEST_F(SvPrintf, ListMode)
{
    SV *sv = Tarq_sv_2mortal(newSVpvs(""));
    SV *val = Tarq_sv_2mortal(newSVpvs("abcdefgh"));
    // In list mode a null string prints as "(null)", while "%-p" takes a value and prints its
    // string, with a number after the minus as the maximum length: "%-3p" of "abcdefgh" gives
    // "abc". %hd keeps 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    ASSERT_EQ(0, tq_catch([sv, val] {
                  catf(sv, "%s", (const char *)nullptr);
                  catf(sv, "|%s|%5.2s|", (const char *)nullptr, "xyz");
                  catf(sv, "%-p|%-3p|", val, val);
                  catf(sv, "%d %u %ld %lld %hd %x %c|", -1, 4000000000u, -2L, -3LL, 70000, 255u, 'Z');
                  catf(sv, "%.2f %Lf %e|", 2.345, (long double)0.5, 100.0);
                  catf(sv, "%%|%5d|%-5d|", 42, 42);
              }));
    EXPECT_EQ(std::string(SvPVX(sv)),
              "(null)|(null)|   xy|abcdefgh|abc|-1 4000000000 -2 -3 4464 ff Z|2.35 0.500000 1.000000e+02|%|   42|42   |");

    SV *set = Tarq_sv_2mortal(newSVpvs("old"));
    // The first call replaces "old" and the second adds to what the first one wrote.
    ASSERT_EQ(0, tq_catch([set] {
                  Tarq_sv_setpvf(set, "%d-%s", 7, "x");
                  Tarq_sv_catpvf(set, "+%d", 8);
              }));
    EXPECT_EQ(std::string(SvPVX(set)), "7-x+8");
    // IV_MIN is the edge case for writing an integer as text, because its magnitude does not fit
    // in a signed IV.
    ASSERT_EQ(0, tq_catch([set] { Tarq_sv_setpviv(set, IV_MIN); }));
    EXPECT_EQ(std::string(SvPVX(set)), "-9223372036854775808");

    // %<num>p: a warning, then an ordinary pointer conversion.
    int x = 0;
    SV *ptr = Tarq_sv_2mortal(newSVpvs(""));
    ASSERT_EQ(0, tq_catch([ptr, &x] { catf(ptr, "%3p", (void *)&x); }));
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0], "24:internal %<num>p might conflict with future printf extensions");
    char expect[32];
    snprintf(expect, sizeof expect, "%lx", (unsigned long)(uintptr_t)&x);
    EXPECT_EQ(std::string(SvPVX(ptr)), expect);

    // A value appended to itself.
    SV *self = Tarq_sv_2mortal(newSVpvs("ab"));
    // The source and the target are one value, so its buffer may move as it grows while the engine
    // is still copying from it.
    ASSERT_EQ(0, tq_catch([self] {
                  for (int i = 0; i < 8; i++)
                      catf(self, "<%-p>", self);
              }));
    std::string model = "ab";
    // By the time %-p copies the value, it already ends in the "<" just written, so "ab" becomes
    // "ab<ab<>". Each round takes a length n to 2n + 3, which makes 1277 bytes after eight rounds.
    for (int i = 0; i < 8; i++) {
        model += "<";
        model += model + ">";
    }
    EXPECT_EQ(std::string(SvPVX(self), SvCUR(self)), model);
}

// Random integer, float and string conversions agree with the C library's
// formatter wherever the two define the same thing.
TEST_F(SvPrintf, AgreesWithTheSystemFormatter)
{
    // The fixed seed gives the same patterns and values in every run, so a mismatch can be
    // reproduced.
    std::mt19937_64 rng(2024);
    const IV ivs[] = {0, 1, -1, 7, -7, 255, 1000000, IV_MAX, IV_MIN, (IV)1 << 40, -((IV)1 << 33)};
    const NV nvs[] = {0.0, -0.0, 0.5, 1.5, 2.5, -0.4, 3.14159, 1e-7, 123456.789, -9.87654321e20,
                      1e300, 4294967294.5, 2147483648.5, 0.49999999999999994, 1e15 + 0.5};
    for (int n = 0; n < 4000; n++) {
        std::string flags;
        for (char f : std::string("-+ 0#"))
            if (rng() % 4 == 0)
                flags += f;
        std::string width = rng() % 2 ? std::to_string(rng() % 25) : "";
        // A leading zero would be read as the padding flag and not as a width, so a drawn width of
        // 0 is left out.
        if (width == "0")
            width = "";
        std::string prec = rng() % 2 ? "." + std::to_string(rng() % 25) : "";
        int kind = (int)(rng() % 3);
        std::string ours, want;
        char buf[512];
        if (kind == 0) {
            const char convs[] = "diuoxX";
            char conv = convs[rng() % 6];
            std::string fl = flags;
            // The C standard leaves "#" undefined for these conversions, so there would be nothing
            // to compare with.
            if (conv == 'd' || conv == 'i' || conv == 'u')
                fl.erase(std::remove(fl.begin(), fl.end(), '#'), fl.end());
            if (conv != 'd' && conv != 'i') { // sign flags mean nothing to C here either
                fl.erase(std::remove(fl.begin(), fl.end(), '+'), fl.end());
                fl.erase(std::remove(fl.begin(), fl.end(), ' '), fl.end());
            }
            IV iv = rng() % 3 ? ivs[rng() % (sizeof ivs / sizeof ivs[0])] : (IV)rng();
            std::string pat = "%" + fl + width + prec + conv;
            // The C library needs "ll" to read a 64-bit integer, while the engine takes the full
            // IV without a size letter.
            std::string cpat = "%" + fl + width + prec + "ll" + conv;
            ours = fmt(pat, {I(iv)});
            snprintf(buf, sizeof buf, cpat.c_str(), (long long)iv);
            want = buf;
            ASSERT_EQ(ours, want) << pat << " of " << iv;
        } else if (kind == 1) {
            const char convs[] = "eEfgG";
            char conv = convs[rng() % 5];
            // Two in three draws come from the table of awkward values. The rest are integers from
            // -500000 to 499999 scaled by a power of two between -40 and 39, which doubles hold
            // exactly.
            NV nv = rng() % 3 ? nvs[rng() % (sizeof nvs / sizeof nvs[0])]
                              : std::ldexp((NV)(rng() % 1000000) - 500000, (int)(rng() % 80) - 40);
            std::string pat = "%" + flags + width + prec + conv;
            ours = fmt(pat, {N(nv)});
            snprintf(buf, sizeof buf, pat.c_str(), nv);
            want = buf;
            ASSERT_EQ(ours, want) << pat << " of " << nv;
        } else {
            // Of the five flags only "-" has a defined meaning for %s in C, so the others are
            // dropped.
            std::string fl = flags.find('-') != std::string::npos ? "-" : "";
            std::string str = std::string("abcdefghij").substr(0, rng() % 11);
            std::string pat = "%" + fl + width + prec + "s";
            ours = fmt(pat, {S(str)});
            snprintf(buf, sizeof buf, pat.c_str(), str.c_str());
            want = buf;
            ASSERT_EQ(ours, want) << pat << " of " << str;
        }
    }
}

// Hostile patterns in value mode: whatever they do, they stay inside the
// arguments given and the memory grown (the sanitizer build checks).
TEST_F(SvPrintf, HostilePatterns)
{
    const char *pats[] = {
        "%", "%-", "%*", "%*v", "%v*", "%1$", "%0$s", "%$", "%.", "%.*", "%999$d", "%*999$d",
        "%-*999$v*999$d", "%vd%vd%vd", "%n%n%n", "%2147483647$s", "%*v*v*vd", "%v*v", "%.*.*d",
        "%+ #0-+ #0-d", "%hhhhd", "%llld", "%qqd", "%VVd", "%*2147483647$d", "%.0*d", "%1$*2$.*3$d",
        "%100000s", "%.100000f", "%-100000.3e", "%#*vo", "%*vd", "%c%c%c%c", "%s%s%s%s%s%s",
    };
    // Each pattern runs with two arguments and then with none. The text is not checked: formatting
    // normally and dying with code 2 are both accepted, and any other code fails.
    for (const char *p : pats) {
        std::string out;
        std::string spat(p);
        int code = sprintf_(spat, {I(3), S("ab")}, &out);
        EXPECT_TRUE(code == 0 || code == 2) << p;
        code = sprintf_(spat, {}, &out);
        EXPECT_TRUE(code == 0 || code == 2) << p;
    }
    // A pattern is read only up to its length, not to a NUL.
    std::string buf = "%5dXYZ";
    SV *target = Tarq_sv_2mortal(newSVpvs(""));
    SV *arg = Tarq_sv_2mortal(Tarq_newSViv(1));
    const char *pat = buf.data();
    // Length 2 cuts the pattern after "%5". The "d" that follows in the buffer would complete a
    // valid conversion, so printing "%5" shows it was not read.
    ASSERT_EQ(0, tq_catch([target, pat, &arg] { Tarq_sv_vcatpvfn(target, pat, 2, nullptr, &arg, 1, nullptr); }));
    EXPECT_EQ(std::string(SvPVX(target)), "%5");
    // An embedded NUL is an ordinary byte of literal text.
    EXPECT_EQ(fmt(std::string("a\0b%s", 5), {S("c")}), std::string("a\0bc", 4));
}

} // namespace
