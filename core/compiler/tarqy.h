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

/* ------------------------------------------------------------------ */
/* The tree builders the rule actions call.  They are declared here until
 * their owners' headers declare them (the same declaration twice is
 * harmless); the bodies not written yet stand in core/pending.cpp. */

/* Declarations, blocks and the program root. */
TQ_API PADOFFSET Tarq_allocmy(const char *name, STRLEN len, U32 flags);
TQ_API OP *Tarq_localize(OP *o, I32 lex);
TQ_API OP *Tarq_my_attrs(OP *o, OP *attrs);
TQ_API int Tarq_block_start(int full);
TQ_API OP *Tarq_block_end(I32 floor, OP *seq);
TQ_API OP *Tarq_scope(OP *o);
TQ_API void Tarq_newPROG(OP *o);
TQ_API OP *Tarq_invert(OP *o);
TQ_API OP *Tarq_sawparens(OP *o);
TQ_API OP *Tarq_jmaybe(OP *o);

/* Statements, assignments, logical ops and loops. */
TQ_API OP *Tarq_newSTATEOP(I32 flags, char *label, OP *o);
TQ_API OP *Tarq_newASSIGNOP(I32 flags, OP *left, I32 optype, OP *right);
TQ_API OP *Tarq_newLOGOP(I32 type, I32 flags, OP *first, OP *other);
TQ_API OP *Tarq_newCONDOP(I32 flags, OP *first, OP *trueop, OP *falseop);
TQ_API OP *Tarq_newRANGE(I32 flags, OP *left, OP *right);
TQ_API OP *Tarq_newLOOPOP(I32 flags, I32 debuggable, OP *expr, OP *block);
TQ_API OP *Tarq_newWHILEOP(I32 flags, I32 debuggable, LOOP *loop, I32 whileline, OP *expr, OP *block, OP *cont,
                           I32 has_my);
TQ_API OP *Tarq_newFOROP(I32 flags, char *label, U32 forline, OP *sv, OP *expr, OP *block, OP *cont);
TQ_API OP *Tarq_newLOOPEX(I32 type, OP *label);
TQ_API OP *Tarq_newGIVENOP(OP *cond, OP *block, PADOFFSET defsv_off);
TQ_API OP *Tarq_newWHENOP(OP *cond, OP *block);
TQ_API OP *Tarq_newSLICEOP(I32 flags, OP *subscript, OP *listval);

/* Subs, formats and anonymous constructors. */
TQ_API CV *Tarq_newATTRSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
TQ_API CV *Tarq_newMYSUB(I32 floor, OP *o, OP *proto, OP *attrs, OP *block);
TQ_API OP *Tarq_newANONATTRSUB(I32 floor, OP *proto, OP *attrs, OP *block);
TQ_API void Tarq_newFORM(I32 floor, OP *o, OP *block);
TQ_API OP *Tarq_newANONLIST(OP *o);
TQ_API OP *Tarq_newANONHASH(OP *o);

/* References to variables and code. */
TQ_API OP *Tarq_newSVREF(OP *o);
TQ_API OP *Tarq_newAVREF(OP *o);
TQ_API OP *Tarq_newHVREF(OP *o);
TQ_API OP *Tarq_newCVREF(I32 flags, OP *o);
TQ_API OP *Tarq_newGVREF(I32 type, OP *o);
TQ_API OP *Tarq_oopsAV(OP *o);
TQ_API OP *Tarq_oopsHV(OP *o);

/* Packages, use and do FILE. */
TQ_API void Tarq_package(OP *o);
TQ_API void Tarq_package_version(OP *v);
TQ_API void Tarq_utilize(int aver, I32 floor, OP *version, OP *idop, OP *arg);
TQ_API OP *Tarq_dofile(OP *term, I32 force_builtin);

/* Pattern binding and run-time patterns. */
TQ_API OP *Tarq_bind_match(I32 type, OP *left, OP *right);
TQ_API OP *Tarq_pmruntime(OP *o, OP *expr, bool isreg);

#endif
