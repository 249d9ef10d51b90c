%{
// The translator's grammar: the rules build nodes of the parse tree and set
// the translator flags that depend on the constructs used.  The tables come
// from this file through bison at build time.
#include "tqconv.h"

#include <cstring>

// The parse and value stacks hold at most 500 entries.
#define YYMAXDEPTH 500
#define YYINITDEPTH 200
// Bison's own name for a full stack is replaced by the translator's.
#define YY_(msg) S_msg(msg)
static const char *S_msg(const char *msg) {
    return std::strcmp(msg, "memory exhausted") == 0 ? "yacc stack overflow" : msg;
}

// A computed file name (anything but a string literal) is opened at run time.
static void S_fancy(int node) {
    if (!node || node_type(node) != STR)
        do_fancy_opens = 1;
}

// Assigning to or incrementing a field means the fields must be rejoined.
static void S_lval(int node) {
    if (node && (node_type(node) == FLD || node_type(node) == VFLD))
        lval_field = 1;
    // so does cutting the record short with NF = n
    if (node && node_type(node) == VAR && teq(ops[ops[node + 1].ival + 1].cval, u"NF"))
        lval_field = 1;
}
%}

/*
 * Terminal symbols and their codes.  Single characters are their own
 * codes; among them 'p' (112) is what a bar directly before the word
 * getline yields.  The error token is 256.
 */
%token TK_BEGIN         257
%token TK_END           258
%token TK_REGEX         259
%token TK_SEMINEW       260
%token TK_NEWLINE       261
%token TK_COMMENT       262
%token TK_FUN1          263
%token TK_FUNN          264
%token TK_GRGR          265
%token TK_PRINT         266
%token TK_PRINTF        267
%token TK_SPRINTF_OLD   268
%token TK_SPRINTF_NEW   269
%token TK_SPLIT         270
%token TK_IF            271
%token TK_ELSE          272
%token TK_WHILE         273
%token TK_FOR           274
%token TK_IN            275
%token TK_EXIT          276
%token TK_NEXT          277
%token TK_BREAK         278
%token TK_CONTINUE      279
%token TK_RET           280
%token TK_GETLINE       281
%token TK_DO            282
%token TK_SUB           283
%token TK_GSUB          284
%token TK_MATCH         285
%token TK_FUNCTION      286
%token TK_USERFUN       287
%token TK_DELETE        288
%token TK_ASGNOP        289
%token TK_OROR          290
%token TK_ANDAND        291
%token TK_NUMBER        292
%token TK_VAR           293
%token TK_SUBSTR        294
%token TK_INDEX         295
%token TK_MATCHOP       296
%token TK_RELOP         297
/* 298 and 300 are never returned by the lexer: they only carry the
   precedence of concatenation and of unary minus and plus. */
%token TK_PREC_CONCAT   298
%token TK_STRING        299
%token TK_PREC_UNARY    300
%token TK_NOT           301
%token TK_INCR          302
%token TK_DECR          303
%token TK_FIELD         304
%token TK_VFIELD        305
%token TK_SVFIELD       306

/*
 * Precedence, loosest first: assignment (its right side is a whole
 * condition) < "?" ":" (right) < || < && < comparisons and matches <
 * "in" < concatenation < "+" "-" < "*" "/" "%" < unary minus, plus and "!" < "^"
 * (right) < a term followed by "p" getline.  "!" sits just above &&, so
 * that "!/x/ && y" negates the pattern only, as in awk.  Every other token
 * has no precedence, so its conflicts take the default shift:
 * concatenation extends the right side of a comparison, an
 * unparenthesised sprintf argument list takes what follows, else goes
 * with the nearest if.
 */
%precedence TK_ASGNOP
%right    '?' ':'
%left     TK_OROR
%left     TK_ANDAND
%precedence TK_NOT
%precedence TK_RELOP TK_MATCHOP '<' '>'
%precedence TK_IN
%precedence TK_PREC_CONCAT
%left     '+' '-'
%left     '*' '/' '%'
%precedence TK_PREC_UNARY
%right    '^'
%precedence 'p'

%expect 362

%start program

%%

program
	: /*   1 */ junk hunks                                                   { root = oper4(PROG, $1, begins, $2, ends); }
	;

begin_block
	: /*   2 */ TK_BEGIN '{' maybe states '}' junk                           { begins = oper4(JUNK, begins, $3, $4, $6); in_begin = 0; $$ = 0; }
	;

end_block
	: /*   3 */ TK_END '{' maybe states '}'                                  { ends = oper3(JUNK, ends, $3, $4); $$ = 0; }
	| /*   4 */ end_block TK_NEWLINE                                         { $$ = $1; }
	;

