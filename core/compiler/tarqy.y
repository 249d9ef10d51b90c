/* The grammar of the language: 213 rules over 93 terminals and 65
 * nonterminals, LALR(1) with precedence levels settling the expression
 * ambiguities.
 *
 * This file is the one source of the token codes and of the parser tables.
 * At build time tools/gen_parser_tables.py runs bison on it and extracts
 * the packed tables, the value kind of every symbol (from the <tag> of its
 * %token or %type line) and the rule actions; the generated skeleton itself
 * is thrown away, since the driver is Tarq_yyparse in tarqy.cpp.  The same
 * script writes the token codes (the %token lines below) into
 * tarq/tokens.h for the lexer.
 *
 * Value tags, one machine word each (token_value in tarq/parser.h):
 *   tkval  integer value given by the lexer (a line, an op type, a flag)
 *   ival   integer computed by an action, and the marker tokens the lexer
 *          never produces; pointer-wide so a mid-rule value never truncates
 *   opval  an op tree owned by the parse stack (freed when a parse is
 *          abandoned)
 *   pval   an allocated string (labels)
 *
 * Rule actions, when a rule has one, are C++ run by the driver with
 * `parser` (the parser_state being parsed) in scope; $k and $$ work as
 * usual.  Rules without an action take the value of their first symbol.
 * The comment after each rule is its rule number, which the tables and
 * the tree builder use. */

%union { I32 tkval; IV ival; OP *opval; char *pval; }

/* Every shift/reduce conflict is meant to shift: a comma list keeps
 * extending, a list operator takes the whole list, a scalar used as an
 * indirect object takes a following subscript, a method call without
 * parentheses takes a following '(' as its arguments. */
%expect 59

/* One-character terminals. */
%token <tkval> '{' '}' '[' ']' '-' '+' '$' '@' '%' '*' '&' ';' ',' '?' ':' '!' '~' ')' '('

/* Named terminals, with the codes the lexer returns.  TOK_PREC_LOWEST,
 * TOK_LOW_DEFINED_OR, TOK_UNARY_MINUS_PREC and TOK_NULL_DECL are never
 * produced: they exist for the precedence levels and the tables. */
%token <opval> TOK_BAREWORD 258
%token <opval> TOK_METHOD_NAME 259
%token <opval> TOK_METHOD_CALL_PAREN 260
%token <opval> TOK_TERM 261
%token <opval> TOK_PATTERN_OP 262
%token <opval> TOK_LEXICAL_VAR 263
%token <opval> TOK_NULLARY_SUB 264
%token <opval> TOK_UNARY_SUB 265
%token <opval> TOK_BLOCK_LIST_SUB 266
%token <opval> TOK_PLUGIN_EXPR 267
%token <opval> TOK_PLUGIN_STMT 268
%token <pval> TOK_LABEL 269
%token <tkval> TOK_FORMAT 270
%token <tkval> TOK_SUB 271
%token <tkval> TOK_ANON_SUB 272
%token <tkval> TOK_PACKAGE 273
%token <tkval> TOK_USE 274
%token <tkval> TOK_WHILE 275
%token <tkval> TOK_UNTIL 276
%token <tkval> TOK_IF 277
%token <tkval> TOK_UNLESS 278
%token <tkval> TOK_ELSE 279
%token <tkval> TOK_ELSIF 280
%token <tkval> TOK_CONTINUE 281
%token <tkval> TOK_FOR 282
%token <tkval> TOK_GIVEN 283
%token <tkval> TOK_WHEN 284
%token <tkval> TOK_DEFAULT 285
%token <tkval> TOK_LOOP_CONTROL 286
%token <tkval> TOK_RANGE 287
%token <tkval> TOK_ELLIPSIS 288
%token <tkval> TOK_FUNC_NOARGS 289
%token <tkval> TOK_UNARY_PAREN 290
%token <tkval> TOK_LIST_PAREN 291
%token <tkval> TOK_NAMED_UNARY 292
%token <tkval> TOK_LIST_OPERATOR 293
%token <tkval> TOK_RELATIONAL 294
%token <tkval> TOK_EQUALITY 295
%token <tkval> TOK_MULTIPLICATIVE 296
%token <tkval> TOK_ADDITIVE 297
%token <tkval> TOK_LAST_INDEX 298
%token <tkval> TOK_DO 299
%token <tkval> TOK_ANON_HASH_OPEN 300
%token <tkval> TOK_BARE_CALL 301
%token <tkval> TOK_LOCAL 302
%token <tkval> TOK_MY 303
%token <tkval> TOK_MY_SUB 304
%token <tkval> TOK_REQUIRE 305
%token <tkval> TOK_ATTR_COLON 306
%token <ival> TOK_PREC_LOWEST 307
%token <ival> TOK_LOW_DEFINED_OR 308
%token <tkval> TOK_LOW_OR 309
%token <tkval> TOK_LOW_AND 310
%token <tkval> TOK_LOW_NOT 311
%token <tkval> TOK_ASSIGN 312
%token <tkval> TOK_DEFINED_OR 313
%token <tkval> TOK_LOGICAL_OR 314
%token <tkval> TOK_LOGICAL_AND 315
%token <tkval> TOK_BIT_OR 316
%token <tkval> TOK_BIT_AND 317
%token <tkval> TOK_SHIFT 318
%token <tkval> TOK_BIND 319
%token <tkval> TOK_TAKE_REF 320
%token <ival> TOK_UNARY_MINUS_PREC 321
%token <tkval> TOK_POWER 322
%token <tkval> TOK_POST_DEC 323
%token <tkval> TOK_POST_INC 324
%token <tkval> TOK_PRE_DEC 325
%token <tkval> TOK_PRE_INC 326
%token <tkval> TOK_ARROW 327
%token <ival> TOK_NULL_DECL 328

