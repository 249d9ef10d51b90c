// The matcher through the built-in engine's table: a table of pattern x
// subject -> whether it matches, the offsets of the match and of every
// group, and lastparen; then the capture slots (numbered and named), the
// verbs' variables, the rerun protection, the slabs and the loop cache.
#include "class_fixture.h"

#include "regcomp.h"

#include <string>
#include <vector>

namespace {

struct Outcome {
    int code = 0;        // jump code of the compile or the match (0: none)
    I32 matched = 0;
    std::string offsets; // "s-e" per pair, "-" for an unset group, then " lpN"
    std::string err;
};

std::string pairs_of(REGEXP *rx)
{
    const regexp *r = ReANY(rx);
    std::string out;
    for (U32 i = 0; i <= r->ncaptures; i++) {
        if (i)
            out += " ";
        if (r->offs[i].start == -1 || r->offs[i].end == -1)
            out += "-";
        else
            out += std::to_string(r->offs[i].start) + "-" + std::to_string(r->offs[i].end);
    }
    if (r->ncaptures)
        out += " lp" + std::to_string(r->lastparen);
    return out;
}

// Compiles pat (flags: the RXf_PMf_ compile flags) and matches it against
// subj from offset start; keeps the pattern in *keep when asked, else
// frees it.
Outcome run(const std::string &pat, U32 flags, const std::string &subj, bool pat_utf8 = false,
            bool subj_utf8 = false, REGEXP **keep = nullptr, U32 exec_flags = 0)
{
    Outcome o;
    REGEXP *rx = nullptr;
    REGEXP **rxp = &rx;
    I32 *mp = &o.matched;
    const char *ps = pat.data(), *ss = subj.data();
    const STRLEN pl = pat.size(), sl = subj.size();
    const I32 saves = TQ_savestack_ix;
    const I32 scopes = TQ_scopestack_ix;
    o.code = tq_catch_stderr(
        [=] {
            Tarq_push_scope();
            SV *p = Tarq_sv_2mortal(Tarq_newSVpvn(ps, pl));
            if (pat_utf8)
                SvUTF8_on(p);
            *rxp = TQ_core_reg_engine.compile(p, flags);
            SV *s = Tarq_sv_2mortal(Tarq_newSVpvn(ss, sl));
            if (subj_utf8)
                SvUTF8_on(s);
            *mp = RX_ENGINE(*rxp)->exec(*rxp, SvPVX(s), SvPVX(s) + sl, SvPVX(s), 0, s, nullptr, exec_flags);
            Tarq_pop_scope();
        },
        &o.err);
    if (o.code) {
        EXPECT_EQ(0, tq_catch([saves] { Tarq_leave_scope(saves); }));
        TQ_scopestack_ix = scopes;
    }
    if (rx && o.matched)
        o.offsets = pairs_of(rx);
    if (keep)
        *keep = rx;
    else if (rx) {
        EXPECT_EQ(0, tq_catch([rx] { Tarq_sv_free(rx); }));
    }
    return o;
}

// A main stash of its own ($REGMARK and $REGERROR live there).
class RegexecTest : public ClassTest {
protected:
    void SetUp() override
    {
        // The stacks, the shared key table, the first slab and the
        // capture-start array are made on first use and live on: make
        // them first.
        if (!TQ_curstackinfo)
            tq::init_stacks_once();
        run("(?<warm>x)(y)", 0, "xy");
        tq_catch([] { Tarq_free_tmps(); });
        ClassTest::SetUp();
    }
};

constexpr U32 I = RXf_PMf_FOLD, M = RXf_PMf_MULTILINE, S = RXf_PMf_SINGLELINE, L = RXf_PMf_LOCALE;

// The string of a value (inside a jump frame).
std::string text_of(SV *sv)
{
    STRLEN l;
    const char *s = SvPV(sv, l);
    return std::string(s, l);
}

struct MatchCase {
    const char *pattern;
    U32 flags;
    std::string subject;
    const char *want; // the offsets, or NULL for no match
    bool pat_utf8 = false;
    bool subj_utf8 = false;
};

// Every case runs twice: with the fast start (the start-position search,
// the start-class scan and the substring-guided starts) and with every
// start position tried; both must give the same result.
void check(const MatchCase *cases, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        const MatchCase &c = cases[i];
        for (bool plain : {false, true}) {
            // the plain run also compiles alternations of literals as
            // branches, not tries
            const IV maxbuf = plain ? -1 : 65536;
            EXPECT_EQ(0, tq_catch([maxbuf] { Tarq_sv_setiv(Tarq_get_sv("\022E_TRIE_MAXBUF", GV_ADD), maxbuf); }));
            TQ_reg_plain_start = plain;
            Outcome o = run(c.pattern, c.flags, c.subject, c.pat_utf8, c.subj_utf8);
            TQ_reg_plain_start = false;
            EXPECT_EQ(0, tq_catch([] { Tarq_sv_setiv(Tarq_get_sv("\022E_TRIE_MAXBUF", GV_ADD), 65536); }));
            const std::string tag =
                std::string("/") + c.pattern + "/ on \"" + c.subject + "\"" + (plain ? " (every start)" : "");
            ASSERT_EQ(0, o.code) << tag << ": " << o.err;
            if (!c.want) {
                EXPECT_EQ(0, o.matched) << tag << " matched " << o.offsets;
            } else {
                EXPECT_EQ(1, o.matched) << tag;
                EXPECT_EQ(c.want, o.offsets) << tag;
            }
        }
    }
}
#define CHECK_CASES(cases) check(cases, sizeof cases / sizeof cases[0])

