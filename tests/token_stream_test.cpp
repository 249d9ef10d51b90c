// Token-stream tests of the tokenizer: each snippet is lexed to the end
// and every token printed as its code and its value, and the line of
// tokens (with the warnings and the error text, in the order they came)
// is compared with the expected one.
//
// A token prints as its name without the TOK_ prefix ('x' for a
// one-character token), followed in parentheses by its value: an op tree
// as op names with their kids in brackets ("const" ops show their value,
// null ops and NULL show as such); an op type for the operator tokens; a
// label as its text.  Tokens whose value is a line or nothing print no
// value.  Warnings and the error print as W[...] and E[...].
//
// Every snippet runs in a child process of its own with a fresh main
// stash and is lexed as the text of a string eval, so that one snippet's
// globs, dies or crashes never reach another.  A snippet that reaches a
// piece of the interpreter not built yet counts as skipped.
#include "scope_fixture.h"
#include "tq_test.h"

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "op.h"
#include "pending.h"
#include "tarqy.h"
#include "toke.h"

namespace {

// The name of a token code.
std::string token_name(I32 code)
{
    static const char *const names[] = {
        "BAREWORD", "METHOD_NAME", "METHOD_CALL_PAREN", "TERM", "PATTERN_OP", "LEXICAL_VAR", "NULLARY_SUB",
        "UNARY_SUB", "BLOCK_LIST_SUB", "PLUGIN_EXPR", "PLUGIN_STMT", "LABEL", "FORMAT", "SUB", "ANON_SUB",
        "PACKAGE", "USE", "WHILE", "UNTIL", "IF", "UNLESS", "ELSE", "ELSIF", "CONTINUE", "FOR", "GIVEN", "WHEN",
        "DEFAULT", "LOOP_CONTROL", "RANGE", "ELLIPSIS", "FUNC_NOARGS", "UNARY_PAREN", "LIST_PAREN",
        "NAMED_UNARY", "LIST_OPERATOR", "RELATIONAL", "EQUALITY", "MULTIPLICATIVE", "ADDITIVE", "LAST_INDEX",
        "DO", "ANON_HASH_OPEN", "BARE_CALL", "LOCAL", "MY", "MY_SUB", "REQUIRE", "ATTR_COLON", "PREC_LOWEST",
        "LOW_DEFINED_OR", "LOW_OR", "LOW_AND", "LOW_NOT", "ASSIGN", "DEFINED_OR", "LOGICAL_OR", "LOGICAL_AND",
        "BIT_OR", "BIT_AND", "SHIFT", "BIND", "TAKE_REF", "UNARY_MINUS_PREC", "POWER", "POST_DEC", "POST_INC",
        "PRE_DEC", "PRE_INC", "ARROW", "NULL_DECL"};
    static_assert(sizeof names / sizeof names[0] == TOK_NULL_DECL - TOK_BAREWORD + 1, "one name per token");
    if (code == 0)
        return "EOF";
    if (code > 0 && code < 256)
        return std::string("'") + (char)code + "'";
    if (code >= TOK_BAREWORD && code <= TOK_NULL_DECL)
        return names[code - TOK_BAREWORD];
    return "?" + std::to_string(code);
}

// Tokens whose integer value is an op type.
bool value_is_optype(I32 code)
{
    switch (code) {
    case TOK_ADDITIVE: case TOK_MULTIPLICATIVE: case TOK_RELATIONAL: case TOK_EQUALITY: case TOK_SHIFT:
    case TOK_BIT_OR: case TOK_BIT_AND: case TOK_BIND: case TOK_POWER: case TOK_LIST_OPERATOR:
    case TOK_LIST_PAREN: case TOK_NAMED_UNARY: case TOK_UNARY_PAREN: case TOK_FUNC_NOARGS:
    case TOK_LOOP_CONTROL: case TOK_LOW_OR: case TOK_ASSIGN:
        return true;
    default:
        return false;
    }
}

// Tokens whose integer value is worth showing (flags and choices).
bool value_is_number(I32 code)
{
    return code == TOK_MY || code == TOK_USE || code == TOK_DO || code == TOK_REQUIRE || code == TOK_RANGE ||
           code == '&';
}

std::string sv_text(SV *sv)
{
    if (!sv)
        return "NULL";
    if (SvROK(sv))
        return "ref";
    if (SvPOK(sv)) {
        std::string s = "\"";
        for (STRLEN i = 0; i < SvCUR(sv); i++) {
            const unsigned char c = (unsigned char)SvPVX(sv)[i];
            if (c < 32 || c >= 127) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\x%02X", c);
                s += buf;
            } else {
                s += (char)c;
            }
        }
        s += "\"";
        // A version string that is compared as a number shows that too.
        if (SvNOK(sv)) {
            char buf[40];
            snprintf(buf, sizeof buf, "=%.15g", SvNVX(sv));
            s += buf;
        }
        return s;
    }
    if (SvIOK(sv))
        return std::to_string((long long)SvIVX(sv));
    if (SvNOK(sv)) {
        char buf[40];
        snprintf(buf, sizeof buf, "%.15g", SvNVX(sv));
        return buf;
    }
    return "undef";
}

std::string op_text(OP *o)
{
    if (!o)
        return "NULL";
    std::string s = TQ_op_name[o->type];
    if (o->type == OP_CONST)
        return s + " " + sv_text(cSVOPx_sv(o));
    if ((o->flags & OPf_KIDS) && cUNOPx(o)->first) {
        s += "[";
        for (OP *k = cUNOPx(o)->first; k; k = k->sibling) {
            if (k != cUNOPx(o)->first)
                s += ",";
            s += op_text(k);
        }
        s += "]";
    }
    return s;
}

// The program text a snippet lexed as a file hands out through the feed
// filter, one line per read (the source handle below it is never read).
std::string g_feed;
size_t g_feed_pos = 0;
bool g_as_file = false;

I32 feed_filter(int, SV *buf, int maxlen)
{
    if (g_feed_pos >= g_feed.size())
        return 0;
    size_t nl = g_feed.find('\n', g_feed_pos);
    size_t n = (nl == std::string::npos ? g_feed.size() : nl + 1) - g_feed_pos;
    if (maxlen > 0 && n > (size_t)maxlen)
        n = (size_t)maxlen;
    Tarq_sv_catpvn_flags(buf, g_feed.data() + g_feed_pos, n, 0);
    g_feed_pos += n;
    return (I32)SvCUR(buf);
}

// The output of the child lexing a snippet goes here (the pipe).
int g_out = -1;

void out(const std::string &s)
{
    ssize_t w = write(g_out, s.data(), s.size());
    (void)w;
}

