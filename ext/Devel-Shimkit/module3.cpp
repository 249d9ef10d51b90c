// The third source file of Devel::Shimkit: its copies of the cross-file
// helpers, the parser-variable helper built with a warning dummy parser,
// and the exception helper, which catches a die in compiled code with a
// jump frame of its own and passes it on.
#define DSHIM_PARSER_WARN_DUMMY
#define DSHIM_SOURCE "module3.cpp"
#include "shimkit.h"

#include <stdlib.h>

void call_newCONSTSUB_3(void)
{
    Tarq_newCONSTSUB(Tarq_gv_stashpv("Devel::Shimkit", 0), "test_value_3", Tarq_newSViv(3));
}

U32 get_TQ_signals_3(void)
{
    return TQ_signals;
}

// Five accesses to the parser's source position, one per line, so that
// outside compilation each warns once with its own line number.
int dummy_parser_warning(void)
{
    char *const pos = TQ_bufptr;
    char **const where = &TQ_bufptr;
    TQ_bufptr = pos;
    TQ_bufptr = *where;
    char **const again = &TQ_bufptr;
    return again != NULL;
}

static void throws_exception(int throw_e)
{
    if (throw_e)
        Tarq_croak("boo\n");
}

// The die (or exit) that reaches this frame is recorded and then sent on to
// the next frame out: nothing is swallowed.  Without an outer catcher an
// exit request ends the process with its status; anything else is a
// broken frame chain.
int exception(int throw_e)
{
    SV *const caught = Tarq_get_sv("Devel::Shimkit::exception_caught", 0);
    dJMPENV;
    int rc;
    JMPENV_PUSH(rc);
    if (rc == 0) {
        throws_exception(throw_e);
        JMPENV_POP;
        if (caught)
            Tarq_sv_setiv(caught, 0);
        return 42;
    }
    JMPENV_POP;
    if (caught)
        Tarq_sv_setiv(caught, 1);
    if (TQ_top_env->je_prev)
        JMPENV_JUMP(rc);
    if (rc == 2)
        exit(TQ_statusvalue);
    TarqIO_printf(Tarq_TarqIO_stderr(), "panic: top_env\n");
    exit(1);
}