TEST_F(RegexecTest, LiteralsAndAlternation)
{
    const MatchCase cases[] = {
        {"abc", 0, "xxabcx", "2-5"},
        {"abc", 0, "ab", nullptr},
        {"a|b|c", 0, "xc", "1-2"},
        {"(a)|(b)", 0, "b", "0-1 - 0-1 lp2"},
        {"(a|ab)(c|bcd)(d*)", 0, "abcd", "0-4 0-1 1-4 4-4 lp3"},
        {"(?:ab|a)c", 0, "ac", "0-2"},
        {"x(a|b)y|x(c)", 0, "xc", "0-2 - 1-2 lp2"},
        {"", 0, "abc", "0-0"},
        {"a\\0b", 0, std::string("a\0b", 3), "0-3"},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, Quantifiers)
{
    const MatchCase cases[] = {
        // one-character items: greedy, lazy, possessive, counted
        {"a*", 0, "aaa", "0-3"},
        {"a*?", 0, "aaa", "0-0"},
        {"a+?", 0, "aaa", "0-1"},
        {"a{2,3}", 0, "aaaa", "0-3"},
        {"a{2,3}?", 0, "aaaa", "0-2"},
        {"a{2}", 0, "a", nullptr},
        {"a{1,2}?b", 0, "aab", "0-3"},
        {"x*?y", 0, "xxxy", "0-4"},
        {"a*?x", 0, "aaaa", nullptr},
        {"a++a", 0, "aaa", nullptr},
        {"a*+b", 0, "aab", "0-3"},
        {"a?+a", 0, "a", nullptr},
        {"\\d+", 0, "ab123c", "2-5"},
        {"a*$", 0, "aaa\n", "0-3"},
        {"a+\\z", 0, "aa\n", nullptr},
        // general loops
        {"(ab)*", 0, "ababx", "0-4 2-4 lp1"},
        {"(ab)+?", 0, "abab", "0-2 0-2 lp1"},
        {"(ab){2}c", 0, "abababc", "2-7 4-6 lp1"},
        {"(?:a|b)*c", 0, "abbac", "0-5"},
        {"(?:ab)++ab", 0, "ababab", nullptr},
        {"(a)*?c", 0, "aac", "0-3 1-2 lp1"},
        {"(?:a|)*c", 0, "aac", "0-3"},
        {"(a|b)*?b", 0, "aab", "0-3 1-2 lp1"},
        {"(?:(a)|b)*", 0, "ab", "0-2 0-1 lp1"},
        {"(a*)*b", 0, "aab", "0-3 2-2 lp1"},
        {"(a*)+", 0, "b", "0-0 0-0 lp1"},
        {"(?:a{2})*a", 0, "aaaaa", "0-5"},
        {"(.)(?:x\\1){2,}", 0, "axaxaxb", "0-5 0-1 lp1"},
        // a quantified assertion holds any number of times or not at all
        {"(?:\\b)+", 0, " ab", "1-1"},
        {"\\b{2}a", 0, "a", "0-1"},
        {"\\B+a", 0, "a", nullptr},
        {"a\\b+b", 0, "ab", nullptr},
        {"a\\B*b", 0, "ab", "0-2"},
        {"a\\B*", 0, "ab", "0-1"},
        {"^*a", 0, "ba", "1-2"},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, AnchorsAndBoundaries)
{
    const MatchCase cases[] = {
        {"^b", 0, "ab", nullptr},
        {"^b", M, "a\nb", "2-3"},
        {"^", M, "a\n", "0-0"},
        {"a$", 0, "a\n", "0-1"},
        {"a$", 0, "a\nb", nullptr},
        {"a$", M, "a\nb", "0-1"},
        {"a\\z", 0, "a\n", nullptr},
        {"a\\Z", 0, "a\n", "0-1"},
        {"\\Aa", 0, "ba", nullptr},
        {"\\Aa", M, "b\na", nullptr},
        {"\\bfoo\\b", 0, "a foo b", "2-5"},
        {"\\bfoo", 0, "afoo", nullptr},
        {"\\Boo", 0, "foo", "1-3"},
        {"\\b", 0, " x", "1-1"},
        {"\\bx", 0, "x", "0-1"},
        {"x\\b", 0, "x", "0-1"},
        {".*b", 0, "aa\nab", "3-5"},
        {".*b", S, "aa\nab", "0-5"},
        {"a.c", 0, "a\nc", nullptr},
        {"a.c", S, "a\nc", "0-3"},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, ClassesAndLineBreaks)
{
    const MatchCase cases[] = {
        {"[a-c]+", 0, "xxbcay", "2-5"},
        {"[^a-c]+", 0, "abxyc", "2-4"},
        {"\\w+", 0, "  hi_9 ", "2-6"},
        {"\\s+", 0, "a \t\nb", "1-4"},
        {"\\s", 0, "\x0b", nullptr},
        {"\\W", 0, "ab!", "2-3"},
        {"\\D", 0, "12a", "2-3"},
        {"[[:digit:]]+", 0, "ab12", "2-4"},
        {"[[:^alpha:]]", 0, "ab1", "2-3"},
        {"\\w", 0, std::string("\0", 1), nullptr},
        {"\\W", 0, std::string("\0", 1), "0-1"},
        {"\\d", 0, std::string("\0", 1), nullptr},
        {"\\R", 0, "\r\n", "0-2"},
        {"\\R", 0, "\rx", "0-1"},
        {"\\R+", 0, "\r\n\r\n", "0-4"},
        {"\\v", 0, "\x0b", "0-1"},
        {"\\h+", 0, " \tx", "0-2"},
        {"\\V", 0, "", nullptr},
        {"\\H", 0, "\xE9", "0-1"},
        {"\\X", 0, "\r\n", "0-2"},
        {"\\X", 0, "ab", "0-1"},
        {"[\\d\\s]+", 0, "x1 2y", "1-4"},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, CaseInsensitive)
{
    const MatchCase cases[] = {
        {"abc", I, "xABC", "1-4"},
        {"k", I, "K", "0-1"},
        {"[a-c]+", I, "ABC", "0-3"},
        {"a+", I, "AaA", "0-3"},
        {"(?i)x(?-i)y", 0, "XY", nullptr},
        {"(?i)x(?-i)y", 0, "Xy", "0-2"},
        // byte subjects fold ASCII only
        {"\xE9", I, "\xC9", nullptr},
        // a UTF-8 subject folds Latin-1 against a byte pattern ...
        {"\xE9", I, "\xC3\x89", "0-2", false, true},
        // ... and against a UTF-8 pattern
        {"\xC3\xA9", I, "x\xC3\x89", "1-3", true, true},
        {"\xC3\xA9", I, "\xC9", "0-1", true, false},
        // a fold of several characters ends after the character it folds from
        {"ss", I, "a\xC3\x9F" "b", "1-3", false, true},
        {"ssb", I, "\xC3\x9F" "b", "0-3", false, true},
        {"s", I, "\xC3\x9F", nullptr, false, true},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, Utf8Subjects)
{
    const MatchCase cases[] = {
        {".", 0, "\xC3\xA9", "0-2", false, true},
        {"\\C", 0, "\xC3\xA9", "0-1", false, true},
        {"a.c", 0, "a\xE2\x82\xAC" "c", "0-5", false, true},
        {"\\R", 0, "\xE2\x80\xA8", "0-3", false, true},
        {"\\v", 0, "\xC2\x85", "0-2", false, true},
        {"\\h", 0, "\xC2\xA0", "0-2", false, true},
        {"\\w+", 0, "\xC3\xA9t\xC3\xA9!", "0-5", false, true},
        {"\\s", 0, "\xC2\xA0", "0-2", false, true},
        {"\\bx", 0, "\xC3\xA9x", nullptr, false, true},
        {"[\xC3\xA9]+", 0, "\xC3\xA9\xC3\xA9", "0-4", true, true},
        {"\xC3\xA9", 0, "\xE9", "0-1", true, false},
        {"\xE9", 0, "\xC3\xA9", "0-2", false, true},
        {".{2}", 0, "\xC3\xA9\xC3\xA9x", "0-4", false, true},
        {"(.)\\1", 0, "\xC3\xA9\xC3\xA9", "0-4 0-2 lp1", false, true},
        {"(?<=\xC3\xA9)x", 0, "\xC3\xA9x", "2-3", true, true},
        // characters cut off by the end of the subject never match
        {"a.", 0, "a\xC3", nullptr, false, true},
        {".+", 0, "\xE2\x80", nullptr, false, true},
        {"a\\C", 0, "a\xC3", "0-2", false, true},
        {"\\w*", 0, "ab\xC3", "0-2", false, true},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, BackReferences)
{
    const MatchCase cases[] = {
        {"(a)\\1", 0, "aa", "0-2 0-1 lp1"},
        {"(a)\\1", 0, "ab", nullptr},
        {"(a)|b\\1", 0, "b", nullptr},
        {"()\\1x", 0, "x", "0-1 0-0 lp1"},
        {"(a)\\1", I, "aA", "0-2 0-1 lp1"},
        {"(\xC3\xA9)\\1", I, "\xC3\xA9\xC3\x89", "0-4 0-2 lp1", true, true},
        // locale folding in UTF-8 text compares too: no empty match
        {"(\xC3\xA9)\\1", I | L, "\xC3\xA9\xC3\x89", "0-4 0-2 lp1", true, true},
        {"(a)\\1", I | L, "a\xC3\xA9", nullptr, false, true},
        {"(?<n>a)\\k<n>", 0, "aa", "0-2 0-1 lp1"},
        {"(?<n>a)|(?<n>b)\\k<n>", 0, "bb", "0-2 - 0-1 lp2"},
        {"(?<n>x)?\\k<n>", 0, "y", nullptr},
    };
    CHECK_CASES(cases);
}

TEST_F(RegexecTest, LookaroundAndConditions)
{
    const MatchCase cases[] = {
        {"a(?=b)", 0, "ab", "0-1"},
        {"a(?!b)", 0, "ab", nullptr},
        {"a(?!b)", 0, "ac", "0-1"},
        {"(?<=a)b", 0, "ab", "1-2"},
        {"(?<=a)b", 0, "b", nullptr},
        {"(?<!a)b", 0, "b", "0-1"},
        {"(?<!a)b", 0, "ab", nullptr},
        // lookbehinds of several characters, alternatives of one length
        {"(?<=ab)c", 0, "abc", "2-3"},
        {"(?<=ab)c", 0, "xbc", nullptr},
        {"(?<!ab)c", 0, "xbc", "2-3"},
        {"(?<=a(b)|cd)e", 0, "abe", "2-3 1-2 lp1"},
        {"(?<=\\d{2})x", 0, "1x12x", "4-5"},
        {"(?<=(?:a|b){2})x", 0, "abx", "2-3"},
        {"(?<=\xC3\xA9\xC3\xA9)x", 0, "\xC3\xA9\xC3\xA9x", "4-5", true, true},
        {"(?>a+)a", 0, "aaa", nullptr},
        {"(?=(a))a", 0, "a", "0-1 0-1 lp1"},
        // a leading .* inside a lookahead anchors nothing
        {"(?=.*?)$", 0, "c", "1-1"},
        {"(?=.*)b", 0, "ab", "1-2"},
        {"(a)?(?(1)b|c)", 0, "ab", "0-2 0-1 lp1"},
        // the optional one-character group runs as CURLYN, which raises lastparen on entry
        {"(a)?(?(1)b|c)", 0, "c", "0-1 - lp1"},
        {"(?(?=a)ab|cd)", 0, "cd", "0-2"},
        {"(?(?=a)ab|cd)", 0, "ad", nullptr},
        {"(?<n>a)?(?(<n>)b|c)", 0, "ab", "0-2 0-1 lp1"},
        {"(?(DEFINE)x)y", 0, "y", "0-1"},
        {"a\\Kb", 0, "ab", "1-2"},
        {"(?:a\\K)*b", 0, "aab", "2-3"},
    };
    CHECK_CASES(cases);
}

// Patterns whose substrings, anchors and start classes steer where the
// tries start: each case also runs with every start tried (check()).
TEST_F(RegexecTest, StartPositions)
{
    const MatchCase cases[] = {
        // a substring at a fixed offset from an anchored start
        {"^abc", 0, "xabc", nullptr},
        {"abc$", 0, "xabc\n", "1-4"},
        {"abc$", 0, "xabc\n\n", nullptr},
        {"abc\\z", 0, "abcabc", "3-6"},
        {"^ab$", M, "x\nab\ny", "2-4"},
        {"^b", M, "ab\nb", "3-4"},
        {"^.*b", M, "ax\nab", "3-5"},
        // anchored and floating substrings together
        {"ab.*cd", 0, "abxxcd", "0-6"},
        {"ab.*cd", 0, "abxxc abcd", "0-10"},
        {"ab.{2}cd", 0, "abxcd abxxcd", "6-12"},
        {"x\\d+yz", 0, "x1y x22yz", "4-9"},
        {"a.{0,3}bcd", 0, "axxxxbcd abcd", "9-13"},
        {"\\d{3}abc", 0, "12abc 345abc", "6-12"},
        {"(?:ab|cd)ef", 0, "abxcdef", "3-7"},
        // a repeated first character: the first of a run is tried
        {"x+y", 0, "xxxxz xxy", "6-9"},
        {"a+b", 0, "aaaa", nullptr},
        // start classes
        {"[a-z]+x", 0, "abcdefg", nullptr},
        {"[a-z]+x", 0, "AB cdx", "3-6"},
        {"\\bfoo", 0, "xfoo foo", "5-8"},
        {"\\b", 0, "ab", "0-0"},
        {"\\B", 0, "a b", nullptr},
        {"\\d\\d", 0, "a1b22", "3-5"},
        {"\\s\\S", 0, "ab  c", "3-5"},
        {"foo", I, "xxFOofoo", "2-5"},
        // lookbehind before the substring
        {"(?<=a)bc", 0, "bcabc", "3-5"},
        {"(?<=ab)cd", 0, "xbcd abcd", "7-9"},
        // a substring that cannot be in a byte subject
        {"\xC4\x80x", 0, "\xC4\x80x", nullptr, true, false},
        {"\xC4\x80x", 0, "a\xC4\x80x", "1-4", true, true},
        // a byte pattern against a UTF-8 subject
        {"\xE9t\xE9", 0, "x\xC3\xA9t\xC3\xA9", "1-6", false, true},
        {"(a*)*b", 0, std::string(30, 'a'), nullptr},
        {"(a|b)*abb", 0, "ababb", "0-5 1-2 lp1"},
        {"a|bcd", 0, "xxbcd", "2-5"},
        {"\\Gab", 0, "abab", "0-2"},
    };
    CHECK_CASES(cases);
}

// Alternations of literals, which the compiler turns into tries; each
// case also runs with branches (check()).
TEST_F(RegexecTest, Tries)
{
    const MatchCase cases[] = {
        {"foo|bar|baz", 0, "xxbazfoo", "2-5"},
        {"xx(?:foo|bar|baz)", 0, "xxbaz", "0-5"},
        {"(foo|bar)x", 0, "barfoox", "3-7 3-6 lp1"},
        {"a(?:b|bc|bcd)$", 0, "abcd", "0-4"},
        {"a(?:bcd|bc|b)", 0, "abcd", "0-4"},
        {"a(?:b|bcd|bc)d", 0, "abcd", "0-4"},      // the words in the order of the alternatives
        {"(?:foobar|foobaz)!", 0, "foobaz!", "0-7"}, // a common prefix split off
        {"x(?:foo|)y", 0, "xy", "0-2"},               // the empty word
        {"x(?:foo|)y", 0, "xfooy", "0-5"},
        {"(?:foo|foo)x", 0, "foox", "0-4"},           // a duplicate word
        {"(?:foo|bar\\d)x", 0, "bar1x", "0-5"},       // a word with a continuation
        {"(?:foo|bar\\d)x", 0, "bar x foox", "6-10"},
        {"(?:(a)|(ab))c", 0, "abc", "0-3 - 0-2 lp2"},
        {"(?i:foo|bar)", 0, "xBaR", "1-4"},
        {"(?:ab|cd)+", 0, "abcdabx", "0-6"},
        {"(?:a|ab)(?:c|bcd)", 0, "abcd", "0-4"},
        {"(?:ab(*THEN)x|ab)c", 0, "abc", "0-3"},
        {"^(?:abc|abd|ab)$", 0, "abd", "0-3"},
        {"\\b(?:is|this)\\b", 0, "this is", "0-4"},
        {"(?:\xC3\xA9t\xC3\xA9|hiver)s", 0, "des \xC3\xA9t\xC3\xA9s", "4-10", true, true},
        {"(?:\xC3\xA9t\xC3\xA9|hiver)s", 0, "des \xE9t\xE9s", "4-8", true, false},
        {"(?:foo|bar)", 0, "xx\xC3\xA9" "bar", "4-7", false, true},
    };
    CHECK_CASES(cases);
}

// A floating check substring that never moves the start position is
// dropped after enough matches; the pattern then needs no search.
TEST_F(RegexecTest, UselessCheckSubstringIsDropped)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(1, run("(?:a|b)*c", 0, "c", false, false, &rx).matched);
    const regexp *r = ReANY(rx);
    ASSERT_TRUE(r->hints && r->hints->floating.text);
    ASSERT_TRUE(r->extflags & RXf_USE_INTUIT);
    I32 got = 0;
    I32 *gp = &got;
    ASSERT_EQ(0, tq_catch([rx, gp] {
        SV *s = Tarq_sv_2mortal(Tarq_newSVpvn("cab", 3));
        for (int i = 0; i < 120; i++)
            *gp += RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + 3, SvPVX(s), 0, s, nullptr, 0);
    }));
    EXPECT_EQ(120, got);
    EXPECT_FALSE(r->extflags & RXf_USE_INTUIT);
    EXPECT_EQ(nullptr, r->hints->floating.text);
    EXPECT_EQ(nullptr, r->hints->check.text);
    EXPECT_EQ(1, run("(?:a|b)*c", 0, "abc").matched);
    EXPECT_EQ(0, tq_catch([rx] { Tarq_sv_free(rx); }));
}

// A UTF-8 substring with a character above 0xFF has no byte form: byte
// subjects fail at once, and the missing form is remembered.
TEST_F(RegexecTest, WideSubstringHasNoByteForm)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(0, run("\xC4\x80yz", 0, "xxxyzxx", true, false, &rx).matched);
    const regexp *r = ReANY(rx);
    ASSERT_TRUE(r->hints);
    EXPECT_EQ(&TQ_sv_undef, r->hints->anchored.text);
    EXPECT_TRUE(r->hints->anchored.text_utf8 != nullptr);
    EXPECT_EQ(0, tq_catch([rx] { Tarq_sv_free(rx); }));
}

TEST_F(RegexecTest, Verbs)
{
    const MatchCase cases[] = {
        {"a(*FAIL)|b", 0, "ab", "1-2"},
        {"a(*COMMIT)x", 0, "abax", nullptr},
        {"a(*PRUNE)x", 0, "abax", "2-4"},
        {"a+(*PRUNE)x|ab", 0, "aaab", "2-4"},
        // a backtracked (*SKIP) fails the try and moves the next one to it
        {"a+(*SKIP)\\d|ab", 0, "aaab", nullptr},
        {"a+(*SKIP:n)\\d|ab", 0, "aaab", "2-4"},
        {"a(*MARK:m)a*b(*SKIP:m)\\d|a+b", 0, "aaabx", nullptr},
        {"a(*MARK:m)a*b\\d|a+b", 0, "aaabx", "0-4"},
        {"a(*THEN)b|ac", 0, "ac", "0-2"},
        {"(?:a(*THEN)b|a)c", 0, "ac", "0-2"},
        {"(a(*ACCEPT)b)c", 0, "ac", "0-1 0-1 lp1"},
        {"(*ACCEPT)a", 0, "b", "0-0"},
    };
    CHECK_CASES(cases);
}

// $REGMARK and $REGERROR after each attempt of a pattern with verb names.
TEST_F(RegexecTest, VerbVariables)
{
    struct {
        const char *pattern;
        const char *subject;
        const char *mark, *error;
    } cases[] = {
        {"(*MARK:foo)a|(*MARK:bar)b", "b", "bar", ""},
        {"(*MARK:foo)a|(*MARK:bar)b", "c", "", "bar"},
        {"^a(*PRUNE:p)x", "ab", "", "p"},
        {"a(*PRUNE:p)x", "ab", "", "1"}, // the last try set it
        {"a(*COMMIT)x", "ab", "", "1"},
        {"(*MARK:m)a", "a", "m", ""},
        {"a(*SKIP)b", "ab", "1", ""},
    };
    for (const auto &c : cases) {
        Outcome o = run(c.pattern, 0, c.subject);
        ASSERT_EQ(0, o.code) << o.err;
        std::string mark, error;
        std::string *mp = &mark, *ep = &error;
        ASSERT_EQ(0, tq_catch([mp, ep] {
            *mp = text_of(Tarq_get_sv("REGMARK", GV_ADD));
            *ep = text_of(Tarq_get_sv("REGERROR", GV_ADD));
        }));
        EXPECT_EQ(c.mark, mark) << c.pattern << " on " << c.subject;
        EXPECT_EQ(c.error, error) << c.pattern << " on " << c.subject;
    }
}

// A lookbehind must have one length, of at most 255 characters.
TEST_F(RegexecTest, LookbehindLengthIsFixed)
{
    const struct {
        const char *pattern, *message;
    } cases[] = {
        {"(?<=a+)b", "Variable length lookbehind not implemented in regex m/(?<=a+)b/"},
        {"(?<=a|bc)d", "Variable length lookbehind not implemented in regex m/(?<=a|bc)d/"},
        {"(?<=x{256})y", "Lookbehind longer than 255 not implemented in regex m/(?<=x{256})y/"},
    };
    for (const auto &c : cases) {
        Outcome o = run(c.pattern, 0, "");
        EXPECT_EQ(2, o.code) << c.pattern;
        EXPECT_NE(std::string::npos, o.err.find(c.message)) << o.err;
    }
    EXPECT_EQ(1, run("(?<=x{255})y", 0, std::string(255, 'x') + "y").matched);
}

// Malformed UTF-8 tested against a class dies plainly.
TEST_F(RegexecTest, MalformedUtf8InAClassDies)
{
    Outcome o = run("[^a]", 0, "\xE2", false, true);
    EXPECT_EQ(2, o.code);
    EXPECT_NE(std::string::npos, o.err.find("Malformed UTF-8 character (fatal)")) << o.err;
}

// ---------------------------------------------------------------- capture slots

struct Fetched {
    bool defined;
    std::string text;
    bool utf8;
};

Fetched fetch(REGEXP *rx, I32 n)
{
    Fetched f{};
    Fetched *fp = &f;
    EXPECT_EQ(0, tq_catch([rx, n, fp] {
        SV *sv = Tarq_sv_newmortal();
        RX_ENGINE(rx)->numbered_buff_fetch(rx, n, sv);
        fp->defined = SvOK(sv);
        if (fp->defined) {
            fp->text = text_of(sv);
            fp->utf8 = SvUTF8(sv) != 0;
        }
    }));
    return f;
}

I32 length_of(REGEXP *rx, I32 n, std::string *err = nullptr)
{
    I32 len = -7;
    I32 *lp = &len;
    std::string e;
    EXPECT_EQ(0, tq_catch_stderr([rx, n, lp] { *lp = RX_ENGINE(rx)->numbered_buff_length(rx, &TQ_sv_undef, n); }, &e));
    if (err)
        *err = e;
    return len;
}

TEST_F(RegexecTest, NumberedCaptures)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(1, run("(x)|(y)", 0, "ayb", false, false, &rx).matched);
    EXPECT_FALSE(fetch(rx, 1).defined);
    EXPECT_EQ("y", fetch(rx, 2).text);
    EXPECT_EQ("y", fetch(rx, 0).text);
    EXPECT_EQ("a", fetch(rx, -2).text);
    EXPECT_EQ("b", fetch(rx, -1).text);
    EXPECT_FALSE(fetch(rx, 3).defined);
    EXPECT_EQ(0, length_of(rx, 1));
    EXPECT_EQ(1, length_of(rx, 2));
    EXPECT_EQ(1, length_of(rx, -1));
    tq_catch([rx] { Tarq_sv_free(rx); });

    // character lengths and the UTF-8 flag follow the subject; \C can split
    ASSERT_EQ(1, run("(.)(.)", 0, "\xC3\xA9z", false, true, &rx).matched);
    EXPECT_EQ(1, length_of(rx, 1));
    EXPECT_EQ(2, length_of(rx, 0));
    EXPECT_TRUE(fetch(rx, 1).utf8);
    tq_catch([rx] { Tarq_sv_free(rx); });
    ASSERT_EQ(1, run("(\\C)", 0, "\xC3\xA9", false, true, &rx).matched);
    EXPECT_FALSE(fetch(rx, 1).utf8);
    tq_catch([rx] { Tarq_sv_free(rx); });

    // before any match, nothing; writes are refused
    ASSERT_EQ(0, run("(q)", 0, "x", false, false, &rx).matched);
    EXPECT_FALSE(fetch(rx, 0).defined);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([rx] { RX_ENGINE(rx)->numbered_buff_store(rx, 1, &TQ_sv_undef); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted"));
    tq_catch([rx] { Tarq_sv_free(rx); });
}

TEST_F(RegexecTest, SubjectCopy)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(1, run("b", 0, "abc", false, false, &rx, EXEC_COPY_SUBJECT).matched);
    EXPECT_TRUE(RX_EXTFLAGS(rx) & RXf_COPY_DONE);
    EXPECT_EQ("abc", std::string(RX_SUBBEG(rx), RX_SUBLEN(rx)));
    EXPECT_EQ("c", fetch(rx, -1).text);
    tq_catch([rx] { Tarq_sv_free(rx); });
}

// Names: %+ gives a name's first group that took part, %- all of them.
TEST_F(RegexecTest, NamedCaptures)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(1, run("(?<n>x)|(?<n>y)(?<m>z)?(?<o>w)?", 0, "y", false, false, &rx).matched);
    std::string plus, minus, keys_one, keys_all;
    bool ex_one = true, ex_all = false, ex_none = true;
    IV count_one = -1, count_all = -1;
    std::string *pp = &plus, *mp = &minus, *k1 = &keys_one, *ka = &keys_all;
    bool *e1 = &ex_one, *ea = &ex_all, *en = &ex_none;
    IV *c1 = &count_one, *ca = &count_all;
    ASSERT_EQ(0, tq_catch([=] {
        const reg_engine *eng = RX_ENGINE(rx);
        SV *key = Tarq_sv_2mortal(Tarq_newSVpvn("n", 1));
        SV *v = eng->named_buff(rx, key, nullptr, CAPF_FETCH | CAPF_ONE);
        *pp = v ? text_of(v) : "(null)";
        if (v)
            Tarq_sv_free(v);
        SV *ref = eng->named_buff(rx, key, nullptr, CAPF_FETCH | CAPF_ALL);
        AV *av = (AV *)SvRV(ref);
        for (SSize_t i = 0; i <= AvFILLp(av); i++) {
            SV *e = *Tarq_av_fetch(av, i, 0);
            *mp += SvOK(e) ? text_of(e) : "undef";
            *mp += ",";
        }
        Tarq_sv_free(ref);
        SV *mkey = Tarq_sv_2mortal(Tarq_newSVpvn("m", 1));
        *e1 = SvTRUE(eng->named_buff(rx, mkey, nullptr, CAPF_EXISTS | CAPF_ONE));
        *ea = SvTRUE(eng->named_buff(rx, mkey, nullptr, CAPF_EXISTS | CAPF_ALL));
        SV *nokey = Tarq_sv_2mortal(Tarq_newSVpvn("q", 1));
        *en = SvTRUE(eng->named_buff(rx, nokey, nullptr, CAPF_EXISTS | CAPF_ALL));
        SV *c = eng->named_buff(rx, nullptr, nullptr, CAPF_SCALAR | CAPF_ONE);
        *c1 = SvIV(c);
        Tarq_sv_free(c);
        c = eng->named_buff(rx, nullptr, nullptr, CAPF_SCALAR | CAPF_ALL);
        *ca = SvIV(c);
        Tarq_sv_free(c);
        for (SV *k = eng->named_buff_iter(rx, nullptr, CAPF_FIRSTKEY | CAPF_ONE); k;
             k = eng->named_buff_iter(rx, nullptr, CAPF_NEXTKEY | CAPF_ONE)) {
            *k1 += text_of(k);
            Tarq_sv_free(k);
        }
        for (SV *k = eng->named_buff_iter(rx, nullptr, CAPF_FIRSTKEY | CAPF_ALL); k;
             k = eng->named_buff_iter(rx, nullptr, CAPF_NEXTKEY | CAPF_ALL)) {
            *ka += text_of(k);
            Tarq_sv_free(k);
        }
    }));
    EXPECT_EQ("y", plus);
    EXPECT_EQ("undef,y,", minus);
    EXPECT_FALSE(ex_one);
    EXPECT_TRUE(ex_all);
    EXPECT_FALSE(ex_none);
    EXPECT_EQ(1, count_one);
    EXPECT_EQ(3, count_all);
    EXPECT_EQ("n", keys_one);
    std::string sorted = keys_all;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ("mno", sorted);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([rx] { RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, CAPF_DELETE); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted"));
    EXPECT_EQ(2, tq_catch_stderr([rx] { RX_ENGINE(rx)->named_buff(rx, nullptr, nullptr, 0x4000); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: Unknown flags 16384 in named_buff"));
    tq_catch([rx] { Tarq_sv_free(rx); });
}

// Running the pattern of the last successful match again and failing
// keeps that match's groups; succeeding replaces them.
TEST_F(RegexecTest, RerunKeepsTheLastMatch)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(1, run("(a)", 0, "xa", false, false, &rx).matched);
    PMOP *pm = (PMOP *)calloc(1, sizeof(PMOP));
    pm->pmregex = rx;
    PMOP *old = TQ_curpm;
    TQ_curpm = pm;
    I32 r1 = -1, r2 = -1;
    I32 *p1 = &r1, *p2 = &r2;
    ASSERT_EQ(0, tq_catch([rx, p1, p2] {
        SV *s = Tarq_sv_2mortal(Tarq_newSVpvn("b", 1));
        *p1 = RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + 1, SvPVX(s), 0, s, nullptr, 0);
    }));
    EXPECT_EQ(0, r1);
    EXPECT_EQ("1-2 1-2 lp1", pairs_of(rx)); // the offsets survive (no try ran: no "a" in "b")
    ASSERT_EQ(0, tq_catch([rx, p1] {
        TQ_reg_plain_start = true;
        SV *s = Tarq_sv_2mortal(Tarq_newSVpvn("b", 1));
        *p1 = RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + 1, SvPVX(s), 0, s, nullptr, 0);
        TQ_reg_plain_start = false;
    }));
    EXPECT_EQ(0, r1);
    EXPECT_EQ("1-2 1-2 lp0", pairs_of(rx)); // the offsets survive a try; lastparen does not
    ASSERT_EQ(0, tq_catch([rx, p2] {
        SV *s = Tarq_sv_2mortal(Tarq_newSVpvn("aa", 2));
        *p2 = RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + 2, SvPVX(s), 0, s, nullptr, 0);
    }));
    EXPECT_EQ(1, r2);
    EXPECT_EQ("0-1 0-1 lp1", pairs_of(rx));
    TQ_curpm = old;
    free(pm);
    tq_catch([rx] { Tarq_sv_free(rx); Tarq_free_tmps(); });
}

// Deep backtracking spills into further slabs, which go after the match;
// the first slab stays.
TEST_F(RegexecTest, SlabsGrowAndShrink)
{
    std::string subj(2000, 'a');
    subj += "c";
    Outcome o = run("(?:a|b)*c", 0, subj);
    ASSERT_EQ(0, o.code) << o.err;
    EXPECT_EQ("0-2001", o.offsets);
    ASSERT_NE(nullptr, TQ_regmatch_slab);
    EXPECT_EQ(nullptr, TQ_regmatch_slab->prev);
    EXPECT_EQ(nullptr, TQ_regmatch_slab->next);
}

// A minimum length of the match: an attempt that ends earlier fails.
TEST_F(RegexecTest, MatchMustReachTheEndFloor)
{
    I32 r = -1;
    I32 *rp = &r;
    REGEXP *rx = nullptr;
    ASSERT_EQ(0, run("a", 0, "a", false, false, &rx).code);
    ASSERT_EQ(0, tq_catch([rx, rp] {
        SV *s = Tarq_sv_2mortal(Tarq_newSVpvn("aab", 3));
        *rp = RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + 3, SvPVX(s), 2, s, nullptr, 0);
    }));
    EXPECT_EQ(1, r); // not at 0, which would end too early
    EXPECT_EQ("1-2", pairs_of(rx));
    tq_catch([rx] { Tarq_sv_free(rx); });
    ASSERT_EQ(0, run("a+?", 0, "a", false, false, &rx).code);
    ASSERT_EQ(0, tq_catch([rx, rp] {
        SV *s = Tarq_sv_2mortal(Tarq_newSVpvn("aab", 3));
        *rp = RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + 3, SvPVX(s), 2, s, nullptr, 0);
    }));
    EXPECT_EQ(1, r);
    EXPECT_EQ("0-2", pairs_of(rx));
    tq_catch([rx] { Tarq_sv_free(rx); });
}

} // namespace

