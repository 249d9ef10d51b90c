// pack and unpack through their internal entry points: byte-exact results
// for the letters, groups, '/' items, positioning, checksums and BER
// numbers, the template errors, and hostile templates over short data.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "scope_fixture.h"

namespace {

class PackTest : public tq::StackTest {};

// Packs the values (strings; a leading '#' makes an integer) by tmpl.
std::string pack_of(const char *tmpl, std::vector<std::string> vals, std::string *err = nullptr)
{
    // Returns the bytes packed into a fresh scalar. Without err a death fails the test; with it,
    // the message is stored there, or an empty string on success.
    std::string out;
    SV *cat = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    std::vector<SV *> svs;
    // An empty string is safe to index here, since v[0] is then the null character, and it is
    // packed as a string. Integers beyond the range of stoll must be passed as plain digits
    // without '#'.
    for (auto &v : vals)
        svs.push_back(v[0] == '#' ? Tarq_sv_2mortal(Tarq_newSViv(std::stoll(v.substr(1))))
                                  : Tarq_sv_2mortal(Tarq_newSVpvn(v.data(), v.size())));
    SV **b = svs.data(), **e = svs.data() + svs.size();
    tq::DieResult r = tq::run_dying([&] { Tarq_packlist(cat, tmpl, tmpl + strlen(tmpl), b, e); });
    if (err)
        *err = r.died ? r.message : "";
    else
        EXPECT_FALSE(r.died) << tmpl << ": " << r.message;
    // The length comes from SvCUR because packed data may contain null bytes.
    return std::string(SvPVX(cat), SvCUR(cat));
}

// Unpacks data by tmpl; each value as its string form, "undef" for undef.
std::vector<std::string> unpack_of(const char *tmpl, const std::string &data, std::string *err = nullptr,
                                   U32 flags = 0)
{
    std::vector<std::string> out;
    const SSize_t base_ix = TQ_stack_sp - TQ_stack_base; // the values' pushes move the stack
    I32 n = 0;
    const char *d = data.data();
    STRLEN dl = data.size();
    // Both depths are recorded before ENTER so that the state can be restored even if the unpack
    // dies with scopes still open.
    I32 scopes = TQ_scopestack_ix;
    I32 saves = TQ_savestack_ix;
    ENTER;
    tq::DieResult r =
        tq::run_dying([&] { n = Tarq_unpackstring(tmpl, tmpl + strlen(tmpl), d, d + dl, flags); });
    if (err)
        *err = r.died ? r.message : "";
    else
        EXPECT_FALSE(r.died) << tmpl << ": " << r.message;
    // The n values lie just above the saved position, in slots base_ix + 1 to base_ix + n. After a
    // death none are read and the result is empty.
    if (!r.died)
        for (I32 i = 1; i <= n; i++) {
            SV *sv = TQ_stack_base[base_ix + i];
            if (!SvOK(sv)) {
                out.push_back("undef");
                continue;
            }
            STRLEN l;
            const char *p = nullptr;
            // Turning a value into text can run code that dies, so this is guarded too. The
            // explicit length keeps embedded null bytes.
            tq::run_dying([&] { p = SvPV(sv, l); });
            out.push_back(std::string(p, l));
        }
    // Drops the returned values, which have been copied by now, so repeated calls do not grow the
    // stack.
    TQ_stack_sp = TQ_stack_base + base_ix;
    // Unwinds the save stack to its recorded height and then sets the scope depth directly. A
    // plain LEAVE would close just one scope, which is not enough if a death skipped others.
    LEAVE_SCOPE(saves);
    TQ_scopestack_ix = scopes;
    return out;
}

// Builds a string from byte values, including zeros, at which a plain C string would end.
std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back((char)b);
    return s;
}

TEST_F(PackTest, PackLettersAreByteExact)
{
    // The native formats expect a little-endian machine with 8-byte longs: s of -2 gives FE FF.
    // 16909060 is 0x01020304, which makes the byte order visible. H4 with only three digits fills
    // the last half byte with zero, giving 1A F0.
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
    // In BER each byte holds 7 bits, with the high bit set on all but the last: 128 is 1 * 128 +
    // 0, hence 81 00. 2^64 - 1 needs ten bytes whose first carries a single bit, and 2^65 starts
    // with 84 because 65 - 63 leaves 2^2.
    for (auto &c : cases)
        EXPECT_EQ(c.want, pack_of(c.tmpl, c.vals)) << c.tmpl;
}

