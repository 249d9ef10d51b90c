// The extension the script tests load through the language-level loader
// (use TestExt): a boot function that checks its version (1.00) and
// registers two functions.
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

TQ_API void boot_TestExt(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "1.00", 4);
    Tarq_newXS("TestExt::sum", XS_TestExt_sum, "TestExt.cpp");
    Tarq_newXS("TestExt::greeting", XS_TestExt_greeting, "TestExt.cpp");
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}