// The ops of the tokens returned, freed when the snippet is done.
std::vector<OP *> g_token_ops;

// Lexes text to the end inside a jump frame, printing the tokens.  Runs
// in the child.
void lex_all(const std::string &text)
{
    SV *line = g_as_file ? NULL : Tarq_newSVpvn(text.data(), text.size());
    if (g_as_file) {
        g_feed = text;
        g_feed_pos = 0;
    }
    int code = tq_catch([line] {
        if (line) {
            Tarq_lex_start(line, NULL, true);
        } else {
            // A program file: lexing starts on an empty buffer at line 0.
            TQ_in_eval = 0;
            TQ_compiling.line = 0;
            TarqIO *devnull = TarqIO_open("/dev/null", "r");
            Tarq_lex_start(NULL, devnull, true);
            Tarq_filter_add(feed_filter, NULL);
            parser_state *p = TQ_parser;
            SvCUR_set(p->linestr, 0);
            *SvPVX(p->linestr) = '\0';
            p->read_ptr = p->token_ptr = p->prev_token_ptr = p->line_start = p->buf_end = SvPVX(p->linestr);
        }
        for (int n = 0; n < 400; n++) {
            const I32 t = Tarq_yylex();
            std::string s = token_name(t);
            token_value v = TQ_parser->lookahead_value;
            if (t == TOK_LABEL) {
                s += "(" + std::string(v.pval ? v.pval : "NULL") + ")";
                Safefree(v.pval);
            } else if (t >= TOK_BAREWORD && Tarq_yy_token_owns_op(t)) {
                s += "(" + op_text(v.opval) + ")";
                // The lexer may still refer to it (a pattern op while
                // its text is lexed), as it may while the parser owns it.
                if (v.opval)
                    g_token_ops.push_back(v.opval);
            } else if (value_is_optype(t)) {
                s += std::string("(") + (v.tkval > 0 && v.tkval < TQ_maxo ? TQ_op_name[v.tkval] : "0") + ")";
            } else if (value_is_number(t)) {
                s += "(" + std::to_string(v.tkval) + ")";
            }
            TQ_parser->lookahead_value.ival = 0;
            out(t == 0 ? s : s + " ");
            if (t == 0)
                break;
        }
    });
    if (code)
        out("DIED");
    for (OP *o : g_token_ops)
        Tarq_op_free(o);
    if (line)
        SvREFCNT_dec(line);
}

// The warnings the snippets are lexed under (switched on by the tests
// of warnings).
U32 *g_warnings = pWARN_STD;

// The main stash and the compilation state a snippet is lexed in.
void setup_child()
{
    tq::init_stacks_once();
    TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
    Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
    SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
    Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
    GvHV((GV *)*svp) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
    TQ_curstash = TQ_defstash;
    // The globs that loading a module on the way needs (names such as
    // %- and %! load theirs).  Without $@ syntax errors are printed as
    // they come, also in an eval.
    TQ_defgv = (GV *)SvREFCNT_inc((SV *)Tarq_gv_fetchpv("_", GV_ADD | GV_NOTQUAL, SVt_PVAV));
    TQ_incgv = (GV *)SvREFCNT_inc((SV *)Tarq_gv_fetchpv("INC", GV_ADD | GV_NOTQUAL, SVt_PVAV));
    (void)GvHVn(TQ_incgv);
    (void)GvAVn(TQ_incgv);
    TQ_hintgv = Tarq_gv_fetchpv("\010", GV_ADD | GV_NOTQUAL, SVt_PVHV);
    TQ_globalstash = Tarq_gv_stashpv("CORE::GLOBAL", GV_ADDMULTI);
    TQ_curcop = &TQ_compiling;
    TQ_compiling.line = 1;
    TQ_compiling.hints = 0;
    TQ_compiling.stash = TQ_defstash;
    TQ_compiling.filegv = (GV *)SvREFCNT_inc((SV *)Tarq_gv_fetchfile("-e"));
    TQ_compiling.warnings = g_warnings;
    TQ_in_eval = EVAL_INEVAL;
    TQ_compcv = (CV *)Tarq_newSV_type(SVt_PVCV);
    CvPADLIST(TQ_compcv) = Tarq_pad_new(0);
    Tarq_push_scope();
}

enum class Outcome { ran, skipped, crashed };

// A child lexing one snippet, from start_lex to finish_lex.
struct LexChild {
    pid_t pid; // -1: no child (the pipe or the fork failed)
    int fd;    // the read end of what it prints
};

// Starts a child that lexes text.  prepare runs in the child before
// lexing, after once the text is lexed.
LexChild start_lex(const std::string &text, void (*prepare)(), void (*after)())
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, -1};
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_out = fds[1];
        alarm(10); // a lexer that never returns is a failure too
        dup2(fds[1], 2);
        if (tq_catch([prepare] {
                setup_child();
                if (prepare)
                    prepare();
            }) != 0)
            _exit(3);
        lex_all(text);
        if (after && tq_catch(after) != 0)
            _exit(3);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return {-1, -1};
    }
    return {pid, fds[0]};
}

// Waits for the child's end; *result gets what it printed (tokens,
// warnings, the error).
Outcome finish_lex(LexChild child, std::string *result)
{
    if (child.pid < 0)
        return Outcome::crashed;
    std::string raw;
    char buf[4096];
    ssize_t n;
    while ((n = read(child.fd, buf, sizeof buf)) > 0)
        raw.append(buf, (size_t)n);
    close(child.fd);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (raw.find("is not available yet") != std::string::npos)
        return Outcome::skipped;
    // Messages (warnings, the error) end in newlines; show them inline.
    std::string text_out;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t nl = raw.find('\n', pos);
        text_out += raw.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (nl == std::string::npos)
            break;
        text_out += "|";
        pos = nl + 1;
    }
    *result = text_out;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Outcome::crashed;
    return Outcome::ran;
}

// Lexes text in a child of its own and waits for it.
Outcome lex_in_child(const std::string &text, std::string *result, void (*prepare)() = nullptr, void (*after)() = nullptr)
{
    return finish_lex(start_lex(text, prepare, after), result);
}

struct Case {
    const char *text;
    const char *tokens;
};

// Runs a table of cases; the test is skipped when every case was.
void run_cases(const Case *cases, size_t n, void (*prepare)() = nullptr)
{
    size_t ran = 0;
    for (size_t i = 0; i < n; i++) {
        std::string got;
        const Outcome o = lex_in_child(cases[i].text, &got, prepare);
        if (o == Outcome::skipped)
            continue;
        ran++;
        EXPECT_EQ(o, Outcome::ran) << cases[i].text << "\n" << got;
        EXPECT_EQ(got, cases[i].tokens) << "snippet: " << cases[i].text;
    }
    if (!ran)
        GTEST_SKIP() << "every snippet needs a piece not built yet";
}

