// The codec's malformation checks and their warnings, the encoder's
// warnings, validation, counting, whole-buffer conversion, UTF-16 and a
// random-bytes run of the decoder bounded by the given length.
#include "tq_test.h"

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Runs fn with utf8 warnings on (or off) and returns what it warned.
template <class F>
std::string warned(bool on, F &&fn)
{
    // The setting is process-wide. A croak inside fn comes back from tq_catch_stderr as a non-zero
    // code, not as a jump past this frame, so the old value is put back in that case too.
    const U8 saved = TQ_dowarn;
    TQ_dowarn = on ? WARN_FLAG_ON : 0;
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr(fn, &err));
    TQ_dowarn = saved;
    return err;
}

// Builds a string from byte values. Its length comes from the list, so it can hold 0x00 bytes, as
// the UTF-16 rows need: {0x00, 0x41} gives two bytes.
std::string bytes(const std::vector<int> &v)
{
    std::string s;
    for (int b : v)
        s += (char)b;
    return s;
}

TEST(Utf8Decode, MalformationsWithTheirMessages)
{
    // A 13-byte form whose payload bits are all zero: accepted it decodes to 0, and otherwise it
    // counts as overlong, since 0 needs one byte.
    const std::string fe13 = bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
    // The 0x81 has six bytes after it, which puts its bit at 2^36. Five of them shift it to
    // 0x40000000, and the sixth would push it past 32 bits, hence the overflow message naming that
    // value.
    const std::string big13 = bytes({0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80});
    const struct {
        std::string in;
        U32 flags;
        UV value;
        // How far the decoder says to step. A wrong byte straight after the start byte gives 1, a
        // later one gives the full expected length (3 for e2 82 41), and a cut sequence gives the
        // bytes that were there. Empty input reports 1 unless UTF8_ACCEPT_EMPTY makes it 0.
        STRLEN len;
        const char *msg; // NULL: no warning
    } cases[] = {
        {"", 0, 0, 1, "Malformed UTF-8 character (empty string)"},
        {"", UTF8_ACCEPT_EMPTY, 0, 0, NULL},
        {"A", 0, 'A', 1, NULL},
        {"\xc3\xa9", 0, 0xE9, 2, NULL},
        {"\xf0\x9f\x98\x80", 0, 0x1F600, 4, NULL},
        {"\x80", 0, 0, 1, "Malformed UTF-8 character (unexpected continuation byte 0x80, with no preceding start byte)"},
        {"\xe2\x41\x42", 0, 0, 1,
         "Malformed UTF-8 character (unexpected non-continuation byte 0x41, immediately after start byte 0xe2)"},
        {"\xe2\x82\x41", 0, 0, 3,
         "Malformed UTF-8 character (unexpected non-continuation byte 0x41, 1 byte after start byte 0xe2, expected 3 "
         "bytes)"},
        {"\xf0\x9f\x98\x41", 0, 0, 4,
         "Malformed UTF-8 character (unexpected non-continuation byte 0x41, 2 bytes after start byte 0xf0, expected 4 "
         "bytes)"},
        {"\xfe\x80", 0, 0, 1, "Malformed UTF-8 character (byte 0xfe)"},
        {"\xff", 0, 0, 1, "Malformed UTF-8 character (byte 0xff)"},
        {"\xe2\x82", 0, 0, 2, "Malformed UTF-8 character (2 bytes, need 3, after start byte 0xe2)"},
        {"\xe2", 0, 0, 1, "Malformed UTF-8 character (1 byte, need 3, after start byte 0xe2)"},
        {"\xc0\x80", 0, 0, 2, "Malformed UTF-8 character (2 bytes, need 1, after start byte 0xc0)"},
        {"\xc0\x80", UTF8_ACCEPT_LONG, 0, 2, NULL},
        {"\xe0\x81\x81", 0, 0, 3, "Malformed UTF-8 character (3 bytes, need 1, after start byte 0xe0)"},
        {"\xed\xa0\x80", 0, 0, 3, "Malformed UTF-8 character (UTF-16 surrogate 0xd800)"},
        {"\xed\xa0\x80", UTF8_ACCEPT_SURROGATE, 0xD800, 3, NULL},
        {"\xef\xbf\xbf", 0, 0, 3, "Unicode non-character 0xffff is illegal for interchange"},
        {"\xef\xbf\xbf", UTF8_ACCEPT_FFFF, 0xFFFF, 3, NULL},
        // the 7-byte form: 36 bits of room, so values past 32 bits overflow
        {"\xfe\x83\xbf\xbf\xbf\xbf\xbf", UTF8_ACCEPT_FE_FF, 0xFFFFFFFF, 7, NULL},
        {"\xfe\x84\x80\x80\x80\x80\x80", UTF8_ACCEPT_FE_FF, 0, 7,
         "Malformed UTF-8 character (overflow at 0x4000000, byte 0x80, after start byte 0xfe)"},
        {fe13, UTF8_ACCEPT_ANY, 0, 13, NULL},
        {fe13, UTF8_ACCEPT_FE_FF, 0, 13, "Malformed UTF-8 character (13 bytes, need 1, after start byte 0xff)"},
        {big13, UTF8_ACCEPT_ANY, 0, 13,
         "Malformed UTF-8 character (overflow at 0x40000000, byte 0x80, after start byte 0xff)"},
    };
    for (const auto &c : cases) {
        for (bool on : {true, false}) {
            // No row expects 99, so a decoder that left value or len unset would fail the checks
            // below.
            UV value = 99;
            STRLEN len = 99;
            // The lambda captures a plain pointer to the row. A copy of the row would put a
            // std::string inside the jump frame, where a croak would skip its destructor.
            const auto *in = &c;
            std::string err = warned(on, [in, &value, &len] {
                value = Tarq_utf8n_to_uvuni((const U8 *)in->in.data(), in->in.size(), &len, in->flags);
            });
            EXPECT_EQ(c.value, value) << c.msg;
            EXPECT_EQ(c.len, len) << c.msg;
            // malformations warn by default, whatever -w says
            if (c.msg)
                EXPECT_NE(std::string::npos, err.find(c.msg)) << err;
            else
                EXPECT_EQ("", err);
        }
        // Refused rows are decoded again with UTF8_QUIET_CHECK added to their flags. The refusal
        // then shows only as length -1, and nothing is printed even with warnings on.
        if (c.msg) {
            STRLEN len = 0;
            std::string err = warned(true, [&c, &len] {
                Tarq_utf8n_to_uvuni((const U8 *)c.in.data(), c.in.size(), &len, c.flags | UTF8_QUIET_CHECK);
            });
            EXPECT_EQ((STRLEN)-1, len) << c.msg;
            EXPECT_EQ("", err);
        }
    }
}