/* Precedence levels, lowest first.  A rule takes the level of its last
 * terminal unless it names one with %prec. */
%left TOK_LOW_OR TOK_LOW_DEFINED_OR
%left TOK_LOW_AND
%right TOK_ASSIGN
%right '?' ':'
%nonassoc TOK_RANGE
%left TOK_LOGICAL_OR TOK_DEFINED_OR
%left TOK_LOGICAL_AND
%left TOK_BIT_OR
%left TOK_BIT_AND
%nonassoc TOK_EQUALITY
%nonassoc TOK_RELATIONAL
%nonassoc TOK_NAMED_UNARY TOK_UNARY_SUB TOK_REQUIRE
%left TOK_SHIFT
%left TOK_ADDITIVE
%left TOK_MULTIPLICATIVE
%left TOK_BIND
%right '!' '~' TOK_UNARY_MINUS_PREC TOK_TAKE_REF
%right TOK_POWER
%nonassoc TOK_PRE_INC TOK_PRE_DEC TOK_POST_INC TOK_POST_DEC
%left TOK_ARROW

/* Value kinds of the nonterminals. */
%type <ival> program
%type <opval> brace_block
%type <ival> scope_start
%type <ival> topic_slot
%type <ival> program_start
%type <opval> body_block
%type <ival> body_scope_start
%type <opval> statement_list
%type <opval> statement
%type <opval> simple_statement
%type <opval> else_part
%type <opval> if_statement
%type <opval> when_statement
%type <opval> continue_part
%type <opval> loop_statement
%type <opval> given_statement
%type <ival> lexicals_pending
%type <opval> optional_simple
%type <opval> loop_condition
%type <opval> inverted_condition
%type <opval> intro_expr
%type <opval> intro_optional
%type <opval> intro_inverted
%type <pval> optional_label
%type <opval> declaration
%type <opval> placeholder_declaration
%type <opval> format_declaration
%type <opval> format_name
%type <opval> lexical_routine_declaration
%type <opval> routine_declaration
%type <ival> sub_start
%type <ival> anon_sub_start
%type <ival> format_start
%type <opval> sub_name
%type <opval> prototype_part
%type <opval> routine_attributes
%type <opval> var_attributes
%type <opval> routine_body
%type <opval> package_declaration
%type <opval> use_declaration
%type <ival> use_begin_mark
%type <opval> expression
%type <opval> comma_list
%type <opval> list_call
%type <opval> block_sub_value
%type <opval> method_name
%type <opval> subscript_term
%type <opval> infix_term
%type <opval> unary_term
%type <opval> anon_constructor
%type <opval> do_term
%type <opval> operand
%type <opval> declared_term
%type <opval> declared_vars
%type <opval> optional_list
%type <opval> call_args
%type <opval> loop_variable
%type <opval> amp_sub
%type <opval> scalar_var
%type <opval> array_var
%type <opval> hash_var
%type <opval> last_index_var
%type <opval> glob_var
%type <opval> indirect_object

%start program

%%

program
	: program_start statement_list /* 2 */
		{ Tarq_newPROG(Tarq_block_end($1, $2)); $$ = $1; }
	;
brace_block
	: '{' scope_start statement_list '}' /* 3 */
		{ if (parser->statement_line > (U32)$1) parser->statement_line = (U32)$1; $$ = Tarq_block_end($2, $3); }
	;
scope_start
	: %empty /* 4 */
		{ $$ = Tarq_block_start(1); }
	;
topic_slot
	: %empty /* 5 */
		{ $$ = (IV)Tarq_allocmy("$_", 2, 0); }
	;
program_start
	: %empty /* 6 */
		{ parser->expect = EXPECT_STATEMENT; $$ = Tarq_block_start(1); }
	;
body_block
	: '{' body_scope_start statement_list '}' /* 7 */
		{ if (parser->statement_line > (U32)$1) parser->statement_line = (U32)$1; $$ = Tarq_block_end($2, $3); }
	;
body_scope_start
	: %empty /* 8 */
		{ $$ = Tarq_block_start(0); }
	;
statement_list
	: %empty /* 9 */
		{ $$ = NULL; }
	| statement_list declaration /* 10 */
		{ $$ = $1; if ($2) Tarq_op_free($2); }
	| statement_list statement /* 11 */
		{ $$ = Tarq_append_list(OP_LINESEQ, $1, $2); TQ_pad_reset_pending = true; if ($1 && $2) TQ_hints |= TQ_HINT_BLOCK_SCOPE; }
	;