template <size_t N>
void run_cases(const Case (&cases)[N], void (*prepare)() = nullptr)
{
    run_cases(cases, N, prepare);
}

} // namespace


// Operators against terms: what the parser expects decides.
TEST(TokenStream, OperatorOrTerm)
{
    const Case cases[] = {
        {"$x -1", "'$' BAREWORD(const \"x\") ADDITIVE(subtract) TERM(const 1) ';' EOF"},
        {"print $fh -1", "LIST_OPERATOR(print) '$' BAREWORD(const \"fh\") '-' TERM(const 1) ';' EOF"},
        {"print $fh / 2", "LIST_OPERATOR(print) '$' BAREWORD(const \"fh\") MULTIPLICATIVE(divide) TERM(const 2) ';' EOF"},
        {"print $fh /2/", "LIST_OPERATOR(print) '$' BAREWORD(const \"fh\") PATTERN_OP(match) '(' TERM(const \"2\") ')' ';' EOF"},
        {"grep $x -1", "LIST_OPERATOR(grepstart) '$' BAREWORD(const \"x\") ADDITIVE(subtract) TERM(const 1) ';' EOF"},
        {"print $fh x 3", "LIST_OPERATOR(print) '$' BAREWORD(const \"fh\") MULTIPLICATIVE(repeat) TERM(const 3) ';' EOF"},
        {"%$ref", "'%' '$' BAREWORD(const \"ref\") ';' EOF"},
        {"$x % 2", "'$' BAREWORD(const \"x\") MULTIPLICATIVE(modulo) TERM(const 2) ';' EOF"},
        {"*STDOUT", "'*' BAREWORD(const \"STDOUT\") ';' EOF"},
        {"$x * 2 ** 3", "'$' BAREWORD(const \"x\") MULTIPLICATIVE(multiply) TERM(const 2) POWER(pow) TERM(const 3) ';' EOF"},
        {"&foo", "'&'(2048) BAREWORD(const \"foo\") ';' EOF"},
        {"$x & 1", "'$' BAREWORD(const \"x\") BIT_AND(bit_and) TERM(const 1) ';' EOF"},
        {"$x x3", "'$' BAREWORD(const \"x\") MULTIPLICATIVE(repeat) TERM(const 3) ';' EOF"},
        {"x3", "BAREWORD(const \"x3\") ';' EOF"},
        {"$a <=> $b", "'$' BAREWORD(const \"a\") EQUALITY(ncmp) '$' BAREWORD(const \"b\") ';' EOF"},
        {"$a lt $b", "'$' BAREWORD(const \"a\") RELATIONAL(slt) '$' BAREWORD(const \"b\") ';' EOF"},
        {"$a << 1 >= 2", "'$' BAREWORD(const \"a\") SHIFT(left_shift) TERM(const 1) RELATIONAL(ge) TERM(const 2) ';' EOF"},
        {"1..5", "TERM(const 1) RANGE(0) TERM(const 5) ';' EOF"},
        {"1...5", "TERM(const 1) RANGE(128) TERM(const 5) ';' EOF"},
        {"...", "ELLIPSIS ';' EOF"},
        {"$x ||= 1; $y //= 2; $z &&= 3; $w **= 4",
         "'$' BAREWORD(const \"x\") ASSIGN(orassign) TERM(const 1) ';' '$' BAREWORD(const \"y\") ASSIGN(dorassign) TERM(const 2) ';' "
         "'$' BAREWORD(const \"z\") ASSIGN(andassign) TERM(const 3) ';' '$' BAREWORD(const \"w\") ASSIGN(pow) TERM(const 4) ';' EOF"},
        {"$x = shift // 1", "'$' BAREWORD(const \"x\") ASSIGN(0) NAMED_UNARY(shift) DEFINED_OR TERM(const 1) ';' EOF"},
        {"$x =~ /a/ and $y !~ /b/",
         "'$' BAREWORD(const \"x\") BIND(match) PATTERN_OP(match) '(' TERM(const \"a\") ')' LOW_AND '$' BAREWORD(const \"y\") BIND(not) PATTERN_OP(match) '(' TERM(const \"b\") ')' ';' EOF"},
        {"$x ~~ @y", "'$' BAREWORD(const \"x\") EQUALITY(smartmatch) '@' BAREWORD(const \"y\") ';' EOF"},
        {"$x ? 1 : 2", "'$' BAREWORD(const \"x\") '?' TERM(const 1) ':' TERM(const 2) ';' EOF"},
        {"\\$x", "TAKE_REF '$' BAREWORD(const \"x\") ';' EOF"},
        {"$x++ + ++$y", "'$' BAREWORD(const \"x\") POST_INC ADDITIVE(add) PRE_INC '$' BAREWORD(const \"y\") ';' EOF"},
        {"$o->method(1)", "'$' BAREWORD(const \"o\") ARROW METHOD_NAME(const \"method\") '(' TERM(const 1) ')' ';' EOF"},
        {"$o->[0]", "'$' BAREWORD(const \"o\") ARROW '[' TERM(const 0) ']' ';' EOF"},
        {"$o->$m", "'$' BAREWORD(const \"o\") ARROW '$' BAREWORD(const \"m\") ';' EOF"},
    };
    run_cases(cases);
}

// '{' as a block, an anonymous hash or a subscript; '}' ends a statement.
TEST(TokenStream, Braces)
{
    const Case cases[] = {
        {"{ 'a', 1 }", "ANON_HASH_OPEN TERM(const \"a\") ',' TERM(const 1) ';' '}' ';' EOF"},
        {"{ a => 1 }", "ANON_HASH_OPEN BAREWORD(const \"a\") ',' TERM(const 1) ';' '}' ';' EOF"},
        {"{ foo($x) }", "'{' '&'(0) BAREWORD(const \"foo\") '(' '$' BAREWORD(const \"x\") ')' ';' '}' ';' EOF"},
        {"{}", "ANON_HASH_OPEN ';' '}' ';' EOF"},
        {"$x = { }", "'$' BAREWORD(const \"x\") ASSIGN(0) ANON_HASH_OPEN ';' '}' ';' EOF"},
        {"$h{-foo}", "'$' BAREWORD(const \"h\") '{' '-' BAREWORD(const \"foo\") ';' '}' ';' EOF"},
        {"$h{ foo }", "'$' BAREWORD(const \"h\") '{' BAREWORD(const \"foo\") ';' '}' ';' EOF"},
        {"$h{foo()}", "'$' BAREWORD(const \"h\") '{' '&'(0) BAREWORD(const \"foo\") '(' ')' ';' '}' ';' EOF"},
        {"map { $_ } 1", "LIST_OPERATOR(mapstart) '{' '$' BAREWORD(const \"_\") ';' '}' TERM(const 1) ';' EOF"},
        {"map { 'a', 1 } 1", "LIST_OPERATOR(mapstart) ANON_HASH_OPEN TERM(const \"a\") ',' TERM(const 1) ';' '}' TERM(const 1) ';' EOF"},
        {"}", "Unmatched right curly bracket at -e line 1, near \"\"|';' '}' ';' EOF"},
        {"]", "Unmatched right square bracket at -e line 1, near \"\"|']' ';' EOF"},
        {"if (1) { 1", "IF '(' TERM(const 1) ')' '{' TERM(const 1) ';' Missing right curly or square bracket at -e line 2, near \"\"|EOF"},
    };
    run_cases(cases);
}

