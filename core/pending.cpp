/* Functions the interpreter calls whose real bodies are not written yet.
 * Each one dies at once with "panic: NAME is not available yet", so a
 * missing piece is a clear message and never silent.  A step that builds
 * one of these removes it from this file. */
#include "pending.h"
#include "tarq/tarq.h"

#include <cstdio>
#include <cstdlib>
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

/* Warnings (errors-and-warnings component). */
bool Tarq_ckwarn(U32) { Tarq_pending("Tarq_ckwarn"); }
bool Tarq_ckwarn_d(U32) { Tarq_pending("Tarq_ckwarn_d"); }
void Tarq_warner(U32, const char *, ...) { Tarq_pending("Tarq_warner"); }

/* Numeric locale switches (locale component). */
void Tarq_set_numeric_standard(void) { Tarq_pending("Tarq_set_numeric_standard"); }
void Tarq_set_numeric_local(void) { Tarq_pending("Tarq_set_numeric_local"); }
