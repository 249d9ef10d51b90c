// Tests of the lexer's infrastructure: compilation units and the source
// buffer, the buffer interface, source filters and UTF-16 sources, syntax
// error texts, the token queue and operator classification, and version
// strings.
//
// Source text reaches the parser through a "feed" filter standing in for
// the source handle: it hands out the test's bytes a line or a few bytes
// at a time, so that every read path and every split position is used.
#include "scope_fixture.h"
#include "tq_test.h"

#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "op.h"
#include "toke.h"

namespace {

// The bytes the feed filter hands out, and how many at most per block read.
struct Feed {
    // Reading stops once pos reaches the end of data. Embedded zero bytes are kept because the
    // length comes from the string, which the UTF-16 tests depend on.
    std::string data;
    size_t pos = 0;
    // Upper limit for block reads only; line reads ignore it. An odd size such as 3 makes reads
    // end in the middle of two-byte units.
    size_t block = 3;
};
Feed g_feed;

// Plays the bottom of the filter chain. A maxlen of 0 asks for one line, any other value for a
// block. The result is the whole length of buf after appending, not the number of bytes added, and
// 0 once the data is used up. Since pos is below the size at that point, at least one byte is
// handed out per call, so 0 cannot be mistaken for an empty read.
I32 feed_filter(int, SV *buf, int maxlen)
{
    Feed &f = g_feed;
    if (f.pos >= f.data.size())
        return 0;
    size_t n;
    if (maxlen == 0) {
        // The newline goes out with its line. With "a\nb" the first call finds it at 1 and takes 2
        // bytes; the second finds none and takes the remaining 3 - 2 = 1 byte.
        size_t nl = f.data.find('\n', f.pos);
        n = (nl == std::string::npos ? f.data.size() : nl + 1) - f.pos;
    } else {
        // The smallest of the three limits wins: asked for 100 bytes with block 3 and 2 bytes
        // left, it gives 2.
        n = std::min({(size_t)maxlen, f.block, f.data.size() - f.pos});
    }
    // Appends, so whatever the caller already had in buf stays in front. Callers that want one
    // line at a time must reset the length themselves.
    Tarq_sv_catpvn_flags(buf, f.data.data() + f.pos, n, 0);
    f.pos += n;
    return (I32)SvCUR(buf);
}

// Two rewriting filters: 'a' becomes 'b', and 'b' becomes 'c', in what
// they read from below.
I32 rewrite(int idx, SV *buf, int maxlen, char from, char to)
{
    // Bytes in front of this offset were there before the call and belong to the caller. Starting
    // the loop here keeps them from being rewritten, or rewritten twice when a buffer is filled by
    // several reads.
    STRLEN old = SvCUR(buf);
    // Index idx + 1 is the next filter towards the source. The buffer address and length are
    // looked up afresh after this call, since appending may have moved the string.
    I32 r = Tarq_filter_read(idx + 1, buf, maxlen);
    for (STRLEN i = old; i < SvCUR(buf); i++)
        if (SvPVX(buf)[i] == from)
            SvPVX(buf)[i] = to;
    // The result from below is passed on unchanged, which is right because the rewriting swaps
    // byte for byte and leaves the length alone. At end of input nothing was appended, the loop
    // does not run, and the 0 reaches the caller.
    return r;
}
I32 a_to_b(int idx, SV *buf, int maxlen) { return rewrite(idx, buf, maxlen, 'a', 'b'); }
I32 b_to_c(int idx, SV *buf, int maxlen) { return rewrite(idx, buf, maxlen, 'b', 'c'); }


// Filter entries are I/O values, and making one makes the glob of its
// class, which needs a main stash; the other tests expect none.  Tests
// that install filters therefore run in a child process with a main stash
// of its own (skipped when the child stops at a piece not built yet);
// their checks report from the child.
enum class ChildResult { ran, skipped, failed };

// Forks, runs fn in the child and collects in err what the child writes to descriptor 2. The fork
// works on a copy of the interpreter, so parsers, stashes and filters made by fn leave the
// parent's state as it was. Exit status 0 means ran, 255 together with the expected message means
// skipped, and everything else, death by signal included, means failed.
template <class F>
ChildResult run_in_child(F &&fn, std::string *err)
{
    int fds[2];
    if (pipe(fds) != 0)
        return ChildResult::failed;
    // Both streams are emptied before the fork. Text still buffered here would be copied into the
    // child and come out a second time when the child flushes its own stdout.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        // The child only writes. Descriptor 2 is then pointed at the pipe, so messages of a dying
        // interpreter land in err, while check failures printed on stdout go straight to the
        // terminal.
        close(fds[0]);
        dup2(fds[1], 2);
        // The child's own main stash, for the globs the I/O values need.
        if (!TQ_defstash) {
            // The stash needs its name as well as its existence, since the globs made later are
            // looked up by package.
            TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
            Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
        }
        // A failing ASSERT inside fn returns from the lambda alone, so control still arrives at
        // the exit below and the failure is counted there.
        fn();
        // _exit does not flush stdio, so the report of failed checks would be lost without this.
        fflush(stdout);
        // The child's record of failures dies with it, so it is squeezed into the exit status: 1
        // for any failed check, 0 otherwise. _exit also skips the exit handlers and the fixture's
        // TearDown, which stay the parent's business.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    // The parent has to give up its copy of the write end. While any writer is open, read does not
    // report end of file and the loop below would wait forever.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    // The pipe is drained before waiting for the child. In the other order a child that wrote more
    // than the pipe holds would block in write while the parent blocked in waitpid.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        err->append(buf, (size_t)n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return ChildResult::ran;
    // Status 255 alone is not enough to skip, because an ordinary fatal error could end the same
    // way. The message has to be there too; otherwise the result counts as a failure.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 255 && err->find("is not available yet") != std::string::npos)
        return ChildResult::skipped;
    return ChildResult::failed;
}

// A macro rather than a function because GTEST_SKIP returns from the function it stands in, which
// has to be the test itself. The body is taken as variadic arguments since commas between braces
// still split macro arguments, and it becomes the body of a lambda that captures by reference. The
// do-while makes the whole a single statement.
#define IN_CHILD(...)                                                   \
    do {                                                                 \
        std::string child_err_;                                          \
        ChildResult r_ = run_in_child([&] __VA_ARGS__, &child_err_);            \
        if (r_ == ChildResult::skipped)                                  \
            GTEST_SKIP() << child_err_;                                  \
        EXPECT_EQ(r_, ChildResult::ran) << child_err_;                   \
    } while (0)

// Takes the length from the value instead of searching for the final zero byte, so zero bytes
// inside the buffer show up in comparisons.
std::string buf_text() { return std::string(SvPVX(TQ_parser->linestr), SvCUR(TQ_parser->linestr)); }

// Fixture for tests that start parsers. SetUp opens a scope, start and start_fed hang parsers on
// that scope, and TearDown closes it, which frees them and puts the previous TQ_parser back. A
// test may therefore start several parsers one after another without freeing any. Line number and
// hints live in TQ_compiling and are saved and restored around each test.
class Lexer : public TqTest {
protected:
    void SetUp() override
    {
        tq::init_stacks_once();
        TqTest::SetUp();
        // Messages take their line number from the current op, so pointing it at TQ_compiling lets
        // a test choose the reported line by setting TQ_compiling.line.
        TQ_curcop = &TQ_compiling;
        saved_line = TQ_compiling.line;
        saved_hints = TQ_compiling.hints;
        TQ_compiling.line = 1;
        TQ_compiling.hints = 0;
        g_feed = Feed();
        // Interpreter calls go through tq_catch because a die jumps out of them. Its result is 0
        // when the call returned and, in the tests here that provoke an error, 2 when it died.
        ASSERT_EQ(0, tq_catch([] { Tarq_push_scope(); }));
    }
    void TearDown() override
    {
        // Leaving the scope frees every parser the test started.
        EXPECT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        // With the scope gone the outermost parser must be unlinked as well. The assignments after
        // this repeat the reset by hand, so a test that fails here does not hand its parser or its
        // switches to the next one.
        EXPECT_EQ(nullptr, TQ_parser);
        TQ_parser = NULL;
        TQ_in_eval = 0;
        TQ_minus_n = TQ_minus_p = false;
        TQ_hints = 0;
        TQ_curcop = &TQ_compiling;
        TQ_compiling.line = saved_line;
        TQ_compiling.hints = saved_hints;
        TqTest::TearDown();
    }