// Variables, array lengths and the warnings about them.
TEST(TokenStream, Variables)
{
    const Case cases[] = {
        {"$#array", "LAST_INDEX BAREWORD(const \"array\") ';' EOF"},
        {"$#{$ref}", "LAST_INDEX '{' '$' BAREWORD(const \"ref\") ';' '}' ';' EOF"},
        {"$#$ref", "LAST_INDEX '$' BAREWORD(const \"ref\") ';' EOF"},
        {"$$x", "'$' '$' BAREWORD(const \"x\") ';' EOF"},
        {"$[", "TERM(const 0) ';' EOF"},
        {"@a[1]", "Scalar value @a[1] better written as $a[1] at -e line 1.|'@' BAREWORD(const \"a\") '[' TERM(const 1) ']' ';' EOF"},
        {"@a{x}", "Scalar value @a{x} better written as $a{x} at -e line 1.|'@' BAREWORD(const \"a\") '{' BAREWORD(const \"x\") ';' '}' ';' EOF"},
        {"@a[1,2]", "'@' BAREWORD(const \"a\") '[' TERM(const 1) ',' TERM(const 2) ']' ';' EOF"},
        {"$a[1,2]", "Multidimensional syntax $a[1,2] not supported at -e line 1.|'$' BAREWORD(const \"a\") '[' TERM(const 1) ',' TERM(const 2) ']' ';' EOF"},
        {"$x $y", "'$' BAREWORD(const \"x\") Scalar found where operator expected at -e line 1, near \"$x $y\"|\t(Missing operator before $y?)|'$' BAREWORD(const \"y\") ';' EOF"},
    };
    g_warnings = pWARN_ALL;
    run_cases(cases);
    g_warnings = pWARN_STD;
}

// File tests and minus signs.
TEST(TokenStream, FileTests)
{
    const Case cases[] = {
        {"-e $f", "NAMED_UNARY(ftis) '$' BAREWORD(const \"f\") ';' EOF"},
        {"-e => 1", "'-' BAREWORD(const \"e\") ',' TERM(const 1) ';' EOF"},
        {"-foo", "'-' BAREWORD(const \"foo\") ';' EOF"},
        {"-M $f // 1", "NAMED_UNARY(ftmtime) '$' BAREWORD(const \"f\") DEFINED_OR TERM(const 1) ';' EOF"},
        {"-s _", "NAMED_UNARY(ftsize) BAREWORD(const \"_\") ';' EOF"},
        {"-Z", "'-' BAREWORD(const \"Z\") ';' EOF"},
    };
    run_cases(cases);
}

// Words: calls, methods, indirect objects, labels, packages, CORE::.
TEST(TokenStream, Barewords)
{
    const Case cases[] = {
        {"foo(1)", "'&'(0) BAREWORD(const \"foo\") '(' TERM(const 1) ')' ';' EOF"},
        {"foo $bar", "METHOD_NAME(const \"foo\") '$' BAREWORD(const \"bar\") ';' EOF"},
        {"new Foo(1)", "METHOD_CALL_PAREN(const \"new\") BAREWORD(const \"Foo\") '(' TERM(const 1) ')' ';' EOF"},
        {"new Foo:: 1", "METHOD_NAME(const \"new\") BAREWORD(const \"Foo\") TERM(const 1) ';' EOF"},
        {"print STDERR \"x\"", "LIST_OPERATOR(print) BAREWORD(const \"STDERR\") TERM(const \"x\") ';' EOF"},
        {"print(STDOUT 1)", "LIST_PAREN(print) '(' BAREWORD(const \"STDOUT\") TERM(const 1) ')' ';' EOF"},
        {"Foo::", "BAREWORD(const \"Foo\") ';' EOF"},
        {"Foo::bar", "BAREWORD(const \"Foo::bar\") ';' EOF"},
        {"Foo'bar", "BAREWORD(const \"Foo::bar\") ';' EOF"},
        {"::foo", "BAREWORD(const \"::foo\") ';' EOF"},
        {"Foo::Bar->new", "BAREWORD(const \"Foo::Bar\") ARROW METHOD_NAME(const \"new\") ';' EOF"},
        {"x => 1, if => 2", "BAREWORD(const \"x\") ',' TERM(const 1) ',' BAREWORD(const \"if\") ',' TERM(const 2) ';' EOF"},
        {"LABEL: while (1) {}", "LABEL(LABEL) WHILE '(' TERM(const 1) ')' '{' ';' '}' ';' EOF"},
        {"Foo::Bar: 1", "BAREWORD(const \"Foo::Bar\") ':' TERM(const 1) ';' EOF"},
        {"s:x:y:", "PATTERN_OP(subst) '(' TERM(const \"x\") ',' TERM(const \"y\") ')' ';' EOF"},
        {"$x = BEGIN;", "'$' BAREWORD(const \"x\") ASSIGN(0) BAREWORD(const \"BEGIN\") ';' EOF"},
        {"BEGIN { 1 }", "SUB BAREWORD(const \"BEGIN\") '{' TERM(const 1) ';' '}' ';' EOF"},
        {"CORE::require Foo", "REQUIRE(1) BAREWORD(const \"Foo\") ';' EOF"},
        {"CORE::length $x", "NAMED_UNARY(length) '$' BAREWORD(const \"x\") ';' EOF"},
        {"CORE::nosuch", "CORE::nosuch is not a keyword at -e line 1.|DIED"},
        {"CORE::say 1", "CORE::say is not a keyword at -e line 1.|DIED"},
        {"$x = Foo::$y", "'$' BAREWORD(const \"x\") ASSIGN(0) Bad name after Foo:: at -e line 1.|DIED"},
    };
    run_cases(cases);
}

