// Defining subs: compiled functions registered by name, constant subs,
// prototype checks, emptying a code value, phase blocks, subs compiled
// from op trees, and the anonymous-aggregate and dereference constructors.
//
// Every test runs in a constructed interpreter with a main stash and a
// statement being compiled; destroying the main stash at the end frees the
// globs and subs a test made.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "op.h"
#include "pending.h"
#include "tq_test.h"

namespace {

// Results of the compiled functions below: how often each ran.
int begin_runs = 0;

// Pushes its first argument's integer plus one.
void xs_inc(CV *)
{
    // POPMARK gives the offset of the slot just below the first argument, so mark[1] is argument
    // one. With no argument the stack pointer equals mark and n becomes 0.
    SV **mark = TQ_stack_base + POPMARK;
    const IV n = TQ_stack_sp > mark ? SvIV(mark[1]) : 0;
    // The result takes the first argument's slot and the stack pointer is set to that slot, so one
    // value is returned however many arguments came in: 41 goes in, 42 comes back.
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(n + 1));
    TQ_stack_sp = mark + 1;
}

// Pushes its first argument's integer times two.
void xs_double(CV *)
{
    // Same stack handling as xs_inc. The different arithmetic lets a test tell which function a
    // name now calls: for 5 this one gives 10, the other 6.
    SV **mark = TQ_stack_base + POPMARK;
    const IV n = TQ_stack_sp > mark ? SvIV(mark[1]) : 0;
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(n * 2));
    TQ_stack_sp = mark + 1;
}

// Counts its runs; returns nothing.
void xs_count(CV *)
{
    // The mark must be popped even though the arguments are ignored. Setting the stack pointer
    // back to it drops them and returns an empty list.
    SV **mark = TQ_stack_base + POPMARK;
    ++begin_runs;
    TQ_stack_sp = mark;
}

// Gives each test its own interpreter. Calls that may die go through tq_catch or tq_catch_stderr:
// the tests expect 0 from one that finishes and 2 from one that dies, so a die becomes a checked
// result instead of ending the program.
class Subs : public testing::Test {
protected:
    void SetUp() override
    {
        // The state is captured before the following lines change it. TearDown puts it back as its
        // last step, after the interpreter is gone.
        saved.capture();
        TQ_strtab = NULL;
        my_tarq = tarq_alloc();
        ASSERT_NE(nullptr, my_tarq);
        ASSERT_EQ(0, tq_catch([this] { tarq_construct(my_tarq); }));
        TQ_tarq_destruct_level = 1;
        TQ_dirty = 0;
        ASSERT_EQ(0, tq_catch([this] {
                      TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
                      Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
                      // The last argument 1 creates the missing "main::" entry, which Tarq_gv_init
                      // then turns into a glob in place.
                      SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
                      Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
                      maingv = (GV *)*svp;
                      // This closes a reference cycle: the stash holds the glob and the glob holds
                      // the stash, with a count of its own. TearDown has to break it by hand
                      // before the stash can be freed.
                      GvHV(maingv) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
                      TQ_curstash = TQ_defstash;
                      TQ_compiling.stash = TQ_defstash;
                      TQ_compiling.line = 7;
                      // TQ_compiling holds its own count on the file's glob. The matching
                      // decrement is in TearDown.
                      TQ_compiling.filegv = (GV *)SvREFCNT_inc((SV *)Tarq_gv_fetchfile("sub_test.tq"));
                      // These two pointers take no count of their own, so TearDown just clears
                      // them and leaves the globs to the stash.
                      TQ_defgv = Tarq_gv_fetchpv("_", GV_ADD, SVt_PVAV);
                      TQ_errgv = Tarq_gv_fetchpv("@", GV_ADD, SVt_PV);
                      (void)GvAVn(TQ_defgv);
                  }));
        // Messages raised while no op is running take their file and line from TQ_curcop, so it
        // points at the statement set up above.
        TQ_curcop = &TQ_compiling;
        begin_runs = 0;
    }
    void TearDown() override
    {
        // The flag is raised while the stash is taken apart by hand, then put back so that
        // tarq_destruct starts with the value the test left.
        const U8 dirty = TQ_dirty;
        TQ_dirty = 1;
        EXPECT_EQ(0, tq_catch([this] {
                      // Pending mortals go first, while the globs and subs they may refer to still
                      // exist.
                      FREETMPS;
                      SvREFCNT_dec((SV *)TQ_compiling.filegv);
                      TQ_compiling.filegv = nullptr;
                      TQ_defgv = nullptr;
                      TQ_errgv = nullptr;
                      // The glob's pointer is cleared before the count is dropped. Otherwise
                      // freeing the glob later would drop the same count a second time.
                      HV *self = GvHV(maingv);
                      GvHV(maingv) = nullptr;
                      SvREFCNT_dec((SV *)self);
                      // The globals are cleared before the count is dropped, so code that runs
                      // during the freeing cannot reach a half-freed stash through them.
                      HV *stash = TQ_defstash;
                      TQ_defstash = nullptr;
                      TQ_curstash = nullptr;
                      SvREFCNT_dec((SV *)stash);
                  }));
        TQ_dirty = dirty;
        // Several tests leave warnings switched on. Clearing the switch here keeps their setting
        // out of the destruct below.
        TQ_dowarn = 0;
        TQ_exit_flags = 0;
        EXPECT_EQ(0, tq_catch([this] { tarq_destruct(my_tarq); }));
        tarq_free(my_tarq);
        TQ_dirty = 0;
        saved.put_back();
    }

