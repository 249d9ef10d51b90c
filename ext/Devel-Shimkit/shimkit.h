/* What the three source files of Devel::Shimkit share: the test word, the
 * helpers each file defines once (the constant-sub maker and the reader of
 * the signal options, so that the tests can compare what the files see),
 * the parser-variable helpers of module2 and module3, the exception
 * helper, and the access to the variables of the parser state.
 *
 * Parser variables exist only while something is compiled (TQ_parser is
 * then the current parser_state).  A file chooses what an access does
 * without a parser by defining one switch before including this header:
 *
 *   DSHIM_PARSER_SILENT_DUMMY   the file's own zero-filled dummy record;
 *   DSHIM_PARSER_WARN_DUMMY     a warning naming the file and line, then
 *                               the file's dummy record;
 *   (neither)                   a panic naming the file and line.
 *
 * DSHIM_SOURCE names the including file in those messages. */
#ifndef DSHIM_SHIMKIT_H
#define DSHIM_SHIMKIT_H

#include "tarq/tarq.h"

/* The word the tests compare strings with and build values from. */
#define DSHIM_TEST_WORD "abc"

/* Defines test_value_N (N = the file's number) in Devel::Shimkit as a
 * constant sub returning N. */
void call_newCONSTSUB_1(void);
void call_newCONSTSUB_2(void);
void call_newCONSTSUB_3(void);

/* TQ_signals as each file reads it. */
U32 get_TQ_signals_1(void);
U32 get_TQ_signals_2(void);
U32 get_TQ_signals_3(void);

/* module2: touches the parser's statement-line field (dies without a
 * parser unless check is set, which gives 0 instead); 1 when done. */
int no_dummy_parser_vars(int check);
/* module3: five accesses to the parser's source position (each warns
 * without a parser); 1. */
int dummy_parser_warning(void);
/* module3: runs a call that dies "boo\n" when throw_e is set under a jump
 * frame of its own, records in $Devel::Shimkit::exception_caught whether
 * it died, and passes the die on; 42 when nothing died. */
int exception(int throw_e);

#if defined(DSHIM_PARSER_SILENT_DUMMY) || defined(DSHIM_PARSER_WARN_DUMMY)
/* This file's stand-in for the parser when none is active: zero-filled,
 * and written back only with what was read from it. */
static parser_state DSHIM_dummy_TQ_parser;
#endif

#if defined(DSHIM_PARSER_SILENT_DUMMY)
static inline parser_state *dshim_parser(int line)
{
    (void)line;
    return TQ_parser ? TQ_parser : &DSHIM_dummy_TQ_parser;
}
#elif defined(DSHIM_PARSER_WARN_DUMMY)
static inline parser_state *dshim_parser(int line)
{
    if (TQ_parser)
        return TQ_parser;
    Tarq_warn("warning: dummy TQ_bufptr used in %s:%d", DSHIM_SOURCE, line);
    return &DSHIM_dummy_TQ_parser;
}
#else
static inline parser_state *dshim_parser(int line)
{
    if (!TQ_parser)
        Tarq_croak("panic: TQ_parser == NULL in %s:%d", DSHIM_SOURCE, line);
    return TQ_parser;
}
#endif

/* A parser variable as an lvalue, resolved at the line of the access. */
#define DSHIM_PARSER_VAR(field) (dshim_parser(__LINE__)->field)
#define TQ_expect DSHIM_PARSER_VAR(expect)
#define TQ_copline DSHIM_PARSER_VAR(statement_line)
#define TQ_rsfp DSHIM_PARSER_VAR(source)
#define TQ_rsfp_filters DSHIM_PARSER_VAR(filters)
#define TQ_linestr DSHIM_PARSER_VAR(linestr)
#define TQ_bufptr DSHIM_PARSER_VAR(read_ptr)
#define TQ_bufend DSHIM_PARSER_VAR(buf_end)
#define TQ_lex_state DSHIM_PARSER_VAR(lex_state)
#define TQ_lex_stuff DSHIM_PARSER_VAR(quoted)
#define TQ_error_count DSHIM_PARSER_VAR(error_count)
#define TQ_in_my DSHIM_PARSER_VAR(declarator)
#define TQ_in_my_stash DSHIM_PARSER_VAR(declared_class)
#define TQ_tokenbuf DSHIM_PARSER_VAR(token_buffer)

#endif
