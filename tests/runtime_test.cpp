// Tests of the interpreter's lifecycle and run-time services: the exit
// status rules, the embedding calls into compiled functions, phase-block
// queues, the run loop with deferred signals, the loader, pipes to child
// processes, the environment, seeds and the Unicode option letters.
//
// Every test constructs an interpreter (destruct level 1, so everything
// construction made is freed again) and restores the stacks a shared
// fixture of another test file may have made.
#include <gtest/gtest.h>

#include <locale.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "pending.h"
#include "tq_test.h"

// POSIX leaves this declaration to the program. The environment tests read the array to see
// whether it is empty, and clear_odd_environment puts a vector of its own in its place.
extern char **environ;

namespace {

// Fixture with a leak check: the number of live values after destruction must equal the number
// before construction plus kept. TearDown destructs and frees whatever my_tarq points to, so a
// test that destructs the interpreter itself must leave a freshly constructed one there.
class RuntimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved.capture();
        TQ_strtab = NULL;
        // Read before construction, so values that construction itself makes must also be gone
        // again by the check in TearDown.
        sv_count_before = TQ_sv_count;
        my_tarq = tarq_alloc();
        ASSERT_NE(nullptr, my_tarq);
        // tq_catch gives 0 when the callable returned normally. The tests below expect 2 from it
        // when the callable was left through Tarq_my_exit or through a croak that no eval caught.
        ASSERT_EQ(0, tq_catch([this] { tarq_construct(my_tarq); }));
        // This and the next assignment belong to each new interpreter; the tests that rebuild
        // my_tarq repeat both. With TQ_curcop NULL the messages expected below end in a plain full
        // stop and newline.
        TQ_tarq_destruct_level = 1;
        TQ_curcop = NULL;
    }
    void TearDown() override
    {
        if (errgv_made) {
            // The error glob is made by hand here; its parts go by hand.
            SvREFCNT_dec(GvSV(TQ_errgv));
            // The body came from Newxz in make_errgv, so it is released with Safefree. Pointer and
            // flag are then cleared before the glob's own count is dropped, so the glob no longer
            // refers to freed memory.
            Safefree(GvGP(TQ_errgv));
            GvGP_set(TQ_errgv, NULL);
            SvFLAGS(TQ_errgv) &= ~(U32)SVpgv_GP;
            SvREFCNT_dec((SV *)TQ_errgv);
            TQ_errgv = NULL;
        }
        // With EXIT_FLAG_END_AT_DESTRUCT left on, tarq_destruct would run TQ_endav. One test sets
        // that flag, and another leaves an unrun block in that queue.
        TQ_exit_flags = 0;
        EXPECT_EQ(0, tq_catch([this] { tarq_destruct(my_tarq); }));
        tarq_free(my_tarq);
        EXPECT_EQ(sv_count_before + kept, TQ_sv_count) << "values leaked";
        saved.put_back();
    }

    // A glob for $@ with an empty scalar, made without the symbol table.
    void make_errgv()
    {
        // Builds the glob in two parts: the value itself and a zeroed body whose scalar slot alone
        // is filled. The flag is set after the body is attached, and errgv_made tells TearDown to
        // take both parts away again.
        TQ_errgv = (GV *)Tarq_newSV_type(SVt_PVGV);
        GP *gp;
        Newxz(gp, 1, GP);
        gp->gp_refcnt = 1;
        gp->gp_sv = Tarq_newSVpvn("", 0);
        GvGP_set(TQ_errgv, gp);
        SvFLAGS(TQ_errgv) |= SVpgv_GP;
        errgv_made = true;
    }

    // A compiled-function code value.  Code values cannot be freed until
    // the compiler's undef exists, so each one is counted as kept.
    CV *make_xsub(XSUB fn)
    {
        // The flag and the function pointer go together: the flag marks the code value as one
        // whose body is the C function in CvXSUB. The caller gets the first count and must not let
        // it drop to zero.
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        CvFLAGS(cv) |= CVf_ISXSUB;
        CvXSUB(cv) = fn;
        ++kept;
        return cv;
    }

    // Returns a copy of the text of $@, so the result stays valid when a later call changes the
    // scalar. "(none)" tells a missing scalar from an empty one.
    std::string errsv_text()
    {
        SV *err = Tarq_errsv();
        return err ? std::string(SvPV_nolen(err)) : std::string("(none)");
    }

    TarqInterpreter *my_tarq = NULL;
    TqSavedState saved{};
    IV sv_count_before = 0;
    // Number of values a test is known to leave alive. Raise it by one for each value that
    // outlives tarq_destruct, otherwise the leak check in TearDown fails.
    IV kept = 0;
    bool errgv_made = false;
};

// ---------------------------------------------------------------- exit status

TEST_F(RuntimeTest, FailureExitStatusComesFromErrnoThenStatusThen255)
{
    struct Case {
        int eno;
        I32 status_before;
        I32 expect;
    };
    const Case cases[] = {
        {0, 0, 255},      // nothing to say: 255
        {2, 0, 2},        // errno wins
        {0, 0x300, 3},    // the high byte of $?
        {2, 0x300, 2},    // errno before $?
        {0, 0x100, 1},
        {256, 0, 255},    // errno & 255 is 0: falls through to 255
    };
    for (const Case &c : cases) {
        // TQ_statusvalue is input and result at once: the call reads the old status from it and
        // stores the new one there, so it has to be set again for each case.
        TQ_statusvalue = c.status_before;
        const int eno = c.eno;
        // errno is set inside the callable, directly before the call, so that nothing tq_catch
        // does while setting up can change it.
        EXPECT_EQ(2, tq_catch([eno] {
            errno = eno;
            Tarq_my_failure_exit();
        }));
        EXPECT_EQ(c.expect, TQ_statusvalue) << "errno " << c.eno << " status " << c.status_before;
    }
}

// The status keeps its low 16 bits, except that (U32)-1 is stored as -1. So 0x12345 becomes
// 0x2345, and the process code is the low byte of that, 0x45; 256 is stored whole but gives
// process code 0.
TEST_F(RuntimeTest, ExitStatusRules)
{
    struct Case {
        U32 status;
        I32 expect;
        int process;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 3, 3}, {256, 256, 0}, {(U32)-1, -1, 255}, {0x12345, 0x2345, 0x45}};
    for (const Case &c : cases) {
        const U32 st = c.status;
        EXPECT_EQ(2, tq_catch([st] { Tarq_my_exit(st); }));
        EXPECT_EQ(c.expect, TQ_statusvalue);
        EXPECT_EQ(c.process, TQ_statusvalue & 0xff);
    }
}

TEST_F(RuntimeTest, CroakOutsideEvalSetsFailureStatus)
{
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr(
                     [] {
                         // Gives the failure exit an errno to use: the status becomes 2 by the
                         // first rule tested above, not the fallback 255.
                         errno = 2;
                         Tarq_croak("boom");
                     },
                     &err));
    EXPECT_EQ(2, TQ_statusvalue);
    EXPECT_EQ("boom.\n", err);
}

// An op that ends the program with the status in its target slot.
OP *pp_exit_with_targ(OP *op)
{
    // Tarq_my_exit leaves by a jump to the enclosing frame, so control never gets back here and no
    // next op is returned.
    Tarq_my_exit(TQ_op->targ);
}

// tarq_run catches the exit itself and returns the status, so no tq_catch is needed around it. 256
// shows that the returned value is not cut to a byte, although its low byte, which a process would
// report, is 0.
TEST_F(RuntimeTest, RunPhaseReturnsTheExitStatus)
{
    OP op;
    // The zeroing also sets op.next to NULL, the end of the program for the run loop.
    memset((void *)&op, 0, sizeof op);
    op.ppaddr = pp_exit_with_targ;
    op.targ = 256;
    TQ_main_start = &op;
    EXPECT_EQ(256, tarq_run(my_tarq));
    EXPECT_EQ(0, TQ_statusvalue & 0xff);
    // The op lives on this function's stack, so the global must not keep pointing to it. The NULL
    // start also serves the next call, which then has no op to run and returns 0.
    TQ_main_start = NULL;

    // A program that ends normally exits with 0.
    EXPECT_EQ(0, tarq_run(my_tarq));
}

// The op asks for status 0x303, tarq_destruct hands that status back, and the mask leaves 3. All
// of this happens in a child because exit ends the process; the fixture's interpreter in the
// parent is untouched.
TEST_F(RuntimeTest, ProgramExitCodeIsTheLowByte)
{
    EXPECT_EXIT(
        {
            OP op;
            memset((void *)&op, 0, sizeof op);
            op.ppaddr = pp_exit_with_targ;
            op.targ = 0x303;
            TQ_main_start = &op;
            (void)tarq_run(my_tarq);
            TQ_main_start = NULL;
            exit(tarq_destruct(my_tarq) & 0xff);
        },
        testing::ExitedWithCode(3), "");
}

