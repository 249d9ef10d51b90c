// The extension the script tests load through the language-level loader
// (use TestExt): a boot function that checks its version (1.00) and
// registers its functions: two plain ones, and three that install or run
// op functions of the extension's own.
#include "tarq/tarq.h"

TQ_API CV *Tarq_newXS(const char *name, XSUB subaddr, const char *filename);

// TestExt::sum(LIST): the sum of the integer values of the arguments.
static void XS_TestExt_sum(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    IV total = 0;
    for (SV **p = mark + 1; p <= TQ_stack_sp; p++)
        total += SvIV(*p);
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(total));
    TQ_stack_sp = mark + 1;
}

// TestExt::greeting(): a fixed string.
static void XS_TestExt_greeting(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    mark[1] = Tarq_sv_2mortal(Tarq_newSVpvn("hello from TestExt", 18));
    TQ_stack_sp = mark + 1;
}

// Op functions of an extension get the op they run, the one TQ_op holds.
// TestExt::wrap_negate(ON) puts S_negate_wrapped in TQ_ppaddr[OP_NEGATE]
// (ops compiled after it run it) or puts the replaced function back; the
// wrapper counts its runs, and the runs that got an op other than TQ_op
// or of another type, and goes on through the replaced function.
static Tarq_ppaddr_t S_negate_replaced;
static IV S_negate_runs, S_negate_strays;

static OP *S_negate_wrapped(OP *op)
{
    S_negate_runs++;
    S_negate_strays += op != TQ_op || op->type != OP_NEGATE;
    return S_negate_replaced(op);
}

static void XS_TestExt_wrap_negate(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const bool on = TQ_stack_sp > mark && SvTRUE(mark[1]);
    if (on && TQ_ppaddr[OP_NEGATE] != S_negate_wrapped) {
        S_negate_replaced = TQ_ppaddr[OP_NEGATE];
        TQ_ppaddr[OP_NEGATE] = S_negate_wrapped;
    } else if (!on && TQ_ppaddr[OP_NEGATE] == S_negate_wrapped) {
        TQ_ppaddr[OP_NEGATE] = S_negate_replaced;
    }
    TQ_stack_sp = mark;
}

// TestExt::negate_runs(): "RUNS STRAYS" of the wrapper so far.
static void XS_TestExt_negate_runs(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    mark[1] = Tarq_sv_2mortal(Tarq_newSVpvf("%ld %ld", (long)S_negate_runs, (long)S_negate_strays));
    TQ_stack_sp = mark + 1;
}

// A custom op: pushes twice its target, or dies naming itself when its
// target is 0; a stray op (not TQ_op, not a custom op) pushes undef.
static OP *S_custom_double(OP *op)
{
    const bool stray = op != TQ_op || op->type != OP_CUSTOM;
    if (!stray && !op->targ)
        Tarq_croak("custom op %s died", OP_NAME(op));
    SV *const result = stray ? &TQ_sv_undef : Tarq_sv_2mortal(Tarq_newSViv(2 * (IV)op->targ));
    dSP;
    XPUSHs(result);
    PUTBACK;
    return op->next;
}

// TestExt::run_custom(N): runs one custom op with target N through the run
// loop and returns what it pushed.
static void XS_TestExt_run_custom(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base);
    OP op{};
    op.type = OP_CUSTOM;
    op.ppaddr = S_custom_double;
    op.targ = (PADOFFSET)SvIV(mark[1]);
    TQ_stack_sp = mark;
    Tarq_push_scope();
    SAVEVPTR(TQ_op);
    TQ_op = &op;
    TQ_runops();
    Tarq_pop_scope();
    mark = TQ_stack_base + ax; /* the op's push may have moved the stack */
    TQ_stack_sp = mark + 1;
}

TQ_API void boot_TestExt(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "1.00", 4);
    Tarq_newXS("TestExt::sum", XS_TestExt_sum, "TestExt.cpp");
    Tarq_newXS("TestExt::greeting", XS_TestExt_greeting, "TestExt.cpp");
    Tarq_newXS("TestExt::wrap_negate", XS_TestExt_wrap_negate, "TestExt.cpp");
    Tarq_newXS("TestExt::negate_runs", XS_TestExt_negate_runs, "TestExt.cpp");
    Tarq_newXS("TestExt::run_custom", XS_TestExt_run_custom, "TestExt.cpp");
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}