    // A parser over the text (NULL: none).
    void start(const char *text, bool readonly = false)
    {
        // The length 0 makes the call measure the text up to its zero byte, so sources with
        // embedded zeros cannot come in this way; read_as_source exists for those.
        SV *line = text ? Tarq_newSVpv(text, 0) : NULL;
        if (line && readonly)
            SvFLAGS(line) |= SVf_READONLY;
        // The last argument asks for a filter list of the parser's own. With false a nested parser
        // would share the list of the one around it.
        ASSERT_EQ(0, tq_catch([line] { Tarq_lex_start(line, NULL, true); }));
        if (line) {
            // The flag goes before the reference does. If the lexer adopted the value as its
            // buffer it holds its own reference, so dropping ours leaves the parser as the sole
            // owner; if it copied, the value is freed here.
            SvFLAGS(line) &= ~SVf_READONLY;
            SvREFCNT_dec(line);
        }
    }

    // A parser reading the feed (a real handle stands for the source;
    // the feed filter is nearest to it, so it is never read).
    void start_fed(const std::string &data)
    {
        // Puts pos back to 0 and block back to 3, whatever the previous case left behind.
        g_feed = Feed();
        g_feed.data = data;
        TarqIO *devnull = TarqIO_open("/dev/null", "r");
        ASSERT_NE(nullptr, devnull);
        ASSERT_EQ(0, tq_catch([devnull] {
            Tarq_lex_start(NULL, devnull, true);
            // Added after the parser exists, since filters are kept in the parser's list. Filters
            // that a test adds later go in front of this one and read through it.
            Tarq_filter_add(feed_filter, NULL);
        }));
        // Lexing starts on an empty buffer, as after a file's first read.
        SvCUR_set(TQ_parser->linestr, 0);
        *SvPVX(TQ_parser->linestr) = '\0';
        // All pointers into the buffer move together with its length. Had buf_end kept its old
        // place, the lexer would still see the "\n;" that starting without text puts in the
        // buffer.
        TQ_parser->read_ptr = TQ_parser->token_ptr = TQ_parser->prev_token_ptr = TQ_parser->line_start =
            TQ_parser->buf_end = SvPVX(TQ_parser->linestr);
    }