// Above level 0 destruction sweeps the values a program left, cycles
// included (the main stash holds itself), reports shared keys nobody
// released, and leaves nothing alive.  Run in a child: the sweep frees
// every value of the process; a child started afresh (the "threadsafe"
// style), so that no value an earlier test left, with its keys in the
// string table of its own, is among them.
TEST_F(RuntimeTest, DestructionSweepsEverythingAProgramLeft)
{
    // The style is a process-wide gtest flag, so the old value is kept and put back for the death
    // tests that run later.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's exit code is the result: 100 if the set-up did not end normally, otherwise the
    // number of values still alive, so 0 means that nothing was left. The shared key is taken once
    // and not released, hence the refcount of 1 in the expected message.
    EXPECT_EXIT(
        {
            int code = tq_catch([] {
                TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
                Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
                GV *maingv = Tarq_gv_fetchpv("main::", GV_ADD, SVt_PVHV);
                // The hash that the lookup gave the glob is released and the stash itself put in
                // its place, with a count of its own. After this the stash is reachable from its
                // own "main::" entry, and dropping outside counts alone cannot free it.
                SvREFCNT_dec((SV *)GvHV(maingv));
                GvHV(maingv) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
                TQ_curstash = TQ_defstash;
                AV *av = GvAVn(Tarq_gv_fetchpv("left::behind", GV_ADD, SVt_PVAV));
                Tarq_av_push(av, newSVpvs("x"));
                Tarq_av_push(av, Tarq_newRV((SV *)av));  // a cycle of its own
                (void)Tarq_share_hek("tqleak", 6, 0);
            });
            TQ_tarq_destruct_level = 2;
            if (code == 0)
                (void)tarq_destruct(my_tarq);
            _exit(code ? 100 : (int)TQ_sv_count);
        },
        testing::ExitedWithCode(0), "Unbalanced string table refcount: \\(1\\) for \"tqleak\"");
    GTEST_FLAG_SET(death_test_style, style);
}

// --------------------------------------------------------------- run loop

// Each op function gets the op it runs, which is also the one in TQ_op.
int op_runs[4];
// Counts calls in which the argument and TQ_op differed; the run loop test expects 0.
int op_strays;
OP *pp_count0(OP *op)
{
    op_runs[0]++;
    op_strays += op != TQ_op;
    return op->next;
}
OP *pp_count1(OP *op)
{
    op_runs[1]++;
    op_strays += op != TQ_op;
    return op->next;
}

// Runs one chain through both loops. The ops go count0, count1, count0 and then NULL, which gives
// two runs of the first function and one of the second.
TEST_F(RuntimeTest, RunLoopFollowsNextUntilNull)
{
    for (runops_proc_t loop : {Tarq_runops_standard, Tarq_runops_debug}) {
        OP ops[3];
        memset((void *)ops, 0, sizeof ops);
        ops[0].ppaddr = pp_count0;
        ops[0].next = &ops[1];
        ops[1].ppaddr = pp_count1;
        ops[1].next = &ops[2];
        ops[2].ppaddr = pp_count0;
        memset(op_runs, 0, sizeof op_runs);
        op_strays = 0;
        TQ_op = &ops[0];
        // Set so that the standard loop can be seen to clear it; for the debug loop the flag is
        // not checked.
        TQ_tainted = true;
        // This local hides the fixture member of the same name. It holds the loop in use before,
        // which is put back straight after the run.
        const runops_proc_t saved = TQ_runops;
        TQ_runops = loop;
        EXPECT_EQ(0, tq_catch([] { EXPECT_EQ(0, TQ_runops()); }));
        TQ_runops = saved;
        EXPECT_EQ(2, op_runs[0]);
        EXPECT_EQ(1, op_runs[1]);
        EXPECT_EQ(0, op_strays);
        EXPECT_EQ(nullptr, TQ_op);
        if (loop == Tarq_runops_standard) {
            EXPECT_FALSE(TQ_tainted);
        }
    }
}

// ------------------------------------------------------ calls into XSUBs

// Returns as many values as its context allows: 1, 2, 3 in list context,
// "last" in scalar context, nothing in void context.
void xs_context(CV *)
{
    // POPMARK yields an offset from the stack base. The slot it names lies just below the first
    // argument, so results are stored from mark + 1 upwards, over the arguments.
    SV **mark = TQ_stack_base + POPMARK;
    // The wanted context is read from the current op's flags; when there is no op, scalar context
    // is assumed.
    const I32 gimme = TQ_op ? (TQ_op->flags & OPf_WANT) : G_SCALAR;
    SV **sp = mark;
    if (gimme == G_ARRAY) {
        // Reserves the three slots first, because the stores in the loop do not check for room;
        // XPUSHs in the scalar branch does its own check.
        EXTEND(sp, 3);
        for (int i = 1; i <= 3; i++)
            *++sp = Tarq_sv_2mortal(Tarq_newSViv(i));
    } else if (gimme == G_SCALAR) {
        XPUSHs(Tarq_sv_2mortal(Tarq_newSVpv("last", 0)));
    }
    // The local pointer has to be written back, since the caller works out the number of results
    // from TQ_stack_sp. In void context it equals mark, so nothing is returned.
    TQ_stack_sp = sp;
}

// Adds up its arguments.
void xs_sum(CV *)
{
    // The arguments are the values from mark + 1 up to and including TQ_stack_sp.
    SV **mark = TQ_stack_base + POPMARK;
    IV total = 0;
    for (SV **p = mark + 1; p <= TQ_stack_sp; p++)
        total += SvIV(*p);
    // Overwrites the first argument, so it must come after the loop has read the arguments. It
    // needs that slot to exist, which means at least one argument has to be passed.
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(total));
    TQ_stack_sp = mark + 1;
}

void xs_croak(CV *)
{
    (void)POPMARK;
    // With errno cleared, a croak that no eval catches takes its exit status from TQ_statusvalue
    // and, if that gives nothing, becomes 255.
    errno = 0;
    Tarq_croak("xsub died");
}

// Flags of 0 ask for no particular context and give one value, as scalar context does. With
// G_ARRAY | G_DISCARD the function still pushes three values, but the call drops them and reports
// 0.
TEST_F(RuntimeTest, CallSvOfAnXsubInEachContext)
{
    CV *cv = make_xsub(xs_context);
    struct Case {
        I32 flags;
        I32 count;
    };
    const Case cases[] = {{G_ARRAY, 3}, {G_SCALAR, 1}, {0, 1}, {G_VOID, 0}, {G_ARRAY | G_DISCARD, 0}};
    for (const Case &c : cases) {
        SV **const before = TQ_stack_sp;
        // No case expects -1, so a call that never stored its result cannot pass.
        I32 n = -1;
        const I32 flags = c.flags;
        EXPECT_EQ(0, tq_catch([&n, cv, flags] {
            // The order matters: dSP takes a local copy of the stack pointer, PUSHMARK notes where
            // the arguments start, and PUTBACK publishes the local pointer before the call looks
            // at the stack.
            dSP;
            PUSHMARK(sp);
            PUTBACK;
            n = Tarq_call_sv((SV *)cv, flags);
        }));
        EXPECT_EQ(c.count, n) << "flags " << c.flags;
        EXPECT_EQ(before + n, TQ_stack_sp);
        if (n == 3) {
            EXPECT_EQ(3, SvIV(TQ_stack_sp[0]));
        }
        if (c.flags == G_SCALAR) {
            EXPECT_STREQ("last", SvPV_nolen(TQ_stack_sp[0]));
        }
        // The results are dropped from the stack before FREETMPS frees them, so the live part of
        // the stack holds no freed value and the next case starts at the same height.
        TQ_stack_sp = before;
        EXPECT_EQ(nullptr, TQ_op);
        EXPECT_EQ(0, tq_catch([] { FREETMPS; }));
    }
}

// Calls through a reference instead of the code value itself. 40 and 2 go in above the mark and 42
// comes back in their place; the mark that PUSHMARK added must have been popped again by the
// called function.
TEST_F(RuntimeTest, CallSvPassesArgumentsAndKeepsTheStackBalanced)
{
    CV *cv = make_xsub(xs_sum);
    SV *ref = Tarq_newRV((SV *)cv);
    I32 n = 0;
    const I32 marks = (I32)(TQ_markstack_ptr - TQ_markstack);
    EXPECT_EQ(0, tq_catch([&n, ref] {
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(40)));
        XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(2)));
        PUTBACK;
        n = Tarq_call_sv(ref, G_SCALAR);
    }));
    EXPECT_EQ(1, n);
    EXPECT_EQ(42, SvIV(*TQ_stack_sp));
    EXPECT_EQ(marks, (I32)(TQ_markstack_ptr - TQ_markstack));
    TQ_stack_sp--;
    // Added before the reference is released, so that the count of the code value cannot reach
    // zero; make_xsub states that it cannot be freed yet.
    SvREFCNT_inc((SV *)cv); // the reference's count on the code value
    SvREFCNT_dec(ref);
    EXPECT_EQ(0, tq_catch([] { FREETMPS; }));
}

