// The grammar-table parser driven by token sequences, with the rule actions
// replaced by a recorder, and the keyword recogniser.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tq_test.h"
#include "op.h"
#include "tarqy.h"
#include "tarqy_tables.h"
#include "toke.h"
#include "op.h"

namespace {

// One token the fake lexer hands out: its code and, for op-valued tokens,
// a fresh op made when it is read (so the parser owns it from then on).
struct Tok {
    I32 code;
    I32 tkval = 0;
};

// What the test lexer feeds and what the recorder saw.
struct Script {
    std::vector<Tok> toks;
    size_t next = 0;
    std::vector<int> rules;   // rule numbers in reduction order
    int errors = 0;           // "syntax error" reports
    std::vector<I32> paren_values;  // $1 of each rule 156, in order
    int die_at_rule = 0;      // the recorder dies reducing this rule
    int *watch = nullptr;     // a variable whose value rule 19 records
    int watched_at_19 = -1;
    OP *held[8] = {};         // op values the dying action took over
    std::string died;         // what a die printed
};

Script *S;

// The value kind the grammar gives a token (op-valued codes 258..268).
bool op_token(I32 code) { return code >= TOK_BAREWORD && code <= TOK_PLUGIN_STMT; }

OP *new_op() { return Tarq_newOP(OP_NULL, 0); }

I32 test_lex(void)
{
    if (S->next >= S->toks.size())
        return 0;
    const Tok &t = S->toks[S->next++];
    if (op_token(t.code))
        TQ_parser->lookahead_value.opval = new_op();
    else
        TQ_parser->lookahead_value.tkval = t.tkval;
    return t.code;
}

int test_error(const char *msg)
{
    EXPECT_STREQ(msg, "syntax error");
    S->errors++;
    return 0;
}

// The recorder: notes the rule, takes over (frees) every op value of the
// right-hand side, and gives an op-valued left side a fresh op, except
// where the grammar's own action gives a null op (rules 9 and 19).
void test_action(parser_state *parser, int rule, token_value *val, parse_frame *top)
{
    S->rules.push_back(rule);
    int len = yyr2[rule];
    if (rule == 156)
        S->paren_values.push_back(top[-2].value.tkval);
    if (rule == 19 && S->watch)
        S->watched_at_19 = *S->watch;
    if (rule == S->die_at_rule) {
        // Like an action that has already taken its operands when it dies:
        // keep them in the script for the test to free afterwards.
        for (int k = 0; k < len; k++)
            if (yy_type_tab[yystos[top[-k].state]] == 2)
                S->held[k] = top[-k].value.opval;
        Tarq_croak("action died");
    }
    for (int k = 0; k < len; k++)
        if (yy_type_tab[yystos[top[-k].state]] == 2 && top[-k].value.opval)
            Tarq_op_free(top[-k].value.opval);
    if (yy_type_tab[yyr1[rule]] == 2)
        val->opval = (rule == 9 || rule == 19) ? NULL : new_op();
    else
        val->ival = 0;
    (void)parser;
}

class Parser : public TqTest {
protected:
    parser_state ps;
    Script script;
    yy_hooks_t saved;

    void SetUp() override
    {
        TqTest::SetUp();
        memset(&ps, 0, sizeof ps);
        saved = TQ_yy_hooks;
        TQ_yy_hooks = {test_lex, test_error, test_action};
        S = &script;
    }

    void TearDown() override
    {
        TQ_yy_hooks = saved;
        Tarq_op_ledger_end(&ps);
        TQ_parser = NULL;
        Safefree(ps.stack);
        TqTest::TearDown();
    }

    // A fresh parser state (what starting a compilation unit gives: one
    // base frame in state 0, no lookahead) and a fresh record.
    void fresh()
    {
        // (what freeing a parser state ends: the ledger of its ops)
        Tarq_op_ledger_end(&ps);
        Safefree(ps.stack);
        memset(&ps, 0, sizeof ps);
        ps.stack_size = TQ_PARSE_STACK_INITIAL;
        Newxz(ps.stack, ps.stack_size, parse_frame);
        ps.stack_top = ps.stack;
        ps.lookahead = -2;
        TQ_parser = &ps;
        int die_at = script.die_at_rule;
        int *watch = script.watch;
        script = Script();
        script.die_at_rule = die_at;
        script.watch = watch;
    }

