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

/* The deepest nesting of braces and square brackets a source may have.
 * The compiler walks the op trees of blocks, constructors and subroutine
 * bodies recursively in C; the limit keeps those walks well inside the C
 * stack.  Parentheses are not counted. */
constexpr I32 S_MAX_BRACKET_DEPTH = 10000;
/* Called before a brace or bracket opens; dies past the limit. */
void S_check_bracket_depth(const parser_state *parser);


/* ------------------------------------------------------------------
 * The scanners (toke_scan.cpp): words, variable names, numbers and the
 * overloaded-constant hook; interpolation levels and constant pieces;
 * the subscript and indirect-object heuristics; quoted constructs,
 * patterns, here-documents, <...> and format pictures.  Every one of
 * them works on TQ_parser and can die (fatal lexing errors). */

/* Flag of a substitution's replacement text that is code (s///e). */
#define SVrepl_EVAL 0x40000000

/* Pattern-op flags the scanners set (pmflags). */
#define PMf_MULTILINE 0x1
#define PMf_SINGLELINE 0x2
#define PMf_FOLD 0x4
#define PMf_EXTENDED 0x8
#define PMf_KEEPCOPY 0x10
#define PMf_KEEP 0x1000
#define PMf_GLOBAL 0x2000
#define PMf_CONTINUE 0x4000
#define PMf_EVAL 0x8000

/* Copies the word at s into dest (at most destlen - 3 bytes, NUL added;
 * "Identifier too long" beyond); with allow_package "::" and "'" before an
 * identifier start (as "::") belong to it.  *slp gets its length; returns
 * the position after the word. */
char *S_scan_word(char *s, char *dest, STRLEN destlen, bool allow_package, STRLEN *slp);

/* Reads the name after the sigil at s into dest (bounded like
 * S_scan_word); an empty dest means a block or expression follows, which
 * the caller handles.  ck_uni calls S_check_uni before a one-character
 * name.  Returns where lexing continues. */
char *S_scan_ident(char *s, const char *send, char *dest, STRLEN destlen, I32 ck_uni);

/* Reads the numeric literal (or version string) at start and stores a
 * constant op holding it in lvalp->opval (NULL when there is none).
 * Returns the position after it.  The parser owns the op. */
TQ_API char *Tarq_scan_num(const char *start, token_value *lvalp);

/* The overloaded-constant hook: the result of the %^H handler named by
 * key for the literal s/len (or pv), or sv itself when none applies.
 * Takes over the caller's reference to sv; the result carries one
 * reference for the caller. */
SV *S_new_constant(const char *s, STRLEN len, const char *key, STRLEN keylen, SV *sv, SV *pv, const char *type,
                   STRLEN typelen);

/* The checks after print, printf, say ("filehandle") and sort
 * ("subroutine name") at s: "(...) interpreted as function" and "No comma
 * allowed after". */
void S_checkcomma(const char *s, const char *name, const char *what);

/* Interpolation levels: the token for a quote-like construct just
 * scanned (op type in lookahead_value.tkval); entering a nested level
 * ('('); leaving it (or going on to the replacement part). */
I32 S_sublex_start(void);
I32 S_sublex_push(void);
I32 S_sublex_done(void);

/* Leaves the innermost nested level while its text is still being lexed:
 * the parser's error recovery drops a frame from before the level.  What
 * the level saved comes back, the tokens it queued and a construct
 * scanned in it whose own level was not entered yet are dropped, and
 * lexing goes on after the level's construct.  Can die (leaving the
 * scope). */
void S_sublex_abandon(void);

/* Frees the ops of the tokens still queued: a die in the middle of a
 * statement, or a nested level given up, leaves them there, and nothing
 * else owns them. */
void S_free_queued_tokens(parser_state *parser);

/* The constant piece of interpolated text from start to the next
 * variable, case modifier or the end; when text was consumed,
 * lookahead_value.opval is a constant op holding it.  Returns the
 * position reached. */
char *S_scan_const(char *start);

/* Single-quoted text: "\\" becomes one backslash (unless the value's
 * integer slot is -1).  Returns sv or the overloaded-constant result,
 * owning the same one reference. */
SV *S_tokeq(SV *sv);

