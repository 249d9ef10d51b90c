// Property tables: creation through utf8::SWASHNEW, swatches and their
// cache, class tests, case mapping with the multi-character hashes, the
// display form and caseless comparison.  A compiled SWASHNEW stands in for
// the language-level one and serves a few small definitions.
#include "class_fixture.h"
#include "op.h"

#include <cstring>
#include <string>

namespace {

// Feeds small Unicode property and case tables to the swash code and checks the answers. SetUp
// installs xs_swashnew as utf8::SWASHNEW and fills the hashes for mappings that yield several
// characters. The first use of a property calls that function, receives a hash with the range
// list, and later lookups add blocks of answers to the same hash. Finished tables stay in globals
// between calls, so TearDown has to release them and clear the pointers. The remaining tests cover
// the display form, caseless comparison, and comparison while TQ_encoding is set.
struct TableDef {
    // list holds one range per line in hex: first, last and, for a mapping, the value of the
    // first, separated by tabs. An empty second field means a single character, so "0101\t\t0100"
    // maps U+0101 alone.
    const char *name, *list, *extras;
    // 1 for yes-or-no tables, 32 for tables whose entries are code points.
    int bits;
};

// A 1-bit table with sub-tables "A" and "B" combined through EXTRAS is
// "Combo"; "ToBad" is a mapping table with a line that has no value.
const TableDef kTables[] = {
    {"IsWord", "0030\t0039\n0041\t005A\n005F\n0061\t007A\n00C0\t00D6\n00D8\t00F6\n0100\t017F\n", "", 1},
    {"IdStart", "0041\t005A\n0061\t007A\n00E9\n0100\t017F\n", "", 1},
    {"IdContinue", "0030\t0039\n0041\t005A\n0061\t007A\n00E9\n0100\t017F\n", "", 1},
    {"IsDigit", "0030\t0039\n0660\t0669\n", "", 1},
    {"ToUpper", "0061\t007A\t0041\n00E0\t00F6\t00C0\n0101\t\t0100\n03B1\t03C1\t0391\n", "", 32},
    {"ToLower", "0041\t005A\t0061\n0130\t\t0069\n", "", 32},
    {"ToFold", "0041\t005A\t0061\n00C0\t00D6\t00E0\n", "", 32},
    {"ToTitle", "0061\t007A\t0041\n", "", 32},
    {"A", "0041\t0046\n", "", 1},
    {"B", "0043\t0044\n", "", 1},
    {"ToBad", "0041\n", "", 32},
};

// Counts the table constructions, which shows whether a later test of the same class reuses the
// table.
int g_calls = 0;

// utf8::SWASHNEW(class, name, list, minbits, none): a hash reference, or
// the name itself when it is unknown.
void xs_swashnew(CV *)
{
    SV **sp = TQ_stack_sp;
    // POPMARK removes the mark as it reads it, so it may be evaluated just once. The arguments
    // begin at mark[1] with the class, which puts the property name at mark[2].
    SV **mark = TQ_stack_base + POPMARK;
    (void)sp;
    g_calls++;
    const char *name = SvPV_nolen(mark[2]);
    const TableDef *def = nullptr;
    for (const TableDef &t : kTables)
        if (strcmp(t.name, name) == 0)
            def = &t;
    SV *result;
    if (strcmp(name, "Combo") == 0) {
        HV *hv = (HV *)Tarq_newSV_type(SVt_PVHV);
        // Combo itself lists only X (0058). EXTRAS then names the tables to add and to take away,
        // and each of them is stored below under the key used there.
        Tarq_hv_store(hv, "LIST", 4, Tarq_newSVpv("0058\n", 0), 0);
        Tarq_hv_store(hv, "TYPE", 4, Tarq_newSVpv("Combo", 0), 0);
        Tarq_hv_store(hv, "BITS", 4, Tarq_newSViv(1), 0);
        Tarq_hv_store(hv, "NONE", 4, Tarq_newSViv(0), 0);
        Tarq_hv_store(hv, "EXTRAS", 6, Tarq_newSVpv("+A\n-B\n", 0), 0);
        for (const char *sub : {"A", "B"}) {
            for (const TableDef &t : kTables) {
                if (strcmp(t.name, sub) != 0)
                    continue;
                HV *s = (HV *)Tarq_newSV_type(SVt_PVHV);
                Tarq_hv_store(s, "LIST", 4, Tarq_newSVpv(t.list, 0), 0);
                Tarq_hv_store(s, "TYPE", 4, Tarq_newSVpv(t.name, 0), 0);
                Tarq_hv_store(s, "BITS", 4, Tarq_newSViv(1), 0);
                Tarq_hv_store(s, "NONE", 4, Tarq_newSViv(0), 0);
                // The outer hash takes over the only reference to the sub-table, so both are freed
                // together.
                Tarq_hv_store(hv, sub, 1, Tarq_newRV_noinc((SV *)s), 0);
            }
        }
        // The result is mortal because the argument stack holds no reference of its own.
        result = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)hv));
    } else if (def) {
        HV *hv = (HV *)Tarq_newSV_type(SVt_PVHV);
        Tarq_hv_store(hv, "LIST", 4, Tarq_newSVpv(def->list, 0), 0);
        Tarq_hv_store(hv, "TYPE", 4, Tarq_newSVpv(def->name, 0), 0);
        Tarq_hv_store(hv, "BITS", 4, Tarq_newSViv(def->bits), 0);
        Tarq_hv_store(hv, "NONE", 4, Tarq_newSViv(0), 0);
        Tarq_hv_store(hv, "EXTRAS", 6, Tarq_newSVpv(def->extras, 0), 0);
        result = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)hv));
    } else if (strcmp(name, "NotAHash") == 0) {
        // An integer without its string flag is neither a reference nor a name, so it cannot pass
        // for an unknown property.
        result = Tarq_sv_2mortal(Tarq_newSViv(42));
        SvPOK_off(result);
    } else {
        // A plain string in place of a reference is how an unknown property is reported back.
        result = Tarq_sv_2mortal(Tarq_newSVpv(name, 0));
    }
    // The result overwrites the first argument, and the stack top moves to it, so the caller finds
    // one value where the whole argument list was.
    mark[1] = result;
    TQ_stack_sp = mark + 1;
}

