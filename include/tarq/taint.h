/* Taint checks: whether they are on.  Data from outside the program must not
 * choose files, commands or environment-driven behaviour while they are. */
#ifndef TARQ_TAINT_H
#define TARQ_TAINT_H

#include "tarq/types.h"

/* Taint checks are on (-T, or a set-id process). */
TQ_API bool TQ_tainting;

#endif