/* True when the '[' or '{' (or "->") at s continues the variable just
 * interpolated. */
bool S_intuit_more(char *s);

/* Whether the bare word in token_buffer, followed by the text at start,
 * is an indirect-object method call: 0, TOK_METHOD_NAME or
 * TOK_METHOD_CALL_PAREN (the class or object token queued or read_ptr
 * set back to the variable). */
int S_intuit_method(char *start, GV *gv, CV *cv);

/* Reads a delimited string at start (after white space and comments)
 * into quoted (or replacement when quoted is taken); NULL when the input
 * ended first (the current line is then the string's first line). */
char *S_scan_str(char *start, bool keep_quoted, bool keep_delims);

/* m// (type OP_MATCH, also ?...?) and qr// (OP_QR), s///, tr/// and
 * y///: the text(s) into quoted/replacement, the op with its modifier
 * flags into pending_op; return the position after the modifiers. */
char *S_scan_pat(char *start, I32 type);
char *S_scan_subst(char *start);
char *S_scan_trans(char *start);

/* A here-document at s (its first '<'): the body into quoted, the op
 * type into lookahead_value.tkval; returns where lexing resumes. */
char *S_scan_heredoc(char *s);

/* <...> at start: a read op in pending_op, or a glob's text in quoted;
 * returns the position after '>'. */
char *S_scan_inputsymbol(char *start);

/* The picture lines of a format from s, queued as tokens; returns the
 * position after the lines consumed. */
char *S_scan_formline(char *s);

/* The flags word pmfl with the bit of modifier letter ch added. */
U32 S_pmflag(U32 pmfl, int ch);

/* The same in place, for extensions (deprecated; warns). */
TQ_API void Tarq_pmflag(U32 *pmfl, int ch);

/* ------------------------------------------------------------------
 * Reading ahead (toke.cpp). */

/* Reads the word at start ahead and queues it as token (a bare constant);
 * refuses keywords with check_keyword.  The position after it, or before
 * it when nothing was queued. */
char *S_force_word(char *start, int token, bool check_keyword, bool allow_package, bool allow_initial_tick);
/* A version number at s queued as TOK_BAREWORD (NULL value: none); with
 * guessing nothing is queued when the text is no version. */
char *S_force_version(char *s, bool guessing);
/* A strict version after `package NAME`. */
char *S_force_strict_version(char *s);
/* The tokens after `use` (is_use) or `no`. */
char *S_tokenize_use(int is_use, char *s);
/* The value of backticks and qx: OP_BACKTICK, with the call of an
 * overriding readpipe in pending_op. */
void S_readpipe_override(void);

/* The replacement text of s///e: code, not a string. */
#ifndef SVrepl_EVAL
#define SVrepl_EVAL 0x40000000
#endif

/* The command line's switches and the encoding pragma as the lexer reads
 * them (defined in toke.cpp, the variables weak until their owners
 * define them). */
TQ_API bool TQ_minus_l;     /* -l: chomp each line */
TQ_API bool TQ_minus_a;     /* -a: split each line into @F */
TQ_API bool TQ_minus_F;     /* -F: the split pattern is TQ_splitstr */
TQ_API bool TQ_minus_E;     /* -E: the features of the version */
TQ_API bool TQ_doswitches;  /* -s: switches in the arguments */
TQ_API char *TQ_splitstr;
TQ_API AV *TQ_preambleav;   /* statements of -M and -m */
TQ_API SV *TQ_encoding;     /* the source encoding object, or NULL */
TQ_API HV *TQ_globalstash;  /* CORE::GLOBAL:: */
TQ_API const char TQ_warn_nosemi[];
TQ_API const char TQ_warn_reserved[];

/* Services of the command line and of version objects that the lexer
 * calls. */
TQ_API const char *Tarq_moreswitches(const char *s);
TQ_API void Tarq_init_argv_symbols(int argc, char **argv);
TQ_API const char *Tarq_prescan_version(const char *s, bool strict, const char **errstr, bool *sqv,
                                        int *ssaw_decimal, int *swidth, bool *salpha);
TQ_API const char *Tarq_scan_version(const char *s, SV *rv, bool qv);

#endif