// A croak under G_EVAL returns to the caller with the message in $@. Scalar context still promises
// one value, so undef is supplied; list context and G_DISCARD give none.
TEST_F(RuntimeTest, CallSvWithEvalCatchesACroak)
{
    make_errgv();
    CV *cv = make_xsub(xs_croak);
    struct Case {
        I32 flags;
        I32 count;
    };
    const Case cases[] = {{G_EVAL | G_SCALAR, 1}, {G_EVAL | G_ARRAY, 0}, {G_EVAL | G_DISCARD, 0}};
    for (const Case &c : cases) {
        SV **const before = TQ_stack_sp;
        // The jump out of the function skips its normal return, so scope depth and context index
        // are compared afterwards to show that call_sv unwound both to where they were.
        const I32 scopes = TQ_scopestack_ix;
        const I32 cxix = TQ_curstackinfo->si_cxix;
        I32 n = -1;
        const I32 flags = c.flags;
        EXPECT_EQ(0, tq_catch([&n, cv, flags] {
            dSP;
            PUSHMARK(sp);
            PUTBACK;
            n = Tarq_call_sv((SV *)cv, flags);
        }));
        EXPECT_EQ(c.count, n);
        if (n == 1) {
            EXPECT_EQ(&TQ_sv_undef, *TQ_stack_sp);
        }
        EXPECT_EQ("xsub died.\n", errsv_text());
        EXPECT_EQ(scopes, TQ_scopestack_ix);
        EXPECT_EQ(cxix, TQ_curstackinfo->si_cxix);
        TQ_stack_sp = before;
    }

    // A successful call clears $@, unless G_KEEPERR.
    CV *ok = make_xsub(xs_context);
    for (I32 keep : {0, G_KEEPERR}) {
        // A stale text makes the difference visible: a successful call with G_EVAL empties it,
        // with G_KEEPERR added it stays "old".
        Tarq_sv_setpv(Tarq_errsv(), "old");
        EXPECT_EQ(0, tq_catch([ok, keep] {
            dSP;
            PUSHMARK(sp);
            PUTBACK;
            Tarq_call_sv((SV *)ok, G_EVAL | G_DISCARD | keep);
        }));
        EXPECT_EQ(keep ? "old" : "", errsv_text());
    }
}

// An XSUB gets nothing but its own code value, so the function to call is handed over in this
// global. It must be set before xs_calls_then_dies runs.
CV *inner_cv;
// Set to 1 only when control comes back after the inner call, which proves that the eval stopped
// the inner croak.
int after_inner_call;

// Calls inner_cv in an eval, then dies itself.
void xs_calls_then_dies(CV *)
{
    (void)POPMARK;
    // The function's own mark is already popped at this point; the PUSHMARK that follows opens a
    // new, empty argument list for the inner call.
    dSP;
    PUSHMARK(sp);
    PUTBACK;
    Tarq_call_sv((SV *)inner_cv, G_EVAL | G_DISCARD);
    after_inner_call = 1;
    errno = 0;
    Tarq_croak("outer died");
}

TEST_F(RuntimeTest, DieThroughNestedFrames)
{
    make_errgv();
    inner_cv = make_xsub(xs_croak);
    CV *outer = make_xsub(xs_calls_then_dies);
    after_inner_call = 0;
    std::string err;
    const I32 scopes = TQ_scopestack_ix;
    // Frames: the test's, call_sv without eval, call_sv with eval, and the
    // inner croak's jump to that eval; then the outer croak goes out to
    // the test's frame as a failure exit.
    const int code = tq_catch_stderr(
        [outer] {
            dJMPENV;
            int ret;
            JMPENV_PUSH(ret);
            if (ret == 0) {
                dSP;
                PUSHMARK(sp);
                PUTBACK;
                Tarq_call_sv((SV *)outer, G_VOID);
            }
            // The frame is taken off before the jump is passed on. Jumping first would land in
            // this same frame again instead of the one tq_catch set up.
            JMPENV_POP;
            if (ret)
                JMPENV_JUMP(ret);
        },
        &err);
    EXPECT_EQ(2, code);
    EXPECT_EQ(1, after_inner_call);
    // The two messages take different ways: the inner one was caught and stored in $@, while the
    // outer one found no eval and was written to stderr, leaving $@ as it was.
    EXPECT_EQ("xsub died.\n", errsv_text());
    EXPECT_EQ("outer died.\n", err);
    EXPECT_EQ(255, TQ_statusvalue);
    // No eval frame caught the outer croak, so the scopes it left open are closed by hand, and the
    // context stack is then set back to empty, which is index -1.
    while (TQ_scopestack_ix > scopes)
        Tarq_pop_scope();
    Tarq_cx_set_top(-1);
}

// ------------------------------------------------------- phase blocks

int block_order[8];
// Next free index in block_order and the number of blocks run so far. Each test sets it to 0
// before it runs a queue, since the block functions do not check the array's bound.
int block_count;
void xs_block_a(CV *)
{
    (void)POPMARK;
    block_order[block_count++] = 1;
}
void xs_block_b(CV *)
{
    (void)POPMARK;
    block_order[block_count++] = 2;
}
void xs_block_exit5(CV *)
{
    (void)POPMARK;
    // Recorded before the exit, because nothing after Tarq_my_exit would run.
    block_order[block_count++] = 5;
    Tarq_my_exit(5);
}

TEST_F(RuntimeTest, CallListRunsAndEmptiesAQueue)
{
    CV *a = make_xsub(xs_block_a);
    CV *b = make_xsub(xs_block_b);
    AV *queue = Tarq_newAV();
    // The queue frees each block after it ran; the test keeps its own.
    Tarq_av_push(queue, SvREFCNT_inc((SV *)a));
    Tarq_av_push(queue, SvREFCNT_inc((SV *)b));
    // Hands the array over to the interpreter; the test does not release it, so the leak check
    // relies on destruction to do so.
    TQ_initav = queue;
    block_count = 0;
    EXPECT_EQ(0, tq_catch([queue] {
        // ENTER comes first, so the scope index passed to Tarq_call_list is that of the scope just
        // opened.
        ENTER;
        Tarq_call_list(TQ_scopestack_ix, queue);
        LEAVE;
    }));
    ASSERT_EQ(2, block_count);
    EXPECT_EQ(1, block_order[0]);
    EXPECT_EQ(2, block_order[1]);
    EXPECT_EQ(-1, Tarq_av_len(queue));
    // The queue's count on the block is gone and the test's own is left, which shows that a block
    // is released after it ran.
    EXPECT_EQ(1u, SvREFCNT(a));
}

// The exiting block is first in the queue, so the order 5, 1 shows that its exit did not stop the
// second block. Its status still becomes the return value of tarq_destruct.
TEST_F(RuntimeTest, ExitInAnEndBlockStillRunsTheOthers)
{
    CV *a = make_xsub(xs_block_a);
    CV *ex = make_xsub(xs_block_exit5);
    TQ_endav = Tarq_newAV();
    Tarq_av_push(TQ_endav, SvREFCNT_inc((SV *)ex));
    Tarq_av_push(TQ_endav, SvREFCNT_inc((SV *)a));
    block_count = 0;
    // Asks tarq_destruct to run the END queue. The flag is not part of the fixture's normal state,
    // and TearDown clears it again.
    TQ_exit_flags |= EXIT_FLAG_END_AT_DESTRUCT;
    EXPECT_EQ(5, tarq_destruct(my_tarq));
    ASSERT_EQ(2, block_count);
    EXPECT_EQ(5, block_order[0]);
    EXPECT_EQ(1, block_order[1]);
    // The fixture's own destruct has nothing left to do but free.
    my_tarq = tarq_alloc();
    tarq_construct(my_tarq);
    TQ_tarq_destruct_level = 1;
    TQ_curcop = NULL;
}

// The three queues have the same contents, so the ending of the message can only depend on which
// global holds the queue. For BEGIN it speaks of compilation, for the other two of the call queue.
TEST_F(RuntimeTest, DyingBlockAbortsTheQueueWithItsName)
{
    make_errgv();
    CV *dies = make_xsub(xs_croak);
    CV *b = make_xsub(xs_block_b);
    struct Case {
        AV **queue;
        const char *suffix;
    };
    const Case cases[] = {{&TQ_beginav, "BEGIN failed--compilation aborted"},
                          {&TQ_initav, "INIT failed--call queue aborted"},
                          {&TQ_endav, "END failed--call queue aborted"}};
    for (const Case &c : cases) {
        *c.queue = Tarq_newAV();
        Tarq_av_push(*c.queue, SvREFCNT_inc((SV *)dies));
        Tarq_av_push(*c.queue, SvREFCNT_inc((SV *)b));
        block_count = 0;
        std::string err;
        AV *q = *c.queue;
        EXPECT_EQ(2, tq_catch_stderr(
                         [q] {
                             ENTER;
                             Tarq_call_list(TQ_scopestack_ix, q);
                         },
                         &err));
        EXPECT_EQ(std::string("xsub died.\n") + c.suffix + ".\n", err);
        EXPECT_EQ(0, block_count) << "the rest of the queue stays unrun";
        // av_len is the highest index, so 0 means one element is left: the dying block has been
        // taken off and the second one still waits.
        EXPECT_EQ(0, Tarq_av_len(*c.queue));
        // The callable was left by a jump between ENTER and any LEAVE, so the open scopes are
        // closed here, down to depth 1. The context stack and TQ_curcop are reset as well, so the
        // next queue starts from the same state.
        while (TQ_scopestack_ix > 1)
            Tarq_pop_scope();
        Tarq_cx_set_top(-1);
        TQ_curcop = NULL;
    }
}

// ---------------------------------------------------------------- signals