    // Parses the tokens (end of input follows them) on a fresh parser
    // state; -1 when the parse died.
    int parse(std::vector<Tok> toks)
    {
        fresh();
        script.toks = std::move(toks);
        volatile int r = -1;
        I32 scope_ix = TQ_scopestack_ix;
        if (tq_catch_stderr([&] { r = Tarq_yyparse(); }, &script.died) != 0) {
            // A die skipped the parser's own scope exit: leave it here,
            // which runs the stack clean-up.
            while (TQ_scopestack_ix > scope_ix)
                Tarq_pop_scope();
        }
        return r;
    }
};

// Shorthands for token sequences.
const Tok TERM{TOK_TERM}, SEMI{';'}, LP{'('}, RP{')'};
const Tok ASSIGN{TOK_ASSIGN}, ADD{TOK_ADDITIVE}, MUL{TOK_MULTIPLICATIVE}, POW{TOK_POWER};
const Tok REL{TOK_RELATIONAL}, EQ{TOK_EQUALITY}, RANGE{TOK_RANGE}, NEG{'-'};

// The reductions of a statement that wraps the expression's operand:
// comma_list, expression, simple_statement, statement, statement_list,
// and program at end of input.
std::vector<int> statement_tail() { return {89, 86, 20, 17, 11, 2}; }

std::vector<int> concat(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ParserTables, TokenCodesTranslateToTheirOwnSymbols)
{
    // A sample of the codes the lexer and the grammar share.
    static_assert(TOK_BAREWORD == 258 && TOK_LABEL == 269 && TOK_LOOP_CONTROL == 286);
    static_assert(TOK_ASSIGN == 312 && TOK_ARROW == 327 && TOK_NULL_DECL == 328);
    static_assert(TQ_TOKEN_MAX == 328);

    // The 19 characters and the codes 258..328 each have a symbol of their
    // own; 256 is the error symbol; every other code is the undefined one.
    const char chars[] = "{}[]-+$@%*&;,?:!~)(";
    std::vector<int> seen;
    for (int code = 1; code <= TQ_TOKEN_MAX; code++) {
        SCOPED_TRACE(code);
        bool known = (code >= TOK_BAREWORD) || (code < 256 && strchr(chars, code));
        if (code == 256)
            EXPECT_EQ(yytranslate[code], 1);
        else if (known)
            seen.push_back(yytranslate[code]);
        else
            EXPECT_EQ(yytranslate[code], 2);
    }
    EXPECT_EQ(seen.size(), 90u);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_GE(seen.front(), 3);
    EXPECT_LT(seen.back(), YYNTOKENS);
    EXPECT_EQ(yytranslate[0], 0);
}

TEST_F(Parser, EmptyProgramIsAccepted)
{
    // The lexer's end-of-input ';': program_start, empty statement_list,
    // empty label, empty statement, statement_list, program.
    EXPECT_EQ(parse({SEMI}), 0);
    EXPECT_EQ(script.rules, (std::vector<int>{6, 9, 53, 16, 11, 2}));
    EXPECT_EQ(script.errors, 0);
    EXPECT_EQ(ps.stack_top, ps.stack);
}

TEST_F(Parser, PrecedenceGivesTheReductionOrder)
{
    // The start of every program: program_start, statement_list, label.
    const std::vector<int> head = {6, 9, 53};
    struct Case {
        const char *what;
        std::vector<Tok> toks;
        std::vector<int> body;  // reductions between the head and the tail
    } cases[] = {
        {"a = b + c * d: * before +, + before =", {TERM, ASSIGN, TERM, ADD, TERM, MUL, TERM, SEMI},
         {166, 166, 166, 166, 117, 148, 118, 148, 115, 148}},
        {"a + b + c: left associative", {TERM, ADD, TERM, ADD, TERM, SEMI}, {166, 166, 118, 148, 166, 118, 148}},
        {"a ** b ** c: right associative", {TERM, POW, TERM, POW, TERM, SEMI}, {166, 166, 166, 116, 148, 116, 148}},
        {"-a ** b: ** binds tighter than unary minus", {NEG, TERM, POW, TERM, SEMI}, {166, 166, 116, 148, 129, 149}},
        {"a = b = c: right associative", {TERM, ASSIGN, TERM, ASSIGN, TERM, SEMI}, {166, 166, 166, 115, 148, 115, 148}},
        {"(a)", {LP, TERM, RP, SEMI}, {166, 89, 86, 156}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(c.toks), 0);
        EXPECT_EQ(script.rules, concat(concat(head, c.body), statement_tail()));
        EXPECT_EQ(script.errors, 0);
    }
}

// Token sequences written as words: single characters stand for
// themselves, T is a term, W a bareword, L a lexical variable, and the
// other words are token names without their TOK_ prefix.
std::vector<Tok> toks(const char *text)
{
    static const struct {
        const char *word;
        I32 code;
    } names[] = {
        {"T", TOK_TERM}, {"W", TOK_BAREWORD}, {"L", TOK_LEXICAL_VAR}, {"IF", TOK_IF},
        {"UNLESS", TOK_UNLESS}, {"ELSE", TOK_ELSE}, {"ELSIF", TOK_ELSIF}, {"WHILE", TOK_WHILE},
        {"UNTIL", TOK_UNTIL}, {"CONTINUE", TOK_CONTINUE}, {"FOR", TOK_FOR}, {"MY", TOK_MY},
        {"LABEL", TOK_LABEL}, {"SUB", TOK_SUB}, {"ANON_SUB", TOK_ANON_SUB}, {"PACKAGE", TOK_PACKAGE},
        {"USE", TOK_USE}, {"GIVEN", TOK_GIVEN}, {"WHEN", TOK_WHEN}, {"DEFAULT", TOK_DEFAULT},
        {"ASSIGN", TOK_ASSIGN}, {"HASH", TOK_ANON_HASH_OPEN}, {"ARROW", TOK_ARROW},
        {"METHOD", TOK_METHOD_NAME}, {"LISTOP", TOK_LIST_OPERATOR}, {"LISTOP(", TOK_LIST_PAREN},
        {"DO", TOK_DO}, {"FORMAT", TOK_FORMAT}, {"ELLIPSIS", TOK_ELLIPSIS}, {"OR", TOK_LOW_OR},
        {"NOT", TOK_LOW_NOT}, {"UNOP", TOK_NAMED_UNARY}, {"ADD", TOK_ADDITIVE},
        {"REL", TOK_RELATIONAL}, {"PREINC", TOK_PRE_INC}, {"POSTINC", TOK_POST_INC},
        {"LOOPEX", TOK_LOOP_CONTROL},
    };
    std::vector<Tok> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) {
        I32 code = w.size() == 1 ? (I32)(unsigned char)w[0] : 0;
        for (const auto &n : names)
            if (w == n.word)
                code = n.code;
        EXPECT_NE(code, 0) << "unknown token word " << w;
        out.push_back(Tok{code});
    }
    return out;
}

