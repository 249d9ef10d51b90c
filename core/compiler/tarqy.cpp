/* The grammar-table parser.
 *
 * Tarq_yyparse is an LALR(1) parser driven by the packed tables that the
 * build extracts from tarqy.y (tarqy_tables.h).  It pulls tokens from the
 * tokenizer, shifts them onto the parse stack of the current parser_state,
 * and for every rule it reduces runs the rule's action, which builds the op
 * tree bottom-up.  All its state (stack, lookahead, error-recovery count)
 * lives in the parser_state, so a nested compilation started by an action
 * (a BEGIN block that requires a file, say) simply parses another
 * parser_state.
 *
 * Each frame records the save-stack index and the code value being
 * compiled (with a reference) at the moment it was pushed.  When error
 * recovery pops a frame, or a die abandons the parse, the save stack is
 * unwound to that index and an op value is freed with the frame's code
 * value current, so the op's pad slots are released in the right pad.
 *
 * Error recovery is yacc's: report a syntax error unless one was reported
 * fewer than three shifted tokens ago, pop frames until a state can shift
 * the error token, shift it, and discard tokens that still do not fit. */
#include "tarqy.h"

#include "op.h"
#include "toke.h"
#include "tarqy_tables.h"

#include <cstring>
#include <string_view>

static_assert(YYNTOKENS == 93 && YYNNTS == 65, "the grammar has 93 terminals and 65 nonterminals");
static_assert(YYNRULES == 213 && YYNSTATES == 425, "the grammar has 213 rules and 425 states");
static_assert(YYFINAL == 3, "the final state follows the start state's two frames");
static_assert(sizeof(yytranslate) == TQ_TOKEN_MAX + 1, "every token code translates");
static_assert(sizeof(yy_type_tab) == YYNTOKENS + YYNNTS, "every symbol has a value kind");
static_assert(sizeof(token_value) == sizeof(void *), "a token value is one machine word");

/* Value kinds of the symbols whose values the parser owns and frees: an
 * op tree, an allocated string (a label). */
constexpr int YY_KIND_OP = 2;
constexpr int YY_KIND_PV = 3;
/* Symbol numbers fixed by the table layout. */
constexpr int YY_SYM_EOF = 0;
constexpr int YY_SYM_ERROR = 1;
constexpr int YY_SYM_UNDEF = 2;
/* lookahead when no token has been read. */
constexpr int YY_NO_TOKEN = -2;
/* Recovery lasts until this many real tokens have been shifted. */
constexpr int YY_ERROR_QUIET = 3;

/* The stack may grow while the frame count fits in stack_size (an int) and
 * the byte size in size_t. */
constexpr size_t YY_STACK_MAX = (size_t)I32_MAX < SIZE_MAX / sizeof(parse_frame)
                                    ? (size_t)I32_MAX
                                    : SIZE_MAX / sizeof(parse_frame);

constinit yy_hooks_t TQ_yy_hooks = {Tarq_yylex, Tarq_yyerror, Tarq_yy_grammar_action};

/* The grammar symbol of a token code the lexer returned (code > 0). */
static inline int S_symbol(int code)
{
    return code > TQ_TOKEN_MAX ? YY_SYM_UNDEF : yytranslate[code];
}

/* A new counted reference to the code value being compiled, for a frame. */
static inline CV *S_frame_compcv(void)
{
    CV *cv = TQ_compcv;
    if (cv)
        SvREFCNT_inc_simple_void_NN((SV *)cv);
    return cv;
}

/* Makes cv the code value being compiled, with its first pad current, so
 * that freeing an op built inside cv releases the right pad slots. */
static void S_make_compcv_current(CV *cv)
{
    TQ_compcv = cv;
    PADLIST *padlist = cv ? CvPADLIST(cv) : NULL;
    if (padlist) {
        TQ_comppad = (AV *)PadlistARRAY(padlist)[1];
        TQ_curpad = AvARRAY(TQ_comppad);
    }
}

