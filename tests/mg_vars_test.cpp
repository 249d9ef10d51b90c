// Special variables and the environment, element and hint magic, driven
// through their callbacks on values carrying the records the symbol
// lookup and the element ops attach.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doio.h"
#include "op.h"
#include "sv_stash_fixture.h"

namespace {

// Gives values the magic records of special variables, environment entries, elements, hints or
// debugger lines, runs their callbacks and checks what reaches the interpreter state or the
// process. For a special variable the name in the '\0' record selects the behaviour: set copies a
// value in and runs the set side, and get runs the read side and leaves the result in the same
// value. Much of the state is global, so the tests save what they change and put it back. The
// other fixtures inherit these helpers, and some of their tests call a callback directly with the
// record they attached.
class SpecialVars : public StashTest {
protected:
    // A value with the '\0' record of the named variable.
    SV *var(const char *name)
    {
        // The value is a temporary, so tests never release it themselves.
        SV *sv = Tarq_sv_2mortal(Tarq_newSV(0));
        Tarq_sv_magic(sv, nullptr, '\0', name, (I32)strlen(name));
        return sv;
    }
    // The default type is the letter that var attaches. Other letters are for tests that call a
    // callback directly.
    static MAGIC *rec(SV *sv, char type = '\0') { return Tarq_mg_find(sv, type); }
    // Returns 0 when the read did not die. The result is then in sv itself.
    int get(SV *sv)
    {
        return tq_catch([sv] { Tarq_mg_get(sv); });
    }
    int set(SV *sv, SV *value)
    {
        // The copy alone does not run set magic, so mg_set has to follow it, in this order, for
        // the callback to see the new value.
        return tq_catch([sv, value] {
            Tarq_sv_setsv_flags(sv, value, 0);
            Tarq_mg_set(sv);
        });
    }
    int set_iv(SV *sv, IV iv) { return set(sv, Tarq_sv_2mortal(Tarq_newSViv(iv))); }
    // Takes a length, so bytes after a NUL are kept. The twelve zero bytes of the warning test
    // depend on this.
    int set_pv(SV *sv, const char *s, STRLEN len)
    {
        return set(sv, Tarq_sv_2mortal(Tarq_newSVpvn(s, len)));
    }
};

TEST_F(SpecialVars, ErrnoIsANumberAndAMessage)
{
    SV *bang = var("!");
    errno = ENOENT;
    ASSERT_EQ(0, get(bang));
    EXPECT_EQ(ENOENT, errno) << "reading leaves errno alone";
    EXPECT_EQ(ENOENT, SvIVX(bang));
    // One read fills in the number and the text together, and both are there only through the
    // private flags because the value still has get magic.
    EXPECT_TRUE(SvIOKp(bang) && SvNOKp(bang) && SvPOKp(bang));
    std::string msg = strerror(ENOENT);
    // The variable's text has no trailing white space, so the system's message is trimmed in the
    // same way before the two are compared.
    while (!msg.empty() && strchr("\t\n\f\r ", msg.back()))
        msg.pop_back();
    EXPECT_EQ(msg, std::string(SvPVX(bang), SvCUR(bang)));
    ASSERT_EQ(0, set_iv(bang, EACCES));
    EXPECT_EQ(EACCES, errno);
    // An undefined value counts as 0. Reading errno 0 then gives an empty text and not the
    // system's message for "no error".
    ASSERT_EQ(0, set(bang, &TQ_sv_undef));
    EXPECT_EQ(0, errno);
    ASSERT_EQ(0, get(bang));
    EXPECT_EQ(0u, SvCUR(bang));
}

TEST_F(SpecialVars, NumbersKeptInInterpreterState)
{
    const I32 status = TQ_statusvalue;
    const U32 debug = TQ_debug;
    const U8 minus_c = TQ_minus_c;
    // The value read back can differ from the one assigned. For "?" only the low 16 bits are kept,
    // so 0x12345 gives 0x2345, while -1 is kept whole. For "\003" 256 gives 0 and 257 gives 1, as
    // in an 8-bit field.
    const struct {
        const char *name;
        IV assigned, read_back;
    } cases[] = {
        {"?", 0x12345, 0x2345}, {"?", -1, -1},         {"\004", 0, 0},
        {"\003", 256, 0},       {"\003", 257, 1},      {"\006", 9, 9},
    };
    for (const auto &c : cases) {
        SV *sv = var(c.name);
        ASSERT_EQ(0, set_iv(sv, c.assigned)) << c.name;
        ASSERT_EQ(0, get(sv));
        EXPECT_EQ(c.read_back, SvIV(sv)) << c.name << " = " << c.assigned;
    }
    SV *d = var("\004");
    set_iv(d, 0);
    // Assigning 0 still leaves the top bit set in TQ_debug. The table above shows that this bit is
    // not part of what a read returns.
    EXPECT_EQ(0x80000000u, TQ_debug);
    TQ_statusvalue = status;
    TQ_debug = debug;
    TQ_minus_c = minus_c;
    TQ_maxsysfd = 2;
}

TEST_F(SpecialVars, SelectedHandleFields)
{
    GV *out = glob("OUT");
    IO *io = GvIOn(out);
    GV *const saved = TQ_defoutgv;
    // These variables act on the currently selected handle, so OUT is selected for the test and
    // the old one is put back at the end.
    TQ_defoutgv = out;
    SV *left = var("-");
    // A negative count of lines is stored as 0.
    ASSERT_EQ(0, set_iv(left, -3));
    EXPECT_EQ(0, IoLINES_LEFT(io));
    SV *page_len = var("=");
    ASSERT_EQ(0, set_iv(page_len, 42));
    ASSERT_EQ(0, get(page_len));
    EXPECT_EQ(42, SvIV(page_len));
    // Format names default to the handle's name.
    SV *fmt = var("~");
    SV *top = var("^");
    ASSERT_EQ(0, get(fmt));
    ASSERT_EQ(0, get(top));
    // No format was set yet, so both names are derived from the handle: OUT itself, and OUT with
    // _TOP added for the page header.
    EXPECT_STREQ("OUT", SvPVX(fmt));
    EXPECT_STREQ("OUT_TOP", SvPVX(top));
    ASSERT_EQ(0, set_pv(fmt, "REPORT", 6));
    ASSERT_EQ(0, get(fmt));
    EXPECT_STREQ("REPORT", SvPVX(fmt));
    EXPECT_NE(nullptr, IoFMT_GV(io));
    SV *flush = var("|");
    ASSERT_EQ(0, set_iv(flush, 1));
    ASSERT_EQ(0, get(flush));
    EXPECT_EQ(1, SvIV(flush));
    TQ_defoutgv = saved;
}

TEST_F(SpecialVars, ProgramNameOverwritesTheArgumentArea)
{
    char area[20];
    memset(area, 'x', sizeof area);
    // The two arguments lie in one block, at offsets 0 and 10, like the block a process gets at
    // its start. TQ_origalen covers all 20 bytes.
    char *argv[] = {area, area + 10, nullptr};
    char **const saved_argv = TQ_origargv;
    const int saved_argc = TQ_origargc;
    const STRLEN saved_alen = TQ_origalen;
    TQ_origargv = argv;
    TQ_origargc = 2;
    TQ_origalen = sizeof area;
    SV *zero = var("0");
    ASSERT_EQ(0, set_pv(zero, "a", 1));
    // 1 byte of name, its NUL, 17 spaces and a last NUL make 20, so nothing of the old arguments
    // is left. argv[1] becomes null because its text has been overwritten.
    EXPECT_EQ(std::string("a\0", 2) + std::string(17, ' ') + std::string(1, '\0'), std::string(area, sizeof area));
    EXPECT_EQ(nullptr, argv[1]);
    // The name has 24 characters but the area holds 19 and a NUL, so it is cut after "program".
    // Writing more would run past the end of area.
    ASSERT_EQ(0, set_pv(zero, "a very long program name", 24));
    EXPECT_EQ(std::string("a very long program") + std::string(1, '\0'), std::string(area, sizeof area));
    TQ_origargv = saved_argv;
    TQ_origargc = saved_argc;
    TQ_origalen = saved_alen;
}

TEST_F(SpecialVars, WarningBits)
{
    U32 *const saved = TQ_compiling.warnings;
    const U8 dowarn = TQ_dowarn;
    TQ_compiling.warnings = pWARN_STD;
    // The octal escape ends after three digits, so this is one control character followed by plain
    // letters.
    SV *bits = var("\027ARNING_BITS");
    // 'U' is 0x55, which sets every second bit. Twelve such bytes are recognised as "all warnings"
    // and stored as the special pointer, without a string of their own.
    ASSERT_EQ(0, set_pv(bits, "UUUUUUUUUUUU", 12));
    EXPECT_EQ(pWARN_ALL, TQ_compiling.warnings);
    ASSERT_EQ(0, set_pv(bits, "\0\0\0\0\0\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(pWARN_NONE, TQ_compiling.warnings);
    ASSERT_EQ(0, get(bits));
    EXPECT_EQ(std::string(12, '\0'), std::string(SvPVX(bits), SvCUR(bits)));
    // A fatal bit makes a bit string, read back as given.
    ASSERT_EQ(0, set_pv(bits, "\x55\x02", 2));
    // The mask is now an allocated string and not one of the special pointers. That is why it may
    // be freed below, and has to be before the pointer is replaced.
    ASSERT_FALSE(specialWARN(TQ_compiling.warnings));
    ASSERT_EQ(0, get(bits));
    EXPECT_EQ(std::string("\x55\x02", 2), std::string(SvPVX(bits), SvCUR(bits)));
    Tarq_safesysfree(TQ_compiling.warnings);
    // -w decides what the standard mask reads as.
    TQ_compiling.warnings = pWARN_STD;
    TQ_dowarn = 1;
    ASSERT_EQ(0, get(bits));
    // The standard mask has no bits of its own to show. With the low bit of TQ_dowarn set it reads
    // like the full mask.
    EXPECT_EQ(std::string(12, 'U'), std::string(SvPVX(bits), SvCUR(bits)));
    SV *w = var("\027");
    ASSERT_EQ(0, set_iv(w, 0));
    EXPECT_EQ(0, TQ_dowarn & 1);
    TQ_dowarn = dowarn;
    TQ_compiling.warnings = saved;
}

TEST_F(SpecialVars, CaptureVariablesWithoutAMatch)
{
    PMOP *const saved = TQ_curpm;
    // Without a last match there is nothing to capture from, so reading "1" gives an undefined
    // value and not an error.
    TQ_curpm = nullptr;
    SV *one = var("1");
    ASSERT_EQ(0, get(one));
    EXPECT_FALSE(SvOK(one));
    std::string err;
    // The callback is called directly, with no assignment before it, so the error comes from the
    // callback's own check.
    EXPECT_EQ(2, tq_catch_stderr([&] { Tarq_magic_set(one, rec(one)); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted"));
    // Localising also runs the set callback, and it must not die for a variable that code may not
    // assign to.
    TQ_localizing = 1;
    EXPECT_EQ(0, tq_catch([&] { Tarq_magic_set(one, rec(one)); })) << "localising is allowed";
    TQ_localizing = 0;
    TQ_curpm = saved;
}

TEST_F(SpecialVars, SeparatorsAndLayers)
{
    SV *const saved_rs = TQ_rs;
    // A separate string takes the place of the real separator, so the assignment cannot alter the
    // saved one.
    TQ_rs = newSVpvs("\n");
    SV *rs = var("/");
    ASSERT_EQ(0, set_pv(rs, "::", 2));
    EXPECT_STREQ("::", SvPVX(TQ_rs));
    // Releases whatever TQ_rs holds after the assignment, then restores the saved pointer.
    SvREFCNT_dec(TQ_rs);
    TQ_rs = saved_rs;
    // ${^OPEN}: the input layers, a NUL, the output layers.
    const U32 hints = TQ_compiling.hints;
    refcounted_he *const chain = TQ_compiling.hints_hash;
    // The real chain is set aside, so the free further down releases only the entry made here.
    TQ_compiling.hints_hash = nullptr;
    ASSERT_EQ(0, tq_catch([] {
                  TQ_compiling.hints_hash = Tarq_refcounted_he_new(nullptr, Tarq_sv_2mortal(newSVpvs("open<")),
                                                                   Tarq_sv_2mortal(newSVpvs(":raw")));
              }));
    // The layers are looked up only with this hint set. Once it is cleared below, the variable is
    // undefined although the entry is still in the chain.
    TQ_compiling.hints = 0x40000;
    SV *open = var("\017PEN");
    ASSERT_EQ(0, get(open));
    // There is no entry for output layers, so nothing follows the NUL: 4 characters and the NUL
    // make 5 bytes.
    EXPECT_EQ(std::string(":raw\0", 5), std::string(SvPVX(open), SvCUR(open)));
    TQ_compiling.hints = 0;
    ASSERT_EQ(0, get(open));
    EXPECT_FALSE(SvOK(open));
    Tarq_refcounted_he_free(TQ_compiling.hints_hash);
    TQ_compiling.hints_hash = chain;
    TQ_compiling.hints = hints;
    // ${^TAINT}
    const struct {
        // The result is -1 when taint checks only warn, 1 when they are in force and 0 when they
        // are off.
        bool tainting, warn;
        IV want;
    } taint[] = {{false, false, 0}, {true, false, 1}, {true, true, -1}};
    for (const auto &t : taint) {
        TQ_tainting = t.tainting;
        TQ_taint_warn = t.warn;
        SV *sv = var("\024AINT");
        ASSERT_EQ(0, get(sv));
        EXPECT_EQ(t.want, SvIV(sv));
    }
    TQ_tainting = false;
    TQ_taint_warn = false;
}

// ------------------------------------------------------------ environment

class EnvMagic : public SpecialVars {};

TEST_F(EnvMagic, ElementsReachTheProcessEnvironment)
{
    SV *elem = Tarq_sv_2mortal(newSVpvs("value 1"));
    // The record's name is the environment variable's name, and 13 is its length. Both callbacks
    // use it to find the entry.
    Tarq_sv_magic(elem, nullptr, 'e', "TARQ_TEST_VAR", 13);
    ASSERT_EQ(0, tq_catch([elem] { Tarq_magic_setenv(elem, Tarq_mg_find(elem, 'e')); }));
    ASSERT_NE(nullptr, getenv("TARQ_TEST_VAR"));
    EXPECT_STREQ("value 1", getenv("TARQ_TEST_VAR"));
    ASSERT_EQ(0, tq_catch([elem] { Tarq_magic_clearenv(elem, Tarq_mg_find(elem, 'e')); }));
    EXPECT_EQ(nullptr, getenv("TARQ_TEST_VAR"));
}

TEST_F(EnvMagic, UnsafePathsAreMarkedUnderTaintChecks)
{
    const char *const saved = getenv("PATH");
    // Copied into a string because getenv's pointer may not survive the changes to PATH that
    // follow.
    const std::string keep = saved ? saved : "";
    const std::string long_dir = "/" + std::string(300, 'd');
    // Marked are a relative directory, an empty entry between two colons, /tmp, which everyone can
    // usually write to, a name of 301 characters and an empty path. The first case has only
    // absolute system directories and stays unmarked.
    const struct {
        std::string path;
        bool marked;
    } cases[] = {
        {"/bin:/usr/bin", false}, {"/bin:bin", true}, {"/bin::/usr/bin", true},
        {"/tmp", true},           {long_dir, true},   {"", true},
    };
    // The directories are examined only while taint checks are on.
    TQ_tainting = true;
    for (const auto &c : cases) {
        SV *elem = Tarq_sv_2mortal(Tarq_newSVpvn(c.path.data(), c.path.size()));
        // Each case gets a new value and record, so a mark from the case before cannot carry over.
        Tarq_sv_magic(elem, nullptr, 'e', "PATH", 4);
        MAGIC *mg = Tarq_mg_find(elem, 'e');
        ASSERT_EQ(0, tq_catch([elem, mg] { Tarq_magic_setenv(elem, mg); }));
        EXPECT_EQ(c.marked, (mg->mg_flags & MGf_TAINTEDDIR) != 0) << c.path.substr(0, 40);
    }
    TQ_tainting = false;
    setenv("PATH", keep.c_str(), 1);
}

// ---------------------------------------------------- elements and hints

class ElementMagic : public SpecialVars {};

TEST_F(ElementMagic, PosOfAString)
{
    SV *target = Tarq_sv_2mortal(newSVpvs("abcde"));
    SV *lv = Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVLV));
    LvTYPE(lv) = '.';
    // The LV owns a count on its target, so one is added here for it to give back when it is
    // freed.
    LvTARG(lv) = SvREFCNT_inc(target);
    const struct {
        IV assigned;
        I32 stored;
    } cases[] = {{-1, 4}, {99, 5}, {2, 2}, {-99, 0}};
    for (const auto &c : cases) {
        Tarq_sv_setiv(lv, c.assigned);
        // The record argument may be null because this callback works from the LV's target alone.
        // The position goes into the target's 'g' record, which the first round creates.
        ASSERT_EQ(0, tq_catch([lv] { Tarq_magic_setpos(lv, nullptr); }));
        MAGIC *g = Tarq_mg_find(target, 'g');
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(c.stored, g->mg_len) << c.assigned;
        ASSERT_EQ(0, tq_catch([lv] { Tarq_magic_getpos(lv, nullptr); }));
        EXPECT_EQ((IV)c.stored, SvIV(lv));
    }
    Tarq_sv_setsv_flags(lv, &TQ_sv_undef, 0);
    ASSERT_EQ(0, tq_catch([lv] { Tarq_magic_setpos(lv, nullptr); }));
    // An undefined position is stored as -1. That keeps it apart from 0, which is a valid position
    // at the start of the string.
    EXPECT_EQ(-1, Tarq_mg_find(target, 'g')->mg_len);
    ASSERT_EQ(0, tq_catch([lv] { Tarq_magic_getpos(lv, nullptr); }));
    EXPECT_FALSE(SvOK(lv));
}

TEST_F(ElementMagic, ArrayLengthAndKeys)
{
    AV *av = (AV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVAV));
    for (int i = 0; i < 3; i++)
        Tarq_av_push(av, Tarq_newSViv(i));
    SV *len = Tarq_sv_2mortal(Tarq_newSV(0));
    Tarq_sv_magic(len, (SV *)av, '#', nullptr, 0);
    MAGIC *mg = Tarq_mg_find(len, '#');
    mg->mg_obj = (SV *)av;
    ASSERT_EQ(0, tq_catch([len, mg] { Tarq_magic_getarylen(len, mg); }));
    // The value is the last index, so three elements give 2. Setting it to -1 empties the array.
    EXPECT_EQ(2, SvIV(len));
    Tarq_sv_setiv(len, -1);
    ASSERT_EQ(0, tq_catch([len, mg] { Tarq_magic_setarylen(len, mg); }));
    EXPECT_EQ(-1, AvFILLp(av));
    // Once the array is gone, setting warns.
    mg->mg_obj = nullptr;
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr([len, mg] { Tarq_magic_setarylen(len, mg); }, &err));
    EXPECT_EQ(0u, err.find("Attempt to set length of freed array"));
    // The object was taken away by hand, so the flag is cleared too and freeing the record will
    // not try to release a count.
    mg->mg_flags &= ~MGf_REFCOUNTED;

    HV *hv = (HV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVHV));
    Tarq_hv_store(hv, "a", 1, Tarq_newSViv(1), 0);
    Tarq_hv_store(hv, "b", 1, Tarq_newSViv(2), 0);
    SV *keys = Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVLV));
    LvTYPE(keys) = 'k';
    LvTARG(keys) = SvREFCNT_inc((SV *)hv);
    ASSERT_EQ(0, tq_catch([keys] { Tarq_magic_getnkeys(keys, nullptr); }));
    EXPECT_EQ(2, SvIV(keys));
    Tarq_sv_setiv(keys, 100);
    ASSERT_EQ(0, tq_catch([keys] { Tarq_magic_setnkeys(keys, nullptr); }));
    // Assigning to keys only makes room and adds no entries. HvMAX is the highest bucket index,
    // hence the + 1, and the table may be larger than the 100 asked for.
    EXPECT_GE(HvMAX(hv) + 1, 100u);
}