    // Calls the sub named name with one integer argument in scalar
    // context; returns the integer result (or -999 without one).
    IV call(const char *name, IV arg)
    {
        // This value survives when the call dies or does not return exactly one result, so the
        // caller's comparison then fails with a recognisable number.
        IV result = -999;
        EXPECT_EQ(0, tq_catch([&result, name, arg] {
                      dSP;
                      // The mark pushed here is the one the called function pops. PUTBACK must
                      // follow the pushes, because it copies the local sp to TQ_stack_sp, which
                      // the callee reads.
                      PUSHMARK(sp);
                      XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(arg)));
                      PUTBACK;
                      if (Tarq_call_pv(name, G_SCALAR) == 1) {
                          // The result is popped and read as an integer inside the catch, so no
                          // pointer to a temporary value leaves this function.
                          SV *res = *TQ_stack_sp--;
                          result = SvIV(res);
                      }
                  }))
            << name;
        return result;
    }

    GV *glob(const char *name)
    {
        // Flags of 0 look the name up without adding it. Tests that wrap the result in GvCV
        // therefore rely on the glob being there already.
        GV *gv = nullptr;
        EXPECT_EQ(0, tq_catch([&gv, name] { gv = Tarq_gv_fetchpv(name, 0, SVt_PVCV); }));
        return gv;
    }

    TarqInterpreter *my_tarq = nullptr;
    TqSavedState saved{};
    // The "main::" glob inside the main stash, kept so that TearDown can break the cycle made in
    // SetUp. It carries no count.
    GV *maingv = nullptr;
};

// ------------------------------------------------------- compiled functions

TEST_F(Subs, CompiledFunctionIsRegisteredAndCalledByName)
{
    CV *cv = nullptr;
    ASSERT_EQ(0, tq_catch([&cv] { cv = Tarq_newXS("Tq::inc", xs_inc, "sub_test.c"); }));
    EXPECT_TRUE(CvISXSUB(cv));
    EXPECT_FALSE(CvANON(cv));
    EXPECT_STREQ("sub_test.c", CvFILE(cv));
    // The link is checked in both directions: the glob's code slot holds the sub, and the sub's
    // CvGV names the glob.
    EXPECT_EQ(cv, GvCV(glob("Tq::inc")));
    EXPECT_EQ(glob("Tq::inc"), CvGV(cv));
    EXPECT_NE(nullptr, glob("main::_<sub_test.c")) << "the file's glob is made";
    EXPECT_EQ(42, call("Tq::inc", 41));
}

TEST_F(Subs, RegisteringANameTwiceKeepsTheSecondFunction)
{
    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("Tq::f", xs_inc, "a.c"); }, &err));
    EXPECT_EQ("", err);
    EXPECT_EQ(6, call("Tq::f", 5));

    // Quiet unless the redefine category is on.
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("Tq::f", xs_double, "a.c"); }, &err));
    EXPECT_EQ("", err);
    EXPECT_EQ(10, call("Tq::f", 5));

    // From here on the ordinary warnings are enabled, so the same redefinition that was silent
    // above is now reported.
    TQ_dowarn = WARN_FLAG_ON;
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("Tq::f", xs_inc, "a.c"); }, &err));
    EXPECT_EQ("Subroutine Tq::f redefined at sub_test.tq line 7.\n", err);
    EXPECT_EQ(6, call("Tq::f", 5));

    // A constant sub replaced says so; the autouse package is quiet.
    ASSERT_EQ(0, tq_catch([] { Tarq_newCONSTSUB(NULL, "Tq::k", Tarq_newSViv(1)); }));
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("Tq::k", xs_inc, "a.c"); }, &err));
    EXPECT_EQ("Constant subroutine Tq::k redefined at sub_test.tq line 7.\n", err);
    ASSERT_EQ(0, tq_catch([] {
                  Tarq_newXS("autouse::g", xs_inc, "a.c");
              }));
    // TQ_dowarn is still on here, so the silence comes from the package name and not from a
    // disabled category.
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("autouse::g", xs_double, "a.c"); }, &err));
    EXPECT_EQ("", err);
}

TEST_F(Subs, DeclaredStubReceivesTheFunctionAndKeepsItsIdentity)
{
    CV *stub = nullptr;
    // The stub is built by hand: the glob's code slot takes its one count, and CvGV points back. A
    // code value's string slot holds its prototype, so setting "$" declares one scalar argument.
    ASSERT_EQ(0, tq_catch([&stub] {
                  GV *gv = Tarq_gv_fetchpv("Tq::later", GV_ADD, SVt_PVCV);
                  stub = (CV *)Tarq_newSV_type(SVt_PVCV);
                  GvCV(gv) = stub;
                  CvGV(stub) = gv;
                  Tarq_sv_setpv((SV *)stub, "$");
              }));
    CV *cv = nullptr;
    ASSERT_EQ(0, tq_catch([&cv] { cv = Tarq_newXS("Tq::later", xs_inc, "b.c"); }));
    // The addresses are equal because the existing code value is filled in, not replaced.
    // References taken to the stub before registration stay valid.
    EXPECT_EQ(stub, cv);
    EXPECT_FALSE(SvPOK(cv)) << "the stub's prototype is dropped";
    EXPECT_EQ(3, call("Tq::later", 2));
}

TEST_F(Subs, NamelessFunctionIsAnonymousAndOwnedByTheCaller)
{
    CV *cv = nullptr;
    ASSERT_EQ(0, tq_catch([&cv] { cv = Tarq_newXS(NULL, xs_inc, "c.c"); }));
    EXPECT_TRUE(CvANON(cv));
    // The __ANON__ glob exists but its code slot is empty, so no glob owns the sub and the test
    // must drop the count itself.
    EXPECT_EQ(nullptr, GvCV(glob("main::__ANON__")));
    SvREFCNT_dec((SV *)cv);
}

TEST_F(Subs, MissingAddressIsAPanic)
{
    std::string err;
    // A NULL function address makes the registration die instead of leaving a sub that cannot be
    // called, hence the code 2.
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_newXS("Tq::none", NULL, "d.c"); }, &err));
    EXPECT_EQ("panic: no address for 'Tq::none' in 'd.c' at sub_test.tq line 7.\n", err);
}

