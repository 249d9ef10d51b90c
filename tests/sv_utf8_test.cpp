// UTF-8 strings in values: upgrade and downgrade, decode, character
// lengths, and offset translation through the position cache (checked
// against full scans in the cache's self-checking mode).
#include "tq_test.h"

#include <string>
#include <vector>

namespace {

// Checks how values move between bytes and UTF-8, and how byte offsets relate to character
// offsets. Strings are spelled out as bytes, SvUTF8 is switched on where they are meant as
// characters, and then bytes, flag and returned count are compared. Lengths and positions are
// remembered in magic of type 'w' on the value, and the global TQ_utf8cache controls that caching.
// Tests that change this global save it first and put it back at the end, because later lookups
// depend on it.
class SvUtf8 : public TqTest {};

std::string str(SV *sv) { return std::string(SvPVX(sv), SvCUR(sv)); }

TEST_F(SvUtf8, UpgradeConvertsHighBytesOnly)
{
    SV *a = Tarq_newSVpvn("abc", 3);
    EXPECT_EQ(3u, Tarq_sv_utf8_upgrade_flags_grow(a, SV_GMAGIC, 0));
    EXPECT_TRUE(SvUTF8(a));
    EXPECT_EQ("abc", str(a));
    SV *b = Tarq_newSVpvn("caf\xE9", 4);
    // The result is the new byte length. 0xE9 becomes the two bytes C3 A9, so 4 bytes turn into 5.
    EXPECT_EQ(5u, Tarq_sv_utf8_upgrade_flags_grow(b, SV_GMAGIC, 0));
    EXPECT_EQ("caf\xC3\xA9", str(b));
    // in place when there is room, with a fresh buffer otherwise
    SV *c = Tarq_newSVpvn("\xFF\x80x", 3);
    // Both high bytes double, giving 5 bytes and a NUL. 64 bytes hold that easily, so the pointer
    // must not change.
    Tarq_sv_grow(c, 64);
    char *before = SvPVX(c);
    Tarq_sv_utf8_upgrade_flags_grow(c, SV_GMAGIC, 0);
    EXPECT_EQ(before, SvPVX(c));
    EXPECT_EQ("\xC3\xBF\xC2\x80x", str(c));
    SV *e = Tarq_newSVpvn("", 0);
    // The last argument asks for spare room, which is granted even when there is nothing to
    // convert.
    EXPECT_EQ(0u, Tarq_sv_utf8_upgrade_flags_grow(e, SV_GMAGIC, 10));
    EXPECT_GE(SvLEN(e), 10u);
    EXPECT_TRUE(SvUTF8(e));
    // a read-only number is stringified, not refused
    SV *n = Tarq_newSViv(42);
    SvREADONLY_on(n);
    EXPECT_EQ(0, tq_catch([n] { Tarq_sv_utf8_upgrade_flags_grow(n, SV_GMAGIC, 0); }));
    for (SV *sv : {a, b, c, e})
        SvREFCNT_dec(sv);
    SvREADONLY_off(n);
    SvREFCNT_dec(n);
}

TEST_F(SvUtf8, DowngradeAndDecode)
{
    SV *wide = Tarq_newSVpvn("a\xC4\x80", 3);
    SvUTF8_on(wide);
    // U+0100 does not fit in one byte. With true as second argument the failure is only reported
    // and the value stays flagged; with false the same call dies.
    EXPECT_FALSE(Tarq_sv_utf8_downgrade(wide, true));
    EXPECT_TRUE(SvUTF8(wide));
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([wide] { Tarq_sv_utf8_downgrade(wide, false); }, &err));
    EXPECT_NE(std::string::npos, err.find("Wide character")) << err;
    SV *latin = Tarq_newSVpvn("\xC3\xA9", 2);
    SvUTF8_on(latin);
    EXPECT_TRUE(Tarq_sv_utf8_downgrade(latin, false));
    EXPECT_EQ("\xE9", str(latin));
    EXPECT_FALSE(SvUTF8(latin));

    // C3 announces a second byte, but "(" is not a continuation byte, so decoding fails and the
    // flag stays off.
    SV *bad = Tarq_newSVpvn("\xC3(", 2);
    EXPECT_FALSE(Tarq_sv_utf8_decode(bad));
    EXPECT_FALSE(SvUTF8(bad));
    SV *ascii = Tarq_newSVpvn("plain", 5);
    // Pure ASCII decodes successfully without the flag, since its bytes read the same either way.
    // Only a multi-byte character, as in the next value, turns it on.
    EXPECT_TRUE(Tarq_sv_utf8_decode(ascii));
    EXPECT_FALSE(SvUTF8(ascii));
    SV *good = Tarq_newSVpvn("\xE2\x98\xBA", 3);
    EXPECT_TRUE(Tarq_sv_utf8_decode(good));
    EXPECT_TRUE(SvUTF8(good));
    // Encoding turns characters into their UTF-8 bytes. The buffer already holds those, so only
    // the flag is dropped.
    Tarq_sv_utf8_encode(good);
    EXPECT_FALSE(SvUTF8(good));
    EXPECT_EQ("\xE2\x98\xBA", str(good));
    for (SV *sv : {wide, latin, bad, ascii, good})
        SvREFCNT_dec(sv);
}