    // What TQ_compiling held before the test; TearDown writes both values back.
    U32 saved_line = 0;
    U32 saved_hints = 0;
};

// ------------------------------------------------------------------
// Starting a compilation unit

TEST_F(Lexer, StartMakesTheBufferFromTheText)
{
    // Text that does not end in a semicolon gets "\n;" appended: "print 1" becomes "print 1\n;",
    // while "1;" stays as it is. The newline matters when the last line is a comment, which would
    // otherwise swallow the semicolon. No text at all is treated like empty text.
    struct Case {
        const char *text;
        bool readonly;
        const char *buffer;
    } cases[] = {
        {NULL, false, "\n;"},
        {"", false, "\n;"},
        {"1;", false, "1;"},
        {"1;", true, "1;"},
        {"print 1", false, "print 1\n;"},
        {"print 1", true, "print 1\n;"},
    };
    // Each round starts a further parser on top of the previous one. They pile up in the fixture's
    // scope and are freed together in TearDown.
    for (const Case &c : cases) {
        start(c.text, c.readonly);
        parser_state *p = TQ_parser;
        EXPECT_EQ(buf_text(), c.buffer) << (c.text ? c.text : "(null)");
        EXPECT_EQ(p->read_ptr, SvPVX(p->linestr));
        EXPECT_EQ(p->buf_end, SvPVX(p->linestr) + SvCUR(p->linestr));
        EXPECT_EQ(*p->buf_end, '\0');
        // -2 stands for no lookahead token read yet, as in Bison parsers. The syntax error texts
        // treat it apart from real tokens and from 0, the end of input.
        EXPECT_EQ(p->lookahead, -2);
        EXPECT_EQ(p->lex_state, LEX_NORMAL);
        EXPECT_EQ(p->expect, EXPECT_STATEMENT);
        EXPECT_EQ(p->statement_line, U32_MAX);
        EXPECT_EQ(p->stack_size, TQ_PARSE_STACK_INITIAL);
    }
}

TEST_F(Lexer, WritableTextEndingInSemicolonIsTheBufferItself)
{
    // Two values that differ in the read-only flag. The lexer may write into its buffer, so it can
    // take over the first but has to copy the second.
    SV *line = Tarq_newSVpv("1;", 0);
    SV *ro = Tarq_newSVpv("2;", 0);
    SvFLAGS(ro) |= SVf_READONLY;
    ASSERT_EQ(0, tq_catch([line] { Tarq_lex_start(line, NULL, false); }));
    EXPECT_EQ(TQ_parser->linestr, line);
    // One reference is the test's, the other the parser's. Both have to be given up before the
    // value goes, the test's at the end and the parser's in TearDown.
    EXPECT_EQ(SvREFCNT(line), 2u);
    ASSERT_EQ(0, tq_catch([ro] { Tarq_lex_start(ro, NULL, false); }));
    EXPECT_NE(TQ_parser->linestr, ro);
    SvFLAGS(ro) &= ~SVf_READONLY;
    SvREFCNT_dec(ro);
    SvREFCNT_dec(line);
}

TEST_F(Lexer, NestedParsersShareFiltersUnlessAskedAndRestoreTheOuterOne)
{
    IN_CHILD({
        start("1;");
        parser_state *outer = TQ_parser;
        outer->error_count = 3;
        ASSERT_EQ(0, tq_catch([] { Tarq_filter_add(a_to_b, NULL); }));

        ASSERT_EQ(0, tq_catch([] {
            // The scope of its own is what lets the inner parser be ended alone: popping it frees
            // that parser and makes the outer one current again.
            Tarq_push_scope();
            Tarq_lex_start(NULL, NULL, false);
        }));
        EXPECT_EQ(TQ_parser->previous, outer);
        EXPECT_EQ(TQ_parser->filters, outer->filters); // a string eval sees the file's filters
        EXPECT_EQ(TQ_parser->error_count, 3);
        ASSERT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        EXPECT_EQ(TQ_parser, outer);

        ASSERT_EQ(0, tq_catch([] {
            Tarq_push_scope();
            Tarq_lex_start(NULL, NULL, true);
        }));
        EXPECT_NE(TQ_parser->filters, outer->filters);
        EXPECT_EQ(AvFILLp(TQ_parser->filters), -1);
        ASSERT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        EXPECT_EQ(TQ_parser, outer);
    });
}

TEST_F(Lexer, FreeingTheParserFreesQueuedTokenValues)
{
    // The leak check of the fixture counts the constants' values: they
    // must go with the parser even though the queue was never emptied.
    start("1;");
    // Three entries go into the queue, one for each forced identifier and one for the semicolon.
    // The value is stored at next_count before S_force_next is called, because that call claims
    // the slot and advances the count.
    ASSERT_EQ(0, tq_catch([] {
        S_force_ident("alpha", 0);
        S_force_ident("beta", 0);
        TQ_parser->next_values[TQ_parser->next_count].tkval = 7;
        S_force_next(';');
    }));
    EXPECT_EQ(TQ_parser->next_count, 3);
}

TEST_F(Lexer, FreeingTheParserLeavesStandardInputOpen)
{
    TarqIO *in = Tarq_TarqIO_stdin();
    ASSERT_NE(nullptr, in);
    ASSERT_EQ(0, tq_catch([in] {
        // The scope opens and closes inside one call, so the parser is already freed when the
        // checks below look at the handle.
        Tarq_push_scope();
        Tarq_lex_start(NULL, in, true);
        Tarq_pop_scope();
    }));
    EXPECT_EQ(Tarq_TarqIO_stdin(), in);
    // A closed handle would have no descriptor; a value of 0 or more shows that the stream
    // survived its parser.
    EXPECT_GE(Tarq_TarqIO_fileno(in), 0);
}

// ------------------------------------------------------------------
// The buffer and its pointers

TEST_F(Lexer, GrowingKeepsEveryPointerOnItsCharacter)
{
    // Sixteen bytes, with 'd' at 4, 'g' at 8 and 'j' at 12. Growing may move the string, after
    // which b is stale, so the checks look at the characters the pointers stand on and not at old
    // addresses.
    start("abc def\nghi jkl;");
    parser_state *p = TQ_parser;
    char *b = SvPVX(p->linestr);
    p->prev_token_ptr = b + 4;
    p->token_ptr = b + 8;
    p->read_ptr = b + 12;
    p->line_start = b + 8;
    p->last_unary_ptr = b + 4;
    p->last_listop_ptr = NULL;
    char *nb = NULL;
    ASSERT_EQ(0, tq_catch([&nb] { nb = Tarq_lex_grow_linestr(100000); }));
    EXPECT_GE(SvLEN(p->linestr), 100000u);
    EXPECT_EQ(nb, SvPVX(p->linestr));
    EXPECT_EQ(*p->prev_token_ptr, 'd');
    EXPECT_EQ(*p->token_ptr, 'g');
    EXPECT_EQ(*p->read_ptr, 'j');
    EXPECT_EQ(*p->line_start, 'g');
    EXPECT_EQ(*p->last_unary_ptr, 'd');
    // A null pointer has to stay null. Treating it as an offset into the buffer and adding the new
    // base would give a wild address.
    EXPECT_EQ(p->last_listop_ptr, nullptr);
    EXPECT_EQ(p->buf_end, nb + 16);
    // Asking for less than there is changes nothing.
    ASSERT_EQ(0, tq_catch([&nb] { nb = Tarq_lex_grow_linestr(4); }));
    EXPECT_EQ(nb, SvPVX(p->linestr));
}

TEST_F(Lexer, StuffedTextIsLexedNextAndConvertedToTheBuffersEncoding)
{
    // Five bytes of UTF-8 for a byte buffer turn into three: c3 a9 becomes e9, c2 a0 becomes a0,
    // and z stays. In the other direction the byte e9 grows into c3 a9. The flag describes the
    // text handed in, the buffer's own encoding decides the result.
    struct Case {
        bool buf_utf8;
        const char *text;
        U32 flags;
        const char *expect; // buffer after inserting at offset 2 of "ab;"
    } cases[] = {
        {false, "xy", 0, "abxy;"},
        {false, "\xc3\xa9\xc2\xa0z", LEX_STUFF_UTF8, "ab\xe9\xa0z;"}, // one byte per character
        {true, "\xe9z", 0, "ab\xc3\xa9z;"},                           // Latin-1 doubles
        {true, "\xc3\xa9", LEX_STUFF_UTF8, "ab\xc3\xa9;"},
        {false, "", 0, "ab;"},
    };
    for (const Case &c : cases) {
        start("ab;");
        parser_state *p = TQ_parser;
        if (c.buf_utf8)
            SvUTF8_on(p->linestr);
        // The insertion point is read_ptr. It keeps its offset 2 afterwards, so the inserted text
        // is what gets read next, and token_ptr in front of it must still stand on 'b'.
        p->read_ptr = SvPVX(p->linestr) + 2;
        p->token_ptr = SvPVX(p->linestr) + 1;
        const char *text = c.text;
        U32 flags = c.flags;
        ASSERT_EQ(0, tq_catch([text, flags] { Tarq_lex_stuff_pvn(text, strlen(text), flags); }));
        EXPECT_EQ(buf_text(), c.expect) << c.text;
        EXPECT_EQ(p->read_ptr, SvPVX(p->linestr) + 2);
        EXPECT_EQ(*p->token_ptr, 'b');
        EXPECT_EQ(p->buf_end, SvPVX(p->linestr) + SvCUR(p->linestr));
        EXPECT_EQ(*p->buf_end, '\0');
    }
}

TEST_F(Lexer, StuffingWhatTheBufferCannotHoldDiesUnchanged)
{
    // The first two are well-formed but lie above U+00FF, the first by a single code point
    // (U+0100). The other three are broken: a lone continuation byte, a start byte followed by a
    // letter, and a start byte at the end of the text.
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"\xc4\x80", "Lexing code attempted to stuff non-Latin-1 character into Latin-1 input"},
        {"a\xe2\x82\xac", "Lexing code attempted to stuff non-Latin-1 character into Latin-1 input"},
        {"\x80", "Malformed UTF-8 character (unexpected continuation byte 0x80, with no preceding start byte)"},
        {"\xc3z", "Malformed UTF-8 character (unexpected non-continuation byte 0x7a, immediately after start byte "
                  "0xc3)"},
        {"\xc3", "Malformed UTF-8 character (1 byte, need 2, after start byte 0xc3)"},
    };
    for (const Case &c : cases) {
        start("ab;");
        std::string err;
        const char *text = c.text;
        EXPECT_EQ(2, tq_catch_stderr([text] { Tarq_lex_stuff_pvn(text, strlen(text), LEX_STUFF_UTF8); }, &err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        // In the second case a fitting 'a' comes before the character that does not fit, and still
        // nothing may have been inserted. The whole text has to be checked before the buffer is
        // touched.
        EXPECT_EQ(buf_text(), "ab;");
    }
}

TEST_F(Lexer, InterfaceFunctionsRefuseBadFlagsAndPositions)
{
    // The buffer is 8 bytes long and read_ptr stands at 2. That makes b + 1 lie before the reading
    // position, b + 9 beyond the end, b + 3 text not yet read, and b - 1 outside the buffer. The
    // remaining calls pass a flag that the function does not take.
    start("abc\ndef;");
    parser_state *p = TQ_parser;
    char *b = SvPVX(p->linestr);
    p->read_ptr = b + 2;
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; the buffer start
        // comes in as an argument.
        void (*call)(char *b);
    } cases[] = {
        {"lex_stuff_pvn", [](char *) { Tarq_lex_stuff_pvn("x", 1, LEX_KEEP_PREVIOUS); }},
        {"lex_stuff_sv", [](char *) { Tarq_lex_stuff_sv(&TQ_sv_yes, LEX_STUFF_UTF8); }},
        {"lex_unstuff", [](char *b) { Tarq_lex_unstuff(b + 1); }},
        {"lex_unstuff", [](char *b) { Tarq_lex_unstuff(b + 9); }},
        {"lex_read_to", [](char *b) { Tarq_lex_read_to(b + 1); }},
        {"lex_read_to", [](char *b) { Tarq_lex_read_to(b + 9); }},
        {"lex_discard_to", [](char *b) { Tarq_lex_discard_to(b + 3); }},
        {"lex_discard_to", [](char *b) { Tarq_lex_discard_to(b - 1); }},
        {"lex_peek_unichar", [](char *) { Tarq_lex_peek_unichar(LEX_STUFF_UTF8); }},
        {"lex_read_unichar", [](char *) { Tarq_lex_read_unichar(LEX_FAKE_EOF); }},
        {"lex_next_chunk", [](char *) { Tarq_lex_next_chunk(LEX_STUFF_UTF8); }},
        {"lex_read_space", [](char *) { Tarq_lex_read_space(LEX_STUFF_UTF8); }},
    };
    for (const Case &c : cases) {
        std::string err;
        auto call = c.call;
        EXPECT_EQ(2, tq_catch_stderr([call, b] { call(b); }, &err));
        // rfind with position 0 yields 0 exactly when the message begins with the text, so the
        // name in the parentheses has to be that of the function called.
        EXPECT_EQ(err.rfind(std::string("Lexing code internal error (") + c.name + ")", 0), 0u) << err;
        EXPECT_EQ(buf_text(), "abc\ndef;");
        EXPECT_EQ(p->read_ptr, b + 2);
    }
}