namespace {

// The loop forms the study pass makes out of CURLYX (CURLYN: a captured
// one-character item; CURLYM: an item of fixed length), and the loop
// cache it switches on, tried on programs rewritten here the same way.
struct Patch {
    int unit;   // the node's unit number
    U8 type;    // its new type
    int flags;  // its new flags byte, or -1 to keep it
};

Outcome run_patched(const std::string &pat, const std::string &subj, std::initializer_list<Patch> patches)
{
    REGEXP *rx = nullptr;
    Outcome o = run(pat, 0, "", false, false, &rx);
    if (!rx) {
        ADD_FAILURE() << pat << ": " << o.err;
        return o;
    }
    regex_node *nodes = RX_PROGRAM(rx)->nodes;
    for (const Patch &p : patches) {
        nodes[p.unit].type = p.type;
        if (p.flags >= 0)
            nodes[p.unit].flags = (U8)p.flags;
    }
    I32 *mp = &o.matched;
    const char *ss = subj.data();
    const STRLEN sl = subj.size();
    o.code = tq_catch_stderr(
        [=] {
            SV *s = Tarq_sv_2mortal(Tarq_newSVpvn(ss, sl));
            *mp = RX_ENGINE(rx)->exec(rx, SvPVX(s), SvPVX(s) + sl, SvPVX(s), 0, s, nullptr, 0);
        },
        &o.err);
    o.offsets = o.matched ? pairs_of(rx) : "";
    EXPECT_EQ(0, tq_catch([rx] { Tarq_sv_free(rx); }));
    return o;
}

TEST_F(RegexecTest, CapturedAndFixedLengthLoops)
{
    // "(a)*b": CURLYX 1, OPEN 3, EXACT 5, CLOSE 7, WHILEM 9, NOTHING 10
    Outcome o = run_patched("(a)*b", "aab", {{1, CURLYN, 1}});
    EXPECT_EQ("0-3 1-2 lp1", o.offsets) << o.err;
    o = run_patched("(a)*b", "b", {{1, CURLYN, 1}});
    EXPECT_EQ("0-1 - lp1", o.offsets) << o.err;
    // lazy: MINMOD 1, CURLYX 2, OPEN 4, EXACT 6, CLOSE 8
    o = run_patched("(a)*?b", "aab", {{2, CURLYN, 1}});
    EXPECT_EQ("0-3 1-2 lp1", o.offsets) << o.err;
    // "(ab)*c" (CURLYX 1, OPEN 3, EXACT 5, CLOSE 7, WHILEM 9) as CURLYM
    // around group 1: the body ends in SUCCEED and
    // the loop sets the group to the last iteration
    o = run_patched("(ab)*c", "ababc", {{1, CURLYM, 1}, {7, NOTHING, -1}, {9, SUCCEED, -1}});
    EXPECT_EQ("0-5 2-4 lp1", o.offsets) << o.err;
    o = run_patched("(ab)*c", "c", {{1, CURLYM, 1}, {7, NOTHING, -1}, {9, SUCCEED, -1}});
    EXPECT_EQ("0-1 - lp1", o.offsets) << o.err;
    o = run_patched("(?:ab)*c", "abababc", {{1, CURLYM, 0}, {5, SUCCEED, -1}});
    EXPECT_EQ("0-7", o.offsets) << o.err;
    // lazy CURLYM: MINMOD 1, CURLYX 2, EXACT 4, WHILEM 6
    o = run_patched("(?:ab)*?c", "ababc", {{2, CURLYM, 0}, {6, SUCCEED, -1}});
    EXPECT_EQ("0-5", o.offsets) << o.err;
    o = run_patched("(?:ab){2}c", "abababc", {{1, CURLYM, 0}, {5, SUCCEED, -1}});
    EXPECT_EQ("2-7", o.offsets) << o.err;
}

// (a*)*b against thirty letters a fails quickly once the loop has a cache
// slot: without it the nested loops try every way to split the run.
TEST_F(RegexecTest, LoopCacheBoundsNestedLoops)
{
    // CURLYX 1, OPEN 3, STAR 5, EXACT 6, CLOSE 8, WHILEM 10
    Outcome o = run_patched("(a*)*b", std::string(30, 'a'), {{10, WHILEM, 0x11}});
    EXPECT_EQ(0, o.code) << o.err;
    EXPECT_EQ(0, o.matched);
    o = run_patched("(a*)*b", std::string(30, 'a') + "b", {{10, WHILEM, 0x11}});
    EXPECT_EQ("0-31 30-30 lp1", o.offsets) << o.err;
}

} // namespace

