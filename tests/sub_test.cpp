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
    SV **mark = TQ_stack_base + POPMARK;
    const IV n = TQ_stack_sp > mark ? SvIV(mark[1]) : 0;
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(n + 1));
    TQ_stack_sp = mark + 1;
}

// Pushes its first argument's integer times two.
void xs_double(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    const IV n = TQ_stack_sp > mark ? SvIV(mark[1]) : 0;
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(n * 2));
    TQ_stack_sp = mark + 1;
}

// Counts its runs; returns nothing.
void xs_count(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    ++begin_runs;
    TQ_stack_sp = mark;
}

class Subs : public testing::Test {
protected:
    void SetUp() override
    {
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
                      SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
                      Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
                      maingv = (GV *)*svp;
                      GvHV(maingv) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
                      TQ_curstash = TQ_defstash;
                      TQ_compiling.stash = TQ_defstash;
                      TQ_compiling.line = 7;
                      TQ_compiling.filegv = (GV *)SvREFCNT_inc((SV *)Tarq_gv_fetchfile("sub_test.tq"));
                  }));
        TQ_curcop = &TQ_compiling;
        begin_runs = 0;
    }
    void TearDown() override
    {
        const U8 dirty = TQ_dirty;
        TQ_dirty = 1;
        EXPECT_EQ(0, tq_catch([this] {
                      FREETMPS;
                      SvREFCNT_dec((SV *)TQ_compiling.filegv);
                      TQ_compiling.filegv = nullptr;
                      HV *self = GvHV(maingv);
                      GvHV(maingv) = nullptr;
                      SvREFCNT_dec((SV *)self);
                      HV *stash = TQ_defstash;
                      TQ_defstash = nullptr;
                      TQ_curstash = nullptr;
                      SvREFCNT_dec((SV *)stash);
                  }));
        TQ_dirty = dirty;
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
        IV result = -999;
        EXPECT_EQ(0, tq_catch([&result, name, arg] {
                      dSP;
                      PUSHMARK(sp);
                      XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(arg)));
                      PUTBACK;
                      if (Tarq_call_pv(name, G_SCALAR) == 1) {
                          SV *res = *TQ_stack_sp--;
                          result = SvIV(res);
                      }
                  }))
            << name;
        return result;
    }

    GV *glob(const char *name)
    {
        GV *gv = nullptr;
        EXPECT_EQ(0, tq_catch([&gv, name] { gv = Tarq_gv_fetchpv(name, 0, SVt_PVCV); }));
        return gv;
    }

    TarqInterpreter *my_tarq = nullptr;
    TqSavedState saved{};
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
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("autouse::g", xs_double, "a.c"); }, &err));
    EXPECT_EQ("", err);
}

TEST_F(Subs, DeclaredStubReceivesTheFunctionAndKeepsItsIdentity)
{
    CV *stub = nullptr;
    ASSERT_EQ(0, tq_catch([&stub] {
                  GV *gv = Tarq_gv_fetchpv("Tq::later", GV_ADD, SVt_PVCV);
                  stub = (CV *)Tarq_newSV_type(SVt_PVCV);
                  GvCV(gv) = stub;
                  CvGV(stub) = gv;
                  Tarq_sv_setpv((SV *)stub, "$");
              }));
    CV *cv = nullptr;
    ASSERT_EQ(0, tq_catch([&cv] { cv = Tarq_newXS("Tq::later", xs_inc, "b.c"); }));
    EXPECT_EQ(stub, cv);
    EXPECT_FALSE(SvPOK(cv)) << "the stub's prototype is dropped";
    EXPECT_EQ(3, call("Tq::later", 2));
}

TEST_F(Subs, NamelessFunctionIsAnonymousAndOwnedByTheCaller)
{
    CV *cv = nullptr;
    ASSERT_EQ(0, tq_catch([&cv] { cv = Tarq_newXS(NULL, xs_inc, "c.c"); }));
    EXPECT_TRUE(CvANON(cv));
    EXPECT_EQ(nullptr, GvCV(glob("main::__ANON__")));
    SvREFCNT_dec((SV *)cv);
}

TEST_F(Subs, MissingAddressIsAPanic)
{
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_newXS("Tq::none", NULL, "d.c"); }, &err));
    EXPECT_EQ("panic: no address for 'Tq::none' in 'd.c' at sub_test.tq line 7.\n", err);
}

TEST_F(Subs, CopiedFileNameAndPrototype)
{
    struct Case {
        const char *proto;
        bool copy;
    } cases[] = {{"$$", true}, {NULL, true}, {"", true}, {"\\@", false}, {NULL, false}};
    int n = 0;
    for (const Case &c : cases) {
        char file[32];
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
        if (c.copy)
            EXPECT_NE(file, CvFILE(cv)) << "a copy the code value owns";
        else
            EXPECT_EQ(file, CvFILE(cv));
        memset(file, 'x', sizeof file - 1);  // a copy does not see this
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
                  value = Tarq_newSViv(314);
                  cv = Tarq_newCONSTSUB(NULL, "Tq::PI", value);
              }));
    EXPECT_TRUE(CvCONST(cv));
    EXPECT_TRUE(CvISXSUB(cv));
    ASSERT_TRUE(SvPOK(cv));
    EXPECT_EQ(0u, SvCUR(cv)) << "the empty prototype";
    EXPECT_EQ(value, Tarq_cv_const_sv(cv));
    EXPECT_STREQ("sub_test.tq", CvFILE(cv));
    EXPECT_EQ(314, call("Tq::PI", 99));
    EXPECT_EQ(nullptr, Tarq_cv_const_sv(NULL));
}

TEST_F(Subs, ConstantSubInAStashAndAnonymous)
{
    CV *named = nullptr, *anon = nullptr;
    ASSERT_EQ(0, tq_catch([&named, &anon] {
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
    SvREFCNT_dec((SV *)anon);
}

// ------------------------------------------------------------- prototypes

TEST_F(Subs, PrototypeMismatchTexts)
{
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
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        if (c.old_proto)
            Tarq_sv_setpv((SV *)cv, c.old_proto);
        std::string err;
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
    CvROOT(running) = Tarq_newOP(OP_STUB, 0);
    CvDEPTH(running) = 1;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([running] { Tarq_cv_undef(running); }, &err));
    EXPECT_EQ("Can't undef active subroutine at sub_test.tq line 7.\n", err);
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
    EXPECT_EQ(0, begin_runs - 1);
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
    EXPECT_EQ(nullptr, GvCV(glob("main::END")));
    EXPECT_EQ(nullptr, GvCV(glob("main::INIT")));

    // Once the main program is in place, CHECK and INIT come too late.
    OP fake{};
    TQ_main_start = &fake;
    TQ_dowarn = WARN_FLAG_ON;
    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("INIT", xs_count, "e.c"); }, &err));
    EXPECT_EQ("Too late to run INIT block at sub_test.tq line 7.\n", err);
    ASSERT_EQ(0, tq_catch_stderr([] { Tarq_newXS("CHECK", xs_count, "e.c"); }, &err));
    EXPECT_EQ("Too late to run CHECK block at sub_test.tq line 7.\n", err);
    TQ_main_start = nullptr;
    EXPECT_EQ(3u, (unsigned)queue(TQ_initav).size());

    ASSERT_EQ(0, tq_catch([] { Tarq_call_list(TQ_scopestack_ix, TQ_endav); }));
    EXPECT_EQ(3, begin_runs);
}

} // namespace