// Keywords and the tokens they become.
TEST(TokenStream, Keywords)
{
    const Case cases[] = {
        {"use 5.010;", "USE(1) BAREWORD(NULL) BAREWORD(const 5.01) ';' EOF"},
        {"use Foo 1.2 qw(a);", "USE(1) BAREWORD(const 1.2) BAREWORD(const \"Foo\") '(' TERM(const \"a\") ')' ';' EOF"},
        {"use Foo;", "USE(1) BAREWORD(NULL) BAREWORD(const \"Foo\") ';' EOF"},
        {"use Foo v1.2.3;", "USE(1) BAREWORD(const \"\\x01\\x02\\x03\"=1.002003) BAREWORD(const \"Foo\") ';' EOF"},
        {"use Foo 12a;", "USE(1) BAREWORD(NULL) BAREWORD(const \"Foo\") TERM(const 12) Bareword found where operator expected at -e line 1, near \"12a\"|\t(Missing operator before a?)|BAREWORD(const \"a\") ';' EOF"},
        {"no strict 'refs';", "USE(0) BAREWORD(NULL) BAREWORD(const \"strict\") TERM(const \"refs\") ';' EOF"},
        {"1; use Foo;", "TERM(const 1) ';' \"use\" not allowed in expression at -e line 1, near \"; \"|USE(1) BAREWORD(NULL) BAREWORD(const \"Foo\") ';' EOF"},
        {"package Foo;", "PACKAGE BAREWORD(NULL) BAREWORD(const \"Foo\") ';' EOF"},
        {"require 5.006;", "REQUIRE(0) BAREWORD(const 5.006) ';' EOF"},
        {"require Foo::Bar;", "REQUIRE(0) BAREWORD(const \"Foo::Bar\") ';' EOF"},
        {"require <x>", "<> should be quotes at -e line 1, near \"\"|REQUIRE(0) TERM(readline[gv]) ';' EOF"},
        {"do { 1 }", "DO(0) '{' TERM(const 1) ';' '}' ';' EOF"},
        {"do 'f';", "DO(0) TERM(const \"f\") ';' EOF"},
        {"eval { 1 }", "NAMED_UNARY(entertry) '{' TERM(const 1) ';' '}' ';' EOF"},
        {"eval(1)", "UNARY_PAREN(entereval) '(' TERM(const 1) ')' ';' EOF"},
        {"foreach $x (1) {}", "FOR '$' BAREWORD(const \"x\") '(' TERM(const 1) ')' '{' ';' '}' ';' EOF"},
        {"for (;;) {}", "FOR '(' ';' ';' ')' '{' ';' '}' ';' EOF"},
        {"for foo (1) {}", "Missing $ on loop variable at -e line 1.|DIED"},
        {"sort;", "sort is now a reserved word at -e line 1.|DIED"},
        {"sub foo;", "SUB BAREWORD(const \"foo\") ';' EOF"},
        {"sub foo 1", "Illegal declaration of subroutine main::foo at -e line 1.|DIED"},
        {"sub ($$) { }", "ANON_SUB TERM(const \"$$\") '{' ';' '}' ';' EOF"},
        {"sub ;", "Illegal declaration of anonymous subroutine at -e line 1.|DIED"},
        {"sub f ( $ ; @ ) ;", "SUB BAREWORD(const \"f\") TERM(const \"$;@\") ';' EOF"},
        {"sub f (x", "Prototype not terminated at -e line 1.|DIED"},
        {"sub f : lvalue method { }", "SUB BAREWORD(const \"f\") ATTR_COLON '{' ';' '}' ';' EOF"},
        {"sub f : foo bar(1) { }", "SUB BAREWORD(const \"f\") ATTR_COLON TERM(list[pushmark,const \"foo\",const \"bar(1)\"]) '{' ';' '}' ';' EOF"},
        {"sub f : foo ! { }", "SUB BAREWORD(const \"f\") Invalid separator character '!' in attribute list at -e line 1, near \"sub f : foo \"|':' '!' ANON_HASH_OPEN ';' '}' ';' EOF"},
        {"sub f : unique { }", "SUB BAREWORD(const \"f\") The 'unique' attribute may only be applied to 'our' variables at -e line 1.|DIED"},
        {"my Foo $x", "No such class Foo at -e line 1, near \"my Foo\"|MY(1) '$' BAREWORD(const \"x\") ';' EOF"},
        {"not 1", "LOW_NOT TERM(const 1) ';' EOF"},
        {"not(1)", "UNARY_PAREN(not) '(' TERM(const 1) ')' ';' EOF"},
        {"return 1", "LIST_OPERATOR(return) TERM(const 1) ';' EOF"},
        {"last LOOP", "LOOP_CONTROL(last) BAREWORD(const \"LOOP\") ';' EOF"},
        {"next if 1", "LOOP_CONTROL(next) IF TERM(const 1) ';' EOF"},
        {"if (1) {} elsif (2) {} else {}",
         "IF '(' TERM(const 1) ')' '{' ';' '}' ELSIF '(' TERM(const 2) ')' '{' ';' '}' ELSE '{' ';' '}' ';' EOF"},
        {"local $x", "LOCAL '$' BAREWORD(const \"x\") ';' EOF"},
        {"time - 1", "FUNC_NOARGS(time) ADDITIVE(subtract) TERM(const 1) ';' EOF"},
        {"defined $x", "NAMED_UNARY(defined) '$' BAREWORD(const \"x\") ';' EOF"},
        {"keys(%h)", "UNARY_PAREN(keys) '(' '%' BAREWORD(const \"h\") ')' ';' EOF"},
        {"join ',', 1", "LIST_OPERATOR(join) TERM(const \",\") ',' TERM(const 1) ';' EOF"},
        {"push (@a, 1)", "LIST_PAREN(push) '(' '@' BAREWORD(const \"a\") ',' TERM(const 1) ')' ';' EOF"},
        {"$a or $b xor $c", "'$' BAREWORD(const \"a\") LOW_OR(or) '$' BAREWORD(const \"b\") LOW_OR(xor) '$' BAREWORD(const \"c\") ';' EOF"},
        {"q(a\\\\b) . qq'$x'", "TERM(const \"a\\b\") ADDITIVE(concat) LIST_PAREN(stringify) '(' '$' BAREWORD(const \"x\") ')' ';' EOF"},
        {"qw()", "'(' ')' ';' EOF"},
        {"qw(a b)", "'(' TERM(list[pushmark,const \"a\",const \"b\"]) ')' ';' EOF"},
        {"__FILE__ . __LINE__ . __PACKAGE__", "TERM(const \"-e\") ADDITIVE(concat) TERM(const \"1\") ADDITIVE(concat) TERM(const \"main\") ';' EOF"},
        {"tr/a-c/x/", "PATTERN_OP(trans) '(' TERM(const \"abc\") ',' TERM(const \"x\") ')' ';' EOF"},
        {"<FH>", "TERM(readline[gv]) ';' EOF"},
        {"v1.2.3", "TERM(const \"\\x01\\x02\\x03\") ';' EOF"},
        {"v65", "TERM(const \"A\") ';' EOF"},
        {"v65 => 1", "TERM(const \"v65\") ',' TERM(const 1) ';' EOF"},
    };
    run_cases(cases);
}