statement
	: optional_label if_statement /* 12 */
		{ $$ = Tarq_newSTATEOP(0, $1, $2); }
	| loop_statement /* 13 */
		{ $$ = $1; }
	| given_statement /* 14 */
		{ $$ = $1; }
	| optional_label when_statement /* 15 */
		{ $$ = Tarq_newSTATEOP(0, $1, $2); }
	| optional_label ';' /* 16 */
		{ if ($1) { $$ = Tarq_newSTATEOP(0, $1, Tarq_newOP(OP_NULL, 0)); } else { $$ = NULL; parser->statement_line = TQ_NOLINE; } parser->expect = EXPECT_STATEMENT; }
	| optional_label simple_statement ';' /* 17 */
		{ $$ = Tarq_newSTATEOP(0, $1, $2); parser->expect = EXPECT_STATEMENT; }
	| optional_label TOK_PLUGIN_STMT /* 18 */
		{ $$ = Tarq_newSTATEOP(0, $1, $2); }
	;
simple_statement
	: error /* 19 */
		{ $$ = NULL; }
	| expression /* 20 */
		{ $$ = $1; }
	| expression TOK_IF expression /* 21 */
		{ $$ = Tarq_newLOGOP(OP_AND, 0, $3, $1); }
	| expression TOK_UNLESS expression /* 22 */
		{ $$ = Tarq_newLOGOP(OP_OR, 0, $3, $1); }
	| expression TOK_WHILE expression /* 23 */
		{ $$ = Tarq_newLOOPOP(OPf_PARENS, 1, Tarq_scalar($3), $1); }
	| expression TOK_UNTIL inverted_condition /* 24 */
		{ $$ = Tarq_newLOOPOP(OPf_PARENS, 1, $3, $1); }
	| expression TOK_FOR expression /* 25 */
		{ $$ = Tarq_newFOROP(0, NULL, $2, NULL, $3, $1, NULL); }
	| expression TOK_WHEN expression /* 26 */
		{ $$ = Tarq_newWHENOP($3, Tarq_scope($1)); }
	;
else_part
	: %empty /* 27 */
		{ $$ = NULL; }
	| TOK_ELSE body_block /* 28 */
		{ if ($2) $2->flags |= OPf_PARENS; $$ = Tarq_scope($2); }
	| TOK_ELSIF '(' intro_expr ')' body_block else_part /* 29 */
		{ parser->statement_line = (U32)$1; $$ = Tarq_newCONDOP(0, Tarq_newSTATEOP(OPf_SPECIAL, NULL, $3), Tarq_scope($5), $6); TQ_hints |= TQ_HINT_BLOCK_SCOPE; }
	;
if_statement
	: TOK_IF '(' scope_start intro_expr ')' body_block else_part /* 30 */
		{ parser->statement_line = (U32)$1; $$ = Tarq_block_end($3, Tarq_newCONDOP(0, $4, Tarq_scope($6), $7)); }
	| TOK_UNLESS '(' scope_start intro_inverted ')' body_block else_part /* 31 */
		{ parser->statement_line = (U32)$1; $$ = Tarq_block_end($3, Tarq_newCONDOP(0, $4, Tarq_scope($6), $7)); }
	;
when_statement
	: TOK_WHEN '(' scope_start intro_expr ')' body_block /* 32 */
		{ $$ = Tarq_block_end($3, Tarq_newWHENOP($4, Tarq_scope($6))); }
	| TOK_DEFAULT brace_block /* 33 */
		{ $$ = Tarq_newWHENOP(NULL, Tarq_scope($2)); }
	;
continue_part
	: %empty /* 34 */
		{ $$ = NULL; }
	| TOK_CONTINUE brace_block /* 35 */
		{ $$ = Tarq_scope($2); }
	;
loop_statement
	: optional_label TOK_WHILE '(' scope_start loop_condition ')' lexicals_pending body_block continue_part /* 36 */
		{ parser->statement_line = (U32)$2; $$ = Tarq_block_end($4, Tarq_newSTATEOP(0, $1, Tarq_newWHILEOP(0, 1, NULL, $2, $5, $8, $9, $7))); }
	| optional_label TOK_UNTIL '(' scope_start inverted_condition ')' lexicals_pending body_block continue_part /* 37 */
		{ parser->statement_line = (U32)$2; $$ = Tarq_block_end($4, Tarq_newSTATEOP(0, $1, Tarq_newWHILEOP(0, 1, NULL, $2, $5, $8, $9, $7))); }
	| optional_label TOK_FOR TOK_MY scope_start loop_variable '(' intro_expr ')' body_block continue_part /* 38 */
		{ $$ = Tarq_block_end($4, Tarq_newFOROP(0, $1, $2, $5, $7, $9, $10)); }
	| optional_label TOK_FOR scalar_var '(' scope_start intro_expr ')' body_block continue_part /* 39 */
		{ $$ = Tarq_block_end($5, Tarq_newFOROP(0, $1, $2, Tarq_mod($3, OP_ENTERLOOP), $6, $8, $9)); }
	| optional_label TOK_FOR '(' scope_start intro_expr ')' body_block continue_part /* 40 */
		{ $$ = Tarq_block_end($4, Tarq_newFOROP(0, $1, $2, NULL, $5, $7, $8)); }
	| optional_label TOK_FOR '(' scope_start intro_optional ';' loop_condition ';' lexicals_pending intro_optional ')' body_block /* 41 */
		{ parser->statement_line = (U32)$2; char *label_copy = $5 && $1 ? Tarq_savepv($1) : NULL; OP *loop = Tarq_newSTATEOP(0, $1, Tarq_newWHILEOP(0, 1, NULL, $2, Tarq_scalar($7), $12, $10, $9)); if ($5) loop = Tarq_append_elem(OP_LINESEQ, Tarq_newSTATEOP(0, label_copy, $5), loop); $$ = Tarq_block_end($4, loop); }
	| optional_label brace_block continue_part /* 42 */
		{ $$ = Tarq_newSTATEOP(0, $1, Tarq_newWHILEOP(0, 1, NULL, -1, NULL, $2, $3, 0)); }
	;
