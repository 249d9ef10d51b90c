// Tests of the lexer's scanners: numeric literals, words and variable
// names, delimited strings, constant pieces of interpolated text with
// their escapes, patterns, substitutions and transliterations,
// here-documents, <...>, format pictures, the subscript heuristic and the
// interpolation levels.  Each scanner runs on the buffer of a parser made
// by Tarq_lex_start over the test's text, inside a jump frame.
//
// Scanners that make globs need a main stash, which the other tests
// expect not to exist: those run in a child process with a stash of its
// own and report from there.
#include "scope_fixture.h"
#include "tq_test.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "op.h"
#include "toke.h"

namespace {

// A child counts as skipped when it stops with status 255 and its message says that something is
// not available yet. A failed pipe, a signal, any other status or a failed expectation in the
// child counts as failed.
enum class ChildResult { ran, skipped, failed };

// Forks, runs fn in the child and collects in err what the child writes to stderr. Whatever fn
// changes in memory stays in the child, so a main stash made there is gone for the tests that
// follow in the parent.
template <class F>
ChildResult run_in_child(F &&fn, std::string *err)
{
    int fds[2];
    if (pipe(fds) != 0)
        return ChildResult::failed;
    // Output still buffered at the fork would exist in both processes and be printed twice, so
    // both streams are emptied first.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Descriptor 2 becomes the pipe, so the interpreter's messages reach the parent even when
        // it ends the process itself. Stdout is left alone and still goes where the parent's goes.
        dup2(fds[1], 2);
        if (!TQ_defstash) {
            TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
            Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
        }
        fn();
        fflush(stdout);
        // _exit keeps the child from running the exit handlers and the remaining tests it
        // inherited, but it does not flush stdio, hence the flush just before. The status carries
        // the child's expectation failures, which the parent's test framework cannot see.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    // The parent has to give up its write end, or the read loop would never see the end of the
    // pipe after the child is gone.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waitpid. A child with more output than the pipe holds would block
    // in its write, and waiting for it first would hang both processes.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        err->append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ChildResult::ran;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 255 && err->find("is not available yet") != std::string::npos)
        return ChildResult::skipped;
    return ChildResult::failed;
}

// The macro is variadic because commas in the body would otherwise split it into several
// arguments. The body becomes a lambda, so a failing ASSERT inside leaves just the lambda, and the
// child then exits with 1. A skip returns from the whole test, so nothing after the macro runs in
// that case.
#define IN_CHILD(...)                                                     \
    do {                                                                  \
        std::string child_err_;                                           \
        ChildResult r_ = run_in_child([&] __VA_ARGS__, &child_err_);      \
        if (r_ == ChildResult::skipped)                                   \
            GTEST_SKIP() << child_err_;                                   \
        EXPECT_EQ(r_, ChildResult::ran) << child_err_;                    \
    } while (0)

// The source a fed parser reads: the test's lines, one per read.
struct Feed {
    std::string data;
    size_t pos = 0;
};
// The filter is passed as a plain function and cannot capture anything, so its source text lives
// in a global that start_fed replaces.
Feed g_feed;

I32 feed_filter(int, SV *buf, int)
{
    Feed &f = g_feed;
    if (f.pos >= f.data.size())
        return 0;
    // A line includes its newline, and a last line without one is taken up to the end. For "a\nb"
    // the first call appends 2 bytes and the second 1. The next returns 0, which means end of
    // input.
    size_t nl = f.data.find('\n', f.pos);
    size_t n = (nl == std::string::npos ? f.data.size() : nl + 1) - f.pos;
    Tarq_sv_catpvn_flags(buf, f.data.data() + f.pos, n, 0);
    f.pos += n;
    // The value is the length of the whole buffer and not just of the part appended; it is
    // positive whenever a line was delivered.
    return (I32)SvCUR(buf);
}

std::string pv(SV *sv) { return sv && SvPOK(sv) ? std::string(SvPVX(sv), SvCUR(sv)) : std::string("<none>"); }

// Fixture that holds one parser at a time. SetUp opens a scope, start or start_fed puts a parser
// into it, the scanners leave their results in that parser, and TearDown frees the results before
// it closes the scope. The compile-time line, hints and warning flag are saved and put back around
// each test.
class Scan : public TqTest {
protected:
    void SetUp() override
    {
        tq::init_stacks_once();
        TqTest::SetUp();
        TQ_curcop = &TQ_compiling;
        saved_line = TQ_compiling.line;
        saved_hints = TQ_compiling.hints;
        saved_dowarn = TQ_dowarn;
        TQ_compiling.line = 1;
        TQ_compiling.hints = 0;
        TQ_dowarn = WARN_FLAG_ON;
        // Syntax errors are reported as warnings, so that they can be read.
        TQ_in_eval = EVAL_WARNONLY;
        // Parsers started later belong to this scope, and closing it in TearDown is what removes
        // them. It stays open across all the calls of start in a test.
        ASSERT_EQ(0, tq_catch([] { Tarq_push_scope(); }));
    }
    void TearDown() override
    {
        // The results must go while TQ_parser still points at their parser, because the pop below
        // takes the parser away.
        if (TQ_parser)
            drop_results();
        EXPECT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        EXPECT_EQ(nullptr, TQ_parser);
        // Cleared by hand as well, so that a failed check above does not pass a stale parser on to
        // the next test.
        TQ_parser = NULL;
        TQ_in_eval = 0;
        TQ_hints = 0;
        TQ_dowarn = saved_dowarn;
        TQ_curcop = &TQ_compiling;
        TQ_compiling.line = saved_line;
        TQ_compiling.hints = saved_hints;
        TqTest::TearDown();
    }

    // A parser over the len bytes of text (the buffer gets "\n;" unless
    // the text ends in ';').
    void start(const std::string &text)
    {
        // Tests call start in a loop, and the new parser replaces the pointer to the old one. What
        // the previous scan left has to be freed now, while it can still be reached.
        if (TQ_parser)
            drop_results();
        SV *line = Tarq_newSVpvn(text.data(), text.size());
        ASSERT_EQ(0, tq_catch([line] { Tarq_lex_start(line, NULL, true); }));
        // The parser goes on with its own line buffer, so the reference made here is dropped
        // again. Tests take their pointers from buf() after this call, since each start gives a
        // new buffer.
        SvREFCNT_dec(line);
        TQ_compiling.line = 1;
    }

    // The same over source lines read one at a time (child processes
    // only: the filter entry needs a main stash).
    void start_fed(const std::string &data)
    {
        g_feed = Feed();
        g_feed.data = data;
        // The file itself yields nothing; it is there because the lexer reads from a handle, and
        // the filter added next supplies the lines in its place.
        TarqIO *devnull = TarqIO_open("/dev/null", "r");
        ASSERT_NE(nullptr, devnull);
        ASSERT_EQ(0, tq_catch([devnull] {
            Tarq_lex_start(NULL, devnull, true);
            Tarq_filter_add(feed_filter, NULL);
        }));
        parser_state *p = TQ_parser;
        // The buffer is emptied and all its pointers are set to its start together, since they
        // must agree on the same string. The chunk read next then becomes the first line, and
        // read_ptr stands at its first character when the function returns.
        SvCUR_set(p->linestr, 0);
        *SvPVX(p->linestr) = '\0';
        p->read_ptr = p->token_ptr = p->prev_token_ptr = p->line_start = p->buf_end = SvPVX(p->linestr);
        ASSERT_EQ(0, tq_catch([] { Tarq_lex_next_chunk(0); }));
        TQ_compiling.line = 1;
    }

    // Frees what the scanners left in the parser.
    void drop_results()
    {
        parser_state *p = TQ_parser;
        SvREFCNT_dec(p->quoted);
        SvREFCNT_dec(p->replacement);
        // The fields are cleared after the release, and the pending op before it, so a second call
        // or the parser's own cleanup finds nothing to free twice.
        p->quoted = p->replacement = NULL;
        OP *o = p->pending_op;
        p->pending_op = NULL;
        if (o) {
            EXPECT_EQ(0, tq_catch([o] { Tarq_op_free(o); }));
        }
    }

    char *buf() { return SvPVX(TQ_parser->linestr); }
    // Gives the unread text from s to the end of the buffer, including a ';' that was added. s
    // must point into the current parser's buffer, so tests of scanners that can return null check
    // for that first.
    std::string rest(const char *s) { return std::string(s, TQ_parser->buf_end - s); }