// TestEnc::decode(enc, bytes): Latin-1, except that the byte 0xA4 is the
// euro sign U+20AC.
void xs_decode(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    STRLEN len;
    const char *s = SvPV(mark[2], len);
    SV *out = Tarq_sv_2mortal(Tarq_newSVpvn("", 0));
    for (STRLEN i = 0; i < len; i++) {
        U8 buf[UTF8_MAXBYTES + 1];
        // The casts to U8 are needed because plain char may be signed: 0xA4 would then be negative
        // and never compare equal. The returned pointer is the end of the encoded character, so e
        // - buf is its length.
        const U8 *e = Tarq_uvuni_to_utf8_flags(buf, (U8)s[i] == 0xA4 ? 0x20AC : (U8)s[i], 0);
        Tarq_sv_catpvn_flags(out, (const char *)buf, (STRLEN)(e - buf), 0);
    }
    // The appended bytes are already UTF-8. Without the flag they would be read as separate
    // Latin-1 characters.
    SvUTF8_on(out);
    mark[1] = out;
    TQ_stack_sp = mark + 1;
}

class Swash : public ClassTest {
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        g_calls = 0;
        saved_errgv = TQ_errgv;
        saved_hintgv = TQ_hintgv;
        // $@ and %^H, which table creation saves and restores.
        ASSERT_EQ(0, tq_catch([] {
                      TQ_errgv = Tarq_gv_fetchpv("main::@", GV_ADD, SVt_PV);
                      TQ_hintgv = Tarq_gv_fetchpv("main::\x08", GV_ADD, SVt_PVHV);
                  }));
        define("utf8::SWASHNEW", xs_swashnew);
        ASSERT_EQ(0, tq_catch([] {
                      // U+00DF upper-cases to "SS"; U+0149 to U+02BC U+004E.
                      HV *up = Tarq_get_hv("utf8::ToSpecUpper", GV_ADD);
                      // The key is the character's UTF-8 encoding, here the two bytes of U+00DF,
                      // and the value is the complete replacement.
                      Tarq_hv_store(up, "\xC3\x9F", 2, Tarq_newSVpv("SS", 0), 0);
                      Tarq_hv_store(up, "\xC5\x89", 2, Tarq_newSVpv("\xCA\xBC" "N", 0), 0);
                      HV *fold = Tarq_get_hv("utf8::ToSpecFold", GV_ADD);
                      Tarq_hv_store(fold, "\xC3\x9F", 2, Tarq_newSVpv("ss", 0), 0);
                      // A one-byte value is a Latin-1 code point.
                      HV *low = Tarq_get_hv("utf8::ToSpecLower", GV_ADD);
                      Tarq_hv_store(low, "\xC4\xB0", 2, Tarq_newSVpv("\xE9", 1), 0);
                  }));
    }
    void TearDown() override
    {
        // The tables live as long as the interpreter; these tests end it.
        for (SV **cache : {&TQ_utf8_alnum, &TQ_utf8_idstart, &TQ_utf8_idcont, &TQ_utf8_digit, &TQ_utf8_toupper,
                           &TQ_utf8_tolower, &TQ_utf8_tofold, &TQ_utf8_totitle}) {
            SvREFCNT_dec(*cache);
            *cache = nullptr;
        }
        ClassTest::TearDown();
        // The last table used is remembered for quick lookup. That memory must be cleared when the
        // table is freed, or a later lookup would read released storage.
        EXPECT_EQ(nullptr, TQ_last_swash_hv) << "the freed table is still remembered";
        TQ_errgv = saved_errgv;
        TQ_hintgv = saved_hintgv;
    }
    GV *saved_errgv = nullptr, *saved_hintgv = nullptr;
    // Runs fn, which dies, and unwinds what an eval frame would unwind:
    // the run levels and scopes it entered.  Returns $@ and standard error.
    template <class F>
    static std::string die_text(F &&fn)
    {
        // Both positions are noted before the call, because a die jumps past the code that would
        // have left the scopes and run levels again.
        stackinfo *const si = TQ_curstackinfo;
        const I32 scope_ix = TQ_scopestack_ix;
        testing::internal::CaptureStderr();
        EXPECT_EQ(2, tq_catch(fn));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(0, tq_catch([si, scope_ix] {
                      while (TQ_scopestack_ix > scope_ix)
                          Tarq_pop_scope();
                      while (TQ_curstackinfo != si)
                          Tarq_pop_stackinfo();
                  }));
        // Joins $@ and standard error, so a caller can search for the message without knowing
        // which of the two received it.
        return SvPV_nolen(GvSV(TQ_errgv)) + err;
    }
    static std::string die_text(const char *name)
    {
        // Serves names that fail while the table is being created; the table itself is discarded.
        return die_text([name] { Tarq_swash_init("utf8", name, &TQ_sv_undef, 1, 0); });
    }
    std::string upper(const char *utf8)
    {
        // Sized for a case mapping rather than for one character, since the result can be longer,
        // such as "SS".
        U8 buf[UTF8_MAXBYTES_CASE + 1];
        STRLEN len = 0;
        EXPECT_EQ(0, tq_catch([&] { Tarq_to_utf8_upper((const U8 *)utf8, buf, &len); }));
        return std::string((const char *)buf, len);
    }
};