hunks
	: /*   5 */ hunks hunk junk                                              { $$ = oper3(HUNKS, $1, $2, $3); }
	| /*   6 */ %empty                                                       { $$ = 0; }
	;

hunk
	: /*   7 */ patpat                                                       { $$ = oper1(HUNK, $1); need_entire = saw_ORS = 1; }
	| /*   8 */ patpat '{' maybe states '}'                                  { $$ = oper2(HUNK, $1, oper2(JUNK, $3, $4)); }
	| /*   9 */ TK_FUNCTION TK_USERFUN '(' arg_list ')' maybe '{' maybe states '}' { fixfargs($2, $4, 0); $$ = oper5(USERDEF, $2, $4, $6, $8, $9); }
	| /*  10 */ '{' maybe states '}'                                         { $$ = oper2(HUNK, 0, oper2(JUNK, $2, $3)); }
	| /*  11 */ begin_block                                                  { $$ = $1; }
	| /*  12 */ end_block                                                    { $$ = $1; }
	;

arg_list
	: /*  13 */ expr_list                                                    { rememberargs($1); $$ = $1; }
	;

patpat
	: /*  14 */ cond                                                         { $$ = oper1(PAT, $1); }
	| /*  15 */ cond ',' cond                                                { $$ = oper2(RANGE, $1, $3); }
	;

cond
	: /*  16 */ expr                                                         { $$ = $1; }
	| /*  17 */ match_expr                                                   { $$ = $1; }
	| /*  18 */ rel                                                          { $$ = $1; }
	| /*  19 */ logical                                                      { $$ = $1; }
	| /*  20 */ cond '?' expr ':' expr                                       { $$ = oper3(COND, $1, $3, $5); }
	;

logical
	: /*  21 */ '(' logical ')'                                              { $$ = oper1(CPAREN, $2); }
	| /*  22 */ cond TK_ANDAND maybe cond                                    { $$ = oper3(CANDAND, $1, $3, $4); }
	| /*  23 */ cond TK_OROR maybe cond                                      { $$ = oper3(COROR, $1, $3, $4); }
	| /*  24 */ TK_NOT TK_REGEX                                              { $$ = oper1(CNOT, oper1(REGEX, $2)); }
	;

rel
	: /*  25 */ expr TK_RELOP expr                                           { $$ = oper3(RELOP, $2, $1, $3); }
	| /*  26 */ expr '>' expr                                                { $$ = oper3(RELOP, string(u">", 1), $1, $3); }
	| /*  27 */ expr '<' expr                                                { $$ = oper3(RELOP, string(u"<", 1), $1, $3); }
	| /*  28 */ '(' rel ')'                                                  { $$ = oper1(RPAREN, $2); }
	;

match_expr
	: /*  31 */ TK_REGEX                                                     { $$ = oper1(REGEX, $1); }
	| /*  32 */ '(' match_expr ')'                                           { $$ = oper1(MPAREN, $2); }
	;

expr
	: /*  33 */ term                                                         { $$ = $1; }
	| /*  34 */ expr term %prec TK_PREC_CONCAT                               { $$ = oper2(CONCAT, $1, $2); }
	| /*  35 */ expr '?' expr ':' expr                                       { $$ = oper3(COND, $1, $3, $5); }
	| /*  36 */ variable TK_ASGNOP cond                                      { $$ = oper3(ASSIGN, $2, $1, $3); S_lval($1); }
	/* a match is an expression, so that print takes it unparenthesised */
	| /*  29 */ expr TK_MATCHOP expr                                         { $$ = oper3(MATCHOP, $2, $1, $3); }
	| /*  30 */ expr TK_MATCHOP TK_REGEX                                     { $$ = oper3(MATCHOP, $2, $1, oper1(REGEX, $3)); }
	/* "in" takes the whole concatenation or arithmetic before it */
	| /*  48 */ expr TK_IN TK_VAR                                            { $$ = oper2(DEFINED, aryrefarg($3), $1); }
	;

sprintf_word
	: /*  37 */ TK_SPRINTF_NEW                                               { $$ = $1; }
	| /*  38 */ TK_SPRINTF_OLD                                               { $$ = $1; }
	;