TEST_F(Lexer, UnstuffReadToAndDiscardToMoveTextAndPointers)
{
    // Twelve bytes with newlines at offsets 2 and 5. The steps below build on one another, and b
    // stays usable throughout because the text shrinks within the same memory.
    start("ab\ncd\nef gh;");
    parser_state *p = TQ_parser;
    char *b = SvPVX(p->linestr);
    TQ_compiling.line = 10;

    // Consuming across two newlines counts two lines.
    ASSERT_EQ(0, tq_catch([b] { Tarq_lex_read_to(b + 7); }));
    // Reading from 0 to 7 passes the newlines at 2 and 5, so the line goes from 10 to 12 and
    // line_start lands on 6, right after the second one.
    EXPECT_EQ(TQ_compiling.line, 12u);
    EXPECT_EQ(p->line_start, b + 6);
    EXPECT_EQ(p->read_ptr, b + 7);

    // Removing "f g" after read_ptr.
    ASSERT_EQ(0, tq_catch([b] { Tarq_lex_unstuff(b + 10); }));
    // Offsets 7 to 9 are cut out and the 'h' from 10 moves down to 7, directly under read_ptr; the
    // length drops from 12 to 9.
    EXPECT_EQ(buf_text(), "ab\ncd\neh;");
    EXPECT_EQ(p->buf_end, b + 9);

    // Discarding the first line: pointers stay on their characters, and
    // those inside the discarded text move to the new start.
    p->token_ptr = b + 6;
    p->prev_token_ptr = b + 1;
    p->last_unary_ptr = b + 1;
    p->last_listop_ptr = b + 4;
    // Three bytes disappear, so read_ptr goes from 7 to 4, token_ptr from 6 to 3 and
    // last_listop_ptr from 4 to 1. A previous token inside the dropped line is clamped to the
    // start, but last_unary_ptr becomes null, since the operator it marked no longer exists.
    ASSERT_EQ(0, tq_catch([b] { Tarq_lex_discard_to(b + 3); }));
    EXPECT_EQ(buf_text(), "cd\neh;");
    EXPECT_EQ(p->read_ptr, b + 4);
    EXPECT_EQ(*p->read_ptr, 'h');
    EXPECT_EQ(*p->token_ptr, 'e');
    EXPECT_EQ(p->prev_token_ptr, b);
    EXPECT_EQ(p->last_unary_ptr, nullptr);
    EXPECT_EQ(*p->last_listop_ptr, 'd');
    EXPECT_EQ(*p->line_start, 'e');
    EXPECT_EQ(p->buf_end, b + 6);
}

TEST_F(Lexer, ReadingCharactersByTheBuffersEncoding)
{
    start("\xc3\xa9x");
    parser_state *p = TQ_parser;
    std::vector<I32> got;
    // A byte buffer: one byte per character, also for bytes >= 0xC0.
    ASSERT_EQ(0, tq_catch([&got] {
        for (int i = 0; i < 3; i++)
            got.push_back(Tarq_lex_read_unichar(0));
    }));
    EXPECT_EQ(got, (std::vector<I32>{0xC3, 0xA9, 'x'}));

    // A UTF-8 buffer decodes.
    p->read_ptr = SvPVX(p->linestr);
    // Only the flag changes, not the bytes: the same c3 a9 that gave two characters before is now
    // the single character e9.
    SvUTF8_on(p->linestr);
    got.clear();
    ASSERT_EQ(0, tq_catch([&got] {
        // Peeking does not move read_ptr, so the read after it returns the same e9 again.
        got.push_back(Tarq_lex_peek_unichar(0));
        got.push_back(Tarq_lex_read_unichar(0));
        got.push_back(Tarq_lex_read_unichar(0));
    }));
    EXPECT_EQ(got, (std::vector<I32>{0xE9, 0xE9, 'x'}));
    // The bytes hint turns the buffer back into bytes.
    TQ_compiling.hints |= 0x8;
    EXPECT_FALSE(Tarq_lex_bufutf8());
    TQ_compiling.hints &= ~0x8u;
    EXPECT_TRUE(Tarq_lex_bufutf8());
}

TEST_F(Lexer, ReadingPastTheBufferReadsTheNextLineAndEndsWithMinusOne)
{
    IN_CHILD({
        start_fed("a\nb");
        TQ_in_eval = 1; // only ";" at the end
        std::string got;
        ASSERT_EQ(0, tq_catch([&got] {
            // -1 marks the end of input and cannot collide with a character. On the way the reader
            // runs off the end of "a\n", fetches "b" and finally gets the closing semicolon, which
            // is returned like any other character.
            for (I32 c; (c = Tarq_lex_read_unichar(0)) != -1;)
                got += (char)c;
        }));
        EXPECT_EQ(got, "a\nb;");
        EXPECT_EQ(TQ_parser->source, nullptr); // closed at end of input
        EXPECT_EQ(TQ_compiling.line, 2u);
    });
}

// ------------------------------------------------------------------
// Reading source, space and lines

TEST_F(Lexer, EndOfInputAddsTheProgramsClosingTextOnce)
{
    IN_CHILD({
        struct Case {
            // Inside an eval the end of input adds a bare semicolon even when the loop switches
            // are set, and leaves the switches on. Outside, the closing text of the loop is added
            // and the switches are cleared, which keeps it from being added a second time.
            U8 in_eval;
            bool minus_n, minus_p;
            const char *end;
        } cases[] = {
            {0, false, false, "x;"},
            {0, true, false, "x;}"},
            {0, true, true, "x;}continue{print or die qq(-p destination: $!\\n);}"},
            {1, true, true, "x;"},
        };
        for (const Case &c : cases) {
            start_fed("x");
            TQ_in_eval = c.in_eval;
            TQ_minus_n = c.minus_n;
            TQ_minus_p = c.minus_p;
            bool r1 = false, r2 = true, r3 = true;
            // The first call reads "x". The second finds no more input and appends the closing
            // text, which still counts as a new chunk, so it returns true. The third has no source
            // left and returns false without changing the buffer.
            ASSERT_EQ(0, tq_catch([&] {
                r1 = Tarq_lex_next_chunk(0);
                r2 = Tarq_lex_next_chunk(LEX_KEEP_PREVIOUS);
                r3 = Tarq_lex_next_chunk(LEX_KEEP_PREVIOUS); // no source any more
            }));
            EXPECT_TRUE(r1);
            EXPECT_TRUE(r2);
            EXPECT_FALSE(r3);
            EXPECT_EQ(buf_text(), c.end);
            EXPECT_EQ(TQ_minus_p, c.in_eval && c.minus_p);
            EXPECT_EQ(TQ_minus_n, c.in_eval && c.minus_n);
            // TearDown runs after the last case only, so the switches are put back here before the
            // next case starts.
            TQ_in_eval = 0;
            TQ_minus_n = TQ_minus_p = false;
        }
    });
}

TEST_F(Lexer, NextChunkDropsLexedTextAndKeepsItOnRequest)
{
    // A chunk replaces the buffer when read_ptr has reached its end, and is appended otherwise.
    // After "two\n" with read_ptr at 2, the last call finds the end of input and adds its
    // semicolon, giving "two\n;" with read_ptr still on the 'o'.
    IN_CHILD({
        start_fed("one\ntwo\n");
        parser_state *p = TQ_parser;
        ASSERT_EQ(0, tq_catch([] { Tarq_lex_next_chunk(0); }));
        EXPECT_EQ(buf_text(), "one\n");
        p->last_listop_ptr = p->buf_end;  // at the end: survives as the new start
        p->last_unary_ptr = p->read_ptr;  // not at the end: dropped
        p->read_ptr = p->buf_end;
        ASSERT_EQ(0, tq_catch([] { Tarq_lex_next_chunk(0); }));
        EXPECT_EQ(buf_text(), "two\n");
        EXPECT_EQ(p->read_ptr, SvPVX(p->linestr));
        EXPECT_EQ(p->last_listop_ptr, SvPVX(p->linestr));
        EXPECT_EQ(p->last_unary_ptr, nullptr);
        p->read_ptr += 2;
        ASSERT_EQ(0, tq_catch([] { Tarq_lex_next_chunk(0); })); // not all lexed: kept
        EXPECT_EQ(buf_text(), "two\n;");
        EXPECT_EQ(*p->read_ptr, 'o');
    });
}

