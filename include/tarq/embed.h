/* The embedding and call-back interface: how compiled code reaches
 * package variables and calls subroutines, methods and string evals of
 * the language. */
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
TQ_API I32 Tarq_call_pv(const char *sub_name, I32 flags);
TQ_API I32 Tarq_call_argv(const char *sub_name, I32 flags, char **argv);

/* Dies "Deep recursion: the machine stack is used up" when the caller's
 * frame lies too near the end of the thread's stack for another nesting
 * of the run loop (or of any other unbounded C recursion). */
TQ_API void Tarq_cstack_check(void);

/* Compile and run a string as a string eval: the number of results /
 * the one result (dying with $@ when croak_on_error and it failed). */
TQ_API I32 Tarq_eval_sv(SV *sv, I32 flags);
TQ_API SV *Tarq_eval_pv(const char *p, I32 croak_on_error);
TQ_API void Tarq_require_pv(const char *pv);

/* Package variables and subs by name; flag GV_ADD creates them. */
TQ_API SV *Tarq_get_sv(const char *name, I32 flags);
TQ_API AV *Tarq_get_av(const char *name, I32 flags);
TQ_API HV *Tarq_get_hv(const char *name, I32 flags);
TQ_API CV *Tarq_get_cv(const char *name, I32 flags);
TQ_API CV *Tarq_get_cvn_flags(const char *name, STRLEN len, I32 flags);

/* $@, or NULL before its glob exists. */
TQ_API SV *Tarq_errsv(void);

#endif
