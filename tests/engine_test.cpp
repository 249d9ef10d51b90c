// Tests of the execution engine with hand-built op trees run through the
// run loop: integer addition and equality at the 64-bit edges,
// concatenation into the target, the short-circuit ops, blocks, sub calls
// of language subs (with @_ aliasing and recursion) and of compiled
// functions, wantarray, eval blocks and the die path outside any eval.
//
// Every test constructs an interpreter (destruct level 1) and puts back
// the stacks another test file's fixture may have made.  Code values
// cannot be freed until the compiler's undef exists, so their pad lists
// are freed here and each head is counted as kept.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "pending.h"
#include "tq_test.h"

namespace {

// A fake glob holding only a scalar and an array.
GV *make_glob()
{
    // The glob body is built by hand: Newxz zeroes every other slot, the reference count of 1 is
    // the glob's own, and SVpgv_GP goes on only once the body is attached.
    GV *gv = (GV *)Tarq_newSV_type(SVt_PVGV);
    GP *gp;
    Newxz(gp, 1, GP);
    gp->gp_refcnt = 1;
    gp->gp_sv = Tarq_newSVpvn("", 0);
    gp->gp_av = Tarq_newAV();
    GvGP_set(gv, gp);
    SvFLAGS(gv) |= SVpgv_GP;
    return gv;
}

// Undoes make_glob piece by piece. The head goes last, with its body pointer cleared and SVpgv_GP
// off, so releasing it finds no body to free a second time. It frees whatever scalar and array sit
// in the slots now, so a sub call must have put the original @_ array back.
void free_glob(GV *gv)
{
    SvREFCNT_dec(GvSV(gv));
    SvREFCNT_dec((SV *)GvAV(gv));
    Safefree(GvGP(gv));
    GvGP_set(gv, NULL);
    SvFLAGS(gv) &= ~(U32)SVpgv_GP;
    SvREFCNT_dec((SV *)gv);
}

class EngineTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The capture has to precede the first change to a global, because put_back at the end of
        // TearDown restores from it.
        saved.capture();
        TQ_strtab = NULL;
        // Taken before the interpreter is constructed, so the leak check in TearDown also covers
        // what construction and destruction create and free.
        sv_count_before = TQ_sv_count;
        my_tarq = tarq_alloc();
        ASSERT_NE(nullptr, my_tarq);
        ASSERT_EQ(0, tq_catch([this] { tarq_construct(my_tarq); }));
        TQ_tarq_destruct_level = 1;
        // With no current statement a die message gets no location and ends in just a full stop
        // and newline, which the exact message comparisons below depend on.
        TQ_curcop = NULL;
        TQ_dirty = 0; // an earlier destruction may have left it set
        TQ_errgv = make_glob();
        TQ_defgv = make_glob();
        // A pad of our own for targets and lexicals.
        pad = Tarq_newAV();
        // Eight slots, indexes 0 to 7. Tests choose one through an op's targ, and an op from
        // make_op has targ 0 until the test sets it. SvPADTMP_on marks the values as op targets,
        // not variables.
        for (int i = 0; i < 8; i++) {
            SV *sv = Tarq_newSV(0);
            SvPADTMP_on(sv);
            Tarq_av_store(pad, i, sv);
        }
        TQ_comppad = pad;
        // TQ_curpad points straight at the array's storage, so the pad must not grow after this or
        // the pointer would go stale. Tests that swap a value into a slot write through it.
        TQ_curpad = AvARRAY(pad);
    }
    void TearDown() override
    {
        // Pad lists go while the interpreter is still alive. The pointer is cleared so that
        // nothing later reaches the freed list through the code value, whose head survives.
        for (CV *cv : cvs) {
            SvREFCNT_dec((SV *)CvPADLIST(cv));
            CvPADLIST(cv) = NULL;
        }
        // The pad owns one count on each of its values, so a test that put its own value into a
        // slot must have swapped the old one back by now.
        SvREFCNT_dec((SV *)pad);
        free_glob(TQ_defgv);
        TQ_defgv = NULL;
        free_glob(TQ_errgv);
        TQ_errgv = NULL;
        TQ_exit_flags = 0;
        EXPECT_EQ(0, tq_catch([this] { tarq_destruct(my_tarq); }));
        tarq_free(my_tarq);
        // Each code value made by make_sub or make_xsub leaves exactly one head behind; a test
        // that makes none must come out even.
        EXPECT_EQ(sv_count_before + (IV)cvs.size(), TQ_sv_count) << "values leaked";
        saved.put_back();
    }

    // A language sub whose body starts at start: one pad (slot 0 is @_),
    // no names.
    CV *make_sub(OP *start, OP *root)
    {
        // Builds the pad list a call expects: index 0 holds an empty array where names would be,
        // index 1 the pad for call depth 1. Deeper pads are added by the engine when the sub
        // recurses. Passing NULL for start and root gives a sub that counts as undefined.
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        AV *padlist = Tarq_newAV();
        Tarq_av_store(padlist, 0, (SV *)Tarq_newAV());
        AV *pad1 = Tarq_newAV();
        AV *args = Tarq_newAV();
        // Marks @_ as holding its elements without owning a count on them, as suits an array that
        // aliases the caller's values.
        AvREIFY_only(args);
        Tarq_av_store(pad1, 0, (SV *)args);
        Tarq_av_store(padlist, 1, (SV *)pad1);
        CvPADLIST(cv) = (PADLIST *)padlist;
        CvSTART(cv) = start;
        CvROOT(cv) = root;
        CvFLAGS(cv) |= CVf_ANON;
        // Registering the value here is what gets its pad list freed and its head counted in
        // TearDown.
        cvs.push_back(cv);
        return cv;
    }
    CV *make_xsub(XSUB fn)
    {
        // A compiled function needs no pad list, start or root: CVf_ISXSUB tells the call op to
        // use the C function pointer instead.
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        CvFLAGS(cv) |= CVf_ISXSUB;
        CvXSUB(cv) = fn;
        cvs.push_back(cv);
        return cv;
    }

    // Runs the ops from first to the end of the chain inside a jump frame;
    // returns the jump code (0 when the run ended normally).
    int run(OP *first, bool mustcatch = false)
    {
        // The codes the tests meet are 0 for a normal end, 2 for a die that no eval caught, and 3
        // for a die caught by an eval when this frame has to resume the run at TQ_restartop. With
        // mustcatch true the eval op deals with the die inside the same run, so the code is 0.
        return tq_catch([first, mustcatch] {
            // TQ_top_env is at this point the frame tq_catch has just pushed, so the flag applies
            // to this run alone.
            TQ_top_env->je_mustcatch = mustcatch;
            TQ_op = first;
            TQ_runops();
        });
    }
    // The same with standard error captured into *err.
    int run_stderr(OP *first, std::string *err)
    {
        testing::internal::CaptureStderr();
        const int code = run(first);
        *err = testing::internal::GetCapturedStderr();
        return code;
    }
    std::string errsv() { return SvPV_nolen(GvSV(TQ_errgv)); }

    TarqInterpreter *my_tarq = NULL;
    TqSavedState saved{};
    IV sv_count_before = 0;
    std::vector<CV *> cvs;
    AV *pad = NULL;
};