TEST_F(Lexer, ReadSpaceSkipsCommentsAcrossLinesAndCounts)
{
    IN_CHILD({
        start_fed("  # comment\n\t\n# line 40\n  x\n");
        TQ_compiling.line = 1;
        parser_state *p = TQ_parser;
        ASSERT_EQ(0, tq_catch([] { Tarq_lex_read_space(0); }));
        EXPECT_EQ(*p->read_ptr, 'x');
        EXPECT_EQ(TQ_compiling.line, 40u);
        EXPECT_EQ(*p->line_start, ' ');

        // Without reading more, the skipper stops at the end of the buffer.
        start("   ");
        ASSERT_EQ(0, tq_catch([] { Tarq_lex_read_space(LEX_NO_NEXT_CHUNK); }));
        EXPECT_EQ(TQ_parser->read_ptr, TQ_parser->buf_end - 1); // at the ';' added to the text
    });
}

TEST_F(Lexer, LineDirectives)
{
    // S_incline sets the line to one less than the number asked for, because the newline that ends
    // the directive is counted afterwards. For 200 it stores 199 and the increment below makes
    // 200. An ordinary line just counts: 4 becomes 5 and then 6. The largest result is U32_MAX -
    // 1, which means S_incline itself must stop at U32_MAX - 2.
    struct Case {
        const char *line;
        U32 expect; // line after the directive's own newline is counted
    } cases[] = {
        {"# line 200\n", 200},
        {"#line 200\n", 200},
        {"#   line\t7   \r\n", 7},
        {"# line 200", 200},       // at the end of the text
        {"# line 0x10\n", 6},      // not decimal: an ordinary comment
        {"# line200\n", 6},
        {"# lines 200\n", 6},
        {"# line 20a\n", 6},
        {"# line 200 \"a\" b\n", 6}, // a second word after the name
        {"x line 200\n", 6},
        // saturates at the last line there is (U32_MAX is "no line"),
        // never wraps
        {"# line 99999999999999999999\n", U32_MAX - 1},
        {"# line 4294967295\n", U32_MAX - 1},
        {"# line 4294967294\n", U32_MAX - 1},
        {"# line 4294967293\n", U32_MAX - 2},
    };
    for (const Case &c : cases) {
        TQ_compiling.line = 4;
        const char *s = c.line;
        ASSERT_EQ(0, tq_catch([s] { S_incline(s); }));
        TQ_compiling.line++; // the newline after the directive
        EXPECT_EQ(TQ_compiling.line, c.expect) << c.line;
    }
}

// ------------------------------------------------------------------
// Source filters

TEST_F(Lexer, FiltersRunInOrderAndAreRemovedFromTheEnd)
{
    // Adding puts a filter at the front, so the list ends up as b_to_c, a_to_b, feed. The read at
    // index 0 works its way down to the feed, and "a" comes back as "b" and then "c". In the
    // reverse order the result would have been "b", which makes the order visible. Deleting goes
    // from the other end of the list, bringing the last index from 2 to 1 and finally to -1.
    IN_CHILD({
        start_fed("a\n");
        SV *line = Tarq_newSV(0);
        Tarq_sv_setpvn(line, "", 0);
        I32 r = 0;
        // feed (index 2 after both adds) <- a_to_b <- b_to_c <- the lexer.
        ASSERT_EQ(0, tq_catch([line, &r] {
            Tarq_filter_add(a_to_b, NULL);
            Tarq_filter_add(b_to_c, NULL);
            r = Tarq_filter_read(0, line, 0);
        }));
        EXPECT_GT(r, 0);
        EXPECT_EQ(std::string(SvPVX(line), SvCUR(line)), "c\n");

        // Only the entry at the end (the first added, the feed) may go first.
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([] { Tarq_filter_del(b_to_c); }, &err));
        EXPECT_EQ(err.rfind("filter_del can only delete in reverse order (currently)", 0), 0u) << err;
        ASSERT_EQ(0, tq_catch([] { Tarq_filter_del(feed_filter); }));
        EXPECT_EQ(AvFILLp(TQ_parser->filters), 1);
        ASSERT_EQ(0, tq_catch([] { Tarq_filter_del(a_to_b); }));
        ASSERT_EQ(0, tq_catch([] { Tarq_filter_del(b_to_c); }));
        EXPECT_EQ(AvFILLp(TQ_parser->filters), -1);
        ASSERT_EQ(0, tq_catch([] { Tarq_filter_del(b_to_c); })); // empty list: nothing
        EXPECT_EQ(nullptr, Tarq_filter_add(NULL, NULL));
        SvREFCNT_dec(line);
    });
}

TEST_F(Lexer, FilterReadSkipsDeletedEntriesAndNeedsAParser)
{
    IN_CHILD({
        start_fed("q\n");
        SV *line = Tarq_newSVpv("", 0);
        I32 r = 0;
        ASSERT_EQ(0, tq_catch([line, &r] {
            // Makes room at index 0 and fills it with undef, the mark of a deleted entry. The read
            // starting there has to step over it to the feed at index 1, which returns 2, the
            // length of "q\n".
            Tarq_av_unshift(TQ_parser->filters, 1);
            Tarq_av_store(TQ_parser->filters, 0, &TQ_sv_undef);
            r = Tarq_filter_read(0, line, 0);
        }));
        EXPECT_EQ(r, 2);
        EXPECT_EQ(std::string(SvPVX(line)), "q\n");
        parser_state *saved = TQ_parser;
        TQ_parser = NULL;
        EXPECT_EQ(-1, Tarq_filter_read(0, line, 0));
        TQ_parser = saved;
        SvREFCNT_dec(line);
    });
}

// ------------------------------------------------------------------
// Byte-order marks and UTF-16 source

