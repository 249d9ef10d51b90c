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
%type <ival> block_sub_value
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
	;
brace_block
	: '{' scope_start statement_list '}' /* 3 */
	;
scope_start
	: %empty /* 4 */
	;
topic_slot
	: %empty /* 5 */
	;
program_start
	: %empty /* 6 */
	;
body_block
	: '{' body_scope_start statement_list '}' /* 7 */
	;
body_scope_start
	: %empty /* 8 */
	;
statement_list
	: %empty /* 9 */
	| statement_list declaration /* 10 */
	| statement_list statement /* 11 */
	;
statement
	: optional_label if_statement /* 12 */
	| loop_statement /* 13 */
	| given_statement /* 14 */
	| optional_label when_statement /* 15 */
	| optional_label ';' /* 16 */
	| optional_label simple_statement ';' /* 17 */
	| optional_label TOK_PLUGIN_STMT /* 18 */
	;
simple_statement
	: error /* 19 */
	| expression /* 20 */
	| expression TOK_IF expression /* 21 */
	| expression TOK_UNLESS expression /* 22 */
	| expression TOK_WHILE expression /* 23 */
	| expression TOK_UNTIL inverted_condition /* 24 */
	| expression TOK_FOR expression /* 25 */
	| expression TOK_WHEN expression /* 26 */
	;
else_part
	: %empty /* 27 */
	| TOK_ELSE body_block /* 28 */
	| TOK_ELSIF '(' intro_expr ')' body_block else_part /* 29 */
	;
if_statement
	: TOK_IF '(' scope_start intro_expr ')' body_block else_part /* 30 */
	| TOK_UNLESS '(' scope_start intro_inverted ')' body_block else_part /* 31 */
	;
when_statement
	: TOK_WHEN '(' scope_start intro_expr ')' body_block /* 32 */
	| TOK_DEFAULT brace_block /* 33 */
	;
continue_part
	: %empty /* 34 */
	| TOK_CONTINUE brace_block /* 35 */
	;
loop_statement
	: optional_label TOK_WHILE '(' scope_start loop_condition ')' lexicals_pending body_block continue_part /* 36 */
	| optional_label TOK_UNTIL '(' scope_start inverted_condition ')' lexicals_pending body_block continue_part /* 37 */
	| optional_label TOK_FOR TOK_MY scope_start loop_variable '(' intro_expr ')' body_block continue_part /* 38 */
	| optional_label TOK_FOR scalar_var '(' scope_start intro_expr ')' body_block continue_part /* 39 */
	| optional_label TOK_FOR '(' scope_start intro_expr ')' body_block continue_part /* 40 */
	| optional_label TOK_FOR '(' scope_start intro_optional ';' loop_condition ';' lexicals_pending intro_optional ')' body_block /* 41 */
	| optional_label brace_block continue_part /* 42 */
	;
given_statement
	: optional_label TOK_GIVEN '(' scope_start topic_slot intro_expr ')' body_block /* 43 */
	;
lexicals_pending
	: %empty /* 44 */
	;
optional_simple
	: %empty /* 45 */
	| simple_statement /* 46 */
	;
loop_condition
	: %empty /* 47 */
	| expression /* 48 */
	;
inverted_condition
	: expression /* 49 */
	;
intro_expr
	: expression /* 50 */
	;
intro_optional
	: optional_simple /* 51 */
	;
intro_inverted
	: inverted_condition /* 52 */
	;
optional_label
	: %empty /* 53 */
	| TOK_LABEL /* 54 */
	;
declaration
	: format_declaration /* 55 */
	| routine_declaration /* 56 */
	| lexical_routine_declaration /* 57 */
	| package_declaration /* 58 */
	| use_declaration /* 59 */
	| placeholder_declaration /* 60 */
	;
placeholder_declaration
	: TOK_NULL_DECL /* 61 */
	;
format_declaration
	: TOK_FORMAT format_start format_name brace_block /* 62 */
	;
format_name
	: TOK_BAREWORD /* 63 */
	| %empty /* 64 */
	;
lexical_routine_declaration
	: TOK_MY_SUB sub_start sub_name prototype_part routine_attributes routine_body /* 65 */
	;
routine_declaration
	: TOK_SUB sub_start sub_name prototype_part routine_attributes routine_body /* 66 */
	;
sub_start
	: %empty /* 67 */
	;