TEST_F(Subs, CopiedFileNameAndPrototype)
{
    // NULL means no prototype at all, while "" is a prototype that allows no arguments. Both are
    // tried with a copied file name, and NULL without a copy too.
    struct Case {
        const char *proto;
        bool copy;
    } cases[] = {{"$$", true}, {NULL, true}, {"", true}, {"\\@", false}, {NULL, false}};
    int n = 0;
    for (const Case &c : cases) {
        char file[32];
        // This buffer lives for one pass of the loop, which makes the difference between a copied
        // name and a borrowed pointer visible.
        snprintf(file, sizeof file, "file%d.c", n);
        char name[32];
        snprintf(name, sizeof name, "Tq::p%d", n++);
        CV *cv = nullptr;
        ASSERT_EQ(0, tq_catch([&cv, &c, &file, &name] {
                      cv = Tarq_newXS_flags(name, xs_inc, file, c.proto, c.copy ? 1 : 0);
                  }));
        if (c.proto) {
            ASSERT_TRUE(SvPOK(cv)) << name;
            EXPECT_EQ(std::string(c.proto), std::string(SvPVX(cv), SvCUR(cv)));
            EXPECT_EQ(strlen(c.proto), strlen(SvPVX(cv))) << "the prototype is terminated";
        } else {
            EXPECT_FALSE(SvPOK(cv)) << name;
        }
        EXPECT_STREQ(file, CvFILE(cv));
        // The check above compared the text; these compare addresses. With a copy the sub must not
        // point into the local buffer, without one it must point exactly there.
        if (c.copy)
            EXPECT_NE(file, CvFILE(cv)) << "a copy the code value owns";
        else
            EXPECT_EQ(file, CvFILE(cv));
        memset(file, 'x', sizeof file - 1);  // a copy does not see this
        // Without a copy the sub still points at the buffer, which ends with this pass. A string
        // literal takes its place so that later code does not read dead memory.
        if (!c.copy)
            CvFILE(cv) = (char *)"static";
    }
}

// -------------------------------------------------------------- constants

TEST_F(Subs, ConstantSubReturnsItsValueWhateverTheArguments)
{
    CV *cv = nullptr;
    SV *value = nullptr;
    ASSERT_EQ(0, tq_catch([&cv, &value] {
                  // The value's single count passes to the constant sub, so the test does not
                  // release it.
                  value = Tarq_newSViv(314);
                  cv = Tarq_newCONSTSUB(NULL, "Tq::PI", value);
              }));
    EXPECT_TRUE(CvCONST(cv));
    EXPECT_TRUE(CvISXSUB(cv));
    ASSERT_TRUE(SvPOK(cv));
    EXPECT_EQ(0u, SvCUR(cv)) << "the empty prototype";
    // Comparing pointers shows that the sub keeps the very SV it was given and not a copy.
    EXPECT_EQ(value, Tarq_cv_const_sv(cv));
    // No file name is passed to Tarq_newCONSTSUB; it comes from the statement being compiled.
    EXPECT_STREQ("sub_test.tq", CvFILE(cv));
    EXPECT_EQ(314, call("Tq::PI", 99));
    EXPECT_EQ(nullptr, Tarq_cv_const_sv(NULL));
}

TEST_F(Subs, ConstantSubInAStashAndAnonymous)
{
    CV *named = nullptr, *anon = nullptr;
    ASSERT_EQ(0, tq_catch([&named, &anon] {
                  // The stash passed in makes "E" a name in Beta although the current package is
                  // main. That is why the checks below look for changes to the package and line
                  // that were not undone.
                  HV *stash = Tarq_gv_stashpv("Beta", GV_ADD);
                  named = Tarq_newCONSTSUB(stash, "E", newSVpvs("e"));
                  anon = Tarq_newCONSTSUB(NULL, NULL, Tarq_newSViv(2));
              }));
    EXPECT_EQ(named, GvCV(glob("Beta::E")));
    EXPECT_EQ(TQ_defstash, TQ_curstash) << "the package is restored";
    EXPECT_EQ(TQ_defstash, TQ_compiling.stash);
    EXPECT_EQ(7u, TQ_compiling.line) << "the line is restored";
    EXPECT_TRUE(CvANON(anon));
    EXPECT_EQ(2, SvIV(Tarq_cv_const_sv(anon)));
    // The anonymous constant has no glob to own it, so the test releases it. The named one belongs
    // to Beta::E.
    SvREFCNT_dec((SV *)anon);
}

// ------------------------------------------------------------- prototypes

TEST_F(Subs, PrototypeMismatchTexts)
{
    // In the messages an empty prototype appears as "()" and a missing one as "none". Without a
    // glob the sub's name is left out of the text.
    struct Case {
        const char *old_proto;  // NULL: none
        const char *new_proto;
        bool with_gv;
        const char *expected;  // "" when they match
    } cases[] = {
        {"", "$", true, "Prototype mismatch: sub main::f () vs ($)"},
        {NULL, "$", true, "Prototype mismatch: sub main::f: none vs ($)"},
        {"$$", NULL, true, "Prototype mismatch: sub main::f ($$) vs none"},
        {"$$", "$", false, "Prototype mismatch: ($$) vs ($)"},
        {"$", "$", true, ""},
        {NULL, NULL, true, ""},
        {"$;$", "$$", true, "Prototype mismatch: sub main::f ($;$) vs ($$)"},
    };
    GV *gv = nullptr;
    ASSERT_EQ(0, tq_catch([&gv] { gv = Tarq_gv_fetchpv("f", GV_ADD, SVt_PVCV); }));
    for (const Case &c : cases) {
        // Each row gets a fresh code value that is never stored in the glob; gv serves only to put
        // a name in the message.
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        if (c.old_proto)
            Tarq_sv_setpv((SV *)cv, c.old_proto);
        std::string err;
        // Nothing here switches warnings on, yet mismatches are reported: this category is on by
        // default, and pWARN_NONE further down is what silences it.
        ASSERT_EQ(0, tq_catch_stderr(
                         [cv, gv, &c] {
                             Tarq_cv_ckproto_len(cv, c.with_gv ? gv : NULL, c.new_proto,
                                                 c.new_proto ? strlen(c.new_proto) : 0);
                         },
                         &err));
        std::string expected = *c.expected ? std::string(c.expected) + " at sub_test.tq line 7.\n" : "";
        EXPECT_EQ(expected, err);
        SvREFCNT_dec((SV *)cv);
    }
    // Switched off with the prototype category.
    TQ_compiling.warnings = pWARN_NONE;
    std::string err;
    CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
    ASSERT_EQ(0, tq_catch_stderr([cv, gv] { Tarq_cv_ckproto_len(cv, gv, "$", 1); }, &err));
    EXPECT_EQ("", err);
    TQ_compiling.warnings = pWARN_STD;
    SvREFCNT_dec((SV *)cv);
}

