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

/* Interpreter variables the lexer reads and clears; defined (weak) in
 * toke.cpp until the driver and the debugger define them. */
TQ_API bool TQ_doextract;  /* skipping text before the program (-x) */
TQ_API bool TQ_minus_n;    /* -n: wrap the program in a read loop */
TQ_API bool TQ_minus_p;    /* -p: the same, printing each line */
TQ_API HV *TQ_debstash;    /* the debugger's package */
TQ_API I32 TQ_subline;     /* line where the sub being compiled starts */
TQ_API SV *TQ_subname;     /* name of the sub being compiled */

/* Bits of TQ_in_eval. */
#define EVAL_INEVAL 1
#define EVAL_WARNONLY 2

/* Line counting at the start of a new line at s, obeying a line
 * directive there. */
void S_incline(const char *s);

/* Stores len bytes at text (or value's string) as the debugger's copy of
 * the current line. */
void S_update_debugger_info(SV *value, const char *text, STRLEN len);

/* The lexer's skipper: the position after the white space and comments
 * at s (reading further source when allowed); read_ptr is kept. */
char *S_skipspace(char *s);

/* Reads the next source line into buffer (appended at offset append, or
 * replacing it for 0) through the filters; the text start, or NULL at end
 * of input. */
char *S_filter_gets(SV *buffer, STRLEN append);

/* Byte-order marks and UTF-16 detection on the first line of a file at s
 * (the buffer start): the position where lexing starts.  Dies on UTF-32. */
char *S_swallow_bom(U8 *s);

/* The token queue.  It is a stack: the token queued last is returned
 * first, which is the order the grammar is fed in by the routines that
 * read ahead.  S_force_next queues the token code type whose value the
 * caller stored in next_values[next_count]. */
void S_force_next(I32 type);

/* Queues a constant op (TOK_BAREWORD) for the identifier name, making its
 * glob when kind is not 0 ('$', '@', '%' or another sigil). */
void S_force_ident(const char *name, int kind);

/* A list operator of op type optype at s; the token code it is. */
I32 S_lop(I32 optype, U8 expect, char *s);

/* &&, || or // followed by '=': the assignment form of the token. */
I32 S_ao(I32 toketype);

/* Warns when a named unary operator is followed by a term without
 * parentheses. */
void S_check_uni(void);

/* A new string value of len bytes of source text, flagged UTF-8 when the
 * source is UTF-8 and the text needs it. */
SV *S_newSV_maybe_utf8(const char *start, STRLEN len);

/* The syntax-error report as a warning. */
int S_yywarn(const char *msg);

/* "%s found where operator expected" with its hint. */
void S_no_op(const char *what, char *s);

/* Dies reporting an unterminated string (s the terminator text or NULL). */
[[noreturn]] void S_missingterm(char *s);

/* A format argument line's variables without commas: the ',' token. */
I32 S_deprecate_commaless_var_list(void);

#endif
