// The UTF-8 codec: the 1- to 7-byte forms, saturation of values above 32
// bits, and decoding that reports malformed and truncated sequences.
#include "tq_test.h"

#include <string>

namespace {

// The code points straddle the length limits: 0x7F is the last 1-byte value and 0x80 the first
// 2-byte one, 0x7FFFFFFF the last of 6 bytes and 0x80000000 the first of 7.
TEST(Utf8Codec, EncodeLengthsAndRoundTrip)
{
    const struct {
        UV cp;
        size_t len;
    } cases[] = {{0, 1},          {0x7F, 1},        {0x80, 2},         {0xE9, 2},       {0x7FF, 2},
                 {0x800, 3},      {0x20AC, 3},      {0xFFFF, 3},       {0x10000, 4},    {0x1FFFFF, 4},
                 {0x200000, 5},   {0x3FFFFFF, 5},   {0x4000000, 6},    {0x7FFFFFFF, 6}, {0x80000000, 7},
                 {0xFFFFFFFF, 7}};
    for (const auto &c : cases) {
        U8 buf[16];
        U8 *e = Tarq_uvuni_to_utf8_flags(buf, c.cp, 0);
        ASSERT_EQ(c.len, (size_t)(e - buf)) << std::hex << c.cp;
        EXPECT_EQ(c.len, (size_t)UTF8SKIP(buf)) << std::hex << c.cp;
        STRLEN len = 0;
        // Both flags are needed: by default the decoder refuses 0xFFFF and the 0xFE start byte of
        // the 7-byte form.
        EXPECT_EQ(c.cp, Tarq_utf8n_to_uvuni(buf, (STRLEN)(e - buf), &len, UTF8_ACCEPT_FFFF | UTF8_ACCEPT_FE_FF)) << std::hex << c.cp;
        EXPECT_EQ(c.len, len);
    }
    // beyond 32 bits: written as 0xFFFFFFFF, in the 7-byte form
    U8 buf[16];
    U8 *e = Tarq_uvuni_to_utf8_flags(buf, (UV)0xFFFFFFFFFFull, 0);
    EXPECT_EQ(7, e - buf);
    EXPECT_EQ(0xFFFFFFFFu, Tarq_utf8_to_uvchr(buf, NULL));
}

TEST(Utf8Codec, MalformedAndTruncated)
{
    const std::string cases[] = {
        "\x80", "\xbf", "\xff", "\xc3", "\xc3(", "\xe2\x82", "\xe2(\xac", "\xfe\x80\x80\x80\x80\x80",
    };
    for (const auto &c : cases) {
        STRLEN len = 0;
        // The value 0 is also what a NUL byte decodes to, so under UTF8_QUIET_CHECK only the
        // length of -1 tells a refusal.
        EXPECT_EQ(0u, Tarq_utf8n_to_uvuni((const U8 *)c.data(), c.size(), &len, UTF8_QUIET_CHECK));
        EXPECT_EQ((STRLEN)-1, len) << c.size();
        EXPECT_FALSE(Tarq_is_utf8_string((const U8 *)c.data(), c.size()));
    }
    EXPECT_TRUE(Tarq_is_utf8_string((const U8 *)"a\xc3\xa9\xe2\x82\xac", 6));
}

TEST(Utf8Codec, BytesToUtf8)
{
    U8 *out = nullptr;
    STRLEN len = 3;
    U8 **op = &out;
    STRLEN *lp = &len;
    // len goes in as 3 source bytes and comes back as 5, for 0xE9 and 0xFF take two bytes each.
    ASSERT_EQ(0, tq_catch([op, lp] { *op = Tarq_bytes_to_utf8((const U8 *)"a\xe9\xff", lp); }));
    EXPECT_EQ(std::string("a\xc3\xa9\xc3\xbf"), std::string((char *)out, len));
    EXPECT_EQ(0, out[len]);
    Tarq_safesysfree(out);
}

TEST(Utf8Codec, FoldingOfLatin1)
{
    const struct {
        UV c;
        // Folding can change the length or leave Latin-1: 0xDF becomes the two letters "ss" and
        // 0xB5 becomes U+03BC, while 0xD7 has no case and is only encoded.
        const char *fold;
    } cases[] = {{'A', "a"}, {'z', "z"}, {0xC9, "\xc3\xa9"}, {0xD7, "\xc3\x97"}, {0xDF, "ss"}, {0xB5, "\xce\xbc"}};
    for (const auto &c : cases) {
        U8 buf[UTF8_MAXBYTES_CASE + 1];
        STRLEN len = 0;
        Tarq_to_uni_fold(c.c, buf, &len);
        EXPECT_EQ(std::string(c.fold), std::string((char *)buf, len)) << std::hex << c.c;
    }
}

} // namespace