// The UTF-16 form of a text (code points given as UTF-32).
std::string utf16(const std::u32string &text, bool little)
{
    std::string out;
    // Writes one 16-bit unit, low byte first for little-endian and high byte first otherwise. A
    // surrogate pair keeps its order, high surrogate first, in both; just the bytes within each
    // unit swap.
    auto unit = [&](unsigned u) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        out += little ? lo : hi;
        out += little ? hi : lo;
    };
    for (char32_t c : text) {
        if (c >= 0x10000) {
            // For U+1F600 the rest after subtracting 0x10000 is 0xF600. Its upper bits, 0x3D, give
            // 0xD83D and the lower ten, 0x200, give 0xDE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

// Starts a fed parser whose first line (what the first read of the file
// gives: through the first 0x0A byte) is in the buffer, runs the mark
// detection, then reads every line through the filters.
std::string read_as_source(const std::string &bytes, bool *utf8, int *died = NULL)
{
    // Splits at the byte 0x0A without regard to units, as a line read of a raw file does. In
    // little-endian text a newline is 0A 00, so the first part ends in the middle of a unit and
    // the 00 is left for the feed. The marked little-endian case below has its 0A at offset 22,
    // giving a first part of 23 bytes.
    size_t nl = bytes.find('\n');
    size_t first = nl == std::string::npos ? bytes.size() : nl + 1;
    std::string text;
    // Refills the feed that start_fed already installed for the current parser; the caller must
    // have called it first.
    g_feed.data = bytes.substr(first);
    g_feed.pos = 0;
    g_feed.block = 3; // splits units and surrogate pairs between reads
    int code = tq_catch([&bytes, first, &text, utf8] {
        parser_state *p = TQ_parser;
        Tarq_sv_setpvn(p->linestr, bytes.data(), first);
        // Storing the text may have moved the string, so every pointer is set again from its new
        // address before the mark detection looks at it.
        p->read_ptr = p->token_ptr = p->prev_token_ptr = p->line_start = SvPVX(p->linestr);
        p->buf_end = SvPVX(p->linestr) + first;
        // The text starts at the returned pointer, which is past a mark, and runs to buf_end. Both
        // are read after the call since converting UTF-16 rewrites the buffer.
        char *s = S_swallow_bom((U8 *)SvPVX(p->linestr));
        text.assign(s, (size_t)(p->buf_end - s));
        *utf8 = SvUTF8(p->linestr) != 0;
        SV *line = Tarq_sv_2mortal(newSVpvs(""));
        while (Tarq_filter_read(0, line, 0) > 0) {
            text.append(SvPVX(line), SvCUR(line));
            // Filters append, so without emptying the line each round would add the earlier lines
            // to text once more.
            SvCUR_set(line, 0);
        }
    });
    // A caller that expects a failure passes died and checks the code itself; for everyone else a
    // die is a failed check. After a die the returned text holds what was gathered up to that
    // point.
    if (died)
        *died = code;
    else
        EXPECT_EQ(code, 0);
    return text;
}

TEST_F(Lexer, Utf16SourcesInBothOrdersReadAsTheSameText)
{
    // The sample has a two-byte, a three-byte and a four-byte character in UTF-8 and an empty
    // line. All four byte forms must give the same text, including those without a mark, where the
    // order has to be found from the bytes alone. The feed's blocks of 3 bytes cut through units
    // and through the surrogate pair.
    IN_CHILD({
        const std::u32string text = U"print \"\u00e9\";\n# \U0001F600 \u20ac\n\nx";
        const std::string expect = "print \"\xc3\xa9\";\n# \xf0\x9f\x98\x80 \xe2\x82\xac\n\nx";
        struct Case {
            const char *name;
            std::string bytes;
        } cases[] = {
            {"LE with mark", std::string("\xff\xfe", 2) + utf16(text, true)},
            {"LE without mark", utf16(text, true)},
            {"BE with mark", std::string("\xfe\xff", 2) + utf16(text, false)},
            {"BE without mark", utf16(text, false)},
        };
        for (const Case &c : cases) {
            start_fed("");
            bool utf8 = false;
            EXPECT_EQ(read_as_source(c.bytes, &utf8), expect) << c.name;
            EXPECT_TRUE(utf8) << c.name;
        }
    });
}

TEST_F(Lexer, ByteOrderMarksOtherwise)
{
    IN_CHILD({
        struct Case {
            // Held as a string with explicit lengths in the cases below, because several of them
            // contain zero bytes that would end a plain literal.
            std::string bytes;
            const char *text; // NULL: dies
            const char *message;
        } cases[] = {
            {"\xef\xbb\xbfprint 1;\n", "print 1;\n", NULL},
            {std::string("\xff\xfe", 2), "", NULL},                  // the mark alone: an empty program
            {std::string("a\0b", 3), NULL, NULL},                    // three bytes are never UTF-16 without a mark
            {"plain\n", "plain\n", NULL},
            {std::string("\xff\xfe\0\0", 4), NULL, "Unsupported script encoding UTF-32LE"},
            {std::string("\0\0\xfe\xff", 4), NULL, "Unsupported script encoding UTF-32BE"},
        };
        for (const Case &c : cases) {
            start_fed("");
            bool utf8 = false;
            // The message is looked at first: if there is one, the source has to die with it.
            // Otherwise a given text is what must come out, and with neither the bytes must pass
            // through unchanged and without the UTF-8 flag.
            if (c.message) {
                int died = 0;
                // read_as_source catches the die but does not collect its message, so stderr is
                // captured around the call.
                testing::internal::CaptureStderr();
                read_as_source(c.bytes, &utf8, &died);
                std::string err = testing::internal::GetCapturedStderr();
                EXPECT_EQ(died, 2);
                EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
            } else if (c.text) {
                EXPECT_EQ(read_as_source(c.bytes, &utf8), c.text);
            } else {
                EXPECT_EQ(read_as_source(c.bytes, &utf8), c.bytes);
                EXPECT_FALSE(utf8);
            }
        }
    });
}

// ------------------------------------------------------------------
// Syntax errors

TEST_F(Lexer, SyntaxErrorTextsDescribeWhereTheParserStood)
{
    // The text shown runs from the previous token to read_ptr, with leading space dropped: offset
    // 3 in the second case is a blank, so it starts at "bar". Without a previous token it starts
    // at the current one. A lookahead of 0 or ';' means EOF even with both pointers set. With no
    // pointers the lookahead decides: above 255 it has no printable name, 1 shows as ^A and 0xFF
    // as octal \377.
    struct Case {
        const char *text;
        int prev, token, read; // offsets into the text; -1 null
        int lookahead;
        U8 lex_state;
        bool in_pattern;
        const char *expect;
    } cases[] = {
        {"foo bar baz;", 0, 4, 8, 't', LEX_NORMAL, false, "oops at  line 3, near \"foo bar \"\n"},
        {"foo  bar baz;", 3, 5, 9, 't', LEX_NORMAL, false, "oops at  line 3, near \"bar \"\n"},
        {"foo bar;", -1, 4, 7, 't', LEX_NORMAL, false, "oops at  line 3, near \"bar\"\n"},
        {"foo bar;", -1, 4, 7, 0, LEX_NORMAL, false, "oops at  line 3, at EOF\n"},
        {"foo bar;", -1, 4, 7, ';', LEX_NORMAL, false, "oops at  line 3, at EOF\n"},
        {"x;", -1, -1, 0, 300, LEX_NORMAL, false, "oops at  line 3, next token ???\n"},
        {"x;", -1, -1, 0, -2, LEX_NORMAL, false, "oops at  line 3, at end of line\n"},
        {"x;", -1, -1, 0, -2, LEX_INTERP_NORMAL, false, "oops at  line 3, within string\n"},
        {"x;", -1, -1, 0, -2, LEX_INTERP_NORMAL, true, "oops at  line 3, within pattern\n"},
        {"x;", -1, -1, 0, 1, LEX_NORMAL, false, "oops at  line 3, next char ^A\n"},
        {"x;", -1, -1, 0, 0xFF, LEX_NORMAL, false, "oops at  line 3, next char \\377\n"},
        {"x;", -1, -1, 0, '}', LEX_NORMAL, false, "oops at  line 3, next char }\n"},
    };
    TQ_in_eval = EVAL_WARNONLY; // reported as a warning: the text is visible
    for (const Case &c : cases) {
        start(c.text);
        parser_state *p = TQ_parser;
        char *b = SvPVX(p->linestr);
        p->prev_token_ptr = c.prev < 0 ? NULL : b + c.prev;
        p->token_ptr = c.token < 0 ? NULL : b + c.token;
        p->read_ptr = b + c.read;
        p->lookahead = c.lookahead;
        p->lex_state = c.lex_state;
        p->in_pattern = c.in_pattern ? (OP *)p : NULL; // only tested for being set
        // Set so that the check after the call can see the error clear it; an interrupted
        // declaration must not affect what is parsed after the error.
        p->declarator = KW_my;
        TQ_compiling.line = 3;
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([] { Tarq_yyerror("oops"); }, &err));
        EXPECT_EQ(err, c.expect) << c.text << " lookahead " << c.lookahead;
        EXPECT_EQ(p->declarator, 0);
        // The pointer leads to a parser and not to an op, so it is taken away again before
        // anything could follow it.
        p->in_pattern = NULL;
    }
}

TEST_F(Lexer, RunawayStringHintIsGivenOnceOnTheEndLineOrTheNext)
{
    TQ_in_eval = EVAL_WARNONLY;
    start("x;");
    parser_state *p = TQ_parser;
    p->lookahead = 0;
    struct Case {
        U32 line;
        bool hint;
    } cases[] = {{12, false}, {11, true}, {11, false}};
    p->string_start_line = 5;
    p->string_end_line = 10;
    p->open_delim = '{';
    p->close_delim = '}';
    for (const Case &c : cases) {
        TQ_compiling.line = c.line;
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([] { Tarq_yyerror("oops"); }, &err));
        EXPECT_EQ(err.find("  (Might be a runaway multi-line {} string starting on line 5)\n") != std::string::npos,
                  c.hint)
            << err;
    }
}

TEST_F(Lexer, TheTenthErrorStopsTheCompilation)
{
    TQ_in_eval = EVAL_WARNONLY;
    start("x;");
    TQ_parser->lookahead = 0;
    // Setting the count by hand avoids producing the errors one by one. Starting from 9 the call
    // still returns; starting from 10 it dies with the summary message.
    TQ_parser->error_count = 9;
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_yyerror("oops"); }, &err));
    TQ_parser->error_count = 10;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_yyerror("oops"); }, &err));
    EXPECT_NE(err.find(" has too many errors.\n"), std::string::npos) << err;
}