    U32 saved_line = 0, saved_hints = 0;
    U8 saved_dowarn = 0;
};

// The constant of a token value's op (then frees the op), as text.
struct Constant {
    // The flags are recorded apart from the values, because a number's kind matters as much as its
    // size: 1.0 must stay a double although it equals 1.
    bool iok = false, isuv = false, nok = false, pok = false, utf8 = false;
    IV iv = 0;
    UV uv = 0;
    NV nv = 0;
    std::string str;
};

// Everything is copied out before the op is freed, since the SV belongs to the op. A null op gives
// a Constant with every flag false, and the caller must not use the op afterwards.
Constant take_constant(OP *o)
{
    Constant c;
    if (!o)
        return c;
    SV *sv = cSVOPx_sv(o);
    c.iok = SvIOK(sv);
    c.isuv = SvIsUV(sv);
    c.nok = SvNOK(sv);
    c.pok = SvPOK(sv);
    c.utf8 = SvUTF8(sv);
    if (c.iok) {
        c.iv = SvIVX(sv);
        // The same bits are read as unsigned, so a value above IV_MAX shows up correctly in uv
        // while iv is negative.
        c.uv = (UV)SvIVX(sv);
    }
    if (c.nok)
        c.nv = SvNVX(sv);
    if (c.pok)
        c.str = pv(sv);
    EXPECT_EQ(0, tq_catch([o] { Tarq_op_free(o); }));
    return c;
}

// ------------------------------------------------------------------
// Numbers

TEST_F(Scan, NumericLiterals)
{
    // The rows sit on the borders. 9223372036854775807 is the last signed decimal, one more is
    // unsigned, and 2 to the power 64 becomes a double. In hex that is 1 followed by 16 zeros, in
    // octal 2 followed by 21 zeros. In "1..5" the number stops at 1, so the range operator stays
    // unread.
    struct Case {
        const char *text;
        char kind; // 'i' signed, 'u' unsigned, 'n' double
        UV u;      // the integer (kinds i and u)
        NV n;      // the double (kind n)
        const char *rest;
        const char *warning; // "" none
    } cases[] = {
        {"0;", 'u', 0, 0, ";", ""},
        {"123;", 'i', 123, 0, ";", ""},
        {"1_000;", 'i', 1000, 0, ";", ""},
        {"1__000;", 'i', 1000, 0, ";", "Misplaced _ in number"},
        {"1_000_;", 'i', 1000, 0, ";", "Misplaced _ in number"},
        {"9223372036854775807;", 'i', (UV)IV_MAX, 0, ";", ""},
        {"9223372036854775808;", 'u', (UV)IV_MAX + 1, 0, ";", ""},
        {"18446744073709551615;", 'u', UV_MAX, 0, ";", ""},
        {"18446744073709551616;", 'n', 0, 18446744073709551616.0, ";", ""},
        {"3000000000;", 'i', 3000000000u, 0, ";", ""},
        {"1e3;", 'n', 0, 1000.0, ";", ""},
        {"1E3;", 'n', 0, 1000.0, ";", ""},
        {"1.0;", 'n', 0, 1.0, ";", ""},
        {".5;", 'n', 0, 0.5, ";", ""},
        {"0.25;", 'n', 0, 0.25, ";", ""},
        {"1.5e-2;", 'n', 0, 0.015, ";", ""},
        {"1e+_3;", 'n', 0, 1000.0, ";", "Misplaced _ in number"},
        {"1..5;", 'i', 1, 0, "..5;", ""},
        {"1.e;", 'n', 0, 1.0, "e;", ""},
        {"0xff;", 'u', 255, 0, ";", ""},
        {"0x_ff;", 'u', 255, 0, ";", "Misplaced _ in number"},
        {"0xff_;", 'u', 255, 0, ";", "Misplaced _ in number"},
        {"0xDeadBeef;", 'u', 0xdeadbeef, 0, ";", ""},
        {"0xffffffff;", 'u', 0xffffffff, 0, ";", ""},
        {"0x100000000;", 'u', 0x100000000, 0, ";", "Hexadecimal number > 0xffffffff non-portable"},
        {"0xffffffffffffffff;", 'u', UV_MAX, 0, ";", "Hexadecimal number > 0xffffffff non-portable"},
        {"0x10000000000000000;", 'n', 0, 18446744073709551616.0, ";", "Integer overflow in hexadecimal number"},
        {"0b101;", 'u', 5, 0, ";", ""},
        {"0b1_1;", 'u', 3, 0, ";", ""},
        {"017;", 'u', 15, 0, ";", ""},
        {"01777777777777777777777;", 'u', UV_MAX, 0, ";", "Octal number > 037777777777 non-portable"},
        {"02000000000000000000000;", 'n', 0, 18446744073709551616.0, ";", "Integer overflow in octal number"},
        {"0X10;", 'u', 0, 0, "X10;", ""},
        {"017a;", 'u', 15, 0, "a;", ""},
        {"0x1g;", 'u', 1, 0, "g;", ""},
    };
    for (const Case &c : cases) {
        start(c.text);
        char *s = buf();
        // A static can be used in the lambda without being captured, which keeps the capture lists
        // of these tests down to the scanner's inputs.
        static token_value val;
        static char *end;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s] { end = Tarq_scan_num(s, &val); }, &err)) << c.text << err;
        // The unread rest shows where the scanner stopped, which is how "017a" proves that the
        // letter was left and not taken as a digit.
        EXPECT_EQ(rest(end), c.rest) << c.text;
        if (*c.warning) {
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        }
        else
            EXPECT_EQ(err, "") << c.text;
        Constant k = take_constant(val.opval);
        switch (c.kind) {
        case 'i':
            EXPECT_TRUE(k.iok && !k.isuv) << c.text;
            EXPECT_EQ(k.iv, (IV)c.u) << c.text;
            break;
        case 'u':
            // This kind checks the bits and not the sign flag, because a small value such as 255
            // can be stored as a signed integer too.
            EXPECT_TRUE(k.iok) << c.text;
            EXPECT_EQ(k.uv, c.u) << c.text;
            break;
        default:
            // The double must not be flagged as an integer as well, and the comparison is exact,
            // so 1.5e-2 has to round to the same double as the literal 0.015.
            EXPECT_TRUE(k.nok && !k.iok) << c.text;
            EXPECT_EQ(k.nv, c.n) << c.text;
        }
    }
}

TEST_F(Scan, UnderscoreWarningsAreCountedOnce)
{
    // Two consecutive underscores warn once; a trailing one once more.
    start("1__0_;");
    char *s = buf();
    static token_value val;
    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([s] { Tarq_scan_num(s, &val); }, &err));
    size_t n = 0;
    // Resuming one character after each match counts the messages; a plain search would be
    // satisfied by the first and miss a duplicate.
    for (size_t p = err.find("Misplaced"); p != std::string::npos; p = err.find("Misplaced", p + 1))
        n++;
    EXPECT_EQ(n, 2u) << err;
    take_constant(val.opval);
}

TEST_F(Scan, IllegalDigitsAreSyntaxErrorsAndStillCount)
{
    // The bad digit still takes its place in the value: 0b102 gives 1*4 + 0*2 + 2 = 6, and 09
    // gives 9. The calls return normally since the fixture turns syntax errors into warnings.
    struct Case {
        const char *text;
        const char *error;
        UV value;
    } cases[] = {
        {"09;", "Illegal octal digit '9'", 9},
        {"0b102;", "Illegal binary digit '2'", 6},
        {"0b8;", "Illegal binary digit '8'", 8},
    };
    for (const Case &c : cases) {
        start(c.text);
        char *s = buf();
        static token_value val;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s] { Tarq_scan_num(s, &val); }, &err));
        EXPECT_NE(err.find(c.error), std::string::npos) << c.text << ": " << err;
        EXPECT_EQ(take_constant(val.opval).uv, c.value) << c.text;
    }
}

TEST_F(Scan, VersionStringLiteralsAndTooLongNumbers)
{
    start("1.2.3;");
    char *s = buf();
    static token_value val;
    static char *end;
    ASSERT_EQ(0, tq_catch([s] { end = Tarq_scan_num(s, &val); }));
    EXPECT_EQ(rest(end), ";");
    // More than one dot makes the literal a string with one character per part, here the codes 1,
    // 2 and 3, and not a number.
    EXPECT_EQ(take_constant(val.opval).str, "\x01\x02\x03");

    start(std::string(300, '7') + ";");
    s = buf();
    std::string err;
    // An error that unwinds to the catch frame gives 2, in contrast to the syntax errors above.
    // Searching backwards from position 0 tests that the message begins with the text.
    EXPECT_EQ(2, tq_catch_stderr([s] { Tarq_scan_num(s, &val); }, &err));
    EXPECT_EQ(err.rfind("Number too long", 0), 0u) << err;

    start("x;");
    s = buf();
    // The scanner expects to be called on a digit or a dot, and a letter breaks that precondition.
    // The random-input test at the end guards its call for this reason.
    EXPECT_EQ(2, tq_catch_stderr([s] { Tarq_scan_num(s, &val); }, &err));
    EXPECT_EQ(err.rfind("panic: scan_num", 0), 0u) << err;
}

// A constant handler: records its arguments ("undef" for an undefined
// one, each followed by "|") and returns twice the value, or undef for 7.
char g_handler_args[256];

void xs_twice(CV *)
{
    // The arguments start at mark[1]: the literal's text, then its numeric value, then a third
    // that is undefined in these tests.
    SV **mark = TQ_stack_base + POPMARK;
    g_handler_args[0] = '\0';
    for (SV **p = mark + 1; p <= TQ_stack_sp; p++) {
        strcat(g_handler_args, SvOK(*p) ? SvPV_nolen(*p) : "undef");
        strcat(g_handler_args, "|");
    }
    // The numeric value is doubled when it was passed, otherwise the first argument. For "21" the
    // arguments log as "21|21|undef|" and the result is 42.
    const NV v = SvNV(TQ_stack_sp - mark >= 2 ? mark[2] : mark[1]);
    mark[1] = v == 7 ? &TQ_sv_undef : Tarq_sv_2mortal(Tarq_newSVnv(v * 2));
    // One value is left on the stack, in the slot of the first argument.
    TQ_stack_sp = mark + 1;
}

TEST_F(Scan, OverloadedNumericConstants)
{
    // "\010" is control-H, the name of the glob whose hash holds the handlers. Creating it needs a
    // main stash, so the test runs in the child. The hash has entries for "integer" and "float"
    // but none for "binary", which provokes the error of the 0x10 row.
    IN_CHILD({
        TQ_hintgv = Tarq_gv_fetchpv("\010", GV_ADD | GV_NOTQUAL, SVt_PVHV);
        CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
        CvFLAGS(cv) |= CVf_ISXSUB;
        CvXSUB(cv) = xs_twice;
        HV *hh = GvHVn(TQ_hintgv);
        Tarq_hv_store(hh, "integer", 7, Tarq_newRV((SV *)cv), 0);
        Tarq_hv_store(hh, "float", 5, Tarq_newRV((SV *)cv), 0);
        struct Case {
            // The hints decide which handler is asked: 1.5 goes untouched under 0x21000, while 1E5
            // under 0x22000 is doubled to 200000 and reaches the handler as "1e5". In the rows for
            // 0x24000 and 0x1000 the error is reported and the number keeps its own value.
            const char *text;
            U32 hints;
            NV value;
            const char *args, *error;
        } cases[] = {
            {"21;", 0x21000, 42, "21|21|undef|", ""},
            {"1E5;", 0x22000, 200000, "1e5|100000|undef|", ""},
            {"0;", 0x21000, 0, "0|0|undef|", ""},
            {"1.5;", 0x21000, 1.5, "", ""},
            {"7;", 0x21000, 7, "7|7|undef|", "Constant(undef): Call to &{$^H{integer}} did not return a defined value"},
            {"0x10;", 0x24000, 16, "", "Constant(undef): $^H{binary} is not defined"},
            {"21;", 0x1000, 21, "", "Constant(undef) unknown: "},
        };
        for (const Case &c : cases) {
            start(c.text);
            // The hints are set after start and cleared right after the scan, so they are in force
            // for the scanner alone.
            TQ_hints = c.hints;
            g_handler_args[0] = '\0';
            char *s = buf();
            static token_value val;
            std::string err;
            ASSERT_EQ(0, tq_catch_stderr([s] { Tarq_scan_num(s, &val); }, &err)) << c.text << err;
            TQ_hints = 0;
            EXPECT_STREQ(g_handler_args, c.args) << c.text;
            if (*c.error)
                EXPECT_NE(err.find(c.error), std::string::npos) << c.text << ": " << err;
            else
                EXPECT_EQ(err, "") << c.text;
            SV *sv = cSVOPx_sv(val.opval);
            // The value 7 marks the row whose handler answers undef. The literal then has no value
            // at all, so the number itself is not compared.
            if (c.value == 7) {
                EXPECT_FALSE(SvOK(sv));
            } else {
                EXPECT_EQ(SvNV(sv), c.value) << c.text;
            }
        }
    });
}