// ------------------------------------------------------- emptying a sub

TEST_F(Subs, UndefEmptiesAndAnActiveSubRefuses)
{
    CV *cv = nullptr;
    SV *value = nullptr;
    ASSERT_EQ(0, tq_catch([&cv, &value] {
                  value = Tarq_newSViv(5);
                  // The extra count belongs to the test. It keeps the value alive after the undef,
                  // so the drop from 2 to 1 can be read without touching freed memory.
                  SvREFCNT_inc_simple_void_NN(value);
                  cv = Tarq_newCONSTSUB(NULL, "Tq::five", value);
              }));
    ASSERT_EQ(2u, SvREFCNT(value));
    ASSERT_EQ(0, tq_catch([cv] { Tarq_cv_undef(cv); }));
    EXPECT_EQ(1u, SvREFCNT(value)) << "the constant is released";
    EXPECT_FALSE(CvCONST(cv));
    EXPECT_FALSE(CvISXSUB(cv));
    EXPECT_FALSE(SvPOK(cv));
    EXPECT_EQ(nullptr, CvGV(cv));
    SvREFCNT_dec(value);

    // A sub with an op tree that is running.
    CV *running = (CV *)Tarq_newSV_type(SVt_PVCV);
    // A body plus a depth of 1 is what a running sub looks like to Tarq_cv_undef, so no real call
    // is needed.
    CvROOT(running) = Tarq_newOP(OP_STUB, 0);
    CvDEPTH(running) = 1;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([running] { Tarq_cv_undef(running); }, &err));
    EXPECT_EQ("Can't undef active subroutine at sub_test.tq line 7.\n", err);
    // With the depth at 0 the same call succeeds, which shows that the depth alone caused the
    // refusal. The sub could not be released properly otherwise.
    CvDEPTH(running) = 0;
    ASSERT_EQ(0, tq_catch([running] { Tarq_cv_undef(running); }));
    EXPECT_EQ(nullptr, CvROOT(running));
    SvREFCNT_dec((SV *)running);
}

// ----------------------------------------------------------- phase blocks

TEST_F(Subs, PhaseBlocksGoToTheirQueues)
{
    ASSERT_EQ(0, tq_catch([] { Tarq_newXS("Tq::BEGIN", xs_count, "e.c"); }));
    EXPECT_EQ(1, begin_runs) << "BEGIN runs at once";
    // Running the block takes it out of the glob, so it cannot be called again by name.
    EXPECT_EQ(nullptr, GvCV(glob("Tq::BEGIN")));
    EXPECT_EQ(TQ_curcop, &TQ_compiling);

    CV *e1 = nullptr, *e2 = nullptr, *i1 = nullptr, *i2 = nullptr, *c1 = nullptr, *c2 = nullptr, *u1 = nullptr;
    ASSERT_EQ(0, tq_catch([&] {
                  e1 = Tarq_newXS("END", xs_count, "e.c");
                  e2 = Tarq_newXS("Tq::END", xs_count, "e.c");
                  i1 = Tarq_newXS("INIT", xs_count, "e.c");
                  i2 = Tarq_newXS("INIT", xs_count, "e.c");
                  c1 = Tarq_newXS("CHECK", xs_count, "e.c");
                  c2 = Tarq_newXS("CHECK", xs_count, "e.c");
                  u1 = Tarq_newXS("UNITCHECK", xs_count, "e.c");
              }));
    // The count is still 1 from BEGIN: the seven blocks defined since then were queued, not run.
    EXPECT_EQ(0, begin_runs - 1);
    // Lists a queue in the order it would run. A queue never created is null and gives an empty
    // list; an empty one has a highest index of -1, so the signed loop does not start.
    auto queue = [](AV *av) {
        std::vector<SV *> v;
        for (SSize_t i = 0; av && i <= AvFILLp(av); i++)
            v.push_back(AvARRAY(av)[i]);
        return v;
    };
    EXPECT_EQ((std::vector<SV *>{(SV *)e2, (SV *)e1}), queue(TQ_endav)) << "END: last defined first";
    EXPECT_EQ((std::vector<SV *>{(SV *)c2, (SV *)c1}), queue(TQ_checkav));
    EXPECT_EQ((std::vector<SV *>{(SV *)i1, (SV *)i2}), queue(TQ_initav)) << "INIT: in definition order";
    EXPECT_EQ((std::vector<SV *>{(SV *)u1}), queue(TQ_unitcheckav));
    // The code slots are empty because the blocks now belong to the queues. That also lets the
    // same name be defined again without replacing the earlier block.
    EXPECT_EQ(nullptr, GvCV(glob("main::END")));
    EXPECT_EQ(nullptr, GvCV(glob("main::INIT")));

    // Once the main program is in place, CHECK and INIT come too late.
    OP fake{};
    // A zeroed op is enough to make TQ_main_start non-null, the sign that the main program is
    // compiled. It must be cleared again before this local goes away.
    TQ_main_start = &fake;
    TQ_dowarn = WARN_FLAG_ON;
    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("INIT", xs_count, "e.c"); }, &err));
    EXPECT_EQ("Too late to run INIT block at sub_test.tq line 7.\n", err);
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("CHECK", xs_count, "e.c"); }, &err));
    EXPECT_EQ("Too late to run CHECK block at sub_test.tq line 7.\n", err);
    TQ_main_start = nullptr;
    // The warning does not reject the block: the late INIT joins the two queued earlier, giving 3.
    EXPECT_EQ(3u, (unsigned)queue(TQ_initav).size());

    // Running the END queue calls e2 and e1, which takes the counter from 1 to 3. The CHECK, INIT
    // and UNITCHECK blocks are not run.
    ASSERT_EQ(0, tq_catch([] { Tarq_call_list(TQ_scopestack_ix, TQ_endav); }));
    EXPECT_EQ(3, begin_runs);
}