TEST_F(Swash, ClassTestsBuildEachBlockOnce)
{
    // Seven lookups use IsWord and one uses IsDigit, yet only two constructions are expected
    // below. The lone C3 is a truncated character and must give false without reading on.
    bool r[8] = {};
    ASSERT_EQ(0, tq_catch([&r] {
                  r[0] = Tarq_is_utf8_alnum((const U8 *)"a");
                  r[1] = Tarq_is_utf8_alnum((const U8 *)"-");
                  r[2] = Tarq_is_utf8_alnum((const U8 *)"\xC3\xA9");     // U+00E9
                  r[3] = Tarq_is_utf8_alnum((const U8 *)"\xC3\x97");     // U+00D7
                  r[4] = Tarq_is_utf8_alnum((const U8 *)"\xC4\x80");     // U+0100
                  r[5] = Tarq_is_utf8_alnum((const U8 *)"\xC3");         // truncated
                  r[6] = Tarq_is_uni_alnum(0xFF);
                  r[7] = Tarq_is_uni_digit(0x663);
              }));
    EXPECT_TRUE(r[0]);
    EXPECT_FALSE(r[1]);
    EXPECT_TRUE(r[2]);
    EXPECT_FALSE(r[3]);
    EXPECT_TRUE(r[4]);
    EXPECT_FALSE(r[5]);
    EXPECT_FALSE(r[6]); // U+00FF is not in the test table
    EXPECT_TRUE(r[7]);
    EXPECT_EQ(2, g_calls); // one table each for IsWord and IsDigit
    // ASCII shares one swatch (empty key); U+00D7..U+00FF share 0xC3's.
    HV *hv = (HV *)SvRV(TQ_utf8_alnum);
    // Blocks are keyed by all bytes of the character but the last. ASCII characters have no
    // leading bytes and share one block of 128 bits, which is 16 bytes. A lead byte such as C3
    // covers 64 last bytes, which is 8 bytes.
    SV **ascii = Tarq_hv_fetch(hv, "", 0, 0);
    ASSERT_NE(nullptr, ascii);
    EXPECT_EQ(16u, SvCUR(*ascii));
    SV **c3 = Tarq_hv_fetch(hv, "\xC3", 1, 0);
    ASSERT_NE(nullptr, c3);
    EXPECT_EQ(8u, SvCUR(*c3));
    EXPECT_NE(nullptr, Tarq_hv_fetch(hv, "\xC4", 1, 0));
}

