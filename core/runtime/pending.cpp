/* Functions the interpreter calls whose real bodies are not written yet.
 * Each one dies at once with "panic: NAME is not available yet", so a
 * missing piece is a clear message and never silent.  A step that builds
 * one of these removes it from this file. */
#include "pending.h"
#include "tarq/tarq.h"
#include "op.h"
#include "tarqy.h"
#include "toke.h"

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

/* Numeric locale switches (locale component). */


/* Code values, scopes and calls. */

/* Globs and stashes. */



/* I/O. */

/* Compiled patterns. */

/* Magic and weak references. */

/* UTF-8 strings in values. */


/* Globs, subs, messages, dumps, the parser. */


/* The exit path. */

/* Blessing, stashes and compiled functions. */
/* Used by the pattern engine. */

/* Used by the re module. */

/* The parser. */


/* Globs, method resolution and magic that hashes and scopes call. */
GV *TQ_errgv;

/* Classes and the lexer. */

/* The compiler, for the embedding calls and the parse phase. */
/* Magic handlers of the special variables, environment, elements, hints,
 * signals, ties and overloading. */

/* Sub definition, module loading, method lookup and version objects. */

/* Used by the execution engine. */
GV *TQ_defgv;

/* The tree builders the grammar's rule actions call.  Weak, so that the
 * real body replaces each one wherever it lands. */
#define TQ_WEAK_PENDING __attribute__((weak))


/* The command line's switches, version objects. */


