// Tests of the transliteration engine with hand-built byte tables (the
// compiler that builds them from tr/// comes later): replacing, counting,
// deleting, squeezing and complementing, on byte and UTF-8 targets, and
// the read-only and empty-target rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tq_test.h"

namespace {

// One table row: the search character and its replacement (-2 deletes).
struct Map {
    int from;
    int to;
};

struct Case {
    const char *name;
    U8 priv;
    std::vector<Map> map;
    std::vector<short> tail; // complement only: replacements from 0x100 on
    std::string in;
    bool in_utf8;
    std::string out;
    I32 count;
};

class Trans : public TqTest {
protected:
    // Runs the table over a new value holding in; returns the count and
    // leaves the value in *res (which the caller frees).
    I32 run(const Case &c, SV **res)
    {
        std::vector<short> tbl(257 + c.tail.size(), -1);
        for (const Map &m : c.map)
            tbl[m.from] = (short)m.to;
        tbl[256] = (short)c.tail.size();
        for (size_t i = 0; i < c.tail.size(); i++)
            tbl[257 + i] = c.tail[i];
        pvop op{};
        op.type = OP_TRANS;
        op.private_ = c.priv;
        op.pv = (char *)tbl.data();
        SV *sv = Tarq_newSVpvn(c.in.data(), c.in.size());
        if (c.in_utf8)
            SvUTF8_on(sv);
        *res = sv;
        OP *const saved = TQ_op;
        TQ_op = &op;
        I32 count = -1;
        EXPECT_EQ(0, tq_catch([sv, &count] { count = Tarq_do_trans(sv); })) << c.name;
        TQ_op = saved;
        return count;
    }
};

TEST_F(Trans, Table)
{
    const U8 sq = OPpTRANS_SQUASH, del = OPpTRANS_DELETE, cmp = OPpTRANS_COMPLEMENT, id = OPpTRANS_IDENTICAL;
    const std::vector<Case> cases = {
        {"simple", 0, {{'a', 'x'}}, {}, "banana", false, "bxnxnx", 3},
        {"ranges", 0, {{'a', 'A'}, {'b', 'B'}, {'c', 'C'}}, {}, "abcd", false, "ABCd", 3},
        {"count only", id, {{'a', 'a'}}, {}, "banana", false, "banana", 3},
        {"delete", del, {{'b', -2}}, {}, "abcb", false, "ac", 2},
        {"squeeze", sq, {{'a', 'x'}}, {}, "aaabaa", false, "xbx", 5},
        {"squeeze across a kept byte", sq, {{'a', 'x'}}, {}, "aba", false, "xbx", 2},
        {"squeeze across a deleted byte", sq | del, {{'a', 'x'}, {'b', -2}}, {}, "aba", false, "x", 3},
        {"squeeze of two maps to one", sq, {{'a', 'x'}, {'b', 'x'}}, {}, "abba", false, "x", 4},
        {"high bytes", 0, {{0xE9, 'e'}}, {}, "caf\xE9", false, "cafe", 1},
        {"utf8 simple", 0, {{'a', 'b'}}, {}, "a\xE2\x98\xBA" "a", true, "b\xE2\x98\xBA" "b", 2},
        {"utf8 to latin1", 0, {{'e', 0xE9}}, {}, "e\xE2\x98\xBA", true, "\xC3\xA9\xE2\x98\xBA", 1},
        {"utf8 squeeze", sq, {{'a', 'x'}}, {}, "aa\xE2\x98\xBA" "aa", true, "x\xE2\x98\xBA" "x", 4},
        {"utf8 delete", del, {{0xE9, -2}}, {}, "\xC3\xA9z\xC3\xA9", true, "z", 2},
        {"utf8 complement tail", cmp, {}, {'X', 'Y'}, "\xC4\x80\xC4\x81\xCC\x80" "a", true, "XYYa", 3},
        {"utf8 complement delete", cmp | del, {}, {}, "a\xC4\x80" "b", true, "ab", 1},
        {"utf8 complement squeeze", cmp | sq, {}, {'X'}, "\xC4\x80\xC4\x81" "a\xC4\x82", true, "XaX", 3},
        {"utf8 count complement", id | cmp, {{'a', 'a'}}, {}, "a\xC4\x80\xC8\x80" "b", true,
         "a\xC4\x80\xC8\x80" "b", 3},
        {"empty target", 0, {{'a', 'x'}}, {}, "", false, "", 0},
    };
    for (const Case &c : cases) {
        SV *sv;
        const I32 count = run(c, &sv);
        EXPECT_EQ(c.count, count) << c.name;
        EXPECT_EQ(c.out, std::string(SvPVX(sv), SvCUR(sv))) << c.name;
        if (c.in_utf8 && !c.in.empty()) {
            EXPECT_TRUE(SvUTF8(sv)) << c.name;
        }
        SvREFCNT_dec(sv);
    }
}

// A number that is transliterated becomes a plain string.
TEST_F(Trans, NumberBecomesString)
{
    SV *sv = Tarq_newSViv(123);
    std::vector<short> tbl(257, -1);
    tbl['1'] = '9';
    pvop op{};
    op.type = OP_TRANS;
    op.pv = (char *)tbl.data();
    OP *const saved = TQ_op;
    TQ_op = &op;
    I32 count = -1;
    ASSERT_EQ(0, tq_catch([sv, &count] { count = Tarq_do_trans(sv); }));
    TQ_op = saved;
    EXPECT_EQ(1, count);
    EXPECT_FALSE(SvIOK(sv));
    EXPECT_TRUE(SvPOK(sv));
    EXPECT_EQ("923", std::string(SvPVX(sv), SvCUR(sv)));
    SvREFCNT_dec(sv);
}

// Only a counting tr may run on a read-only value.
TEST_F(Trans, ReadOnly)
{
    std::vector<short> tbl(257, -1);
    tbl['a'] = 'a';
    pvop op{};
    op.type = OP_TRANS;
    op.pv = (char *)tbl.data();
    SV *sv = Tarq_newSVpvn("aa", 2);
    SvREADONLY_on(sv);
    OP *const saved = TQ_op;
    TQ_op = &op;
    op.private_ = OPpTRANS_IDENTICAL;
    I32 count = -1;
    EXPECT_EQ(0, tq_catch([sv, &count] { count = Tarq_do_trans(sv); }));
    EXPECT_EQ(2, count);
    op.private_ = 0;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([sv] { (void)Tarq_do_trans(sv); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted"));
    TQ_op = saved;
    EXPECT_EQ("aa", std::string(SvPVX(sv), SvCUR(sv)));
    SvREADONLY_off(sv);
    SvREFCNT_dec(sv);
}

// A byte table that is missing is a panic, not a crash.
TEST_F(Trans, MissingTable)
{
    pvop op{};
    op.type = OP_TRANS;
    SV *sv = Tarq_newSVpvn("a", 1);
    OP *const saved = TQ_op;
    TQ_op = &op;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([sv] { (void)Tarq_do_trans(sv); }, &err));
    TQ_op = saved;
    EXPECT_NE(std::string::npos, err.find("panic: do_trans_simple line 43"));
    SvREFCNT_dec(sv);
}

} // namespace