TEST_F(ElementMagic, DeferredHashElementIsCreatedOnlyByAWrite)
{
    HV *hv = (HV *)Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVHV));
    SV *lv = Tarq_sv_2mortal(Tarq_newSV_type(SVt_PVLV));
    LvTYPE(lv) = 'y';
    LvTARG(lv) = SvREFCNT_inc((SV *)hv);
    // A length of 1 marks the element as still pending: LvTARG is the hash and the record's object
    // is the key. After the write it is 0 and LvTARG is the element itself.
    LvTARGLEN(lv) = 1;
    Tarq_sv_magic(lv, Tarq_sv_2mortal(newSVpvs("key")), 'y', nullptr, 0);
    MAGIC *mg = Tarq_mg_find(lv, 'y');
    ASSERT_EQ(0, tq_catch([lv, mg] { Tarq_magic_getdefelem(lv, mg); }));
    EXPECT_FALSE(SvOK(lv));
    EXPECT_EQ(0u, HvUSEDKEYS(hv)) << "reading creates nothing";
    Tarq_sv_setpvn(lv, "stored", 6);
    // Goes through mg_set and not the callback, so that the dispatch by the 'y' record is tested
    // as well.
    ASSERT_EQ(0, tq_catch([lv] { Tarq_mg_set(lv); }));
    SV **svp = Tarq_hv_fetch(hv, "key", 3, 0);
    ASSERT_NE(nullptr, svp);
    EXPECT_STREQ("stored", SvPVX(*svp));
    EXPECT_EQ(0u, LvTARGLEN(lv));
    EXPECT_EQ(*svp, LvTARG(lv));
}

