// Test support for the stack and hash tests: a fixture that gives the
// process the stacks an interpreter is constructed with, and a runner that
// calls code that may die inside a jump frame, capturing what it printed.
#ifndef TARQ_TESTS_SCOPE_FIXTURE_H
#define TARQ_TESTS_SCOPE_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "tarq/tarq.h"

namespace tq {

// The temporaries stack and the shared key-string table, as construction
// makes them; once per process.
inline void init_tables_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (!TQ_tmps_stack) {
        Newx(TQ_tmps_stack, TARQ_TMPS_INITIAL, SV *);
        TQ_tmps_max = TARQ_TMPS_INITIAL;
        TQ_tmps_ix = TQ_tmps_floor = -1;
    }
    if (!TQ_strtab) {
        TQ_strtab = (HV *)Tarq_newSV_type(SVt_PVHV);
        HvSHAREKEYS_off(TQ_strtab);
        Tarq_hv_ksplit(TQ_strtab, 512);
    }
}

// The other stacks at their construction-time sizes; once per process.
inline void init_stacks_once()
{
    init_tables_once();
    static bool done = false;
    if (done)
        return;
    done = true;
    TQ_curstackinfo = Tarq_new_stackinfo(TARQ_MAINSTACK_ITEMS, TARQ_MAINSTACK_CXITEMS);
    TQ_curstackinfo->si_type = TARQSI_MAIN;
    TQ_curstack = TQ_mainstack = TQ_curstackinfo->si_stack;
    TQ_stack_base = AvARRAY(TQ_curstack);
    TQ_stack_sp = TQ_stack_base;
    TQ_stack_max = TQ_stack_base + AvMAX(TQ_curstack);

    Newx(TQ_markstack, TARQ_MARKSTACK_INITIAL, I32);
    TQ_markstack_ptr = TQ_markstack;
    TQ_markstack_max = TQ_markstack + TARQ_MARKSTACK_INITIAL;

    Newx(TQ_scopestack, TARQ_SCOPESTACK_INITIAL, I32);
    TQ_scopestack_ix = 0;
    TQ_scopestack_max = TARQ_SCOPESTACK_INITIAL;

    Newx(TQ_savestack, TARQ_SAVESTACK_INITIAL, ANY);
    TQ_savestack_ix = 0;
    TQ_savestack_max = TARQ_SAVESTACK_INITIAL;
}

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override { init_tables_once(); }
    void TearDown() override
    {
        // Statement boundary: the mortals made by the test go.
        TQ_tmps_floor = -1;
        FREETMPS;
    }
};

// Tests of the stacks themselves.
class StackTest : public InterpTest {
protected:
    void SetUp() override { init_stacks_once(); }
};

struct DieResult {
    bool died;
    int code;
    std::string message;
};

// Calls fn inside a jump frame.  fn and everything it calls must keep only
// trivially destructible locals in the frames a die can jump over.
template <typename F> DieResult run_dying(F fn)
{
    testing::internal::CaptureStderr();
    int ret;
    {
        dJMPENV;
        JMPENV_PUSH(ret);
        if (ret == 0)
            fn();
        JMPENV_POP;
    }
    DieResult r{ret != 0, ret, testing::internal::GetCapturedStderr()};
    return r;
}

} // namespace tq

#endif
