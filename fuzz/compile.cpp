/* The compiler: each input is a program text, compiled in a compilation
 * unit of its own and thrown away without running (BEGIN blocks and `use`
 * are freed unrun, see TQ_compile_only).  Warnings are swallowed. */
#include "harness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tq_fuzz_start("$SIG{__WARN__} = sub {};");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size <= TQ_FUZZ_MAX_INPUT)
        tq_fuzz_compile(data, size);
    return 0;
}
