// A small extension the runtime tests load at run time: one compiled
// function that adds its two arguments, and a boot function that checks
// its version (1.10) and registers the function as TqTestExt::add.
#include "tarq/tarq.h"

TQ_API CV *Tarq_newXS(const char *name, XSUB subaddr, const char *filename);

// add(a, b): a + b as one mortal integer.
TQ_API void tqtestext_add(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const IV a = SvIV(mark[1]);
    const IV b = SvIV(mark[2]);
    mark[1] = Tarq_sv_2mortal(Tarq_newSViv(a + b));
    TQ_stack_sp = mark + 1;
}

TQ_API void boot_TqTestExt(CV *cv)
{
    (void)cv;
    SV **mark = TQ_stack_base + POPMARK;
    const I32 ax = (I32)(mark - TQ_stack_base + 1);
    const I32 items = (I32)(TQ_stack_sp - mark);
    Tarq_xs_version_bootcheck(items, ax, "1.10", 4);
    Tarq_newXS("TqTestExt::add", tqtestext_add, "tqtestext.c");
    mark[1] = &TQ_sv_yes;
    TQ_stack_sp = mark + 1;
}