namespace {

// Runs the compiled pattern against subj from offset `from` with the given
// \G data and exec flags; the subject can carry pos() magic.
I32 exec_at(REGEXP *rx, SV *s, STRLEN from, void *data, U32 flags)
{
    I32 r = -1;
    I32 *rp = &r;
    EXPECT_EQ(0, tq_catch([=] {
        *rp = RX_ENGINE(rx)->exec(rx, SvPVX(s) + from, SvPVX(s) + SvCUR(s), SvPVX(s), 0, s, data, flags);
    }));
    return r;
}

// \G: pos() of the subject, else the data offset, else the start.
TEST_F(RegexecTest, WhereGMatches)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(0, run("\\Gb", 0, "", false, false, &rx).code);
    SV *s = nullptr;
    SV **sp = &s;
    ASSERT_EQ(0, tq_catch([sp] { *sp = Tarq_newSVpvn("bbb", 3); }));
    EXPECT_EQ(1, exec_at(rx, s, 0, nullptr, 0));
    EXPECT_EQ("0-1", pairs_of(rx));
    EXPECT_EQ(1, exec_at(rx, s, 0, (void *)2, 0));
    EXPECT_EQ("2-3", pairs_of(rx));
    ASSERT_EQ(0, tq_catch([s] {
        MAGIC *mg = Tarq_sv_magicext(s, NULL, 'g', &TQ_vtbl_mglob, NULL, 0);
        mg->mg_len = 1;
    }));
    EXPECT_EQ(1, exec_at(rx, s, 0, (void *)2, 0));
    EXPECT_EQ("1-2", pairs_of(rx));
    // a start after pos() cannot reach it
    EXPECT_EQ(0, exec_at(rx, s, 2, nullptr, 0));
    tq_catch([rx, s] {
        Tarq_sv_free(rx);
        Tarq_sv_free(s);
    });
}