term
	: /*  39 */ variable                                                     { $$ = $1; }
	| /*  40 */ TK_NUMBER                                                    { $$ = oper1(NUM, $1); }
	| /*  41 */ TK_STRING                                                    { $$ = oper1(STR, $1); }
	| /*  42 */ term '+' term                                                { $$ = oper2(ADD, $1, $3); }
	| /*  43 */ term '-' term                                                { $$ = oper2(SUBTRACT, $1, $3); }
	| /*  44 */ term '*' term                                                { $$ = oper2(MULT, $1, $3); }
	| /*  45 */ term '/' term                                                { $$ = oper2(DIV, $1, $3); }
	| /*  46 */ term '%' term                                                { $$ = oper2(MOD, $1, $3); }
	| /*  47 */ term '^' term                                                { $$ = oper2(POW, $1, $3); }

	/* a key of several subscripts */
	|           '(' clist ')' TK_IN TK_VAR                                   { $$ = oper2(DEFINED, aryrefarg($5), $2); }
	| /*  49 */ variable TK_INCR                                             { $$ = oper1(POSTINCR, $1); S_lval($1); }
	| /*  50 */ variable TK_DECR                                             { $$ = oper1(POSTDECR, $1); S_lval($1); }
	| /*  51 */ TK_INCR variable                                             { $$ = oper1(PREINCR, $2); S_lval($2); }
	| /*  52 */ TK_DECR variable                                             { $$ = oper1(PREDECR, $2); S_lval($2); }
	/* "!" before a term, as in "print !x" and "!x + 1" */
	|           TK_NOT term %prec TK_PREC_UNARY                              { $$ = oper1(CNOT, $2); }
	| /*  53 */ '-' term %prec TK_PREC_UNARY                                 { $$ = oper1(UMINUS, $2); }
	| /*  54 */ '+' term %prec TK_PREC_UNARY                                 { $$ = oper1(UPLUS, $2); }
	| /*  55 */ '(' cond ')'                                                 { $$ = oper1(PAREN, $2); }
	| /*  56 */ TK_GETLINE                                                   { $$ = oper0(GETLINE); }
	| /*  57 */ TK_GETLINE variable                                          { $$ = oper1(GETLINE, $2); S_lval($2); }
	| /*  58 */ TK_GETLINE '<' expr                                          { $$ = oper3(GETLINE, 0, string(u"<", 1), $3); S_fancy($3); }
	| /*  59 */ TK_GETLINE variable '<' expr                                 { $$ = oper3(GETLINE, $2, string(u"<", 1), $4); S_fancy($4); S_lval($2); }
	| /*  60 */ term 'p' TK_GETLINE                                          { $$ = oper3(GETLINE, 0, string(u"|", 1), $1); S_fancy($1); }
	| /*  61 */ term 'p' TK_GETLINE variable                                 { $$ = oper3(GETLINE, $4, string(u"|", 1), $1); S_fancy($1); S_lval($4); }
	| /*  62 */ TK_FUN1                                                      { $$ = oper0($1); do_chop = need_entire = 1; }
	| /*  63 */ TK_FUN1 '(' ')'                                              { $$ = oper1($1, 0); do_chop = need_entire = 1; }
	| /*  64 */ TK_FUN1 '(' expr ')'                                         { $$ = oper1($1, $3); }
	| /*  65 */ TK_FUNN '(' expr_list ')'                                    { $$ = oper1($1, $3); }
	| /*  66 */ TK_USERFUN '(' cond_list ')'                                 { $$ = oper2(USERFUN, $1, $3); }
	| /*  67 */ TK_SPRINTF_NEW '(' expr_list ')'                             { $$ = oper1(SPRINTF, $3); }
	| /*  68 */ sprintf_word expr_list                                       { $$ = oper1(SPRINTF, $2); }
	| /*  69 */ TK_SUBSTR '(' expr ',' expr ')'                              { $$ = oper2(SUBSTR, $3, $5); }
	| /*  70 */ TK_SUBSTR '(' expr ',' expr ',' expr ')'                     { $$ = oper3(SUBSTR, $3, $5, $7); }
	| /*  71 */ TK_SPLIT '(' expr ',' TK_VAR ',' expr ')'                    { $$ = oper3(SPLIT, $3, aryrefarg(numary($5)), $7); }
	| /*  72 */ TK_SPLIT '(' expr ',' TK_VAR ',' TK_REGEX ')'                { $$ = oper3(SPLIT, $3, aryrefarg(numary($5)), oper1(REGEX, $7)); }
	| /*  73 */ TK_SPLIT '(' expr ',' TK_VAR ')'                             { $$ = oper2(SPLIT, $3, aryrefarg(numary($5))); }
	| /*  74 */ TK_INDEX '(' expr ',' expr ')'                               { $$ = oper2(INDEX, $3, $5); }
	| /*  75 */ TK_MATCH '(' expr ',' TK_REGEX ')'                           { $$ = oper2(MATCH, $3, oper1(REGEX, $5)); }
	| /*  76 */ TK_MATCH '(' expr ',' expr ')'                               { $$ = oper2(MATCH, $3, $5); }
	| /*  77 */ TK_SUB '(' TK_REGEX ',' expr ')'                             { $$ = oper2(SUB, oper1(REGEX, $3), $5); }
	| /*  78 */ TK_SUB '(' TK_REGEX ',' expr ',' expr ')'                    { $$ = oper3(SUB, oper1(REGEX, $3), $5, $7); }
	| /*  79 */ TK_SUB '(' expr ',' expr ')'                                 { $$ = oper2(SUB, $3, $5); }
	| /*  80 */ TK_SUB '(' expr ',' expr ',' expr ')'                        { $$ = oper3(SUB, $3, $5, $7); }
	| /*  81 */ TK_GSUB '(' TK_REGEX ',' expr ')'                            { $$ = oper2(GSUB, oper1(REGEX, $3), $5); }
	| /*  82 */ TK_GSUB '(' TK_REGEX ',' expr ',' expr ')'                   { $$ = oper3(GSUB, oper1(REGEX, $3), $5, $7); }
	| /*  83 */ TK_GSUB '(' expr ',' expr ')'                                { $$ = oper2(GSUB, $3, $5); }
	| /*  84 */ TK_GSUB '(' expr ',' expr ',' expr ')'                       { $$ = oper3(GSUB, $3, $5, $7); }
	;

