/* The parser state of a compilation unit, the token codes shared by the
 * lexer and the grammar, the keyword codes, and the parser's interface.
 *
 * Every compilation unit (the main program, a string eval, a required
 * file) has its own parser_state; TQ_parser points to the current one and
 * an inner compilation chains to the outer one through `previous`.  The
 * grammar-table parser (Tarq_yyparse) keeps its stack, lookahead and error
 * recovery there; the lexer keeps its buffer, pointers and queued tokens
 * there.  Token codes come from the grammar (tarq/tokens.h) and keyword
 * codes from the keyword table (tarq/keywords.h), both generated at build
 * time. */
#ifndef TARQ_PARSER_H
#define TARQ_PARSER_H

#include "tarq/tokens.h"
#include "tarq/keywords.h"

/* A token code: 0 end of input, a one-character token, or one of the
 * TOK_ codes 258..TQ_TOKEN_MAX.  256 is the grammar's error symbol. */
typedef I32 token_code;

/* A keyword code: 0 no keyword, else +KW_x (reserved word) or -KW_x (a
 * built-in that a user sub may override). */
typedef I32 keyword_code;

/* The semantic value of a token or of a grammar symbol: one machine word,
 * read as the member that the symbol's value kind names.  Integer token
 * values (lines, op types, flags) are 32-bit; integers computed by rule
 * actions are pointer-wide so that no pointer is ever truncated. */
union token_value {
    I32 tkval;   /* integer given by the lexer */
    IV ival;     /* integer computed by a rule action */
    OP *opval;   /* an op tree the parser owns */
    char *pval;  /* an allocated string (a label) */
};

/* One frame of the parse stack: the value of the frame's symbol, the state
 * that shifting it entered, and what to unwind to when the frame is popped
 * by error recovery or an abandoned parse.  The frame holds one counted
 * reference to compcv (none when it is NULL). */
struct parse_frame {
    token_value value;
    I16 state;
    I32 savestack_index;  /* TQ_savestack_ix when the frame was pushed */
    CV *compcv;           /* TQ_compcv when the frame was pushed */
};

/* Values of parser_state.lex_state (2 is not used). */
enum lex_state_kind : U8 {
    LEX_KNOWN_NEXT = 0,       /* queued tokens come first */
    LEX_FORMAT_LINE = 1,      /* a format picture line follows */
    LEX_INTERP_CONCAT = 3,    /* constant part of interpolated text */
    LEX_INTERP_END_MAYBE = 4, /* after an interpolated variable: a subscript may follow */
    LEX_INTERP_END = 5,       /* end of an interpolated variable or expression */
    LEX_INTERP_START = 6,     /* start of an interpolated variable */
    LEX_INTERP_PUSH = 7,      /* a nested lexing level is to be entered */
    LEX_INTERP_CASEMOD = 8,   /* a case modifier may follow */
    LEX_INTERP_NORMAL = 9,    /* code inside interpolated text */
    LEX_NORMAL = 10,          /* ordinary program text */
};

/* Values of parser_state.expect and deferred_expect. */
enum expect_kind : U8 {
    EXPECT_OPERATOR = 0,
    EXPECT_TERM = 1,
    EXPECT_REF = 2,            /* after a sigil: a name or a block */
    EXPECT_STATEMENT = 3,
    EXPECT_BLOCK = 4,
    EXPECT_ATTR_BLOCK = 5,     /* attributes or a block, after `sub NAME` */
    EXPECT_ATTR_TERM = 6,      /* attributes or a term, after an anonymous `sub` */
    EXPECT_TERM_BLOCK = 7,     /* a term where `{` opens a block */
    EXPECT_TERM_OR_DORDOR = 8, /* a term, or `//` as the defined-or operator */
};

/* Flags of the source-buffer interface. */
#define LEX_STUFF_UTF8 0x00000001
#define LEX_KEEP_PREVIOUS 0x00000002
#define LEX_FAKE_EOF 0x80000000U
#define LEX_NO_NEXT_CHUNK 0x80000000U

#define TQ_PARSE_STACK_INITIAL 200 /* frames a new parser starts with */
#define TQ_TOKEN_QUEUE_SIZE 5      /* tokens the lexer can queue ahead */
#define TQ_TOKEN_BUFFER_SIZE 256

/* The state of one compilation unit.  Allocated zero-filled; freed by the
 * save-stack entry that its creator pushes.  Fields in this order. */
struct parser_state {
    parser_state *previous;      /* the enclosing parser */
    token_value lookahead_value; /* value of the current token */
    int lookahead;               /* lookahead token code; -2 none read yet */
    int error_status;            /* tokens to shift before errors are reported again */
    int stack_size;              /* parse-stack frames allocated */
    int reduce_len;              /* length of the rule whose action runs; 0 outside */
    parse_frame *stack;          /* base of the parse stack */
    parse_frame *stack_top;      /* current top frame */