TEST_F(PackTest, UnpackLettersGiveTheirValues)
{
    using V = std::vector<std::string>;
    // Data too short for an item yields no value, not an error. Checksums add up the items modulo
    // the given width: "abc" is 97 + 98 + 99 = 294, or 38 in 8 bits; for b* the set bits are
    // counted, 8 + 1 = 9.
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
    // Positions inside a group count from its start: after a2, (a .) gives 1 while .2 counts from
    // one level further out and gives 3. Likewise @0 in a group returns to the group's first byte,
    // so "c" is read twice.
    for (auto &c : cases)
        EXPECT_EQ(c.want, unpack_of(c.tmpl, c.data)) << c.tmpl;
    // The flag stops after the first value, though the template would give three.
    EXPECT_EQ((std::vector<std::string>{"x"}), unpack_of("(a)3", "xyz", nullptr, TMPL_ONLY_ONE));
}

// uuencoding round-trips for every length from 0 to 90 bytes, one line per
// 45 bytes of 1 + 60 + 1 characters.
TEST_F(PackTest, UuencodeRoundTrips)
{
    // The range covers no line at all, partial lines, and one and two exactly full lines.
    for (int n = 0; n <= 90; n++) {
        std::string data;
        // Since 37 is odd, the bytes do not repeat within 90 positions. The first is 11, not '#',
        // so pack_of takes the data as a string.
        for (int i = 0; i < n; i++)
            data.push_back((char)(i * 37 + 11));
        std::string enc = pack_of("u", {data.empty() ? std::string() : data});
        // 45 bytes make 15 groups of 3, each encoded as 4 characters; with the length character
        // and the newline that is 62.
        if (n == 45) {
            EXPECT_EQ(62u, enc.size());
        }
        // Rounds up: 0 bytes give 0 lines, 45 give 1 and 46 give 2.
        int lines = (n + 44) / 45;
        EXPECT_EQ((size_t)lines, (size_t)std::count(enc.begin(), enc.end(), '\n')) << n;
        std::vector<std::string> back = unpack_of("u", enc);
        // Even empty input must unpack to one value, an empty string; the assertion also protects
        // the access to back[0].
        ASSERT_EQ(1u, back.size());
        EXPECT_EQ(data, back[0]) << n;
    }
}

TEST_F(PackTest, TemplateErrorsAreFatal)
{
    // pack selects the direction, as the same fault is worded with "in pack" or "in unpack".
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
    // The fixed inputs make the errors reachable: -1 is a value that w refuses, and the two bytes
    // "ab" are too few for x9 and @9.
    for (auto &c : cases) {
        std::string err;
        if (c.pack)
            pack_of(c.tmpl, {"#-1"}, &err);
        else
            unpack_of(c.tmpl, "ab", &err);
        EXPECT_NE(std::string::npos, err.find(c.msg)) << c.tmpl << ": " << err;
    }
    std::string err;
    // A byte order on a group is fine as long as nothing inside contradicts it, unlike "(s<)>" in
    // the table.
    unpack_of("(s)>", "", &err);
    EXPECT_EQ("", err);
    // The largest count accepted; one more, 2147483640, is the overflow case in the table.
    unpack_of("a2147483639", "", &err);
    EXPECT_EQ("", err);
    // 100 nested groups are accepted, and the pair of parentheses added to deeper makes 101, which
    // is refused.
    std::string deep(100, '(');
    deep += "a" + std::string(100, ')');
    unpack_of(deep.c_str(), "x", &err);
    EXPECT_EQ("", err);
    std::string deeper = "(" + deep + ")";
    unpack_of(deeper.c_str(), "x", &err);
    EXPECT_NE(std::string::npos, err.find("Too deeply nested ()-groups in unpack"));
}

