// tqconv: the awk-to-language translator.  Shared declarations.
//
// The translator reads an awk program, parses it into a flat node store,
// marks numeric variables and array arguments (type inference), walks the
// tree to build the text of the translated program and writes that text
// through a line formatter.  Everything is process-global state, shared by
// the lexer, the grammar actions and the code generator.
//
// Generated text is kept in 16-bit units (`tchar`): the low byte is the
// output byte, and the bit `TMARK` protects a unit (string literals,
// patterns, comments, subscript ends) so that the formatter never breaks a
// line there and `addsemi`/`RELOP` never take it for syntax.  Keeping the
// mark outside the byte means that any input byte, also one above 127,
// reaches the output unchanged.
#ifndef TQCONV_H
#define TQCONV_H

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>

#include "tqconv_y.h"     // token codes, generated from tqconv.y

using tchar = char16_t;
constexpr tchar TMARK = 0x100;           // protection mark
constexpr tchar TQUEST = 0x200;          // the questionable-comparison marker
constexpr tchar TBRACE = 0x7f;           // lexer's stand-in for a pending "}"

inline tchar tbyte(tchar c) { return tchar(c & 0xff); }

// ---- string objects, hash tables, utilities -------------------------------

struct strobj {
    tchar *text;          // buffer, absent until first needed
    double number;        // valid when number_ok
    size_t capacity;      // allocated units
    size_t length;        // units of text
    strobj *next_free;    // free-list link
    unsigned char text_ok;
    unsigned char number_ok;
};

strobj *str_new(size_t size);
void str_free(strobj *s);
strobj *str_make(const tchar *text);
void str_set(strobj *s, const tchar *text);
void str_nset(strobj *s, const tchar *bytes, size_t n);
void str_sset(strobj *s, const strobj *from);
void str_numset(strobj *s, double number);
tchar *str_2ptr(strobj *s);
void str_cat(strobj *s, const tchar *text);
void str_ncat(strobj *s, const tchar *bytes, size_t n);
void str_scat(strobj *s, strobj *other);
void str_chr(strobj *s, tchar c);
size_t str_len(strobj *s);
tchar *str_gets(strobj *s, FILE *fp);
void growstr(tchar **buffer, size_t *size, size_t newsize);
// Appends the text of `other` and frees it (the common walk idiom).
void str_take(strobj *s, strobj *other);

struct hentry {
    hentry *next;
    tchar *key;
    strobj *value;
    uint32_t hash;
};

struct htab {
    hentry **array;
    uint32_t mask;
    uint32_t filled;
    long riter;
    hentry *eiter;
};

htab *hnew();
strobj *hfetch(htab *tb, const tchar *key);
int hstore(htab *tb, const tchar *key, strobj *value);
void hsplit(htab *tb);
uint32_t hiterinit(htab *tb);

void *safemalloc(size_t n);
void *saferealloc(void *p, size_t n);
void safefree(void *p);
[[noreturn]] void out_of_memory();
tchar *savestr(const tchar *text);
tchar *savestr_bytes(const char *text);
const tchar *instr(const tchar *big, const tchar *little);
const tchar *cpytill(std::u16string &to, const tchar *from, tchar delim);
const tchar *cpy2(std::u16string &to, const tchar *from, tchar delim);
[[noreturn]] void Myfatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

size_t tlen(const tchar *s);
bool teq(const tchar *a, const tchar *b);
const tchar *tindex(const tchar *s, tchar c);
// The bytes of a text, marks dropped (for messages and keys built by hand).
std::string nar(const tchar *s);
std::u16string widen(const char *s);

// ---- node store -----------------------------------------------------------

