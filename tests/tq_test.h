// The shared fixture of the unit tests.
//
// Code that can die must run inside a jump frame, never with a jump
// crossing a GoogleTest frame: tq_catch runs a callback inside a frame of
// its own and returns 0 when the callback returned, or the code of the jump
// that left it (2 for a croak).  The callback must not own objects with
// destructors.  A croak's message goes to standard error, which
// testing::internal::CaptureStderr captures.
#ifndef TARQ_TESTS_TQ_TEST_H
#define TARQ_TESTS_TQ_TEST_H

#include <gtest/gtest.h>

#include <string>

#include "tarq/tarq.h"

// Runs fn(arg) in a jump frame of its own.
int tq_catch_raw(void (*fn)(void *), void *arg);

// The same for a callable (typically a lambda whose captures are plain
// pointers and numbers).
template <class F>
int tq_catch(F &&fn)
{
    return tq_catch_raw([](void *p) { (*static_cast<std::remove_reference_t<F> *>(p))(); }, &fn);
}

// Runs fn in a frame with standard error captured; returns the jump code
// and stores what was written in *err.
template <class F>
int tq_catch_stderr(F &&fn, std::string *err)
{
    testing::internal::CaptureStderr();
    int code = tq_catch(fn);
    *err = testing::internal::GetCapturedStderr();
    return code;
}

// A test of the value core: it runs as the program would run (no statement
// being compiled), temporaries made by a test are freed when it ends, and
// values it made and did not free are reported as leaks.
class TqTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The shared key table is made on first use; make it before
        // counting, so that it does not count as a leak.
        Tarq_unshare_hek(Tarq_share_hek("", 0, 0));
        curcop_at_start = TQ_curcop;
        TQ_curcop = NULL;
        sv_count_at_start = TQ_sv_count;
        tmps_floor_at_start = TQ_tmps_floor;
        TQ_tmps_floor = TQ_tmps_ix;
    }
    void TearDown() override
    {
        EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
        TQ_tmps_floor = tmps_floor_at_start;
        TQ_curcop = curcop_at_start;
        if (check_leaks) {
            EXPECT_EQ(sv_count_at_start, TQ_sv_count) << "values leaked by the test";
        }
    }
    COP *curcop_at_start = NULL;
    IV sv_count_at_start = 0;
    SSize_t tmps_floor_at_start = -1;
    bool check_leaks = true;
};

// The process-wide interpreter state that constructing an interpreter in a
// test replaces: saved before tarq_construct and put back after tarq_free.
struct TqSavedState {
    stackinfo *si;
    AV *cur, *main;
    SV **base, **sp, **max;
    SV **tmps;
    SSize_t tmps_ix, tmps_floor, tmps_max;
    I32 *mark, *mark_ptr, *mark_max;
    I32 *scope;
    I32 scope_ix, scope_max;
    ANY *save;
    I32 save_ix, save_max;
    HV *strtab;
    COP *curcop;
    JMPENV *top_env;
    AV *comppad;
    SV **curpad;
    runops_proc_t runops;
    U8 dirty;
    OP *op;

    void capture()
    {
        *this = {TQ_curstackinfo, TQ_curstack, TQ_mainstack, TQ_stack_base, TQ_stack_sp, TQ_stack_max,
                 TQ_tmps_stack, TQ_tmps_ix, TQ_tmps_floor, TQ_tmps_max, TQ_markstack, TQ_markstack_ptr,
                 TQ_markstack_max, TQ_scopestack, TQ_scopestack_ix, TQ_scopestack_max, TQ_savestack,
                 TQ_savestack_ix, TQ_savestack_max, TQ_strtab, TQ_curcop, TQ_top_env, TQ_comppad,
                 TQ_curpad, TQ_runops, TQ_dirty, TQ_op};
    }
    void put_back() const
    {
        TQ_curstackinfo = si;
        TQ_curstack = cur;
        TQ_mainstack = main;
        TQ_stack_base = base;
        TQ_stack_sp = sp;
        TQ_stack_max = max;
        TQ_tmps_stack = tmps;
        TQ_tmps_ix = tmps_ix;
        TQ_tmps_floor = tmps_floor;
        TQ_tmps_max = tmps_max;
        TQ_markstack = mark;
        TQ_markstack_ptr = mark_ptr;
        TQ_markstack_max = mark_max;
        TQ_scopestack = scope;
        TQ_scopestack_ix = scope_ix;
        TQ_scopestack_max = scope_max;
        TQ_savestack = save;
        TQ_savestack_ix = save_ix;
        TQ_savestack_max = save_max;
        TQ_strtab = strtab;
        TQ_curcop = curcop;
        TQ_top_env = top_env;
        TQ_comppad = comppad;
        TQ_curpad = curpad;
        // a run or a destruction leaves these set for the process
        TQ_runops = runops;
        TQ_dirty = dirty;
        TQ_op = op;
    }
};

// Writes data to the file at path (which must be writable).
void tq_spit(const std::string &path, const std::string &data);
// The whole content of the file at path, or "<missing>" when it cannot be read.
std::string tq_slurp(const std::string &path);

#endif
