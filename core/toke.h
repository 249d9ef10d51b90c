/* Core-internal interface of the lexer: what its files share with each
 * other and with the unit tests. */
#ifndef TARQ_CORE_TOKE_H
#define TARQ_CORE_TOKE_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"

/* Services of neighbouring components that the lexer calls, declared here
 * until their owners' headers declare them (the same declaration twice is
 * harmless). */
TQ_API char *Tarq_form(const char *pat, ...) TQ_PRINTF(1, 2);
TQ_API U8 TQ_in_eval;    /* EVAL_INEVAL 1, EVAL_WARNONLY 2, EVAL_KEEPERR 4, EVAL_INREQUIRE 8 */
TQ_API HV *TQ_curstash;  /* the package being compiled */

/* Resolves the variable name waiting in TQ_parser->token_buffer (sigil
 * first; pending_ident holds the sigil) to a lexical (TOK_LEXICAL_VAR with
 * a padany op) or a package variable (TOK_BAREWORD with a constant op
 * holding the qualified name), leaving the op in lookahead_value; the
 * parser owns it.  Can die ("my $a" in a sort comparison, strict vars). */
I32 S_pending_ident(void);

/* The class named by the len bytes at name between `my` (or our, state)
 * and the variable of a typed declaration: the current package for
 * "__PACKAGE__", the hash of an existing "Name::" glob, or the stash named
 * by the word or by the value of a constant sub of that name.  NULL when
 * there is no such class (the caller reports it).  Borrowed. */
HV *S_find_in_my_stash(const char *name, STRLEN len);

#endif