    /* The lexer's state. */
    I32 brackets;                /* open brackets */
    I32 casemods;                /* active case modifiers */
    char *bracket_stack;         /* what each open bracket restores (120 bytes) */
    char *casemod_stack;         /* letters of the active case modifiers (12 bytes) */
    U8 deferred_state;           /* lex_state once the queued tokens are returned */
    bool joining;                /* an array interpolation is being joined */
    U8 deferred_expect;          /* expect once the queued tokens are returned */
    U8 expect;                   /* what the lexer expects next (expect_kind) */
    I32 format_brackets;         /* bracket depth at the outer level of a format */
    OP *in_pattern;              /* pattern op whose text is being lexed */
    OP *pending_op;              /* op handed over with a quote-like construct's token */
    SV *replacement;             /* replacement text of s/// or tr/// still to lex */
    U16 quote_type;              /* op type of the quote-like construct being lexed */
    U16 last_listop_type;        /* op type of the last list operator */
    I32 interp_starts;           /* interpolated pieces started at this level */
    SV *quoted;                  /* text of the quote-like construct waiting */
    I32 string_start_line;       /* line where the current multi-line string began */
    I32 string_end_line;         /* and where it ended */
    char open_delim;
    char close_delim;
    char pending_ident;          /* sigil of a name waiting in token_buffer; 0 none */
    bool preamble_done;          /* the switches' preamble is in front of the program */
    U8 outer_state;              /* sub-lexing: lex_state to restore */
    U16 sub_quote_type;          /* sub-lexing: op type the nested level lexes */
    OP *sub_op;                  /* sub-lexing: op the nested level belongs to */
    SV *level_replacement;       /* sub-lexing: the replacement of the s/// or tr///
                                    lexed at this level, until its turn comes */
    I32 sublex_base;             /* sub-lexing: save-stack index below the innermost
                                    level's scope; 0 outside every level */
    char *outer_bufptr;          /* sub-lexing: position after an s///e construct */
    char *outer_bufend;          /* sub-lexing: buf_end of the enclosing buffer */
    SV *linestr;                 /* the source buffer */
    char *read_ptr;              /* next character to lex */
    char *token_ptr;             /* start of the current token */
    char *prev_token_ptr;        /* start of the previous token */
    char *buf_end;               /* end of the text (its NUL) */
    char *line_start;            /* start of the most recently read line */
    char *last_unary_ptr;        /* position of the last named unary operator */
    char *last_listop_ptr;       /* position of the last list operator */
    U32 statement_line;          /* line for the statement being built; U32_MAX none */
    U16 declarator;              /* keyword code of the my/our/state being lexed */
    U8 lex_state;                /* lex_state_kind */
    U8 error_count;              /* syntax errors so far */
    HV *declared_class;          /* class of a typed declaration */
    TarqIO *source;              /* handle the source is read from; NULL for text */
    AV *filters;                 /* installed source filters */
    token_value next_values[TQ_TOKEN_QUEUE_SIZE]; /* values of queued tokens */
    I32 next_types[TQ_TOKEN_QUEUE_SIZE];          /* codes of queued tokens */
    I32 next_count;              /* queued tokens */
    COP *saved_curcop;           /* TQ_curcop when the parser was made */
    char token_buffer[TQ_TOKEN_BUFFER_SIZE];      /* the word just read */
};

/* The current parser state; NULL outside compilation. */
TQ_API parser_state *TQ_parser;

/* Parses the compilation unit of TQ_parser with the grammar, running the
 * rule actions that build its op tree.  Returns 0 when the whole input was
 * accepted, 1 when the parser gave up.  Can die (out of the lexer or an
 * action); the parse stack is then cleaned up by the save stack. */
TQ_API int Tarq_yyparse(void);

/* The tokenizer: returns the next token code and leaves its value in
 * TQ_parser->lookahead_value. */
TQ_API I32 Tarq_yylex(void);

/* Reports a syntax error (message without trailing newline); returns 0. */
TQ_API int Tarq_yyerror(const char *msg);

/* The keyword code of the len bytes at name.  With all_keywords false a
 * feature-gated word is a keyword only where its feature is on. */
TQ_API I32 Tarq_keyword(const char *name, I32 len, bool all_keywords);

/* The keyword plug-in hook: offered every bare word before the keyword
 * table.  Returns 0 (declined), 1 (built a statement) or 2 (built an
 * expression), storing the op it built through op_ptr. */
typedef int (*Tarq_keyword_plugin_t)(char *keyword, STRLEN keyword_len, OP **op_ptr);
TQ_API Tarq_keyword_plugin_t TQ_keyword_plugin;

/* The hook's initial value: declines every word. */
TQ_API int Tarq_keyword_plugin_standard(char *keyword, STRLEN keyword_len, OP **op_ptr);

