// Unit tests of the translator's string objects and hash tables: the parts
// whose behaviour the translated text does not show directly.
#include "tqconv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Tables live until the program ends, as in the translator: keep them
// reachable so that the leak checker does not count them.
htab *kept[16];
int nkept;
htab *table() {
    return kept[nkept++] = hnew();
}

// The number of occupied buckets, counted the slow way.
uint32_t occupied(const htab *tb) {
    uint32_t n = 0;
    for (uint32_t i = 0; i <= tb->mask; i++)
        n += tb->array[i] != nullptr;
    return n;
}

std::u16string key(int i) {
    return widen(("k" + std::to_string(i)).c_str());
}

TEST(TqconvHash, SplitsWhenMoreThanSixtyPercentOfBucketsAreUsed) {
    htab *tb = table();
    EXPECT_EQ(tb->mask, 7u);
    int i = 0;
    // Insert until a fifth bucket of the eight becomes occupied.
    while (tb->mask == 7) {
        uint32_t before = tb->filled;
        hstore(tb, key(i++).c_str(), str_make(u"v"));
        if (tb->mask == 7)
            EXPECT_LE(tb->filled, 4u);
        else
            EXPECT_EQ(before, 4u);
        ASSERT_EQ(tb->filled, occupied(tb));
    }
    EXPECT_EQ(tb->mask, 15u);
    for (; i < 2000; i++) {
        hstore(tb, key(i).c_str(), str_make(u"v"));
        ASSERT_EQ(tb->filled, occupied(tb)) << "after " << i;
        ASSERT_LE(uint64_t(tb->filled) * 100 / (tb->mask + 1), 60u);
    }
    for (int k = 0; k < 2000; k++)
        ASSERT_NE(hfetch(tb, key(k).c_str()), nullptr) << k;
    EXPECT_EQ(hfetch(tb, u"absent"), nullptr);
    EXPECT_EQ(hfetch(nullptr, u"k1"), nullptr);
}

TEST(TqconvHash, StoringAnExistingKeyReplacesTheValue) {
    htab *tb = table();
    EXPECT_EQ(hstore(tb, u"x", str_make(u"1")), 0);
    uint32_t filled = tb->filled;
    EXPECT_EQ(hstore(tb, u"x", str_make(u"2")), 1);
    EXPECT_EQ(tb->filled, filled);
    EXPECT_TRUE(teq(str_2ptr(hfetch(tb, u"x")), u"2"));
    EXPECT_EQ(hstore(nullptr, u"x", nullptr), 0);
}

TEST(TqconvHash, LongKeysAndHighBytes) {
    htab *tb = table();
    std::set<std::u16string> keys;
    for (int len : {127, 128, 129, 1000, 5000}) {
        std::u16string k(size_t(len), u'a');
        k.back() = tchar(0xff);
        keys.insert(k);
        hstore(tb, k.c_str(), str_make(u"1"));
    }
    for (const auto &k : keys)
        EXPECT_NE(hfetch(tb, k.c_str()), nullptr);
}

TEST(TqconvStr, GrowsAndRecycles) {
    strobj *s = str_make(u"abc");
    for (int i = 0; i < 10000; i++)
        str_cat(s, u"xyz");
    EXPECT_EQ(str_len(s), 3u + 30000u);
    str_numset(s, 2.5);
    EXPECT_TRUE(teq(str_2ptr(s), u"2.5"));
    str_free(s);
    strobj *t = str_new(0);
    EXPECT_EQ(t, s);            // taken back from the free list
    EXPECT_EQ(str_len(t), 0u);
    str_sset(t, nullptr);
    EXPECT_TRUE(teq(str_2ptr(t), u""));
    EXPECT_TRUE(teq(str_2ptr(nullptr), u""));
    str_free(t);
}

TEST(TqconvStr, GetsJoinsContinuedLines) {
    const char text[] = "a = 1 + \\\n2\nlast";
    FILE *fp = fmemopen(const_cast<char *>(text), sizeof text - 1, "r");
    ASSERT_NE(fp, nullptr);
    strobj *s = str_new(80);
    line = 0;
    ASSERT_NE(str_gets(s, fp), nullptr);
    EXPECT_EQ(nar(s->text), "a = 1 + 2\n");
    EXPECT_EQ(line, 1);         // the joined line is counted
    ASSERT_NE(str_gets(s, fp), nullptr);
    EXPECT_EQ(nar(s->text), "last");
    EXPECT_EQ(str_gets(s, fp), nullptr);
    std::fclose(fp);
    str_free(s);
}

TEST(TqconvUtil, InstrAndCopies) {
    const tchar big[] = u"hello world";
    EXPECT_EQ(instr(big, u"world"), big + 6);
    EXPECT_EQ(instr(big, u""), big);
    EXPECT_EQ(instr(u"", u"x"), nullptr);
    EXPECT_EQ(instr(big, u"worlds"), nullptr);
    std::u16string to;
    const tchar *e = cpytill(to, u"a\\/b\\\\c/d", '/');
    EXPECT_EQ(nar(to.c_str()), "a/b\\\\c");
    EXPECT_EQ(*e, '/');
    e = cpy2(to, u"x$y\\\"z\"w", '"');
    EXPECT_EQ(nar(to.c_str()), "x\\$y\\\"z");
    EXPECT_EQ(*e, '"');
}

}  // namespace
