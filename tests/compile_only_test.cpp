// TQ_compile_only: a string eval compiles and returns nothing, BEGIN and
// the other phase blocks (and so `use`, and constant subs named after a
// phase) are freed without running.  Run in a child: it builds a whole
// interpreter.
#include "tq_test.h"

#include <stdlib.h>

namespace {

// Exits with 0 when every check holds, else the number of the first that
// failed.
void compile_only_program()
{
    TarqInterpreter *t = tarq_alloc();
    tarq_construct(t);
    char a0[] = "tarq", a1[] = "-e", a2[] = "our $ran = 0;";
    char *argv[] = {a0, a1, a2, NULL};
    if (tarq_parse(t, NULL, 3, argv, NULL) || tarq_run(t))
        exit(10);
    SV *const ran = Tarq_get_sv("main::ran", 0);
    const I32 ends = TQ_endav ? (I32)AvFILLp(TQ_endav) : -1;

    TQ_compile_only = true;
    SV *text = Tarq_newSVpv("BEGIN { $main::ran |= 1 } UNITCHECK { $main::ran |= 2 } CHECK { $main::ran |= 4 }"
                             " INIT { $main::ran |= 8 } END { $main::ran |= 16 } use strict; no warnings;"
                             " sub compiled { $main::ran |= 32 } $main::ran |= 64; sub BEGIN () { 1 } sub UNITCHECK () { 2 }"
                             " sub END () { 3 } 42", 0);
    const I32 count = Tarq_eval_sv(text, G_SCALAR);
    SV *const result = *TQ_stack_sp--;
    SvREFCNT_dec(text);
    TQ_compile_only = false;
    if (count != 1 || SvOK(result))
        exit(1);
    if (SvIV(ran) != 0)
        exit(2);
    if ((TQ_endav ? (I32)AvFILLp(TQ_endav) : -1) != ends)
        exit(4);
    // the sub was compiled, and runs once the switch is off
    CV *const cv = Tarq_get_cv("main::compiled", 0);
    if (!cv || !CvROOT(cv))
        exit(5);
    SV *const after = Tarq_eval_pv("compiled(); $main::ran", 0);
    if (SvIV(after) != 32)
        exit(6);
    exit(0);
}

TEST(CompileOnly, NothingRunsAndTheCodeIsCompiled)
{
    EXPECT_EXIT(compile_only_program(), testing::ExitedWithCode(0), "");
}

} // namespace