// Op records made on the test's frame, each linked by next.
OP make_op(I32 type, U8 flags = 0)
{
    // The record is returned by value and linked by address afterwards, so the caller's variable
    // must stay in scope until the run is over. Zeroing leaves next NULL and targ 0.
    OP o;
    memset((void *)&o, 0, sizeof o);
    o.type = (U16)type;
    o.ppaddr = TQ_ppaddr[type];
    o.flags = flags;
    return o;
}
SVOP make_svop(I32 type, SV *sv)
{
    // Takes no count on sv; the test keeps the value alive for as long as the op may run.
    SVOP o;
    memset((void *)&o, 0, sizeof o);
    o.type = (U16)type;
    o.ppaddr = TQ_ppaddr[type];
    o.sv = sv;
    return o;
}
LOGOP make_logop(I32 type, OP *other, U8 flags = 0)
{
    // other is the second way out of the op: the right-hand branch for the logical ops, and the
    // matching OP_LEAVETRY for OP_ENTERTRY. The ordinary path still goes through next.
    LOGOP o;
    memset((void *)&o, 0, sizeof o);
    o.type = (U16)type;
    o.ppaddr = TQ_ppaddr[type];
    o.other = other;
    o.flags = flags;
    return o;
}
COP make_cop()
{
    COP o;
    memset((void *)&o, 0, sizeof o);
    o.type = OP_NEXTSTATE;
    o.ppaddr = TQ_ppaddr[OP_NEXTSTATE];
    return o;
}
// Threads ops in the order given; the last one ends the run.
void chain(std::initializer_list<OP *> ops)
{
    // Overwrites next in each op, so the same ops can be threaded again in another order. A test
    // that needs a different link must set it after this call. The list may not be empty, since
    // the last op is dereferenced at the end.
    OP *prev = NULL;
    for (OP *o : ops) {
        if (prev)
            prev->next = o;
        prev = o;
    }
    prev->next = NULL;
}

SV *mortal_iv(IV v) { return Tarq_sv_2mortal(Tarq_newSViv(v)); }
SV *mortal_uv(UV v) { return Tarq_sv_2mortal(Tarq_newSVuv(v)); }
SV *mortal_nv(NV v) { return Tarq_sv_2mortal(Tarq_newSVnv(v)); }
// A length of 0 makes Tarq_newSVpv measure the string itself.
SV *mortal_pv(const char *s) { return Tarq_sv_2mortal(Tarq_newSVpv(s, 0)); }

// ----------------------------------------------------------- arithmetic

// The kind a result ends up with: signed, unsigned or floating point.
enum Kind { IVk, UVk, NVk };