given_statement
	: optional_label TOK_GIVEN '(' scope_start topic_slot intro_expr ')' body_block /* 43 */
		{ parser->statement_line = (U32)$2; $$ = Tarq_block_end($4, Tarq_newSTATEOP(0, $1, Tarq_newGIVENOP($6, Tarq_scope($8), (PADOFFSET)$5))); }
	;
lexicals_pending
	: %empty /* 44 */
		{ $$ = TQ_min_intro_pending && TQ_max_intro_pending >= TQ_min_intro_pending; Tarq_intro_my(); }
	;
optional_simple
	: %empty /* 45 */
		{ $$ = NULL; }
	| simple_statement /* 46 */
		{ $$ = $1; }
	;
loop_condition
	: %empty /* 47 */
		{ $$ = Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1)); }
	| expression /* 48 */
		{ $$ = $1; }
	;
inverted_condition
	: expression /* 49 */
		{ $$ = Tarq_invert(Tarq_scalar($1)); }
	;
intro_expr
	: expression /* 50 */
		{ $$ = $1; Tarq_intro_my(); }
	;
intro_optional
	: optional_simple /* 51 */
		{ $$ = $1; Tarq_intro_my(); }
	;
intro_inverted
	: inverted_condition /* 52 */
		{ $$ = $1; Tarq_intro_my(); }
	;
optional_label
	: %empty /* 53 */
		{ $$ = NULL; }
	| TOK_LABEL /* 54 */
		{ $$ = $1; }
	;
declaration
	: format_declaration /* 55 */
		{ $$ = $1; }
	| routine_declaration /* 56 */
		{ $$ = $1; }
	| lexical_routine_declaration /* 57 */
		{ $$ = $1; }
	| package_declaration /* 58 */
		{ $$ = $1; }
	| use_declaration /* 59 */
		{ $$ = $1; }
	| placeholder_declaration /* 60 */
		{ $$ = $1; }
	;
placeholder_declaration
	: TOK_NULL_DECL /* 61 */
		{ $$ = Tarq_newOP(OP_NULL, 0); }
	;
format_declaration
	: TOK_FORMAT format_start format_name brace_block /* 62 */
		{ CV *fcv = TQ_compcv; SvREFCNT_inc_simple_void((SV *)fcv); Tarq_newFORM($2, $3, $4); $$ = NULL; if (CvOUTSIDE(fcv) && !CvUNIQUE(CvOUTSIDE(fcv))) { SvREFCNT_inc_simple_void((SV *)fcv); Tarq_pad_add_anon((SV *)fcv, OP_NULL); } }
	;
format_name
	: TOK_BAREWORD /* 63 */
		{ $$ = $1; }
	| %empty /* 64 */
		{ $$ = NULL; }
	;
lexical_routine_declaration
	: TOK_MY_SUB sub_start sub_name prototype_part routine_attributes routine_body /* 65 */
		{ SvREFCNT_inc_simple_void((SV *)TQ_compcv); Tarq_newMYSUB($2, $3, $4, $5, $6); $$ = NULL; }
	;
routine_declaration
	: TOK_SUB sub_start sub_name prototype_part routine_attributes routine_body /* 66 */
		{ SvREFCNT_inc_simple_void((SV *)TQ_compcv); Tarq_newATTRSUB($2, $3, $4, $5, $6); $$ = NULL; }
	;
sub_start
	: %empty /* 67 */
		{ $$ = Tarq_start_subparse(0, 0); SAVEFREESV(TQ_compcv); }
	;
anon_sub_start
	: %empty /* 68 */
		{ $$ = Tarq_start_subparse(0, CVf_ANON); SAVEFREESV(TQ_compcv); }
	;
format_start
	: %empty /* 69 */
		{ $$ = Tarq_start_subparse(1, 0); SAVEFREESV(TQ_compcv); }
	;
sub_name
	: TOK_BAREWORD /* 70 */
		{ S_mark_special_sub($1); $$ = $1; }
	;
