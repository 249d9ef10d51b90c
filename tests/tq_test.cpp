// The jump-frame trampoline of the unit-test fixture.
#include "tq_test.h"

int tq_catch_raw(void (*fn)(void *), void *arg)
{
    dJMPENV;
    int ret;
    JMPENV_PUSH(ret);
    if (ret == 0)
        fn(arg);
    JMPENV_POP;
    return ret;
}