TEST_F(ElementMagic, HintHashElementsReachTheHintsChain)
{
    refcounted_he *const chain = TQ_compiling.hints_hash;
    const U32 hints = TQ_hints;
    // An empty chain makes the entries the test's own. The clearhints call at the end drops the
    // whole chain and must not reach the real one.
    TQ_compiling.hints_hash = nullptr;
    SV *elem = Tarq_sv_2mortal(Tarq_newSViv(7));
    Tarq_sv_magic(elem, nullptr, 'h', "feature", 7);
    MAGIC *mg = Tarq_mg_find(elem, 'h');
    ASSERT_EQ(0, tq_catch([elem, mg] { Tarq_magic_sethint(elem, mg); }));
    // Storing one hint also turns this bit on, which tells the compiler that there are hints to
    // look up.
    EXPECT_TRUE(TQ_hints & 0x20000);
    SV *got = Tarq_refcounted_he_fetch(TQ_compiling.hints_hash, nullptr, "feature", 7, 0, 0);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(7, SvIV(got));
    ASSERT_EQ(0, tq_catch([elem, mg] { Tarq_magic_clearhint(elem, mg); }));
    got = Tarq_refcounted_he_fetch(TQ_compiling.hints_hash, nullptr, "feature", 7, 0, 0);
    // A deleted key may be absent, a placeholder or undefined. All three mean that later code sees
    // no hint.
    EXPECT_TRUE(!got || got == &TQ_sv_placeholder || !SvOK(got)) << "deleted for later code";
    ASSERT_EQ(0, tq_catch([elem, mg] { Tarq_magic_clearhints(elem, mg); }));
    EXPECT_EQ(nullptr, TQ_compiling.hints_hash);
    TQ_compiling.hints_hash = chain;
    TQ_hints = hints;
}

} // namespace

