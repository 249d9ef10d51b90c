// Lexical pads: slots, visibility of names across statements and blocks,
// captures across nested subs, closure instances and recursion pads.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "op.h"
#include "tq_test.h"

namespace {

// The warning hook is a plain function with no access to the test object, so captured text travels
// through this pointer. PadTest aims it at its own vector in SetUp and resets it in TearDown; a
// warning raised outside that span would have nowhere to go.
std::vector<std::string> *pad_warnings;

// Formats a warning the way the interpreter would for the conversions the
// pad code uses; %-p prints a value's string.
void capture_pad_warning(U32, const char *fmt, va_list args)
{
    std::string out;
    for (const char *p = fmt; *p; p++) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        // va_arg reads arguments strictly in order, so each branch must take exactly the argument
        // its conversion owns. A message using another conversion needs a branch of its own here.
        if (strncmp(p, "%-p", 3) == 0) {
            SV *sv = va_arg(args, SV *);
            out += SvPVX(sv);
            // Skips two characters and leaves the third to the loop's own step: in "%-p masks", p
            // moves from % to p, then p++ reaches the space.
            p += 2;
        } else if (p[1] == 's') {
            out += va_arg(args, const char *);
            p++;
        } else if (p[1] == '%') {
            out += '%';
            p++;
        }
    }
    pad_warnings->push_back(out);
}

// Plays the part of the parser for one sub being compiled, outer, whose pad is current when each
// test body starts. Tests add, introduce and look up names by calling the pad functions in the
// order source text would cause, then inspect the slots directly. Inner scopes must be balanced by
// the test, because TearDown pops only the one opened in SetUp.
class PadTest : public TqTest {
protected:
    void SetUp() override
    {
        TqTest::SetUp();
        // Code values cannot be freed by these tests (their release
        // belongs to sub definition), so leaks are not counted here.
        check_leaks = false;
        pad_warnings = &warnings;
        tq_op_warn_hook = capture_pad_warning;
        saved_seqmax = TQ_cop_seqmax;
        // A fixed start gives every test the same sequence numbers whatever ran before it;
        // TearDown puts the old counter back.
        TQ_cop_seqmax = 10;
        ASSERT_EQ(0, tq_catch([this] {
            Tarq_push_scope();
            outer = new_cv(0);
            TQ_compcv = outer;
            // No save flags are passed, unlike for the inner subs below, so TearDown clears the
            // compile globals by hand.
            CvPADLIST(outer) = Tarq_pad_new(0);
        }));
    }
    void TearDown() override
    {
        // The scope is left before the globals are cleared, so nothing the pop puts back can
        // outlive the test.
        EXPECT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        TQ_compcv = nullptr;
        TQ_comppad = nullptr;
        TQ_curpad = nullptr;
        TQ_comppad_name = nullptr;
        TQ_cop_seqmax = saved_seqmax;
        tq_op_warn_hook = nullptr;
        pad_warnings = nullptr;
        TqTest::TearDown();
    }

    // The caller gets a sub with no pad list, outer link or body; each test attaches what its case
    // needs.
    static CV *new_cv(U32 flags)
    {
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        CvFLAGS(cv) |= flags;
        return cv;
    }

    // Runs fn in a jump frame; the test fails if it dies.
    template <class F>
    static void run(F &&fn)
    {
        // EXPECT records a die but lets the test go on, which is why results filled in by fn start
        // out as 0, nullptr or NOT_IN_PAD-distinct values outside the lambda.
        EXPECT_EQ(0, tq_catch(fn));
    }

    // Names and values share offsets, so the offset returned when a name is added works here and
    // in value_at. There is no bounds check, and the pointer is borrowed from the pad.
    static SV *name_at(CV *cv, PADOFFSET po)
    {
        return AvARRAY(PadlistNAMES(CvPADLIST(cv)))[po];
    }

    // Depth counts from 1, the pad made by Tarq_pad_new; higher depths exist only after
    // Tarq_pad_push has made them.
    static SV *value_at(CV *cv, I32 depth, PADOFFSET po)
    {
        return AvARRAY((AV *)PadlistARRAY(CvPADLIST(cv))[depth])[po];
    }

    CV *outer = nullptr;
    U32 saved_seqmax = 0;
    std::vector<std::string> warnings;
};