TEST_F(Swash, IdentifierTestsAnswerUnderscoreWithoutATable)
{
    bool a = false, b = false, c = false;
    ASSERT_EQ(0, tq_catch([&] {
                  // The test lists for IdStart and IdContinue do not contain 005F, so a true
                  // answer cannot come from them. The "7" further down does need a table.
                  a = Tarq_is_utf8_idfirst((const U8 *)"_");
                  b = Tarq_is_utf8_idcont((const U8 *)"_");
              }));
    EXPECT_TRUE(a && b);
    EXPECT_EQ(0, g_calls);
    ASSERT_EQ(0, tq_catch([&] { c = Tarq_is_utf8_idcont((const U8 *)"7"); }));
    EXPECT_TRUE(c);
}

TEST_F(Swash, FetchTakesAHighByteAsLatin1)
{
    // A 1-bit table cannot yield 9, so a result that was never assigned would show.
    UV a = 9, b = 9;
    ASSERT_EQ(0, tq_catch([&] {
                  // Stored in the global so that TearDown releases it. The false passed to the
                  // fetches marks the byte as Latin-1: E9 is in the list, EA is not.
                  TQ_utf8_idstart = Tarq_swash_init("utf8", "IdStart", &TQ_sv_undef, 1, 0);
                  a = Tarq_swash_fetch(TQ_utf8_idstart, (const U8 *)"\xE9", false);
                  b = Tarq_swash_fetch(TQ_utf8_idstart, (const U8 *)"\xEA", false);
              }));
    EXPECT_EQ(1u, a);
    EXPECT_EQ(0u, b);
}

TEST_F(Swash, ExtrasCombineSubTables)
{
    // Combo = {X} + A (A-F) - B (C-D).
    SV *sw = nullptr;
    std::string got;
    ASSERT_EQ(0, tq_catch([&] {
                  sw = Tarq_swash_init("utf8", "Combo", &TQ_sv_undef, 1, 0);
                  // The extras work in order: adding A gives A to F, then removing B takes out C
                  // and D. The other way round, C and D would come back. X comes from the table's
                  // own list and G from none.
                  for (const char *c = "ABCDEFGX"; *c; c++)
                      got += Tarq_swash_fetch(sw, (const U8 *)c, true) ? *c : '.';
              }));
    EXPECT_EQ("AB..EF.X", got);
    SvREFCNT_dec(sw);
}