TEST_F(Lexer, MissingTerminatorMessages)
{
    // Control characters are shown in caret form, 0x01 as ^A and 0x7f as ^?. The newline at the
    // end of a terminator is left out of the message. A terminator that itself contains a double
    // quote is put in single quotes.
    struct Case {
        const char *term; // NULL: the closing delimiter
        char close;
        const char *expect;
    } cases[] = {
        {NULL, ')', "Can't find string terminator \")\" anywhere before EOF"},
        {NULL, '\x01', "Can't find string terminator \"^A\" anywhere before EOF"},
        {NULL, '\x7f', "Can't find string terminator \"^?\" anywhere before EOF"},
        {"EOT\n", 0, "Can't find string terminator \"EOT\" anywhere before EOF"},
        {"say \"hi\"\n", 0, "Can't find string terminator 'say \"hi\"' anywhere before EOF"},
    };
    start("x;");
    for (const Case &c : cases) {
        TQ_parser->close_delim = c.close;
        // S_missingterm takes a writable string, so the literal is copied into an array that has
        // room for the longest terminator in the table.
        char buf[32] = "";
        char *term = NULL;
        if (c.term) {
            strcpy(buf, c.term);
            term = buf;
        }
        std::string err;
        EXPECT_EQ(2, tq_catch_stderr([term] { S_missingterm(term); }, &err));
        EXPECT_EQ(err.rfind(c.expect, 0), 0u) << err;
    }
}

TEST_F(Lexer, TermWhereOperatorExpectedHints)
{
    // All three have the unexpected word "bar", and what stands before it picks the hint. At the
    // start of a line a semicolon may be missing on the line above; after a name on the same line,
    // that name may be an undeclared sub; after a number, an operator is missing.
    struct Case {
        const char *text;
        int prev, token, line, read;
        const char *hint;
    } cases[] = {
        {"foo\nbar;", 0, 4, 4, 7, "\t(Missing semicolon on previous line?)\n"},
        {"foo bar;", 0, 4, 0, 7, "\t(Do you need to predeclare foo?)\n"},
        {"1 bar;", 0, 2, 0, 2, "\t(Missing operator before bar?)\n"},
    };
    for (const Case &c : cases) {
        start(c.text);
        parser_state *p = TQ_parser;
        char *b = SvPVX(p->linestr);
        p->prev_token_ptr = b + c.prev;
        p->token_ptr = b + c.token;
        p->line_start = b + c.line;
        p->read_ptr = b + c.read;
        p->lookahead = 't';
        // Points just past "bar": 7 in the first two cases, where read_ptr is there as well, and 5
        // in the last, where read_ptr still stands in front of the word at 2.
        char *s = b + 5 > p->buf_end ? p->buf_end : b + (c.read == 2 ? 5 : c.read);
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([s] { S_no_op("Bareword", s); }, &err));
        EXPECT_NE(err.find("Bareword found where operator expected at  line"), std::string::npos) << err;
        EXPECT_NE(err.find(c.hint), std::string::npos) << err;
        // S_no_op is given s as the end of the offending text, but must leave the reading position
        // as it found it.
        EXPECT_EQ(p->read_ptr, b + c.read);
    }
}

// ------------------------------------------------------------------
// The token queue and operator classification

TEST_F(Lexer, QueueingDefersTheLexerStateOnce)
{
    start("x;");
    parser_state *p = TQ_parser;
    p->lex_state = LEX_INTERP_NORMAL;
    p->expect = EXPECT_OPERATOR;
    // The first call saves the lexer state and the expectation and switches to LEX_KNOWN_NEXT. The
    // second must not save again, or the saved state would be LEX_KNOWN_NEXT itself and the
    // original lost; the change to EXPECT_TERM in between makes a second save visible.
    ASSERT_EQ(0, tq_catch([p] {
        p->next_values[p->next_count].tkval = 1;
        S_force_next(';');
        p->expect = EXPECT_TERM;
        p->next_values[p->next_count].tkval = 2;
        S_force_next(',');
    }));
    EXPECT_EQ(p->lex_state, LEX_KNOWN_NEXT);
    EXPECT_EQ(p->deferred_state, LEX_INTERP_NORMAL);
    EXPECT_EQ(p->deferred_expect, EXPECT_OPERATOR);
    EXPECT_EQ(p->next_count, 2);
    // The last queued is on top.
    EXPECT_EQ(p->next_types[p->next_count - 1], ',');
    EXPECT_EQ(p->next_values[p->next_count - 1].tkval, 2);
    // A full queue is refused.
    std::string err;
    // Two entries are already queued and four more do not fit. The call that finds the queue full
    // dies before writing, so the count stays at the queue size.
    EXPECT_EQ(2, tq_catch_stderr([p] {
        for (int i = 0; i < 4; i++)
            S_force_next(';');
    }, &err));
    EXPECT_EQ(p->next_count, TQ_TOKEN_QUEUE_SIZE);
}

TEST_F(Lexer, ListOperatorsAndShortCircuitAssignments)
{
    // A parenthesis after the name, even behind blanks and a newline, makes the call form. When a
    // token is already queued the text ahead is not what comes next, so the same "(1);" gives the
    // plain list operator.
    struct LopCase {
        const char *text;
        int queued;
        I32 token;
    } lops[] = {
        {"(1);", 0, TOK_LIST_PAREN},
        {"  \n (1);", 0, TOK_LIST_PAREN},
        {" 1, 2;", 0, TOK_LIST_OPERATOR},
        {"(1);", 1, TOK_LIST_OPERATOR},
    };
    for (const LopCase &c : lops) {
        start(c.text);
        parser_state *p = TQ_parser;
        p->next_count = c.queued;
        p->next_types[0] = ';';
        TQ_compiling.line = 8;
        I32 tok = 0;
        char *s = SvPVX(p->linestr);
        ASSERT_EQ(0, tq_catch([&tok, s] { tok = S_lop(OP_PRINT, EXPECT_TERM, s); }));
        EXPECT_EQ(tok, c.token) << c.text;
        EXPECT_EQ(p->lookahead_value.tkval, OP_PRINT);
        EXPECT_EQ(p->statement_line, 8u);
        EXPECT_EQ(p->last_listop_type, OP_PRINT);
        EXPECT_EQ(p->last_listop_ptr, p->token_ptr);
        // The queued entry was faked by setting its type and the count, with no value behind it.
        // It is withdrawn before the parser is freed, because freeing goes through the queued
        // values.
        p->next_count = 0;
    }

    // An '=' after the operator turns it into an assignment: the token becomes TOK_ASSIGN, the
    // kind moves into the token value and read_ptr passes the '='. Without it the token is
    // returned as it came, and neither value nor position changes.
    struct AoCase {
        const char *rest;
        I32 token, result, op;
    } aos[] = {
        {"= 1;", TOK_LOGICAL_AND, TOK_ASSIGN, OP_ANDASSIGN},
        {"= 1;", TOK_LOGICAL_OR, TOK_ASSIGN, OP_ORASSIGN},
        {"= 1;", TOK_DEFINED_OR, TOK_ASSIGN, OP_DORASSIGN},
        {" 1;", TOK_LOGICAL_OR, TOK_LOGICAL_OR, -1},
    };
    for (const AoCase &c : aos) {
        start(c.rest);
        // No op has the value -1, so finding it unchanged afterwards proves that the plain
        // operator left the token value alone.
        TQ_parser->lookahead_value.tkval = -1;
        EXPECT_EQ(S_ao(c.token), c.result);
        EXPECT_EQ(TQ_parser->lookahead_value.tkval, c.op);
        EXPECT_EQ(TQ_parser->read_ptr, SvPVX(TQ_parser->linestr) + (c.op == -1 ? 0 : 1));
    }
}