// ------------------------------------------------------------------
// Words and variable names

TEST_F(Scan, Words)
{
    struct Case {
        // Without package the word ends at "::", with it both "::" and the old quote separator
        // join the parts. A separator is taken when a name follows: "foo'1" and "foo::$x" stop
        // after foo, while a trailing "::" as in "_a1::" stays in the name.
        const char *text;
        bool package;
        const char *name, *rest;
    } cases[] = {
        {"foo bar", false, "foo", " bar"},
        {"foo::bar x", false, "foo", "::bar x"},
        {"foo::bar x", true, "foo::bar", " x"},
        {"foo'bar x", true, "foo::bar", " x"},
        {"foo'1 x", true, "foo", "'1 x"},
        {"foo::$x", true, "foo", "::$x"},
        {"_a1::", true, "_a1::", ""},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        char *s = buf();
        static char *end;
        static STRLEN len;
        const bool pkg = c.package;
        ASSERT_EQ(0, tq_catch([s, pkg] { end = S_scan_word(s, TQ_parser->token_buffer, sizeof TQ_parser->token_buffer, pkg, &len); }));
        EXPECT_EQ(std::string(TQ_parser->token_buffer), c.name) << c.text;
        // The length is that of the name written to the buffer and not of the source read.
        // "foo'bar" is 7 characters in the text but gives "foo::bar" with 8.
        EXPECT_EQ(len, strlen(c.name)) << c.text;
        EXPECT_EQ(rest(end), std::string(c.rest) + ";") << c.text;
    }
    // The buffer keeps three bytes in reserve, and a full buffer is an
    // error even when the word ends there: 252 letters fit, 253 do not.
    for (size_t n : {252, 253}) {
        start(std::string(n, 'a') + ";");
        char *s = buf();
        std::string err;
        static STRLEN len;
        int r = tq_catch_stderr([s] { S_scan_word(s, TQ_parser->token_buffer, sizeof TQ_parser->token_buffer, false, &len); }, &err);
        // At the limit the call succeeds and one letter later it dies, so an error of one in the
        // bound shows up on either side.
        EXPECT_EQ(r, n == 252 ? 0 : 2) << n;
        if (r) {
            EXPECT_EQ(err.rfind("Identifier too long", 0), 0u) << err;
        }
    }
}

TEST_F(Scan, VariableNames)
{
    // A caret name is stored as a control character: W is 0x57, and flipping 0x40 gives 0x17; "?"
    // gives 0x7f in the same way. In the braced form just the first letter changes. An empty name
    // means that a block or another variable follows, and the scan then stops right after the
    // sigil.
    struct Case {
        const char *text;
        const char *name; // after the sigil; "" a block or expression follows
        const char *rest;
        U8 lex_state; // the state the scan runs in
        const char *warning;
    } cases[] = {
        {"$foo+1", "foo", "+1", LEX_NORMAL, ""},
        {"$foo::bar'baz", "foo::bar::baz", "", LEX_NORMAL, ""},
        {"$::x", "::x", "", LEX_NORMAL, ""},
        {"$10x", "10", "x", LEX_NORMAL, ""},
        {"$;", ";", "", LEX_NORMAL, ""},
        {"$^W", "\x17", "", LEX_NORMAL, ""},
        {"$^?", "\x7f", "", LEX_NORMAL, ""},
        {"${^WARNING_BITS}", "\x17" "ARNING_BITS", "", LEX_NORMAL, ""},
        {"${ name }", "name", "", LEX_NORMAL, ""},
        {"${name}", "name", "", LEX_NORMAL, ""},
        {"${time}", "time", "", LEX_NORMAL, "Ambiguous use of ${time} resolved to $time"},
        {"$$x", "", "$x", LEX_NORMAL, ""},
        {"${$x}", "", "{$x}", LEX_NORMAL, ""},
        {"$ foo", "foo", "", LEX_NORMAL, ""},
        {"$x[1]", "x", "[1]", LEX_NORMAL, ""},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        // Set after start, because the state belongs to the new parser.
        TQ_parser->lex_state = c.lex_state;
        char *s = buf();
        static char *end;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s] {
                      end = S_scan_ident(s, TQ_parser->buf_end, TQ_parser->token_buffer,
                                         sizeof TQ_parser->token_buffer, 0);
                  },
                                     &err))
            << c.text << err;
        EXPECT_EQ(std::string(TQ_parser->token_buffer), c.name) << c.text;
        EXPECT_EQ(rest(end), std::string(c.rest) + ";") << c.text;
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        else
            EXPECT_EQ(err, "") << c.text;
    }
}

TEST_F(Scan, BracedNameBeforeASubscriptPushesAFakeBracket)
{
    start("${time[0]};");
    char *s = buf();
    static char *end;
    std::string err;
    ASSERT_EQ(0, tq_catch_stderr([s] {
                  end = S_scan_ident(s, TQ_parser->buf_end, TQ_parser->token_buffer, sizeof TQ_parser->token_buffer, 0);
              },
                                 &err));
    EXPECT_EQ(std::string(TQ_parser->token_buffer), "time");
    EXPECT_EQ(rest(end), "[0]};");
    EXPECT_NE(err.find("Ambiguous use of ${time[...]} resolved to $time[...]"), std::string::npos) << err;
    // The closing brace is still unread when the name is returned, so the scanner leaves an entry
    // for it on the bracket stack. The high bit marks the entry as such, and the low bits hold
    // what the lexer expects once the brace is met.
    ASSERT_EQ(TQ_parser->brackets, 1);
    EXPECT_EQ((U8)TQ_parser->bracket_stack[0], 0x80 | EXPECT_OPERATOR);

    // Inside a string, a name ends the variable unless a subscript may
    // follow; a braced name ends it at once.
    start("${x}y;");
    // The state is that of a variable inside a string. Here the closing brace finishes the
    // variable, so the "y" that follows is left as plain text for the next piece.
    TQ_parser->lex_state = LEX_INTERP_NORMAL;
    s = buf();
    ASSERT_EQ(0, tq_catch([s] {
                  end = S_scan_ident(s, TQ_parser->buf_end, TQ_parser->token_buffer, sizeof TQ_parser->token_buffer, 0);
              }));
    EXPECT_EQ(TQ_parser->lex_state, LEX_INTERP_END);
    EXPECT_EQ(TQ_parser->expect, EXPECT_REF);
}

// ------------------------------------------------------------------
// Delimited strings

TEST_F(Scan, DelimitedStrings)
{
    // Bracket delimiters nest, so in "{x{y}z}" the inner pair is content. A backslash is dropped
    // before a delimiter and kept before other characters, as in "\n"; keep_quoted keeps it in
    // both cases. Space and a comment may precede the delimiter, but a "#" in first place is the
    // delimiter itself.
    struct Case {
        const char *text; // from the opening delimiter
        bool keep_quoted, keep_delims;
        const char *quoted, *rest;
        IV code;
    } cases[] = {
        {"{x{y}z} t", false, false, "x{y}z", " t", '}'},
        {"{x\\}y}", false, false, "x}y", "", '}'},
        {"(x\\(y)", false, false, "x(y", "", ')'},
        {"/x\\/y/", false, false, "x/y", "", '/'},
        {"/x\\ny/", false, false, "x\\ny", "", '/'},
        {"\\abc\\", false, false, "abc", "", '\\'},
        {"<a<b>>", false, false, "a<b>", "", '>'},
        {"]a]", false, false, "a", "", ']'},
        {"#x#", false, false, "x", "", '#'},
        {" #comment\n(x)", false, false, "x", "", ')'},
        {"/x\\/y/", true, false, "x\\/y", "", '/'},
        {"(a(b)c)", true, true, "(a(b)c)", "", ')'},
        {"'it''s'", false, false, "it", "'s'", '\''},
        {"\"a\nb\"", false, false, "a\nb", "", '"'},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        char *s = buf();
        static char *end;
        const bool kq = c.keep_quoted, kd = c.keep_delims;
        ASSERT_EQ(0, tq_catch([s, kq, kd] { end = S_scan_str(s, kq, kd); })) << c.text;
        ASSERT_NE(end, nullptr) << c.text;
        SV *q = TQ_parser->quoted;
        EXPECT_EQ(pv(q), c.quoted) << c.text;
        // The string has an integer slot that carries the closing delimiter to later steps. Its
        // integer flag stays off, so the value still behaves as a plain string.
        EXPECT_EQ(SvTYPE(q), SVt_PVIV);
        EXPECT_EQ(SvIVX(q), c.code) << c.text;
        EXPECT_FALSE(SvIOK(q));
        EXPECT_EQ(rest(end), std::string(c.rest) + ";") << c.text;
    }
}

