// pack and unpack through their internal entry points: byte-exact results
// for the letters, groups, '/' items, positioning, checksums and BER
// numbers, the template errors, and hostile templates over short data.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "scope_fixture.h"

namespace {

class PackTest : public tq::StackTest {};

// Packs the values (strings; a leading '#' makes an integer) by tmpl.
std::string pack_of(const char *tmpl, std::vector<std::string> vals, std::string *err = nullptr)
{
    std::string out;
    SV *cat = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    std::vector<SV *> svs;
    for (auto &v : vals)
        svs.push_back(v[0] == '#' ? Tarq_sv_2mortal(Tarq_newSViv(std::stoll(v.substr(1))))
                                  : Tarq_sv_2mortal(Tarq_newSVpvn(v.data(), v.size())));
    SV **b = svs.data(), **e = svs.data() + svs.size();
    tq::DieResult r = tq::run_dying([&] { Tarq_packlist(cat, tmpl, tmpl + strlen(tmpl), b, e); });
    if (err)
        *err = r.died ? r.message : "";
    else
        EXPECT_FALSE(r.died) << tmpl << ": " << r.message;
    return std::string(SvPVX(cat), SvCUR(cat));
}

// Unpacks data by tmpl; each value as its string form, "undef" for undef.
std::vector<std::string> unpack_of(const char *tmpl, const std::string &data, std::string *err = nullptr,
                                   U32 flags = 0)
{
    std::vector<std::string> out;
    SV **base = TQ_stack_sp;
    I32 n = 0;
    const char *d = data.data();
    STRLEN dl = data.size();
    tq::DieResult r =
        tq::run_dying([&] { n = Tarq_unpackstring(tmpl, tmpl + strlen(tmpl), d, d + dl, flags); });
    if (err)
        *err = r.died ? r.message : "";
    else
        EXPECT_FALSE(r.died) << tmpl << ": " << r.message;
    if (!r.died)
        for (I32 i = 1; i <= n; i++) {
            SV *sv = base[i];
            if (!SvOK(sv)) {
                out.push_back("undef");
                continue;
            }
            STRLEN l;
            const char *p = nullptr;
            tq::run_dying([&] { p = SvPV(sv, l); });
            out.push_back(std::string(p, l));
        }
    TQ_stack_sp = base;
    return out;
}

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back((char)b);
    return s;
}