// ------------------------------------------------- subs from op trees

// What a definition gets: a name, a prototype (NULL: none) and a body
// returning the integer body_value (no body when body_value is -1).
struct SubSource {
    const char *name;
    const char *proto;
    IV body_value;
};

// Compiles one definition as the grammar would (a fresh code value from
// Tarq_start_subparse, then Tarq_newATTRSUB); returns its result.
CV *define(const SubSource &src)
{
    CV *cv = nullptr;
    EXPECT_EQ(0, tq_catch([&cv, &src] {
                  // Tarq_start_subparse opens the new sub, and the floor it returns must go to
                  // Tarq_newATTRSUB, which closes it. The name, prototype and body ops are built
                  // between the two calls.
                  const I32 floor = Tarq_start_subparse(0, 0);
                  OP *o = src.name ? Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpv(src.name, 0)) : nullptr;
                  OP *proto = src.proto ? Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpv(src.proto, 0)) : nullptr;
                  // Zero counts as a body, so a sub returning 0 can be defined; a negative value
                  // makes a declaration without one.
                  OP *block = src.body_value >= 0 ? Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(src.body_value)) : nullptr;
                  cv = Tarq_newATTRSUB(floor, o, proto, nullptr, block);
              }))
        << (src.name ? src.name : "(anonymous)");
    return cv;
}

TEST_F(Subs, NamedSubGetsItsRootAndRuns)
{
    CV *cv = define({"f", nullptr, 7});
    ASSERT_NE(nullptr, cv);
    EXPECT_EQ(cv, GvCV(glob("main::f")));
    ASSERT_NE(nullptr, CvROOT(cv));
    EXPECT_EQ(OP_LEAVESUB, CvROOT(cv)->type);
    EXPECT_TRUE(CvROOT(cv)->private_ & OPpREFCOUNTED);
    EXPECT_EQ(1u, CvROOT(cv)->targ) << "the root's reference count";
    // Execution starts at the constant and ends at the root, which has no op after it.
    EXPECT_EQ(nullptr, CvROOT(cv)->next);
    EXPECT_EQ(OP_CONST, CvSTART(cv)->type);
    EXPECT_STREQ("sub_test.tq", CvFILE(cv));
    EXPECT_EQ(TQ_defstash, CvSTASH(cv));
    // A constant body alone does not make a constant sub. The empty prototype is needed too, as
    // the PI definitions in the next test show.
    EXPECT_FALSE(CvCONST(cv));
    EXPECT_EQ(7, call("f", 0));
}

TEST_F(Subs, RedefinitionWarnings)
{
    define({"f", nullptr, 1});
    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([] { define({"f", nullptr, 2}); }, &err));
    EXPECT_EQ("", err) << "quiet without the redefine category";
    EXPECT_EQ(2, call("f", 0));

    TQ_dowarn = WARN_FLAG_ON;
    ASSERT_EQ(0, tq_catch_stderr([] { define({"f", nullptr, 3}); }, &err));
    // This message has the name as the definition wrote it, f, whereas prototype messages for a
    // sub with a glob say main::f.
    EXPECT_EQ("Subroutine f redefined at sub_test.tq line 7.\n", err);
    EXPECT_EQ(3, call("f", 0));

    // A constant sub replaced by a body that is not constant always says so.
    TQ_dowarn = 0;
    CV *pi = define({"PI", "", 3});
    ASSERT_TRUE(CvCONST(pi));
    EXPECT_EQ(3, SvIV(Tarq_cv_const_sv(pi)));
    // The old and new constants are compared by value: 3 against 3 is silent, 3 against 5 below is
    // reported even with TQ_dowarn at 0.
    ASSERT_EQ(0, tq_catch_stderr([] { define({"PI", "", 3}); }, &err));
    EXPECT_EQ("", err) << "the same constant again is quiet";
    ASSERT_EQ(0, tq_catch_stderr([] { define({"PI", "", 5}); }, &err));
    EXPECT_EQ("Constant subroutine PI redefined at sub_test.tq line 7.\n", err);
    EXPECT_EQ(5, call("PI", 0));
    ASSERT_EQ(0, tq_catch_stderr([] { define({"PI", nullptr, 4}); }, &err));
    // Leaving out the prototype also ends the constant status, so two messages come, the prototype
    // one first.
    EXPECT_EQ("Prototype mismatch: sub main::PI () vs none at sub_test.tq line 7.\n"
              "Constant subroutine PI redefined at sub_test.tq line 7.\n",
              err);
    EXPECT_EQ(4, call("PI", 0));
}