variable
	: /*  85 */ TK_VAR                                                       { $$ = oper1(VAR, $1); }
	| /*  86 */ TK_VAR '[' cond_list ']'                                     { $$ = oper2(VAR, aryrefarg($1), $3); }
	| /*  87 */ TK_FIELD                                                     { $$ = oper1(FLD, $1); }
	| /*  88 */ TK_SVFIELD                                                   { $$ = oper1(VFLD, oper1(VAR, $1)); }
	| /*  89 */ TK_VFIELD term                                               { $$ = oper1(VFLD, $2); }
	;

/* inside brackets and a call's parentheses an item can be any condition */
cond_list
	: cond                                                               { $$ = $1; }
	| cond_list ',' maybe cond                                           { $$ = oper3(COMMA, $1, $3, $4); }
	| %empty                                                             { $$ = 0; }
	;

expr_list
	: /*  90 */ expr                                                         { $$ = $1; }
	| /*  91 */ clist                                                        { $$ = $1; }
	| /*  92 */ %empty                                                       { $$ = 0; }
	;

clist
	: /*  93 */ expr ',' maybe expr                                          { $$ = oper3(COMMA, $1, $3, $4); }
	| /*  94 */ clist ',' maybe expr                                         { $$ = oper3(COMMA, $1, $3, $4); }
	| /*  95 */ '(' clist ')'                                                { $$ = $2; }
	;

junk
	: /*  96 */ junk hunksep                                                 { $$ = oper2(JUNK, $1, $2); }
	| /*  97 */ %empty                                                       { $$ = 0; }
	;

hunksep
	: /*  98 */ ';'                                                          { $$ = oper2(JUNK, oper0(SEMICOLON), oper0(NEWLINE)); }
	| /*  99 */ TK_SEMINEW                                                   { $$ = oper2(JUNK, oper0(SEMICOLON), oper0(NEWLINE)); }
	| /* 100 */ TK_NEWLINE                                                   { $$ = oper0(NEWLINE); }
	| /* 101 */ TK_COMMENT                                                   { $$ = oper1(COMMENT, $1); }
	;

maybe
	: /* 102 */ maybe nlstuff                                                { $$ = oper2(JUNK, $1, $2); }
	| /* 103 */ %empty                                                       { $$ = 0; }
	;

nlstuff
	: /* 104 */ TK_NEWLINE                                                   { $$ = oper0(NEWLINE); }
	| /* 105 */ TK_COMMENT                                                   { $$ = oper1(COMMENT, $1); }
	;

separator
	: /* 106 */ ';' maybe                                                    { $$ = oper2(JUNK, oper0(SEMICOLON), $2); }
	| /* 107 */ TK_SEMINEW maybe                                             { $$ = oper2(JUNK, oper0(SNEWLINE), $2); }
	| /* 108 */ TK_NEWLINE maybe                                             { $$ = oper2(JUNK, oper0(SNEWLINE), $2); }
	| /* 109 */ TK_COMMENT maybe                                             { $$ = oper2(JUNK, oper1(SCOMMENT, $1), $2); }
	;