TEST_F(PackTest, PackLettersAreByteExact)
{
    struct Case {
        const char *tmpl;
        std::vector<std::string> vals;
        std::string want;
    } cases[] = {
        {"A3", {"abcdef"}, "abc"},
        {"A5", {"ab"}, "ab   "},
        {"a4", {"ab"}, B({'a', 'b', 0, 0})},
        {"Z3", {"abc"}, B({'a', 'b', 0})},
        {"Z*", {"ab"}, B({'a', 'b', 0})},
        {"n", {"#258"}, B({1, 2})},
        {"v", {"#258"}, B({2, 1})},
        {"N", {"#16909060"}, B({1, 2, 3, 4})},
        {"V", {"#16909060"}, B({4, 3, 2, 1})},
        {"s", {"#-2"}, B({0xFE, 0xFF})},
        {"s>", {"#258"}, B({1, 2})},
        {"l!", {"#1"}, B({1, 0, 0, 0, 0, 0, 0, 0})},
        {"q>", {"#1"}, B({0, 0, 0, 0, 0, 0, 0, 1})},
        {"J", {"#-1"}, std::string(8, '\xFF')},
        {"c", {"#-1"}, B({0xFF})},
        {"C3", {"#65", "#66", "#67"}, "ABC"},
        {"b8", {"10000001"}, B({0x81})},
        {"B8", {"10000001"}, B({0x81})},
        {"b*", {"1"}, B({0x01})},
        {"H4", {"1aF"}, B({0x1A, 0xF0})},
        {"h2", {"1a"}, B({0xA1})},
        {"x3", {}, std::string(3, '\0')},
        {"C2X", {"#1", "#2"}, B({1})},
        {"C2@4", {"#1", "#2"}, B({1, 2, 0, 0})},
        {"C3@1", {"#1", "#2", "#3"}, B({1})},
        {"C x!4 C", {"#1", "#2"}, B({1, 0, 0, 0, 2})},
        {"n/a*", {"hello"}, B({0, 5}) + "hello"},
        {"C/a3", {"hello"}, B({3}) + "hel"},
        {"(A2)*", {"a", "b", "c", "d", "e"}, "a b c d e "},
        {"(C)3", {"#1", "#2", "#3"}, B({1, 2, 3})},
        {"(s)>2", {"#1", "#2"}, B({0, 1, 0, 2})},
        {"w", {"#0"}, B({0})},
        {"w", {"#127"}, B({0x7F})},
        {"w", {"#128"}, B({0x81, 0x00})},
        {"w", {"18446744073709551615"}, B({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"w", {"36893488147419103232"}, B({0x84, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00})},
        {"U", {"#9786"}, B({0xE2, 0x98, 0xBA})},
        {"C0C", {"#65"}, "A"},
        {"x[d]C", {"#1"}, std::string(8, '\0') + B({1})},
        {"x[N2]", {}, std::string(8, '\0')},
        {"x[2]", {}, std::string(2, '\0')},
        {"C a2 , C", {"#1", "x", "#2"}, B({1, 'x', 0, 2})},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.want, pack_of(c.tmpl, c.vals)) << c.tmpl;
}

TEST_F(PackTest, UnpackLettersGiveTheirValues)
{
    using V = std::vector<std::string>;
    struct Case {
        const char *tmpl;
        std::string data;
        V want;
    } cases[] = {
        {"N", "abc", V{}},
        {"n v", B({1, 2, 1, 2}), V{"258", "513"}},
        {"N V", B({1, 2, 3, 4, 1, 2, 3, 4}), V{"16909060", "67305985"}},
        {"n! v!", B({0xFF, 0xFE, 0xFE, 0xFF}), V{"-2", "-2"}},
        {"s S", B({0xFE, 0xFF, 0xFE, 0xFF}), V{"-2", "65534"}},
        {"q", std::string(8, '\xFF'), V{"-1"}},
        {"Q", std::string(8, '\xFF'), V{"18446744073709551615"}},
        {"c C", B({0xFF, 0xFF}), V{"-1", "255"}},
        {"C*", "abc", V{"97", "98", "99"}},
        {"%32C*", "abc", V{"294"}},
        {"%8C*", "abc", V{"38"}},
        {"%64Q*", B({1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}), V{"3"}},
        {"%32b*", B({0xFF, 0x01}), V{"9"}},
        {"a* ", B({'a', 0, 'b'}), V{B({'a', 0, 'b'})}},
        {"A*", B({'a', 'b', ' ', 0, ' '}), V{"ab"}},
        {"Z* a", B({'a', 0, 'b'}), V{"a", "b"}},
        {"Z5", B({'a', 'b', 0, 'c', 'd'}), V{"ab"}},
        {"b8 B8", B({0x81, 0x01}), V{"10000001", "00000001"}},
        {"h* H*", B({0x1A}), V{"a1", ""}},
        {"H3", B({0x1A, 0xF0}), V{"1af"}},
        {"n/a*", B({0, 3}) + "abcdef", V{"abc"}},
        {"C/(a)", B({2}) + "xyz", V{"x", "y"}},
        {"w", B({0x81, 0x00}), V{"128"}},
        {"w2", B({0, 0x7F, 0x81, 0x00}), V{"0", "127"}},
        {"w", B({0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), V{"18446744073709551615"}},
        {"w", B({0x84, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}),
         V{"36893488147419103232"}},
        {"a3 .*", "abcdef", V{"abc", "3"}},
        {"a2 (a .)", "abcdef", V{"ab", "c", "1"}},
        {"a2 (a .2)", "abcdef", V{"ab", "c", "3"}},
        {"x2 a", "abc", V{"c"}},
        {"a2 X a", "abc", V{"ab", "b"}},
        {"a x!4 a", "abcdef", V{"a", "e"}},
        {"a3 X!2 a", "abcdef", V{"abc", "c"}},
        {"a2 (a @0 a)", "abcd", V{"ab", "c", "c"}},
        {"@2 a", "abcd", V{"c"}},
        {"(a)3", "xyz", V{"x", "y", "z"}},
        {"(n)>2", B({0, 1, 0, 2}), V{"1", "2"}},
        {"(s)>2", B({0, 1, 0, 2}), V{"1", "2"}},
        {"(s<)2", B({1, 0, 2, 0}), V{"1", "2"}},
        {"d", B({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), V{"1"}},
        {"f>", B({0x3F, 0x80, 0, 0}), V{"1"}},
        {"x[d] C", std::string(8, '\0') + B({7}), V{"7"}},
        {"P p", std::string(16, '\x41'), V{"undef", "undef"}},
        {"u", "#86)C\n", V{"abc"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.want, unpack_of(c.tmpl, c.data)) << c.tmpl;
    EXPECT_EQ((std::vector<std::string>{"x"}), unpack_of("(a)3", "xyz", nullptr, TMPL_ONLY_ONE));
}

// uuencoding round-trips for every length from 0 to 90 bytes, one line per
// 45 bytes of 1 + 60 + 1 characters.
TEST_F(PackTest, UuencodeRoundTrips)
{
    for (int n = 0; n <= 90; n++) {
        std::string data;
        for (int i = 0; i < n; i++)
            data.push_back((char)(i * 37 + 11));
        std::string enc = pack_of("u", {data.empty() ? std::string() : data});
        if (n == 45) {
            EXPECT_EQ(62u, enc.size());
        }
        int lines = (n + 44) / 45;
        EXPECT_EQ((size_t)lines, (size_t)std::count(enc.begin(), enc.end(), '\n')) << n;
        std::vector<std::string> back = unpack_of("u", enc);
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ(data, back[0]) << n;
    }
}

TEST_F(PackTest, TemplateErrorsAreFatal)
{
    struct Case {
        const char *tmpl;
        bool pack;
        const char *msg;
    } cases[] = {
        {"D", true, "Invalid type 'D' in pack"},
        {"D", false, "Invalid type 'D' in unpack"},
        {"y", true, "Invalid type 'y' in pack"},
        {"/a", false, "'/' must follow a numeric type in unpack"},
        {"n/", false, "Code missing after '/' in unpack"},
        {"n/a3", false, "Count after length/code in unpack"},
        {"x[1a]", true, "Malformed integer in [] in pack"},
        {"x[a*]", true, "Within []-length '*' not allowed in pack"},
        {"x[u]", true, "Within []-length 'u' not allowed in pack"},
        {"(3a)", true, "()-group starts with a count in pack"},
        {"(a", false, "No group ending character ')' found in template"},
        {"a2147483640", false, "pack/unpack repeat count overflow"},
        {"s<>", true, "Can't use both '<' and '>' after type 's' in pack"},
        {"(s<)>", false, "Can't use '<' in a group with different byte-order in unpack"},
        {"a!", true, "'!' allowed only after types sSiIlLxXnNvV@. in pack"},
        {"%8C", true, "'%' may not be used in pack"},
        {"X3", false, "'X' outside of string in unpack"},
        {"x9", false, "'x' outside of string in unpack"},
        {"@9", false, "'@' outside of string in unpack"},
        {"P*", false, "'P' must have an explicit size in unpack"},
        {"w", true, "Cannot compress negative numbers in pack"},
        {"X", true, "'X' outside of string in pack"},
    };
    for (auto &c : cases) {
        std::string err;
        if (c.pack)
            pack_of(c.tmpl, {"#-1"}, &err);
        else
            unpack_of(c.tmpl, "ab", &err);
        EXPECT_NE(std::string::npos, err.find(c.msg)) << c.tmpl << ": " << err;
    }
    std::string err;
    unpack_of("(s)>", "", &err);
    EXPECT_EQ("", err);
    unpack_of("a2147483639", "", &err);
    EXPECT_EQ("", err);
    std::string deep(100, '(');
    deep += "a" + std::string(100, ')');
    unpack_of(deep.c_str(), "x", &err);
    EXPECT_EQ("", err);
    std::string deeper = "(" + deep + ")";
    unpack_of(deeper.c_str(), "x", &err);
    EXPECT_NE(std::string::npos, err.find("Too deeply nested ()-groups in unpack"));
}

} // namespace