int handler_runs;
// A deferred handler gets one argument, the signal's name without "SIG", and runs on an argument
// stack of the signal type. It returns nothing, so the stack pointer goes back to the mark.
void xs_handler(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    EXPECT_EQ(1, TQ_stack_sp - mark);
    EXPECT_STREQ("USR1", SvPV_nolen(mark[1]));
    EXPECT_EQ(TARQSI_SIGNAL, TQ_curstackinfo->si_type);
    handler_runs++;
    TQ_stack_sp = mark;
}

// Holds -1 until the second op has run, so a loop that stopped early is not mistaken for one in
// which no handler ran.
int runs_seen_by_second_op = -1;
// raise returns only after the C-level handler has run, so the pending count is already 3 here.
// The handler code itself has to wait until this op returns to the run loop.
OP *pp_raise_three(OP *op)
{
    raise(SIGUSR1);
    raise(SIGUSR1);
    raise(SIGUSR1);
    EXPECT_EQ(3, TQ_psig_pend[SIGUSR1]);
    EXPECT_EQ(0, handler_runs) << "a handler never runs inside an op";
    return TQ_op->next;
}
// Saves the count on entry, which shows that the pending signal was served between the two ops and
// not after the last one.
OP *pp_record(OP *op)
{
    runs_seen_by_second_op = handler_runs;
    return NULL;
}

TEST_F(RuntimeTest, SignalRaisedThreeTimesRunsItsHandlerOnce)
{
    CV *cv = make_xsub(xs_handler);
    // The handler table gets a count of its own, apart from the one the test holds on the code
    // value.
    TQ_psig_ptr[SIGUSR1] = SvREFCNT_inc((SV *)cv);
    ASSERT_NE(SIG_ERR, Tarq_rsignal(SIGUSR1, TQ_csighandlerp));
    EXPECT_EQ(TQ_csighandlerp, Tarq_rsignal_state(SIGUSR1));
    OP ops[2];
    memset((void *)ops, 0, sizeof ops);
    ops[0].ppaddr = pp_raise_three;
    ops[0].next = &ops[1];
    ops[1].ppaddr = pp_record;
    handler_runs = 0;
    TQ_op = &ops[0];
    EXPECT_EQ(0, tq_catch([] { TQ_runops(); }));
    EXPECT_EQ(1, runs_seen_by_second_op);
    EXPECT_EQ(1, handler_runs);
    // The three deliveries were folded into one handler call, after which both the count for this
    // signal and the overall pending mark are back to 0.
    EXPECT_EQ(0, TQ_psig_pend[SIGUSR1]);
    EXPECT_EQ(0, TQ_sig_pending);
    // The disposition belongs to the process and not to the interpreter, so it would otherwise
    // outlast this test.
    Tarq_rsignal(SIGUSR1, SIG_DFL);
}

// A handler run at once (unsafe signals) also gets the system's signal
// information: a hash of the number and code, and the raw record.
int info_args = -1;
IV info_signo = -1;
STRLEN info_len = 0;
void xs_info_handler(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    info_args = (int)(TQ_stack_sp - mark);
    if (info_args == 3 && SvROK(mark[2])) {
        // The final 0 asks for a plain lookup that adds no entry. A missing key is recorded as -2,
        // which differs from the -1 of a handler that never got three arguments.
        SV **signo = Tarq_hv_fetch((HV *)SvRV(mark[2]), "signo", 5, 0);
        info_signo = signo ? SvIV(*signo) : -2;
        info_len = SvCUR(mark[3]);
    }
    TQ_stack_sp = mark;
}

TEST_F(RuntimeTest, SignalRunAtOnceGetsTheSignalInformation)
{
    CV *cv = make_xsub(xs_info_handler);
    TQ_psig_ptr[SIGUSR2] = SvREFCNT_inc((SV *)cv);
    ASSERT_NE(SIG_ERR, Tarq_rsignal(SIGUSR2, TQ_csighandlerp));
    EXPECT_EQ(TQ_csighandlerp, Tarq_rsignal_state(SIGUSR2)) << "the information-taking form reads as the handler";
    // With this flag the handler code runs inside raise instead of waiting for a safe point. It is
    // taken off again right after, so that later signals are deferred.
    TQ_signals |= TARQ_SIGNALS_UNSAFE_FLAG;
    EXPECT_EQ(0, tq_catch([] { raise(SIGUSR2); }));
    TQ_signals &= ~(U32)TARQ_SIGNALS_UNSAFE_FLAG;
    EXPECT_EQ(3, info_args);
    EXPECT_EQ(SIGUSR2, info_signo);
    EXPECT_EQ(sizeof(siginfo_t), info_len);
    EXPECT_EQ(0, tq_catch([] { FREETMPS; }));
    Tarq_rsignal(SIGUSR2, SIG_DFL);
}

// The 120th delivery reaches the limit and sets the overflow mark. The first despatch reports this
// before it runs any handler and clears the mark only; the second one then serves the 120
// deliveries with a single handler call.
TEST_F(RuntimeTest, TooManyPendingSignalsDieAtTheNextSafePoint)
{
    CV *cv = make_xsub(xs_handler);
    TQ_psig_ptr[SIGUSR1] = SvREFCNT_inc((SV *)cv);
    Tarq_rsignal(SIGUSR1, TQ_csighandlerp);
    handler_runs = 0;
    for (int i = 0; i < 120; i++)
        raise(SIGUSR1);
    // The limit is recorded, not acted on inside the signal handler.
    EXPECT_EQ(1, TQ_sig_overflow);
    EXPECT_EQ(0, handler_runs);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_despatch_signals(); }, &err));
    EXPECT_EQ("Maximal count of pending signals (120) exceeded.\n", err);
    EXPECT_EQ(0, TQ_sig_overflow);
    // The deliveries are still pending and run at the next safe point.
    EXPECT_NE(0, TQ_sig_pending);
    EXPECT_EQ(0, tq_catch([] { Tarq_despatch_signals(); }));
    EXPECT_EQ(1, handler_runs);
    Tarq_rsignal(SIGUSR1, SIG_DFL);
}

// No handler is stored in TQ_psig_ptr for this signal, so the despatch has nothing to call and
// ends the process, here a child, with the signal's number as exit code.
TEST_F(RuntimeTest, SignalWithoutHandlerEndsTheProcess)
{
    EXPECT_EXIT(
        {
            Tarq_rsignal(SIGUSR2, TQ_csighandlerp);
            raise(SIGUSR2);
            Tarq_despatch_signals();
        },
        testing::ExitedWithCode(SIGUSR2), "Signal SIGUSR2 received, but no signal handler set.");
}

TEST_F(RuntimeTest, SignalNames)
{
    struct Case {
        const char *name;
        int num;
    };
    // Names are given without the "SIG" prefix. Aliases such as IOT and ABRT give the same number,
    // while an unknown or empty name gives -1.
    const Case cases[] = {{"ZERO", 0},      {"HUP", SIGHUP},   {"INT", SIGINT},   {"IOT", SIGABRT},
                          {"ABRT", SIGABRT}, {"CLD", SIGCHLD}, {"CHLD", SIGCHLD}, {"POLL", SIGPOLL},
                          {"USR1", SIGUSR1}, {"SYS", SIGSYS},  {"NOSUCH", -1},    {"", -1}};
    for (const Case &c : cases)
        EXPECT_EQ(c.num, Tarq_whichsig(c.name)) << c.name;
    // Every number below the table size has a name, in order, and the
    // aliases follow.
    int i = 0;
    // Stops at NSIG and not at the table's end, because three aliases follow the numbered names,
    // the first of them IOT. The closing NULL is therefore at NSIG + 3.
    for (; TQ_sig_name[i] && i < NSIG; i++)
        EXPECT_EQ(i, TQ_sig_num[i]) << TQ_sig_name[i];
    EXPECT_EQ(NSIG, i);
    EXPECT_EQ(SIGRTMIN, Tarq_whichsig("RTMIN"));
    EXPECT_EQ(SIGRTMAX, Tarq_whichsig("RTMAX"));
    EXPECT_STREQ("IOT", TQ_sig_name[NSIG]);
    EXPECT_EQ(nullptr, TQ_sig_name[NSIG + 3]);
}

// ------------------------------------------------------------ the loader