TEST_F(Scan, Utf8DelimitersAreWholeCharacters)
{
    // The hint must be set before the buffer is started. The literals below are split after some
    // hex escapes because a following "a" would be read as one more hex digit.
    TQ_hints |= 0x800000; // the source is UTF-8
    // U+00AB closes with itself; its second byte alone is no delimiter.
    start("\xc2\xab" "a\xc2\xbb\xab\xc2\xab;");
    char *s = buf();
    static char *end;
    ASSERT_EQ(0, tq_catch([s] { end = S_scan_str(s, false, false); }));
    ASSERT_NE(end, nullptr);
    SV *q = TQ_parser->quoted;
    EXPECT_EQ(pv(q), "a\xc2\xbb\xab");
    EXPECT_TRUE(SvUTF8(q));
    // The slot holds the code point U+00AB, not one of its two bytes. The lone byte 0xAB before
    // the closing character stays in the content.
    EXPECT_EQ(SvIVX(q), 0xAB);
    EXPECT_EQ(rest(end), ";");
}

TEST_F(Scan, SecondStringGoesToTheReplacementAndLinesAreCounted)
{
    start("/a/\nb/ x");
    char *s = buf();
    static char *end;
    ASSERT_EQ(0, tq_catch([s] {
                  end = S_scan_str(s, false, false);
                  // The middle delimiter closes the first string and opens the second, so the
                  // second scan starts one character back. Since quoted is already filled, the
                  // text goes to replacement.
                  end = S_scan_str(end - 1, false, false);
              }));
    EXPECT_EQ(pv(TQ_parser->quoted), "a");
    EXPECT_EQ(pv(TQ_parser->replacement), "\nb");
    EXPECT_EQ(TQ_compiling.line, 2u);
    EXPECT_EQ(TQ_parser->string_start_line, 1);
    EXPECT_EQ(TQ_parser->string_end_line, 2);
    EXPECT_EQ(TQ_parser->open_delim, '/');
}

TEST_F(Scan, UnterminatedStringGivesNullAndTheStartLine)
{
    start("x\n(abc\ndef");
    char *s = buf() + 2;
    TQ_compiling.line = 1;
    static char *end;
    ASSERT_EQ(0, tq_catch([s] { end = S_scan_str(s, false, false); }));
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(TQ_parser->quoted, nullptr);
    // The scanner passed a newline while it searched, yet the line is back at the start of the
    // string. An error message made by the caller then points to where the string opened.
    EXPECT_EQ(TQ_compiling.line, 1u);
}

TEST_F(Scan, FileStringsKeepNewlinesAndFoldCarriageReturns)
{
    // The string spans three source lines, so the scanner has to fetch the next chunk twice while
    // it collects. Each CR LF pair becomes a single newline, and the line count ends at 3. The
    // scan starts one past read_ptr, at the parenthesis after "q".
    IN_CHILD({
        start_fed("q(a\r\nb\nc) x\n");
        char *s = TQ_parser->read_ptr + 1;
        static char *end;
        ASSERT_EQ(0, tq_catch([s] { end = S_scan_str(s, false, false); }));
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(pv(TQ_parser->quoted), "a\nb\nc");
        EXPECT_EQ(rest(end), " x\n");
        EXPECT_EQ(TQ_compiling.line, 3u);
        drop_results();
    });
}

// ------------------------------------------------------------------
// Constant pieces of interpolated text

struct ConstCase {
    const char *text;
    // A std::string, since some results contain zero bytes that would cut a C string short.
    std::string value; // the constant's bytes
    bool utf8;
    const char *rest;
    const char *warning;
};

class ScanConst : public Scan {
protected:
    // Scans the constant piece at the start of a buffer holding text
    // (no ";" is added), as the quote construct quote_type would.
    void check(const ConstCase &c, U16 quote_type, OP *pattern)
    {
        std::string text(c.text);
        SV *line = Tarq_newSVpvn(text.data(), text.size());
        ASSERT_EQ(0, tq_catch([line] { Tarq_lex_start(line, NULL, true); }));
        SvREFCNT_dec(line);
        // The piece is the whole buffer: no closing text of a program.
        SvCUR_set(TQ_parser->linestr, text.size());
        // The lexer puts its own closing text behind the source, and the scanner would take that
        // for part of the constant. Length, terminator and buf_end are therefore cut back together
        // to the bytes of the case.
        SvPVX(TQ_parser->linestr)[text.size()] = '\0';
        TQ_parser->buf_end = buf() + text.size();
        TQ_parser->quote_type = quote_type;
        TQ_parser->in_pattern = pattern;
        // Emptied first, so that an op found here after the scan can have come from this scan
        // alone.
        TQ_parser->lookahead_value.opval = NULL;
        char *s = buf();
        static char *end;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s] { end = S_scan_const(s); }, &err)) << c.text << err;
        EXPECT_EQ(rest(end), c.rest) << c.text;
        OP *o = TQ_parser->lookahead_value.opval;
        // A piece that stops at its first character produces no constant, not even an empty one.
        // An escape that yields nothing still moves the end, and then an empty constant is
        // expected.
        if (end == buf()) {
            EXPECT_EQ(o, nullptr) << c.text;
        } else {
            Constant k = take_constant(o);
            EXPECT_EQ(k.str, c.value) << c.text;
            EXPECT_EQ(k.utf8, c.utf8) << c.text;
        }
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        else
            EXPECT_EQ(err, "") << c.text;
        // The pattern op belongs to the caller, which uses it for several cases and frees it once.
        TQ_parser->in_pattern = NULL;
    }
};

TEST_F(ScanConst, StringEscapesAndInterpolationStops)
{
    // Octal takes at most three digits, so "\1234" is "S" followed by "4". A result is bytes until
    // something needs UTF-8: "\xe9" alone is one byte, but a later "\x{100}" makes the scanner
    // recode it to two. A variable or a case escape ends the piece, and "@" does so just when a
    // name can follow.
    const ConstCase cases[] = {
        {"a\\tb", "a\tb", false, "", ""},
        {"\\n\\r\\f\\b\\a\\e", "\n\r\f\b\a\033", false, "", ""},
        {"\\x{263A}", "\xe2\x98\xba", true, "", ""},
        {"\\x{26_3A}", "\xe2\x98\xba", true, "", ""},
        {"\\xe9", "\xe9", false, "", ""},
        {"\\x{e9}", "\xe9", false, "", ""},
        {"\\x41g", "Ag", false, "", ""},
        {"\\x4", "\x04", false, "", ""},
        {"\\x", std::string("\0", 1), false, "", ""},
        {"\\101\\0", std::string("A\0", 2), false, "", ""},
        {"\\1234", "S4", false, "", ""},
        {"\\e9\\x{100}", "\x1b" "9\xc4\x80", true, "", ""},
        {"\\xe9\\x{100}", "\xc3\xa9\xc4\x80", true, "", ""},
        {"\\N{U+41}", "A", true, "", ""},
        {"\\N{U+263A}x", "\xe2\x98\xbax", true, "", ""},
        {"\\cA\\c?", "\x01\x7f", false, "", ""},
        {"\\q", "q", false, "", "Unrecognized escape \\q passed through"},
        {"\\8", "8", false, "", "Unrecognized escape \\8 passed through"},
        {"\\%\\-\\$\\@", "%-$@", false, "", ""},
        {"a$x", "a", false, "$x", ""},
        {"a@b", "a", false, "@b", ""},
        {"a@{b}", "a", false, "@{b}", ""},
        {"a@-", "a", false, "@-", ""},
        {"a@ b", "a@ b", false, "", ""},
        {"x@", "x@", false, "", ""},
        {"a\\Ub", "a", false, "\\Ub", ""},
        {"\\Ea", "", false, "\\Ea", ""},
        {"ab\\", "ab\\", false, "", ""},
        {"\xe9", "\xe9", false, "", ""},
    };
    for (const ConstCase &c : cases)
        check(c, OP_STRINGIFY, NULL);
}

TEST_F(ScanConst, Utf8SourceText)
{
    TQ_hints |= 0x800000;
    // With UTF-8 source, an escaped 0xE9 and the same character written literally both come out as
    // C3 A9. Plain ASCII does not set the flag.
    const ConstCase cases[] = {
        {"\xc3\xa9", "\xc3\xa9", true, "", ""},
        {"\\xe9\xc3\xa9", "\xc3\xa9\xc3\xa9", true, "", ""},
        {"ab", "ab", false, "", ""},
    };
    for (const ConstCase &c : cases)
        check(c, OP_STRINGIFY, NULL);
}

TEST_F(ScanConst, EscapeSyntaxErrorsGoOnScanning)
{
    // An unclosed "\x{" loses its own characters, and the digits stay as text, giving "41". A bad
    // "\N{U+...}" with its brace adds nothing. In each row scanning reaches the end of the text.
    const ConstCase cases[] = {
        {"\\x{41", "41", false, "", "Missing right brace on \\x{}"},
        {"\\Nx", "x", false, "", "Missing braces on \\N{}"},
        {"\\N{U+}", "", false, "", "Invalid hexadecimal number in \\N{U+...}"},
        {"\\N{U+4g}", "", false, "", "Invalid hexadecimal number in \\N{U+...}"},
        {"\\N{abc", "abc", false, "", "Missing right brace on \\N{}"},
        {"\\c", "", false, "", "Missing control char name in \\c"},
    };
    for (const ConstCase &c : cases) {
        check(c, OP_STRINGIFY, NULL);
    }
}

TEST_F(ScanConst, PatternTextIsLeftToThePatternCompiler)
{
    // One pattern op serves all the cases; a non-null in_pattern tells the scanner that the text
    // is a pattern, and the op also carries the modifiers.
    static OP *pm;
    ASSERT_EQ(0, tq_catch([] { pm = Tarq_newPMOP(OP_MATCH, 0); }));
    // Escapes are copied as written. A "$" at the end or before ")" or "|" is an anchor, before a
    // name it ends the piece. "@-" is plain text here, although it ends the piece in a string.
    // Comments and code blocks are copied whole, with their variables and inner braces.
    const ConstCase cases[] = {
        {"a\\N{3}", "a\\N{3}", false, "", ""},
        {"\\x{263A}\\d", "\\x{263A}\\d", false, "", ""},
        {"\\N{U+41}", "\\N{U+41}", true, "", ""},
        {"a$", "a$", false, "", ""},
        {"a$)|", "a$)|", false, "", ""},
        {"a$|b", "a$|b", false, "", ""},
        {"a$b", "a", false, "$b", ""},
        {"a$\\", "a", false, "$\\", "Possible unintended interpolation of $\\ in regex"},
        {"a@-", "a@-", false, "", ""},
        {"(?#a$b)c", "(?#a$b)c", false, "", ""},
        {"(?{ $x{1} })$y", "(?{ $x{1} })", false, "$y", ""},
        {"x\\Ly", "x", false, "\\Ly", ""},
    };
    for (const ConstCase &c : cases)
        check(c, OP_MATCH, pm);
    // Under /x a comment runs to the end of its line.
    cPMOPx(pm)->pmflags |= PMf_EXTENDED;
    // The "$b" sits in the comment and is copied, while "$c" after the newline ends the piece.
    check({"a#$b\n$c", "a#$b\n", false, "$c", ""}, OP_MATCH, pm);
    EXPECT_EQ(0, tq_catch([] { Tarq_op_free(pm); }));
}

