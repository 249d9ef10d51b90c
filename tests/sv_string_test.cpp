// String buffers: growth, setting, adopting, cutting at the front with
// offsets, appending (also to itself), splicing.
#include "tq_test.h"

#include "sv_internal.h"

#include <string>

namespace {

// Exercises the byte buffer behind an SV by reading its pointer, current length and allocated
// length after the calls that change them. A test builds its own values, drives one group of
// buffer operations on them, compares the bytes through str() and drops its references at the end.
// Calls that must die run inside tq_catch_stderr, which then returns 2 and hands back the message.
// The same value is often read or released afterwards, so it has to stay usable after a refused
// call.
class SvString : public TqTest {};

// Builds the result from pointer and length, not up to the first NUL, so padding bytes inside a
// string are compared too. It reads the buffer directly and converts nothing, so the value must
// already hold a string.
std::string str(SV *sv)
{
    return std::string(SvPVX(sv), SvCUR(sv));
}

TEST_F(SvString, GrowthRoundsToFourAndKeepsTheString)
{
    SV *sv = Tarq_newSV(0);
    // Growing also upgrades the empty value to SVt_PV, which can own a buffer. The request for 3
    // bytes is rounded up to 4.
    Tarq_sv_grow(sv, 3);
    EXPECT_EQ(SVt_PV, SvTYPE(sv));
    EXPECT_EQ(4u, SvLEN(sv));
    char *pv = SvPVX(sv);
    Tarq_sv_grow(sv, 4);  // exactly LEN: nothing happens
    EXPECT_EQ(pv, SvPVX(sv));
    Tarq_sv_setpvn(sv, "abc", 3);
    // 101 rounds up to 104. The 4-byte buffer is far too small for that, so the check on "abc"
    // shows that the bytes are carried over into the larger one.
    Tarq_sv_grow(sv, 101);
    EXPECT_EQ(104u, SvLEN(sv));
    EXPECT_EQ("abc", str(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, GrowthBeyondTheAddressSpaceDies)
{
    SV *sv = Tarq_newSVpvn("abc", 3);
    std::string err;
    // Rounding SIZE_MAX - 2 up to a multiple of four adds 3 and wraps to 0. The call has to die
    // before it touches the buffer, which is why "abc" is still expected below.
    EXPECT_EQ(2, tq_catch_stderr([sv] { Tarq_sv_grow(sv, SIZE_MAX - 2); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: memory wrap")) << err;
    EXPECT_EQ("abc", str(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, SettingKeepsOrDropsUTF8AsDocumented)
{
    SV *sv = Tarq_newSVpvn("\xc3\xa9", 2);
    SvUTF8_on(sv);
    Tarq_sv_setpvn(sv, "ab", 2);
    EXPECT_TRUE(SvUTF8(sv));  // the setters leave UTF8 to the caller
    // The mask picks out the flags that say which forms are valid. UTF8 lies outside it, or this
    // comparison would fail, because that flag is still on here.
    EXPECT_EQ(SVf_POK | SVp_POK, SvFLAGS(sv) & (SVf_OK | SVf_IVisUV));
    // A null source makes the value undefined whatever length comes with it, and on this path the
    // UTF8 flag goes as well.
    Tarq_sv_setpvn(sv, nullptr, 5);
    EXPECT_FALSE(SvOK(sv));
    EXPECT_FALSE(SvUTF8(sv));
    // A source inside the value's own buffer.
    Tarq_sv_setpv(sv, "hello world");
    // Bytes 6 to 10 move to 0 to 4, so source and target share a buffer without overlapping. The
    // 999-byte case below moves bytes 1 to 999 to 0 to 998, where they overlap almost entirely.
    // The setter must not release the buffer or use a plain forward-only copy assumption in either
    // case.
    Tarq_sv_setpvn(sv, SvPVX(sv) + 6, 5);
    EXPECT_EQ("world", str(sv));
    std::string big(1000, 'q');
    Tarq_sv_setpvn(sv, big.data(), big.size());
    Tarq_sv_setpvn(sv, SvPVX(sv) + 1, 999);
    EXPECT_EQ(std::string(999, 'q'), str(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, AdoptingABuffer)
{
    SV *sv = Tarq_newSVpvn("old", 3);
    char *buf = Tarq_savepvn("new!", 4);
    // The flag promises that the byte after the 4 given ones is already NUL. The buffer can then
    // be taken as it is: same pointer, and LEN is 4 + 1 = 5. The value owns it from here on, so
    // the test does not free it.
    Tarq_sv_usepvn_flags(sv, buf, 4, SV_HAS_TRAILING_NUL);
    EXPECT_EQ(buf, SvPVX(sv));
    EXPECT_EQ(5u, SvLEN(sv));
    EXPECT_EQ("new!", str(sv));
    char *raw = (char *)Tarq_safesysmalloc(6);
    memcpy(raw, "abcdef", 6);
    // Without the flag there is no NUL and no room for one in the 6-byte block. It is enlarged to
    // 6 + 1 = 7, rounded up to 8. The block may move, so raw must not be used after this call.
    Tarq_sv_usepvn_flags(sv, raw, 6, 0);
    EXPECT_EQ(8u, SvLEN(sv));
    EXPECT_EQ('\0', SvPVX(sv)[6]);
    EXPECT_EQ("abcdef", str(sv));
    Tarq_sv_usepvn_flags(sv, nullptr, 0, 0);
    EXPECT_FALSE(SvOK(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, ChopRecordsTheOffsetInTheFreedBytes)
{
    SV *sv = Tarq_newSV(0);
    Tarq_sv_grow(sv, 32);
    Tarq_sv_setpvn(sv, "abcdefghijklmnopqrstuvwxyz0123", 30);
    char *const start = SvPVX(sv);
    // Cutting only advances the string pointer. With 32 bytes allocated and 30 used, a cut of 10
    // leaves LEN 32 - 10 = 22 and CUR 30 - 10 = 20, and the byte just before the new start records
    // the 10.
    Tarq_sv_chop(sv, start + 10);
    EXPECT_EQ(20u, SvCUR(sv));
    EXPECT_EQ(22u, SvLEN(sv));
    EXPECT_TRUE(SvOOK(sv));
    EXPECT_EQ(start + 10, SvPVX(sv));  // nothing moved
    EXPECT_EQ(10u, Tarq_sv_ook_offset(sv));
    EXPECT_EQ(10, SvPVX(sv)[-1]);
    Tarq_sv_chop(sv, SvPVX(sv) + 5);  // offsets add up
    EXPECT_EQ(15u, Tarq_sv_ook_offset(sv));
    EXPECT_EQ("pqrstuvwxyz0123", str(sv));
    // Growing again undoes the offset first, then gives ten times the
    // growth in spare room.
    Tarq_sv_grow(sv, 40);
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_EQ("pqrstuvwxyz0123", str(sv));
    // The least size accepted is 40 + 10 * (40 - 15) = 290 bytes.
    EXPECT_GE(SvLEN(sv), 40u + 10 * (40 - 15));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, OffsetsOfAllSizes)
{
    // 255 is the largest offset that fits in one byte and 256 the first that does not; 70000 needs
    // more than 16 bits.
    const STRLEN offsets[] = {1, 255, 256, 300, 70000};
    for (STRLEN off : offsets) {
        std::string s(off + 10, 'x');
        s.replace(off, 10, "0123456789");
        SV *sv = Tarq_newSVpvn(s.data(), s.size());
        char *start = SvPVX(sv);
        Tarq_sv_chop(sv, start + off);
        EXPECT_EQ("0123456789", str(sv)) << off;
        EXPECT_EQ(off, Tarq_sv_ook_offset(sv)) << off;
        // A small offset sits in the byte before the string. A larger one leaves 0 there as a
        // mark, with the full STRLEN stored right in front of it. That position need not be
        // aligned, so it is read with memcpy.
        if (off < 256) {
            EXPECT_EQ((unsigned char)off, (unsigned char)SvPVX(sv)[-1]);
        } else {
            EXPECT_EQ(0, SvPVX(sv)[-1]);
            STRLEN stored;
            memcpy(&stored, SvPVX(sv) - 1 - sizeof(STRLEN), sizeof stored);
            EXPECT_EQ(off, stored);
        }
        // backoff puts the string at the allocation start.
        EXPECT_EQ(0, Tarq_sv_backoff(sv));
        EXPECT_EQ(start, SvPVX(sv));
        EXPECT_EQ("0123456789", str(sv));
        EXPECT_FALSE(SvOOK(sv));
        // Freed with an offset: the whole allocation goes (ASan checks).
        Tarq_sv_chop(sv, SvPVX(sv) + 3);
        SvREFCNT_dec(sv);
    }
}

TEST_F(SvString, ChopOfABorrowedBufferCopiesFirst)
{
    char outside[] = "borrowed";
    SV *sv = Tarq_newSV(0);
    Tarq_sv_upgrade(sv, SVt_PV);
    SvPV_set(sv, outside);
    SvCUR_set(sv, 8);
    // LEN 0 beside a non-null pointer means that the value does not own the buffer. An offset
    // cannot be written into its front, nor may it be freed, so the cut below has to work on a
    // copy.
    SvLEN_set(sv, 0);
    SvPOK_on(sv);
    Tarq_sv_chop(sv, outside + 3);
    EXPECT_STREQ("borrowed", outside);
    EXPECT_EQ("rowed", str(sv));
    EXPECT_NE(0u, SvLEN(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, ChopOutsideTheStringDies)
{
    SV *sv = Tarq_newSVpvn("abcdef", 6);
    const char *bad = SvPVX(sv) - 1;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([sv, bad] { Tarq_sv_chop(sv, bad); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: sv_chop ptr=")) << err;
    // This pointer lies beyond the whole allocation, not just beyond the string. The text "(was "
    // is what the test looks for in the message for this side.
    const char *far = SvPVX(sv) + SvLEN(sv) + 1;
    EXPECT_EQ(2, tq_catch_stderr([sv, far] { Tarq_sv_chop(sv, far); }, &err));
    EXPECT_NE(std::string::npos, err.find("(was ")) << err;
    SvREFCNT_dec(sv);
}

TEST_F(SvString, AppendingAndSelfAppend)
{
    SV *sv = Tarq_newSVpvn("ab", 2);
    SvUTF8_on(sv);
    Tarq_sv_catpvn_flags(sv, "cd", 2, 0);
    EXPECT_EQ("abcd", str(sv));
    EXPECT_TRUE(SvUTF8(sv));
    // The source is the value's own buffer, and growing may move that buffer, so the append has to
    // find the source again afterwards. Ten doublings of 4 bytes give 4 * 1024 = 4096.
    for (int i = 0; i < 10; i++)  // doubles through several reallocations
        Tarq_sv_catpvn_flags(sv, SvPVX(sv), SvCUR(sv), 0);
    EXPECT_EQ(4096u, SvCUR(sv));
    for (STRLEN i = 0; i < SvCUR(sv); i += 4)
        ASSERT_EQ(0, memcmp(SvPVX(sv) + i, "abcd", 4)) << i;
    Tarq_sv_catpvn_flags(sv, SvPVX(sv) + 1, 2, 0);  // from the middle of itself
    EXPECT_EQ("bc", str(sv).substr(4096));
    // A null source appends nothing, so the "!" of the next call directly follows "bc".
    Tarq_sv_catpv(sv, nullptr);
    Tarq_sv_catpv(sv, "!");
    EXPECT_EQ('!', SvPVX(sv)[SvCUR(sv) - 1]);
    EXPECT_EQ('\0', SvPVX(sv)[SvCUR(sv)]);
    SvREFCNT_dec(sv);
}

TEST_F(SvString, AppendingToNumbersAndValues)
{
    SV *n = Tarq_newSViv(12);
    // The integer is turned into "12" before "3" is added. Its numeric flags must then go, or the
    // value would still read as 12 in numeric use.
    Tarq_sv_catpvn_flags(n, "3", 1, SV_GMAGIC);
    EXPECT_EQ("123", str(n));
    EXPECT_EQ(SVf_POK | SVp_POK, SvFLAGS(n) & (SVf_OK | SVf_IVisUV));
    SV *src = Tarq_newSVnv(0.5);
    Tarq_sv_catsv_flags(n, src, SV_GMAGIC);
    EXPECT_EQ("1230.5", str(n));
    Tarq_sv_catsv_flags(n, nullptr, 0);
    // Appending a value to itself must use the length from before the call: the 6 bytes "1230.5"
    // become 12.
    Tarq_sv_catsv_flags(n, n, 0);
    EXPECT_EQ("1230.51230.5", str(n));
    SvREFCNT_dec(n);
    SvREFCNT_dec(src);
}

// One splice: len bytes at offset in before are replaced by little, giving after. A C string
// cannot carry inner NULs, so for an offset past the end after stays empty and the test builds the
// expected bytes itself.
struct InsertCase {
    const char *before;
    STRLEN offset, len;
    const char *little;
    const char *after;
    bool ook;  // the front was cut instead of moving the tail
};

TEST_F(SvString, Splicing)
{
    const InsertCase cases[] = {
        {"abcdef", 1, 3, "X", "aXef", true},        // head 1 <= tail 2: head moves
        {"abcdefgh", 4, 3, "X", "abcdXh", false},   // head 4 > tail 1: tail moves
        {"abcdef", 0, 2, "", "cdef", true},         // empty head, empty little
        {"abcdef", 0, 3, "Z", "Zdef", true},
        {"abc", 1, 1, "XYZ", "aXYZc", false},       // growing
        {"abc", 1, 1, "Q", "aQc", false},           // same length
        {"abc", 6, 0, "Z", "", false},  // pads with NULs (see want below)
    };
    for (const InsertCase &c : cases) {
        SV *sv = Tarq_newSVpv(c.before, 0);
        // A shorter replacement closes the gap from the smaller side. In "abcdef", putting X for 3
        // bytes at 1 frees 2 bytes; the 1-byte head slides right by 2 and the start advances with
        // it, which leaves an offset.
        Tarq_sv_insert_flags(sv, c.offset, c.len, c.little, strlen(c.little), 0);
        // Offset 6 in the 3-byte "abc" needs three NULs before the Z, 7 bytes in all. The explicit
        // length keeps std::string from stopping at the first NUL.
        const std::string want = c.offset > strlen(c.before) ? std::string("abc\0\0\0Z", 7) : std::string(c.after);
        EXPECT_EQ(want, str(sv)) << c.before << " " << c.offset;
        EXPECT_EQ('\0', SvPVX(sv)[SvCUR(sv)]);
        EXPECT_EQ(c.ook, SvOOK(sv) != 0) << c.before << " " << c.offset;
        SvREFCNT_dec(sv);
    }
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_sv_insert_flags(nullptr, 0, 0, "", 0, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Can't modify non-existent substring")) << err;
}

TEST_F(SvString, ForcedStringsOfPlainValues)
{
    SV *sv = Tarq_newSVnv(2.25);
    STRLEN len;
    // Forcing a string adds the text form beside the number, so both flags are on afterwards.
    SvPV_force(sv, len);
    EXPECT_EQ("2.25", str(sv));
    EXPECT_TRUE(SvPOK(sv) && SvNOK(sv));
    SV *copy = Tarq_newSV(0);
    Tarq_sv_copypv(copy, sv);
    EXPECT_EQ("2.25", str(copy));
    // The copy is a separate allocation that the caller must free.
    char *saved = Tarq_savesvpv(sv);
    EXPECT_STREQ("2.25", saved);
    Safefree(saved);
    SvREFCNT_dec(sv);
    SvREFCNT_dec(copy);
}

}  // namespace

namespace {

TEST_F(SvString, NegativeLengthsAreRefused)
{
    SV *sv = Tarq_newSVpvn("keep", 4);
    std::string err;
    // (STRLEN)-1 is the largest size, but negative when seen as signed. It is refused before the
    // value changes, so "keep" survives.
    EXPECT_EQ(2, tq_catch_stderr([sv] { Tarq_sv_setpvn(sv, "x", (STRLEN)-1); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: sv_setpvn called with negative strlen")) << err;
    EXPECT_EQ("keep", str(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, AdoptingDropsAnOffsetBuffer)
{
    // The old buffer of a front-cut string is freed from its real start.
    SV *sv = Tarq_newSVpvn("0123456789", 10);
    Tarq_sv_chop(sv, SvPVX(sv) + 6);
    Tarq_sv_usepvn_flags(sv, Tarq_savepvn("ab", 2), 2, SV_HAS_TRAILING_NUL);
    // A flag left on would apply the old buffer's offset of 6 to the newly adopted block.
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_EQ("ab", str(sv));
    SvREFCNT_dec(sv);
}

TEST_F(SvString, AssigningUndefKeepsTheBuffer)
{
    SV *sv = Tarq_newSVpvn("text", 4);
    SvUTF8_on(sv);
    // Assigning undef clears the validity flags and UTF8 but leaves the buffer allocated.
    Tarq_sv_setsv_flags(sv, &TQ_sv_undef, 0);
    EXPECT_FALSE(SvOK(sv));
    EXPECT_FALSE(SvUTF8(sv));
    EXPECT_NE(nullptr, SvPVX(sv));
    // TQ_sv_yes is a string, an integer and a floating number at once, and the assignment has to
    // carry all three forms.
    Tarq_sv_setsv_flags(sv, &TQ_sv_yes, 0);
    EXPECT_EQ("1", str(sv));
    EXPECT_TRUE(SvIOK(sv) && SvNOK(sv) && SvPOK(sv));
    EXPECT_EQ(1, SvIVX(sv));
    SvREFCNT_dec(sv);
}

}  // namespace