// The warnings of the words.
TEST(TokenStream, WordWarnings)
{
    const Case cases[] = {
        {"qw(x,y)", "Possible attempt to separate words with commas at -e line 1.|'(' TERM(const \"x,y\") ')' ';' EOF"},
        {"qw(x,y,z w,v)", "Possible attempt to separate words with commas at -e line 1.|Possible attempt to separate words with commas at -e line 1.|'(' TERM(list[pushmark,const \"x,y,z\",const \"w,v\"]) ')' ';' EOF"},
        {"qw(a #b)", "Possible attempt to put comments in qw() list at -e line 1.|'(' TERM(list[pushmark,const \"a\",const \"#b\"]) ')' ';' EOF"},
        {"$x = foo;", "'$' BAREWORD(const \"x\") ASSIGN(0) Unquoted string \"foo\" may clash with future reserved word at -e line 1.|BAREWORD(const \"foo\") ';' EOF"},
        {"$x = Foo::;", "'$' BAREWORD(const \"x\") ASSIGN(0) Bareword \"Foo::\" refers to nonexistent package at -e line 1.|BAREWORD(const \"Foo\") ';' EOF"},
        {"$x %h", "'$' BAREWORD(const \"x\") MULTIPLICATIVE(modulo) Unquoted string \"h\" may clash with future reserved word at -e line 2.|Operator or semicolon missing before %h at -e line 2.|Ambiguous use of % resolved as operator % at -e line 2.|BAREWORD(const \"h\") ';' EOF"},
        {"open FH || die", "Precedence problem: open FH should be open(FH) at -e line 1.|LIST_OPERATOR(open) BAREWORD(const \"FH\") LOGICAL_OR LIST_OPERATOR(die) ';' EOF"},
        {"$a =+ 1", "'$' BAREWORD(const \"a\") Reversed += operator at -e line 1.|ASSIGN(0) '+' TERM(const 1) ';' EOF"},
        {"$a !=~ /x/", "'$' BAREWORD(const \"a\") !=~ should be !~ at -e line 1.|EQUALITY(ne) '~' PATTERN_OP(match) '(' TERM(const \"x\") ')' ';' EOF"},
        {"dump", "dump() better written as CORE::dump() at -e line 1.|LOOP_CONTROL(dump) ';' EOF"},
        {"print (1), 2;", "print (...) interpreted as function at -e line 1.|LIST_PAREN(print) '(' TERM(const 1) ')' ',' TERM(const 2) ';' EOF"},
        {"sub f ($x) {}", "Illegal character in prototype for main::f : $x at -e line 1.|SUB BAREWORD(const \"f\") TERM(const \"$x\") '{' ';' '}' ';' EOF"},
        {"sub f (@$) {}", "Prototype after '@' for main::f : @$ at -e line 1.|SUB BAREWORD(const \"f\") TERM(const \"@$\") '{' ';' '}' ';' EOF"},
        {"sub f (_$) {}", "Illegal character after '_' in prototype for main::f : _$ at -e line 1.|SUB BAREWORD(const \"f\") TERM(const \"_$\") '{' ';' '}' ';' EOF"},
    };
    g_warnings = pWARN_ALL;
    run_cases(cases);
    g_warnings = pWARN_STD;
}

// Interpolated strings: the pieces and what joins them.
TEST(TokenStream, Interpolation)
{
    const Case cases[] = {
        {"print \"Hello, world\\n\";", "LIST_OPERATOR(print) LIST_PAREN(stringify) '(' TERM(const \"Hello, world\\x0A\") ')' ';' EOF"},
        {"\"x\"", "TERM(const \"x\") ';' EOF"},
        {"\"\"", "TERM(const \"\") ';' EOF"},
        {"\"x\\Uy\\Ez\"", "LIST_PAREN(stringify) '(' TERM(const \"x\") ADDITIVE(concat) LIST_PAREN(uc) '(' TERM(const \"y\") ')' ADDITIVE(concat) TERM(const \"z\") ')' ';' EOF"},
        {"\"\\L\\uxY\"", "LIST_PAREN(stringify) '(' LIST_PAREN(ucfirst) '(' LIST_PAREN(lc) '(' TERM(const \"xY\") ')' ')' ')' ';' EOF"},
        {"\"\\Ua\\Lb\"", "LIST_PAREN(stringify) '(' LIST_PAREN(uc) '(' TERM(const \"a\") ')' ADDITIVE(concat) LIST_PAREN(lc) '(' TERM(const \"b\") ')' ')' ';' EOF"},
        {"\"\\Q\\E\"", "LIST_PAREN(stringify) '(' TERM(const \"\") ')' ';' EOF"},
        // The text after a case modifier is string text, never an '='.
        {"\"x\\U=y\"", "LIST_PAREN(stringify) '(' TERM(const \"x\") ADDITIVE(concat) LIST_PAREN(uc) '(' TERM(const \"=y\") ')' ')' ';' EOF"},
        {"m/$a\\Ub$c/", "PATTERN_OP(match) '(' '$' BAREWORD(const \"a\") ',' LIST_PAREN(uc) '(' TERM(const \"b\") ADDITIVE(concat) '$' BAREWORD(const \"c\") ')' ')' ';' EOF"},
        {"\"a@b c\"", "LIST_PAREN(stringify) '(' TERM(const \"a\") ADDITIVE(concat) LIST_PAREN(join) '(' '$' BAREWORD(const \"\"\") ',' '@' BAREWORD(const \"b\") ')' ADDITIVE(concat) TERM(const \" c\") ')' ';' EOF"},
        {"\"$x$y\"", "LIST_PAREN(stringify) '(' '$' BAREWORD(const \"x\") ADDITIVE(concat) '$' BAREWORD(const \"y\") ')' ';' EOF"},
        {"\"$x[1]$h{a}\"", "LIST_PAREN(stringify) '(' '$' BAREWORD(const \"x\") '[' TERM(const 1) ']' ADDITIVE(concat) '$' BAREWORD(const \"h\") '{' BAREWORD(const \"a\") ';' '}' ')' ';' EOF"},
        {"\"$x->[0] $y->m\"", "LIST_PAREN(stringify) '(' '$' BAREWORD(const \"x\") ARROW '[' TERM(const 0) ']' ADDITIVE(concat) TERM(const \" \") ADDITIVE(concat) '$' BAREWORD(const \"y\") ADDITIVE(concat) TERM(const \"->m\") ')' ';' EOF"},
        {"\"a$\"", "LIST_PAREN(stringify) '(' TERM(const \"a\") ADDITIVE(concat) Final $ should be \\$ or $name at -e line 1, near \"\"|'$' ')' ';' EOF"},
        {"`ls`", "LIST_PAREN(backtick) '(' TERM(const \"ls\") ')' ';' EOF"},
        {"$x =~ s{a}{b}e", "'$' BAREWORD(const \"x\") BIND(match) PATTERN_OP(subst) '(' TERM(const \"a\") ',' DO(0) '{' BAREWORD(const \"b\") ';' '}' ')' ';' EOF"},
        {"print <<A . <<B;\na\nA\nb\nB\n", "LIST_OPERATOR(print) LIST_PAREN(scalar) '(' TERM(const \"a\\x0A\") ')' ADDITIVE(concat) LIST_PAREN(scalar) '(' TERM(const \"b\\x0A\") ')' ';' ';' EOF"},
        {"print <<A;\nx ${\\ <<B} y\nb\nB\nA\n",
         "LIST_OPERATOR(print) LIST_PAREN(scalar) '(' TERM(const \"x \") ADDITIVE(concat) '$' '{' TAKE_REF LIST_PAREN(scalar) '(' "
         "TERM(const \"b\\x0A\") ')' ';' '}' ADDITIVE(concat) TERM(const \" y\\x0A\") ')' ';' ';' EOF"},
        {"$x = <<'E';\n$y\nE\n", "'$' BAREWORD(const \"x\") ASSIGN(0) TERM(const \"$y\\x0A\") ';' ';' EOF"},
        {"$x =~ s{a}{b}ee", "'$' BAREWORD(const \"x\") BIND(match) PATTERN_OP(subst) '(' TERM(const \"a\") ',' NAMED_UNARY(entereval) DO(0) '{' BAREWORD(const \"b\") ';' '}' ')' ';' EOF"},
        {"\"@{[ 1 ]}\"", "LIST_PAREN(stringify) '(' LIST_PAREN(join) '(' '$' BAREWORD(const \"\"\") ',' '@' '{' '[' TERM(const 1) ']' ';' '}' ')' ')' ';' EOF"},
        {"tr/a-e//", "PATTERN_OP(trans) '(' TERM(const \"abcde\") ',' TERM(const \"\") ')' ';' EOF"},
    };
    run_cases(cases);
}