anon_sub_start
	: %empty /* 68 */
	;
format_start
	: %empty /* 69 */
	;
sub_name
	: TOK_BAREWORD /* 70 */
	;
prototype_part
	: %empty /* 71 */
	| TOK_TERM /* 72 */
	;
routine_attributes
	: %empty /* 73 */
	| TOK_ATTR_COLON TOK_TERM /* 74 */
	| TOK_ATTR_COLON /* 75 */
	;
var_attributes
	: TOK_ATTR_COLON TOK_TERM /* 76 */
	| TOK_ATTR_COLON /* 77 */
	;
routine_body
	: brace_block /* 78 */
	| ';' /* 79 */
	;
package_declaration
	: TOK_PACKAGE TOK_BAREWORD TOK_BAREWORD ';' /* 80 */
	;
use_begin_mark
	: %empty /* 81 */
	;
use_declaration
	: TOK_USE sub_start use_begin_mark TOK_BAREWORD TOK_BAREWORD optional_list ';' /* 82 */
	;
expression
	: expression TOK_LOW_AND expression /* 83 */
	| expression TOK_LOW_OR expression /* 84 */
	| expression TOK_LOW_DEFINED_OR expression /* 85 */
	| comma_list /* 86 */
	;
comma_list
	: comma_list ',' /* 87 */
	| comma_list ',' operand /* 88 */
	| operand /* 89 */
	;
list_call
	: TOK_LIST_OPERATOR indirect_object comma_list /* 90 */
	| TOK_LIST_PAREN '(' indirect_object expression ')' /* 91 */
	| operand TOK_ARROW method_name '(' call_args ')' /* 92 */
	| operand TOK_ARROW method_name /* 93 */
	| TOK_METHOD_NAME indirect_object optional_list /* 94 */
	| TOK_METHOD_CALL_PAREN indirect_object '(' call_args ')' /* 95 */
	| TOK_LIST_OPERATOR optional_list /* 96 */
	| TOK_LIST_PAREN '(' call_args ')' /* 97 */
	;
block_sub_value
	: %empty /* 98 */
	;
list_call
	: TOK_BLOCK_LIST_SUB anon_sub_start brace_block block_sub_value optional_list /* 99 */
	;
method_name
	: TOK_METHOD_NAME /* 100 */
	| scalar_var /* 101 */
	;
subscript_term
	: glob_var '{' expression ';' '}' /* 102 */
	| scalar_var '[' expression ']' /* 103 */
	| operand TOK_ARROW '[' expression ']' /* 104 */
	| subscript_term '[' expression ']' /* 105 */
	| scalar_var '{' expression ';' '}' /* 106 */
	| operand TOK_ARROW '{' expression ';' '}' /* 107 */
	| subscript_term '{' expression ';' '}' /* 108 */
	| operand TOK_ARROW '(' ')' /* 109 */
	| operand TOK_ARROW '(' expression ')' /* 110 */
	| subscript_term '(' expression ')' /* 111 */
	| subscript_term '(' ')' /* 112 */
	| '(' expression ')' '[' expression ']' /* 113 */
	| '(' ')' '[' expression ']' /* 114 */
	;
infix_term
	: operand TOK_ASSIGN operand /* 115 */
	| operand TOK_POWER operand /* 116 */
	| operand TOK_MULTIPLICATIVE operand /* 117 */
	| operand TOK_ADDITIVE operand /* 118 */
	| operand TOK_SHIFT operand /* 119 */
	| operand TOK_RELATIONAL operand /* 120 */
	| operand TOK_EQUALITY operand /* 121 */
	| operand TOK_BIT_AND operand /* 122 */
	| operand TOK_BIT_OR operand /* 123 */
	| operand TOK_RANGE operand /* 124 */
	| operand TOK_LOGICAL_AND operand /* 125 */
	| operand TOK_LOGICAL_OR operand /* 126 */
	| operand TOK_DEFINED_OR operand /* 127 */
	| operand TOK_BIND operand /* 128 */
	;
unary_term
	: '-' operand %prec TOK_UNARY_MINUS_PREC /* 129 */
	| '+' operand %prec TOK_UNARY_MINUS_PREC /* 130 */
	| '!' operand /* 131 */
	| '~' operand /* 132 */
	| operand TOK_POST_INC /* 133 */
	| operand TOK_POST_DEC /* 134 */
	| TOK_PRE_INC operand /* 135 */
	| TOK_PRE_DEC operand /* 136 */
	;