/* ------------------------------------------------------------------ */
/* Compilation units, the source buffer and the buffer interface.  All of
 * these work on TQ_parser; a misuse (a flag a function does not take, a
 * position outside the buffer) dies "Lexing code internal error (NAME)"
 * before anything changes. */

/* Makes a new current parser over line (text source, may be NULL) or
 * source (a handle, may be NULL); new_filter gives it its own empty filter
 * list instead of sharing the enclosing one.  The parser is freed when the
 * caller's scope ends (a save-stack entry).  Can die (memory). */
TQ_API void Tarq_lex_start(SV *line, TarqIO *source, bool new_filter);

/* Releases a parser (run by the save stack only): restores the statement
 * and the enclosing parser, closes its source unless it is standard input
 * or shared with the enclosing parser, and frees the tokens still queued. */
TQ_API void Tarq_parser_free(const parser_state *parser);

/* End of a compilation or eval: no more data-section extraction. */
TQ_API void Tarq_lex_end(void);

/* Whether the source buffer is UTF-8 text. */
TQ_API bool Tarq_lex_bufutf8(void);

/* Makes the buffer hold at least len bytes, keeping every pointer on its
 * character; returns the (possibly moved) text start. */
TQ_API char *Tarq_lex_grow_linestr(STRLEN len);

/* Reads more source into the buffer (LEX_KEEP_PREVIOUS: after the text
 * still there; LEX_FAKE_EOF: act as at end of input).  True when text was
 * added; at end of input the closing text (";" and the -n/-p wrapping) is
 * added once. */
TQ_API bool Tarq_lex_next_chunk(U32 flags);

/* Skips white space and comments from read_ptr, reading further source at
 * the end of the buffer unless LEX_NO_NEXT_CHUNK; counts lines and obeys
 * line directives. */
TQ_API void Tarq_lex_read_space(U32 flags);

/* Inserts text at read_ptr (it is lexed next), converting between Latin-1
 * and UTF-8 as the buffer needs.  Dies on a character above 0xFF for a
 * Latin-1 buffer or on malformed UTF-8. */
TQ_API void Tarq_lex_stuff_pvn(const char *pv, STRLEN len, U32 flags);
TQ_API void Tarq_lex_stuff_sv(SV *sv, U32 flags);
/* Removes the text from read_ptr to pos. */
TQ_API void Tarq_lex_unstuff(char *pos);
/* Consumes the text from read_ptr to pos, counting its lines. */
TQ_API void Tarq_lex_read_to(char *pos);
/* Drops the text before pos (which is not after read_ptr). */
TQ_API void Tarq_lex_discard_to(char *pos);
/* The next character's code point (reading more source when needed), or
 * -1 at end of input; the read form also consumes it. */
TQ_API I32 Tarq_lex_peek_unichar(U32 flags);
TQ_API I32 Tarq_lex_read_unichar(U32 flags);

/* ------------------------------------------------------------------ */
/* Source filters.  The filter list of the current parser: index 0 is the
 * filter installed last and is read first; each filter reads its input
 * from the next index, the last one from the source handle. */

/* A filter: appends its output to buf_sv (one line for maxlen 0, else at
 * most maxlen bytes) reading its own input with Tarq_filter_read(idx + 1,
 * ...).  Returns > 0 text added, 0 end of input, < 0 error. */
typedef I32 (*filter_t)(int idx, SV *buf_sv, int maxlen);

/* Installs funcp with datasv (NULL: a new value) as its private entry and
 * returns the entry, or NULL without a parser or function.  The list takes
 * over the caller's reference to datasv. */
TQ_API SV *Tarq_filter_add(filter_t funcp, SV *datasv);
/* Removes the filter at the end of the list when it is funcp; dies for
 * any other. */
TQ_API void Tarq_filter_del(filter_t funcp);
/* Reads through filter idx (past the last one: the source handle). */
TQ_API I32 Tarq_filter_read(int idx, SV *buf_sv, int maxlen);

/* ------------------------------------------------------------------ */
/* Syntax errors, sub bodies and version strings. */

/* Starts compiling the body of a sub (a format when is_format): a new
 * compcv with flags or'ed in and its pad; TQ_compcv, TQ_subline and
 * TQ_subname come back when the caller's scope ends.  Returns the
 * save-stack index before the saves. */
TQ_API I32 Tarq_start_subparse(I32 is_format, U32 flags);

/* The number of a version string: the sum of each character's code
 * divided by 1000 to the power of its position. */
TQ_API NV Tarq_str_to_version(SV *sv);

/* Scans a version-string literal at s (before end) into sv; returns the
 * position after it, or s when it is no version string. */
TQ_API char *Tarq_scan_vstring(const char *s, const char *end, SV *sv);

#endif
