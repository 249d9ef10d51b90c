/* Core-internal interface of the grammar-table parser.
 *
 * The parser reaches the tokenizer, the syntax-error reporter and the rule
 * actions through TQ_yy_hooks, whose defaults are Tarq_yylex, Tarq_yyerror
 * and the actions written in the grammar.  The unit tests replace them to
 * drive the parser with token sequences and to record its reductions. */
#ifndef TARQ_CORE_TARQY_H
#define TARQ_CORE_TARQY_H
#ifndef TARQ_CORE
#error "core-internal header"
#endif

#include "tarq/tarq.h"

/* A rule action: runs for rule `rule` with the rule's right-hand frames
 * ending at `top` (top[0] is the last symbol, top[1 - len] the first) and
 * leaves the rule's value in *val, which starts as the first symbol's. */
typedef void (*yy_action_t)(parser_state *parser, int rule, token_value *val, parse_frame *top);

struct yy_hooks_t {
    I32 (*lex)(void);
    int (*error)(const char *msg);
    yy_action_t action;
};

extern yy_hooks_t TQ_yy_hooks;

/* The grammar's own actions (the default of TQ_yy_hooks.action). */
void Tarq_yy_grammar_action(parser_state *parser, int rule, token_value *val, parse_frame *top);

/* Whether the value of a token with this code is an op the parser owns
 * (and frees when the token is dropped). */
bool Tarq_yy_token_owns_op(I32 code);

/* Called by the lexer when a nested level's scope was closed: frames
 * pushed while the level was open own none of the save stack's entries
 * any more, so their indices come down to the current one (popping such a
 * frame later then never takes entries pushed since). */
void Tarq_yy_frames_settle(parser_state *parser);

/* The pattern builders the rule actions call that the C interface does not
 * declare (the other tree builders are in tarq/op.h). */
TQ_API OP *Tarq_bind_match(I32 type, OP *left, OP *right);
TQ_API OP *Tarq_pmruntime(OP *o, OP *expr, bool isreg);

#endif
