// tqconv: each input is an awk program text, translated in this process
// (the translator's state reset before each, its exits thrown back here).
// The translator's walks recurse once per tree level, so the process
// runs with a stack as large as the translator's own thread has: a
// smaller limit is raised and the target started again under it.  The
// translations go to the null device; warnings stay on standard error.
#include "tqconv.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

static constexpr rlim_t S_STACK = rlim_t(1) << 30;

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < S_STACK &&
        (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= S_STACK)) {
        // the stack's room is laid out when a program starts
        rl.rlim_cur = S_STACK;
        if (setrlimit(RLIMIT_STACK, &rl) == 0) {
            execv("/proc/self/exe", *argv);
            perror("execv");
        }
    }
    if (!freopen("/dev/null", "w", stdout))
        exit(1);
    tqconv_embedded = true;
    filename = "fuzz.awk";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    tqconv_reset();
    // a copy ending in a newline: the stream may not be empty
    char *const text = (char *)malloc(size + 1);
    memcpy(text, data, size);
    text[size] = '\n';
    rsfp = fmemopen(text, size + 1, "r");
    if (rsfp) {
        try {
            tqconv_translate();
        } catch (const tqconv_exit_status &) {
        }
        // the lexer closes it at the end of the text, not on an error
        if (rsfp)
            fclose(rsfp);
        rsfp = nullptr;
    }
    free(text);
    return 0;
}
