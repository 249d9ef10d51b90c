/* Functions the interpreter calls whose real bodies are not written yet.
 * Each one dies at once with "panic: NAME is not available yet", so a
 * missing piece is a clear message and never silent.  A step that builds
 * one of these removes it from this file. */
#include "pending.h"

#include <cstdio>
#include <unistd.h>

/* Writes the panic message straight to the standard-error descriptor and
 * leaves with status 255.  Does not return. */
void Tarq_pending(const char *name)
{
    char buf[256];
    int n = snprintf(buf, sizeof buf, "panic: %s is not available yet\n", name);
    if (n > 0) {
        size_t len = (size_t)n < sizeof buf ? (size_t)n : sizeof buf - 1;
        ssize_t w = write(2, buf, len);
        (void)w;
    }
    _exit(255);
}