// Packs into a fresh scalar; *utf8 tells whether the result is UTF-8.
std::string pack_flagged(const char *tmpl, std::vector<SV *> vals, bool *utf8, bool utf8_target = false)
{
    SV *cat = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    // The empty target is flagged before packing, so the packed bytes are stored as characters in
    // UTF-8 from the start.
    if (utf8_target)
        SvUTF8_on(cat);
    SV **b = vals.data(), **e = vals.data() + vals.size();
    tq::DieResult r = tq::run_dying([&] { Tarq_packlist(cat, tmpl, tmpl + strlen(tmpl), b, e); });
    EXPECT_FALSE(r.died) << tmpl << ": " << r.message;
    *utf8 = SvUTF8(cat) != 0;
    // These are the stored bytes, not characters: a character 0xE9 in a UTF-8 result appears as C3
    // A9.
    return std::string(SvPVX(cat), SvCUR(cat));
}

SV *iv(IV v) { return Tarq_sv_2mortal(Tarq_newSViv(v)); }
// utf8 only sets the flag and converts nothing, so s must already hold the encoded form.
SV *pv(const std::string &s, bool utf8 = false)
{
    SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn(s.data(), s.size()));
    if (utf8)
        SvUTF8_on(sv);
    return sv;
}

// Floating letters take numbers given as integers and strings (each value
// is read once), and character mode switches as U, U0, C0 and W say.
TEST_F(PackTest, FloatsFromAnyNumberAndCharacterMode)
{
    // The expected bytes are copied from the host's own numbers, so this part does not depend on
    // its byte order.
    double one = 1.0, two = 2.0;
    float half = 1.5f;
    std::string d1((const char *)&one, 8), d2((const char *)&two, 8), f15((const char *)&half, 4);
    bool u8 = false;
    EXPECT_EQ(d1 + d2, pack_flagged("d2", {iv(1), pv("2")}, &u8));
    EXPECT_EQ(f15 + d1, pack_flagged("f d", {pv("1.5"), iv(1)}, &u8));
    EXPECT_EQ(d1, pack_flagged("F", {iv(1)}, &u8));

    // A W value above 255 turns the whole result into UTF-8, so in "C W" the earlier byte E9
    // becomes C3 A9. In a UTF-8 target n still packs two bytes, 01 and FF, each stored as a
    // character. The flag is checked apart from the bytes, as "C0 U" yields C3 A9 without it.
    struct Case {
        const char *tmpl;
        std::vector<SV *> vals;
        bool target_utf8;
        std::string want;
        bool want_utf8;
    } cases[] = {
        {"U", {iv(0x263A)}, false, "\xE2\x98\xBA", true},
        {"U0 C2", {iv(0xC3), iv(0xA9)}, false, "\xC3\xA9", true},
        {"C0 U", {iv(0xE9)}, false, "\xC3\xA9", false},
        {"a* W", {pv("x"), iv(0x263A)}, false, "x\xE2\x98\xBA", true},
        {"C W", {iv(0xE9), iv(0x263A)}, false, "\xC3\xA9\xE2\x98\xBA", true},
        {"A3", {pv("\xC3\xA9", true)}, false, "\xC3\xA9  ", true},
        {"C a2", {iv(0xFF), pv("\xC3\xA9", true)}, false, std::string("\xC3\xBF\xC3\xA9\0", 5), true},
        {"n", {iv(0x1FF)}, true, std::string("\x01\xC3\xBF"), true},
        {"a2 X C", {pv("\xC3\xA9" "z", true), iv(65)}, false, "\xC3\xA9" "A", true},
        {"U0 a*", {pv("\xC3\xA9", true)}, false, "\xE9", true},
    };
    for (auto &c : cases) {
        std::string got = pack_flagged(c.tmpl, c.vals, &u8, c.target_utf8);
        EXPECT_EQ(c.want, got) << c.tmpl;
        EXPECT_EQ(c.want_utf8, u8) << c.tmpl;
    }
}

