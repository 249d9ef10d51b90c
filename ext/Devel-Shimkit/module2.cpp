// The second source file of Devel::Shimkit: its copies of the cross-file
// helpers, and the parser-variable helper built without a dummy parser,
// so that touching a parser variable outside compilation panics.
#define DSHIM_SOURCE "module2.cpp"
#include "shimkit.h"

void call_newCONSTSUB_2(void)
{
    Tarq_newCONSTSUB(Tarq_gv_stashpv("Devel::Shimkit", 0), "test_value_2", Tarq_newSViv(2));
}

U32 get_TQ_signals_2(void)
{
    return TQ_signals;
}

// Reads the statement-line field and writes it back, once by name and once
// through a pointer; each access panics when no parser is active.  With
// check set, the absence of a parser answers 0 before any access.
int no_dummy_parser_vars(int check)
{
    if (check && !TQ_parser)
        return 0;
    U32 line = TQ_copline;
    TQ_copline = line;
    U32 *const p = &TQ_copline;
    *p = line;
    return 1;
}