TEST_F(Swash, CaseMappingUsesRangesAndSpecialHashes)
{
    EXPECT_EQ("A", upper("a"));
    EXPECT_EQ("Z", upper("z"));
    // A range maps by distance from its first character: E9 is 9 above E0, and C0 + 9 = C9. Beta
    // works the same way, 03B1 + 1 going to 0391 + 1.
    EXPECT_EQ("\xC3\x89", upper("\xC3\xA9"));         // U+00E9 -> U+00C9
    EXPECT_EQ("\xC4\x80", upper("\xC4\x81"));         // a one-character range
    EXPECT_EQ("\xCE\x92", upper("\xCE\xB2"));         // beta -> Beta
    // U+00DF lies between the listed ranges, so only the special hash can supply this answer.
    EXPECT_EQ("SS", upper("\xC3\x9F"));               // the special hash
    EXPECT_EQ("\xCA\xBC" "N", upper("\xC5\x89"));     // two characters
    EXPECT_EQ("\xE2\x98\xBA", upper("\xE2\x98\xBA")); // no mapping: itself
    EXPECT_EQ("1", upper("1"));

    U8 buf[UTF8_MAXBYTES_CASE + 1];
    STRLEN len = 0;
    UV cp = 0;
    // ToLower also lists U+0130, with the value 0069, so the expected E9 shows that the special
    // hash is consulted first. The length is 2 because E9 is written to the buffer as UTF-8.
    ASSERT_EQ(0, tq_catch([&] { cp = Tarq_to_uni_lower(0x130, buf, &len); }));
    EXPECT_EQ(0xE9u, cp); // a one-byte special value is Latin-1
    EXPECT_EQ(2u, len);
    ASSERT_EQ(0, tq_catch([&] { cp = Tarq_to_uni_fold(0xDF, buf, &len); }));
    // The return value is only the first character of the mapping; the whole result is in the
    // buffer.
    EXPECT_EQ((UV)'s', cp);
    EXPECT_EQ("ss", std::string((const char *)buf, len));
    U32 lc = 0;
    ASSERT_EQ(0, tq_catch([&] { lc = Tarq_to_uni_upper_lc(0xE0); }));
    EXPECT_EQ(0xC0u, lc);
}

TEST_F(Swash, BadDefinitionsDie)
{
    EXPECT_NE(std::string::npos, die_text("NoSuchThing").find("Can't find Unicode property definition \"NoSuchThing\""));
    EXPECT_NE(std::string::npos, die_text("NotAHash").find("SWASHNEW didn't return an HV ref"));
    SV *sw = nullptr;
    // The table is created without complaint, and the line lacking a value is read only when the
    // fetch builds a block. sw is therefore set before the die and has to be released here.
    const std::string err = die_text([&sw] {
        sw = Tarq_swash_init("utf8", "ToBad", &TQ_sv_undef, 4, 0);
        Tarq_swash_fetch(sw, (const U8 *)"A", true);
    });
    EXPECT_NE(std::string::npos, err.find("ToBad: illegal mapping '0041"));
    SvREFCNT_dec(sw);
}