// Errors that stop the lexer, with the text they show.
TEST(TokenStream, FatalErrors)
{
    const Case cases[] = {
        {"$x = 1 \001;", "'$' BAREWORD(const \"x\") ASSIGN(0) TERM(const 1) Unrecognized character \\x01; marked by <-- HERE after $x = 1 <-- HERE near column 8 at -e line 1.|DIED"},
        {"$abcdefghijklmn\177", "'$' BAREWORD(const \"abcdefghijklmn\") Unrecognized character \\x7F; marked by <-- HERE after efghijklmn<-- HERE near column 16 at -e line 1.|DIED"},
        {"\"abc", "Can't find string terminator '\"' anywhere before EOF at -e line 1.|DIED"},
        {"q{a{b}", "Can't find string terminator \"}\" anywhere before EOF at -e line 1.|DIED"},
        {"print STDOUT, 1;", "No comma allowed after filehandle at -e line 1.|DIED"},
        {"tr/e-a//", "PATTERN_OP(trans) '(' Invalid range \"e-a\" in transliteration operator at -e line 1.|DIED"},
        {"y/a-c-e//", "PATTERN_OP(trans) '(' Ambiguous range in transliteration operator at -e line 1.|DIED"},
    };
    run_cases(cases);
}

// Text after the program: documentation, the logical end, stray bytes.
TEST(TokenStream, EndOfProgramText)
{
    const Case cases[] = {
        {"=head1 x\nfoo\n=cut\nprint 1;", "LIST_OPERATOR(print) TERM(const 1) ';' EOF"},
        {"=head1 x\n=cutting\nprint 1;", "LIST_OPERATOR(print) TERM(const 1) ';' EOF"},
        {"print 1;\n__END__\nprint 2;", "LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF"},
        {"print 1;\032print 2;", "LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF"},
        {"print 1;\004print 2;", "LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF"},
        {"print 1 # comment\n;", "LIST_OPERATOR(print) TERM(const 1) ';' EOF"},
        {"# line 7 \"f.t\"\n__LINE__ . __FILE__", "TERM(const \"7\") ADDITIVE(concat) TERM(const \"f.t\") ';' EOF"},
    };
    run_cases(cases);

    // A stray NUL byte is skipped, in a file and in a string.
    for (int as_file = 0; as_file < 2; as_file++) {
        g_as_file = as_file != 0;
        std::string got;
        const Outcome o = lex_in_child(std::string("print\0 1;\n", 11), &got);
        if (o != Outcome::skipped) {
            EXPECT_EQ(got, "LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF") << (as_file ? "file" : "string");
        }
    }
    g_as_file = false;
}