states
	: /* 110 */ states statement                                             { $$ = oper2(STATES, $1, $2); }
	| /* 111 */ %empty                                                       { $$ = 0; }
	;

statement
	: /* 112 */ simple separator maybe                                       { $$ = oper2(JUNK, oper2(STATE, $1, $2), $3); }
	| /* 113 */ ';' maybe                                                    { $$ = oper2(STATE, 0, oper2(JUNK, oper0(SEMICOLON), $2)); }
	| /* 114 */ TK_SEMINEW maybe                                             { $$ = oper2(STATE, 0, oper2(JUNK, oper0(SNEWLINE), $2)); }
	| /* 115 */ compound                                                     { $$ = $1; }
	;

simpnull
	: /* 116 */ simple                                                       { $$ = $1; }
	| /* 117 */ %empty                                                       { $$ = 0; }
	;

simple
	: /* 118 */ expr                                                         { $$ = $1; }
	| /* 119 */ TK_PRINT expr_list redir expr                                { $$ = oper3(PRINT, $2, $3, $4); do_opens = saw_OFS = saw_ORS = 1; if (!$2) need_entire = 1; S_fancy($4); }
	| /* 120 */ TK_PRINT expr_list                                           { $$ = oper1(PRINT, $2); saw_OFS = saw_ORS = 1; if (!$2) need_entire = 1; }
	| /* 121 */ TK_PRINTF expr_list redir expr                               { $$ = oper3(PRINTF, $2, $3, $4); do_opens = 1; if (!$2) need_entire = 1; S_fancy($4); }
	| /* 122 */ TK_PRINTF expr_list                                          { $$ = oper1(PRINTF, $2); if (!$2) need_entire = 1; }
	| /* 123 */ TK_BREAK                                                     { $$ = oper0(BREAK); }
	| /* 124 */ TK_NEXT                                                      { $$ = oper0(NEXT); }
	| /* 125 */ TK_EXIT                                                      { $$ = oper0(EXIT); }
	| /* 126 */ TK_EXIT expr                                                 { $$ = oper1(EXIT, $2); }
	| /* 127 */ TK_CONTINUE                                                  { $$ = oper0(CONTINUE); }
	| /* 128 */ TK_RET                                                       { $$ = oper0(RETURN); }
	| /* 129 */ TK_RET cond                                                  { $$ = oper1(RETURN, $2); }
	| /* 130 */ TK_DELETE TK_VAR '[' expr_list ']'                           { $$ = oper2(DELETE, aryrefarg($2), $4); }
	/* the whole array */
	|           TK_DELETE TK_VAR                                             { $$ = oper1(DELETE, aryrefarg($2)); }
	;

/* a ";" of a for head, with line breaks after it (their comments are
   dropped) */
forsep
	: ';' maybe                                                          { $$ = 0; }
	| TK_SEMINEW maybe                                                   { $$ = 0; }
	;

redir
	: /* 131 */ '>'                                                          { $$ = oper1(REDIR, string(u">", 1)); }
	| /* 132 */ TK_GRGR                                                      { $$ = oper1(REDIR, string(u">>", 2)); }
	| /* 133 */ '|'                                                          { $$ = oper1(REDIR, string(u"|", 1)); }
	;

compound
	: /* 134 */ TK_IF '(' cond ')' maybe statement                           { $$ = oper2(IF, $3, bl($6, $5)); }
	| /* 135 */ TK_IF '(' cond ')' maybe statement TK_ELSE maybe statement   { $$ = oper3(IF, $3, bl($6, $5), bl($9, $8)); }
	| /* 136 */ TK_WHILE '(' cond ')' maybe statement                        { $$ = oper2(WHILE, $3, bl($6, $5)); }
	/* the line breaks after the condition end the statement */
	| /* 137 */ TK_DO maybe statement TK_WHILE '(' cond ')' maybe            { $$ = oper2(DO, bl($3, $2), $6); }
	| /* 138 */ TK_FOR '(' simpnull forsep cond forsep simpnull ')' maybe statement { $$ = oper4(FOR, $3, $5, $7, bl($10, $9)); }
	| /* 139 */ TK_FOR '(' simpnull forsep forsep simpnull ')' maybe statement { $$ = oper4(FOR, $3, string(u"", 0), $6, bl($9, $8)); }
	| /* 140 */ TK_FOR '(' expr ')' maybe statement                          { $$ = oper2(FORIN, $3, bl($6, $5)); }
	| /* 141 */ '{' maybe states '}' maybe                                   { $$ = oper3(BLOCK, oper2(JUNK, $2, $3), 0, $5); }
	;

%%