// The later iterations of a global substitution keep the first one's copy.
TEST_F(RegexecTest, LaterIterationsKeepTheCopy)
{
    REGEXP *rx = nullptr;
    ASSERT_EQ(0, run("a", 0, "", false, false, &rx).code);
    SV *s = nullptr;
    SV **sp = &s;
    ASSERT_EQ(0, tq_catch([sp] { *sp = Tarq_newSVpvn("aXa", 3); }));
    EXPECT_EQ(1, exec_at(rx, s, 0, nullptr, EXEC_COPY_SUBJECT));
    char *const copy = RX_SUBBEG(rx);
    EXPECT_NE(SvPVX(s), copy);
    EXPECT_EQ(1, exec_at(rx, s, 1, nullptr, EXEC_COPY_SUBJECT | EXEC_NOT_FIRST));
    EXPECT_EQ(copy, RX_SUBBEG(rx));
    EXPECT_EQ("2-3", pairs_of(rx));
    EXPECT_EQ(1, exec_at(rx, s, 0, nullptr, 0));
    EXPECT_EQ(SvPVX(s), RX_SUBBEG(rx)); // no copy: the caller's string
    tq_catch([rx, s] {
        Tarq_sv_free(rx);
        Tarq_sv_free(s);
    });
}

// A nested match between Tarq_save_re_context and the scope's end leaves
// the outer match state as it was.
TEST_F(RegexecTest, SavedMatchStateComesBack)
{
    const re_state before = TQ_reg_state;
    char marker[4];
    TQ_reg_state.input_pos = marker;
    TQ_reg_state.subject_begin = marker;
    ASSERT_EQ(0, tq_catch([] {
        Tarq_push_scope();
        Tarq_save_re_context();
        EXPECT_EQ(nullptr, TQ_reg_state.input_pos);
        EXPECT_EQ(nullptr, TQ_reg_state.paren_starts);
        Tarq_pop_scope();
    }));
    ASSERT_EQ(0, tq_catch([] {
        Tarq_push_scope();
        Tarq_save_re_context();
    }));
    Outcome inner = run("(x)(y)(z)", 0, "xyz");
    ASSERT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
    EXPECT_EQ("0-3 0-1 1-2 2-3 lp3", inner.offsets);
    EXPECT_EQ(marker, TQ_reg_state.input_pos);
    EXPECT_EQ(marker, TQ_reg_state.subject_begin);
    EXPECT_EQ(before.paren_starts, TQ_reg_state.paren_starts);
    TQ_reg_state = before;
}

} // namespace