TEST_F(Parser, StatementFormsAreAccepted)
{
    // Every statement and declaration form, as the lexer hands it over
    // (each '}' comes after a ';').
    const char *programs[] = {
        "IF ( T ) { T ; ; } ;",
        "IF ( T ) { ; } ELSIF ( T ) { ; } ELSE { ; } ;",
        "UNLESS ( T ) { ; } ELSE { ; } ;",
        "WHILE ( T ) { ; } CONTINUE { ; } ;",
        "UNTIL ( T ) { ; } ;",
        "FOR ( T ; T ; T ) { ; } ;",
        "FOR ( ; ; ) { ; } ;",
        "FOR MY $ L ( T ) { ; } ;",
        "FOR $ W ( T ) { ; } ;",
        "FOR ( T ) { ; } ;",
        "LABEL { ; } ;",
        "LABEL ; ;",
        "SUB W { T ; ; } ;",
        "SUB W ;",
        "PACKAGE W W ;",
        "USE W W ;",
        "USE W W T , T ;",
        "GIVEN ( T ) { WHEN ( T ) { ; } DEFAULT { ; } ; } ;",
        "T IF T ; T UNLESS T ; T WHILE T ; T UNTIL T ; T FOR T ; T WHEN T ;",
        "T ASSIGN [ T , T , ] ; T ASSIGN [ ] ;",
        "HASH T , T ; } ;",
        "T ARROW METHOD ( T ) ; T ARROW METHOD ;",
        "LISTOP T , T ; LISTOP( ( T , T ) ;",
        "MY $ L ASSIGN T ; MY ( $ L , @ L ) ;",
        "$ W [ T ] ; $ W { T ; } ; T ARROW [ T ] ARROW { T ; } ;",
        "T ? T : T ? T : T ;",
        "DO { T ; ; } ; ANON_SUB { ; } ; FORMAT W { ; } ;",
        "ELLIPSIS ; T OR T ; NOT T ; LOOPEX ; LOOPEX W ;",
    };
    for (const char *p : programs) {
        SCOPED_TRACE(p);
        EXPECT_EQ(parse(toks(p)), 0);
        EXPECT_EQ(script.errors, 0);
        EXPECT_EQ(ps.stack_top, ps.stack);
    }
}