/* Pushes a frame entering `state` with value `value` above ps; there is
 * always room (the main loop keeps two frames free).  Takes a reference to
 * TQ_compcv for the frame. */
static inline parse_frame *S_push(parser_state *parser, parse_frame *ps, int state, token_value value)
{
    ++ps;
    ps->value = value;
    ps->state = (I16)state;
    ps->savestack_index = TQ_savestack_ix;
    ps->compcv = S_frame_compcv();
    parser->stack_top = ps;
    return ps;
}

/* Takes the top frame off the stack and undoes what it holds: the save
 * stack is unwound to the frame's index, an op value is freed in the
 * frame's code value (clearing the op's latefree flag first when
 * clear_latefree), and the frame's code-value reference is released.
 * The frame leaves the stack before anything runs, so a die in the
 * clean-up never cleans it twice.  Can die (out of the save stack).
 *
 * The lexer's nested levels (the text of a quote-like construct) keep
 * their state on the save stack too.  A frame from before the innermost
 * level (its index at or below the level's base) makes the lexer leave
 * that level first, as its end would, so that unwinding to the frame never
 * takes part of a level's entries while the lexer still reads there.  The
 * error token's frame holds nothing: what was pushed while it was on top
 * (while tokens are discarded) is the lexer's, and stays. */
static void S_pop_frame(parser_state *parser, bool clear_latefree)
{
    parse_frame *ps = parser->stack_top;
    const parse_frame frame = *ps;
    parser->stack_top = ps - 1;

    const int sym = yystos[frame.state];
    if (sym != YY_SYM_ERROR) {
        while (parser->sublex_base && frame.savestack_index <= parser->sublex_base &&
               TQ_savestack_ix > parser->sublex_base)
            S_sublex_abandon();
        if (TQ_savestack_ix > frame.savestack_index)
            Tarq_leave_scope(frame.savestack_index);
    }
    const int kind = yy_type_tab[sym];
    if (kind == YY_KIND_OP && frame.value.opval) {
        if (frame.compcv != TQ_compcv)
            S_make_compcv_current(frame.compcv);
        if (clear_latefree)
            frame.value.opval->latefree = 0;
        Tarq_op_free(frame.value.opval);
    } else if (kind == YY_KIND_PV) {
        Safefree(frame.value.pval);
    }
    Tarq_sv_free((SV *)frame.compcv);
}

/* See tarqy.h. */
void Tarq_yy_frames_settle(parser_state *parser)
{
    if (!parser->stack)
        return;
    const I32 ix = TQ_savestack_ix;
    for (parse_frame *ps = parser->stack_top; ps > parser->stack && ps->savestack_index > ix; ps--)
        ps->savestack_index = ix;
}

/* Drops the code-value references of every frame above the base without
 * touching the values: what an accepted parse leaves behind is owned by
 * the program the actions installed. */
static void S_release_frames(parser_state *parser)
{
    while (parser->stack_top > parser->stack) {
        CV *cv = parser->stack_top->compcv;
        parser->stack_top--;
        Tarq_sv_free((SV *)cv);
    }
}

/* See tarqy.h. */
bool Tarq_yy_token_owns_op(I32 code)
{
    return code > 0 && yy_type_tab[S_symbol(code)] == YY_KIND_OP;
}

/* Drops a token read ahead and not shifted, freeing its op or string
 * value, which no frame owns.  End of input and "no token" are left as
 * they are. */
static void S_discard_lookahead(parser_state *parser)
{
    if (parser->lookahead <= 0)
        return;
    const int kind = yy_type_tab[S_symbol(parser->lookahead)];
    if (kind == YY_KIND_OP) {
        OP *o = parser->lookahead_value.opval;
        parser->lookahead_value.opval = NULL;
        if (o)
            Tarq_op_free(o);
    } else if (kind == YY_KIND_PV) {
        Safefree(parser->lookahead_value.pval);
        parser->lookahead_value.pval = NULL;
    }
    parser->lookahead = YY_NO_TOKEN;
}