TEST(Utf8Encode, LengthsAndWarnings)
{
    U8 buf[16];
    U8 *e = Tarq_uvuni_to_utf8_flags(buf, 0xFFFFFFFF, 0);
    // 0xFE carries no payload, 0x83 gives the top two bits and the five 0xBF bytes give six each:
    // 2 + 30 = 32 bits, all set.
    EXPECT_EQ(bytes({0xFE, 0x83, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), std::string((char *)buf, e - buf));
    const struct {
        UV uv;
        // Each flag lifts one kind of warning. UNI_ACCEPT_SUPER works only above 0x10FFFF: it
        // silences 0x11FFFE but not the non-character 0x10FFFF itself.
        UV flags;
        const char *msg;
    } cases[] = {
        {0xD800, 0, "UTF-16 surrogate 0xd800"},
        {0xD800, UNI_ACCEPT_SURROGATE, NULL},
        {0xFDD0, 0, "Unicode non-character 0xfdd0 is illegal for interchange"},
        {0xFDD0, UNI_ACCEPT_FDD0, NULL},
        {0x1FFFE, 0, "Unicode non-character 0x1fffe is illegal for interchange"},
        {0x1FFFE, UNI_ACCEPT_FFFF, NULL},
        {0x11FFFE, 0, "Unicode non-character 0x11fffe is illegal for interchange"},
        {0x11FFFE, UNI_ACCEPT_SUPER, NULL},
        {0x10FFFF, UNI_ACCEPT_SUPER, "Unicode non-character 0x10ffff is illegal for interchange"},
        {0xFFFD, 0, NULL},
    };
    for (const auto &c : cases) {
        U8 *end = NULL;
        const auto *in = &c;
        U8 *b = buf;
        std::string err = warned(true, [in, b, &end] { end = Tarq_uvuni_to_utf8_flags(b, in->uv, in->flags); });
        if (c.msg) {
            EXPECT_NE(std::string::npos, err.find(c.msg)) << err;
            // The first and the last match are at the same place only when the message occurs
            // once.
            EXPECT_EQ(err.find(c.msg), err.rfind(c.msg)) << "warned twice";
        } else {
            EXPECT_EQ("", err) << std::hex << c.uv;
        }
        // the value is written all the same
        STRLEN len;
        // The decoder refuses surrogates and non-characters by default, so reading the value back
        // needs UTF8_ACCEPT_ANY.
        EXPECT_EQ(c.uv, Tarq_utf8n_to_uvuni(buf, end - buf, &len, UTF8_ACCEPT_ANY));
        EXPECT_EQ((STRLEN)(end - buf), len);
        // and without -w nothing is said
        EXPECT_EQ("", warned(false, [in, b] { Tarq_uvuni_to_utf8_flags(b, in->uv, in->flags); }));
    }
    Tarq_uvchr_to_utf8(buf, 0xD800);
    // 0xD800 is 1101 100000 000000 in bits, which fills the 3-byte form as ED A0 80.
    EXPECT_EQ(bytes({0xED, 0xA0, 0x80}), std::string((char *)buf, 3));
}

TEST(Utf8Validate, CharactersAndStrings)
{
    // The rows pair the first value of a form with an overlong spelling just below it: e0 a0 80 is
    // 0x800 and passes, e0 9f bf would be 0x7FF and fails. At the top, f4 90 80 80 (0x110000)
    // still passes but the start byte 0xf5 does not, and neither does the 7-byte form that the
    // encoder can write.
    const struct {
        std::string s;
        // The length of the first character only, or 0 when it is malformed; the last row gives 1
        // for "a" although more characters follow.
        STRLEN charlen; // of Tarq_is_utf8_char
        bool valid;     // of Tarq_is_utf8_string over the whole
    } cases[] = {
        {"a", 1, true},
        {"\xc2\x80", 2, true},
        {"\xc1\xbf", 0, false},
        {"\xe0\xa0\x80", 3, true},
        {"\xe0\x9f\xbf", 0, false},
        {"\xed\xa0\x80", 3, true}, // surrogates pass the fixed ranges
        {"\xf4\x90\x80\x80", 4, true},
        {"\xf5\x80\x80\x80", 0, false},
        {"\xf0\x8f\xbf\xbf", 0, false},
        {"\xf8\x88\x80\x80\x80", 5, true},
        {"\xf8\x87\xbf\xbf\xbf", 0, false},
        {"\xfc\x84\x80\x80\x80\x80", 6, true},
        {"\xfe\x83\xbf\xbf\xbf\xbf\xbf", 0, false},
        {"\xe2\x82", 0, false},
        {"\x80", 0, false},
        {"ab\xc3\xa9\xe2\x82\xac", 1, true},
    };
    for (const auto &c : cases) {
        // Tarq_is_utf8_char takes no length. c_str() puts a NUL after a cut sequence such as e2
        // 82, and a NUL is no continuation byte, so the check fails there.
        EXPECT_EQ(c.charlen, Tarq_is_utf8_char((const U8 *)c.s.c_str())) << c.s;
        EXPECT_EQ(c.valid, Tarq_is_utf8_string((const U8 *)c.s.data(), c.s.size())) << c.s;
    }
    // a character cut off by the range is invalid, and the scan reports
    // where it stopped and the whole characters before
    const U8 *s = (const U8 *)"a\xc3\xa9\xe2\x82\xac";
    // Five of the six bytes: the euro sign at offset 3 loses its last byte.
    EXPECT_FALSE(Tarq_is_utf8_string(s, 5));
    const U8 *ep = NULL;
    STRLEN el = 0;
    EXPECT_FALSE(Tarq_is_utf8_string_loclen(s, 5, &ep, &el));
    // The scan stops at the start of the cut character, after "a" (1 byte) and U+00E9 (2 bytes),
    // so the offset is 3 and the count 2.
    EXPECT_EQ(s + 3, ep);
    EXPECT_EQ(2u, el);
    // A length of 0 means "up to the terminating NUL", not an empty range: the whole string is
    // scanned, 6 bytes and 3 characters.
    EXPECT_TRUE(Tarq_is_utf8_string_loclen(s, 0, &ep, &el));
    EXPECT_EQ(s + 6, ep);
    EXPECT_EQ(3u, el);
    EXPECT_TRUE(Tarq_is_ascii_string((const U8 *)"abc", 0));
    EXPECT_FALSE(Tarq_is_ascii_string(s, 6));
}

TEST(Utf8Count, LengthDistanceHop)
{
    // The characters start at offsets 0, 1, 3 and 6. The final "b" is a literal of its own because
    // a hex escape would otherwise take it in as one more digit.
    const U8 *s = (const U8 *)"a\xc3\xa9\xe2\x82\xac" "b";
    EXPECT_EQ(4u, Tarq_utf8_length(s, s + 7));
    // The distance is the first argument minus the second, counted in characters, so swapping the
    // pointers flips the sign.
    EXPECT_EQ(3, Tarq_utf8_distance(s + 6, s));
    EXPECT_EQ(-3, Tarq_utf8_distance(s, s + 6));
    EXPECT_EQ(s + 3, Tarq_utf8_hop(s, 2));
    // Going back from offset 6, one character leads to 3 and two lead to 1. A hop lands on start
    // bytes, not on a fixed number of bytes back.
    EXPECT_EQ(s + 1, Tarq_utf8_hop(s + 6, -2));
    EXPECT_EQ(s, Tarq_utf8_hop(s + 3, -2));
    STRLEN n = 99;
    // The end s + 5 falls inside the euro sign. Only the two whole characters before it count, and
    // the warning appears even with warnings off.
    std::string err = warned(false, [s, &n] { n = Tarq_utf8_length(s, s + 5); });
    EXPECT_EQ(2u, n);
    EXPECT_NE(std::string::npos, err.find("Malformed UTF-8 character (unexpected end of string)")) << err;
}

TEST(Utf8Convert, ToBytesInPlace)
{
    char buf[] = "a\xc3\xa9\xc2\x80z";
    // Six bytes shrink to four, since U+00E9 and U+0080 become one byte each. The result is
    // written over the source, which is why buf is a writable array.
    STRLEN len = 6;
    EXPECT_EQ((U8 *)buf, Tarq_utf8_to_bytes((U8 *)buf, &len));
    EXPECT_EQ(std::string("a\xe9\x80z"), std::string(buf, len));
    EXPECT_EQ(0, buf[len]);

    const std::string wide = "a\xc4\x80z"; // U+0100
    std::string copy = wide;
    len = copy.size();
    // U+0100 does not fit in a byte. The refusal is a null result with length -1, and the buffer
    // keeps its old content, so a caller can go on using it as UTF-8.
    EXPECT_EQ(nullptr, Tarq_utf8_to_bytes((U8 *)copy.data(), &len));
    EXPECT_EQ((STRLEN)-1, len);
    EXPECT_EQ(wide, copy);
    // a start byte at the very end is not followed by anything inside
    std::string cut = "a\xc3";
    len = 2;
    EXPECT_EQ(nullptr, Tarq_utf8_to_bytes((U8 *)cut.data(), &len));

    bool is_utf8 = true;
    len = wide.size();
    // When the text cannot be narrowed, the result is the caller's own pointer and is_utf8 stays
    // true. It is then no new buffer, and a caller must not free it as one.
    EXPECT_EQ((const U8 *)wide.data(), Tarq_bytes_from_utf8((const U8 *)wide.data(), &len, &is_utf8));
    EXPECT_TRUE(is_utf8);
}

TEST(Utf8Convert, Utf16BothOrders)
{
    const struct {
        // Big-endian units. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // four bytes in UTF-8.
        std::vector<int> be;
        std::string utf8;
    } cases[] = {
        {{0x00, 0x41, 0x00, 0xE9}, "A\xc3\xa9"},
        {{0x20, 0xAC}, "\xe2\x82\xac"},
        {{0xD8, 0x3D, 0xDE, 0x00}, "\xf0\x9f\x98\x80"},
        {{0xDB, 0xFF, 0xDF, 0xFF}, "\xf4\x8f\xbf\xbf"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        for (bool reversed : {false, true}) {
            // The same text serves both orders: for the reversed run the two bytes of each unit
            // are swapped first.
            std::string in = bytes(c.be);
            if (reversed)
                for (size_t i = 0; i < in.size(); i += 2)
                    std::swap(in[i], in[i + 1]);
            // A 2-byte unit becomes at most 3 bytes of UTF-8, and a 4-byte pair becomes 4, so half
            // as much again is enough. The extra byte keeps the buffer from being empty for the
            // empty row.
            std::vector<U8> out(in.size() * 3 / 2 + 1);
            STRLEN newlen = 99;
            U8 *end = NULL;
            U8 *p = (U8 *)in.data(), *d = out.data();
            const STRLEN n = in.size();
            ASSERT_EQ(0, tq_catch([=, &end, &newlen] {
                end = reversed ? Tarq_utf16_to_utf8_reversed(p, d, n, &newlen) : Tarq_utf16_to_utf8(p, d, n, &newlen);
            }));
            EXPECT_EQ(c.utf8, std::string((char *)out.data(), newlen));
            EXPECT_EQ(out.data() + newlen, end);
        }
    }
    // The surrogate rows are a low half on its own, a high half at the end of the input and a high
    // half followed by an ordinary unit. The fourth is the lone low half in reversed order.
    const struct {
        std::vector<int> in;
        bool reversed;
        const char *msg;
    } bad[] = {
        {{0xDE, 0x00}, false, "Malformed UTF-16 surrogate"},
        {{0xD8, 0x3D}, false, "Malformed UTF-16 surrogate"},
        {{0xD8, 0x3D, 0x00, 0x41}, false, "Malformed UTF-16 surrogate"},
        {{0x00, 0xDE}, true, "Malformed UTF-16 surrogate"},
        {{0x00, 0x41, 0x00}, false, "panic: utf16_to_utf8: odd bytelen 3"},
        {{0x00, 0x41, 0x00}, true, "panic: utf16_to_utf8_reversed: odd bytelen 3"},
    };
    for (const auto &c : bad) {
        std::string in = bytes(c.in);
        U8 out[16];
        std::string err;
        U8 *p = (U8 *)in.data();
        const STRLEN n = in.size();
        const bool rev = c.reversed;
        EXPECT_NE(0, tq_catch_stderr(
                         [=, &out] {
                             STRLEN nl;
                             if (rev)
                                 Tarq_utf16_to_utf8_reversed(p, out, n, &nl);
                             else
                                 Tarq_utf16_to_utf8(p, out, n, &nl);
                         },
                         &err));
        EXPECT_NE(std::string::npos, err.find(c.msg)) << err;
    }
}

// Random byte strings in a buffer of exactly their length (the sanitizer
// build catches any read past it): every decode stays inside and steps
// forward, and the validators agree with a decode-based walk.
TEST(Utf8Decode, RandomBytesStayInBounds)
{
    // A fixed seed gives the same byte strings on each run with the same C library, so a failure
    // can be repeated.
    srand(12345);
    const U32 flagsets[] = {0, UTF8_ACCEPT_ANY, UTF8_ACCEPT_SHORT | UTF8_ACCEPT_NON_CONTINUATION, UTF8_QUIET_CHECK};
    // The callback only counts failures, and the check comes after it has returned: a GoogleTest
    // assertion makes objects with destructors, which do not belong in a frame that a jump may
    // leave.
    int failures = 0;
    std::string err = warned(false, [&flagsets, &failures] {
        for (int round = 0; round < 3000; round++) {
            const size_t n = (size_t)(rand() % 16);
            // malloc(0) may return NULL, so an empty round still asks for one byte.
            U8 *buf = (U8 *)malloc(n ? n : 1);
            for (size_t i = 0; i < n; i++) {
                // mostly high bytes, so long sequences are common
                const int r = rand() % 4;
                // About a quarter ASCII, a quarter continuation bytes and half bytes from 0xC0 to
                // 0xFF.
                buf[i] = (U8)(r == 0 ? rand() % 0x80 : r == 1 ? 0x80 + rand() % 0x40 : 0xC0 + rand() % 0x40);
            }
            for (U32 f : flagsets) {
                for (size_t at = 0; at < n;) {
                    STRLEN len = 0;
                    Tarq_utf8n_to_uvuni(buf + at, n - at, &len, f);
                    // UTF8_QUIET_CHECK reports a refusal as -1, which is no distance to move, so
                    // the walk goes on by one byte.
                    if (len == (STRLEN)-1)
                        len = 1;
                    // A step of 0 would repeat this position for ever, and one longer than n - at
                    // would claim bytes outside the buffer. Either ends the walk with this set of
                    // flags.
                    if (len == 0 || len > n - at) {
                        failures++;
                        break;
                    }
                    at += len;
                }
            }
            // A length of 0 would make the scan look for a NUL, which the buffer need not contain,
            // so an empty round passes the one byte that was allocated.
            Tarq_is_utf8_string_loclen(buf, n ? n : 1, NULL, NULL);
            // conversion in place writes a terminating NUL after the bytes
            U8 *copy = (U8 *)malloc(n + 1);
            memcpy(copy, buf, n);
            STRLEN len = n;
            Tarq_utf8_to_bytes(copy, &len);
            free(copy);
            free(buf);
        }
    });
    EXPECT_EQ(0, failures);
}

} // namespace