TEST_F(Lexer, NamedUnaryWithoutParenthesesWarns)
{
    // The warning needs two things: the unary operator was the previous token, and no '(' stands
    // after its name. The second case starts on a blank, which has to be skipped before the name
    // "ref" is taken for the message.
    struct Case {
        const char *text;
        int unary, prev, read;
        bool warns;
    } cases[] = {
        {"ref $x;", 0, 0, 4, true},
        {" ref -1;", 0, 0, 5, true},
        {"ref ($x);", 0, 0, 6, false}, // a '(' after the name
        {"ref $x;", 0, 4, 5, false},   // not the previous token
    };
    for (const Case &c : cases) {
        start(c.text);
        parser_state *p = TQ_parser;
        char *b = SvPVX(p->linestr);
        p->last_unary_ptr = b + c.unary;
        p->prev_token_ptr = b + c.prev;
        p->read_ptr = b + c.read;
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([] { S_check_uni(); }, &err));
        EXPECT_EQ(err.find("Warning: Use of \"ref\" without parentheses is ambiguous") != std::string::npos, c.warns)
            << c.text << ": " << err;
    }
}

// ------------------------------------------------------------------
// Version strings

TEST_F(Lexer, VersionStringLiterals)
{
    // One component above 255 is enough to store the whole string as UTF-8, as 333 does in the
    // first case. Underscores are dropped, so "1_0" is 10. "v1.2.x" uses 4 bytes and leaves ".x"
    // behind. In front of "=>" the word is an ordinary string of two characters and carries no
    // magic.
    struct Case {
        const char *text;
        size_t used;                // bytes the literal takes
        std::vector<unsigned> chars; // code points of the value
        bool utf8;
        const char *magic;          // NULL: a plain string
    } cases[] = {
        {"v1.22.333;", 9, {1, 22, 333}, true, "v1.22.333"},
        {"v65;", 3, {65}, false, "v65"},
        {"65.66.67 ", 8, {65, 66, 67}, false, "65.66.67"},
        {"v1_0.2;", 6, {10, 2}, false, "v1_0.2"},
        {"v1.2.x", 4, {1, 2}, false, "v1.2"},     // '.' without a digit ends it
        {"v1 => 2", 2, {'v', '1'}, false, NULL},  // a hash key
        {"v1=>2", 2, {'v', '1'}, false, NULL},
    };
    for (const Case &c : cases) {
        SV *sv = Tarq_newSV(0);
        const char *s = c.text;
        const char *end = NULL;
        ASSERT_EQ(0, tq_catch([s, sv, &end] { end = Tarq_scan_vstring(s, s + strlen(s), sv); }));
        EXPECT_EQ((size_t)(end - s), c.used) << c.text;
        std::vector<unsigned> got;
        STRLEN len = SvCUR(sv);
        const U8 *p = (const U8 *)SvPVX(sv);
        // Steps by characters: for a UTF-8 value the decoder sets n to the bytes it used, for a
        // byte value n stays 1.
        for (STRLEN i = 0; i < len;) {
            STRLEN n = 1;
            got.push_back(SvUTF8(sv) ? (unsigned)Tarq_utf8n_to_uvuni(p + i, len - i, &n, 0) : p[i]);
            i += n;
        }
        EXPECT_EQ(got, c.chars) << c.text;
        EXPECT_EQ(SvUTF8(sv) != 0, c.utf8) << c.text;
        // The 'V' magic keeps the literal as it was written, underscores included, which the value
        // itself can no longer show.
        MAGIC *mg = Tarq_mg_find(sv, 'V');
        if (c.magic) {
            ASSERT_NE(nullptr, mg) << c.text;
            EXPECT_EQ(std::string(mg->mg_ptr, (size_t)mg->mg_len), c.magic);
        } else {
            EXPECT_EQ(nullptr, mg) << c.text;
        }
        SvREFCNT_dec(sv);
    }

    // A letter right after the digits: no version string at all.
    SV *sv = Tarq_newSV(0);
    const char *s = "v12abc";
    const char *end = NULL;
    ASSERT_EQ(0, tq_catch([s, sv, &end] { end = Tarq_scan_vstring(s, s + 6, sv); }));
    // Getting the start back means that nothing was consumed, so the caller can lex the text as
    // something else.
    EXPECT_EQ(end, s);
    SvREFCNT_dec(sv);
}

TEST_F(Lexer, VersionNumbersWrapAt32BitsWithAWarning)
{
    // 4294967296 is one past the largest 32-bit value: the sum wraps to 0.
    SV *sv = Tarq_newSV(0);
    const char *s = "v4294967296.1";
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr([s, sv] { Tarq_scan_vstring(s, s + strlen(s), sv); }, &err));
    EXPECT_NE(err.find("Integer overflow in decimal number"), std::string::npos) << err;
    // The wrapped component is still a character of its own, a zero byte, so the value has length
    // 2 and is not cut short.
    ASSERT_EQ(SvCUR(sv), 2u);
    EXPECT_EQ(SvPVX(sv)[0], '\0');
    EXPECT_EQ(SvPVX(sv)[1], '\1');
    SvREFCNT_dec(sv);
}

TEST_F(Lexer, NumberOfAVersionString)
{
    // Each further component counts a thousandth of the one before: v1.2.3 is 1 + 2/1000 +
    // 3/1000000 = 1.002003. A component of 1000 or more carries into the one before it, so v1.1000
    // gives the same number as v2.
    struct Case {
        const char *literal;
        NV number;
    } cases[] = {
        {"v1.2.3", 1.002003},
        {"v5.12.3", 5.012003},
        {"v65", 65.0},
        {"v1.22.333", 1.022333},
        {"v1.1000", 2.0}, // 1 + 1000 / 1000
    };
    for (const Case &c : cases) {
        SV *sv = Tarq_newSV(0);
        NV n = 0;
        const char *s = c.literal;
        ASSERT_EQ(0, tq_catch([s, sv, &n] {
            // The number is computed from the characters of the scanned value, not from the
            // literal's text, so the scan has to come first.
            Tarq_scan_vstring(s, s + strlen(s), sv);
            n = Tarq_str_to_version(sv);
        }));
        EXPECT_DOUBLE_EQ(n, c.number) << c.literal;
        SvREFCNT_dec(sv);
    }
}

} // namespace

namespace {

// Starting a sub body makes a new code value the current one. It must link to the enclosing sub,
// remember the sequence number 42 that was current at that moment, and have a pad of its own; the
// number tells which outer variables were already visible. A format differs in the type of the
// value alone.
TEST_F(Lexer, SubBodiesSeeTheirOuterSubAndTheSequenceNumberAtTheirStart)
{
    // Code values cannot be freed yet: the test runs in a child process.
    IN_CHILD({
        CV *outer = (CV *)Tarq_newSV_type(SVt_PVCV);
        CV *saved = TQ_compcv;
        TQ_compcv = outer;
        TQ_cop_seqmax = 42;
        TQ_compiling.line = 17;
        struct Case {
            I32 is_format;
            svtype type;
        } cases[] = {{0, SVt_PVCV}, {1, SVt_PVFM}};
        for (const Case &c : cases) {
            CV *inner = NULL;
            I32 ix = -1;
            const I32 is_format = c.is_format;
            ASSERT_EQ(0, tq_catch([&inner, &ix, is_format] {
                // The scope holds the saved TQ_compcv. Popping it after the checks is what brings
                // the outer code value back, so the second round starts from the same state as the
                // first.
                Tarq_push_scope();
                // The returned index is a position on the save stack from before the body's own
                // entries, which is why it may not lie above the current top.
                ix = Tarq_start_subparse(is_format, 0);
                inner = TQ_compcv;
            }));
            EXPECT_NE(inner, outer);
            EXPECT_EQ(SvTYPE(inner), c.type);
            EXPECT_EQ(CvOUTSIDE(inner), outer);
            EXPECT_EQ(CvOUTSIDE_SEQ(inner), 42u);
            EXPECT_NE(CvPADLIST(inner), nullptr);
            EXPECT_EQ(TQ_subline, 17);
            EXPECT_LE(ix, TQ_savestack_ix);
            ASSERT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
            EXPECT_EQ(TQ_compcv, outer); // restored when the scope ends
        }
        TQ_compcv = saved;
    });
}

} // namespace
