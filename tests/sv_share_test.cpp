// Values that share the strings of the shared key table: construction,
// counting, release and the private copy made before a write.
#include "tq_test.h"

#include <string>

namespace {

class SvShare : public TqTest {};

HEK *hek_of(SV *sv)
{
    return (HEK *)(SvPVX(sv) - HEK_BASESIZE);
}

TEST_F(SvShare, TwoValuesShareOneKey)
{
    SV *a = Tarq_newSVpvn_share("colour", 6, 0);
    SV *b = Tarq_newSVpvn_share("colour", 6, 0);
    EXPECT_EQ(SvPVX(a), SvPVX(b));
    EXPECT_EQ(0u, SvLEN(a));
    EXPECT_EQ(6u, SvCUR(a));
    EXPECT_EQ(SVf_READONLY | SVf_FAKE | SVf_POK | SVp_POK | SVt_PV, SvFLAGS(a));
    HEK *hek = hek_of(a);
    const size_t count = SHARED_HEK_REFCNT(hek);
    SV *c = Tarq_newSVhek(hek);
    EXPECT_EQ(SvPVX(a), SvPVX(c));
    EXPECT_EQ(count + 1, SHARED_HEK_REFCNT(hek));
    SvREFCNT_dec(c);
    EXPECT_EQ(count, SHARED_HEK_REFCNT(hek));
    SvREFCNT_dec(b);
    EXPECT_EQ(count - 1, SHARED_HEK_REFCNT(hek));
    SvREFCNT_dec(a);
}

TEST_F(SvShare, UTF8NamesAreDowngradedWhenTheyFit)
{
    SV *a = Tarq_newSVpvn_share("caf\xc3\xa9", -5, 0);
    EXPECT_EQ(4u, SvCUR(a));
    EXPECT_EQ(std::string("caf\xe9"), std::string(SvPVX(a), 4));
    EXPECT_FALSE(SvUTF8(a));
    // A key the table stored downgraded is given back as the UTF-8 it was
    // given as, in a copy.
    U32 hash;
    TARQ_HASH(hash, "caf\xe9", 4);
    HEK *down = Tarq_share_hek("caf\xc3\xa9", -5, hash);
    ASSERT_TRUE(HEK_WASUTF8(down));
    SV *k = Tarq_newSVhek(down);
    Tarq_unshare_hek(down);
    EXPECT_TRUE(SvUTF8(k));
    EXPECT_EQ(std::string("caf\xc3\xa9"), std::string(SvPVX(k), SvCUR(k)));
    EXPECT_NE(0u, SvLEN(k));
    SV *wide = Tarq_newSVpvn_share("\xe2\x82\xac", -3, 0);  // the euro sign stays UTF-8
    EXPECT_TRUE(SvUTF8(wide));
    EXPECT_EQ(3u, SvCUR(wide));
    for (SV *sv : {a, k, wide})
        SvREFCNT_dec(sv);
}

TEST_F(SvShare, WritingMakesAPrivateCopy)
{
    SV *a = Tarq_newSVpvn_share("shared", 6, 0);
    SV *b = Tarq_newSVpvn_share("shared", 6, 0);
    HEK *hek = hek_of(a);
    const size_t count = SHARED_HEK_REFCNT(hek);
    Tarq_sv_catpvn_flags(a, "!", 1, 0);
    EXPECT_EQ("shared!", std::string(SvPVX(a), SvCUR(a)));
    EXPECT_FALSE(SvREADONLY(a) || SvFAKE(a));
    EXPECT_NE(0u, SvLEN(a));
    EXPECT_EQ(count - 1, SHARED_HEK_REFCNT(hek));
    EXPECT_EQ("shared", std::string(SvPVX(b), SvCUR(b)));
    // Read as a number, a shared string is copied first too.
    SV *n = Tarq_newSVpvn_share("17", 2, 0);
    EXPECT_EQ(17, SvIV(n));
    EXPECT_FALSE(SvFAKE(n));
    for (SV *sv : {a, b, n})
        SvREFCNT_dec(sv);
}

TEST_F(SvShare, KeysOfValuesAndNull)
{
    SV *undef = Tarq_newSVhek(nullptr);
    EXPECT_FALSE(SvOK(undef));
    SvREFCNT_dec(undef);
}

}  // namespace

namespace {

TEST_F(SvShare, MortalCopiesShareTheKeyAndPlainCopiesDoNot)
{
    SV *key = Tarq_newSVpvn_share("field", 5, 0);
    HEK *hek = hek_of(key);
    const size_t count = SHARED_HEK_REFCNT(hek);
    SV *m = Tarq_sv_mortalcopy(key);
    EXPECT_EQ(SvPVX(key), SvPVX(m));
    EXPECT_EQ(count + 1, SHARED_HEK_REFCNT(hek));
    EXPECT_TRUE(SvTEMP(m) && SvPOK(m));
    SV *c = Tarq_newSVsv(key);
    EXPECT_NE(SvPVX(key), SvPVX(c));
    EXPECT_EQ(count + 1, SHARED_HEK_REFCNT(hek));
    // A write to the sharing copy makes it private.
    Tarq_sv_catpvn_flags(m, "s", 1, 0);
    EXPECT_EQ(count, SHARED_HEK_REFCNT(hek));
    EXPECT_STREQ("fields", SvPVX(m));
    SvREFCNT_dec(c);
    SvREFCNT_dec(key);
}

}  // namespace