anon_constructor
	: '[' expression ']' /* 137 */
	| '[' ']' /* 138 */
	| TOK_ANON_HASH_OPEN expression ';' '}' /* 139 */
	| TOK_ANON_HASH_OPEN ';' '}' /* 140 */
	| TOK_ANON_SUB anon_sub_start prototype_part routine_attributes brace_block /* 141 */
	;
do_term
	: TOK_DO operand %prec TOK_NAMED_UNARY /* 142 */
	| TOK_DO brace_block /* 143 */
	| TOK_DO TOK_BAREWORD '(' ')' /* 144 */
	| TOK_DO TOK_BAREWORD '(' expression ')' /* 145 */
	| TOK_DO scalar_var '(' ')' /* 146 */
	| TOK_DO scalar_var '(' expression ')' /* 147 */
	;
operand
	: infix_term /* 148 */
	| unary_term /* 149 */
	| anon_constructor /* 150 */
	| do_term /* 151 */
	| operand '?' operand ':' operand /* 152 */
	| TOK_TAKE_REF operand /* 153 */
	| declared_term /* 154 */
	| TOK_LOCAL operand %prec TOK_NAMED_UNARY /* 155 */
	| '(' expression ')' /* 156 */
	| '(' ')' /* 157 */
	| scalar_var /* 158 */
	| glob_var /* 159 */
	| hash_var /* 160 */
	| array_var /* 161 */
	| last_index_var /* 162 */
	| subscript_term /* 163 */
	| array_var '[' expression ']' /* 164 */
	| array_var '{' expression ';' '}' /* 165 */
	| TOK_TERM /* 166 */
	| amp_sub /* 167 */
	| amp_sub '(' ')' /* 168 */
	| amp_sub '(' expression ')' /* 169 */
	| TOK_BARE_CALL TOK_BAREWORD optional_list /* 170 */
	| TOK_LOOP_CONTROL /* 171 */
	| TOK_LOOP_CONTROL operand /* 172 */
	| TOK_LOW_NOT comma_list /* 173 */
	| TOK_NAMED_UNARY /* 174 */
	| TOK_NAMED_UNARY brace_block /* 175 */
	| TOK_NAMED_UNARY operand /* 176 */
	| TOK_REQUIRE /* 177 */
	| TOK_REQUIRE operand /* 178 */
	| TOK_UNARY_SUB /* 179 */
	| TOK_UNARY_SUB operand /* 180 */
	| TOK_FUNC_NOARGS /* 181 */
	| TOK_FUNC_NOARGS '(' ')' /* 182 */
	| TOK_NULLARY_SUB /* 183 */
	| TOK_UNARY_PAREN '(' ')' /* 184 */
	| TOK_UNARY_PAREN '(' expression ')' /* 185 */
	| TOK_PATTERN_OP '(' comma_list ')' /* 186 */
	| TOK_BAREWORD /* 187 */
	| list_call /* 188 */
	| TOK_ELLIPSIS /* 189 */
	| TOK_PLUGIN_EXPR /* 190 */
	;
declared_term
	: TOK_MY declared_vars var_attributes /* 191 */
	| TOK_MY declared_vars /* 192 */
	;
declared_vars
	: '(' expression ')' /* 193 */
	| '(' ')' /* 194 */
	| scalar_var /* 195 */
	| hash_var /* 196 */
	| array_var /* 197 */
	;
optional_list
	: %empty /* 198 */
	| comma_list /* 199 */
	;
call_args
	: %empty /* 200 */
	| expression /* 201 */
	| expression ',' /* 202 */
	;
loop_variable
	: scalar_var /* 203 */
	;
amp_sub
	: '&' indirect_object /* 204 */
	;
scalar_var
	: '$' indirect_object /* 205 */
	;
array_var
	: '@' indirect_object /* 206 */
	;
hash_var
	: '%' indirect_object /* 207 */
	;
last_index_var
	: TOK_LAST_INDEX indirect_object /* 208 */
	;
glob_var
	: '*' indirect_object /* 209 */
	;
indirect_object
	: TOK_BAREWORD /* 210 */
	| scalar_var /* 211 */
	| brace_block /* 212 */
	| TOK_LEXICAL_VAR /* 213 */
	;

%%
