/* The embedding and call-back interface: how compiled code calls
 * subroutines and methods of the language.  So far the call flags and the
 * two call entry points; the rest comes with the component. */
#ifndef TARQ_EMBED_H
#define TARQ_EMBED_H

#include "tarq/types.h"

/* Call flags: the context wanted (G_WANT bits) and how the call is made. */
#define G_VOID 1
#define G_SCALAR 2
#define G_ARRAY 3
#define G_WANT 3
#define G_DISCARD 0x4     /* free the results' temporaries, return nothing */
#define G_EVAL 0x8        /* catch a die, leaving it in $@ */
#define G_NOARGS 0x10     /* no @_ */
#define G_KEEPERR 0x20    /* keep $@, warn about errors in the call */
#define G_NODEBUG 0x40    /* not seen by the debugger */
#define G_METHOD 0x80     /* the value is a method name */
#define G_FAKINGEVAL 0x100

/* Calls the code value (or named sub) sv / the method methname on the
 * arguments pushed after a mark; returns the number of results left on
 * the stack.  The call may die unless G_EVAL is given. */
TQ_API I32 Tarq_call_sv(SV *sv, I32 flags);
TQ_API I32 Tarq_call_method(const char *methname, I32 flags);

#endif