TEST_F(ScanConst, TransliterationRanges)
{
    // Ranges are spelled out in the constant. A hyphen in first or last place or after a backslash
    // stands for itself, and an end may be an escape, so "\x41-C" gives "ABC". Variables are not
    // looked for, so "$" and "@" are ordinary characters.
    const ConstCase cases[] = {
        {"a-e", "abcde", false, "", ""},
        {"-a", "-a", false, "", ""},
        {"a-", "a-", false, "", ""},
        {"a\\-e", "a-e", false, "", ""},
        {"\\x41-C", "ABC", false, "", ""},
        {"a$b@c", "a$b@c", false, "", ""},
        {"\\Ua", "Ua", false, "", "Unrecognized escape \\U passed through"},
    };
    for (const ConstCase &c : cases)
        check(c, OP_TRANS, NULL);

    // These two are real errors and unwind the scan, unlike the bad escapes above. That is why
    // they do not go through check, which demands a normal return.
    struct Fatal {
        const char *text, *error;
    } fatal[] = {
        {"e-a", "Invalid range \"e-a\" in transliteration operator"},
        {"a-c-e", "Ambiguous range in transliteration operator"},
    };
    for (const Fatal &f : fatal) {
        start(f.text);
        TQ_parser->quote_type = OP_TRANS;
        char *s = buf();
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([s] { S_scan_const(s); }, &err)) << f.text;
        EXPECT_EQ(err.rfind(f.error, 0), 0u) << err;
    }
}

TEST_F(ScanConst, TransliterationRangesInUtf8AreMarked)
{
    // A UTF-8 list keeps its ranges for the compiler: first, 0xFF, last.
    check({"\\x{100}-\\x{102}", "\xc4\x80\xff\xc4\x82", true, "", ""}, OP_TRANS, NULL);
}

TEST_F(ScanConst, CaptureReferenceInAReplacement)
{
    // A backslash and one digit is turned into "$1" in the buffer itself, and the piece stops
    // there so that the variable is read next. With two digits it is an octal escape: 010 is 8,
    // the backspace.
    check({"a\\1b", "a", false, "$1b", "\\1 better written as $1"}, OP_SUBST, NULL);
    check({"a\\10", "a\b", false, "", ""}, OP_SUBST, NULL);
}

// ------------------------------------------------------------------
// Single-quoted text and interpolation levels

TEST_F(Scan, SingleQuotedText)
{
    // A pair of backslashes becomes one, while a backslash before a quote is kept, since removing
    // those is the job of the string scanner. The code -1 says that nothing is to be folded; raw
    // here-documents carry it.
    struct Case {
        const char *text;
        IV code;
        const char *result;
    } cases[] = {
        {"a\\\\b\\'c\\", '\'', "a\\b\\'c\\"},
        {"a\\\\\\\\b", '\'', "a\\\\b"},
        {"a\\\\b", -1, "a\\\\b"},
    };
    for (const Case &c : cases) {
        SV *sv = Tarq_newSV_type(SVt_PVIV);
        Tarq_sv_setpvn(sv, c.text, strlen(c.text));
        // Sets the slot without the integer flag, the form in which the string scanner hands over
        // its result.
        SvIV_set(sv, c.code);
        static SV *out;
        ASSERT_EQ(0, tq_catch([sv] { out = S_tokeq(sv); }));
        // The text is folded in place and the same SV comes back, so one release below is enough.
        EXPECT_EQ(out, sv);
        EXPECT_EQ(pv(out), c.result) << c.text;
        SvREFCNT_dec(out);
    }
}

TEST_F(Scan, InterpolationLevelsComeAndGo)
{
    start("\"a\" x;");
    char *s = buf();
    static char *end;
    static I32 tok;
    parser_state *p = TQ_parser;
    ASSERT_EQ(0, tq_catch([s] {
                  end = S_scan_str(s, false, false);
                  // S_sublex_start reads the kind of quote from here and the text from quoted, so
                  // both must be set before it is called.
                  TQ_parser->lookahead_value.ival = OP_STRINGIFY;
                  tok = S_sublex_start();
              }));
    EXPECT_EQ(tok, TOK_LIST_PAREN);
    EXPECT_EQ(p->lex_state, LEX_INTERP_PUSH);
    EXPECT_EQ(p->sub_quote_type, OP_STRINGIFY);
    // Push saves the read position together with the outer buffer, so it has to stand behind the
    // string by now. The check after the level closes finds it there again.
    p->read_ptr = end;
    SV *outer = p->linestr;

    ASSERT_EQ(0, tq_catch([] { tok = S_sublex_push(); }));
    EXPECT_EQ(tok, '(');
    EXPECT_NE(p->linestr, outer);
    EXPECT_EQ(pv(p->linestr), "a");
    // The string has moved from quoted into the level's line buffer, so the parser no longer holds
    // it twice.
    EXPECT_EQ(p->quoted, nullptr);
    EXPECT_EQ(p->lex_state, LEX_INTERP_CONCAT);
    EXPECT_EQ(p->quote_type, OP_STRINGIFY);

    // Nothing produced yet: the empty string; then the level closes and
    // everything comes back.
    ASSERT_EQ(0, tq_catch([] { tok = S_sublex_done(); }));
    EXPECT_EQ(tok, TOK_TERM);
    EXPECT_EQ(take_constant(p->lookahead_value.opval).str, "");
    // The first call had to supply a value for a string without any piece; now that one exists,
    // the second call closes the level.
    ASSERT_EQ(0, tq_catch([] { tok = S_sublex_done(); }));
    EXPECT_EQ(tok, ')');
    EXPECT_EQ(p->linestr, outer);
    EXPECT_EQ(p->read_ptr, end);
    EXPECT_EQ(p->lex_state, LEX_NORMAL);
    EXPECT_EQ(p->expect, EXPECT_OPERATOR);
    EXPECT_EQ(p->sub_quote_type, 0);
    EXPECT_EQ(p->quote_type, 0);
}

TEST_F(Scan, SingleQuotedConstructsNeedNoLevel)
{
    start("'a\\\\b' x;");
    char *s = buf();
    static I32 tok;
    ASSERT_EQ(0, tq_catch([s] {
                  S_scan_str(s, false, false);
                  // A constant needs no interpolation, so S_sublex_start gives the finished term
                  // at once and no push or done follows. The doubled backslash is folded on the
                  // way.
                  TQ_parser->lookahead_value.ival = OP_CONST;
                  tok = S_sublex_start();
              }));
    EXPECT_EQ(tok, TOK_TERM);
    EXPECT_EQ(TQ_parser->quoted, nullptr);
    OP *o = TQ_parser->lookahead_value.opval;
    // The delimiter is no longer needed, and the constant ends up as a plain string without the
    // integer slot.
    EXPECT_EQ(SvTYPE(cSVOPx_sv(o)), SVt_PV);
    EXPECT_EQ(take_constant(o).str, "a\\b");
}

TEST_F(Scan, SubstitutionReplacementFollowsAtTheSameLevel)
{
    start("s/a/b/ x;");
    char *s = buf() + 1;
    static I32 tok;
    parser_state *p = TQ_parser;
    // The order is fixed: the scanner fills quoted, replacement and the pending op, start hands
    // out the op and chooses the mode, and push makes the pattern the current buffer.
    ASSERT_EQ(0, tq_catch([s] {
                  S_scan_subst(s);
                  S_sublex_start();
                  S_sublex_push();
              }));
    OP *pm = p->lookahead_value.opval;
    EXPECT_EQ(pm->type, OP_SUBST);
    EXPECT_EQ(p->in_pattern, pm);
    // Without this the call below would return an empty string for a pattern that seemed to have
    // no piece, as in the test of the levels.
    p->interp_starts = 1; // the pattern's piece was produced
    ASSERT_EQ(0, tq_catch([] { tok = S_sublex_done(); }));
    // A waiting replacement becomes the next buffer at the same depth, and the comma separates the
    // two parts. With none left, the second call returns ")" and closes the level.
    EXPECT_EQ(tok, ',');
    EXPECT_EQ(pv(p->linestr), "b");
    EXPECT_EQ(p->replacement, nullptr);
    EXPECT_EQ(p->in_pattern, nullptr);
    EXPECT_EQ(p->lex_state, LEX_INTERP_CONCAT);
    p->interp_starts = 1;
    ASSERT_EQ(0, tq_catch([] { tok = S_sublex_done(); }));
    EXPECT_EQ(tok, ')');
    // The op went out as a token value, so the parser does not free it and the test must.
    EXPECT_EQ(0, tq_catch([pm] { Tarq_op_free(pm); }));
}

// ------------------------------------------------------------------
// Patterns, substitutions, transliterations