TEST_F(Subs, DeclarationsLeavePlaceholdersAndCheckPrototypes)
{
    // No glob exists for these names yet, so a bare declaration makes no code value and returns
    // null. The stash entry holds a plain scalar instead: the prototype string, or -1 when there
    // is none.
    EXPECT_EQ(nullptr, define({"g", "$$", -1}));
    EXPECT_EQ(nullptr, define({"h", nullptr, -1}));
    SV **g = Tarq_hv_fetch(TQ_defstash, "g", 1, 0);
    SV **h = Tarq_hv_fetch(TQ_defstash, "h", 1, 0);
    ASSERT_TRUE(g && h);
    ASSERT_NE(SVt_PVGV, SvTYPE(*g));
    EXPECT_STREQ("$$", SvPV_nolen(*g));
    ASSERT_TRUE(SvIOK(*h));
    EXPECT_EQ(-1, SvIVX(*h));

    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([] { define({"g", "$", -1}); }, &err));
    EXPECT_EQ("Prototype mismatch: ($$) vs ($) at sub_test.tq line 7.\n", err);
    // The newer prototype replaces the older one in the placeholder, so the definition below is
    // compared with "$" and not with the original "$$".
    EXPECT_STREQ("$", SvPV_nolen(*Tarq_hv_fetch(TQ_defstash, "g", 1, 0)));

    // The definition turns the placeholder into a glob and compares again.
    ASSERT_EQ(0, tq_catch_stderr([] { define({"g", "$$", 5}); }, &err));
    EXPECT_EQ("Prototype mismatch: sub main::g ($) vs ($$) at sub_test.tq line 7.\n", err);
    EXPECT_EQ(5, call("g", 0));
    ASSERT_EQ(0, tq_catch_stderr([] { define({"h", "$", -1}); }, &err));
    // A placeholder has no glob to name, so "Prototype mismatch:" is followed directly by ":
    // none", which gives the double colon.
    EXPECT_EQ("Prototype mismatch:: none vs ($) at sub_test.tq line 7.\n", err);
    ASSERT_EQ(0, tq_catch_stderr([] { define({"h", "$", 6}); }, &err));
    EXPECT_EQ("", err);
    EXPECT_EQ(6, call("h", 0));
}

TEST_F(Subs, DeclaredSubKeepsItsIdentityWhenDefined)
{
    // Creating the glob first changes the outcome: the declaration now makes a real code value
    // instead of the placeholder scalar seen in the previous test.
    ASSERT_EQ(0, tq_catch([] { Tarq_gv_fetchpv("k", GV_ADD, SVt_PVCV); }));
    CV *declared = define({"k", nullptr, -1});
    ASSERT_NE(nullptr, declared);
    EXPECT_EQ(nullptr, CvROOT(declared));
    CV *defined = define({"k", nullptr, 9});
    EXPECT_EQ(declared, defined) << "a reference to the declared sub stays valid";
    EXPECT_EQ(9, call("k", 0));
}

TEST_F(Subs, BeginBlockRunsAndLeavesNoSub)
{
    // The returned pointer is deliberately not used, since the block has already run and may be
    // freed by now.
    CV *cv = define({"BEGIN", nullptr, 1});
    (void)cv;
    EXPECT_EQ(nullptr, GvCV(glob("main::BEGIN")));
    EXPECT_TRUE(!TQ_beginav || AvFILLp(TQ_beginav) < 0) << "the queue is emptied";
    EXPECT_EQ(&TQ_compiling, TQ_curcop);
}

TEST_F(Subs, AnonymousSubAndMySub)
{
    // The anonymous sub is compiled inside an enclosing sub, whose pad
    // receives its prototype.
    ASSERT_EQ(0, tq_catch([this] {
                  // The outer sub is never completed by Tarq_newATTRSUB, so this scope is what
                  // undoes the state its Tarq_start_subparse saved.
                  ENTER;
                  Tarq_start_subparse(0, 0);
                  // The pointer is kept because LEAVE puts the previous TQ_compcv back, and the
                  // outer sub must still be released afterwards.
                  CV *outer = TQ_compcv;
                  const I32 floor = Tarq_start_subparse(0, CVf_ANON);
                  OP *tree = Tarq_newANONSUB(floor, nullptr, Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1)));
                  EXPECT_EQ(OP_REFGEN, tree->type);
                  // The anoncode op somewhere below (a list may stand between).
                  OP *code = cUNOPx(tree)->first;
                  // Goes down to the first child where an op has children and on to the sibling
                  // where it has none, until the anoncode op or the end is reached.
                  while (code && code->type != OP_ANONCODE)
                      code = (code->flags & OPf_KIDS) ? cUNOPx(code)->first : code->sibling;
                  EXPECT_NE(nullptr, code);
                  if (code) {
                      // The op itself no longer carries the code value. It sits in the enclosing
                      // sub's pad, at the index stored in targ.
                      EXPECT_EQ(nullptr, cSVOPx_sv(code));
                      EXPECT_NE(0u, code->targ);
                      CV *cv = (CV *)PAD_SV(code->targ);
                      EXPECT_EQ(SVt_PVCV, SvTYPE(cv));
                      EXPECT_TRUE(CvANON(cv));
                      EXPECT_NE(nullptr, CvROOT(cv));
                  }
                  EXPECT_EQ(nullptr, GvCV(glob("main::__ANON__")));
                  // The tree is freed before LEAVE, while the pad that its targ refers to is still
                  // the current one.
                  Tarq_op_free(tree);
                  LEAVE;
                  SvREFCNT_dec((SV *)outer);
              }));

    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] {
                  const I32 floor = Tarq_start_subparse(0, 0);
                  Tarq_newMYSUB(floor, Tarq_newSVOP(OP_CONST, 0, newSVpvs("m")), nullptr, nullptr, nullptr);
              },
                                 &err));
    EXPECT_EQ("\"my sub\" not yet implemented at sub_test.tq line 7.\n", err);
}

TEST_F(Subs, BeginAfterCompileErrorsStopsCompilation)
{
    parser_state parser;
    memset((void *)&parser, 0, sizeof parser);
    parser.statement_line = U32_MAX;
    // One recorded error is enough: BEGIN would run code at once, so it stops the compilation,
    // while an ordinary sub merely loses its body.
    parser.error_count = 1;
    TQ_parser = &parser;
    std::string err;
    // The recorded errors are in $@ already; the stop is appended.
    Tarq_sv_setpv(GvSVn(TQ_errgv), "syntax error at x line 1, near \"(\"\n");
    EXPECT_EQ(2, tq_catch_stderr(
                     [] {
                         const I32 floor = Tarq_start_subparse(0, 0);
                         Tarq_newATTRSUB(floor, Tarq_newSVOP(OP_CONST, 0, newSVpvs("BEGIN")), nullptr, nullptr,
                                         Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1)));
                     },
                     &err));
    EXPECT_EQ("syntax error at x line 1, near \"(\"\n"
              "BEGIN not safe after errors--compilation aborted at sub_test.tq line 7.\n",
              err);
    // Other subs are only not given a body.
    CV *cv = define({"f", nullptr, 1});
    ASSERT_NE(nullptr, cv);
    EXPECT_EQ(nullptr, CvROOT(cv));
    // TQ_parser points at a local variable, so it must be cleared before the test returns and
    // TearDown runs.
    TQ_parser = nullptr;
}