TEST_F(PackTest, UnpackReadsCharactersOfUtf8Data)
{
    using V = std::vector<std::string>;
    // Counts and positions are in characters: after a two-byte é, "." gives 1. n combines the
    // characters 1 and 255 into 511, and U0 switches to the raw bytes 195 and 169. The literals
    // are split because a following "b" would be read as part of the hex escape.
    struct Case {
        const char *tmpl;
        std::string data;
        U32 flags;
        V want;
    } cases[] = {
        {"C*", "\xC3\xA9" "b", TMPL_DO_UTF8, V{"233", "98"}},
        {"U0 C*", "\xC3\xA9", TMPL_DO_UTF8, V{"195", "169"}},
        {"W", "\xE2\x98\xBA", TMPL_DO_UTF8, V{"9786"}},
        {"U*", "\xE9" "A", 0, V{"233", "65"}},
        {"U", "\xE2\x98\xBA", TMPL_DO_UTF8, V{"9786"}},
        {"a2", "\xC3\xA9" "b", TMPL_DO_UTF8, V{"\xC3\xA9" "b"}},
        {"x a", "\xC3\xA9" "b", TMPL_DO_UTF8, V{"b"}},
        {"a .", "\xC3\xA9" "b", TMPL_DO_UTF8, V{"\xC3\xA9", "1"}},
        {"a2 X a", "\xC3\xA9" "b", TMPL_DO_UTF8, V{"\xC3\xA9" "b", "b"}},
        {"n", "\x01\xC3\xBF", TMPL_DO_UTF8, V{"511"}},
        {"A*", "ab\xE3\x80\x80 ", TMPL_DO_UTF8, V{"ab"}},
        {"C0 U0 C", "\xC3\xA9", TMPL_DO_UTF8, V{"195"}},
    };
    for (auto &c : cases)
        EXPECT_EQ(c.want, unpack_of(c.tmpl, c.data, nullptr, c.flags)) << c.tmpl;
    std::string err;
    // a U whose count the used-up data cuts to 0 acts as U0
    unpack_of("a3 U*", "abc", &err);
    EXPECT_NE(std::string::npos, err.find("U0 mode on a byte string")) << err;
}

// Random templates over random data, bytes and UTF-8, valid and not:
// every one ends in values or in one of the system's own messages, and
// none runs long.
TEST_F(PackTest, HostileTemplatesEndQuickly)
{
    const char *letters = "aAZbBhHuUwcCWsSiIlLqQjJnNvVfdFpPxX@.%(/,#!<>0123*[]) ";
    // The seed is fixed, so each run tries the same templates and a failure can be repeated.
    unsigned seed = 12345;
    // Uses the upper bits because the low bits of such a generator repeat after short periods. The
    // result lies in 0 to n - 1, so n must not be 0.
    auto rnd = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 4000; round++) {
        char tmpl[24];
        // The length is 1 to 23, which leaves room for the terminating null in the 24 bytes.
        size_t tl = 1 + rnd(sizeof tmpl - 1);
        for (size_t i = 0; i < tl; i++)
            tmpl[i] = letters[rnd((unsigned)strlen(letters))];
        tmpl[tl] = 0;
        std::string data;
        size_t dl = rnd(12);
        // About two thirds of the bytes come from a pool of nine, including pieces of UTF-8
        // sequences, a null and white space; the rest can be any byte.
        for (size_t i = 0; i < dl; i++)
            data.push_back((char)(rnd(3) ? "ab\xC3\xA9\x80\xFF\0 \n"[rnd(9)] : rnd(256)));
        auto t0 = std::chrono::steady_clock::now();
        std::string err;
        // Odd rounds declare the data to be UTF-8 whether or not it is well formed. Passing err
        // lets a death count as a normal ending.
        unpack_of(tmpl, data, &err, round % 2 ? TMPL_DO_UTF8 : 0);
        std::vector<std::string> vals = {"#1", "#-3", "x\xC3\xA9", "", "#300"};
        // Every third round keeps only 0 to 4 of the values, so that templates also run out of
        // them.
        if (round % 3 == 0)
            vals.resize(rnd(5));
        pack_of(tmpl, vals, &err);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The limit covers the unpack and the pack of this round together, and a failure prints
        // the template responsible.
        ASSERT_LT(secs, 1.0) << tmpl;
    }
}

} // namespace