TEST_F(RuntimeTest, LoaderOpensFindsAndReportsErrors)
{
    CV *load = make_xsub(XS_DaviVavere_dl_load_file);
    CV *find = make_xsub(XS_DaviVavere_dl_find_symbol);
    CV *error = make_xsub(XS_DaviVavere_dl_error);
    CV *unload = make_xsub(XS_DaviVavere_dl_unload_file);

    // Calls cv on string arguments; returns its one result (or NULL).
    auto call = [](CV *cv, const char *a, const char *b) -> SV * {
        // Stays NULL unless the call gives exactly one value. That value is taken off the stack
        // and kept as a mortal copy, so results are usable until the FREETMPS at the end of the
        // test.
        SV *res = NULL;
        EXPECT_EQ(0, tq_catch([&res, cv, a, b] {
            dSP;
            PUSHMARK(sp);
            if (a)
                XPUSHs(Tarq_sv_2mortal(Tarq_newSVpv(a, 0)));
            if (b)
                XPUSHs(Tarq_sv_2mortal(Tarq_newSVpv(b, 0)));
            PUTBACK;
            if (Tarq_call_sv((SV *)cv, G_SCALAR) == 1)
                res = Tarq_sv_mortalcopy(*TQ_stack_sp--);
        }));
        return res;
    };

    // The loader keeps its last-error value for the life of the process.
    ++kept;
    SV *h = call(load, "/nonexistent/tqtestext.so", NULL);
    ASSERT_NE(nullptr, h);
    // A failed load is reported as an undefined value; the reason has to be fetched through the
    // error function afterwards.
    EXPECT_FALSE(SvOK(h));
    std::string msg = SvPV_nolen(call(error, NULL, NULL));
    EXPECT_NE(std::string::npos, msg.find("/nonexistent/tqtestext.so")) << msg;
    EXPECT_EQ('\n', msg.back());

    h = call(load, TARQ_TEST_EXT, NULL);
    ASSERT_TRUE(SvOK(h)) << SvPV_nolen(call(error, NULL, NULL));
    // The handle travels as text, since the helper passes string arguments. It is copied because
    // the lookups and the unloading below use it again.
    std::string handle = SvPV_nolen(h);
    SV *sym = call(find, handle.c_str(), "tqtestext_add");
    ASSERT_TRUE(SvOK(sym));
    SV *missing = call(find, handle.c_str(), "no_such_symbol");
    EXPECT_FALSE(SvOK(missing));
    EXPECT_NE(std::string::npos, std::string(SvPV_nolen(call(error, NULL, NULL))).find("no_such_symbol"));

    // The found function runs as an XSUB.
    CV *add = make_xsub((XSUB)INT2PTR(void *, SvIV(sym)));
    SV *sum = NULL;
    EXPECT_EQ(0, tq_catch([&sum, add] {
        dSP;
        PUSHMARK(sp);
        XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(40)));
        XPUSHs(Tarq_sv_2mortal(Tarq_newSViv(2)));
        PUTBACK;
        EXPECT_EQ(1, Tarq_call_sv((SV *)add, G_SCALAR));
        sum = *TQ_stack_sp--;
    }));
    EXPECT_EQ(42, SvIV(sum));

    // Comes after the last call of the added function, whose machine code lies in the library
    // being unloaded.
    SV *unloaded = call(unload, handle.c_str(), NULL);
    EXPECT_EQ(1, SvIV(unloaded));
    EXPECT_EQ(0, tq_catch([] { FREETMPS; }));
}

// ---------------------------------------------------------------- pipes

TEST_F(RuntimeTest, PipeCloseGivesTheChildStatus)
{
    // A command without shell metacharacters runs directly: there is no
    // program "exit".
    errno = 0;
    EXPECT_EQ(nullptr, Tarq_my_popen("exit 3", "r"));
    EXPECT_EQ(ENOENT, errno);

    // The semicolon is a shell metacharacter, so this time a shell runs the command and knows
    // "exit". The close returns a wait status with the exit code in the high byte: 3 * 256 = 768.
    TarqIO *f = Tarq_my_popen("exit 3;", "r");
    ASSERT_NE(nullptr, f);
    // Any non-zero value would do; it shows that a close that worked sets errno to 0.
    errno = 5;
    EXPECT_EQ(768, Tarq_my_pclose(f));
    EXPECT_EQ(0, errno);

    f = Tarq_my_popen("echo hello", "r");
    ASSERT_NE(nullptr, f);
    char buf[16] = {0};
    // One byte less than the buffer is asked for, so the zero from the initialiser still ends the
    // string. Five letters and the newline make 6.
    EXPECT_EQ(6, Tarq_TarqIO_read(f, buf, sizeof buf - 1));
    EXPECT_STREQ("hello\n", buf);
    EXPECT_EQ(0, Tarq_my_pclose(f));

    // cat ends only at end of input, so the close has to shut the writing end before it waits for
    // the child; otherwise both would wait for each other. Exit code 1 gives 256.
    f = Tarq_my_popen("cat >/dev/null; exit 1", "w");
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(3, Tarq_TarqIO_write(f, "abc", 3));
    EXPECT_EQ(256, Tarq_my_pclose(f));

    // A process id of 0 names no child to wait for and is refused with -1.
    EXPECT_EQ(-1, Tarq_wait4pid(0, NULL, 0));
}

TEST_F(RuntimeTest, PipeToAnArgumentList)
{
    // Each value is one argument and no further shell splits the list, so "exit 4" reaches sh
    // whole as its command. The values belong to the test, which releases them at the end.
    SV *args[3] = {Tarq_newSVpv("sh", 0), Tarq_newSVpv("-c", 0), Tarq_newSVpv("exit 4", 0)};
    TarqIO *f = Tarq_my_popen_list("r", 3, args);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(1024, Tarq_my_pclose(f));

    // A program that cannot be run: NULL with the child's errno, and the
    // child has been reaped.
    Tarq_sv_setpv(args[0], "/nonexistent/program");
    errno = 0;
    f = Tarq_my_popen_list("r", 1, args);
    EXPECT_EQ(nullptr, f);
    EXPECT_EQ(ENOENT, errno);
    // With -1 the call looks for any child at all; ECHILD says that there is none, so the failed
    // one was already waited for.
    EXPECT_EQ(-1, waitpid(-1, NULL, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    for (SV *sv : args)
        SvREFCNT_dec(sv);
}

// ------------------------------------------------------------ environment

TEST_F(RuntimeTest, EnvironmentSetRemoveAndClear)
{
    // The last round has i = 999, an odd number, so "odd" must be the value left after the
    // repeated replacing. Exit codes 10, 11 and 12 tell which step failed: setting, removing or
    // clearing.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 1000; i++)
                Tarq_my_setenv("TQ_RUNTIME_TEST", i % 2 ? "odd" : "even");
            if (strcmp(getenv("TQ_RUNTIME_TEST"), "odd") != 0)
                exit(10);
            Tarq_my_setenv("TQ_RUNTIME_TEST", NULL);
            if (getenv("TQ_RUNTIME_TEST"))
                exit(11);
            Tarq_my_setenv("TQ_OTHER", "x");
            Tarq_my_clearenv();
            exit(environ && environ[0] ? 12 : 0);
        },
        testing::ExitedWithCode(0), "");
}

// An environment whose second entry has no name, so it cannot be removed
// by name; clearing must still end, with nothing left.
void clear_odd_environment()
{
    // Static arrays, because environ goes on pointing into them until the process ends, after this
    // function's frame would matter.
    static char plain[] = "A=1";
    static char odd[] = "=nameless";
    static char *vec[3];
    vec[0] = plain;
    vec[1] = odd;
    vec[2] = NULL;
    environ = vec;
    Tarq_my_clearenv();
    exit(environ && environ[0] ? 1 : 0);
}