// ------------------------------------------------- dereference constructors

TEST_F(Subs, DereferenceConstructors)
{
    // An untyped pad op becomes the matching pad variable; other operands of the newXVREF
    // functions are wrapped in a dereference op. The oops functions turn one kind of variable into
    // another and warn about an op they cannot convert.
    struct Case {
        OP *(*ctor)(OP *);
        I32 operand;     // op type of the operand
        I32 result;      // type of the op returned
        const char *warning;
    } cases[] = {
        {Tarq_newAVREF, OP_PADANY, OP_PADAV, ""},
        {Tarq_newHVREF, OP_PADANY, OP_PADHV, ""},
        {Tarq_newSVREF, OP_PADANY, OP_PADSV, ""},
        {Tarq_newAVREF, OP_CONST, OP_RV2AV, ""},
        {Tarq_newAVREF, OP_PADAV, OP_RV2AV, "Using an array as a reference is deprecated"},
        {Tarq_newHVREF, OP_PADHV, OP_RV2HV, "Using a hash as a reference is deprecated"},
        {Tarq_newSVREF, OP_CONST, OP_RV2SV, ""},
        {Tarq_oopsAV, OP_PADSV, OP_PADAV, ""},
        {Tarq_oopsHV, OP_PADAV, OP_PADHV, ""},
        {Tarq_oopsAV, OP_PUSHMARK, OP_PUSHMARK, "oops: oopsAV"},
        {Tarq_oopsHV, OP_PUSHMARK, OP_PUSHMARK, "oops: oopsHV"},
    };
    // With warnings on, the rows that expect an empty text prove that nothing was reported.
    TQ_dowarn = WARN_FLAG_ON;
    for (const Case &c : cases) {
        OP *result = nullptr;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr(
                         [&result, &c] {
                             // A constant op needs a value to hold, so it has its own constructor;
                             // the other operands are bare ops.
                             OP *operand = c.operand == OP_CONST ? Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1))
                                                                 : Tarq_newOP(c.operand, 0);
                             result = c.ctor(operand);
                         },
                         &err));
        EXPECT_EQ(c.result, (I32)result->type) << TQ_op_name[c.operand] << " -> " << TQ_op_name[c.result];
        // An op retyped in place must get the new type's function as well, or it would still run
        // as the old kind.
        EXPECT_EQ(result->ppaddr, TQ_ppaddr[result->type]);
        EXPECT_EQ(*c.warning ? std::string(c.warning) + " at sub_test.tq line 7.\n" : "", err);
        // The constructor took over the operand, so freeing the result releases both.
        ASSERT_EQ(0, tq_catch([result] { Tarq_op_free(result); }));
    }
    OP *gvref = nullptr;
    ASSERT_EQ(0, tq_catch([&gvref] { gvref = Tarq_newGVREF(OP_SORT, Tarq_newOP(OP_PUSHMARK, 0)); }));
    // For sort the operand comes back under a null op and not under a glob dereference.
    EXPECT_EQ(OP_NULL, gvref->type);
    ASSERT_EQ(0, tq_catch([gvref] { Tarq_op_free(gvref); }));
}

// ------------------------------------------------- extensions

// Calls the sub name with up to three string arguments in scalar context;
// returns a mortal copy of its result, or NULL when it returned nothing.
SV *call_strings(const char *name, const char *a, const char *b = nullptr, const char *c = nullptr)
{
    SV *result = nullptr;
    EXPECT_EQ(0, tq_catch([&result, name, a, b, c] {
                  dSP;
                  PUSHMARK(sp);
                  // Null arguments are skipped and not passed as undef, so the callee sees the
                  // real argument count.
                  for (const char *arg : {a, b, c})
                      if (arg)
                          XPUSHs(Tarq_sv_2mortal(Tarq_newSVpv(arg, 0)));
                  PUTBACK;
                  if (Tarq_call_pv(name, G_SCALAR) == 1) {
                      SV *res = *TQ_stack_sp--;
                      // The copy is taken because the callee may reuse its return value on the
                      // next call. Being mortal, it lasts until temporaries are freed.
                      result = Tarq_sv_mortalcopy(res);
                  }
              }))
        << name;
    return result;
}