TEST_F(Scan, PatternModifiers)
{
    // Modifiers are read up to the first letter that the construct does not know, and the rest
    // stays unread: "e" is no modifier of a match, and "g" is none of qr. A "?" as delimiter sets
    // PMf_ONCE without any letter.
    struct Case {
        const char *text; // from the delimiter
        I32 type;
        U32 flags;
        const char *rest, *warning;
    } cases[] = {
        {"/x/msixop;", OP_MATCH, 0x101f, ";", ""},
        {"/x/gc;", OP_MATCH, PMf_GLOBAL | PMf_CONTINUE, ";", ""},
        {"/x/c;", OP_MATCH, PMf_CONTINUE, ";", "Use of /c modifier is meaningless without /g"},
        {"/x/ge;", OP_MATCH, PMf_GLOBAL, "e;", ""},
        {"/x/g;", OP_QR, 0, "g;", ""},
        {"?x?;", OP_MATCH, PMf_ONCE, ";", ""},
    };
    for (const Case &c : cases) {
        start(c.text);
        char *s = buf();
        static char *end;
        const I32 type = c.type;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s, type] { end = S_scan_pat(s, type); }, &err)) << c.text;
        EXPECT_EQ(rest(end), c.rest) << c.text;
        PMOP *pm = (PMOP *)TQ_parser->pending_op;
        ASSERT_NE(pm, nullptr);
        EXPECT_EQ(pm->type, (U32)c.type);
        EXPECT_EQ(pm->pmflags, c.flags) << c.text;
        // The token value is OP_MATCH for the OP_QR row too, so the kind of pattern can be told
        // just from the op.
        EXPECT_EQ(TQ_parser->lookahead_value.tkval, OP_MATCH);
        EXPECT_EQ(pv(TQ_parser->quoted), "x");
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        else
            EXPECT_EQ(err, "") << c.text;
    }
}

TEST_F(Scan, Substitutions)
{
    // Code is wrapped in "do {...}", and a second "e" puts "eval" in front. A newline goes before
    // the closing brace when the code has a comment, or the comment would swallow the brace. After
    // a bracketed pattern the replacement may use other delimiters, with space and comments
    // between.
    struct Case {
        const char *text; // after the s
        const char *pattern, *replacement;
        bool code;
        U32 flags;
        const char *warning;
    } cases[] = {
        {"/x/y/", "x", "y", false, 0, ""},
        {"{x} {y}", "x", "y", false, 0, ""},
        {"{x}/y/", "x", "y", false, 0, ""},
        {"(x)\n#c\n[y]g", "x", "y", false, PMf_GLOBAL, ""},
        {"/x/1+1/ee", "x", "eval do {1+1}", true, PMf_EVAL, ""},
        {"/x/f() # c/e", "x", "do {f() # c\n}", true, PMf_EVAL, ""},
        {"/x/y/gc", "x", "y", false, PMf_GLOBAL | PMf_CONTINUE, "Use of /c modifier is meaningless in s///"},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        char *s = buf();
        static char *end;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s] { end = S_scan_subst(s); }, &err)) << c.text;
        EXPECT_EQ(rest(end), ";") << c.text;
        parser_state *p = TQ_parser;
        EXPECT_EQ(pv(p->quoted), c.pattern) << c.text;
        EXPECT_EQ(pv(p->replacement), c.replacement) << c.text;
        // The flag on the replacement itself tells the later steps to treat it as code and not as
        // a string.
        EXPECT_EQ((SvFLAGS(p->replacement) & SVrepl_EVAL) != 0, c.code) << c.text;
        EXPECT_EQ(p->pending_op->type, (U32)OP_SUBST);
        EXPECT_EQ(cPMOPx(p->pending_op)->pmflags, c.flags) << c.text;
        EXPECT_EQ(p->lookahead_value.tkval, OP_SUBST);
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        else
            EXPECT_EQ(err, "") << c.text;
    }
}

TEST_F(Scan, Transliterations)
{
    // A repeated modifier sets the same bit again, so "ss" equals "s". The "x" is not known here
    // and is left in the text.
    struct Case {
        const char *text; // after the tr
        U8 priv;
        const char *rest;
    } cases[] = {
        {"/a-z/A-Z/", 0, ";"},
        {"/a-z//cd", OPpTRANS_COMPLEMENT | OPpTRANS_DELETE, ";"},
        {"/a-z//c", OPpTRANS_COMPLEMENT, ";"},
        {"{a}{b}ssx", OPpTRANS_SQUASH, "x;"},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        char *s = buf();
        static char *end;
        ASSERT_EQ(0, tq_catch([s] { end = S_scan_trans(s); })) << c.text;
        EXPECT_EQ(rest(end), c.rest) << c.text;
        OP *o = TQ_parser->pending_op;
        EXPECT_EQ(o->type, (U32)OP_TRANS);
        EXPECT_EQ(o->private_, c.priv) << c.text;
        EXPECT_NE(cPVOPx(o)->pv, nullptr);
        EXPECT_EQ(TQ_parser->lookahead_value.tkval, OP_TRANS);
    }
    // A complemented list that is not deleted has room for its leftovers.
    start("/a//c;");
    char *s = buf();
    ASSERT_EQ(0, tq_catch([s] { S_scan_trans(s); }));
    // The first 256 entries belong to the byte values, so 256 and 257 are the extra ones. Both are
    // 0 for this empty replacement.
    short *tbl = (short *)cPVOPx(TQ_parser->pending_op)->pv;
    EXPECT_EQ(tbl[256], 0);
    EXPECT_EQ(tbl[257], 0);
}

TEST_F(Scan, UnterminatedQuoteConstructs)
{
    struct Case {
        int kind; // 0 match, 1 subst, 2 trans
        const char *text, *error;
    } cases[] = {
        {0, "/abc", "Search pattern not terminated"},
        {0, "?abc", "Search pattern not terminated or ternary operator parsed as search pattern"},
        {1, "/abc", "Substitution pattern not terminated"},
        {1, "/abc/def", "Substitution replacement not terminated"},
        {1, "{abc} ", "Substitution replacement not terminated"},
        {2, "/abc", "Transliteration pattern not terminated"},
        {2, "/abc/", "Transliteration replacement not terminated"},
    };
    for (const Case &c : cases) {
        start(c.text);
        // The text is the whole buffer.
        SvCUR_set(TQ_parser->linestr, strlen(c.text));
        buf()[strlen(c.text)] = '\0';
        // All three must agree on the cut. With the lexer's own ending left in place, the scan
        // would run over bytes that the case does not contain.
        TQ_parser->buf_end = buf() + strlen(c.text);
        char *s = buf();
        const int kind = c.kind;
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr(
                         [s, kind] {
                             if (kind == 0)
                                 S_scan_pat(s, OP_MATCH);
                             else if (kind == 1)
                                 S_scan_subst(s);
                             else
                                 S_scan_trans(s);
                         },
                         &err))
            << c.text;
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.text << ": " << err;
        // The error has to release what was collected. In "/abc/def" the pattern was already
        // complete when the replacement failed, and it must be gone as well.
        EXPECT_EQ(TQ_parser->quoted, nullptr) << c.text;
        EXPECT_EQ(TQ_parser->replacement, nullptr) << c.text;
    }
}

// ------------------------------------------------------------------
// Here-documents

TEST_F(Scan, HereDocumentsInTheBuffer)
{
    // The quotes around the terminator choose the type: none or double quotes interpolate, single
    // quotes or a backslash give a constant, and backquotes a command. The body is cut out of the
    // buffer, so the rest of the first line is followed directly by "next". A bare "<<" takes the
    // empty line as its terminator.
    struct Case {
        const char *text;
        const char *body;
        I32 type;
        IV code;
        const char *rest;
        const char *warning;
    } cases[] = {
        {"<<END . 1;\nab\ncd\nEND\nnext", "ab\ncd\n", OP_SCALAR, 0, " . 1;\nnext", ""},
        {"<<\"END\";\nab\nEND\n", "ab\n", OP_SCALAR, 0, ";\n", ""},
        {"<< \"END\";\nab\nEND\n", "ab\n", OP_SCALAR, 0, ";\n", ""},
        {"<<'END';\nab\nEND\n", "ab\n", OP_CONST, -1, ";\n", ""},
        {"<<\\END;\nab\nEND\n", "ab\n", OP_CONST, -1, ";\n", ""},
        {"<<`END`;\nls\nEND\n", "ls\n", OP_BACKTICK, '\\', ";\n", ""},
        {"<<\"A B\";\nx\nA B\n", "x\n", OP_SCALAR, 0, ";\n", ""},
        {"<<END;\nEND\n", "", OP_SCALAR, 0, ";\n", ""},
        {"<<END;\r\nab\r\nEND\r\nz", "ab\n", OP_SCALAR, 0, ";\nz", ""},
        {"<< END;\nab\n\nEND\n", "ab\n", OP_SCALAR, 0, " END;\nEND\n", "Use of bare << to mean <<\"\" is deprecated"},
    };
    for (const Case &c : cases) {
        start(c.text);
        SvCUR_set(TQ_parser->linestr, strlen(c.text));
        buf()[strlen(c.text)] = '\0';
        TQ_parser->buf_end = buf() + strlen(c.text);
        // A line other than 1 shows that the recorded start is the current line and not a default.
        TQ_compiling.line = 5;
        char *s = buf();
        static char *end;
        std::string err;
        ASSERT_EQ(0, tq_catch_stderr([s] { end = S_scan_heredoc(s); }, &err)) << c.text << err;
        parser_state *p = TQ_parser;
        EXPECT_EQ(pv(p->quoted), c.body) << c.text;
        // The raw forms carry -1 here, which makes S_tokeq leave their backslashes alone.
        EXPECT_EQ(SvIVX(p->quoted), c.code) << c.text;
        EXPECT_EQ(p->lookahead_value.tkval, c.type) << c.text;
        EXPECT_EQ(rest(end), c.rest) << c.text;
        EXPECT_EQ(p->string_start_line, 5) << c.text;
        if (*c.warning)
            EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
        else
            EXPECT_EQ(err, "") << c.text;
    }
}

