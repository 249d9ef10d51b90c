// String copies, plain searches, case-blind comparison, repeat copy,
// Boyer-Moore compilation and search, and the study-table search.
#include "tq_test.h"

#include "sv_internal.h"

#include <string>
#include <vector>

namespace {

// Covers helpers that work on raw memory and then searches that use a needle compiled into an SV.
// Searches are judged by the exact address they return, compared with the text's own start, so a
// match at a wrong place fails too. compile() supplies the needles, whose skip table lies in the
// same buffer behind the string, and Tarq_fbm_instr or Tarq_screaminstr consumes them. The studied
// search also reads two global position tables, which have to be set before the calls and reset
// before their storage goes away.
class SvUtil : public TqTest {};

TEST_F(SvUtil, Copies)
{
    // A null source yields length + 1 = 4 zero bytes instead of a null pointer.
    char *a = Tarq_savepvn(nullptr, 3);
    EXPECT_EQ(0, memcmp(a, "\0\0\0\0", 4));
    char *b = Tarq_savepvn("abcdef", 3);
    EXPECT_STREQ("abc", b);
    char *c = Tarq_savepv("xyz");
    EXPECT_STREQ("xyz", c);
    EXPECT_EQ(nullptr, Tarq_savepv(nullptr));
    EXPECT_EQ(nullptr, Tarq_savesharedpv(nullptr));
    char *d = Tarq_savesharedpvn("q\0r", 3);
    EXPECT_EQ(0, memcmp(d, "q\0r\0", 4));
    for (char *p : {a, b, c, d})
        Tarq_safesysfree(p);
}

TEST_F(SvUtil, DelimitedCopy)
{
    const char src[] = "p\\/q/r";
    char to[16];
    STRLEN len = 0;
    // The text is p, backslash, slash, q, slash, r. The escaped slash is copied without its
    // backslash and does not stop the copy; the one at index 4 does, after 3 bytes were counted.
    char *end = Tarq_delimcpy(to, to + sizeof to, src, src + 6, '/', &len);
    EXPECT_EQ(src + 4, end);
    EXPECT_EQ(3u, len);
    EXPECT_STREQ("p/q", to);
    // Too small: stores what fits, no NUL, still counts everything.
    char small[3] = {'#', '#', '#'};
    // The limit is small + 2, so the third byte serves as a guard: it must stay '#'.
    end = Tarq_delimcpy(small, small + 2, src, src + 6, '/', &len);
    EXPECT_EQ(src + 4, end);
    EXPECT_EQ(3u, len);
    EXPECT_EQ('p', small[0]);
    EXPECT_EQ('/', small[1]);
    EXPECT_EQ('#', small[2]);
    // Another escape keeps its backslash; a trailing backslash is copied.
    const char src2[] = "a\\nb\\";
    end = Tarq_delimcpy(to, to + sizeof to, src2, src2 + 5, '/', &len);
    EXPECT_EQ(src2 + 5, end);
    EXPECT_EQ(5u, len);
    EXPECT_STREQ("a\\nb\\", to);
}

TEST_F(SvUtil, PlainSearches)
{
    const char hay[] = "abcabc";
    EXPECT_EQ(nullptr, Tarq_instr("abc", "cd"));
    EXPECT_EQ(hay + 1, Tarq_instr(hay, "bc"));
    EXPECT_EQ(hay, Tarq_instr(hay, ""));
    EXPECT_EQ(hay, Tarq_instr(hay, nullptr));
    EXPECT_EQ(hay + 1, Tarq_ninstr(hay, hay + 6, "bc", "bc" + 2));
    EXPECT_EQ(hay + 4, Tarq_rninstr(hay, hay + 6, "bc", "bc" + 2));
    // An empty needle matches at once at the place where the search begins: the end when searching
    // backwards, the start when searching forwards.
    EXPECT_EQ(hay + 6, Tarq_rninstr(hay, hay + 6, "", ""));
    EXPECT_EQ(hay, Tarq_ninstr(hay, hay + 6, "", ""));
    // The match covers bytes 3 to 5 and ends exactly at the limit, so the last possible start
    // position must be tried as well.
    EXPECT_EQ(hay + 3, Tarq_ninstr(hay + 1, hay + 6, "abc", "abc" + 3));  // up to the very end
    EXPECT_EQ(nullptr, Tarq_ninstr(hay, hay + 2, "abc", "abc" + 3));
    EXPECT_EQ(nullptr, Tarq_rninstr(hay, hay + 6, "cab!", "cab!" + 4));
    EXPECT_EQ(hay, Tarq_rninstr(hay, hay + 3, "abc", "abc" + 3));
}

TEST_F(SvUtil, CaseBlindComparison)
{
    EXPECT_EQ(0, Tarq_ibcmp("HeLLo", "hEllO", 5));
    // The result says only that the strings differ, here at index 3; it gives no order.
    EXPECT_EQ(1, Tarq_ibcmp("hello", "help!", 5));
    EXPECT_EQ(0, Tarq_ibcmp("x", "y", 0));
    // "[" and "{" are 0x20 apart in ASCII, just as upper and lower case letters are, so a bare bit
    // trick would wrongly fold them together.
    EXPECT_EQ(1, Tarq_ibcmp("[", "{", 1));  // only letters fold
    EXPECT_EQ(0, Tarq_ibcmp_locale("ABC", "abc", 3));
    EXPECT_EQ('a', TQ_fold['A']);
    EXPECT_EQ('Z', TQ_fold['z']);
    // The fold table swaps case for ASCII letters and maps this Latin-1 letter to itself.
    EXPECT_EQ(0xC9, TQ_fold[0xC9]);
    EXPECT_EQ(255, TQ_freq[' ']);
    EXPECT_EQ(255, TQ_freq['e']);
    EXPECT_EQ(1, TQ_freq[0]);
}

TEST_F(SvUtil, RepeatCopyAndSwab)
{
    for (IV count : {0, 1, 3, 4, 5, 8, 9, 17, 100}) {
        // One byte more than the largest count needs, so that a write past the end still hits a
        // '#' that is checked.
        std::vector<char> buf(3 * 100 + 1, '#');
        Tarq_repeatcpy(buf.data(), "abc", 3, count);
        std::string want;
        for (IV i = 0; i < count; i++)
            want += "abc";
        EXPECT_EQ(want, std::string(buf.data(), (size_t)(3 * count))) << count;
        EXPECT_EQ('#', buf[(size_t)(3 * count)]) << count;
    }
    char one[5] = "####";
    Tarq_repeatcpy(one, "z", 1, 3);
    EXPECT_STREQ("zzz#", one);
    char s[] = "abcde";
    // Reverses the bytes in place. With an odd length the middle byte stays where it is, and a
    // length of 1 changes nothing.
    Tarq_my_swabn(s, 5);
    EXPECT_STREQ("edcba", s);
    Tarq_my_swabn(s, 1);
    EXPECT_STREQ("edcba", s);
}

// A compiled needle (the 'B' magic attach is the magic component's).
SV *compile(const std::string &needle, U32 flags)
{
    // Takes the length from the string object, then compiles in place, so the returned value is
    // both needle and table. The caller drops the reference.
    SV *sv = Tarq_newSVpvn(needle.data(), needle.size());
    Tarq_fbm_compile_table(sv, flags);
    return sv;
}

TEST_F(SvUtil, CompileBuildsTheSkipTable)
{
    SV *sv = compile("hello", 0);
    EXPECT_EQ(SVt_PVGV, SvTYPE(sv));
    EXPECT_TRUE(SvVALID(sv));
    EXPECT_FALSE(SvTAIL(sv));
    // The table starts behind the string and its NUL. An entry is the distance from the last
    // occurrence of that byte to the needle's end: in "hello" the second l gives 1 and h gives 4,
    // while an absent byte gives the full length 5.
    const U8 *table = (const U8 *)SvPVX(sv) + SvCUR(sv) + 1;
    EXPECT_EQ(0, table['o']);
    EXPECT_EQ(1, table['l']);
    EXPECT_EQ(3, table['e']);
    EXPECT_EQ(4, table['h']);
    EXPECT_EQ(5, table['x']);
    EXPECT_EQ(0u, BmPREVIOUS(sv));
    // The rarest byte is h, and BmPREVIOUS holds its index in the needle, 0.
    EXPECT_EQ('h', BmRARE(sv));
    EXPECT_EQ(100, BmUSEFUL(sv));
    EXPECT_FALSE(SvIOKp(sv) || SvNOKp(sv));
    SvREFCNT_dec(sv);

    SV *one = compile("q", 0);
    EXPECT_TRUE(SvVALID(one));
    EXPECT_EQ(1u, SvCUR(one));
    SvREFCNT_dec(one);

    SV *empty = Tarq_newSVpvn("", 0);
    // An empty needle is refused, and the value keeps its plain string type.
    EXPECT_FALSE(Tarq_fbm_compile_table(empty, 0));
    EXPECT_EQ(SVt_PV, SvTYPE(empty));
    EXPECT_FALSE(SvVALID(empty));
    SvREFCNT_dec(empty);

    // Only the last 255 bytes of a long needle enter the table.
    std::string longer = "Q" + std::string(299, 'a') + "b";
    SV *lng = compile(longer, 0);
    const U8 *lt = (const U8 *)SvPVX(lng) + SvCUR(lng) + 1;
    EXPECT_EQ(255, lt['Q']);
    EXPECT_EQ(255, lt['z']);
    EXPECT_EQ(1, lt['a']);
    EXPECT_EQ(0, lt['b']);
    SvREFCNT_dec(lng);
}

TEST_F(SvUtil, SearchFindsTheFirstMatch)
{
    const struct {
        const char *needle, *hay;
        int at;  // -1: not found
    } cases[] = {
        {"hello", "say hello, hello", 4},
        {"hello", "hell", -1},
        {"abc", "ababcabc", 2},
        {"ab", "xxabab", 2},
        {"ab", "xxa", -1},
        {"a", "bbba", 3},
        {"a", "bbb", -1},
        {"aab", "aaaab", 2},
        {"needle", "needle", 0},
    };
    for (const auto &c : cases) {
        SV *sv = compile(c.needle, 0);
        unsigned char *big = (unsigned char *)c.hay;
        unsigned char *end = big + strlen(c.hay);
        char *got = Tarq_fbm_instr(big, end, sv, 0);
        // Turns the returned pointer into an index, with -1 for no match, so that both outcomes
        // can stand in one column.
        EXPECT_EQ(c.at, got ? (int)(got - c.hay) : -1) << c.needle << " in " << c.hay;
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvUtil, TailAnchoredSearch)
{
    // The flag appends a newline to the needle, which makes it 4 bytes long, and marks it as
    // anchored at the tail.
    SV *sv = compile("abc", FBM_COMPILE_TAIL);
    EXPECT_EQ(4u, SvCUR(sv));
    EXPECT_EQ("abc\n", std::string(SvPVX(sv), 4));
    EXPECT_TRUE(SvTAIL(sv));
    const struct {
        const char *hay;
        U32 flags;
        int at;
    } cases[] = {
        {"xxabc", 0, 2},
        {"xxabc\n", 0, 2},
        {"abcxx", 0, -1},
        {"abcxx", FBM_SEARCH_MULTILINE, -1},
        {"abc\nxx", 0, -1},
        {"abc\nxx", FBM_SEARCH_MULTILINE, 0},
        {"xxabc", FBM_SEARCH_MULTILINE, 2},
        {"abc", 0, 0},  // shorter than the needle by its newline
    };
    for (const auto &c : cases) {
        unsigned char *big = (unsigned char *)c.hay;
        // Without the multiline flag, "abc" counts only at the end of the text or before a final
        // newline. With it, a newline inside the text will do: "abc\nxx" matches at 0, while
        // "abcxx" still does not.
        char *got = Tarq_fbm_instr(big, big + strlen(c.hay), sv, c.flags);
        EXPECT_EQ(c.at, got ? (int)(got - c.hay) : -1) << c.hay << " " << c.flags;
    }
    SvREFCNT_dec(sv);

    SV *nl = compile("", FBM_COMPILE_TAIL);  // the bare newline
    unsigned char a[] = "ab\n", b[] = "ab";
    // The match is the newline itself at index 2. In the text without one, it is the end of the
    // text, also index 2.
    EXPECT_EQ((char *)a + 2, Tarq_fbm_instr(a, a + 3, nl, 0));
    EXPECT_EQ((char *)b + 2, Tarq_fbm_instr(b, b + 2, nl, 0));
    SvREFCNT_dec(nl);
}

TEST_F(SvUtil, StudiedSearch)
{
    // Study tables of "xabcyabc": first and next positions of each byte.
    const char *text = "xabcyabc";
    SV *big = Tarq_newSVpv(text, 0);
    std::vector<I32> first(256, -1), next(8, 0);
    // Going from right to left, first holds the nearest later position of a byte, and next the
    // distance to it. For b, index 6 gets 0 as there is no later one, then index 2 gets 6 - 2 = 4.
    for (int i = 7; i >= 0; i--) {
        const U8 ch = (U8)text[i];
        if (first[ch] >= 0)
            next[i] = first[ch] - i;
        first[ch] = i;
    }
    // The globals point into the two local vectors, so they must be cleared before this test
    // returns.
    TQ_screamfirst = first.data();
    TQ_screamnext = next.data();
    SV *needle = compile("abc", 0);
    const I32 P = (I32)BmPREVIOUS(needle);
    EXPECT_EQ('b', text[1 + P]);  // the rarest of a, b, c is b
    // pos carries the search from call to call. -1 starts afresh; after the match at 1 the next
    // call goes on to 5, and the third finds nothing.
    I32 pos = -1;
    char *got = Tarq_screaminstr(big, needle, 0, 0, &pos, 0);
    EXPECT_EQ(SvPVX(big) + 1, got);
    got = Tarq_screaminstr(big, needle, 0, 0, &pos, 0);
    EXPECT_EQ(SvPVX(big) + 5, got);
    EXPECT_EQ(nullptr, Tarq_screaminstr(big, needle, 0, 0, &pos, 0));
    pos = -1;
    // The last argument asks for the last match, so 5 comes back although 1 also matches.
    EXPECT_EQ(SvPVX(big) + 5, Tarq_screaminstr(big, needle, 0, 0, &pos, 1));
    pos = -1;
    EXPECT_EQ(SvPVX(big) + 5, Tarq_screaminstr(big, needle, 2, 0, &pos, 0));  // start shift skips one
    TQ_screamfirst = nullptr;
    TQ_screamnext = nullptr;
    SvREFCNT_dec(needle);
    SvREFCNT_dec(big);
}

}  // namespace