// The whole environment is replaced, so this has to happen in a child; exit code 0 means that the
// array was empty afterwards.
TEST_F(RuntimeTest, ClearingTheEnvironmentEndsWithAnEntryThatCannotBeRemoved)
{
    EXPECT_EXIT(clear_odd_environment(), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------- seeds, options

TEST_F(RuntimeTest, HashSeedFromTheEnvironment)
{
    struct Case {
        const char *env;
        UV seed;
    };
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // " \t42abc" gives 42. The last case is the largest 32-bit value.
    const Case cases[] = {{" \t42abc", 42}, {"0", 0}, {"4294967295", 4294967295u}};
    for (const Case &c : cases) {
        setenv("TARQ_HASH_SEED", c.env, 1);
        // Cleared so that the check below shows the call itself set it. The seed starts at 1, a
        // value no case expects.
        TQ_rehash_seed_set = false;
        UV seed = 1;
        EXPECT_EQ(0, tq_catch([&seed] { seed = Tarq_get_hash_seed(); }));
        EXPECT_EQ(c.seed, seed) << c.env;
        EXPECT_TRUE(TQ_rehash_seed_set);
    }
    // A text without digits counts as no seed at all, and a non-zero one is made instead; the
    // explicit "0" above is a valid seed.
    setenv("TARQ_HASH_SEED", "x", 1);
    UV seed = 0;
    EXPECT_EQ(0, tq_catch([&seed] { seed = Tarq_get_hash_seed(); }));
    EXPECT_NE(0u, seed);
    unsetenv("TARQ_HASH_SEED");
}

TEST_F(RuntimeTest, UnicodeOptionLetters)
{
    struct Case {
        const char *text;
        U32 bits;
        const char *error;
    };
    // Letters add up bits: S stands for I, O and E together, 7, and SDAL gives 0x7F. Digits are
    // taken as the bits themselves, and a trailing newline is allowed. In 1023 the bits up to 256
    // are known, so only the remainder 512 is named in the error.
    const Case cases[] = {
        {"", 0x5F, NULL},     {"I", 1, NULL},     {"S", 7, NULL},       {"IOE", 7, NULL},
        {"D", 0x18, NULL},    {"SDAL", 0x7F, NULL}, {"a", 0x100, NULL}, {"7", 7, NULL},
        {"64\n", 64, NULL},   {"IO\r\n", 3, NULL},
        {"X", 0, "Unknown Unicode option letter 'X'.\n"},
        {"7x", 0, "Unknown Unicode option letter 'x'.\n"},
        {"512", 0, "Unknown Unicode option value 512.\n"},
        {"1023", 0, "Unknown Unicode option value 512.\n"},
    };
    for (const Case &c : cases) {
        U32 bits = 0;
        const char *p = c.text;
        std::string err;
        const int code = tq_catch_stderr([&bits, &p] { bits = Tarq_parse_unicode_opts(&p); }, &err);
        if (c.error) {
            EXPECT_EQ(2, code) << c.text;
            EXPECT_EQ(c.error, err);
        } else {
            EXPECT_EQ(0, code) << c.text;
            EXPECT_EQ(c.bits, bits) << c.text;
        }
    }
}

TEST_F(RuntimeTest, ExitListRunsLastRegisteredFirst)
{
    // Static, because the callbacks are plain function pointers: their lambdas can capture nothing
    // but may use static locals. n is set to 0 separately, so that a repeated run of the test
    // starts afresh.
    static int order[3];
    static int n;
    n = 0;
    // The number itself is carried in the pointer argument, which is not followed as an address.
    Tarq_call_atexit([](void *p) { order[n++] = (int)(IV)p; }, (void *)1);
    Tarq_call_atexit([](void *p) { order[n++] = (int)(IV)p; }, (void *)2);
    EXPECT_EQ(0, tarq_destruct(my_tarq));
    ASSERT_EQ(2, n);
    EXPECT_EQ(2, order[0]);
    EXPECT_EQ(1, order[1]);
    EXPECT_EQ(0, TQ_exitlistlen);
    my_tarq = tarq_alloc();
    tarq_construct(my_tarq);
    TQ_tarq_destruct_level = 1;
    TQ_curcop = NULL;
}

} // namespace

// ----------------------------------------------------------------- locale

namespace {

// Sets or removes an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name)
    {
        // The old value is copied before the variable is changed, since the text getenv points to
        // may not survive a setenv. had_ tells a variable that was not set from one that was
        // empty.
        const char *old = getenv(name);
        had_ = old != NULL;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as a pointer without a copy, so the name must live as long as the object; string
    // literals do.
    const char *name_;
    bool had_ = false;
    std::string old_;
};

TEST_F(RuntimeTest, LocaleStartUpReportsAFailureUnlessSilenced)
{
    struct Case {
        int printwarn;
        const char *badlang;
        bool report;
    };
    // TARQ_BADLANG "0" silences the report at level 1 but not at level 2. An unset variable or "1"
    // lets it through, and level 0 prints nothing in this table.
    const Case cases[] = {{1, "0", false}, {2, "0", true}, {1, NULL, true}, {1, "1", true}, {0, NULL, false}};
    for (const Case &c : cases) {
        ScopedEnv all("LC_ALL", "xx_YY.nosuch");
        ScopedEnv bad("TARQ_BADLANG", c.badlang);
        testing::internal::CaptureStderr();
        // Starts at 1, so the expected 0 has to come from the call, which reports the failure even
        // when it prints nothing.
        int ok = 1;
        const int pw = c.printwarn;
        EXPECT_EQ(0, tq_catch([&ok, pw] { ok = Tarq_init_i18nl10n(pw); }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(0, ok);
        if (c.report) {
            EXPECT_NE(std::string::npos, err.find("tarq: warning: Setting locale failed.\n")) << err;
            EXPECT_NE(std::string::npos, err.find("\tLC_ALL = \"xx_YY.nosuch\",\n")) << err;
            EXPECT_NE(std::string::npos, err.find("Falling back to the standard locale (\"C\").\n")) << err;
        } else {
            EXPECT_EQ("", err) << "printwarn " << c.printwarn;
        }
    }
    // The environment's own locale works again.
    EXPECT_EQ(0, tq_catch([] { EXPECT_EQ(1, Tarq_init_i18nl10n(1)); }));
    EXPECT_TRUE(TQ_numeric_standard);
}

TEST_F(RuntimeTest, LocaleCodesetAndUnicodeOptions)
{
    ScopedEnv all("LC_ALL", "C.UTF-8");
    ScopedEnv uni("TARQ_UNICODE", "Sa");
    EXPECT_EQ(0, tq_catch([] { EXPECT_EQ(1, Tarq_init_i18nl10n(1)); }));
    EXPECT_TRUE(TQ_utf8locale);
    // 'S' gives 7 and 'a' gives 0x100, together 0x107.
    EXPECT_EQ(0x107u, TQ_unicode);
    EXPECT_EQ(-1, TQ_utf8cache);
    TQ_utf8cache = 1;
    // This second object saves "C.UTF-8", the value set by the first. Objects are destroyed in
    // reverse order, so the first one runs last and brings back the value from before the test.
    ScopedEnv c("LC_ALL", "C");
    ScopedEnv nouni("TARQ_UNICODE", NULL);
    EXPECT_EQ(0, tq_catch([] { EXPECT_EQ(1, Tarq_init_i18nl10n(1)); }));
    EXPECT_FALSE(TQ_utf8locale);
    EXPECT_EQ(0u, TQ_unicode);
}

TEST_F(RuntimeTest, CollationIndexAndKeys)
{
    // The index is compared with its starting value, because it need not be 0 when the test
    // begins.
    const U32 ix = TQ_collation_ix;
    EXPECT_EQ(0, tq_catch([] {
        Tarq_new_collate("C");
        Tarq_new_collate("C");
    }));
    EXPECT_EQ(ix + 1, TQ_collation_ix) << "the same name twice changes the index once";
    EXPECT_TRUE(TQ_collation_standard);

    // In the "C" locale the transform is the identity; the embedded NUL
    // separates two pieces and is dropped.
    STRLEN xlen = 0;
    char *key = NULL;
    // The key starts with the collation index as a U32, followed by the transformed text and a
    // closing zero. xlen counts the text alone: five bytes go in, the NUL is dropped, 4 remain.
    // The caller frees the key with Safefree.
    EXPECT_EQ(0, tq_catch([&key, &xlen] { key = Tarq_mem_collxfrm("ab\0cd", 5, &xlen); }));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(4u, xlen);
    U32 stored;
    // Copied out bytewise, since a char buffer is not a U32 object to read through a cast pointer.
    memcpy(&stored, key, sizeof stored);
    EXPECT_EQ(TQ_collation_ix, stored);
    EXPECT_EQ(0, memcmp(key + sizeof stored, "abcd", 5));
    Safefree(key);

    // A long string makes the buffer grow.
    std::string longtext(1000, 'x');
    EXPECT_EQ(0, tq_catch([&key, &xlen, &longtext] { key = Tarq_mem_collxfrm(longtext.data(), longtext.size(), &xlen); }));
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(1000u, xlen);
    Safefree(key);

    EXPECT_EQ(0, tq_catch([] { Tarq_new_collate(NULL); }));
    EXPECT_EQ(ix + 2, TQ_collation_ix);
    EXPECT_EQ(nullptr, TQ_collation_name);
}

TEST_F(RuntimeTest, NumericLocaleNamesAndSwitching)
{
    // A name of the form "category=value" with a closing newline is cut down to the value. Without
    // the newline the same form is refused, as the next call shows.
    EXPECT_EQ(0, tq_catch([] { Tarq_new_numeric("LC_NUMERIC=C.UTF-8\n"); }));
    EXPECT_STREQ("C.UTF-8", TQ_numeric_name);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_new_numeric("LC_NUMERIC=broken"); }, &err));
    EXPECT_EQ("Can't fix broken locale name \"LC_NUMERIC=broken\".\n", err);
    EXPECT_STREQ("C.UTF-8", TQ_numeric_name) << "a refused name keeps the old one";

    EXPECT_EQ(0, tq_catch([] { Tarq_new_numeric("C"); }));
    EXPECT_TRUE(TQ_numeric_standard);
    EXPECT_TRUE(TQ_numeric_local);
    EXPECT_EQ(nullptr, TQ_numeric_radix_sv);
    // Forced to false, so that the true expected afterwards must come from
    // Tarq_set_numeric_standard. Each of the two switching calls sets its own flag and clears the
    // other.
    TQ_numeric_standard = false;
    EXPECT_EQ(0, tq_catch([] { Tarq_set_numeric_standard(); }));
    EXPECT_TRUE(TQ_numeric_standard);
    EXPECT_FALSE(TQ_numeric_local);
    EXPECT_EQ(0, tq_catch([] { Tarq_set_numeric_local(); }));
    EXPECT_TRUE(TQ_numeric_local);
    EXPECT_FALSE(TQ_numeric_standard);
    EXPECT_EQ(0, tq_catch([] { Tarq_set_numeric_standard(); }));
    EXPECT_EQ(0, tq_catch([] { Tarq_new_numeric(NULL); }));
    EXPECT_EQ(nullptr, TQ_numeric_name);
}

// The table gives the other case of each letter and the character itself for anything else. In the
// "C" locale 0xC4 is no letter, so it maps to itself.
TEST_F(RuntimeTest, CaseSwapTableFollowsTheCharacterLocale)
{
    setlocale(LC_CTYPE, "C");
    Tarq_new_ctype("C");
    EXPECT_EQ('a', TQ_fold_locale['A']);
    EXPECT_EQ('Z', TQ_fold_locale['z']);
    EXPECT_EQ('1', TQ_fold_locale['1']);
    EXPECT_EQ(0xC4, TQ_fold_locale[0xC4]);
}

} // namespace