TEST_F(Subs, TestExtensionBootsThroughTheLoaderAndRegistersItsFunction)
{
    // The loader's boot function is linked into the test program, so it is registered by hand;
    // running it adds the dl_ functions used below.
    ASSERT_EQ(0, tq_catch([] { Tarq_newXS("DaviVavere::bootstrap", boot_DaviVavere, "DaviVavere"); }));
    SV *booted = call_strings("DaviVavere::bootstrap", "DaviVavere");
    ASSERT_TRUE(booted && SvTRUE(booted));
    ASSERT_NE(nullptr, GvCV(glob("DaviVavere::dl_load_file")));

    SV *handle = call_strings("DaviVavere::dl_load_file", TARQ_TEST_EXT);
    ASSERT_TRUE(handle && SvOK(handle));
    // The library handle, and later the symbol address, pass from step to step as text, because
    // call_strings takes strings.
    std::string h = SvPV_nolen(handle);
    SV *boot = call_strings("DaviVavere::dl_find_symbol", h.c_str(), "boot_TqTestExt");
    ASSERT_TRUE(boot && SvOK(boot));
    std::string addr = SvPV_nolen(boot);
    SV *ref = call_strings("DaviVavere::dl_install_xsub", "TqTestExt::bootstrap", addr.c_str(), "TqTestExt.so");
    ASSERT_TRUE(ref && SvROK(ref));
    // Installing returns a reference to the new sub, and the third argument has become its file
    // name.
    CV *bootcv = (CV *)SvRV(ref);
    EXPECT_STREQ("TqTestExt.so", CvFILE(bootcv));

    // Without a version to compare (no argument, no $VERSION) the boot
    // only registers.
    SV *ok = call_strings("TqTestExt::bootstrap", "TqTestExt");
    ASSERT_TRUE(ok && SvTRUE(ok));
    CV *add = GvCV(glob("TqTestExt::add"));
    ASSERT_NE(nullptr, add);
    // This name comes from the extension's own registration, unlike the "TqTestExt.so" given to
    // its bootstrap sub.
    EXPECT_STREQ("tqtestext.c", CvFILE(add));
    SV *sum = call_strings("TqTestExt::add", "40", "2");
    ASSERT_NE(nullptr, sum);
    EXPECT_EQ(42, SvIV(sum));

    // The version to compare: the bootstrap parameter, else
    // $XS_VERSION, else $VERSION.
    struct Case {
        // The extension's own version is 1.10. In the last row $XS_VERSION matches, so the
        // differing $VERSION of 0.9 is not consulted and the boot passes.
        const char *parameter;    // NULL: none
        const char *xs_version;   // NULL: not set
        const char *version;      // NULL: not set
        const char *expected;     // "" when the boot passes
    } cases[] = {
        {"1.10", nullptr, nullptr, ""},
        {"1.11", nullptr, nullptr, "TqTestExt object version 1.10 does not match bootstrap parameter 1.11"},
        {nullptr, "2.5", "1.10", "TqTestExt object version 1.10 does not match $TqTestExt::XS_VERSION 2.5"},
        {nullptr, nullptr, "0.9", "TqTestExt object version 1.10 does not match $TqTestExt::VERSION 0.9"},
        {nullptr, "1.10", "0.9", ""},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0, tq_catch([&c] {
                      // Setting NULL makes the variable undefined, which also clears what the row
                      // before left behind.
                      Tarq_sv_setpv(GvSVn(Tarq_gv_fetchpv("TqTestExt::XS_VERSION", GV_ADD, SVt_PV)), c.xs_version);
                      Tarq_sv_setpv(GvSVn(Tarq_gv_fetchpv("TqTestExt::VERSION", GV_ADD, SVt_PV)), c.version);
                  }));
        std::string err;
        const int code = tq_catch_stderr(
            [&c] {
                // The stack is filled by hand here because call_strings expects success, while
                // some rows are meant to die.
                dSP;
                PUSHMARK(sp);
                XPUSHs(Tarq_sv_2mortal(newSVpvs("TqTestExt")));
                if (c.parameter)
                    XPUSHs(Tarq_sv_2mortal(Tarq_newSVpv(c.parameter, 0)));
                PUTBACK;
                (void)Tarq_call_pv("TqTestExt::bootstrap", G_DISCARD);
            },
            &err);
        if (*c.expected) {
            EXPECT_EQ(2, code);
            EXPECT_EQ(std::string(c.expected) + " at sub_test.tq line 7.\n", err);
        } else {
            EXPECT_EQ(0, code);
            EXPECT_EQ("", err);
        }
    }
    EXPECT_EQ(0, tq_catch([] { FREETMPS; }));
}

// ------------------------------------------------- the debugger's $DB::sub

TEST_F(Subs, DebuggerSubNameIsLocalisedAndNamesTheCalledSub)
{
    CV *named = define({"f", nullptr, 1});
    CV *anon = nullptr;
    ASSERT_EQ(0, tq_catch([&anon] {
                  TQ_DBsub = Tarq_gv_fetchpv("DB::sub", GV_ADD, SVt_PV);
                  // This value is what must reappear after each case, proving that the change to
                  // $DB::sub was local.
                  Tarq_sv_setpv(GvSVn(TQ_DBsub), "outer");
                  anon = Tarq_newXS(NULL, xs_inc, "f.c");
              }));
    GV *fgv = glob("main::f");
    struct Case {
        // The slot may hold the sub's glob or be null, in which case the name comes from the sub
        // itself. The third row passes a glob whose code is another sub, so a reference is stored
        // instead of a misleading name.
        SV **svp;
        CV *cv;
        U32 tarqdb;
        std::string expected;  // "REF" for a reference to cv, "ADDR" for its address
    } cases[] = {
        {(SV **)&fgv, named, 0, "main::f"},
        {nullptr, named, 0, "main::f"},
        {(SV **)&fgv, anon, 0, "REF"},
        {(SV **)&fgv, named, 0x40, "ADDR"},
    };
    for (const Case &c : cases) {
        std::string got;
        ASSERT_EQ(0, tq_catch([&got, &c] {
                      // Tarq_get_db_sub ties its change to the enclosing scope, so the variable
                      // has to be read before LEAVE restores it.
                      ENTER;
                      TQ_tarqdb = c.tarqdb;
                      Tarq_get_db_sub(c.svp, c.cv);
                      SV *v = GvSV(TQ_DBsub);
                      if (SvROK(v))
                          got = SvRV(v) == (SV *)c.cv ? "REF" : "other reference";
                      else if (c.tarqdb)
                          got = SvIV(v) == PTR2IV(c.cv) ? "ADDR" : "other number";
                      else
                          got = SvPV_nolen(v);
                      TQ_tarqdb = 0;
                      LEAVE;
                  }));
        EXPECT_EQ(c.expected, got);
        EXPECT_STREQ("outer", SvPV_nolen(GvSV(TQ_DBsub))) << "restored at scope end";
    }
    // The glob is freed with the main stash in TearDown, so the global must not keep pointing at
    // it.
    TQ_DBsub = nullptr;
    SvREFCNT_dec((SV *)anon);
}

} // namespace