prototype_part
	: %empty /* 71 */
		{ $$ = NULL; }
	| TOK_TERM /* 72 */
		{ $$ = $1; }
	;
routine_attributes
	: %empty /* 73 */
		{ $$ = NULL; }
	| TOK_ATTR_COLON TOK_TERM /* 74 */
		{ $$ = $2; }
	| TOK_ATTR_COLON /* 75 */
		{ $$ = NULL; }
	;
var_attributes
	: TOK_ATTR_COLON TOK_TERM /* 76 */
		{ $$ = $2; }
	| TOK_ATTR_COLON /* 77 */
		{ $$ = NULL; }
	;
routine_body
	: brace_block /* 78 */
		{ $$ = $1; }
	| ';' /* 79 */
		{ $$ = NULL; parser->expect = EXPECT_STATEMENT; }
	;
package_declaration
	: TOK_PACKAGE TOK_BAREWORD TOK_BAREWORD ';' /* 80 */
		{ Tarq_package($3); if ($2) Tarq_package_version($2); $$ = NULL; }
	;
use_begin_mark
	: %empty /* 81 */
		{ S_mark_compcv_special(); $$ = 0; }
	;
use_declaration
	: TOK_USE sub_start use_begin_mark TOK_BAREWORD TOK_BAREWORD optional_list ';' /* 82 */
		{ SvREFCNT_inc_simple_void((SV *)TQ_compcv); Tarq_utilize($1, $2, $4, $5, $6); $$ = NULL; }
	;
expression
	: expression TOK_LOW_AND expression /* 83 */
		{ $$ = Tarq_newLOGOP(OP_AND, 0, $1, $3); }
	| expression TOK_LOW_OR expression /* 84 */
		{ $$ = Tarq_newLOGOP($2, 0, $1, $3); }
	| expression TOK_LOW_DEFINED_OR expression /* 85 */
		{ $$ = Tarq_newLOGOP(OP_DOR, 0, $1, $3); }
	| comma_list /* 86 */
		{ $$ = $1; }
	;
comma_list
	: comma_list ',' /* 87 */
		{ $$ = $1; }
	| comma_list ',' operand /* 88 */
		{ $$ = Tarq_append_elem(OP_LIST, $1, $3); }
	| operand /* 89 */
		{ $$ = $1; }
	;
list_call
	: TOK_LIST_OPERATOR indirect_object comma_list /* 90 */
		{ $$ = Tarq_convert($1, OPf_STACKED, Tarq_prepend_elem(OP_LIST, Tarq_newGVREF($1, $2), $3)); }
	| TOK_LIST_PAREN '(' indirect_object expression ')' /* 91 */
		{ $$ = Tarq_convert($1, OPf_STACKED, Tarq_prepend_elem(OP_LIST, Tarq_newGVREF($1, $3), $4)); }
	| operand TOK_ARROW method_name '(' call_args ')' /* 92 */
		{ $$ = Tarq_convert(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, Tarq_prepend_elem(OP_LIST, Tarq_scalar($1), $5), Tarq_newUNOP(OP_METHOD, 0, $3))); }
	| operand TOK_ARROW method_name /* 93 */
		{ $$ = Tarq_convert(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, Tarq_scalar($1), Tarq_newUNOP(OP_METHOD, 0, $3))); }
	| TOK_METHOD_NAME indirect_object optional_list /* 94 */
		{ $$ = Tarq_convert(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, Tarq_prepend_elem(OP_LIST, $2, $3), Tarq_newUNOP(OP_METHOD, 0, $1))); }
	| TOK_METHOD_CALL_PAREN indirect_object '(' call_args ')' /* 95 */
		{ $$ = Tarq_convert(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, Tarq_prepend_elem(OP_LIST, $2, $4), Tarq_newUNOP(OP_METHOD, 0, $1))); }
	| TOK_LIST_OPERATOR optional_list /* 96 */
		{ $$ = Tarq_convert($1, 0, $2); }
	| TOK_LIST_PAREN '(' call_args ')' /* 97 */
		{ $$ = Tarq_convert($1, 0, $3); }
	;
block_sub_value
	: %empty /* 98 */
		{ SvREFCNT_inc_simple_void((SV *)TQ_compcv); $$ = Tarq_newANONATTRSUB($<ival>-1, NULL, NULL, $<opval>0); $<opval>0 = NULL; /* the sub owns the block now, also when the parse is abandoned */ }
	;
list_call
	: TOK_BLOCK_LIST_SUB anon_sub_start brace_block block_sub_value optional_list /* 99 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, Tarq_prepend_elem(OP_LIST, $4, $5), $1)); }
	;
method_name
	: TOK_METHOD_NAME /* 100 */
		{ $$ = $1; }
	| scalar_var /* 101 */
		{ $$ = $1; }
	;