// ------------------------------------------------------- %SIG elements

namespace {

// An element of %SIG: a value with the signal magic of its key.  Freeing
// it frees the record.
struct SigElem {
    SV *sv;
    MAGIC *mg;
    // The object has no destructor: the test that makes it owns sv and has to drop the count
    // itself. mg stays usable only as long as sv lives.
    explicit SigElem(const char *key)
    {
        sv = Tarq_newSV(0);
        mg = Tarq_sv_magicext(sv, NULL, 's', NULL, key, (I32)strlen(key));
    }
};

TEST_F(RuntimeTest, SettingSigElementsChangesTheDisposition)
{
    struct Case {
        const char *value; // NULL: undef
        Sighandler_t disposition;
        const char *stored;
    };
    // A handler name without a package is stored with "main::" in front, a qualified one is kept.
    // The empty string and undef both select the default action, and their stored value is left as
    // it was.
    const Case cases[] = {
        {"IGNORE", SIG_IGN, "IGNORE"},
        {"DEFAULT", SIG_DFL, "DEFAULT"},
        {"", SIG_DFL, ""},
        {NULL, SIG_DFL, NULL},
        {"handler", Tarq_csighandler, "main::handler"},
        {"Pkg::handler", Tarq_csighandler, "Pkg::handler"},
    };
    for (const Case &c : cases) {
        SigElem e("HUP");
        if (c.value)
            Tarq_sv_setpv(e.sv, c.value);
        EXPECT_EQ(0, tq_catch([&e] { Tarq_magic_setsig(e.sv, e.mg); }));
        EXPECT_EQ(c.disposition, Tarq_rsignal_state(SIGHUP)) << (c.value ? c.value : "undef");
        if (c.stored) {
            EXPECT_STREQ(c.stored, SvPV_nolen(e.sv));
        }
        // The table holds the element itself and not a copy, so reading the signal through another
        // element finds the value set here.
        EXPECT_EQ(e.sv, TQ_psig_ptr[SIGHUP]);
        ASSERT_NE(nullptr, TQ_psig_name[SIGHUP]);
        EXPECT_STREQ("HUP", SvPV_nolen(TQ_psig_name[SIGHUP]));

        // Reading it back through another element gives the same value.
        SigElem r("HUP");
        EXPECT_EQ(0, tq_catch([&r] { Tarq_magic_getsig(r.sv, r.mg); }));
        if (c.stored) {
            EXPECT_STREQ(c.stored, SvPV_nolen(r.sv));
        }

        // Deleting it restores the default and forgets the handler.
        EXPECT_EQ(0, tq_catch([&e] { Tarq_magic_setsig(NULL, e.mg); }));
        EXPECT_EQ(SIG_DFL, Tarq_rsignal_state(SIGHUP));
        EXPECT_EQ(nullptr, TQ_psig_ptr[SIGHUP]);
        EXPECT_EQ(nullptr, TQ_psig_name[SIGHUP]);
        // Both elements are released after the deletion, when the table no longer refers to the
        // first one.
        SvREFCNT_dec(e.sv);
        SvREFCNT_dec(r.sv);
    }
}

TEST_F(RuntimeTest, ReadingAnIgnoredSignalGivesIgnore)
{
    // The disposition is set behind the back of %SIG, so the text read has to come from the
    // system's state and not from a stored value.
    Tarq_rsignal(SIGUSR2, SIG_IGN);
    SigElem r("USR2");
    EXPECT_EQ(0, tq_catch([&r] { Tarq_magic_getsig(r.sv, r.mg); }));
    EXPECT_STREQ("IGNORE", SvPV_nolen(r.sv));
    EXPECT_EQ(r.sv, TQ_psig_ptr[SIGUSR2]) << "the element is remembered";
    EXPECT_EQ(SIGUSR2, (I16)r.mg->mg_private) << "the number is cached";
    Tarq_rsignal(SIGUSR2, SIG_DFL);
    // Reading stored the element in the table with a count of its own. No deletion through
    // magic_setsig follows here, so that count is dropped by hand, and the pointer cleared, before
    // the test's own.
    SvREFCNT_dec(TQ_psig_ptr[SIGUSR2]);
    TQ_psig_ptr[SIGUSR2] = NULL;
    SvREFCNT_dec(r.sv);

    // A default signal reads as undef.
    SigElem d("USR2");
    Tarq_sv_setpv(d.sv, "junk");
    EXPECT_EQ(0, tq_catch([&d] { Tarq_magic_getsig(d.sv, d.mg); }));
    EXPECT_FALSE(SvOK(d.sv));
    SvREFCNT_dec(TQ_psig_ptr[SIGUSR2]);
    TQ_psig_ptr[SIGUSR2] = NULL;
    SvREFCNT_dec(d.sv);
}

TEST_F(RuntimeTest, HooksAndUnknownNames)
{
    SigElem die("__DIE__");
    Tarq_sv_setpv(die.sv, "myhook");
    EXPECT_EQ(0, tq_catch([&die] { Tarq_magic_setsig(die.sv, die.mg); }));
    EXPECT_EQ(die.sv, TQ_diehook);
    EXPECT_STREQ("main::myhook", SvPV_nolen(TQ_diehook));
    EXPECT_EQ(0, tq_catch([&die] { Tarq_magic_setsig(NULL, die.mg); }));
    EXPECT_EQ(nullptr, TQ_diehook);

    // Deleting __WARN__ leaves the fatal-warnings marker alone.
    TQ_warnhook = &TQ_sv_placeholder;
    SigElem warn("__WARN__");
    EXPECT_EQ(0, tq_catch([&warn] { Tarq_magic_setsig(NULL, warn.mg); }));
    EXPECT_EQ(&TQ_sv_placeholder, TQ_warnhook);
    // The deletion left the marker in place on purpose, so the test clears it itself.
    TQ_warnhook = NULL;

    // The leading underscore makes this a hook name. Setting an unknown hook dies, whereas the
    // unknown signal name below only warns, and both leave nothing installed.
    SigElem bad("_NOSUCH");
    Tarq_sv_setpv(bad.sv, "x");
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([&bad] { Tarq_magic_setsig(bad.sv, bad.mg); }, &err));
    EXPECT_EQ("No such hook: _NOSUCH.\n", err);
    EXPECT_EQ(0, tq_catch([&bad] { Tarq_magic_setsig(NULL, bad.mg); })) << "deleting one is quiet";

    // An unknown signal warns under -w and changes nothing.
    SigElem nosig("NOSUCH");
    Tarq_sv_setpv(nosig.sv, "IGNORE");
    TQ_dowarn = WARN_FLAG_ON;
    EXPECT_EQ(0, tq_catch_stderr([&nosig] { Tarq_magic_setsig(nosig.sv, nosig.mg); }, &err));
    TQ_dowarn = 0;
    EXPECT_EQ("No such signal: SIGNOSUCH.\n", err);
    // The failed lookup is cached too; -1 stands for a name without a number.
    EXPECT_EQ(-1, (I16)nosig.mg->mg_private);

    for (SV *sv : {die.sv, warn.sv, bad.sv, nosig.sv})
        SvREFCNT_dec(sv);
}

TEST_F(RuntimeTest, SettingASignalRunsWhatIsPendingAndRestoresTheMask)
{
    CV *cv = make_xsub(xs_handler);
    TQ_psig_ptr[SIGUSR1] = SvREFCNT_inc((SV *)cv);
    Tarq_rsignal(SIGUSR1, TQ_csighandlerp);
    handler_runs = 0;
    // Recorded as pending only, since no safe point is reached before the new value is set.
    raise(SIGUSR1);
    EXPECT_EQ(0, handler_runs);

    SigElem e("USR1");
    Tarq_sv_setpv(e.sv, "IGNORE");
    EXPECT_EQ(0, tq_catch([&e] { Tarq_magic_setsig(e.sv, e.mg); }));
    EXPECT_EQ(1, handler_runs) << "the pending delivery ran with the old handler";
    EXPECT_EQ(SIG_IGN, Tarq_rsignal_state(SIGUSR1));
    sigset_t now;
    // With a NULL new set the call changes nothing and just reads the current mask.
    sigprocmask(SIG_SETMASK, NULL, &now);
    EXPECT_FALSE(sigismember(&now, SIGUSR1)) << "the signal is unblocked again";
    EXPECT_EQ(0, tq_catch([&e] { Tarq_magic_setsig(NULL, e.mg); }));
    SvREFCNT_dec(e.sv);
}

} // namespace

// ------------------------------------------------- time and formatting