TEST_F(Scan, HereDocumentInTheCodeOfASubstitution)
{
    // In s///e code compiled from a string, the body follows the
    // construct in the enclosing text, which loses it.
    start("s/x/<<E/e;\nbody\nE\nrest;");
    parser_state *p = TQ_parser;
    SV *outer = p->linestr;
    char *s = buf() + 1;
    static char *end;
    static I32 tok;
    ASSERT_EQ(0, tq_catch([s] {
                  S_scan_subst(s);
                  S_sublex_start();
                  S_sublex_push();
                  TQ_parser->interp_starts = 1;
                  // The pattern level is finished, and the replacement code, already wrapped,
                  // becomes the buffer.
                  tok = S_sublex_done();
              }));
    ASSERT_EQ(tok, ',');
    ASSERT_EQ(pv(p->linestr), "do {<<E}");
    // Skips the four characters of "do {" to reach the "<<".
    char *here = buf() + 4;
    ASSERT_EQ(0, tq_catch([here] { end = S_scan_heredoc(here); }));
    EXPECT_EQ(pv(p->quoted), "body\n");
    EXPECT_EQ(rest(end), "}");
    // The search goes to the enclosing buffer, since the code has no line after it. Body and
    // terminator are gone there, and the newlines on both sides of them remain.
    EXPECT_STREQ(SvPVX(outer) + strlen("s/x/<<E/e"), ";\n\nrest;");
    // Fetched while the level is open, because closing it puts the outer level's values back.
    OP *pm = p->sub_op;
    SvREFCNT_dec(p->quoted);
    p->quoted = NULL;
    p->level_replacement = NULL; // the end of the code, as the lexer does it
    ASSERT_EQ(0, tq_catch([] { TQ_parser->interp_starts = 1; tok = S_sublex_done(); }));
    EXPECT_EQ(0, tq_catch([pm] { Tarq_op_free(pm); }));
}

TEST_F(Scan, HereDocumentErrors)
{
    struct Case {
        // Two rows build their text at run time, so this is a string object. 260 letters are more
        // than the terminator's buffer takes, with or without quotes.
        std::string text;
        const char *error;
    } cases[] = {
        // In the buffer the terminator is looked for with its newline.
        {"<<END;\nab\n", "Can't find string terminator \"\nEND\" anywhere before EOF"},
        {"<<END", "Can't find string terminator \"\nEND\" anywhere before EOF"},
        {"<<\"END", "Can't find string terminator \"\nEND\" anywhere before EOF"},
        {"<<" + std::string(260, 'a') + ";\n", "Delimiter for here document is too long"},
        {"<<\"" + std::string(260, 'a') + "\";\n", "Delimiter for here document is too long"},
    };
    for (const Case &c : cases) {
        start(c.text);
        SvCUR_set(TQ_parser->linestr, c.text.size());
        buf()[c.text.size()] = '\0';
        TQ_parser->buf_end = buf() + c.text.size();
        TQ_compiling.line = 7;
        char *s = buf();
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([s] { S_scan_heredoc(s); }, &err)) << c.text;
        EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.text << ": " << err;
        // The lines passed during the search are not counted when it fails, so the error is placed
        // at the "<<".
        EXPECT_EQ(TQ_compiling.line, 7u) << c.text;
    }
}

TEST_F(Scan, HereDocumentsFromFollowingSourceLines)
{
    IN_CHILD({
        start_fed("print <<A, <<B;\na1\nA\nb1\nB\nrest\n");
        parser_state *p = TQ_parser;
        char *s = p->read_ptr + 6;
        static char *end;
        ASSERT_EQ(0, tq_catch([s] { end = S_scan_heredoc(s); }));
        EXPECT_EQ(pv(p->quoted), "a1\n");
        EXPECT_EQ(rest(end), ", <<B;\n");
        SvREFCNT_dec(p->quoted);
        p->quoted = NULL;
        s = end + 2;
        ASSERT_EQ(0, tq_catch([s] { end = S_scan_heredoc(s); }));
        EXPECT_EQ(pv(p->quoted), "b1\n");
        EXPECT_EQ(rest(end), ";\n");
        EXPECT_EQ(TQ_compiling.line, 5u);
        drop_results();

        // At the end of the file the terminator is missing.
        start_fed("x <<E;\nab\n");
        s = TQ_parser->read_ptr + 2;
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([s] { S_scan_heredoc(s); }, &err));
        EXPECT_EQ(err.rfind("Can't find string terminator \"E\" anywhere before EOF", 0), 0u) << err;
        EXPECT_EQ(TQ_compiling.line, 1u);
    });
}

// ------------------------------------------------------------------
// <...>

TEST_F(Scan, InputSymbols)
{
    // A word gives a handle and a simple scalar gives a handle read through that scalar.
    // Everything else is glob text, so the space in "<$fh >" or a second "$" is enough to change
    // the meaning.
    IN_CHILD({
        struct Case {
            const char *text;
            bool glob;
            const char *name; // the handle's glob, or the glob text
            bool special;     // read through a scalar
        } cases[] = {
            {"<STDIN>", false, "STDIN", false},
            {"<>", false, "ARGV", false},
            {"<Pkg::FH>", false, "FH", false},
            {"<Pkg'FH>", false, "FH", false},
            {"<$fh>", false, "fh", true},
            {"<$fh >", true, "$fh ", false},
            {"<*.c>", true, "*.c", false},
            {"<$x$y>", true, "$x$y", false},
            {"<$>", true, "$", false},
        };
        for (const Case &c : cases) {
            start(std::string(c.text) + " x;");
            char *s = buf();
            static char *end;
            ASSERT_EQ(0, tq_catch([s] { end = S_scan_inputsymbol(s); })) << c.text;
            EXPECT_EQ(rest(end), " x;") << c.text;
            parser_state *p = TQ_parser;
            if (c.glob) {
                EXPECT_EQ(p->lookahead_value.tkval, OP_GLOB) << c.text;
                EXPECT_EQ(pv(p->quoted), c.name) << c.text;
                // A glob leaves its text in quoted for a later step and has no readline op to look
                // at.
                continue;
            }
            EXPECT_EQ(p->lookahead_value.tkval, OP_NULL) << c.text;
            OP *o = p->pending_op;
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->type, (U32)OP_READLINE) << c.text;
            EXPECT_EQ((o->flags & OPf_SPECIAL) != 0, c.special) << c.text;
            // The operand of the readline is the glob's op itself, or for "<$fh>" one more op
            // around it, which the next step goes through.
            OP *kid = cUNOPx(o)->first;
            if (c.special)
                kid = cUNOPx(kid)->first;
            ASSERT_EQ(kid->type, (U32)OP_GV) << c.text;
            GV *gv = (GV *)cSVOPx_sv(kid);
            // The name excludes the package, so "Pkg::FH" is checked as "FH".
            EXPECT_EQ(std::string(GvNAME(gv), GvNAMELEN(gv)), c.name) << c.text;
        }
        struct Bad {
            std::string text;
            const char *error;
        } bad[] = {
            {"<STDIN\n>;", "Unterminated <> operator"},
            {"<" + std::string(300, 'a') + ">;", "Excessively long <> operator"},
            {"<a b\nc>", "Unterminated <> operator"},
        };
        for (const Bad &b : bad) {
            // A newline before the ">" counts as a missing end, even though the ">" follows on the
            // next line.
            start(b.text);
            char *s = buf();
            std::string err;
            EXPECT_EQ(2, tq_catch_stderr([s] { S_scan_inputsymbol(s); }, &err)) << b.text;
            EXPECT_EQ(err.rfind(b.error, 0), 0u) << err;
        }
        drop_results();
    });
}

// ------------------------------------------------------------------
// The subscript heuristic

TEST_F(Scan, SubscriptOrNot)
{
    // The op is used just as a non-null in_pattern, and it is freed once after all the cases.
    static OP *pm;
    ASSERT_EQ(0, tq_catch([] { pm = Tarq_newPMOP(OP_MATCH, 0); }));
    // In a pattern the text could also be a character class or a quantifier: "[abc]" and "{3,5}"
    // are no subscripts there, "[1]" and "{a}" are. Outside a pattern "{3}" is one. An arrow
    // counts when a bracket or brace follows it, so "->x" does not.
    struct Case {
        const char *text; // after the variable
        bool in_pattern;
        bool subscript;
    } cases[] = {
        {"[abc]", true, false},
        {"[1]", true, true},
        {"[12]", true, true},
        {"[-1]", true, true},
        {"[^a]", true, false},
        {"[]a]", true, false},
        {"[\\w]", true, false},
        {"[$i]", true, true},
        {"[a-z]", true, false},
        {"[1", true, true},
        {"{3}", true, false},
        {"{3,}", true, false},
        {"{3,5}", true, false},
        {"{a}", true, true},
        {"{3", true, true},
        {"{3}", false, true},
        {"[abc]", false, true},
        {"->[0]", false, true},
        {"->{a}", true, true},
        {"->x", false, false},
        {"x", false, false},
    };
    for (const Case &c : cases) {
        start(std::string(c.text) + ";");
        TQ_parser->in_pattern = c.in_pattern ? pm : NULL;
        char *s = buf();
        static bool r;
        ASSERT_EQ(0, tq_catch([s] { r = S_intuit_more(s); })) << c.text;
        EXPECT_EQ(r, c.subscript) << c.text << (c.in_pattern ? " in a pattern" : "");
        TQ_parser->in_pattern = NULL;
    }
    start("[1];");
    TQ_parser->brackets = 1;
    static bool r;
    char *s = buf();
    // The scan starts at the ";" behind the subscript, a character that would otherwise give
    // false.
    ASSERT_EQ(0, tq_catch([s] { r = S_intuit_more(s + 3); }));
    EXPECT_TRUE(r); // with an open bracket anything continues
    EXPECT_EQ(0, tq_catch([] { Tarq_op_free(pm); }));
}

// ------------------------------------------------------------------
// Format pictures

