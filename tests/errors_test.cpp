// Messages, their location suffix, and the warning checks against the
// lexical masks.
#include "tq_test.h"

#include "tarq/tarqvars.h"

#include <cstring>

namespace {

// A glob standing for a file or handle name, with a GP of the test's own;
// released with drop_glob (the glob code proper is not involved).
struct FakeGlob {
    GV *gv;
    // Held by value, and gv keeps a pointer to it, so a FakeGlob must stay at one address from
    // make_glob to drop_glob.
    gp g;
};

// Takes over the caller's references to sv and io, which drop_glob later gives up; either may be
// NULL.
void make_glob(FakeGlob *fg, const char *name, SV *sv, IO *io)
{
    std::memset(&fg->g, 0, sizeof fg->g);
    fg->g.gp_sv = sv;
    fg->g.gp_io = io;
    fg->gv = (GV *)Tarq_newSV(0);
    Tarq_sv_upgrade((SV *)fg->gv, SVt_PVGV);
    GvGP_set(fg->gv, &fg->g);
    SvFLAGS(fg->gv) |= SVpgv_GP;
    GvNAME_HEK(fg->gv) = Tarq_share_hek(name, (I32)std::strlen(name), 0);
}

// The gp is cut off from the glob before the glob's own reference goes, because it lies inside the
// struct and must not be released as a glob's own gp would be.
void drop_glob(FakeGlob *fg)
{
    SvREFCNT_dec(fg->g.gp_sv);
    SvREFCNT_dec((SV *)fg->g.gp_io);
    SvFLAGS(fg->gv) &= ~SVpgv_GP;
    GvGP_set(fg->gv, NULL);
    SvREFCNT_dec((SV *)fg->gv);
}

class Errors : public TqTest {
protected:
    void SetUp() override
    {
        TqTest::SetUp();
        saved_dowarn = TQ_dowarn;
        saved_rs = TQ_rs;
        std::memset(&cop, 0, sizeof cop);
        // The messages show the scalar's text, a.tq, not the glob's name with its "_<" prefix.
        make_glob(&file, "_<a.tq", Tarq_newSVpvn("a.tq", 4), NULL);
        cop.filegv = file.gv;
        cop.line = 3;
        // Messages and warning checks read this op, so a test changes its case by writing to
        // cop.line or cop.warnings.
        TQ_curcop = &cop;
    }
    void TearDown() override
    {
        TQ_curcop = NULL;
        TQ_last_in_gv = NULL;
        TQ_dowarn = saved_dowarn;
        TQ_rs = saved_rs;
        drop_glob(&file);
        TqTest::TearDown();
    }
    // The message of croak(pat, arg) as it reaches standard error.
    std::string croak_text(const char *pat, const char *arg)
    {
        std::string err;
        // A call that dies gives 2 here, while one that only warns or stays silent gives 0.
        EXPECT_EQ(2, tq_catch_stderr([pat, arg] { Tarq_croak(pat, arg); }, &err));
        return err;
    }
    COP cop;
    FakeGlob file;
    U8 saved_dowarn = 0;
    SV *saved_rs = NULL;
};

TEST_F(Errors, LocationSuffix)
{
    EXPECT_EQ("x\n", croak_text("%s", "x\n"));
    EXPECT_EQ("x at a.tq line 3.\n", croak_text("%s", "x"));
    EXPECT_EQ(" at a.tq line 3.\n", croak_text("%s", ""));
    cop.line = 0;
    EXPECT_EQ("x.\n", croak_text("%s", "x"));
}

TEST_F(Errors, LastReadHandleLineOrChunk)
{
    // A bare handle body of the test's own: making a real handle blesses
    // it, which needs the package code.
    IO *io = (IO *)Tarq_newSV(0);
    XPVIO *body;
    Newxz(body, 1, XPVIO);
    SvANY(io) = body;
    // The type is set by hand on a plain value, so the test must also undo it by hand below.
    SvFLAGS(io) = SVt_PVIO;
    IoLINES(io) = 7;
    FakeGlob in;
    make_glob(&in, "STDIN", NULL, NULL);
    in.g.gp_io = io;
    TQ_last_in_gv = in.gv;
    SV *nl = Tarq_newSVpvn("\n", 1);
    TQ_rs = nl;
    EXPECT_EQ("x at a.tq line 3, <STDIN> line 7.\n", croak_text("%s", "x"));
    TQ_rs = &TQ_sv_undef;
    EXPECT_EQ("x at a.tq line 3, <STDIN> chunk 7.\n", croak_text("%s", "x"));
    // When the last-read handle is also TQ_argvgv, its name is shown as an empty <>.
    TQ_argvgv = in.gv;
    EXPECT_EQ("x at a.tq line 3, <> chunk 7.\n", croak_text("%s", "x"));
    TQ_argvgv = NULL;
    // With a count of 0 the handle part is left out, though the handle is still set.
    IoLINES(io) = 0;
    EXPECT_EQ("x at a.tq line 3.\n", croak_text("%s", "x"));
    TQ_last_in_gv = NULL;
    // Keeps drop_glob from releasing io, which still has its hand-made body.
    in.g.gp_io = NULL;
    drop_glob(&in);
    // The value goes back to an empty type without a body first, so dropping its reference finds
    // nothing of a handle to clean up.
    SvFLAGS(io) = SVt_NULL;
    SvANY(io) = NULL;
    Safefree(body);
    SvREFCNT_dec((SV *)io);
    SvREFCNT_dec(nl);
}

TEST_F(Errors, GlobalDestructionNoteAndFormWithoutLocation)
{
    // While this is set, each message overwrites the one before it, so m holds the new text after
    // the second call.
    TQ_dirty = 1;
    SV *m = Tarq_mess("%s", "x");
    EXPECT_STREQ("x at a.tq line 3 during global destruction.\n", SvPVX(m));
    EXPECT_EQ(m, TQ_mess_sv);
    // The one message value is reused, never taken from an arena.
    EXPECT_EQ(m, Tarq_mess("%d", 2));
    EXPECT_STREQ("2 at a.tq line 3 during global destruction.\n", SvPVX(m));
    TQ_dirty = 0;
    EXPECT_STREQ("a-7", Tarq_form("%s-%d", "a", 7));
}

// Builds a 12-byte mask with the given on and fatal categories.
U32 *mask_of(std::initializer_list<int> on, std::initializer_list<int> fatal)
{
    char bits[12] = {0};
    // Each category has two bits: 2c for on and 2c+1 for fatal. Category 46 uses bit 92, which is
    // bit 4 of byte 11, so 12 bytes reach up to category 47. A fatal category is not switched on
    // by its fatal bit and must be in both lists.
    for (int c : on)
        bits[(2 * c) >> 3] |= (char)(1 << ((2 * c) & 7));
    for (int c : fatal)
        bits[(2 * c + 1) >> 3] |= (char)(1 << ((2 * c + 1) & 7));
    return Tarq_new_warnings_bitfield(pWARN_STD, bits, sizeof bits);
}

TEST_F(Errors, WarningChecksFollowTheMask)
{
    U32 *mask = mask_of({WARN_NUMERIC, 46}, {});
    // The first word of a mask holds its length in bytes.
    EXPECT_EQ(12u, *mask);
    struct Case {
        const char *what;
        U32 *warnings;
        U8 dowarn;
        U32 id;
        // The results expected from Tarq_ckwarn and Tarq_ckwarn_d, which differ only in the first
        // row, where neither a mask nor -w decides.
        bool on, on_d;
    } cases[] = {
        {"no mask, no -w", pWARN_STD, 0, packWARN(WARN_NUMERIC), false, true},
        {"no mask, -w", pWARN_STD, WARN_FLAG_ON, packWARN(WARN_NUMERIC), true, true},
        {"all", pWARN_ALL, 0, packWARN(WARN_NUMERIC), true, true},
        {"none", pWARN_NONE, WARN_FLAG_ON, packWARN(WARN_NUMERIC), false, false},
        {"block, on", mask, 0, packWARN(WARN_NUMERIC), true, true},
        {"block, last category", mask, 0, packWARN(46), true, true},
        {"block, off", mask, WARN_FLAG_ON, packWARN(WARN_UNINITIALIZED), false, false},
        {"block, second of two", mask, 0, packWARN2(WARN_UNINITIALIZED, WARN_NUMERIC), true, true},
    };
    for (const Case &c : cases) {
        cop.warnings = c.warnings;
        TQ_dowarn = c.dowarn;
        EXPECT_EQ(c.on, Tarq_ckwarn(c.id)) << c.what;
        EXPECT_EQ(c.on_d, Tarq_ckwarn_d(c.id)) << c.what;
    }
    // The "all" category switches every one on; a short block reads as off.
    U32 *all = mask_of({0}, {});
    cop.warnings = all;
    EXPECT_TRUE(Tarq_ckwarn(packWARN(45)));
    // The old mask is handed over as the buffer to reuse, so only shortmask is freed below. Its
    // single byte covers categories 0 to 3.
    U32 *shortmask = Tarq_new_warnings_bitfield(all, "\x00", 1);
    cop.warnings = shortmask;
    EXPECT_FALSE(Tarq_ckwarn(packWARN(WARN_UNINITIALIZED)));
    // The op must stop pointing at the masks before they are freed.
    cop.warnings = pWARN_STD;
    Safefree(mask);
    Safefree(shortmask);
}

TEST_F(Errors, FatalWarningsDieAndOthersPrint)
{
    U32 *mask = mask_of({WARN_UNINITIALIZED, WARN_NUMERIC}, {WARN_UNINITIALIZED});
    cop.warnings = mask;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_ck_warner(packWARN(WARN_UNINITIALIZED), "Use of uninitialized value"); },
                                 &err));
    EXPECT_EQ("Use of uninitialized value at a.tq line 3.\n", err);
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_ck_warner(packWARN(WARN_NUMERIC), "n %d", 1); }, &err));
    EXPECT_EQ("n 1 at a.tq line 3.\n", err);
    // Disabled: silent.
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_ck_warner(packWARN(WARN_PRECISION), "p"); }, &err));
    EXPECT_EQ("", err);
    // The fatal-warnings marker makes any categorised warning fatal.
    cop.warnings = pWARN_ALL;
    // pWARN_ALL carries no fatal bits, so the marker alone makes this warning die.
    TQ_warnhook = &TQ_sv_placeholder;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_warner(packWARN(WARN_NUMERIC), "m"); }, &err));
    EXPECT_EQ("m at a.tq line 3.\n", err);
    TQ_warnhook = NULL;
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_warn("plain"); }, &err));
    EXPECT_EQ("plain at a.tq line 3.\n", err);
    cop.warnings = pWARN_STD;
    Safefree(mask);
}

TEST_F(Errors, PendingCompileErrorsComeFirst)
{
    SV *saved = TQ_errors;
    TQ_errors = Tarq_newSVpvn("syntax error at a.tq line 2.\n", 29);
    EXPECT_EQ("syntax error at a.tq line 2.\nx at a.tq line 3.\n", croak_text("%s", "x"));
    // The pending text is emptied once it has been put in front of a message, so it isn't reported
    // twice; the value itself stays for the test to release.
    EXPECT_EQ(0u, SvCUR(TQ_errors));
    SvREFCNT_dec(TQ_errors);
    TQ_errors = saved;
}

} // namespace