namespace {

TEST(RuntimeUtil, MiniMktimeNormalises)
{
    struct Case {
        int year, mon, mday, hour, min, sec, wday, yday; // in
        int o_year, o_mon, o_mday, o_hour, o_min, o_sec, o_wday, o_yday; // out
    };
    // Each row holds eight fields in and eight out; years count from 1900 and months from 0. A
    // weekday within 0 to 6 is passed through even if it does not fit the date: 1 January 2000
    // keeps 0, and only 9 and 7 are recomputed. A day of the year counts as input only in the last
    // row.
    const Case cases[] = {
        // Day 0 of March 2000 is 29 February, day 59 of a leap year.
        {100, 2, 0, 0, 0, 0, 0, -1, 100, 1, 29, 0, 0, 0, 0, 59},
        // Month 12 of 1999 is January 2000 (a Saturday, computed when the
        // weekday is out of range).
        {99, 12, 1, 0, 0, 0, 9, -1, 100, 0, 1, 0, 0, 0, 6, 0},
        // 61 seconds roll into the next minute; a leap second 60 stays.
        {100, 0, 1, 0, 0, 61, 0, -1, 100, 0, 1, 0, 1, 1, 0, 0},
        {100, 0, 1, 23, 59, 60, 0, -1, 100, 0, 1, 23, 59, 60, 0, 0},
        // An hour before the first day of 2000.
        {100, 0, 1, -1, 0, 0, 7, -1, 99, 11, 31, 23, 0, 0, 5, 364},
        // 1 March in a year that is not a leap year, and 2100's 28 Feb.
        {101, 2, 1, 0, 0, 0, 0, -1, 101, 2, 1, 0, 0, 0, 0, 59},
        {200, 2, 0, 0, 0, 0, 0, -1, 200, 1, 28, 0, 0, 0, 0, 58},
        // Only the day of year given.
        {100, 0, 0, 0, 0, 0, 0, 59, 100, 1, 29, 0, 0, 0, 0, 59},
    };
    for (const Case &c : cases) {
        struct tm t;
        memset(&t, 0, sizeof t);
        t.tm_year = c.year;
        t.tm_mon = c.mon;
        t.tm_mday = c.mday;
        t.tm_hour = c.hour;
        t.tm_min = c.min;
        t.tm_sec = c.sec;
        t.tm_wday = c.wday;
        t.tm_yday = c.yday;
        Tarq_mini_mktime(&t);
        const int got[] = {t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday};
        const int want[] = {c.o_year, c.o_mon, c.o_mday, c.o_hour, c.o_min, c.o_sec, c.o_wday, c.o_yday};
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(want[k], got[k]) << "field " << k << " of " << c.year << "/" << c.mon << "/" << c.mday;
    }
}

TEST(RuntimeUtil, StrftimeGrowsItsBuffer)
{
    char *s = Tarq_my_strftime("", 0, 0, 0, 1, 0, 100, 0, 0, 0);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("", s);
    Safefree(s);
    // Day 0 of March is normalised before formatting, which gives 29 February, and the day of the
    // year is worked out as 31 + 29 = 60.
    s = Tarq_my_strftime("%Y-%m-%d %j", 0, 0, 0, 0, 2, 100, 0, 0, 0);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("2000-02-29 060", s);
    Safefree(s);
    // Plain text without conversions comes out at its own length, so 100 bytes and the closing
    // zero are needed.
    const std::string hundred(100, 'x');
    s = Tarq_my_strftime(hundred.c_str(), 0, 0, 0, 1, 0, 100, 0, 0, 0);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(hundred, s);
    Safefree(s);
}

TEST(RuntimeUtil, BoundedFormattingDiesInsteadOfTruncating)
{
    char buf[8];
    int n = 0;
    // Seven characters and the closing zero fill the 8 bytes exactly; one character more has no
    // room for the zero and ends in the panic below.
    EXPECT_EQ(0, tq_catch([&buf, &n] { n = Tarq_my_snprintf(buf, sizeof buf, "%s", "1234567"); }));
    EXPECT_EQ(7, n);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([&buf] { Tarq_my_snprintf(buf, sizeof buf, "%s", "12345678"); }, &err));
    EXPECT_EQ("panic: my_snprintf buffer overflow.\n", err);
}

TEST_F(RuntimeTest, CurrentDirectoryAsAValue)
{
    SV *sv = Tarq_newSV(0);
    char buf[4096];
    ASSERT_NE(nullptr, getcwd(buf, sizeof buf));
    EXPECT_TRUE(Tarq_getcwd_sv(sv));
    EXPECT_STREQ(buf, SvPV_nolen(sv));
    SvREFCNT_dec(sv);
}

} // namespace

namespace {

// Runs fn in a scratch directory holding "plain" (not executable) and
// "runme" (executable); the directory is removed again.
template <class F>
void in_script_dir(F fn)
{
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/tqscriptXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    char old[4096];
    ASSERT_NE(nullptr, getcwd(old, sizeof old));
    ASSERT_EQ(0, chdir(dir));
    FILE *f = fopen("plain", "w");
    fputs("1\n", f);
    fclose(f);
    f = fopen("runme", "w");
    fputs("1\n", f);
    fclose(f);
    chmod("runme", 0755);
    fn(std::string(dir));
    // The files go first, since rmdir takes only an empty directory, and the process steps back to
    // its old directory before the scratch one is removed.
    unlink("plain");
    unlink("runme");
    EXPECT_EQ(0, chdir(old));
    rmdir(dir);
}

TEST_F(RuntimeTest, FindingAScriptAlongPath)
{
    in_script_dir([](const std::string &dir) {
        // The missing directory comes first, so the search has to go on past an entry that cannot
        // be used.
        ScopedEnv path("PATH", ("/nonexistent:" + dir).c_str());
        char *found = NULL;
        EXPECT_EQ(0, tq_catch([&found] { found = Tarq_find_script("runme", true, NULL, 1); }));
        // An ASSERT returns from this lambda only, so in_script_dir still cleans up after a
        // failure.
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(dir + "/runme", found);
        Safefree(found);

        // Without the search, or with a slash, the name is kept.
        found = Tarq_find_script("x/y", true, NULL, 1);
        EXPECT_STREQ("x/y", found);
        Safefree(found);

        std::string err;
        // The file exists along PATH but has no execute permission, so the message names the full
        // path instead of saying that nothing was found.
        EXPECT_EQ(2, tq_catch_stderr([] { Tarq_find_script("plain", true, NULL, 1); }, &err));
        EXPECT_EQ("Can't execute " + dir + "/plain.\n", err);
        // A name found nowhere: '.' is only mentioned when the file is in
        // the current directory.
        EXPECT_EQ(2, tq_catch_stderr([] { Tarq_find_script("missing", true, NULL, 1); }, &err));
        EXPECT_EQ("Can't find missing on PATH.\n", err);
        // With the last argument 0 a failed search returns NULL; with 1, as above, it dies.
        EXPECT_EQ(0, tq_catch([&found] { found = Tarq_find_script("missing", true, NULL, 0); }));
        EXPECT_EQ(nullptr, found);
    });
    // Now the file lies in the current directory while PATH does not lead there, the one case in
    // which the message adds the hint about '.'.
    in_script_dir([](const std::string &) {
        ScopedEnv path("PATH", "/nonexistent");
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([] { Tarq_find_script("plain", true, NULL, 1); }, &err));
        EXPECT_EQ("Can't find plain on PATH, '.' not in PATH.\n", err);
    });
    // With '.' on PATH the same file is found as "./plain" and rejected for its permissions; a
    // name that is missing altogether gets no hint.
    in_script_dir([](const std::string &) {
        ScopedEnv path("PATH", ".");
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([] { Tarq_find_script("plain", true, NULL, 1); }, &err));
        EXPECT_EQ("Can't execute ./plain.\n", err);
        EXPECT_EQ(2, tq_catch_stderr([] { Tarq_find_script("missing", true, NULL, 1); }, &err));
        EXPECT_EQ("Can't find missing on PATH.\n", err);
    });
}

} // namespace

namespace {

TEST_F(RuntimeTest, ParsePhaseRefusesAnUnknownSignalsMode)
{
    ScopedEnv sig("TARQ_SIGNALS", "fast");
    char arg0[] = "tarq";
    char *argv[] = {arg0, NULL};
    std::string err;
    int status = 0;
    testing::internal::CaptureStderr();
    errno = 0;
    // The parse phase turns its own failure into a return value, so stderr is captured directly
    // instead of through tq_catch_stderr. errno was cleared before, which makes the status 255.
    status = tarq_parse(my_tarq, NULL, 1, argv, NULL);
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(255, status);
    EXPECT_EQ("TARQ_SIGNALS illegal: \"fast\".\n", err);
    // The size counts the closing zero: 4 letters and 1 make 5.
    EXPECT_EQ(sizeof arg0, TQ_origalen);
}

} // namespace

namespace {

// The fixture only constructs the interpreter, which leaves TQ_defstash NULL. Even with GV_ADD,
// which asks for a missing entry to be made, the four lookups have to return NULL without dying.
TEST_F(RuntimeTest, LookupsBeforeTheSymbolTableExistGiveNull)
{
    ASSERT_EQ(nullptr, TQ_defstash);
    for (I32 flags : {0, GV_ADD}) {
        const I32 f = flags;
        EXPECT_EQ(0, tq_catch([f] {
            EXPECT_EQ(nullptr, Tarq_get_sv("main::x", f));
            EXPECT_EQ(nullptr, Tarq_get_av("main::x", f));
            EXPECT_EQ(nullptr, Tarq_get_hv("main::x", f));
            EXPECT_EQ(nullptr, Tarq_get_cv("main::x", f));
        }));
    }
}

} // namespace