enum : int {
    PROG = 1, JUNK, HUNKS, RANGE, PAT, HUNK, PPAREN, PANDAND, POROR, PNOT,
    CPAREN, CANDAND, COROR, CNOT, RELOP, RPAREN, MATCHOP, MPAREN, CONCAT,
    ASSIGN, ADD, SUBTRACT, MULT, DIV, MOD, POSTINCR, POSTDECR, PREINCR,
    PREDECR, UMINUS, UPLUS, PAREN, GETLINE, SPRINTF, SUBSTR, STRING, SPLIT,
    SNEWLINE, INDEX, NUM, STR, VAR, FLD, NEWLINE, COMMENT, COMMA, SEMICOLON,
    SCOMMENT, STATES, STATE, PRINT, PRINTF, BREAK, NEXT, EXIT, CONTINUE,
    REDIR, IF, WHILE, FOR, FORIN, VFLD, BLOCK, REGEX, LENGTH, LOG, EXP, SQRT,
    INT, DO, POW, SUB, GSUB, MATCH, USERFUN, USERDEF, CLOSE, ATAN2, SIN, COS,
    RAND, SRAND, DELETE, SYSTEM, COND, RETURN, DEFINED, STAR
};

union cell {
    int ival;
    tchar *cval;
};

constexpr int OPSMAX = 50000;
extern cell ops[OPSMAX];
extern int mop;
extern const char *const opname[90];

inline int node_type(int n) { return ops[n].ival & 255; }
inline int node_len(int n) { return ops[n].ival >> 8; }

int oper0(int type);
int oper1(int type, int a);
int oper2(int type, int a, int b);
int oper3(int type, int a, int b, int c);
int oper4(int type, int a, int b, int c, int d);
int oper5(int type, int a, int b, int c, int d, int e);
int string(const tchar *text, size_t len);
int bl(int statement, int trailer);
int numary(int node);
void dump(int node);

// Grammar (generated) and lexer.
int yyparse();
int yylex();
void yyerror(const char *msg);
extern int yylval;
extern int root, begins, ends;

// Type inference and user-function arguments.
int prewalk(int numit, int level, int node, int *numericptr);
void prewalk_arrays();
void prewalk_handed_arrays(int root);
void prewalk_reset();
void numericize(int node);
void rememberargs(int arg);
int aryrefarg(int arg);
int fixfargs(int name, int arg, int prevargs);
int fixrargs(const tchar *name, int arg, int prevargs);

// Code generator.
strobj *walk(int useval, int level, int node, int *numericptr, int minprec);
void emit_split(strobj *str, int level);

// Output formatting.
void tab(strobj *str, int level);
void fixtab(strobj *str, int level);
void addsemi(strobj *str);
void fixup(strobj *str);
void putlines(strobj *str);
bool flush_output();

// ---- translator state -----------------------------------------------------

// Largest field number kept in one variable per field.  A program that
// refers to a higher constant field gets the field array instead, which is
// equivalent and keeps the split statement a sensible size.
constexpr int FIELD_VARS_MAX = 32767;

extern int maxfld;
extern char absmaxfld;
extern tchar fswitch;
extern tchar *namelist;
extern int arymax;
extern char old_awk;
extern char do_split;
extern char split_to_array;
extern char do_chop;
extern char need_entire;
extern int saw_FS;
extern tchar const_FS;
extern char saw_RS, saw_OFS, saw_ORS;
extern char saw_line_op;
extern int saw_getline;
extern char saw_FNR, saw_argv0, saw_fh;
extern char saw_subst, saw_system;
extern char lval_field;
extern char do_opens;
extern char do_fancy_opens;
extern char in_begin;
extern char realexit, exitval;
extern int subretnum;
extern int checkers;
extern strobj *opens, *subs, *curargs;
extern int line;
extern const char *filename;
extern htab *symtab, *curarghash;

extern strobj *linestr;
extern tchar *bufptr;
extern int expectterm;
extern FILE *rsfp;

// Set by a caller that translates many programs in one process (the fuzz
// target), before anything else: tqconv_exit then throws
// tqconv_exit_status instead of exiting, and tqconv_reset frees all the
// memory the last translation took.
extern bool tqconv_embedded;
// The end of the process: a fatal error, or a translation written.
struct tqconv_exit_status {
    int status;
};
[[noreturn]] void tqconv_exit(int status);
// Every piece of translation state back to how the process starts (the
// switches too), with an empty line buffer and fresh symbol tables.
void tqconv_reset();
void lexer_reset();
bool assign_args(strobj *str);
void free_all_blocks();
void format_reset();
// Translates the awk program read from rsfp to standard output; ends
// through tqconv_exit.
[[noreturn]] void tqconv_translate();

#endif
