// String equality and ordering across byte and UTF-8 strings, and locale
// ordering through cached collation keys.
#include "tq_test.h"

#include <string>

namespace {

class SvCmp : public TqTest {};

SV *bytes(const std::string &s) { return Tarq_sv_2mortal(Tarq_newSVpvn(s.data(), s.size())); }
SV *utf8(const std::string &s)
{
    SV *sv = bytes(s);
    SvUTF8_on(sv);
    return sv;
}

TEST_F(SvCmp, BytesAndUtf8CompareAsCharacters)
{
    struct Case {
        SV *a, *b;
        bool eq;
        I32 cmp;
    } cases[] = {
        {bytes("\xE9"), utf8("\xC3\xA9"), true, 0},
        {utf8("\xC3\xA9"), bytes("\xE9"), true, 0},
        {utf8("\xC4\x80"), bytes("\xC4\x80"), false, 1},  // U+0100 vs the two bytes as U+00C4 U+0080
        {bytes(""), bytes("a"), false, -1},
        {nullptr, bytes(""), true, 0},
        {bytes("a"), nullptr, false, 1},
        {bytes("ab"), bytes("abc"), false, -1},
        {bytes("\x80"), bytes("\x7F"), false, 1},
        {bytes("b"), utf8("a\xC3\xA9"), false, 1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(c.eq, Tarq_sv_eq(c.a, c.b)) << (&c - cases);
        EXPECT_EQ(c.cmp, Tarq_sv_cmp(c.a, c.b)) << (&c - cases);
    }
    // under the bytes pragma the raw bytes are compared
    COP cop{};
    cop.hints = 0x8;
    const COP *saved = TQ_curcop;
    TQ_curcop = &cop;
    EXPECT_FALSE(Tarq_sv_eq(bytes("\xE9"), utf8("\xC3\xA9")));
    EXPECT_EQ(1, Tarq_sv_cmp(bytes("\xE9"), utf8("\xC3\xA9")));
    TQ_curcop = (COP *)saved;
}

TEST_F(SvCmp, LocaleOrderUsesCachedKeys)
{
    bool standard = TQ_collation_standard;
    TQ_collation_standard = false;
    SV *a = Tarq_newSVpvn("apple", 5), *b = Tarq_newSVpvn("banana", 6);
    EXPECT_EQ(-1, Tarq_sv_cmp_locale(a, b));
    EXPECT_EQ(1, Tarq_sv_cmp_locale(b, a));
    MAGIC *mg = Tarq_mg_find(a, 'o');
    ASSERT_NE(nullptr, mg);
    ASSERT_NE(nullptr, mg->mg_ptr);
    EXPECT_EQ(TQ_collation_ix, *(U32 *)mg->mg_ptr);
    // a changed value drops its key; a new collation generation makes keys stale
    Tarq_sv_setpvn(a, "cherry", 6);
    SvSETMAGIC(a);
    EXPECT_EQ(nullptr, mg->mg_ptr);
    EXPECT_EQ(1, Tarq_sv_cmp_locale(a, b));
    TQ_collation_ix++;
    STRLEN n;
    const char *k = Tarq_sv_collxfrm(b, &n);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(TQ_collation_ix, *(U32 *)Tarq_mg_find(b, 'o')->mg_ptr);
    EXPECT_EQ(0, Tarq_sv_cmp_locale(b, b));
    TQ_collation_ix--;
    TQ_collation_standard = standard;
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

} // namespace