subscript_term
	: glob_var '{' expression ';' '}' /* 102 */
		{ $$ = Tarq_newBINOP(OP_GELEM, 0, $1, Tarq_scalar($3)); parser->expect = EXPECT_OPERATOR; }
	| scalar_var '[' expression ']' /* 103 */
		{ $$ = Tarq_newBINOP(OP_AELEM, 0, Tarq_oopsAV($1), Tarq_scalar($3)); }
	| operand TOK_ARROW '[' expression ']' /* 104 */
		{ $$ = Tarq_newBINOP(OP_AELEM, 0, Tarq_doref(Tarq_newAVREF($1), OP_RV2AV, 1), Tarq_scalar($4)); }
	| subscript_term '[' expression ']' /* 105 */
		{ $$ = Tarq_newBINOP(OP_AELEM, 0, Tarq_doref(Tarq_newAVREF($1), OP_RV2AV, 1), Tarq_scalar($3)); }
	| scalar_var '{' expression ';' '}' /* 106 */
		{ $$ = Tarq_newBINOP(OP_HELEM, 0, Tarq_oopsHV($1), Tarq_jmaybe($3)); parser->expect = EXPECT_OPERATOR; }
	| operand TOK_ARROW '{' expression ';' '}' /* 107 */
		{ $$ = Tarq_newBINOP(OP_HELEM, 0, Tarq_doref(Tarq_newHVREF($1), OP_RV2HV, 1), Tarq_jmaybe($4)); parser->expect = EXPECT_OPERATOR; }
	| subscript_term '{' expression ';' '}' /* 108 */
		{ $$ = Tarq_newBINOP(OP_HELEM, 0, Tarq_doref(Tarq_newHVREF($1), OP_RV2HV, 1), Tarq_jmaybe($3)); parser->expect = EXPECT_OPERATOR; }
	| operand TOK_ARROW '(' ')' /* 109 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_newCVREF(0, Tarq_scalar($1))); }
	| operand TOK_ARROW '(' expression ')' /* 110 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, $4, Tarq_newCVREF(0, Tarq_scalar($1)))); }
	| subscript_term '(' expression ')' /* 111 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, $3, Tarq_newCVREF(0, Tarq_scalar($1)))); }
	| subscript_term '(' ')' /* 112 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_newCVREF(0, Tarq_scalar($1))); }
	| '(' expression ')' '[' expression ']' /* 113 */
		{ $$ = Tarq_newSLICEOP(0, $5, $2); }
	| '(' ')' '[' expression ']' /* 114 */
		{ $$ = Tarq_newSLICEOP(0, $4, NULL); }
	;