TEST_F(PadTest, NameIsVisibleFromTheNextStatement)
{
    PADOFFSET outer_x = 0, inner_x = 0;
    PADOFFSET seen_in_decl = 0, seen_after = 0, seen_outside = 0;
    run([&] {
        outer_x = Tarq_pad_add_name("$x", 2, 0, nullptr, nullptr);
        Tarq_intro_my();                 // my $x;
        Tarq_push_scope();
        Tarq_pad_block_start(1);         // {
        inner_x = Tarq_pad_add_name("$x", 2, 0, nullptr, nullptr);
        // The inner $x already has a slot but has not been introduced, so the lookup passes over
        // it and finds the outer one.
        seen_in_decl = Tarq_pad_findmy("$x", 2, 0);  // my $x = $x;
        Tarq_intro_my();
        seen_after = Tarq_pad_findmy("$x", 2, 0);
        Tarq_pop_scope();                // }: the block's scope is left,
        Tarq_pad_leavemy();              // then its names are retired
        seen_outside = Tarq_pad_findmy("$x", 2, 0);
    });
    EXPECT_NE(outer_x, inner_x);
    EXPECT_EQ(outer_x, seen_in_decl);
    EXPECT_EQ(inner_x, seen_after);
    EXPECT_EQ(outer_x, seen_outside);
    // Different blocks: no masking warning.
    EXPECT_TRUE(warnings.empty());

    SV *name = name_at(outer, inner_x);
    EXPECT_STREQ("$x", SvPVX(name));
    // Introduction sets the low end of the range and leaving the block sets the high end. A lookup
    // from outside that range skips the name, which is how seen_outside gets back to outer_x.
    EXPECT_LT(COP_SEQ_RANGE_LOW(name), COP_SEQ_RANGE_HIGH(name));
    EXPECT_NE(TQ_PAD_MAX, COP_SEQ_RANGE_HIGH(name));  // retired at block end
    EXPECT_TRUE(SvPADMY(value_at(outer, 1, inner_x)));
}

TEST_F(PadTest, UnknownAndShortNamesAreNotFound)
{
    PADOFFSET missing = 0, short_name = 0;
    run([&] {
        Tarq_pad_add_name("$y", 2, 0, nullptr, nullptr);
        Tarq_intro_my();
        // The pad does hold an introduced $y, so this miss comes from comparing names and not from
        // an empty pad.
        missing = Tarq_pad_findmy("$z", 2, 0);
        // A sigil with no identifier after it is too short to be a name.
        short_name = Tarq_pad_findmy("$", 1, 0);
    });
    EXPECT_EQ(NOT_IN_PAD, missing);
    EXPECT_EQ(NOT_IN_PAD, short_name);
}

TEST_F(PadTest, MaskingInOneScopeOrStatementWarns)
{
    run([&] {
        Tarq_pad_add_name("$x", 2, 0, nullptr, nullptr);
        Tarq_intro_my();
        Tarq_pad_add_name("$x", 2, 0, nullptr, nullptr);  // my $x; my $x;
        Tarq_intro_my();
        // No Tarq_intro_my runs between the two @a entries, so the first is still pending when the
        // second arrives. That selects "same statement"; the two $x entries, introduced one by
        // one, give "same scope".
        Tarq_pad_add_name("@a", 2, 0, nullptr, nullptr);
        Tarq_pad_add_name("@a", 2, 0, nullptr, nullptr);  // my @a = 1, my @a;
    });
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ("\"my\" variable $x masks earlier declaration in same scope", warnings[0]);
    EXPECT_EQ("\"my\" variable @a masks earlier declaration in same statement", warnings[1]);
}

TEST_F(PadTest, OurRedeclarations)
{
    HV *stash = (HV *)Tarq_newSV_type(SVt_PVHV);
    run([&] {
        Tarq_pad_add_name("$v", 2, padadd_OUR, nullptr, stash);
        Tarq_intro_my();
        Tarq_pad_add_name("$v", 2, padadd_OUR, nullptr, stash);  // our $v; our $v;
        Tarq_intro_my();
        Tarq_push_scope();
        Tarq_pad_block_start(1);
        Tarq_pad_add_name("$v", 2, padadd_OUR, nullptr, stash);  // { our $v; }
        Tarq_intro_my();
        Tarq_pop_scope();
        Tarq_pad_leavemy();
        Tarq_pad_add_name("$w", 2, 0, nullptr, nullptr);
        Tarq_intro_my();
        Tarq_pad_add_name("$w", 2, padadd_OUR, nullptr, stash);  // my $w; our $w;
    });
    // The first line comes from the repeat in the same scope, the next two from the repeat inside
    // the block, where the hint about "local" is added. The last comes from our $w hiding a my
    // variable, which counts as masking and not as redeclaring.
    const std::vector<std::string> expected = {
        "\"our\" variable $v redeclared",
        "\"our\" variable $v redeclared",
        "\t(Did you mean \"local\" instead of \"our\"?)\n",
        "\"our\" variable $w masks earlier declaration in same scope",
    };
    EXPECT_EQ(expected, warnings);
}

