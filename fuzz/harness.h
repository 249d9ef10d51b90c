/* The shared half of the fuzz targets: one interpreter per process, made
 * before the first input, and the calls that hand it one input.
 *
 * A target written in the language starts the interpreter with a program
 * that loads what it needs and defines its subs (warnings silenced, no
 * output); each input is then passed as the one argument of a sub called
 * inside an eval, and the temporaries it made are freed before the next. */
#ifndef TARQ_FUZZ_HARNESS_H
#define TARQ_FUZZ_HARNESS_H

#include <stddef.h>
#include <stdint.h>

/* Makes the interpreter and runs program (the text of a `-e` program);
 * exits the process when it does not compile or dies. */
void tq_fuzz_start(const char *program);

/* Calls the sub named sub with the bytes data[0..size) as its one
 * argument, in void context inside an eval (a die is caught and
 * forgotten). */
void tq_fuzz_call(const char *sub, const uint8_t *data, size_t size);

/* The sub named sub, held by the caller from now on: an input that
 * redefines the name does not change what tq_fuzz_call_held calls.
 * Exits the process when there is no such sub. */
void *tq_fuzz_hold(const char *sub);

/* tq_fuzz_call for a sub held by tq_fuzz_hold. */
void tq_fuzz_call_held(void *held, const uint8_t *data, size_t size);

/* Compiles data[0..size) as a program text in a compilation unit of its
 * own and throws the result away without running any of it (BEGIN blocks
 * and `use` included). */
void tq_fuzz_compile(const uint8_t *data, size_t size);

/* Runs fn(arg) inside a jump frame: a croak out of it comes back here
 * (with its temporaries and scopes unwound by the caller of the next
 * call) instead of leaving the process.  Returns the jump code, 0 when fn
 * returned. */
int tq_fuzz_catch(void (*fn)(void *), void *arg);

/* Inputs longer than this are ignored by targets whose cost grows faster
 * than the input. */
constexpr size_t TQ_FUZZ_MAX_INPUT = 1 << 16;

/* The two entry points of a target written in the language: the
 * interpreter runs program once, then each input of at most max bytes is
 * handed to the sub named sub. */
#define TQ_FUZZ_LANGUAGE_TARGET(program, sub, max)                              \
    extern "C" int LLVMFuzzerInitialize(int *, char ***)                       \
    {                                                                          \
        tq_fuzz_start(program);                                                \
        return 0;                                                              \
    }                                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)    \
    {                                                                          \
        if (size <= (max))                                                     \
            tq_fuzz_call(sub, data, size);                                     \
        return 0;                                                              \
    }

#endif