// A program file: the switches' preamble, the first line, the logical
// end and the DATA handle, documentation between lines.
TEST(TokenStream, ProgramFile)
{
    g_as_file = true;
    const Case plain[] = {
        {"print 1;\nprint 2", "LIST_OPERATOR(print) TERM(const 1) ';' LIST_OPERATOR(print) TERM(const 2) ';' EOF"},
        {"=head1 x\n=cutting\nprint 2;\n=cut\nprint 3;\n", "LIST_OPERATOR(print) TERM(const 3) ';' ';' EOF"},
        {"#!/usr/bin/tarq\nprint 1;\n", "LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF"},
        {"print 1;\032print 2;\n", "LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF"},
        {"if (1) {\n1\n", "IF '(' TERM(const 1) ')' '{' TERM(const 1) ';' Missing right curly or square bracket at -e line 2, near \"\"|EOF"},
        {"format STDOUT =\n@<<< @>>>\n$a, $b\n.\nprint 1;\n",
         "FORMAT BAREWORD(const \"STDOUT\") '{' ';' LIST_OPERATOR(formline) TERM(const \"@<<< @>>>\\x0A\") ',' '$' BAREWORD(const \"a\") ',' "
         "'$' BAREWORD(const \"b\") ';' '}' LIST_OPERATOR(print) TERM(const 1) ';' ';' EOF"},
    };
    run_cases(plain);

    // -n and -l wrap the program in the read loop.
    const Case wrapped[] = {
        {"print;\n", "LABEL(LINE) WHILE '(' TERM(readline[gv]) ')' '{' NAMED_UNARY(chomp) ';' LIST_OPERATOR(print) ';' ';' ';' '}' EOF"},
    };
    run_cases(wrapped, [] {
        TQ_minus_n = true;
        TQ_minus_l = true;
    });

    // The rest of the source after __END__ (main) or __DATA__ (the
    // current package) is the DATA handle of that package: the handle the
    // program was read from becomes its input.
    struct DataCase {
        const char *text;
        const char *handle;
    } data[] = {
        {"print 1;\n__END__\nsome data\n", "main::DATA"},
        {"print 1;\n__DATA__\nsome data\n", "Foo::DATA"},
        {"print 1;\n__END__\nsome data\n", "main::DATA"},
    };
    int n = 0;
    for (const DataCase &c : data) {
        static const char *handle;
        handle = c.handle;
        std::string got;
        // The last two are compiled in package Foo.
        void (*in_foo)() = [] { TQ_curstash = Tarq_gv_stashpv("Foo", GV_ADD); };
        const Outcome o = lex_in_child(c.text, &got, n++ ? in_foo : nullptr, [] {
            GV *gv = Tarq_gv_fetchpvn_flags(handle, strlen(handle), 0, SVt_PVIO);
            IO *io = gv && GvGP(gv) ? GvIOp(gv) : NULL;
            TarqIO *f = io ? IoIFP(io) : NULL;
            const bool taken = f && !TQ_parser->source && IoTYPE(io) == '<';
            out(taken ? " DATA" : " no DATA");
        });
        if (o == Outcome::skipped)
            continue;
        EXPECT_EQ(o, Outcome::ran) << got;
        EXPECT_NE(got.find("';' ';' EOF DATA"), std::string::npos) << c.text << "\n" << got;
    }
    g_as_file = false;
}
// Program text given as a string outside an eval (an embedder's or the
// command line's) is lexed to its end, not just to its first newline.
TEST(TokenStream, TextOutsideEvalIsLexedWhole)
{
    const Case cases[] = {
        {"print 1;\nprint 2 # note\n;", "LIST_OPERATOR(print) TERM(const 1) ';' LIST_OPERATOR(print) TERM(const 2) ';' EOF"},
    };
    run_cases(cases, [] { TQ_in_eval = 0; });
}

// No text crashes the lexer or reads outside its buffer: every prefix of
// a set of snippets, and random bytes, end in tokens or in one of the
// lexer's own errors.
TEST(TokenStream, TruncatedAndRandomText)
{
    static const char *const seeds[] = {
        "print \"Hello, $name\\n\" if $x->{a}[1] =~ m{^a(b)c$}xi;",
        "my ($a, @b) = (1, 2); $#b; $b[$#b] .= 'x' x 3;",
        "sub f ($;@) : lvalue { return wantarray ? @_ : $_[0] } f(1)",
        "s{a}{b}ee; tr/a-z/A-Z/; y/a//d; qr/x/i; m?y?;",
        "print <<\"A\" . <<'B';\na $x\nA\nb\nB\n",
        "foreach my $x (1..10) { next LOOP if $x % 2; last }",
        "@{[ 1 + 2 ]} \"${\\ foo()}\" \"@{[ map { $_ } @a ]}\"",
        "$h{-foo} = { a => 1, 'b', 2 }; %$r; &$c(1); *g{CODE};",
        "use Foo 1.2 qw(a b); no strict 'refs'; require v5.6.1;",
        "format STDOUT =\n@<<< @>>>\n$a, $b\n.\n",
        "\"\\x{263A}\\N{U+41}\\t\\cA\\0\\Q$x\\E\\L$y\\E\\u$z\"",
        "-e $f && -M _ < 1 or die; print STDERR $fh -1; <FH>; <$fh>; <*.c>",
        "CORE::print(1); CORE::GLOBAL::die; Foo::->new; new Foo(1); $o->$m(2)",
        "LABEL: { redo LABEL } =head1 x\n=cut\n__END__\ndata",
        "$x = $y // 1; $x ||= 2; $x <=> $y; $x ~~ @y; ... ;",
        "{ ${ \\ $x } } $$x{y} @$x[1] $#{$x} $x->@* \"$x[\" \"$x{\"",
        "\"", "'", "`", "q(", "qq{", "qw[", "s/", "s/a/", "tr/a", "<<A", "<<\"A", "$", "@", "%", "&", "*",
        "$#", "${", "@{", "->", "=~", "\\", "v1.", "0x", "1e", "1_", ".5.", "sub", "sub f(", "my $x :",
        "format =\n", "__END__", "__DATA__", "=pod", "#!", "\"\\N{", "\"\\x{", "\"\\c", "/[", "m{(?{", "s{}{",
    };
    std::vector<std::string> texts;
    for (const char *seed : seeds)
        for (size_t len = 0; len <= strlen(seed); len++)
            texts.emplace_back(seed, len);
    // Random text of the characters that matter most to the lexer.
    static const char alphabet[] = "$@%&*{}[]()<>\"'`\\/?:;=~!-+.,#\n xqsmytr0123_\xc3\xa9\x01";
    U32 state = 12345;
    for (int i = 0; i < 300; i++) {
        std::string t;
        const int len = 1 + (int)(state % 24);
        for (int j = 0; j < len; j++) {
            state = state * 1103515245u + 12345u;
            t += alphabet[(state >> 16) % (sizeof alphabet - 1)];
        }
        texts.push_back(t);
    }
    // A few children run at once: a child's time goes mostly to the
    // system's fork and exit, which overlap.  Results are taken in the
    // order of the texts; the first failure ends the test.
    constexpr size_t in_flight = 4;
    size_t ran = 0;
    bool failed = false;
    for (int as_file = 0; as_file < 2 && !failed; as_file++) {
        g_as_file = as_file != 0;
        std::deque<std::pair<const std::string *, LexChild>> running;
        size_t next = 0;
        while (running.size() || (!failed && next < texts.size())) {
            if (!failed && next < texts.size() && running.size() < in_flight) {
                running.emplace_back(&texts[next], start_lex(texts[next], nullptr, nullptr));
                next++;
                continue;
            }
            const auto [t, child] = running.front();
            running.pop_front();
            std::string got;
            const Outcome o = finish_lex(child, &got);
            if (o == Outcome::skipped || failed)
                continue;
            ran++;
            if (o != Outcome::ran) {
                ADD_FAILURE() << (g_as_file ? "file: " : "text: ") << *t << "\n" << got;
                failed = true;
            }
        }
    }
    g_as_file = false;
    if (failed)
        return;
    if (!ran)
        GTEST_SKIP() << "every snippet needs a piece not built yet";
}