TEST_F(PadTest, OurNameIsFoundInItsOwnStatement)
{
    HV *stash = (HV *)Tarq_newSV_type(SVt_PVHV);
    PADOFFSET decl = 0, seen = 0;
    run([&] {
        decl = Tarq_pad_add_name("$o", 2, padadd_OUR, nullptr, stash);
        // Nothing has been introduced yet, but a pending "our" name is visible at once, whereas a
        // pending "my" name is skipped.
        seen = Tarq_pad_findmy("$o", 2, 0);  // our $o = 1 unless defined $o
    });
    EXPECT_EQ(decl, seen);
    SV *name = name_at(outer, decl);
    EXPECT_TRUE(SvPAD_OUR(name));
    EXPECT_EQ(stash, SvOURSTASH(name));
}

TEST_F(PadTest, ArraysAndHashesGetTheirOwnValues)
{
    PADOFFSET a = 0, h = 0;
    // Only the sigil differs between the two calls, so it alone decides the type of value placed
    // in the slot.
    run([&] {
        a = Tarq_pad_add_name("@a", 2, 0, nullptr, nullptr);
        h = Tarq_pad_add_name("%h", 2, 0, nullptr, nullptr);
    });
    EXPECT_EQ(SVt_PVAV, SvTYPE(value_at(outer, 1, a)));
    EXPECT_EQ(SVt_PVHV, SvTYPE(value_at(outer, 1, h)));
}

TEST_F(PadTest, TemporariesAreNeverShared)
{
    PADOFFSET t1 = 0, t2 = 0, t3 = 0, lex = 0;
    run([&] {
        t1 = Tarq_pad_alloc(OP_ADD, SVs_PADTMP);
        // The named variable sits between two allocations, so t2 has to step over a slot owned by
        // a lexical as well as the one still held by t1.
        lex = Tarq_pad_add_name("$v", 2, 0, nullptr, nullptr);
        t2 = Tarq_pad_alloc(OP_ADD, SVs_PADTMP);
        Tarq_pad_free(t1);
        t3 = Tarq_pad_alloc(OP_ADD, SVs_PADTMP);
    });
    EXPECT_NE(t1, t2);
    EXPECT_NE(lex, t2);
    EXPECT_EQ(t1, t3);  // a released slot is found again
    EXPECT_TRUE(SvPADTMP(value_at(outer, 1, t3)));
}