TEST_F(Parser, OperandsGroupAsThePrecedenceLevelsSay)
{
    // "first is reduced before second" for the rules that decide the
    // grouping.
    struct Case {
        const char *what, *program;
        int first, second;
    } cases[] = {
        {"a named unary operator takes $x + 1", "UNOP T ADD T ;", 118, 176},
        {"but not $x < 1", "UNOP T REL T ;", 176, 120},
        {"push @a, 1, 2 or die: the list operator takes the whole list",
         "LISTOP @ W , T , T OR LISTOP ;", 96, 84},
        {"a loop control takes a whole assignment", "LOOPEX T ASSIGN T ;", 115, 172},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parse(toks(c.program)), 0);
        auto first = std::find(script.rules.begin(), script.rules.end(), c.first);
        auto second = std::find(script.rules.begin(), script.rules.end(), c.second);
        ASSERT_NE(first, script.rules.end());
        ASSERT_NE(second, script.rules.end());
        EXPECT_LT(first, second);
    }
    // A prefix ++ cannot take an operand with a postfix ++.
    EXPECT_EQ(parse(toks("PREINC T POSTINC ;")), 0);
    EXPECT_EQ(script.errors, 1);
}

TEST_F(Parser, NonAssociativeOperatorsDoNotChain)
{
    const Tok ops[] = {REL, EQ, RANGE};
    for (const Tok &op : ops) {
        SCOPED_TRACE(op.code);
        EXPECT_EQ(parse({TERM, op, TERM, op, TERM, SEMI}), 0);
        EXPECT_EQ(script.errors, 1);
    }
}

