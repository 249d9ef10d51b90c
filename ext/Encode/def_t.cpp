// The four tables Encode carries itself: "ascii", "ascii-ctrl",
// "iso-8859-1" and "null".  All their output comes from one 512-byte run:
// the 128 two-byte UTF-8 sequences of U+0080 .. U+00FF, then the 256 byte
// values in order (the identity bytes every page shares).
#include "encode.h"

namespace {


// A function cannot return a bare array, so the struct lets make_enctable build the run and hand
// it back by value.
struct table_bytes {
    U8 b[512];
};

constexpr table_bytes make_enctable()
{
    table_bytes t{};
    for (unsigned c = 0x80; c <= 0xFF; c++) {
        // For U+00E9 the index is 2 * 0x69 = 210, and the two bytes stored there are C3 A9.
        t.b[2 * (c - 0x80)] = (U8)(0xC0 | (c >> 6));
        t.b[2 * (c - 0x80) + 1] = (U8)(0x80 | (c & 0x3F));
    }
    for (unsigned v = 0; v < 256; v++)
        t.b[256 + v] = (U8)v;
    return t;
}

// Filled in at compile time, so the pages below can point into it with no start-up order to keep.
constinit const table_bytes enctable = make_enctable();
static_assert(sizeof(enctable.b) == 512);

// The engine adds out_len * (byte - lo) to out_seq, so an entry passes the output of its lo here,
// not of byte 0.
constexpr const U8 *identity(unsigned byte)
{
    return enctable.b + 256 + byte;
}

constexpr const U8 *latin1_utf8 = enctable.b;
const U8 rep_character[] = {'?'};

} // namespace

extern "C" {

// Pages name themselves and each other, so they are declared first; extern also keeps these const
// objects from being local to the file.
extern const enc_page_entry ascii_utf8[], utf8_ascii[], ascii_ctrl_utf8[], utf8_ascii_ctrl[];
extern const enc_page_entry iso_8859_1_utf8[], utf8_iso_8859_1[], utf8_iso_8859_1_c2[], utf8_iso_8859_1_c3[];
extern const enc_page_entry null_utf8[], utf8_null[];
extern const enc_record ascii_encoding, ascii_ctrl_encoding, iso_8859_1_encoding, null_encoding;

// The last entry of a page must end at 0xFF, as build_machine scans until it meets that value.
const enc_page_entry ascii_utf8[] = {
    {identity(0), ascii_utf8, 0x00, 0x7F, 1, 1},
    {nullptr, ascii_utf8, 0x80, 0xFF, 0, 0},
};
const enc_page_entry utf8_ascii[] = {
    {identity(0), utf8_ascii, 0x00, 0x7F, 1, 1},
    {nullptr, utf8_ascii, 0x80, 0xFF, 0, 0},
};
const enc_page_entry ascii_ctrl_utf8[] = {
    {identity(0), ascii_ctrl_utf8, 0x00, 0x1F, 1, 1},
    {nullptr, ascii_ctrl_utf8, 0x20, 0xFF, 0, 0},
};
const enc_page_entry utf8_ascii_ctrl[] = {
    {identity(0), utf8_ascii_ctrl, 0x00, 0x1F, 1, 1},
    {nullptr, utf8_ascii_ctrl, 0x20, 0xFF, 0, 0},
};
const enc_page_entry iso_8859_1_utf8[] = {
    {identity(0), iso_8859_1_utf8, 0x00, 0x7F, 1, 1},
    {latin1_utf8, iso_8859_1_utf8, 0x80, 0xFF, 2, 1},
};
// C2 and C3 write nothing and only choose the next page; other bytes from 0x80 up are unmapped.
const enc_page_entry utf8_iso_8859_1[] = {
    {identity(0), utf8_iso_8859_1, 0x00, 0x7F, 1, 1},
    {nullptr, utf8_iso_8859_1, 0x80, 0xC1, 0, 0},
    {nullptr, utf8_iso_8859_1_c2, 0xC2, 0xC2, 0, 2},
    {nullptr, utf8_iso_8859_1_c3, 0xC3, 0xC3, 0, 2},
    {nullptr, utf8_iso_8859_1, 0xC4, 0xFF, 0, 0},
};
const enc_page_entry utf8_iso_8859_1_c2[] = {
    {identity(0x80), utf8_iso_8859_1, 0x80, 0xBF, 1, 1},
    {nullptr, utf8_iso_8859_1, 0xC0, 0xFF, 0, 0},
};
// C3 A9 gives 0xC0 + (0xA9 - 0x80) = 0xE9.
const enc_page_entry utf8_iso_8859_1_c3[] = {
    {identity(0xC0), utf8_iso_8859_1, 0x80, 0xBF, 1, 1},
    {nullptr, utf8_iso_8859_1, 0xC0, 0xFF, 0, 0},
};
// Byte 0x00 lies below lo, and build_machine gives such a gap an unmapped cell, so no byte
// converts.
const enc_page_entry null_utf8[] = {
    {nullptr, null_utf8, 0x01, 0xFF, 0, 0},
};
const enc_page_entry utf8_null[] = {
    {nullptr, utf8_null, 0x01, 0xFF, 0, 0},
};

// The null after the name ends the loop in Encode_XSEncoding.
const enc_record ascii_encoding = {ascii_utf8, utf8_ascii, rep_character, 1, 1, 1, {"ascii", nullptr}};
const enc_record ascii_ctrl_encoding = {ascii_ctrl_utf8, utf8_ascii_ctrl, rep_character, 1, 1, 1,
                                        {"ascii-ctrl", nullptr}};
const enc_record iso_8859_1_encoding = {iso_8859_1_utf8, utf8_iso_8859_1, rep_character, 1, 1, 1,
                                        {"iso-8859-1", nullptr}};
const enc_record null_encoding = {null_utf8, utf8_null, rep_character, 1, 1, 1, {"null", nullptr}};

} // extern "C"