TEST_F(PadTest, ClosureCapturesTheCurrentOuterVariable)
{
    PADOFFSET x = 0, fake = 0;
    CV *anon = nullptr;
    run([&] {
        x = Tarq_pad_add_name("$x", 2, 0, nullptr, nullptr);
        Tarq_intro_my();

        // sub { $x } compiled inside the outer sub
        anon = new_cv(CVf_ANON);
        CvOUTSIDE(anon) = (CV *)SvREFCNT_inc_simple((SV *)outer);
        // The outer pad is searched as of this sequence number. It is read after Tarq_intro_my, so
        // $x is already visible to the inner sub.
        CvOUTSIDE_SEQ(anon) = TQ_cop_seqmax;
        Tarq_push_scope();
        TQ_compcv = anon;
        // The save flags tie the current pad to the scope just pushed, so the pop brings back
        // outer's pad. TQ_compcv was assigned directly and is set back by hand.
        CvPADLIST(anon) = Tarq_pad_new(padnew_SAVE | padnew_SAVESUB);
        fake = Tarq_pad_findmy("$x", 2, 0);
        Tarq_pad_tidy(padtidy_SUBCLONE);
        Tarq_pop_scope();
        TQ_compcv = outer;
    });
    ASSERT_NE(NOT_IN_PAD, fake);
    SV *name = name_at(anon, fake);
    EXPECT_TRUE(SvFAKE(name));
    // The captured entry is marked fake and records the slot in the outer pad, which is where
    // cloning later looks for the variable to bind.
    EXPECT_EQ(x, PARENT_PAD_INDEX(name));
    EXPECT_TRUE(CvCLONE(anon));  // instances must be cloned

    // Each evaluation of sub {...} binds the outer sub's variable of now.
    SV *first_var = value_at(outer, 1, x);
    CV *c1 = nullptr;
    run([&] { c1 = Tarq_cv_clone(anon); });
    ASSERT_NE(nullptr, c1);
    EXPECT_EQ(first_var, value_at(c1, 1, fake));
    EXPECT_TRUE(CvCLONED(c1));
    EXPECT_FALSE(CvCLONE(c1));

    SV *second_var = Tarq_newSV(0);
    SvPADMY_on(second_var);
    // The slot is swapped by plain assignment, with no reference counts touched. The old value
    // must therefore go back before the test drops its own reference to second_var.
    SV **slot = &AvARRAY((AV *)PadlistARRAY(CvPADLIST(outer))[1])[x];
    SV *old = *slot;
    *slot = second_var;  // what leaving and re-entering the scope does
    CV *c2 = nullptr;
    run([&] { c2 = Tarq_cv_clone(anon); });
    EXPECT_EQ(second_var, value_at(c2, 1, fake));
    // An instance keeps the variable it bound when it was cloned, so changing the outer slot
    // affects later clones only.
    EXPECT_EQ(first_var, value_at(c1, 1, fake));
    EXPECT_TRUE(warnings.empty());

    // A variable whose scope has ended cannot be bound: a fresh one stands
    // in, with a warning.
    SvPADSTALE_on(second_var);
    CV *c3 = nullptr;
    run([&] { c3 = Tarq_cv_clone(anon); });
    EXPECT_NE(second_var, value_at(c3, 1, fake));
    EXPECT_TRUE(SvPADMY(value_at(c3, 1, fake)));
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Variable \"$x\" is not available", warnings[0]);
    *slot = old;
    SvREFCNT_dec(second_var);
}

TEST_F(PadTest, NamedInnerSubBindsAtOnceAndWarns)
{
    PADOFFSET x = 0, fake = 0;
    CV *inner = nullptr;
    run([&] {
        x = Tarq_pad_add_name("$x", 2, 0, nullptr, nullptr);
        Tarq_intro_my();
        inner = new_cv(0);
        CvOUTSIDE(inner) = (CV *)SvREFCNT_inc_simple((SV *)outer);
        CvOUTSIDE_SEQ(inner) = TQ_cop_seqmax;
        Tarq_push_scope();
        TQ_compcv = inner;
        CvPADLIST(inner) = Tarq_pad_new(padnew_SAVE | padnew_SAVESUB);
        fake = Tarq_pad_findmy("$x", 2, 0);
        Tarq_pop_scope();
        TQ_compcv = outer;
    });
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Variable \"$x\" will not stay shared", warnings[0]);
    // No clone call is made here: a named sub is bound during the lookup itself, to the variable
    // the outer sub has at that moment. Later instances of that variable would not reach it, hence
    // the warning.
    EXPECT_EQ(value_at(outer, 1, x), value_at(inner, 1, fake));
    EXPECT_FALSE(CvCLONE(inner));
}

TEST_F(PadTest, RecursionPadsShareOnlyCapturesAndState)
{
    PADOFFSET own = 0, st = 0, tmp = 0;
    run([&] {
        own = Tarq_pad_add_name("$own", 4, 0, nullptr, nullptr);
        st = Tarq_pad_add_name("$st", 3, padadd_STATE, nullptr, nullptr);
        Tarq_intro_my();
        tmp = Tarq_pad_alloc(OP_ADD, SVs_PADTMP);
        Tarq_pad_tidy(padtidy_SUB);
        Tarq_pad_push(CvPADLIST(outer), 2);
        Tarq_pad_push(CvPADLIST(outer), 3);
        Tarq_pad_push(CvPADLIST(outer), 3);  // already there: nothing
    });
    PADLIST *pl = CvPADLIST(outer);
    // Depth 3 is the entry at index 3, so a highest index of 3 shows that the repeated push added
    // nothing.
    EXPECT_EQ(3, PadlistMAX(pl));
    for (I32 depth = 2; depth <= 3; depth++) {
        SCOPED_TRACE(depth);
        // Own variables and temporaries are compared with the depth just above, but the state
        // variable with depth 1, since one value must serve every depth.
        EXPECT_NE(value_at(outer, depth - 1, own), value_at(outer, depth, own));
        EXPECT_EQ(value_at(outer, 1, st), value_at(outer, depth, st));
        EXPECT_NE(value_at(outer, depth - 1, tmp), value_at(outer, depth, tmp));
        EXPECT_NE(value_at(outer, depth - 1, 0), value_at(outer, depth, 0));  // @_
        EXPECT_EQ(SVt_PVAV, SvTYPE(value_at(outer, depth, 0)));
    }
}