TEST_F(Parser, ErrorsAreQuietUntilThreeTokensAreShifted)
{
    struct Case {
        const char *what;
        std::vector<Tok> toks;
        int errors;
    } cases[] = {
        {"one bad statement", {TERM, TERM, SEMI}, 1},
        {"two shifted (';', term) before the next error", {TERM, TERM, SEMI, TERM, TERM, SEMI}, 1},
        {"three shifted (';', term, ';') before the next error",
         {TERM, TERM, SEMI, TERM, SEMI, TERM, TERM, SEMI}, 2},
        {"junk discarded while recovering", {TERM, TERM, TERM, TERM, SEMI, TERM, SEMI}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Recovery resumes at the next statement, so the input is accepted.
        EXPECT_EQ(parse(c.toks), 0);
        EXPECT_EQ(script.errors, c.errors);
        EXPECT_EQ(ps.stack_top, ps.stack);
    }
}

TEST_F(Parser, RecoveryReducesTheBrokenStatementToTheErrorRule)
{
    EXPECT_EQ(parse({TERM, TERM, SEMI}), 0);
    // The first term up to simple_statement, popped by recovery; the error
    // token becomes a simple_statement, is popped again when the second
    // term is discarded, and the ';' ends the statement.
    EXPECT_EQ(script.rules, (std::vector<int>{6, 9, 53, 166, 89, 86, 20, 19, 19, 17, 11, 2}));
}

TEST_F(Parser, EndOfInputWhileRecoveringFailsAndFreesEverything)
{
    // After a good statement (the statement list holds an op) no ';' ever
    // comes: the ops of the popped frames, of the discarded tokens and of
    // the statement list left on the stack are freed (the sanitizer build
    // checks it).
    EXPECT_EQ(parse({TERM, SEMI, TERM, ADD, TERM, TERM, TERM}), 1);
    EXPECT_EQ(script.errors, 1);
    EXPECT_EQ(ps.stack_top, ps.stack);
    EXPECT_EQ(ps.stack[0].state, 0);
}

TEST_F(Parser, UnknownTokenCodesAreSyntaxErrors)
{
    // Codes above the highest token, the unused 257, and characters the
    // grammar has no token for.
    const I32 codes[] = {TQ_TOKEN_MAX + 1, 1000, I32_MAX, 257, '^', '#', 'a'};
    for (I32 code : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(parse({Tok{code}, SEMI}), 0);
        EXPECT_EQ(script.errors, 1);
    }
}

TEST_F(Parser, NegativeCodeIsEndOfInput)
{
    EXPECT_EQ(parse({SEMI, Tok{-5}, TERM}), 0);
    EXPECT_EQ(script.errors, 0);
    EXPECT_EQ(script.next, 2u);
}

TEST_F(Parser, StackGrowsPastItsFirstSizeKeepingItsFrames)
{
    // 700 nested parentheses, each '(' carrying its depth as value: after
    // the stack doubled (200, 400, 800), every rule 156 still sees its own
    // '('.
    const int depth = 700;
    std::vector<Tok> toks;
    for (int i = 0; i < depth; i++)
        toks.push_back(Tok{'(', i});
    toks.push_back(TERM);
    for (int i = 0; i < depth; i++)
        toks.push_back(RP);
    toks.push_back(SEMI);
    EXPECT_EQ(parse(toks), 0);
    EXPECT_EQ(ps.stack_size, 4 * TQ_PARSE_STACK_INITIAL);  // doubled twice
    ASSERT_EQ(script.paren_values.size(), (size_t)depth);
    for (int i = 0; i < depth; i++)
        EXPECT_EQ(script.paren_values[i], depth - 1 - i);
    EXPECT_EQ(ps.stack_top, ps.stack);
}

TEST_F(Parser, DieInAnActionCleansTheDeeperFramesOnly)
{
    // The dying action holds its operands (the recorder keeps them in
    // held[]).  The frames below the rule (the assignment's left term, the
    // statement list ...) are cleaned by the save stack, and so is a token
    // read ahead; the dying rule's own values are left to the action, so
    // freeing them here afterwards is no double free.
    struct Case {
        const char *what;
        int rule;
        std::vector<Tok> toks;
        std::vector<int> held;  // right-hand positions (from the top) holding ops
    } cases[] = {
        {"a = b + c, dying in +", 118, {TERM, ASSIGN, TERM, ADD, TERM, SEMI}, {0, 2}},
        {"a b, dying with b read ahead", 89, {TERM, TERM, SEMI}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script.die_at_rule = c.rule;
        EXPECT_EQ(parse(c.toks), -1);
        EXPECT_NE(script.died.find("action died"), std::string::npos);
        EXPECT_EQ(ps.stack_top, ps.stack);
        EXPECT_EQ(ps.reduce_len, 0);
        EXPECT_EQ(ps.lookahead, -2);
        for (int k : c.held)
            EXPECT_NE(script.held[k], nullptr);
        for (OP *o : script.held)
            if (o)
                Tarq_op_free(o);
    }
}

TEST_F(Parser, FramesReleaseTheirCodeValueReferences)
{
    // Every frame holds a reference to the code value being compiled; on
    // every way out of the parse all of them are released again.
    check_leaks = false;  // the code value is kept: freeing one is not built yet
    CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
    TQ_compcv = cv;
    struct Case {
        const char *what;
        std::vector<Tok> toks;
        int die_at, result;
    } cases[] = {
        {"accepted", {TERM, ASSIGN, TERM, SEMI}, 0, 0},
        {"recovered", {TERM, TERM, SEMI, TERM, SEMI}, 0, 0},
        {"failed at end of input", {TERM, SEMI, TERM, TERM}, 0, 1},
        {"died in an action", {TERM, ASSIGN, TERM, ADD, TERM, SEMI}, 118, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script.die_at_rule = c.die_at;
        EXPECT_EQ(parse(c.toks), c.result);
        EXPECT_EQ(SvREFCNT(cv), 1u);
        for (OP *o : script.held)
            if (o)
                Tarq_op_free(o);
    }
    TQ_compcv = NULL;
}

TEST_F(Parser, PoppedOpIsFreedInTheCodeValueItWasBuiltIn)
{
    // The bareword after "package" is shifted while one code value is
    // compiled and popped (the declaration is broken, so the parse fails)
    // while another one is: the op is freed with its own code value and
    // that code value's pad made current again.
    check_leaks = false;  // the code values are kept: freeing one is not built yet
    static CV *inner, *outer;
    CV **cvs[] = {&inner, &outer};
    for (CV **cv : cvs) {
        *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        ASSERT_EQ(0, tq_catch([cv] { CvPADLIST(*cv) = Tarq_pad_new(0); }));
    }
    struct Switcher {
        static I32 lex()
        {
            TQ_compcv = S->next < 2 ? inner : outer;
            return test_lex();
        }
    };
    TQ_yy_hooks.lex = Switcher::lex;
    EXPECT_EQ(parse({Tok{TOK_PACKAGE}, Tok{TOK_BAREWORD}, SEMI}), 1);
    EXPECT_EQ(TQ_compcv, inner);
    EXPECT_EQ(TQ_comppad, (AV *)PadlistARRAY(CvPADLIST(inner))[1]);
    EXPECT_EQ(TQ_curpad, AvARRAY(TQ_comppad));
    for (CV **cv : cvs) {
        EXPECT_EQ(SvREFCNT(*cv), 1u);
        EXPECT_EQ(0, tq_catch([cv] { Tarq_pad_undef(*cv); }));
    }
    TQ_compcv = NULL;
    TQ_comppad = NULL;
    TQ_curpad = NULL;
}

TEST_F(Parser, SaveStackIsUnwoundToAPoppedFrame)
{
    // A variable saved on the save stack after '(' was shifted is restored
    // when error recovery pops the '(' frame, before the parse goes on.
    static int flag;
    flag = 0;
    struct Saver {
        static I32 lex()
        {
            if (S->next == 1) {  // reading the token after '('
                Tarq_save_int(&flag);
                flag = 1;
            }
            return test_lex();
        }
    };
    TQ_yy_hooks.lex = Saver::lex;
    script.watch = &flag;
    EXPECT_EQ(parse({LP, SEMI}), 0);
    EXPECT_EQ(script.errors, 1);
    EXPECT_EQ(script.watched_at_19, 0);
}

// Keywords: a hand-written sample of codes and signs.
TEST(Keyword, SampleCodes)
{
    struct Case {
        const char *word;
        I32 code;
    } cases[] = {
        {"__FILE__", -1}, {"__LINE__", -2}, {"__PACKAGE__", -3}, {"__DATA__", 4}, {"__END__", 5},
        {"AUTOLOAD", 6}, {"BEGIN", 7}, {"UNITCHECK", 8}, {"CORE", -9}, {"CHECK", 13},
        {"abs", -14}, {"and", -17}, {"break", -22}, {"cmp", -33}, {"default", 40}, {"do", 44},
        {"elsif", 48}, {"for", 65}, {"foreach", 66}, {"getprotobynumber", -87}, {"given", 97},
        {"if", 104}, {"m", 124}, {"my", 131}, {"not", -135}, {"our", 141}, {"print", 147},
        {"printf", 148}, {"q", 151}, {"qw", 155}, {"s", 174}, {"say", 175}, {"state", 210},
        {"sub", 212}, {"tr", 227}, {"when", 247}, {"x", -250}, {"xor", -251}, {"y", 252},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(Tarq_keyword(c.word, (I32)strlen(c.word), true), c.code);
    }
    EXPECT_EQ(KW_my, 131);
    EXPECT_EQ(KW_our, 141);
    EXPECT_EQ(TQ_KEYWORD_COUNT, 252);
}

TEST(Keyword, NonKeywords)
{
    const char *words[] = {"", "MY", "My", "mY", "my_", "prin", "printff", "getprotobynumbers",
                           "__FILE_", "core", "Begin", "iff", "z", "_", "elseiff"};
    for (const char *w : words) {
        SCOPED_TRACE(w);
        EXPECT_EQ(Tarq_keyword(w, (I32)strlen(w), true), 0);
    }
    // Only len bytes count, and every byte is compared.
    EXPECT_EQ(Tarq_keyword("myself", 2, true), KW_my);
    EXPECT_EQ(Tarq_keyword("m\0", 2, true), 0);
    EXPECT_EQ(Tarq_keyword("pr\0nt", 5, true), 0);
}

TEST(Keyword, ElseifWarnsAndIsNoKeyword)
{
    // Each use warns once; the word is then an ordinary bare word.
    for (int use = 0; use < 2; use++) {
        volatile I32 code = -1;
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([&] { code = Tarq_keyword("elseif", 6, false); }, &err));
        EXPECT_EQ(code, 0);
        EXPECT_EQ(err.find("elseif should be elsif"), 0u) << err;
        EXPECT_EQ(err.find("elseif", 1), std::string::npos) << err;
    }
}

// Every row of the keyword table maps to its code: the specials first,
// the rest in table order, negative exactly for the overridable ones.
TEST(Keyword, EveryTableRowRoundTrips)
{
    std::ifstream in(TARQ_SOURCE_DIR "/core/compiler/keywords.tbl");
    ASSERT_TRUE(in.good());
    std::string line;
    I32 code = 0;
    int reserved = 0, overridable = 0;
    while (std::getline(in, line)) {
        std::istringstream f(line.substr(0, line.find('#')));
        std::string word, kind;
        if (!(f >> word >> kind) || kind == "misspelt")
            continue;
        code++;
        SCOPED_TRACE(word);
        I32 want = kind == "reserved" ? code : -code;
        (kind == "reserved" ? reserved : overridable)++;
        EXPECT_EQ(Tarq_keyword(word.data(), (I32)word.size(), true), want);
    }
    EXPECT_EQ(code, 252);
    EXPECT_EQ(reserved, 65);
    EXPECT_EQ(overridable, 187);
}

class KeywordFeature : public TqTest {
protected:
    void SetUp() override
    {
        // The shared key-string table is made by the first hash store and
        // lives on; make it before the fixture counts the values.
        ASSERT_EQ(0, tq_catch([] {
            HV *hv = (HV *)Tarq_newSV_type(SVt_PVHV);
            (void)Tarq_hv_common_key_len(hv, "k", 1, HV_FETCH_ISSTORE, Tarq_newSViv(1), 0);
            SvREFCNT_dec((SV *)hv);
        }));
        TqTest::SetUp();
    }
};

// The hints bit saying that %^H is in use.
constexpr U32 hint_hash_in_use = 0x20000;

TEST_F(KeywordFeature, GatedWordsAreBarewordsWithoutTheirFeature)
{
    struct Case {
        const char *word;
        I32 code;
    } cases[] = {
        {"say", KW_say}, {"state", KW_state}, {"given", KW_given},
        {"when", KW_when}, {"default", KW_default}, {"break", -KW_break},
    };
    U32 hints = TQ_hints;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        I32 len = (I32)strlen(c.word);
        TQ_hints &= ~hint_hash_in_use;
        EXPECT_EQ(Tarq_keyword(c.word, len, false), 0);
        // The hint hash in use but naming no feature.
        TQ_hints |= hint_hash_in_use;
        EXPECT_EQ(Tarq_keyword(c.word, len, false), 0);
        EXPECT_EQ(Tarq_keyword(c.word, len, true), c.code);
    }
    TQ_hints = hints;
    // Ungated words do not depend on the hints.
    EXPECT_EQ(Tarq_keyword("print", 5, false), KW_print);
    EXPECT_EQ(Tarq_keyword("elsif", 5, false), KW_elsif);
}

TEST_F(KeywordFeature, GatedWordsAreKeywordsWhereTheirFeatureIsOn)
{
    // %^H with "feature_say" and "feature_switch": a hand-made glob whose
    // shared part holds only the hash (glob lookup is not needed here).
    HV *hh = (HV *)Tarq_newSV_type(SVt_PVHV);
    GP gp;
    memset(&gp, 0, sizeof gp);
    gp.gp_hv = hh;
    GV *gv = (GV *)Tarq_newSV_type(SVt_PVGV);
    GvGP(gv) = &gp;
    GV *saved_gv = TQ_hintgv;
    U32 saved_hints = TQ_hints;
    TQ_hintgv = gv;
    TQ_hints |= hint_hash_in_use;
    EXPECT_EQ(0, tq_catch([hh] {
        (void)Tarq_hv_common_key_len(hh, "feature_say", 11, HV_FETCH_ISSTORE, Tarq_newSViv(1), 0);
        (void)Tarq_hv_common_key_len(hh, "feature_switch", 14, HV_FETCH_ISSTORE, Tarq_newSViv(1), 0);
    }));
    EXPECT_EQ(Tarq_keyword("say", 3, false), KW_say);
    EXPECT_EQ(Tarq_keyword("given", 5, false), KW_given);
    EXPECT_EQ(Tarq_keyword("break", 5, false), -KW_break);
    EXPECT_EQ(Tarq_keyword("state", 5, false), 0);  // its feature is not on
    TQ_hints &= ~hint_hash_in_use;
    EXPECT_EQ(Tarq_keyword("say", 3, false), 0);

    TQ_hintgv = saved_gv;
    TQ_hints = saved_hints;
    GvGP(gv) = NULL;
    EXPECT_EQ(0, tq_catch([gv, hh] {
        SvREFCNT_dec((SV *)gv);
        SvREFCNT_dec((SV *)hh);
    }));
}

}  // namespace