TEST_F(SvUtf8, LengthIsCachedUntilSetMagic)
{
    SV *sv = Tarq_newSVpvn("\xC3\xA9\xC3\xA9\xC3\xA9", 6);
    SvUTF8_on(sv);
    EXPECT_EQ(3u, Tarq_sv_len_utf8(sv));
    EXPECT_EQ(6u, Tarq_sv_len(sv));
    MAGIC *mg = Tarq_mg_find(sv, 'w');
    ASSERT_NE(nullptr, mg);
    EXPECT_EQ(3, mg->mg_len);
    // Byte 4 follows two 2-byte characters, so it converts to 2. This first offset lookup also
    // creates the position table in mg_ptr.
    I32 off = 4;
    Tarq_sv_pos_b2u(sv, &off);
    EXPECT_EQ(2, off);
    ASSERT_NE(nullptr, mg->mg_ptr);
    // Set magic signals a change of the string, so the cached answers must go. The magic itself
    // stays attached, with -1 for an unknown length and no position table.
    SvSETMAGIC(sv);
    EXPECT_EQ(nullptr, mg->mg_ptr);
    EXPECT_EQ(-1, mg->mg_len);
    // the byte length converts to the character length; beyond it dies
    off = 6;
    Tarq_sv_pos_b2u(sv, &off);
    EXPECT_EQ(3, off);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr(
                     [sv] {
                         I32 o = 7;
                         Tarq_sv_pos_b2u(sv, &o);
                     },
                     &err));
    EXPECT_NE(std::string::npos, err.find("panic: sv_pos_b2u: bad byte offset")) << err;
    SvREFCNT_dec(sv);

    I8 saved = TQ_utf8cache;
    TQ_utf8cache = 0;
    SV *off_cache = Tarq_newSVpvn("\xC3\xA9z", 3);
    SvUTF8_on(off_cache);
    EXPECT_EQ(2u, Tarq_sv_len_utf8(off_cache));
    // Types below SVt_PVMG cannot carry magic, so they are not searched at all.
    EXPECT_EQ(nullptr, SvTYPE(off_cache) >= SVt_PVMG ? Tarq_mg_find(off_cache, 'w') : nullptr);
    TQ_utf8cache = saved;
    SvREFCNT_dec(off_cache);
}

// A long string of mixed one- to four-byte characters, looked up at many
// offsets in both directions with every answer checked by a full scan.
TEST_F(SvUtf8, PositionCacheAgreesWithScans)
{
    std::string text;
    std::vector<size_t> starts;
    const char *chars[] = {"a", "\xC3\xA9", "\xE2\x98\xBA", "\xF0\x9F\x98\x80"};
    for (int i = 0; i < 3000; i++) {
        starts.push_back(text.size());
        // Multiplying by 7 steps through all four widths, starting with 1, 4, 3 and 2 bytes, and i
        // / 13 shifts the pattern every 13 characters so that it does not simply repeat.
        text += chars[(i * 7 + i / 13) % 4];
    }
    // The end position is stored too: starts[3000] is the byte length, so an offset at the very
    // end can be tested and differences need no special case.
    starts.push_back(text.size());
    SV *sv = Tarq_newSVpvn(text.data(), text.size());
    SvUTF8_on(sv);
    I8 saved = TQ_utf8cache;
    TQ_utf8cache = -1;
    unsigned seed = 7;
    for (int k = 0; k < 2000; k++) {
        // A fixed seed gives the same offsets in each run, so a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        size_t u = (seed >> 8) % (starts.size());
        STRLEN len = (seed >> 4) % 50;
        if (u + len >= starts.size())
            len = 0;
        // Goes in as a count of characters and comes back as a count of bytes, both measured from
        // u.
        STRLEN got_len = len;
        STRLEN b = 0;
        ASSERT_EQ(0, tq_catch([&] { b = Tarq_sv_pos_u2b_flags(sv, u, &got_len, 0); }));
        ASSERT_EQ(starts[u], b) << u;
        ASSERT_EQ(starts[u + len] - starts[u], got_len);
        I32 back = (I32)starts[u];
        // The opposite conversion of the same position has to return u. Running it in tq_catch
        // reports a death inside the lookup as a test failure.
        ASSERT_EQ(0, tq_catch([&] { Tarq_sv_pos_b2u(sv, &back); }));
        ASSERT_EQ((I32)u, back);
        if (k == 1000)
            Tarq_sv_len_utf8(sv);  // the known length joins the starting points
    }
    // two far-apart lookups leave both pairs, the later one upper
    SvSETMAGIC(sv);
    Tarq_sv_pos_u2b_flags(sv, 10, NULL, 0);
    Tarq_sv_pos_u2b_flags(sv, 1000, NULL, 0);
    // The table is four U32 values: character and byte offset of the upper pair, then the same for
    // the lower pair.
    const U32 *c = (const U32 *)Tarq_mg_find(sv, 'w')->mg_ptr;
    EXPECT_EQ(1000u, c[0]);
    EXPECT_EQ(starts[1000], c[1]);
    EXPECT_EQ(10u, c[2]);
    EXPECT_EQ(starts[10], c[3]);
    TQ_utf8cache = saved;
    SvREFCNT_dec(sv);
}

} // namespace