// The sums sit on both sides of each limit. -IV_MAX + -1 is exactly IV_MIN and stays signed, while
// -IV_MAX + -2 is one too low and turns to floating point. IV_MAX + 1 is 2^63, which still fits
// unsigned. UV_MAX + IV_MIN is 2^64 - 1 - 2^63 = IV_MAX, so a mixed-sign sum returns to the signed
// range. Whole numbers given as strings or as 4.0 also yield integers.
TEST_F(EngineTest, AdditionKeepsIntegersAtThe64BitEdges)
{
    // Only the one of iv, uv and nv that matches kind is compared; the others are filled with 0.
    struct Case {
        SV *l, *r;
        Kind kind;
        IV iv;
        UV uv;
        NV nv;
    };
    const Case cases[] = {
        {mortal_iv(IV_MAX), mortal_iv(1), UVk, 0, (UV)IV_MAX + 1, 0},
        {mortal_iv(-IV_MAX), mortal_iv(-2), NVk, 0, 0, -((NV)IV_MAX + 2.0)},
        {mortal_iv(-IV_MAX), mortal_iv(-1), IVk, IV_MIN, 0, 0},
        {mortal_uv(UV_MAX), mortal_iv(1), NVk, 0, 0, (NV)UV_MAX + 1.0},
        {mortal_iv(IV_MIN), mortal_uv(UV_MAX), IVk, IV_MAX, 0, 0},
        {mortal_uv(UV_MAX), mortal_iv(IV_MIN), IVk, IV_MAX, 0, 0},
        {mortal_iv(IV_MIN), mortal_iv(0), IVk, IV_MIN, 0, 0},
        {mortal_iv(5), mortal_iv(-7), IVk, -2, 0, 0},
        {mortal_iv(-7), mortal_iv(7), IVk, 0, 0, 0},
        {mortal_pv("3"), mortal_pv("4"), IVk, 7, 0, 0},
        {mortal_nv(1.5), mortal_iv(1), NVk, 0, 0, 2.5},
        {mortal_nv(4.0), mortal_iv(1), IVk, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SVOP l = make_svop(OP_CONST, c.l), r = make_svop(OP_CONST, c.r);
        OP add = make_op(OP_ADD, OPf_WANT_SCALAR);
        // All cases share pad slot 1, so each result lands on the one before. That is why the
        // checks also look for flags that must be off: a signed sum after a floating one must not
        // keep SvNOK.
        add.targ = 1;
        chain({(OP *)&l, (OP *)&r, &add});
        SV **const before = TQ_stack_sp;
        ASSERT_EQ(0, run((OP *)&l));
        ASSERT_EQ(before + 1, TQ_stack_sp);
        // A postfix decrement both reads the result and drops it, leaving the stack level for the
        // next case.
        SV *res = *TQ_stack_sp--;
        EXPECT_EQ(PAD_SV(1), res);
        switch (c.kind) {
        case IVk:
            EXPECT_TRUE(SvIOK(res) && !SvIsUV(res) && !SvNOK(res));
            EXPECT_EQ(c.iv, SvIVX(res));
            break;
        case UVk:
            EXPECT_TRUE(SvIOK(res) && SvIsUV(res));
            EXPECT_EQ(c.uv, SvUVX(res));
            break;
        case NVk:
            EXPECT_TRUE(SvNOK(res) && !SvIOK(res));
            EXPECT_EQ(c.nv, SvNVX(res));
            break;
        }
    }
}

TEST_F(EngineTest, AddAssignToUndefCountsItAsZero)
{
    SV *x = Tarq_sv_2mortal(Tarq_newSV(0));
    SVOP l = make_svop(OP_CONST, x), r = make_svop(OP_CONST, mortal_iv(3));
    // OPf_STACKED selects the assigning form: the sum goes into the left operand instead of a pad
    // target, so the value left on the stack must be x itself.
    OP add = make_op(OP_ADD, OPf_WANT_SCALAR | OPf_STACKED);
    chain({(OP *)&l, (OP *)&r, &add});
    ASSERT_EQ(0, run((OP *)&l));
    EXPECT_EQ(x, *TQ_stack_sp--);
    EXPECT_TRUE(SvIOK(x));
    EXPECT_EQ(3, SvIVX(x));
}

// UV_MAX and -1 share one 64-bit pattern, as do 2^63 and IV_MIN, so comparing bits would call them
// equal. IV_MAX and IV_MAX - 1 guard the other side: as doubles both round to 2^63, so integers
// must be compared as integers.
TEST_F(EngineTest, NumericEqualityComparesValuesNotBits)
{
    struct Case {
        SV *l, *r;
        bool equal;
    };
    const Case cases[] = {
        {mortal_uv(UV_MAX), mortal_iv(-1), false},
        {mortal_iv(-1), mortal_uv(UV_MAX), false},
        {mortal_uv((UV)IV_MAX + 1), mortal_iv(IV_MIN), false},
        {mortal_iv(IV_MIN), mortal_iv(IV_MIN), true},
        {mortal_uv(UV_MAX), mortal_uv(UV_MAX), true},
        {mortal_uv(7), mortal_iv(7), true},
        {mortal_iv(1), mortal_nv(1.0), true},
        {mortal_pv("10"), mortal_nv(10.0), true},
        {mortal_nv(0.5), mortal_nv(0.25), false},
        {mortal_iv(IV_MAX), mortal_iv(IV_MAX - 1), false},
    };
    for (const Case &c : cases) {
        SVOP l = make_svop(OP_CONST, c.l), r = make_svop(OP_CONST, c.r);
        OP eq = make_op(OP_EQ, OPf_WANT_SCALAR);
        chain({(OP *)&l, (OP *)&r, &eq});
        ASSERT_EQ(0, run((OP *)&l));
        // Compares addresses: the op pushes one of the two shared truth values, not a fresh value.
        EXPECT_EQ(c.equal ? &TQ_sv_yes : &TQ_sv_no, *TQ_stack_sp--);
    }
}

TEST_F(EngineTest, PreincrementOfAPlainIntegerIsInPlace)
{
    SV *x = mortal_iv(5);
    (void)SvPV_nolen(x); // gives it a string form too: the fast path needs only IOK
    // Only the public string flag is cleared. The check after the increment covers the private
    // flags too, because a cached "5" would be stale once the value is 6.
    SvFLAGS(x) &= ~(U32)SVf_POK;
    SVOP c = make_svop(OP_CONST, x);
    OP inc = make_op(OP_PREINC);
    chain({(OP *)&c, &inc});
    ASSERT_EQ(0, run((OP *)&c));
    EXPECT_EQ(x, *TQ_stack_sp--);
    EXPECT_EQ(6, SvIVX(x));
    EXPECT_FALSE(SvFLAGS(x) & (SVp_POK | SVp_NOK));

    // An array is not something that can be incremented, so it must be refused. With no eval
    // around it, the die ends the run with code 2.
    SVOP a = make_svop(OP_CONST, (SV *)pad);
    OP inc2 = make_op(OP_PREINC);
    chain({(OP *)&a, &inc2});
    std::string err;
    EXPECT_EQ(2, run_stderr((OP *)&a, &err));
    // The die left an exit status behind; it is cleared so that it does not carry over into later
    // tests.
    TQ_statusvalue = 0;
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted"));
}

// --------------------------------------------------------- concatenation

TEST_F(EngineTest, ConcatenationWritesIntoItsTarget)
{
    SV *x = mortal_pv("ab");
    SV *y = mortal_pv("cd");
    // x . y into the pad target.
    SVOP l = make_svop(OP_CONST, x), r = make_svop(OP_CONST, y);
    OP cat = make_op(OP_CONCAT, OPf_WANT_SCALAR);
    cat.targ = 2;
    chain({(OP *)&l, (OP *)&r, &cat});
    ASSERT_EQ(0, run((OP *)&l));
    EXPECT_EQ(PAD_SV(2), *TQ_stack_sp--);
    EXPECT_STREQ("abcd", SvPVX(PAD_SV(2)));
    EXPECT_STREQ("ab", SvPVX(x));

    // x .= y appends in place, in the buffer x already has.
    SvGROW(x, 64);
    // Read after the buffer was grown to 64 bytes. "abcd" then fits without moving it, so an
    // unchanged address shows that the append reused the buffer.
    const char *buf = SvPVX(x);
    cat.flags |= OPf_STACKED;
    ASSERT_EQ(0, run((OP *)&l));
    EXPECT_EQ(x, *TQ_stack_sp--);
    EXPECT_STREQ("abcd", SvPVX(x));
    EXPECT_EQ(buf, SvPVX(x));

    // y = x . y with y as the target: y is read before it is overwritten.
    cat.flags &= ~OPf_STACKED;
    SV *const saved_targ = PAD_SV(3);
    // The right operand and the target are now the same value. With x "abcd" and y "cd" the answer
    // is "abcdcd"; copying x into the target first would lose the old y and give "abcdabcd".
    TQ_curpad[3] = y;
    cat.targ = 3;
    ASSERT_EQ(0, run((OP *)&l));
    EXPECT_EQ(y, *TQ_stack_sp--);
    EXPECT_STREQ("abcdcd", SvPVX(y));
    // The pad holds no count on y, so the slot must get its own value back before TearDown
    // releases the pad.
    TQ_curpad[3] = saved_targ;

    // An integer on the left of .= becomes its string.
    SV *n = mortal_iv(42);
    SVOP ln = make_svop(OP_CONST, n);
    chain({(OP *)&ln, (OP *)&r, &cat});
    // The right operand is still y, by now "abcdcd". OPf_STACKED makes the op write into n and
    // ignore targ.
    cat.flags |= OPf_STACKED;
    ASSERT_EQ(0, run((OP *)&ln));
    --TQ_stack_sp;
    EXPECT_STREQ("42abcdcd", SvPVX(n));
}

// ----------------------------------------------------------------- logic

OP *count_other(OP *op);
int other_ran;
// Stands in for the right-hand branch. It leaves the stack alone, so the stack level after the run
// shows only what the logical op did with its left value.
OP *count_other(OP *op)
{
    ++other_ran;
    return TQ_op->next;
}

// The strings "0.0" and "00" are true although their numbers are zero; "0" is false. The
// defined-or ops ask only about definedness, so 0 stops them. The assigning forms keep the left
// value even when the branch runs, because the assignment that would follow needs it.
TEST_F(EngineTest, AndOrShortCircuit)
{
    struct Case {
        I32 type;
        SV *left;
        bool runs_other;
        bool keeps_left;
    };
    const Case cases[] = {
        {OP_AND, &TQ_sv_no, false, true},   {OP_AND, mortal_pv("0.0"), true, false},
        {OP_OR, mortal_pv("0"), true, false}, {OP_OR, mortal_pv("00"), false, true},
        {OP_OR, mortal_pv(""), true, false}, {OP_AND, mortal_iv(0), false, true},
        {OP_ANDASSIGN, mortal_iv(2), true, true}, {OP_ORASSIGN, mortal_nv(0.0), true, true},
        {OP_DOR, Tarq_sv_newmortal(), true, false}, {OP_DOR, mortal_iv(0), false, true},
        {OP_DORASSIGN, Tarq_sv_newmortal(), true, true},
    };
    for (const Case &c : cases) {
        other_ran = 0;
        SVOP l = make_svop(OP_CONST, c.left);
        OP other = make_op(OP_NULL);
        other.ppaddr = count_other;
        OP end = make_op(OP_NULL);
        LOGOP lg = make_logop(c.type, &other);
        chain({(OP *)&l, (OP *)&lg, &end});
        // The branch is not part of the chain, so it is linked by hand; both paths then meet at
        // the same final op.
        other.next = &end;
        SV **const before = TQ_stack_sp;
        ASSERT_EQ(0, run((OP *)&l));
        EXPECT_EQ(c.runs_other, other_ran == 1) << TQ_op_name[c.type];
        EXPECT_EQ(c.keeps_left ? before + 1 : before, TQ_stack_sp) << TQ_op_name[c.type];
        TQ_stack_sp = before;
    }
}

// ----------------------------------------------------------------- blocks

TEST_F(EngineTest, BlockResultsAreCopiedUnlessTemporary)
{
    // The test owns this value's one count. It is marked as a variable, unlike the slot's usual
    // temporary, which is what makes the block copy it.
    SV *lex = Tarq_newSViv(11);
    SvPADMY_on(lex);
    SV *const old = TQ_curpad[4];
    TQ_curpad[4] = lex;
    SV *tmp = mortal_iv(12);

    OP enter = make_op(OP_ENTER, OPf_WANT_LIST);
    // Pushes the variable itself, so the copy can only come from OP_LEAVE. Without one, a later
    // change to the variable would show through in the block's result.
    OP padsv = make_op(OP_PADSV);
    padsv.targ = 4;
    SVOP c = make_svop(OP_CONST, tmp);
    OP leave = make_op(OP_LEAVE, OPf_WANT_LIST);
    chain({&enter, &padsv, (OP *)&c, &leave});
    SV **const before = TQ_stack_sp;
    const I32 scopes = TQ_scopestack_ix;
    ASSERT_EQ(0, run(&enter));
    ASSERT_EQ(before + 2, TQ_stack_sp);
    EXPECT_NE(lex, before[1]);
    EXPECT_EQ(11, SvIV(before[1]));
    EXPECT_EQ(tmp, before[2]);
    EXPECT_EQ(scopes, TQ_scopestack_ix);
    // An index of -1 means the context stack is empty: OP_LEAVE popped what OP_ENTER pushed.
    EXPECT_EQ(-1, cxstack_ix);
    TQ_stack_sp = before;

    // A scalar block that leaves nothing yields undef.
    enter.flags = leave.flags = OPf_WANT_SCALAR;
    chain({&enter, &leave});
    ASSERT_EQ(0, run(&enter));
    ASSERT_EQ(before + 1, TQ_stack_sp);
    EXPECT_EQ(&TQ_sv_undef, *TQ_stack_sp--);

    // The slot is restored before the release; otherwise the pad would still point at the freed
    // variable and release it again.
    TQ_curpad[4] = old;
    SvREFCNT_dec(lex);
}

// ------------------------------------------------------------- sub calls

// The body of a recursive sub: f(n) = n == 0 ? 0 : n + f(n - 1), with
// each level checking that @_ still aliases its own argument after the
// inner call returns, and setting that argument to "seen".
CV *rec_cv;
// Op functions receive no test data, so the ops to jump to and the running tallies are kept in
// globals that the test sets before the run.
OP *rec_entersub;
OP *rec_leavesub;
I32 rec_max_depth;
int rec_alias_errors;
// Indexed by the argument n, so the sub may be called only with 0 to 15.
SV *rec_arg_of[16];

// Does the work before the inner call and picks the next op itself. For n = 0 it pushes 0 and goes
// straight to OP_LEAVESUB, skipping rec_after. Otherwise it pushes a mark, n - 1 and the code
// value, in the order OP_ENTERSUB expects, and returns the inner call op.
OP *rec_body(OP *op)
{
    AV *args = GvAV(TQ_defgv);
    SV *arg = AvARRAY(args)[0];
    const IV n = SvIV(arg);
    rec_arg_of[n] = arg;
    if (CvDEPTH(rec_cv) > rec_max_depth)
        rec_max_depth = CvDEPTH(rec_cv);
    dSP;
    if (n == 0) {
        XPUSHs(mortal_iv(0));
        PUTBACK;
        return rec_leavesub;
    }
    PUSHMARK(sp);
    XPUSHs(mortal_iv(n - 1));
    XPUSHs((SV *)rec_cv);
    PUTBACK;
    return rec_entersub;
}

// Runs when the inner call has returned, with its result on top of the stack. @_ is fetched afresh
// because leaving the inner call must have brought this level's array back. A replaced element
// shows up as an alias error; if the inner @_ were still in place, n would be the wrong number and
// the final sum would be off.
OP *rec_after(OP *op)
{
    AV *args = GvAV(TQ_defgv);
    SV *arg = AvARRAY(args)[0];
    const IV n = SvIV(arg);
    if (AvFILLp(args) != 0 || rec_arg_of[n] != arg)
        ++rec_alias_errors;
    dSP;
    SV *inner = POPs;
    SV *sum = mortal_iv(n + SvIV(inner));
    XPUSHs(sum);
    PUTBACK;
    return TQ_op->next;
}

TEST_F(EngineTest, LanguageSubAliasesItsArgumentsAndRecurses)
{
    COP nextstate = make_cop();
    OP body = make_op(OP_NULL);
    body.ppaddr = rec_body;
    OP inner_call = make_op(OP_ENTERSUB, OPf_WANT_SCALAR | OPf_STACKED);
    OP after = make_op(OP_NULL);
    after.ppaddr = rec_after;
    OP leavesub = make_op(OP_LEAVESUB);
    // Threaded by hand because the body is two runs of ops: one up to rec_body, and one from the
    // inner call through rec_after to the end. rec_body joins them by returning an op, so its own
    // next is never used.
    nextstate.next = &body;
    inner_call.next = &after;
    after.next = &leavesub;
    rec_entersub = &inner_call;
    rec_leavesub = &leavesub;
    rec_cv = make_sub((OP *)&nextstate, &leavesub);
    rec_max_depth = 0;
    rec_alias_errors = 0;

    // The outer call: rec(5) in scalar context, with $x as the argument.
    SV *x = mortal_iv(5);
    OP mark = make_op(OP_PUSHMARK);
    SVOP arg = make_svop(OP_CONST, x);
    SVOP code = make_svop(OP_CONST, (SV *)rec_cv);
    OP call = make_op(OP_ENTERSUB, OPf_WANT_SCALAR | OPf_STACKED);
    chain({&mark, (OP *)&arg, (OP *)&code, &call});
    SV **const before = TQ_stack_sp;
    // Kept to check that the outermost @_ is back in the glob after six nested replacements.
    AV *const main_args = GvAV(TQ_defgv);
    const U32 refs = SvREFCNT(rec_cv);
    ASSERT_EQ(0, run(&mark));
    ASSERT_EQ(before + 1, TQ_stack_sp);
    // 5 + 4 + 3 + 2 + 1 + 0 = 15, over six calls, which is also the greatest depth expected below.
    EXPECT_EQ(15, SvIV(*TQ_stack_sp));
    --TQ_stack_sp;
    EXPECT_EQ(6, rec_max_depth);
    EXPECT_EQ(0, rec_alias_errors);
    EXPECT_EQ(x, rec_arg_of[5]); // @_ held the caller's value itself
    EXPECT_EQ(0, CvDEPTH(rec_cv));
    EXPECT_EQ(refs, SvREFCNT(rec_cv));
    EXPECT_EQ(main_args, GvAV(TQ_defgv));
    EXPECT_EQ(-1, cxstack_ix);
    EXPECT_EQ(pad, TQ_comppad);
    EXPECT_EQ(6, PadlistMAX(CvPADLIST(rec_cv))); // a pad per depth, kept
}

TEST_F(EngineTest, WantarrayReportsTheCallersContext)
{
    // This op carries no context flags of its own, so its answer has to come from the call that
    // entered the sub.
    OP want = make_op(OP_WANTARRAY);
    OP leavesub = make_op(OP_LEAVESUB);
    want.next = &leavesub;
    CV *cv = make_sub(&want, &leavesub);
    struct Case {
        U8 gimme;
        SV *answer;
    };
    const Case cases[] = {{OPf_WANT_LIST, &TQ_sv_yes}, {OPf_WANT_SCALAR, &TQ_sv_no}};
    for (const Case &c : cases) {
        OP mark = make_op(OP_PUSHMARK);
        SVOP code = make_svop(OP_CONST, (SV *)cv);
        OP call = make_op(OP_ENTERSUB, c.gimme | OPf_STACKED);
        chain({&mark, (OP *)&code, &call});
        SV **const before = TQ_stack_sp;
        ASSERT_EQ(0, run(&mark));
        ASSERT_EQ(before + 1, TQ_stack_sp);
        // The immortal is passed through (it is not a temporary, so a
        // copy): compare by truth and definedness.
        EXPECT_EQ(SvTRUE(c.answer), SvTRUE(*TQ_stack_sp));
        TQ_stack_sp = before;
    }
    // Outside any sub: undef.
    OP w = make_op(OP_WANTARRAY);
    w.next = NULL;
    ASSERT_EQ(0, run(&w));
    EXPECT_EQ(&TQ_sv_undef, *TQ_stack_sp--);
}

// dMARK takes the caller's mark, and setting sp back to it discards the arguments, so the results
// overwrite them. PUTBACK is needed because sp is a local copy; without it the engine would not
// see the new stack top.
void xs_three(CV *)
{
    dSP;
    dMARK;
    sp = mark;
    XPUSHs(mortal_iv(1));
    XPUSHs(mortal_iv(2));
    XPUSHs(mortal_iv(3));
    PUTBACK;
}
void xs_none(CV *)
{
    dSP;
    dMARK;
    sp = mark;
    PUTBACK;
}

// One argument, 9, is passed each time and must not show up among the results. In scalar context
// only the last of several results survives, 3 out of 1, 2, 3, and an empty return becomes undef.
// List context passes the results on as they are, even none.
TEST_F(EngineTest, CompiledFunctionResultsByContext)
{
    struct Case {
        XSUB fn;
        U8 gimme;
        std::vector<IV> want; // -1 stands for undef
    };
    const Case cases[] = {
        {xs_three, OPf_WANT_LIST, {1, 2, 3}},
        {xs_three, OPf_WANT_SCALAR, {3}},
        {xs_none, OPf_WANT_SCALAR, {-1}},
        {xs_none, OPf_WANT_LIST, {}},
    };
    for (const Case &c : cases) {
        CV *cv = make_xsub(c.fn);
        OP mark = make_op(OP_PUSHMARK);
        SVOP a = make_svop(OP_CONST, mortal_iv(9));
        SVOP code = make_svop(OP_CONST, (SV *)cv);
        OP call = make_op(OP_ENTERSUB, c.gimme | OPf_STACKED);
        chain({&mark, (OP *)&a, (OP *)&code, &call});
        SV **const before = TQ_stack_sp;
        // Kept as a depth, not a pointer, so the comparison still holds if the mark stack is
        // moved.
        const I32 marks = (I32)(TQ_markstack_ptr - TQ_markstack);
        ASSERT_EQ(0, run(&mark));
        ASSERT_EQ((SSize_t)c.want.size(), TQ_stack_sp - before);
        // The stack pointer addresses the top item, so the first result is at before[1].
        for (size_t i = 0; i < c.want.size(); i++) {
            if (c.want[i] < 0)
                EXPECT_EQ(&TQ_sv_undef, before[i + 1]);
            else
                EXPECT_EQ(c.want[i], SvIV(before[i + 1]));
        }
        EXPECT_EQ(marks, (I32)(TQ_markstack_ptr - TQ_markstack));
        TQ_stack_sp = before;
    }
}

TEST_F(EngineTest, CallingUndefOrANonCodeValueDies)
{
    // A code value with neither start nor root is one that was declared but has no body.
    CV *undef_cv = make_sub(NULL, NULL);
    struct Case {
        SV *callee;
        const char *msg;
    };
    const Case cases[] = {
        {(SV *)undef_cv, "Undefined subroutine called"},
        {(SV *)pad, "Not a CODE reference"},
        {Tarq_sv_2mortal(Tarq_newRV((SV *)pad)), "Not a CODE reference"},
        {Tarq_sv_newmortal(), "Can't use an undefined value as a subroutine reference"},
    };
    for (const Case &c : cases) {
        OP mark = make_op(OP_PUSHMARK);
        SVOP code = make_svop(OP_CONST, c.callee);
        OP call = make_op(OP_ENTERSUB, OPf_WANT_SCALAR | OPf_STACKED);
        chain({&mark, (OP *)&code, &call});
        // Inside an eval block, so the message lands in $@.
        LOGOP entertry = make_logop(OP_ENTERTRY, NULL, OPf_WANT_SCALAR);
        OP leavetry = make_op(OP_LEAVETRY);
        entertry.other = &leavetry;
        entertry.next = &mark;
        OP end = make_op(OP_NULL);
        // chain had ended the run at the call, so the call is now linked on to the eval's end. The
        // extra op after OP_LEAVETRY gives a caught die somewhere to resume, since it continues
        // after the eval.
        call.next = &leavetry;
        leavetry.next = &end;
        end.next = NULL;
        SV **const before = TQ_stack_sp;
        ASSERT_EQ(0, run((OP *)&entertry, true));
        EXPECT_EQ(std::string(c.msg) + ".\n", errsv()); // no statement: no location
        ASSERT_EQ(before + 1, TQ_stack_sp);
        EXPECT_EQ(&TQ_sv_undef, *TQ_stack_sp);
        TQ_stack_sp = before;
        EXPECT_EQ(-1, cxstack_ix);
    }
}

// ------------------------------------------------------------ eval and die

I32 saved_by_eval;
// No LEAVE matches the ENTER: the die leaves by a jump, and the unwinding must close the scope and
// turn 99 back into the saved value. Tarq_croak does not return, so no op is returned either.
OP *die_in_eval(OP *op)
{
    // Scope entries and temporaries made before the die must unwind.
    ENTER;
    SAVEI32(saved_by_eval);
    saved_by_eval = 99;
    (void)mortal_pv("garbage");
    (void)Tarq_newSVpvn_flags("more", 4, SVs_TEMP);
    Tarq_croak("boom");
}
int resumed;
OP *mark_resumed(OP *op)
{
    ++resumed;
    return TQ_op->next;
}

// Runs the same failing eval both ways: with mustcatch the die is handled within one run, without
// it the jump comes out to the test, which restarts the run. The end state must be identical.
TEST_F(EngineTest, DieInsideEvalResumesAfterItWithErrorSet)
{
    for (bool mustcatch : {true, false}) {
        saved_by_eval = 1;
        resumed = 0;
        LOGOP entertry = make_logop(OP_ENTERTRY, NULL, OPf_WANT_SCALAR);
        OP dier = make_op(OP_NULL);
        dier.ppaddr = die_in_eval;
        OP leavetry = make_op(OP_LEAVETRY);
        OP after = make_op(OP_NULL);
        after.ppaddr = mark_resumed;
        entertry.other = &leavetry;
        chain({(OP *)&entertry, &dier, &leavetry, &after});
        SV **const before = TQ_stack_sp;
        const I32 scopes = TQ_scopestack_ix, saves = TQ_savestack_ix;
        const U8 in_eval = TQ_in_eval;
        int code = run((OP *)&entertry, mustcatch);
        if (!mustcatch) {
            // The jump reached the test's own frame, the catcher: it
            // resumes at the op the eval left.
            ASSERT_EQ(3, code);
            ASSERT_EQ(&after, TQ_restartop);
            OP *restart = TQ_restartop;
            // Cleared before resuming, so that the pending restart is used only once.
            TQ_restartop = NULL;
            code = run(restart);
        }
        ASSERT_EQ(0, code);
        // A count of 1 shows that execution went on after the eval, and did so once.
        EXPECT_EQ(1, resumed);
        EXPECT_EQ("boom.\n", errsv());
        ASSERT_EQ(before + 1, TQ_stack_sp);
        EXPECT_EQ(&TQ_sv_undef, *TQ_stack_sp);
        TQ_stack_sp = before;
        EXPECT_EQ(1, saved_by_eval);
        EXPECT_EQ(scopes, TQ_scopestack_ix);
        EXPECT_EQ(saves, TQ_savestack_ix);
        EXPECT_EQ(in_eval, TQ_in_eval);
        EXPECT_EQ(-1, cxstack_ix);
    }
}

TEST_F(EngineTest, SuccessfulEvalClearsErrorAndGivesItsValue)
{
    Tarq_sv_setpv(GvSV(TQ_errgv), "old error\n");
    // Owned by the test and not mortal, so it must be released by hand at the end.
    SV *lex = Tarq_newSViv(4);
    LOGOP entertry = make_logop(OP_ENTERTRY, NULL, OPf_WANT_SCALAR);
    SVOP c = make_svop(OP_CONST, lex);
    OP leavetry = make_op(OP_LEAVETRY);
    entertry.other = &leavetry;
    chain({(OP *)&entertry, (OP *)&c, &leavetry});
    SV **const before = TQ_stack_sp;
    ASSERT_EQ(0, run((OP *)&entertry));
    ASSERT_EQ(before + 1, TQ_stack_sp);
    EXPECT_NE(lex, *TQ_stack_sp); // a copy: the value is neither temporary nor a pad target
    EXPECT_EQ(4, SvIV(*TQ_stack_sp));
    TQ_stack_sp = before;
    EXPECT_EQ("", errsv());
    EXPECT_EQ(0, TQ_in_eval);
    SvREFCNT_dec(lex);
}

// The first die, "boom", ends the inner eval and resumes at the op after it, which dies with
// "outer" inside the outer eval. Both evals are in void context, so the stack returns to its
// starting level with no undef added.
TEST_F(EngineTest, NestedEvalsCatchInnermostFirst)
{
    // eval { eval { die "inner" }; die "outer" }  -- the outer one ends
    // with "outer" in $@, and the op after the outer eval runs once.
    resumed = 0;
    LOGOP outer_try = make_logop(OP_ENTERTRY, NULL, OPf_WANT_VOID);
    LOGOP inner_try = make_logop(OP_ENTERTRY, NULL, OPf_WANT_VOID);
    OP dier1 = make_op(OP_NULL);
    dier1.ppaddr = die_in_eval;
    OP inner_leave = make_op(OP_LEAVETRY);
    OP dier2 = make_op(OP_NULL);
    dier2.ppaddr = [](OP *) -> OP * { Tarq_croak("outer"); };
    OP outer_leave = make_op(OP_LEAVETRY);
    OP after = make_op(OP_NULL);
    after.ppaddr = mark_resumed;
    outer_try.other = &outer_leave;
    inner_try.other = &inner_leave;
    chain({(OP *)&outer_try, (OP *)&inner_try, &dier1, &inner_leave, &dier2, &outer_leave, &after});
    SV **const before = TQ_stack_sp;
    ASSERT_EQ(0, run((OP *)&outer_try, true));
    EXPECT_EQ(1, resumed);
    EXPECT_EQ("outer.\n", errsv());
    EXPECT_EQ(before, TQ_stack_sp);
    EXPECT_EQ(-1, cxstack_ix);
}

// The exit status comes from errno when that is set, here 5. With errno 0 it comes from the high
// byte of the last status, so 3 << 8 = 768 gives 3. When both are 0 it is 255.
TEST_F(EngineTest, DieOutsideEvalReportsAndSetsTheExitStatus)
{
    struct Case {
        int eno;
        I32 status;
        I32 want;
    };
    const Case cases[] = {{0, 0, 255}, {5, 0, 5}, {0, 3 << 8, 3}};
    for (const Case &c : cases) {
        std::string err;
        const int code = tq_catch_stderr(
            [&c] {
                // Made before errno is set, because allocating the value could change errno.
                SV *msg = mortal_pv("fatal here\n");
                errno = c.eno;
                TQ_statusvalue = c.status;
                Tarq_die_where(msg);
            },
            &err);
        EXPECT_EQ(2, code);
        EXPECT_EQ("fatal here\n", err);
        EXPECT_EQ(c.want, TQ_statusvalue);
    }
    TQ_statusvalue = 0;
}

// The first half returns from within an eval and finds one value on the stack, as a scalar eval
// gives one even when return had none. The second half has neither sub nor eval around it, so
// return dies and the run ends with code 2.
TEST_F(EngineTest, ReturnOutsideASubDies)
{
    LOGOP entertry = make_logop(OP_ENTERTRY, NULL, OPf_WANT_SCALAR);
    OP leavetry = make_op(OP_LEAVETRY);
    entertry.other = &leavetry;
    OP mark = make_op(OP_PUSHMARK);
    OP ret = make_op(OP_RETURN);
    chain({(OP *)&entertry, &mark, &ret, &leavetry});
    // Inside the eval, return ends the eval itself with its values.
    SV **const before = TQ_stack_sp;
    ASSERT_EQ(0, run((OP *)&entertry, true));
    EXPECT_EQ(before + 1, TQ_stack_sp);
    TQ_stack_sp = before;
    OP mark2 = make_op(OP_PUSHMARK);
    OP ret2 = make_op(OP_RETURN);
    chain({&mark2, &ret2});
    std::string err;
    EXPECT_EQ(2, run_stderr(&mark2, &err));
    EXPECT_EQ("Can't return outside a subroutine.\n", err);
    // The uncaught die left an exit status and may have moved the stack; both are put back for
    // TearDown and later tests.
    TQ_statusvalue = 0;
    TQ_stack_sp = before;
}

} // namespace