namespace {

class TypedDeclaration : public TqTest {};

TEST_F(TypedDeclaration, PackageNameIsTheCurrentPackage)
{
    HV *saved = TQ_curstash;
    HV *stash = (HV *)Tarq_newSV_type(SVt_PVHV);
    TQ_curstash = stash;
    HV *found = NULL;
    EXPECT_EQ(0, tq_catch([&] { found = S_find_in_my_stash("__PACKAGE__", 11); }));
    EXPECT_EQ(found, stash);
    TQ_curstash = saved;
    SvREFCNT_dec((SV *)stash);
}

}  // namespace

namespace {

// Variable names resolved against the pad of a code value being compiled.
class PendingIdent : public TqTest {
protected:
    parser_state ps;
    CV *cv = nullptr;
    PADOFFSET slot_x = NOT_IN_PAD, slot_a = NOT_IN_PAD;
    char line[64];

    void SetUp() override
    {
        TqTest::SetUp();
        // Freeing a code value is not built yet: the test releases the pad
        // list itself and keeps the empty code value.
        check_leaks = false;
        memset(&ps, 0, sizeof ps);
        ps.lex_state = LEX_NORMAL;
        TQ_parser = &ps;
        ASSERT_EQ(0, tq_catch([this] {
            cv = (CV *)Tarq_newSV_type(SVt_PVCV);
            CvPADLIST(cv) = Tarq_pad_new(0);
            TQ_compcv = cv;
            slot_x = Tarq_pad_add_name("$x", 2, 0, NULL, NULL);
            slot_a = Tarq_pad_add_name("$a", 2, 0, NULL, NULL);
            Tarq_intro_my();
        }));
    }

