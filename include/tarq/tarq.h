/* The interpreter's C interface: the only header an extension includes.
 * It brings in the value model, the stacks, ops, I/O layers and the
 * exported functions (Tarq_*, TarqIO_*) and variables (TQ_*). */
#ifndef TARQ_TARQ_H
#define TARQ_TARQ_H

#include "tarq/types.h"

/* Components add their public header here, in dependency order. */

#endif