TEST_F(Scan, FormatPictureLines)
{
    // Picture lines are gathered until one needs arguments, and comment lines are left out. A "~~"
    // line has to start a picture of its own, so "head" is returned before it. A line with a lone
    // dot ends the format, also with blanks or a CR behind it.
    struct Case {
        const char *text;
        const char *picture; // "" nothing queued
        bool args;
        I32 format_brackets; // after the scan (it starts at 1)
    } cases[] = {
        {"@<<< @>>\n$a, $b\n.\n", "@<<< @>>\n", true, 1},
        {"plain\n# comment\ntext\n.\n", "plain\ntext\n", false, 1},
        {"head\n~~ ^<<\n", "head\n", false, 1},
        {".\n", "", false, 0},
        {". \t\r\nx", "", false, 0},
    };
    for (const Case &c : cases) {
        start(c.text);
        SvCUR_set(TQ_parser->linestr, strlen(c.text));
        buf()[strlen(c.text)] = '\0';
        TQ_parser->buf_end = buf() + strlen(c.text);
        parser_state *p = TQ_parser;
        // Stands for the open format; the closing dot takes it back to 0.
        p->format_brackets = 1;
        char *s = buf();
        ASSERT_EQ(0, tq_catch([s] { S_scan_formline(s); })) << c.text;
        EXPECT_EQ(p->format_brackets, c.format_brackets) << c.text;
        if (!*c.picture) {
            EXPECT_EQ(p->next_count, 0) << c.text;
            continue;
        }
        // Returned last-queued first: the operator, the picture, then ','
        // when an argument line follows.
        ASSERT_EQ(p->next_count, c.args ? 3 : 2) << c.text;
        EXPECT_EQ(p->next_types[p->next_count - 1], TOK_LIST_OPERATOR);
        EXPECT_EQ(p->next_values[p->next_count - 1].ival, OP_FORMLINE);
        EXPECT_EQ(p->next_types[p->next_count - 2], TOK_TERM);
        EXPECT_EQ(pv(cSVOPx_sv(p->next_values[p->next_count - 2].opval)), c.picture) << c.text;
        if (c.args) {
            EXPECT_EQ(p->next_types[0], ',');
        }
        // The state to go on in once the queue is empty.
        EXPECT_EQ(p->deferred_state, c.args ? LEX_NORMAL : LEX_FORMAT_LINE) << c.text;
        EXPECT_EQ(p->deferred_expect, EXPECT_TERM);
    }
}

// ------------------------------------------------------------------
// Indirect objects and the comma check (they look at globs)

TEST_F(Scan, IndirectObjectsAndCommaChecks)
{
    IN_CHILD({
        struct Case {
            // A class name must follow the verb. "Foo =>" is a quoted key and "print" is a
            // built-in function, so both give 0. Before a variable, the lower-case verb is a
            // method and the capitalised one is not.
            const char *verb, *text;
            int token;
        } cases[] = {
            {"new", "Foo(1);", TOK_METHOD_CALL_PAREN},
            {"new", "Foo 1;", TOK_METHOD_NAME},
            {"new", "Foo:: 1;", TOK_METHOD_NAME},
            {"new", "Foo => 1;", 0},
            {"new", "print 1;", 0},
            {"foo", "$bar;", TOK_METHOD_NAME},
            {"Foo", "$bar;", 0},
        };
        for (const Case &c : cases) {
            start(c.text);
            // The scanner finds the verb in the token buffer, where the word scanner would have
            // put it, and the text starts behind it. It must be stored after start, which makes a
            // new parser.
            strcpy(TQ_parser->token_buffer, c.verb);
            char *s = buf();
            static int tok;
            ASSERT_EQ(0, tq_catch([s] { tok = S_intuit_method(s, NULL, NULL); })) << c.text;
            EXPECT_EQ(tok, c.token) << c.verb << " " << c.text;
            parser_state *p = TQ_parser;
            // The class has been read and waits in the token queue, with a trailing "::" removed.
            // Before a variable nothing is queued, and the read position stays at the "$".
            if (tok && *c.text != '$') {
                ASSERT_EQ(p->next_count, 1);
                EXPECT_EQ(p->next_types[0], TOK_BAREWORD);
                OP *o = p->next_values[0].opval;
                EXPECT_EQ(pv(cSVOPx_sv(o)), "Foo");
                EXPECT_TRUE(o->private_ & OPpCONST_BARE);
                EXPECT_EQ(p->expect, EXPECT_TERM);
            } else if (tok) {
                EXPECT_EQ(p->read_ptr, s);
                EXPECT_EQ(p->expect, EXPECT_REF);
            }
        }

        struct Comma {
            // A word with a comma after it is an error where a handle is expected, but "length"
            // passes because it is a built-in function. A parenthesis right after the space brings
            // the warning about a function call, unless an operator such as "or" comes next.
            const char *text, *what;
            const char *error, *warning;
        } commas[] = {
            {" STDOUT, 1;", "filehandle", "No comma allowed after filehandle", ""},
            {" foo, 1;", "filehandle", "No comma allowed after filehandle", ""},
            {" (foo, 1);", "filehandle", "No comma allowed after filehandle", ""},
            {" bar 1;", "subroutine name", "", ""},
            {" length, 1;", "filehandle", "", ""},
            {" (1), 2;", "filehandle", "", "print (...) interpreted as function"},
            {" (1) or die;", "filehandle", "", ""},
        };
        for (const Comma &c : commas) {
            start(c.text);
            char *s = buf();
            const char *what = c.what;
            std::string err;
            int r = tq_catch_stderr([s, what] { S_checkcomma(s, "print", what); }, &err);
            // The error ends the call with 2, while the warning lets it return 0.
            EXPECT_EQ(r, *c.error ? 2 : 0) << c.text << err;
            if (*c.error)
                EXPECT_EQ(err.rfind(c.error, 0), 0u) << c.text << ": " << err;
            else if (*c.warning)
                EXPECT_NE(err.find(c.warning), std::string::npos) << c.text << ": " << err;
            else
                EXPECT_EQ(err, "") << c.text;
        }
    });
}

// ------------------------------------------------------------------
// Hostile input: every scanner on every prefix of a set of snippets and
// on random bytes.  Only the system's messages may come out (the
// sanitizer build catches any read past the buffer).

TEST_F(Scan, TruncatedAndRandomInputNeverReadsPastTheBuffer)
{
    check_leaks = false; // a croak may leave a half-built value behind
    std::vector<std::string> snippets = {
        "q{a{b}c}", "\"a\\x{263A\\N{U+41}\\N{x}$x@y\\c", "/a(?{ {x} })$/gc", "s{a}\n{b}ee", "tr/a-z/A-Z/cds",
        "<<\"E\";\nx\nE\n", "<<E", "<$fh>", "<*.c", "${^W", "${ time [", "$#{", "0x_ff_", "1.2e+_", "1.2.3",
        "0b1012", "?x", "<< ", "@<<<\n.\n", "${", "\"\xc3\xa9\\x{e9}\xe9\"",
    };
    // Random text is 7-bit: the message of a bad range shows its bytes.
    std::mt19937 rng(12345);
    for (int i = 0; i < 40; i++) {
        std::string r;
        // Lengths run from 0 to 23. About two thirds of the characters come from the punctuation
        // and letters the scanners react to, so random text gets deeper into them than evenly
        // spread bytes would.
        const int n = (int)(rng() % 24);
        for (int j = 0; j < n; j++)
            r += (char)(rng() % 3 ? "\\${}[]()<>\"'/?-@#xN{}0e._\n"[rng() % 27] : (char)(rng() % 128));
        snippets.push_back(r);
    }
    // The input-symbol scanner makes globs.
    IN_CHILD({
        TQ_dowarn = 0;
        for (const std::string &whole : snippets) {
            // Both ends are included, so each scanner sees the empty buffer as well as the
            // complete snippet.
            for (size_t len = 0; len <= whole.size(); len++) {
                const std::string text = whole.substr(0, len);
                for (int kind = 0; kind < 15; kind++) {
                    start(text);
                    SvCUR_set(TQ_parser->linestr, text.size());
                    buf()[text.size()] = '\0';
                    // Text, terminator and end are cut to the prefix, so a scanner that looks past
                    // its input is not helped by the lexer's closing text.
                    TQ_parser->buf_end = buf() + text.size();
                    TQ_parser->error_count = 0;
                    char *s = buf();
                    static token_value val;
                    std::string err;
                    int r = tq_catch_stderr(
                        [s, kind] {
                            parser_state *p = TQ_parser;
                            STRLEN l;
                            switch (kind) {
                            case 0: S_scan_str(s, false, false); break;
                            case 1: S_scan_pat(s, OP_MATCH); break;
                            case 2: S_scan_subst(s); break;
                            case 3: S_scan_trans(s); break;
                            // This guard and the two below keep the preconditions of the scanners,
                            // which the lexer meets by looking at the first characters. A number
                            // scan on a letter, for one, would end in a panic that the test
                            // rejects.
                            case 4: if (s[0] == '<' && s[1] == '<') S_scan_heredoc(s); break;
                            case 5: if (*s == '<') S_scan_inputsymbol(s); break;
                            case 6: if ((*s >= '0' && *s <= '9') || *s == '.') Tarq_scan_num(s, &val); break;
                            case 7: S_scan_ident(s, p->buf_end, p->token_buffer, sizeof p->token_buffer, 0); break;
                            case 8: p->quote_type = OP_STRINGIFY; S_scan_const(s); break;
                            case 9: p->quote_type = OP_TRANS; S_scan_const(s); break;
                            case 10: S_scan_word(s, p->token_buffer, sizeof p->token_buffer, true, &l); break;
                        case 11:
                            // The pattern op lives for this one call and is removed from the
                            // parser again before the next use.
                            p->in_pattern = Tarq_newPMOP(OP_MATCH, 0);
                            S_intuit_more(s);
                            Tarq_op_free(p->in_pattern);
                            p->in_pattern = NULL;
                            break;
                        case 12: strcpy(p->token_buffer, "new"); S_intuit_method(s, NULL, NULL); break;
                        case 13: S_checkcomma(s, "print", "filehandle"); break;
                            default: p->format_brackets = 1; S_scan_formline(s); break;
                            }
                        },
                        &err);
                    (void)r;
                    if (r == 0 && (kind == 6 || kind == 8 || kind == 9) && TQ_parser->lookahead_value.opval) {
                        // The number scanner returns its op in val, the constant scanner leaves it
                        // in the lookahead value.
                        OP *o = kind == 6 ? val.opval : TQ_parser->lookahead_value.opval;
                        if (o)
                            tq_catch([o] { Tarq_op_free(o); });
                        val.opval = NULL;
                    }
                    TQ_parser->lookahead_value.opval = NULL;
                    // Errors and warnings are expected from broken text, so the result code is
                    // ignored. A panic means that a scanner lost track of its own state, and that
                    // is the failure looked for.
                    EXPECT_EQ(err.find("panic"), std::string::npos) << "kind " << kind << " on " << text << ": " << err;
                }
            }
        }
    });
}

} // namespace
