// Display forms of strings: escaping and the pretty form used by traces.
#include "tq_test.h"

#include <string>

namespace {

// Runs tables of inputs through Tarq_pv_escape and Tarq_pv_pretty and compares the text each
// leaves in a fresh mortal SV. Every call sits inside tq_catch, so results leave the callback
// through pointers to locals of the loop.
class DisplayTest : public TqTest {};

struct EscCase {
    std::string in;
    // Limits the output, not the input; 0 sets no limit. An escape is never split: with 3,
    // "ab\ncd" stops at "ab", since the two-character \n would make 4.
    STRLEN max;
    U32 flags;
    const char *out;
    // Counts input bytes: "\xc4\x80x" gives 3 although its escaped form has 8 characters.
    STRLEN consumed;
};

TEST_F(DisplayTest, Escape)
{
    // A NUL before a digit takes three octal digits, \000 then 1, so the digit cannot join the
    // escape.
    const EscCase cases[] = {
        {"\t", 0, PV_ESC_QUOTE, "\\t", 1},
        {std::string("\0" "1", 2), 0, PV_ESC_QUOTE, "\\0001", 2},
        {"\x7f", 0, PV_ESC_QUOTE, "\\177", 1},
        {"a\"b", 0, PV_ESC_QUOTE, "a\\\"b", 3},
        {"a\"b", 0, 0, "a\"b", 3},
        {"a\\b", 0, 0, "a\\\\b", 3},
        {"a%b\\", 0, PV_ESC_RE, "a%%b\\", 4},
        {"\x01", 0, PV_ESC_RE, "%1", 1},
        {"\xc4\x80x", 0, PV_ESC_UNI_DETECT, "\\x{100}x", 3},
        {"\xc4\x80x", 0, 0, "\\304\\200x", 3},
        {"\xc4\x80", 0, PV_ESC_UNI | PV_ESC_FIRSTCHAR, "100", 2},
        {"abcdef", 4, 0, "abcd", 4},
        {"ab\ncd", 3, 0, "ab", 2}, // the escape would pass the limit
        {"\xe9", 0, PV_ESC_NOBACKSLASH, "\xe9", 1},
    };
    for (const auto &c : cases) {
        std::string got;
        STRLEN consumed = 0;
        const std::string *in = &c.in;
        STRLEN max = c.max;
        U32 flags = c.flags;
        STRLEN *cp = &consumed;
        std::string *gp = &got;
        // A failed call ends the test here, while a mismatch below lets later rows run.
        ASSERT_EQ(0, tq_catch([in, max, flags, cp, gp] {
            SV *dsv = Tarq_sv_newmortal();
            char *s = Tarq_pv_escape(dsv, in->data(), in->size(), max, cp, flags);
            gp->assign(s, SvCUR(dsv));
        }));
        EXPECT_EQ(c.out, got) << "flags " << std::hex << c.flags;
        EXPECT_EQ(c.consumed, consumed);
    }
}

TEST_F(DisplayTest, Pretty)
{
    struct {
        const char *in;
        // Counts only the text: 3 keeps "abc" of "abcdef", with the brackets, quotes and trailing
        // dots added on top.
        STRLEN max;
        U32 flags;
        const char *out;
    } cases[] = {
        {"abc", 60, 0x8003, "\"<abc>\""},
        {"abcdef", 3, 0x8003, "\"<abc>\"..."},
        {"x", 60, 0x4206, "<<x>>"},
    };
    for (const auto &c : cases) {
        std::string got;
        std::string *gp = &got;
        const char *in = c.in;
        STRLEN max = c.max;
        U32 flags = c.flags;
        ASSERT_EQ(0, tq_catch([in, max, flags, gp] {
            SV *dsv = Tarq_sv_newmortal();
            Tarq_pv_pretty(dsv, in, strlen(in), max, "<", ">", flags);
            gp->assign(SvPVX(dsv), SvCUR(dsv));
        }));
        EXPECT_EQ(c.out, got) << c.in;
    }
}

} // namespace