infix_term
	: operand TOK_ASSIGN operand /* 115 */
		{ $$ = Tarq_newASSIGNOP(OPf_STACKED, $1, $2, $3); }
	| operand TOK_POWER operand /* 116 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_MULTIPLICATIVE operand /* 117 */
		{ $$ = Tarq_newBINOP($2, 0, $2 == OP_REPEAT ? $1 : Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_ADDITIVE operand /* 118 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_SHIFT operand /* 119 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_RELATIONAL operand /* 120 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_EQUALITY operand /* 121 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_BIT_AND operand /* 122 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_BIT_OR operand /* 123 */
		{ $$ = Tarq_newBINOP($2, 0, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_RANGE operand /* 124 */
		{ $$ = Tarq_newRANGE($2, Tarq_scalar($1), Tarq_scalar($3)); }
	| operand TOK_LOGICAL_AND operand /* 125 */
		{ $$ = Tarq_newLOGOP(OP_AND, 0, $1, $3); }
	| operand TOK_LOGICAL_OR operand /* 126 */
		{ $$ = Tarq_newLOGOP(OP_OR, 0, $1, $3); }
	| operand TOK_DEFINED_OR operand /* 127 */
		{ $$ = Tarq_newLOGOP(OP_DOR, 0, $1, $3); }
	| operand TOK_BIND operand /* 128 */
		{ $$ = Tarq_bind_match($2, $1, $3); }
	;
unary_term
	: '-' operand %prec TOK_UNARY_MINUS_PREC /* 129 */
		{ $$ = Tarq_newUNOP(OP_NEGATE, 0, Tarq_scalar($2)); }
	| '+' operand %prec TOK_UNARY_MINUS_PREC /* 130 */
		{ $$ = $2; }
	| '!' operand /* 131 */
		{ $$ = Tarq_newUNOP(OP_NOT, 0, Tarq_scalar($2)); }
	| '~' operand /* 132 */
		{ $$ = Tarq_newUNOP(OP_COMPLEMENT, 0, Tarq_scalar($2)); }
	| operand TOK_POST_INC /* 133 */
		{ $$ = Tarq_newUNOP(OP_POSTINC, 0, Tarq_mod(Tarq_scalar($1), OP_POSTINC)); }
	| operand TOK_POST_DEC /* 134 */
		{ $$ = Tarq_newUNOP(OP_POSTDEC, 0, Tarq_mod(Tarq_scalar($1), OP_POSTDEC)); }
	| TOK_PRE_INC operand /* 135 */
		{ $$ = Tarq_newUNOP(OP_PREINC, 0, Tarq_mod(Tarq_scalar($2), OP_PREINC)); }
	| TOK_PRE_DEC operand /* 136 */
		{ $$ = Tarq_newUNOP(OP_PREDEC, 0, Tarq_mod(Tarq_scalar($2), OP_PREDEC)); }
	;
anon_constructor
	: '[' expression ']' /* 137 */
		{ $$ = Tarq_newANONLIST($2); }
	| '[' ']' /* 138 */
		{ $$ = Tarq_newANONLIST(NULL); }
	| TOK_ANON_HASH_OPEN expression ';' '}' /* 139 */
		{ $$ = Tarq_newANONHASH($2); }
	| TOK_ANON_HASH_OPEN ';' '}' /* 140 */
		{ $$ = Tarq_newANONHASH(NULL); }
	| TOK_ANON_SUB anon_sub_start prototype_part routine_attributes brace_block /* 141 */
		{ SvREFCNT_inc_simple_void((SV *)TQ_compcv); $$ = Tarq_newANONATTRSUB($2, $3, $4, $5); }
	;
do_term
	: TOK_DO operand %prec TOK_NAMED_UNARY /* 142 */
		{ $$ = Tarq_dofile($2, $1); }
	| TOK_DO brace_block /* 143 */
		{ $$ = Tarq_newUNOP(OP_NULL, OPf_SPECIAL, Tarq_scope($2)); }
	| TOK_DO TOK_BAREWORD '(' ')' /* 144 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, Tarq_prepend_elem(OP_LIST, Tarq_scalar(Tarq_newCVREF(OPpENTERSUB_AMPER << 8, Tarq_scalar($2))), NULL)); S_warn_do_sub(); }
	| TOK_DO TOK_BAREWORD '(' expression ')' /* 145 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, Tarq_append_elem(OP_LIST, $4, Tarq_scalar(Tarq_newCVREF(OPpENTERSUB_AMPER << 8, Tarq_scalar($2))))); S_warn_do_sub(); }
	| TOK_DO scalar_var '(' ')' /* 146 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, Tarq_prepend_elem(OP_LIST, Tarq_scalar(Tarq_newCVREF(0, Tarq_scalar($2))), NULL)); S_warn_do_sub(); }
	| TOK_DO scalar_var '(' expression ')' /* 147 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_SPECIAL | OPf_STACKED, Tarq_prepend_elem(OP_LIST, $4, Tarq_scalar(Tarq_newCVREF(0, Tarq_scalar($2))))); S_warn_do_sub(); }
	;
operand
	: infix_term /* 148 */
		{ $$ = $1; }
	| unary_term /* 149 */
		{ $$ = $1; }
	| anon_constructor /* 150 */
		{ $$ = $1; }
	| do_term /* 151 */
		{ $$ = $1; }
	| operand '?' operand ':' operand /* 152 */
		{ $$ = Tarq_newCONDOP(0, $1, $3, $5); }
	| TOK_TAKE_REF operand /* 153 */
		{ $$ = Tarq_newUNOP(OP_REFGEN, 0, Tarq_mod($2, OP_REFGEN)); }
	| declared_term /* 154 */
		{ $$ = $1; }
	| TOK_LOCAL operand %prec TOK_NAMED_UNARY /* 155 */
		{ $$ = Tarq_localize($2, $1); }
	| '(' expression ')' /* 156 */
		{ $$ = Tarq_sawparens($2); }
	| '(' ')' /* 157 */
		{ $$ = Tarq_sawparens(Tarq_newNULLLIST()); }
	| scalar_var /* 158 */
		{ $$ = $1; }
	| glob_var /* 159 */
		{ $$ = $1; }
	| hash_var /* 160 */
		{ $$ = $1; }
	| array_var /* 161 */
		{ $$ = $1; }
	| last_index_var /* 162 */
		{ $$ = Tarq_newUNOP(OP_AV2ARYLEN, 0, Tarq_doref($1, OP_AV2ARYLEN, 1)); }
	| subscript_term /* 163 */
		{ $$ = $1; }
	| array_var '[' expression ']' /* 164 */
		{ $$ = Tarq_prepend_elem(OP_ASLICE, Tarq_newOP(OP_PUSHMARK, 0), Tarq_newLISTOP(OP_ASLICE, 0, Tarq_list($3), Tarq_doref($1, OP_ASLICE, 1))); }
	| array_var '{' expression ';' '}' /* 165 */
		{ $$ = Tarq_prepend_elem(OP_HSLICE, Tarq_newOP(OP_PUSHMARK, 0), Tarq_newLISTOP(OP_HSLICE, 0, Tarq_list($3), Tarq_doref(Tarq_oopsHV($1), OP_HSLICE, 1))); parser->expect = EXPECT_OPERATOR; }
	| TOK_TERM /* 166 */
		{ $$ = $1; }
	| amp_sub /* 167 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, 0, Tarq_scalar($1)); }
	| amp_sub '(' ')' /* 168 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_scalar($1)); }
	| amp_sub '(' expression ')' /* 169 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, $3, Tarq_scalar($1))); }
	| TOK_BARE_CALL TOK_BAREWORD optional_list /* 170 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, $3, Tarq_scalar($2))); }
	| TOK_LOOP_CONTROL /* 171 */
		{ $$ = Tarq_newOP($1, OPf_SPECIAL); TQ_hints |= TQ_HINT_BLOCK_SCOPE; }
	| TOK_LOOP_CONTROL operand /* 172 */
		{ $$ = Tarq_newLOOPEX($1, $2); }
	| TOK_LOW_NOT comma_list /* 173 */
		{ $$ = Tarq_newUNOP(OP_NOT, 0, Tarq_scalar($2)); }
	| TOK_NAMED_UNARY /* 174 */
		{ $$ = Tarq_newOP($1, 0); }
	| TOK_NAMED_UNARY brace_block /* 175 */
		{ $$ = Tarq_newUNOP($1, 0, $2); }
	| TOK_NAMED_UNARY operand /* 176 */
		{ $$ = Tarq_newUNOP($1, 0, $2); }
	| TOK_REQUIRE /* 177 */
		{ $$ = Tarq_newOP(OP_REQUIRE, $1 ? OPf_SPECIAL : 0); }
	| TOK_REQUIRE operand /* 178 */
		{ $$ = Tarq_newUNOP(OP_REQUIRE, $1 ? OPf_SPECIAL : 0, $2); }
	| TOK_UNARY_SUB /* 179 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_scalar($1)); }
	| TOK_UNARY_SUB operand /* 180 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_append_elem(OP_LIST, $2, Tarq_scalar($1))); }
	| TOK_FUNC_NOARGS /* 181 */
		{ $$ = Tarq_newOP($1, 0); }
	| TOK_FUNC_NOARGS '(' ')' /* 182 */
		{ $$ = Tarq_newOP($1, 0); }
	| TOK_NULLARY_SUB /* 183 */
		{ $$ = Tarq_newUNOP(OP_ENTERSUB, OPf_STACKED, Tarq_scalar($1)); }
	| TOK_UNARY_PAREN '(' ')' /* 184 */
		{ if ($1 == OP_NOT) $$ = Tarq_newUNOP(OP_NOT, 0, Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(0))); else $$ = Tarq_newOP($1, OPf_SPECIAL); }
	| TOK_UNARY_PAREN '(' expression ')' /* 185 */
		{ $$ = Tarq_newUNOP($1, 0, $3); }
	| TOK_PATTERN_OP '(' comma_list ')' /* 186 */
		{ $$ = Tarq_pmruntime($1, $3, 1); }
	| TOK_BAREWORD /* 187 */
		{ $$ = $1; }
	| list_call /* 188 */
		{ $$ = $1; }
	| TOK_ELLIPSIS /* 189 */
		{ $$ = Tarq_newLISTOP(OP_DIE, 0, Tarq_newOP(OP_PUSHMARK, 0), Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("Unimplemented", 13))); }
	| TOK_PLUGIN_EXPR /* 190 */
		{ $$ = $1; }
	;
declared_term
	: TOK_MY declared_vars var_attributes /* 191 */
		{ $$ = Tarq_my_attrs($2, $3); }
	| TOK_MY declared_vars /* 192 */
		{ $$ = Tarq_localize($2, $1); }
	;
declared_vars
	: '(' expression ')' /* 193 */
		{ $$ = Tarq_sawparens($2); }
	| '(' ')' /* 194 */
		{ $$ = Tarq_sawparens(Tarq_newNULLLIST()); }
	| scalar_var /* 195 */
		{ $$ = $1; }
	| hash_var /* 196 */
		{ $$ = $1; }
	| array_var /* 197 */
		{ $$ = $1; }
	;
optional_list
	: %empty /* 198 */
		{ $$ = NULL; }
	| comma_list /* 199 */
		{ $$ = $1; }
	;
call_args
	: %empty /* 200 */
		{ $$ = NULL; }
	| expression /* 201 */
		{ $$ = $1; }
	| expression ',' /* 202 */
		{ $$ = $1; }
	;
loop_variable
	: scalar_var /* 203 */
		{ parser->declarator = 0; $$ = Tarq_my_attrs($1, NULL); }
	;
amp_sub
	: '&' indirect_object /* 204 */
		{ $$ = Tarq_newCVREF($1, $2); }
	;
scalar_var
	: '$' indirect_object /* 205 */
		{ $$ = Tarq_newSVREF($2); }
	;
array_var
	: '@' indirect_object /* 206 */
		{ $$ = Tarq_newAVREF($2); }
	;
hash_var
	: '%' indirect_object /* 207 */
		{ $$ = Tarq_newHVREF($2); }
	;
last_index_var
	: TOK_LAST_INDEX indirect_object /* 208 */
		{ $$ = Tarq_newAVREF($2); }
	;
glob_var
	: '*' indirect_object /* 209 */
		{ $$ = Tarq_newGVREF(0, $2); }
	;
indirect_object
	: TOK_BAREWORD /* 210 */
		{ $$ = Tarq_scalar($1); }
	| scalar_var /* 211 */
		{ $$ = Tarq_scalar($1); }
	| brace_block /* 212 */
		{ $$ = Tarq_scope($1); }
	| TOK_LEXICAL_VAR /* 213 */
		{ $$ = $1; }
	;

%%