TEST_F(Swash, DisplayForm)
{
    SV *d = nullptr;
    std::string both, none, lim;
    ASSERT_EQ(0, tq_catch([&] {
                  d = Tarq_newSV(0);
                  const char *s = "A\n\xE2\x98\xBA";
                  // The 5 bytes are A, a newline and the 3-byte U+263A. The first flag lets A
                  // stand for itself and the second writes the newline as \n; anything else
                  // appears as a hex code. With no flags, all three do.
                  both = Tarq_pv_uni_display(d, (const U8 *)s, 5, 0, UNI_DISPLAY_PRINTABLE | UNI_DISPLAY_BACKSLASH);
                  none = Tarq_pv_uni_display(d, (const U8 *)s, 5, 0, 0);
                  // The limit of 5 cuts the 8 characters and adds "..."; the calls above pass 0
                  // and are not cut.
                  lim = Tarq_pv_uni_display(d, (const U8 *)"abcdefgh", 8, 5, UNI_DISPLAY_PRINTABLE);
              }));
    EXPECT_EQ("A\\n\\x{263a}", both);
    EXPECT_EQ("\\x{41}\\x{a}\\x{263a}", none);
    EXPECT_EQ("abcde...", lim);
    SvREFCNT_dec(d);
}

TEST_F(Swash, CaselessComparisonFollowsFoldsAcrossCharacters)
{
    I32 same = -1, neither = -1, differ = -1;
    ASSERT_EQ(0, tq_catch([&] {
                  // "STRASSE" in bytes against "stra\x{df}e" in UTF-8.
                  same = Tarq_ibcmp_utf8("STRASSE", nullptr, 7, false, "stra\xC3\x9F" "e", nullptr, 7, true);
                  // Without a length or an end pointer on either side, nothing says where to stop,
                  // so even equal strings count as different.
                  neither = Tarq_ibcmp_utf8("abc", nullptr, 0, false, "abc", nullptr, 0, false);
                  // The literal is split before the e because e is a hex digit and would otherwise
                  // become part of the escape. The 7 bytes make 6 characters; U+00DF folds to "ss"
                  // and matches both S, so the difference lies in the final X.
                  differ = Tarq_ibcmp_utf8("STRASSX", nullptr, 7, false, "stra\xC3\x9F" "e", nullptr, 7, true);
              }));
    EXPECT_EQ(0, same);
    EXPECT_EQ(1, neither);
    EXPECT_EQ(1, differ);
}

TEST_F(Swash, MixedComparisonsDecodeTheByteSideUnderASourceEncoding)
{
    define("TestEnc::decode", xs_decode);
    check_class_leaks = false;
    // The start values are the opposite of what is expected, so a comparison that was never
    // reached fails its check.
    bool eq_plain = true, eq_enc = false, eq_len = true;
    I32 cmp_plain = 9, cmp_enc = 9;
    ASSERT_EQ(0, tq_catch([&] {
                  SV *bytes = Tarq_sv_2mortal(Tarq_newSVpvn("\xA4", 1));
                  SV *euro = Tarq_sv_2mortal(Tarq_newSVpvn("\xE2\x82\xAC", 3));
                  SvUTF8_on(euro);
                  SV *two = Tarq_sv_2mortal(Tarq_newSVpvn("\xA4\xA4", 2));
                  eq_plain = Tarq_sv_eq(bytes, euro);
                  cmp_plain = Tarq_sv_cmp(bytes, euro);
                  SV *enc = Tarq_sv_2mortal(Tarq_newRV_noinc(Tarq_newSV(0)));
                  // Blessing into TestEnc is what lets a decode call on this object find
                  // xs_decode.
                  Tarq_sv_bless(enc, Tarq_gv_stashpv("TestEnc", GV_ADD));
                  TQ_encoding = enc;
                  eq_enc = Tarq_sv_eq(bytes, euro);
                  // The byte string is now on the right, so decoding has to work for either
                  // operand.
                  cmp_enc = Tarq_sv_cmp(euro, bytes);
                  // The two bytes decode to two euro signs, which cannot equal one.
                  eq_len = Tarq_sv_eq(euro, two);
                  TQ_encoding = nullptr;
              }));
    // The encoding object is mortal and the global holds no reference of its own here. Clearing it
    // once more covers a die that skipped the reset inside the block.
    TQ_encoding = nullptr;
    EXPECT_FALSE(eq_plain);
    EXPECT_EQ(-1, cmp_plain); // U+00A4 sorts before U+20AC
    EXPECT_TRUE(eq_enc);
    EXPECT_EQ(0, cmp_enc);
    EXPECT_FALSE(eq_len);
}

} // namespace