/* The save-stack destructor registered by Tarq_yyparse: after a die out of
 * the lexer, an action or the error reporter, cleans up every frame above
 * the base.  The frames of a reduction whose action was interrupted only
 * lose their code-value references: the action may already own their
 * values.  A token read ahead and not yet shifted is freed too, since no
 * frame owns it.  Does nothing after a parse that finished, since the
 * stack is then at its base and no token is pending. */
static void S_clear_yystack(void *arg)
{
    parser_state *parser = (parser_state *)arg;
    /* a ledger still kept: the parse did not finish (a die) */
    Tarq_op_ledger_abandon(parser);
    S_discard_lookahead(parser);
    if (!parser->stack || parser->stack_top == parser->stack)
        return;
    for (int k = parser->reduce_len; k > 0 && parser->stack_top > parser->stack; k--) {
        CV *cv = parser->stack_top->compcv;
        parser->stack_top--;
        Tarq_sv_free((SV *)cv);
    }
    parser->reduce_len = 0;
    while (parser->stack_top > parser->stack)
        S_pop_frame(parser, false);
}

/* Marks the code value being compiled as one the compiler runs or queues
 * itself (a BEGIN-like block, the block of a `use`): such a sub is never
 * installed as an ordinary one, and its outer sub gets no closure link. */
static void S_mark_compcv_special(void)
{
    CvFLAGS(TQ_compcv) |= CVf_UNIQUE;
    SvFAKE_on((SV *)TQ_compcv);
}

/* For the name of a sub being declared: the five names of the blocks that
 * run at a phase of the program mark the sub special before its body is
 * compiled (a nested sub inside then closes over it correctly). */
static void S_mark_special_sub(const OP *name)
{
    static constexpr std::string_view phases[] = {"BEGIN", "END", "INIT", "CHECK", "UNITCHECK"};
    SV *sv = name && name->type == OP_CONST ? cSVOPx_sv(name) : NULL;
    if (!sv || !SvPOK(sv))
        return;
    const std::string_view word(SvPVX(sv), SvCUR(sv));
    for (std::string_view p : phases)
        if (word == p) {
            S_mark_compcv_special();
            return;
        }
}

/* The warning of the old `do NAME(...)` call form.  Can die (a warning
 * made fatal). */
static void S_warn_do_sub(void)
{
    Tarq_ck_warner_d(packWARN(WARN_DEPRECATED), "Use of \"do\" to call subroutines is deprecated");
}

/* The rule actions of the grammar, extracted from tarqy.y by the build.
 * yyvsp is the top frame and yyval the rule's value, as bison's action
 * code expects them. */
void Tarq_yy_grammar_action(parser_state *parser, int rule, token_value *val, parse_frame *top)
{
    token_value &yyval = *val;
    parse_frame *yyvsp = top;
    (void)parser;
    (void)yyval;
    (void)yyvsp;
    switch (rule) {
#include "tarqy_actions.inc"
    default:
        break;
    }
}

/* Parses the compilation unit of TQ_parser (see tarq/parser.h).  Works on
 * the parser_state current at entry for the whole call, continuing from
 * whatever its stack holds.  Can die; the registered S_clear_yystack then
 * cleans the stack up when the scope opened here is left. */