    void TearDown() override
    {
        EXPECT_EQ(0, tq_catch([this] { Tarq_pad_undef(cv); }));
        TQ_compcv = NULL;
        TQ_parser = NULL;
        TqTest::TearDown();
    }

    // Resolves the name (sigil first) as the lexer hands it over.
    int resolve(const char *name, std::string *err = nullptr)
    {
        strcpy(ps.token_buffer, name);
        ps.pending_ident = name[0];
        volatile int tok = -1;
        std::string e;
        if (tq_catch_stderr([&] { tok = S_pending_ident(); }, &e) != 0)
            tok = -1;
        if (err)
            *err = e;
        return tok;
    }

    // Points the lexer's current line at text.
    void on_line(const char *text)
    {
        snprintf(line, sizeof line, "%s", text);
        ps.line_start = ps.prev_token_ptr = line;
        ps.buf_end = line + strlen(line);
    }

    void free_value()
    {
        OP *o = ps.lookahead_value.opval;
        ps.lookahead_value.opval = NULL;
        EXPECT_EQ(0, tq_catch([o] { Tarq_op_free(o); }));
    }
};

TEST_F(PendingIdent, LexicalBecomesPadOp)
{
    ps.pending_ident = '$';
    EXPECT_EQ(resolve("$x"), TOK_LEXICAL_VAR);
    EXPECT_EQ(ps.pending_ident, 0);
    ASSERT_NE(ps.lookahead_value.opval, nullptr);
    EXPECT_EQ(ps.lookahead_value.opval->type, OP_PADANY);
    EXPECT_EQ(ps.lookahead_value.opval->targ, slot_x);
    free_value();
}

TEST_F(PendingIdent, LexicalSortVariableInAComparisonDies)
{
    // A lexical $a or $b cannot be what a sort block compares; without a
    // comparison on the line, or outside a sort, it is an ordinary lexical.
    struct Case {
        const char *line;
        U16 listop;
        const char *name;
        bool dies;
    } cases[] = {
        {"sort { $a <=> $b } @x;", OP_SORT, "$a", true},
        {"sort { $a cmp $b } @x;", OP_SORT, "$a", true},
        {"sort { f($a) } @x;\n$a <=> 1", OP_SORT, "$a", false},
        {"sort { $a <=> $b } @x;", OP_SORT, "$x", false},
        {"print $a <=> 1;", OP_PRINT, "$a", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        on_line(c.line);
        ps.last_listop_type = c.listop;
        ps.lookahead_value.opval = NULL;
        std::string err;
        int tok = resolve(c.name, &err);
        if (c.dies) {
            EXPECT_EQ(tok, -1);
            EXPECT_NE(err.find("Can't use \"my $a\" in sort comparison"), std::string::npos) << err;
        } else {
            EXPECT_EQ(tok, TOK_LEXICAL_VAR);
            free_value();
        }
    }
}

}  // namespace