namespace {

class DebuggerLines : public SpecialVars {};

// Only the address of a live statement op of that line is followed; any
// other integer in the line array is ignored.
TEST_F(DebuggerLines, BreakpointsReachOnlyRealStatements)
{
    // The glob of the source file holds its lines in an array, indexed by line number. Each entry
    // is the line's text, and its integer part may be the address of the statement there.
    GV *file = glob("_<prog");
    AV *lines = GvAVn(file);
    static COP live, detached;
    memset(&live, 0, sizeof live);
    memset(&detached, 0, sizeof detached);
    live.type = OP_NEXTSTATE;
    live.line = 3;
    live.filegv = file;
    // The copy has the same type and file as live but is not part of the tree under TQ_main_root.
    // It can only be told apart by searching that tree.
    detached = live;
    detached.line = 5;
    const struct {
        I32 line;
        IV stored;
    } slots[] = {{3, PTR2IV(&live)}, {4, 12345}, {5, PTR2IV(&detached)}, {6, PTR2IV(&live)}};
    for (const auto &s : slots) {
        SV *text = newSVpvs("code;\n");
        // This type has room for text and an integer together. Only the private integer flag is
        // set, so the entry remains a string to ordinary readers.
        Tarq_sv_upgrade(text, SVt_PVIV);
        SvIV_set(text, s.stored);
        SvFLAGS(text) |= SVp_IOK;
        Tarq_av_store(lines, s.line, text);
    }
    OP *const saved_root = TQ_main_root;
    GV *const saved_dbline = TQ_DBline;
    // The single op serves as the whole program tree, so live is the only statement a search can
    // find.
    TQ_main_root = (OP *)&live;
    TQ_DBline = file;
    for (I32 line : {3, 4, 5, 6}) {
        char key[8];
        snprintf(key, sizeof key, "%d", (int)line);
        SV *bp = Tarq_sv_2mortal(Tarq_newSViv(1));
        // The record's name is the line number as decimal text, as it would be for a key of the
        // breakpoint hash.
        Tarq_sv_magic(bp, nullptr, 'l', key, (I32)strlen(key));
        ASSERT_EQ(0, tq_catch([bp] { Tarq_magic_setdbline(bp, Tarq_mg_find(bp, 'l')); })) << line;
        EXPECT_EQ(line == 3, (live.flags & OPf_SPECIAL) != 0) << line;
        EXPECT_EQ(0, detached.flags & OPf_SPECIAL);
        // A false value removes the breakpoint, so each line starts with the flag clear.
        Tarq_sv_setiv(bp, 0);
        ASSERT_EQ(0, tq_catch([bp] { Tarq_magic_setdbline(bp, Tarq_mg_find(bp, 'l')); }));
        EXPECT_EQ(0, live.flags & OPf_SPECIAL);
    }
    TQ_main_root = saved_root;
    TQ_DBline = saved_dbline;
}

} // namespace