int Tarq_yyparse(void)
{
    parser_state *const parser = TQ_parser;
    parse_frame *ps;
    token_value yyval;
    int n, i, a, sym, rule, len, lhs, below;
    int result;

    Tarq_push_scope();
    Tarq_save_destructor_x(S_clear_yystack, parser);
    Tarq_op_ledger_start(parser);

    for (;;) {
        ps = parser->stack_top;
        parser->reduce_len = 0;

        /* Keep two frames free above the top: an empty rule's value and the
         * error token may both need one before the next check. */
        if ((ps - parser->stack) + 1 >= parser->stack_size - 1) {
            size_t size = (size_t)parser->stack_size * 2;
            ptrdiff_t top = ps - parser->stack;
            if (size > YY_STACK_MAX)
                Tarq_croak_memory_wrap();
            parser->stack = (parse_frame *)Tarq_safesysrealloc(parser->stack, size * sizeof(parse_frame));
            parser->stack_size = (int)size;
            ps = parser->stack_top = parser->stack + top;
        }

        n = yypact[ps->state];
        if (n == YYPACT_NINF)
            goto default_action;

        if (parser->lookahead == YY_NO_TOKEN)
            parser->lookahead = TQ_yy_hooks.lex();
        if (parser->lookahead <= 0) {
            parser->lookahead = 0;
            sym = YY_SYM_EOF;
        } else {
            sym = S_symbol(parser->lookahead);
        }

        i = n + sym;
        if (i < 0 || i > YYLAST || yycheck[i] != sym)
            goto default_action;
        a = yytable[i];
        if (a == 0 || a == YYTABLE_NINF)
            goto syntax_error;
        if (a < 0) {
            rule = -a;
            goto reduce;
        }
        if (a == YYFINAL)
            goto accept;
        parser->lookahead = YY_NO_TOKEN;
        S_push(parser, ps, a, parser->lookahead_value);
        if (parser->error_status)
            parser->error_status--;
        continue;

    default_action:
        rule = yydefact[ps->state];
        if (rule == 0)
            goto syntax_error;

    reduce:
        len = yyr2[rule];
        parser->reduce_len = len;
        /* For an empty rule this is the free frame above the top. */
        yyval = ps[1 - len].value;
        TQ_yy_hooks.action(parser, rule, &yyval, ps);

        /* The rule's frames leave the stack before their references are
         * released: their values now belong to yyval. */
        parser->reduce_len = 0;
        parser->stack_top = ps - len;
        for (int k = 0; k < len; k++)
            Tarq_sv_free((SV *)ps[-k].compcv);
        ps -= len;
        below = ps->state;
        lhs = yyr1[rule] - YYNTOKENS;
        i = yypgoto[lhs] + below;
        S_push(parser, ps, (i >= 0 && i <= YYLAST && yycheck[i] == below) ? yytable[i] : yydefgoto[lhs],
               yyval);
        continue;

    syntax_error:
        if (parser->error_status == 0)
            TQ_yy_hooks.error("syntax error");
        if (parser->error_status == YY_ERROR_QUIET) {
            /* Nothing was shifted since the last error: the lookahead
             * cannot be used; at end of input there is nothing left. */
            if (parser->lookahead == 0)
                goto abort;
            S_discard_lookahead(parser);
        }
        parser->error_status = YY_ERROR_QUIET;
        for (;;) {
            ps = parser->stack_top;
            n = yypact[ps->state];
            if (n != YYPACT_NINF) {
                i = n + YY_SYM_ERROR;
                if (i >= 0 && i <= YYLAST && yycheck[i] == YY_SYM_ERROR && yytable[i] > 0) {
                    a = yytable[i];
                    if (a == YYFINAL)
                        goto accept;
                    /* The error token carries no value: a null word, so
                     * that no frame shares an op with the lookahead. */
                    token_value none;
                    none.opval = NULL;
                    S_push(parser, ps, a, none);
                    break;
                }
            }
            if (ps == parser->stack)
                goto abort;
            S_pop_frame(parser, true);
        }
        continue;
    }

accept:
    S_release_frames(parser);
    /* what the parse made is the program's now */
    Tarq_op_ledger_end(parser);
    result = 0;
    goto finish;

abort:
    while (parser->stack_top > parser->stack)
        S_pop_frame(parser, true);
    S_discard_lookahead(parser);
    Tarq_op_ledger_abandon(parser);
    result = 1;

finish:
    /* A level the lexer is still in (the parse ended inside a quote-like
     * construct's text) closes first: the scope opened here is the one
     * closed next. */
    while (parser->sublex_base && TQ_savestack_ix > parser->sublex_base)
        S_sublex_abandon();
    Tarq_pop_scope();
    return result;
}