TEST_F(PadTest, FreeingAPadListRelinksLiveInnerSubs)
{
    CV *grand = new_cv(0), *inner = new_cv(CVf_ANON);
    CvOUTSIDE(outer) = (CV *)SvREFCNT_inc_simple((SV *)grand);
    CvOUTSIDE_SEQ(outer) = 7;
    CvOUTSIDE(inner) = (CV *)SvREFCNT_inc_simple((SV *)outer);
    // Taken after inner's counted link to outer is made, so the drop of one below is exactly that
    // link turning weak.
    U32 outer_rc = SvREFCNT(outer);
    PADOFFSET ix = 0;
    SvREFCNT_inc_simple_void_NN((SV *)inner);  // a live instance holds it too
    // The pad takes over one of inner's two references; the other keeps it alive when the pad list
    // is freed, leaving the final count of 1.
    run([&] { ix = Tarq_pad_add_anon((SV *)inner, OP_ANONCODE); });
    EXPECT_STREQ("&", SvPVX(name_at(outer, ix)));
    EXPECT_EQ((SV *)inner, value_at(outer, 1, ix));
    EXPECT_TRUE(CvWEAKOUTSIDE(inner));  // the prototype does not hold its outer sub
    EXPECT_EQ(outer_rc - 1, SvREFCNT(outer));

    U32 grand_rc = SvREFCNT(grand);
    run([&] { Tarq_pad_undef(outer); });
    EXPECT_EQ(nullptr, CvPADLIST(outer));
    EXPECT_EQ(nullptr, TQ_comppad);  // the freed pad was the compiling one
    // With outer's pad gone, inner skips a level: it takes over outer's own outer sub and sequence
    // number 7. The new link is a counted one, so grand gains a reference.
    EXPECT_EQ(grand, CvOUTSIDE(inner));
    EXPECT_EQ(7u, CvOUTSIDE_SEQ(inner));
    EXPECT_FALSE(CvWEAKOUTSIDE(inner));
    EXPECT_EQ(grand_rc + 1, SvREFCNT(grand));
    EXPECT_EQ(1u, SvREFCNT(inner));
}

TEST_F(PadTest, LvalueFunctionsGetAnUnsharedTarget)
{
    // keys %h = 100: keys becomes an lvalue with a slot of its own.
    OP *keys = nullptr;
    run([&] {
        keys = Tarq_newUNOP(OP_KEYS, 0, Tarq_newOP(OP_PADHV, 0));
        Tarq_mod(keys, OP_SASSIGN);
    });
    EXPECT_TRUE(keys->flags & OPf_MOD);
    // ASSERT stops the test here, because 0 means no slot was given and the next check uses the
    // target as an index.
    ASSERT_NE(0u, keys->targ);
    EXPECT_TRUE(SvPADMY(value_at(outer, 1, keys->targ)));
    // The tree was never installed as a program, so the test frees it itself, while the pad
    // holding its target is still current.
    run([&] { Tarq_op_free(keys); });
}

TEST_F(PadTest, MisuseDies)
{
    std::string err;
    // A panic is reported as code 2 with its message in err. The three calls pass an unknown flag
    // bit, a flag to a lookup that accepts none here, and slot 0, which is kept for @_ and cannot
    // be released as a temporary.
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_pad_add_name("$x", 2, 8, nullptr, nullptr); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: pad_add_name illegal flag bits 0x8")) << err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_pad_findmy("$x", 2, 1); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: pad_findmy illegal flag bits 0x1")) << err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_pad_free(0); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: pad_free po")) << err;
}

}  // namespace
