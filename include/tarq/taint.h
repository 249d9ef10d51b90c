/* Taint checks: whether they are on.  Data from outside the program must not
 * choose files, commands or environment-driven behaviour while they are. */
#ifndef TARQ_TAINT_H
#define TARQ_TAINT_H

#include "tarq/types.h"

/* Taint checks are on (-T, or a set-id process). */
TQ_API bool TQ_tainting;
/* The expression being evaluated has used tainted data. */
TQ_API bool TQ_tainted;

/* The default message of a taint violation: "Insecure dependency in %s%s". */
TQ_API const char TQ_no_security[];

/* Reports a tainted expression (TQ_tainted) with f, or the default
 * message, and s: dies, or warns under -t or -U.  Does nothing for a
 * clean expression. */
TQ_API void Tarq_taint_proper(const char *f, const char *s);
/* The checks of the environment before a command runs.  Can die. */
TQ_API void Tarq_taint_env(void);

/* Debugging output; empty in this build. */
TQ_API void Tarq_deb(const char *pat, ...);
TQ_API I32 Tarq_debstack(void);
TQ_API I32 Tarq_debstackptrs(void);
TQ_API void Tarq_deb_stack_all(void);

#endif
