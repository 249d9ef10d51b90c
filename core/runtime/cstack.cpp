/* The machine stack as a bound on nesting.  A program can nest calls of
 * the run loop without end through callbacks (an overloaded operator or a
 * tie method that uses its own object, a destructor that makes another
 * object of its class, a sort routine that sorts): each nesting takes C
 * frames, and the places that nest check the depth here first, so that
 * such a program dies with a message instead of overflowing the stack. */
#include "tarq/tarq.h"

#include <pthread.h>
#include <stdint.h>

namespace {

/* The lowest frame address a nesting may start from on this thread; the
 * first check works it out from the thread's stack. */
thread_local uintptr_t cstack_floor = UINTPTR_MAX;

/* The room kept below the floor: enough for the deepest stretch of C
 * work between two checks (a pattern compile, a deep dump). */
constexpr size_t MARGIN_MIN = (size_t)256 << 10;
constexpr size_t MARGIN_MAX = (size_t)16 << 20;

uintptr_t S_floor(void)
{
    pthread_attr_t attr;
    uintptr_t floor = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void *addr;
        size_t size;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            size_t margin = size / 8;
            if (margin < MARGIN_MIN)
                margin = MARGIN_MIN;
            if (margin > MARGIN_MAX)
                margin = MARGIN_MAX;
            if (margin < size)
                floor = (uintptr_t)addr + margin;
        }
        pthread_attr_destroy(&attr);
    }
    return floor;
}

} // namespace

void Tarq_cstack_check(void)
{
    const uintptr_t here = (uintptr_t)__builtin_frame_address(0);
    if (TQ_LIKELY(here >= cstack_floor))
        return;
    if (cstack_floor == UINTPTR_MAX) {
        cstack_floor = S_floor();
        if (here >= cstack_floor)
            return;
    }
    Tarq_croak("Deep recursion: the machine stack is used up");
}
