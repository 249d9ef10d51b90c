// The pattern compiler through the built-in engine's compile slot: the
// programs it emits (walked unit by unit), the wrapped texts, the flags
// the driver derives, compile errors with their marks, and warnings.
#include "class_fixture.h"
#include "tq_test.h"

#include "regcomp.h"

#include <string>
#include <vector>

namespace {

// The outcome of one compile. code is 0 after a normal return, and rx then holds a reference that
// the caller must hand to release(). When the compile raises an error, the assignment to rx is
// never reached and rx stays null. err is everything written to stderr, so it can hold warnings
// even while code is 0.
struct Compiled {
    REGEXP *rx = nullptr;
    int code = 0;
    std::string err;
};

// Compiles pat with the given flags inside a jump frame and a scope of its
// own; stderr captured.  After an error the scope is unwound as an eval
// would, which releases what the compile left on the save stack.
Compiled compile(const std::string &pat, U32 flags = 0, bool utf8 = false)
{
    Compiled c;
    // The lambda copies this pointer and so writes its result straight into c.rx. It also copies s
    // and len, which point into pat; the explicit length lets a pattern contain NUL bytes.
    REGEXP **rxp = &c.rx;
    const char *s = pat.data();
    STRLEN len = pat.size();
    // Both depths are read before the lambda pushes its scope, so they describe the state the
    // error path below has to get back to.
    const I32 scopes = TQ_scopestack_ix;
    const I32 saves = TQ_savestack_ix;
    c.code = tq_catch_stderr(
        [rxp, s, len, flags, utf8] {
            Tarq_push_scope();
            SV *p = Tarq_sv_2mortal(Tarq_newSVpvn(s, len));
            // Only the flag is set; the bytes are passed on as given. That is how HostilePatterns
            // can feed malformed UTF-8 such as "a\xc3" to the compiler.
            if (utf8)
                SvUTF8_on(p);
            *rxp = TQ_core_reg_engine.compile(p, flags);
            Tarq_pop_scope();
        },
        &c.err);
    // An error leaves the lambda before Tarq_pop_scope, so the scope it pushed is still open. The
    // save stack is unwound first, under a catch of its own, and then the scope index is put back.
    // Without this, each failing row of a table would leave one more scope behind for the next
    // row.
    if (c.code) {
        EXPECT_EQ(0, tq_catch([saves] { Tarq_leave_scope(saves); }));
        TQ_scopestack_ix = scopes;
    }
    return c;
}

// Drops the one reference that compile() handed out. Null is accepted, so loops whose rows may
// either compile or fail can call it unconditionally. The caller's pointer is not cleared and must
// not be used afterwards unless something else, such as a light copy, still holds the pattern.
void release(REGEXP *rx)
{
    if (rx) {
        EXPECT_EQ(0, tq_catch([rx] { Tarq_sv_free(rx); }));
    }
}

// One node's text: number, name, arguments, next node number.
std::string describe(const reg_program *ri, const regex_node *p)
{
    // A node's number is its distance in units from ri->nodes, and the numbers in the expected
    // strings count the same way. An EXACT node at unit 1 that holds "x" and leads to unit 3 reads
    // "1:EXACT<x>(3)".
    std::string d = std::to_string(p - ri->nodes) + ":" + TQ_reg_name[p->type];
    char buf[64];
    const U8 k = TQ_regkind[p->type];
    if (k == EXACT) {
        d += "<" + std::string(STRING(p), STR_LEN(p)) + ">";
    } else if (k == CURLY) {
        // Kind CURLY takes in the CURLYM nodes as well, while STAR and PLUS have kinds of their
        // own and print no bounds. An open upper bound is stored as 32767, so "x{2,}" prints as
        // {2,32767}.
        snprintf(buf, sizeof buf, "{%d,%d}", ARG1(p), ARG2(p));
        d += buf;
    } else if (k == OPEN || k == CLOSE || k == REF || k == GROUPP || p->type == ACCEPT ||
               p->type == INSUBP || p->type == DEFINEP) {
        d += std::to_string(ARG(p));
    } else if (k == GOSUB) {
        // The second number is the signed distance in units from this node to the group's OPEN
        // node. In "(a)(?1)" the OPEN is at 1 and the GOSUB at 7, which prints as GOSUB1[-6]; in
        // "(?1)(a)" they are at 4 and 1, which gives [+3].
        snprintf(buf, sizeof buf, "%u[%+d]", ARG(p), ARG2L(p));
        d += buf;
    } else if (k == VERB) {
        // The flags part is 1 for a verb written without an argument, so "(*PRUNE)" prints [0/1].
        // With arguments it is 0 and the first number tells them apart: "(*MARK:m)(*:n)" gives
        // [0/0] and then [1/0].
        snprintf(buf, sizeof buf, "[%u/%u]", ARG(p), p->flags);
        d += buf;
    } else if (k == FOLDCHAR) {
        snprintf(buf, sizeof buf, "[0x%X]", ARG(p));
        d += buf;
    } else if (p->type == IFMATCH || p->type == UNLESSM) {
        // flags holds the number of characters to step back as a positive value, and the sign is
        // turned for printing: "(?<!a)" shows [-1], and a lookahead shows [0].
        d += "[" + std::to_string(-(int)p->flags) + "]";
    } else if (k == LOGICAL) {
        d += "[" + std::to_string(p->flags) + "]";
    } else if (k == ANYOF) {
        snprintf(buf, sizeof buf, "[%02x]", p->flags);
        d += buf;
    }
    // Tarq_regnext returns null for a node without a successor, which is printed as (0). That is
    // the case for END, for SUCCEED and for the body of a simple loop, as in "1:PLUS(4)
    // 2:EXACT<x>(0) 4:END(0)".
    const regex_node *next = Tarq_regnext(const_cast<regex_node *>(p));
    d += "(" + std::to_string(next ? next - ri->nodes : 0) + ")";
    return d;
}

// The whole program, node after node in storage order, through END.
std::string shape(REGEXP *rx)
{
    // The walk goes by node size and not by next pointers, so loop bodies, branches and leftovers
    // are listed too. For "(?x: p q )r" the study merges "pq" and "r" into "pqr" at unit 1, and
    // the old "r" node still shows up at unit 3.
    const reg_program *ri = RX_PROGRAM(rx);
    std::string out;
    const regex_node *p = ri->nodes + 1;
    // The bound ends the walk even if a damaged program never reaches an END node.
    for (int guard = 0; guard < 100000; guard++) {
        if (!out.empty())
            out += " ";
        out += describe(ri, p);
        if (p->type == END)
            break;
        // A node's size depends on its type: a class is longer when it carries the named-class
        // word, a literal grows with its byte count, and other nodes take one unit plus their
        // arguments. "abc" takes two units, so the node after unit 1 is at unit 3. A wrong size
        // here would make the walk read the inside of a node as a node.
        if (p->type == ANYOF)
            p += (p->flags & CLASS_NAMED_WORD) ? CLASS_NAMED_UNITS : CLASS_UNITS;
        else if (TQ_regkind[p->type] == EXACT)
            p += EXACT_UNITS(STR_LEN(p));
        else
            p += 1 + regarglen[p->type];
    }
    return out;
}

// Base of the compiler tests that need no package variables; the trie tests further down use
// ClassTest instead.
class RegcompTest : public TqTest {
protected:
    // The shared key-string table is made on first use and lives on; make
    // it before the test counts its values.
    void SetUp() override
    {
        // The named group is what makes this pattern reach the key-string table. The pattern
        // string is a temporary, so releasing the program is not enough: the temporaries are freed
        // too, and only then does TqTest::SetUp run, so that no leftover of the warm-up is part of
        // the starting count.
        Compiled r = compile("(?<warm>x)");
        release(r.rx);
        tq_catch([] { Tarq_free_tmps(); });
        TqTest::SetUp();
    }
};

// ---------------------------------------------------------------- programs

struct ShapeCase {
    const char *pattern;
    U32 flags;
    // Must equal the text of shape() exactly, with one space between nodes and the literal bytes
    // of a node unescaped between the angle brackets.
    const char *program;
};

// Each row fixes the node types, their places and their links at once. In "1:CURLY{2,3}(5)
// 3:EXACT<x>(0) 5:END(0)" the loop node takes units 1 and 2, its body is at 3 and has no
// successor, and the match goes on at 5.
TEST_F(RegcompTest, ProgramsOfThePieces)
{
    // Some rows show where the parser decides between readings. A quantifier binds only the last
    // character, so "xyz+" splits into "xy" and a loop over "z". "x{,3}" and "x{" are no
    // quantifiers and stay literal text. "\\10" is an octal escape here, byte 8, because the
    // pattern has no tenth group. A body of one character gets STAR, PLUS or CURLY, while the
    // longer fixed-width body of "(?:xy){2,3}" gets CURLYM and a closing SUCCEED.
    const ShapeCase cases[] = {
        {"x", 0, "1:EXACT<x>(3) 3:END(0)"},
        {"abc", 0, "1:EXACT<abc>(3) 3:END(0)"},
        {"xyz+", 0, "1:EXACT<xy>(3) 3:PLUS(6) 4:EXACT<z>(0) 6:END(0)"},
        {"x+", 0, "1:PLUS(4) 2:EXACT<x>(0) 4:END(0)"},
        {"x\\dy", 0, "1:EXACT<x>(3) 3:DIGIT(4) 4:EXACT<y>(6) 6:END(0)"},
        {"x\\.y", 0, "1:EXACT<x.y>(3) 3:END(0)"},
        {"a|\\d", 0, "1:BRANCH(4) 2:EXACT<a>(6) 4:BRANCH(6) 5:DIGIT(6) 6:END(0)"},
        {"(x)", 0, "1:OPEN1(3) 3:EXACT<x>(5) 5:CLOSE1(7) 7:END(0)"},
        {"(?:x)", 0, "1:EXACT<x>(3) 3:END(0)"},
        {"x{2,3}", 0, "1:CURLY{2,3}(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x{2}", 0, "1:CURLY{2,2}(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x{2,}", 0, "1:CURLY{2,32767}(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x{0}", 0, "1:CURLY{0,0}(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x?", 0, "1:CURLY{0,1}(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x{32766}", 0, "1:CURLY{32766,32766}(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x{,3}", 0, "1:EXACT<x{,3}>(4) 4:END(0)"},
        {"x{y}", 0, "1:EXACT<x{y}>(3) 3:END(0)"},
        {"x{", 0, "1:EXACT<x{>(3) 3:END(0)"},
        {"(?:xy){2,3}", 0, "1:CURLYM{2,3}(7) 3:EXACT<xy>(5) 5:SUCCEED(0) 6:NOTHING(7) 7:END(0)"},
        {"x*?", 0, "1:MINMOD(2) 2:STAR(5) 3:EXACT<x>(0) 5:END(0)"},
        {"x{2}?", 0, "1:MINMOD(2) 2:CURLY{2,2}(6) 4:EXACT<x>(0) 6:END(0)"},
        {"x*+", 0, "1:SUSPEND(8) 3:STAR(6) 4:EXACT<x>(0) 6:SUCCEED(0) 7:TAIL(8) 8:END(0)"},
        {"^abc$", 0, "1:BOL(2) 2:EXACT<abc>(4) 4:EOL(5) 5:END(0)"},
        {"^a$", RXf_PMf_MULTILINE, "1:MBOL(2) 2:EXACT<a>(4) 4:MEOL(5) 5:END(0)"},
        {"^.$", RXf_PMf_SINGLELINE, "1:SBOL(2) 2:SANY(3) 3:SEOL(4) 4:END(0)"},
        {"\\d+\\s", 0, "1:PLUS(3) 2:DIGIT(0) 3:SPACE(4) 4:END(0)"},
        {"\\A\\G\\b\\B\\z\\Z", 0, "1:SBOL(2) 2:GPOS(3) 3:BOUND(4) 4:NBOUND(5) 5:EOS(6) 6:SEOL(7) 7:END(0)"},
        {"\\w\\W\\S\\D\\C\\X\\R", 0,
         "1:ALNUM(2) 2:NALNUM(3) 3:NSPACE(4) 4:NDIGIT(5) 5:CANY(6) 6:CLUMP(7) 7:LNBREAK(8) 8:END(0)"},
        {"\\h\\H\\v\\V\\K", 0, "1:HORIZWS(2) 2:NHORIZWS(3) 3:VERTWS(4) 4:NVERTWS(5) 5:KEEPS(6) 6:END(0)"},
        {"\\w\\s\\b", 0x20, "1:ALNUML(2) 2:SPACEL(3) 3:BOUNDL(4) 4:END(0)"},
        {"a(?=b)", 0, "1:EXACT<a>(3) 3:IFMATCH[0](9) 5:EXACT<b>(7) 7:SUCCEED(0) 8:TAIL(9) 9:END(0)"},
        {"(?<!a)b", 0, "1:UNLESSM[-1](7) 3:EXACT<a>(5) 5:SUCCEED(0) 6:TAIL(7) 7:EXACT<b>(9) 9:END(0)"},
        {"(?>a)", 0, "1:SUSPEND(7) 3:EXACT<a>(5) 5:SUCCEED(0) 6:TAIL(7) 7:END(0)"},
        {"(?!)", 0, "1:OPFAIL(2) 2:END(0)"},
        {"(a)\\1", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:REF1(9) 9:END(0)"},
        {"(a)\\g{-1}", RXf_PMf_FOLD, "1:OPEN1(3) 3:EXACTF<a>(5) 5:CLOSE1(7) 7:REFF1(9) 9:END(0)"},
        {"(a)\\g1", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:REF1(9) 9:END(0)"},
        {"\\10", 0, "1:EXACT<\b>(3) 3:END(0)"},
        {"\\cA\\c?", 0, "1:EXACT<\x01\x7f>(3) 3:END(0)"},
        {"\\x41\\x{42}\\t", 0, "1:EXACT<AB\t>(3) 3:END(0)"},
        {"x\\qy", 0, "1:EXACT<xqy>(3) 3:END(0)"},
        {"(?#c)a(?#d)", 0, "1:EXACT<a>(3) 3:END(0)"},
        {"x y", RXf_PMf_EXTENDED, "1:EXACT<xy>(3) 3:END(0)"},
        {"x # note\ny", RXf_PMf_EXTENDED, "1:EXACT<xy>(3) 3:END(0)"},
        {"(?i)ab", 0, "1:EXACTF<ab>(3) 3:END(0)"},
        {"a(?i:b)c", 0, "1:EXACT<a>(3) 3:EXACTF<b>(5) 5:EXACT<c>(7) 7:END(0)"},
        {"(?x: p q )r", 0, "1:EXACT<pqr>(5) 3:EXACT<r>(5) 5:END(0)"},
        {"\\N", 0, "1:REG_ANY(2) 2:END(0)"},
        {"\\N+", 0, "1:PLUS(3) 2:REG_ANY(0) 3:END(0)"},
        {"\\N{3}", 0, "1:CURLY{3,3}(4) 3:REG_ANY(0) 4:END(0)"},
        {"\\N{}", 0, "1:NOTHING(2) 2:END(0)"},
        {"", 0, "1:NOTHING(2) 2:END(0)"},
        {"[x]", 0, "1:EXACT<x>(3) 3:END(0)"},
        {"[x]", RXf_PMf_FOLD, "1:EXACTF<x>(3) 3:END(0)"},
        {"[xx]", 0, "1:EXACT<x>(3) 3:END(0)"},
        {"[x-x]", 0, "1:EXACT<x>(3) 3:END(0)"},
        {"\xdf", RXf_PMf_FOLD, "1:FOLDCHAR[0xDF](3) 3:END(0)"},
        {"a\\xDF", RXf_PMf_FOLD, "1:EXACTF<a\xdf>(3) 3:END(0)"},
        {"\xdf", RXf_PMf_FOLD | RXf_PMf_LOCALE, "1:EXACTFL<\xdf>(3) 3:END(0)"},
        {"(?R)", 0, "1:GOSTART(2) 2:END(0)"},
        {"(*PRUNE)", 0, "1:PRUNE[0/1](3) 3:END(0)"},
        {"(*FAIL)(*F)", 0, "1:OPFAIL(2) 2:OPFAIL(3) 3:END(0)"},
        {"(*COMMIT)(*SKIP)(*THEN)", 0, "1:COMMIT[0/1](3) 3:SKIP[0/1](5) 5:CUTGROUP[0/1](7) 7:END(0)"},
        {"x(y(*ACCEPT))", 0,
         "1:EXACT<x>(3) 3:OPEN1(5) 5:EXACT<y>(7) 7:ACCEPT1(9) 9:CLOSE1(11) 11:END(0)"},
        {"(?(1)a|b)", 0,
         "1:GROUPP1(3) 3:IFTHEN(9) 5:EXACT<a>(14) 7:LONGJMP(13) 9:IFTHEN(13) 11:EXACT<b>(14) 13:TAIL(14) "
         "14:END(0)"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern, c.flags);
        // These two checks are ASSERTs because shape() would dereference a null pattern. The
        // comparisons after them are EXPECTs, so one wrong program does not hide the rows that
        // follow.
        ASSERT_EQ(0, r.code) << c.pattern << ": " << r.err;
        ASSERT_NE(nullptr, r.rx) << c.pattern;
        EXPECT_EQ(c.program, shape(r.rx)) << "pattern /" << c.pattern << "/";
        // Unit 0 is not a node: its flags hold the program magic, which is why programs are read
        // from unit 1 on.
        EXPECT_EQ(PROGRAM_MAGIC, RX_PROGRAM(r.rx)->nodes[0].flags) << c.pattern;
        release(r.rx);
    }
}

TEST_F(RegcompTest, LongLiteralsSplitAt127BytesAndMergeUpTo255)
{
    // the parser cuts literal runs at 127 bytes; the study merges adjacent
    // literals as long as the result stays within 255 bytes
    const struct {
        // For 300 bytes the parser emits runs of 127, 127 and 46. The first two merge to 254, and
        // adding 46 would give 300, which is above 255, so the result is 254 and 46. For 200 bytes
        // the runs of 127 and 73 merge into one node, and second is 0 because no other literal
        // follows.
        size_t len, first, second;
    } cases[] = {{200, 200, 0}, {300, 254, 46}};
    for (const auto &c : cases) {
        Compiled r = compile(std::string(c.len, 'a'));
        ASSERT_EQ(0, r.code) << r.err;
        const reg_program *ri = RX_PROGRAM(r.rx);
        const regex_node *n1 = ri->nodes + 1;
        ASSERT_EQ(EXACT, n1->type);
        EXPECT_EQ(c.first, STR_LEN(n1)) << c.len;
        // The merged runs still lie in storage behind the first node, so the following live node
        // has to be reached through the next pointer and not by adding the node's size.
        const regex_node *n2 = Tarq_regnext(const_cast<regex_node *>(n1));
        if (c.second) {
            ASSERT_EQ(EXACT, n2->type);
            EXPECT_EQ(c.second, STR_LEN(n2)) << c.len;
        } else {
            EXPECT_EQ(END, n2->type);
        }
        // The minimum length covers the whole text, however many nodes it is spread over.
        EXPECT_EQ((SSize_t)c.len, RX_MINLEN(r.rx));
        release(r.rx);
    }
}

// Every pattern here compiles without the emitting pass running past the
// program the sizing pass counted (which would panic "reg_node overrun").
TEST_F(RegcompTest, SizingPassIsExact)
{
    // Only the status is checked, since an overrun would be raised as an error and show up as a
    // nonzero code. The rows favour constructs that are easy to count wrongly: nested and lazy
    // quantifiers, branch resets, conditions, inline modifiers, and comments that emit nothing.
    const char *patterns[] = {
        "a|b|c",       "(a|b)*c",      "((a)|(b))+",   "(?:ab|cd){3,}", "a*?b+?c??",   "(?>a|b)+",
        "(?=a|b)c",    "(?<=x)(?!y)z", "x++y?+z{2}+",  "(?i)a|B",       "^(a|)$",      "(?|(a)|(b))",
        "(*MARK:m)a",  "(?(1)a|b)",    "(a)(?(1)b)",   "(?(?=a)a|b)",   "(?(R)a|b)",   "(?:(?:(?:a)))",
        "[x]+",         "\\N{}*",       "(?#x)(?i)(?-i)y", "x{1,5}?",   "(?(DEFINE)x)y",
    };
    for (const char *p : patterns) {
        Compiled r = compile(p);
        EXPECT_EQ(0, r.code) << p << ": " << r.err;
        release(r.rx);
    }
}

// ----------------------------------------------------------- the REGEXP

struct WrapCase {
    U32 flags;
    const char *pattern;
    const char *wrapped;
    // Index in the wrapped text at which the pattern itself begins, that is, the length of the
    // prefix: "(?-xism:" has 8 characters, "(?msix:" has 7 and "(?p-xism:" has 9.
    unsigned text_offset;
};

TEST_F(RegcompTest, WrappedText)
{
    // Modifiers that are on come before the minus and the others after it; with all four on, the
    // minus goes away. Under the extended flag "a#c" gets a newline before the closing
    // parenthesis, because the comment would otherwise swallow it. "a#c\n" already ends its
    // comment and gets no second newline, and "abc" has no comment and gets none.
    const WrapCase cases[] = {
        {0, "abc", "(?-xism:abc)", 8},
        {RXf_PMf_FOLD, "abc", "(?i-xsm:abc)", 8},
        {RXf_PMf_MULTILINE | RXf_PMf_SINGLELINE | RXf_PMf_FOLD | RXf_PMf_EXTENDED, "abc", "(?msix:abc)", 7},
        {RXf_PMf_KEEPCOPY, "abc", "(?p-xism:abc)", 9},
        {RXf_PMf_KEEPCOPY | RXf_PMf_STD_PMMOD, "a", "(?pmsix:a)", 8},
        {RXf_PMf_MULTILINE | RXf_PMf_SINGLELINE, "a", "(?ms-xi:a)", 8},
        {RXf_PMf_EXTENDED, "a#c", "(?x-ism:a#c\n)", 8},
        {RXf_PMf_EXTENDED, "a#c\n", "(?x-ism:a#c\n)", 8},
        {0, "", "(?-xism:)", 8},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern, c.flags);
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ(c.wrapped, std::string(RX_WRAPPED(r.rx), RX_WRAPLEN(r.rx))) << c.pattern;
        // The terminating NUL is there but not counted in the wrapped length.
        EXPECT_EQ('\0', RX_WRAPPED(r.rx)[RX_WRAPLEN(r.rx)]);
        EXPECT_EQ(c.text_offset, ReANY(r.rx)->text_offset);
        // The original text is a slice of the wrapped one, so the prefix, the closing parenthesis
        // and an added newline must all stay outside it: for "a#c" the length is 3.
        EXPECT_EQ(std::string(c.pattern), std::string(RX_PRECOMP(r.rx), RX_PRELEN(r.rx)));
        release(r.rx);
    }
}

TEST_F(RegcompTest, GroupsAndOffsets)
{
    // The alternatives of a branch reset number their groups from the same start, and the longest
    // one decides where counting goes on. In "(?|(x)(y)|(z))(w)" the first alternative uses groups
    // 1 and 2 and the second only 1, so "w" is group 3 and the total is 3.
    struct {
        const char *pattern;
        U32 ncaptures;
    } cases[] = {
        {"abc", 0}, {"(a)(b)", 2}, {"(?:a)(b)", 1}, {"(?|(x)|(y))(z)", 2},
        {"(?|(x)(y)|(z))(w)", 3}, {"(?|(x)|(y)(z))(w)", 3}, {"((a)(b))", 3},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ(c.ncaptures, RX_NPARENS(r.rx)) << c.pattern;
        ASSERT_NE(nullptr, RX_OFFS(r.rx));
        // The loop runs through ncaptures itself, because entry 0 is the whole match and the
        // groups follow it. All entries are zero before the first match.
        for (U32 i = 0; i <= c.ncaptures; i++) {
            EXPECT_EQ(0, RX_OFFS(r.rx)[i].start);
            EXPECT_EQ(0, RX_OFFS(r.rx)[i].end);
        }
        EXPECT_EQ(&TQ_core_reg_engine, RX_ENGINE(r.rx));
        release(r.rx);
    }
}

// Flags are compared through masks, so a bit that is in neither the set mask nor the clear mask of
// a row is not checked at all.
struct FlagCase {
    const char *pattern;
    U32 pm_flags;
    U32 ext_set;    // must be set
    U32 ext_clear;  // must be clear
    U32 eng_set;
    U32 eng_clear;
};

TEST_F(RegcompTest, DriverFlags)
{
    const U32 anch = RXf_ANCH;
    // The clear masks of the first two rows take out the expected bit, so those rows also prove
    // that no other anchor is set. ".*abc" gets an implied anchor: the dot stops at a newline, so
    // a line start is enough to try, and under the single-line flag only the string start is left.
    // "a\\bc" counts as lookbehind because a word boundary reads the character before the
    // position.
    const FlagCase cases[] = {
        {"^abc", 0, RXf_ANCH_BOL, anch & ~RXf_ANCH_BOL, 0, 0},
        {"^abc", RXf_PMf_MULTILINE, RXf_ANCH_MBOL, anch & ~RXf_ANCH_MBOL, 0, 0},
        {"\\Aabc", 0, RXf_ANCH_SBOL, 0, 0, 0},
        {"\\Gabc", 0, RXf_ANCH_GPOS | RXf_GPOS_SEEN, 0, 0, 0},
        {".*abc", 0, RXf_ANCH_MBOL, RXf_ANCH_SBOL, ENGf_IMPLICIT, 0},
        {".*abc", RXf_PMf_SINGLELINE, RXf_ANCH_SBOL, RXf_ANCH_MBOL, ENGf_IMPLICIT, 0},
        {"x+y", 0, 0, 0, ENGf_PLUS, 0},
        {"(x)\\1", 0, 0, 0, 0, ENGf_PLUS},
        {"a\\bc", 0, RXf_LOOKBEHIND_SEEN, 0, 0, 0},
        {"(?<=a)b", 0, RXf_LOOKBEHIND_SEEN, 0, 0, 0},
        {"a\\Cb", 0, RXf_CANY_SEEN, 0, 0, 0},
        {"a(*PRUNE)", 0, 0, 0, ENGf_VERB_ARG_SEEN, 0},
        {"a(*THEN)", 0, 0, 0, ENGf_VERB_ARG_SEEN | ENGf_CUT_GROUP_SEEN, 0},
        {"a(*FAIL)", 0, 0, 0, 0, ENGf_VERB_ARG_SEEN},
        {"", 0, RXf_NULL, 0, 0, 0},
        {"^", 0, RXf_START_ONLY, 0, 0, 0},
        {"\\s+", 0, RXf_WHITE, 0, 0, 0},
        {" ", RXf_SPLIT, RXf_SKIPWHITE | RXf_WHITE | RXf_SPLIT, 0, 0, 0},
        {"(?i)a", 0, RXf_PMf_FOLD, 0, 0, 0},
        {"a*b*c*d*", 0, 0, 0, ENGf_EXPENSIVE, 0},
        {"ab", 0, 0, RXf_ANCH | RXf_NULL | RXf_WHITE, 0, ENGf_EXPENSIVE | ENGf_PLUS},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern, c.pm_flags);
        ASSERT_EQ(0, r.code) << r.err;
        U32 ext = RX_EXTFLAGS(r.rx), eng = RX_ENGFLAGS(r.rx);
        EXPECT_EQ(c.ext_set, ext & c.ext_set) << "/" << c.pattern << "/ extflags " << std::hex << ext;
        EXPECT_EQ(0u, ext & c.ext_clear) << "/" << c.pattern << "/ extflags " << std::hex << ext;
        EXPECT_EQ(c.eng_set, eng & c.eng_set) << "/" << c.pattern << "/ engine flags " << std::hex << eng;
        EXPECT_EQ(0u, eng & c.eng_clear) << "/" << c.pattern << "/ engine flags " << std::hex << eng;
        release(r.rx);
    }
}

TEST_F(RegcompTest, StartClassFromTheFirstNode)
{
    struct {
        const char *pattern;
        // Zero could not stand for "none", since 0 is the type number of END.
        int stclass_type;  // -1: none
    } cases[] = {{"\\dx", DIGIT}, {"\\bx", BOUND}, {"abc", -1}, {".x", -1}, {"x", -1}};
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        ASSERT_EQ(0, r.code) << r.err;
        const regex_node *st = RX_PROGRAM(r.rx)->stclass;
        if (c.stclass_type < 0)
            EXPECT_EQ(nullptr, st) << c.pattern;
        else
            EXPECT_TRUE(st && st->type == c.stclass_type) << c.pattern;
        release(r.rx);
    }
}

// -------------------------------------------------------------- errors

struct ErrorCase {
    // The whole message without the ".\n" that the location suffix adds; the comparison below
    // appends it.
    const char *pattern;
    const char *message;
};

TEST_F(RegcompTest, CompileErrors)
{
    // Most messages repeat the pattern with a mark at the place the parser had reached; the plain
    // ones only quote it. In the quantifier rows an open upper bound counts as 32767, so
    // "x{40000,}" fails as n > m, while "x{32767}" is just over the largest count that may be
    // written, 32766. The 20-digit count must fail the same way and not wrap to a small number.
    const ErrorCase cases[] = {
        {"x)", "Unmatched ) in regex; marked by <-- HERE in m/x) <-- HERE /"},
        {"(x", "Unmatched ( in regex; marked by <-- HERE in m/( <-- HERE x/"},
        {"(?i", "Unmatched ( in regex; marked by <-- HERE in m/( <-- HERE ?i/"},
        {"*", "Quantifier follows nothing in regex; marked by <-- HERE in m/* <-- HERE /"},
        {"{2}", "Quantifier follows nothing in regex; marked by <-- HERE in m/{ <-- HERE 2}/"},
        {"x**", "Nested quantifiers in regex; marked by <-- HERE in m/x** <-- HERE /"},
        {"x*?+", "Nested quantifiers in regex; marked by <-- HERE in m/x*?+ <-- HERE /"},
        {"x{2}{3}", "Nested quantifiers in regex; marked by <-- HERE in m/x{2}{ <-- HERE 3}/"},
        {"x{3,2}", "Can't do {n,m} with n > m in regex; marked by <-- HERE in m/x{3,2} <-- HERE /"},
        {"x{3,0}", "Can't do {n,m} with n > m in regex; marked by <-- HERE in m/x{3,0} <-- HERE /"},
        {"x{40000,}", "Can't do {n,m} with n > m in regex; marked by <-- HERE in m/x{40000,} <-- HERE /"},
        {"x{32767}", "Quantifier in {,} bigger than 32766 in regex; marked by <-- HERE in m/x{ <-- HERE 32767}/"},
        {"x{99999999999999999999}",
         "Quantifier in {,} bigger than 32766 in regex; marked by <-- HERE in m/x{ <-- HERE 99999999999999999999}/"},
        {"(*MARK)", "Verb pattern 'MARK' has a mandatory argument in regex; marked by <-- HERE in m/(*MARK <-- HERE )/"},
        {"(*FAIL:x)", "Verb pattern 'FAIL' may not have an argument in regex; marked by <-- HERE in m/(*FAIL:x <-- HERE )/"},
        {"(*BOGUS)", "Unknown verb pattern 'BOGUS' in regex; marked by <-- HERE in m/(*BOGUS) <-- HERE /"},
        {"(*PRUNE:x", "Unterminated verb pattern argument in regex; marked by <-- HERE in m/(*PRUNE:x <-- HERE /"},
        {"(*PRUNE", "Unterminated verb pattern in regex; marked by <-- HERE in m/(*PRUNE <-- HERE /"},
        {"(?#x", "Sequence (?#... not terminated in regex m/(?#x/"},
        {"a(?#x", "Sequence (?#... not terminated in regex m/a(?#x/"},
        {"\\", "Trailing \\ in regex m/\\/"},
        {"a\\", "Trailing \\ in regex m/a\\/"},
        {"(?", "Sequence (? incomplete in regex; marked by <-- HERE in m/(? <-- HERE /"},
        {"(?$x)", "Sequence (?$...) not implemented in regex; marked by <-- HERE in m/(?$ <-- HERE x)/"},
        {"(?z)", "Sequence (?z...) not recognized in regex; marked by <-- HERE in m/(?z <-- HERE )/"},
        {"(?i-s-m)", "Sequence (?i-s-...) not recognized in regex; marked by <-- HERE in m/(?i-s- <-- HERE m)/"},
        {"(?Px)", "Sequence (?Px...) not recognized in regex; marked by <-- HERE in m/(?Px <-- HERE )/"},
        {"(?<n)", "Sequence (?<... not terminated in regex; marked by <-- HERE in m/(?<n <-- HERE )/"},
        {"(?<>x)", "Sequence (?<>...) not recognized in regex; marked by <-- HERE in m/(?<> <-- HERE x)/"},
        {"(?P=n", "Sequence ?P=... not terminated in regex; marked by <-- HERE in m/(?P=n <-- HERE /"},
        {"(?R", "Sequence (?R) not terminated in regex m/(?R/"},
        {"(?+x)", "Illegal pattern in regex; marked by <-- HERE in m/(?+x <-- HERE )/"},
        {"(?1x)", "Expecting close bracket in regex; marked by <-- HERE in m/(?1 <-- HERE x)/"},
        {"(?-1)", "Reference to nonexistent group in regex; marked by <-- HERE in m/(?-1) <-- HERE /"},
        {"(a)(?-3)", "Reference to nonexistent group in regex; marked by <-- HERE in m/(a)(?-3) <-- HERE /"},
        {"\\g0", "Reference to invalid group 0 in regex; marked by <-- HERE in m/\\g <-- HERE 0/"},
        {"\\g{-1}", "Reference to nonexistent or unclosed group in regex; marked by <-- HERE in m/\\g{- <-- HERE 1}/"},
        {"\\g+1", "Unterminated \\g... pattern in regex; marked by <-- HERE in m/\\g <-- HERE +1/"},
        {"(a)\\g{1", "Unterminated \\g{...} pattern in regex; marked by <-- HERE in m/(a)\\g{1 <-- HERE /"},
        {"\\kx", "Sequence \\k... not terminated in regex; marked by <-- HERE in m/\\kx <-- HERE /"},
        {"\\k<>", "Sequence \\k<... not terminated in regex; marked by <-- HERE in m/\\k< <-- HERE >/"},
        {"\\x{41", "Missing right brace on \\x{} in regex; marked by <-- HERE in m/\\x{ <-- HERE 41/"},
        {"\\N{LATIN SMALL LETTER A}",
         "\\N{NAME} must be resolved by the lexer in regex; marked by <-- HERE in m/\\N{LATIN SMALL LETTER A <-- HERE }/"},
        {"\\N{U+4G}", "Invalid hexadecimal number in \\N{U+...} in regex; marked by <-- HERE in m/\\N{U+4G <-- HERE }/"},
        {"(?x)\\N {x}", "Missing braces on \\N{} in regex; marked by <-- HERE in m/(?x)\\N <-- HERE  {x}/"},
        {"[a", "Unmatched [ in regex; marked by <-- HERE in m/[ <-- HERE a/"},
        {"[z-x]", "Invalid [] range \"z-x\" in regex; marked by <-- HERE in m/[z-x <-- HERE ]/"},
        {"[[:foo:]]", "POSIX class [:foo:] unknown in regex; marked by <-- HERE in m/[[:foo:] <-- HERE ]/"},
        {"[\\N]", "\\N in a character class must be a named character: \\N{...} in regex; marked by <-- HERE in m/[\\N <-- HERE ]/"},
        {"[\\p{x]", "Missing right brace on \\p{} in regex; marked by <-- HERE in m/[\\p <-- HERE {x]/"},
        {"[\\p{ }]", "Empty \\p{} in regex; marked by <-- HERE in m/[\\p <-- HERE { }]/"},
        {"\\p{L", "Missing right brace on \\p{} in regex; marked by <-- HERE in m/\\p{ <-- HERE L/"},
        {"(?(1)x|y|z)", "Switch (?(condition)... contains too many branches in regex; marked by <-- HERE in m/(?(1)x|y| <-- HERE z)/"},
        {"(?(DEFINE)x|y)", "(?(DEFINE)....) does not allow branches in regex; marked by <-- HERE in m/(?(DEFINE)x| <-- HERE y)/"},
        {"(?(q)x)", "Unknown switch condition (?(q) in regex; marked by <-- HERE in m/(?(q) <-- HERE x)/"},
        {"(?(?x)y)", "Sequence (? incomplete in regex; marked by <-- HERE in m/(?(? <-- HERE x)y)/"},
        {"(?(1x)y)", "Switch condition not recognized in regex; marked by <-- HERE in m/(?(1 <-- HERE x)y)/"},
        {"(?(<n", "Sequence (?(<... not terminated in regex; marked by <-- HERE in m/(?(<n <-- HERE /"},
        {"(?('n)a)", "Sequence (?('... not terminated in regex; marked by <-- HERE in m/(?('n <-- HERE )a)/"},
        {"[\\x{41]", "Missing right brace on \\x{} in regex; marked by <-- HERE in m/[\\x{ <-- HERE 41]/"},
        {"[\\p", "Empty \\p{} in regex; marked by <-- HERE in m/[\\p <-- HERE /"},
        {"(?{a})", "Eval-group not allowed at runtime, use re 'eval' in regex m/(?{a})/"},
        {"(?{a}", "Sequence (?{...}) not terminated or not {}-balanced in regex; marked by <-- HERE in m/(?{ <-- HERE a}/"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        // Code 2 is what the catch helper gives for an error raised by the engine, so any other
        // way of failing does not pass for a compile error.
        EXPECT_EQ(2, r.code) << "/" << c.pattern << "/ compiled";
        EXPECT_EQ(std::string(c.message) + ".\n", r.err) << "/" << c.pattern << "/";
        EXPECT_EQ(nullptr, r.rx);
    }
}

TEST_F(RegcompTest, PlainErrorsCutLongPatterns)
{
    // These two patterns sit on either side of the cut. 125 letters, the backslash and the leading
    // "b" make 127 bytes, which are quoted whole. One byte more, and only the first 117 are shown,
    // followed by three dots.
    std::string p127 = std::string(125, 'a') + "\\";
    p127 = "b" + p127; // 127 bytes, ends in a lone backslash
    Compiled r = compile(p127);
    EXPECT_EQ("Trailing \\ in regex m/" + p127 + "/.\n", r.err);
    std::string p128 = "c" + p127;
    // The earlier result can be overwritten without a release, because a failed compile leaves no
    // pattern in it.
    r = compile(p128);
    EXPECT_EQ("Trailing \\ in regex m/" + p128.substr(0, 117) + ".../.\n", r.err);
}

TEST_F(RegcompTest, TwoPartMessagesStayWithin511Characters)
{
    // The name alone is longer than the limit, so the cut falls inside it and the mark after it is
    // lost. What must survive is the start of the message, which the last check looks for.
    std::string verb(2000, 'Q');
    Compiled r = compile("(*" + verb + ")");
    EXPECT_EQ(2, r.code);
    ASSERT_FALSE(r.err.empty());
    EXPECT_LE(r.err.size(), 513u); // 511 characters and the ".\n" of the location suffix
    EXPECT_EQ(0u, r.err.find("Unknown verb pattern 'QQQ"));
}

// --------------------------------------------------------------- warnings

struct WarnCase {
    const char *pattern;
    // The complete stderr text of the compile. An empty string therefore demands silence, and a
    // repeated or extra warning fails the row just as a missing one does.
    const char *warnings;
};

TEST_F(RegcompTest, Warnings)
{
    // The rows come in near pairs. A zero-length body draws one message up to a count of 10922 and
    // another from 10923 on; 32767 divided by 3 and rounded down is 10922. An optional zero-length
    // body, as in "(?:)?", draws none. "(?oo)" warns only once for the repeated letter, while
    // "(?gc)" warns for each of its two letters with the mark moved on.
    const WarnCase cases[] = {
        {"(?-p)", "Useless use of (?-p) in regex; marked by <-- HERE in m/(?-p <-- HERE )/.\n"},
        {"(?gc)",
         "Useless (?g) - use /g modifier in regex; marked by <-- HERE in m/(?g <-- HERE c)/.\n"
         "Useless (?c) - use /gc modifier in regex; marked by <-- HERE in m/(?gc <-- HERE )/.\n"},
        {"(?cg)", "Useless (?c) - use /gc modifier in regex; marked by <-- HERE in m/(?c <-- HERE g)/.\n"},
        {"(?oo)", "Useless (?o) - use /o modifier in regex; marked by <-- HERE in m/(?o <-- HERE o)/.\n"},
        {"(?-o)", "Useless (?-o) - don't use /o modifier in regex; marked by <-- HERE in m/(?-o <-- HERE )/.\n"},
        {"(?:)*", "(?:)* matches null string many times in regex; marked by <-- HERE in m/(?:)* <-- HERE /.\n"},
        {"(?:)?", ""},
        {"(?:){1,10922}",
         "Quantifier unexpected on zero-length expression in regex; marked by <-- HERE in m/(?:){1,10922} <-- HERE /.\n"},
        // the study's warning: a zero-length body repeated a counted number of times
        {"(?=x){2}", "Quantifier unexpected on zero-length expression in regex; marked by <-- HERE in m/(?=x){2} <-- HERE /.\n"},
        {"(?=x)?", ""},
        {"(x)*", ""},
        {"(?:){1,10923}",
         "(?:){1,10923} matches null string many times in regex; marked by <-- HERE in m/(?:){1,10923} <-- HERE /.\n"},
        {"x\\qy", "Unrecognized escape \\q passed through in regex; marked by <-- HERE in m/x\\q <-- HERE y/.\n"},
        {"\\400", "Use of octal value above 377 is deprecated in regex; marked by <-- HERE in m/\\ <-- HERE 400/.\n"},
        {"abc", ""},
    };
    // The warning switch is global to the interpreter, so the old value is kept and put back after
    // the loop. The loop uses only EXPECTs for that reason: an ASSERT would return early and leave
    // warnings on for the tests that follow.
    const U8 old = TQ_dowarn;
    TQ_dowarn |= WARN_FLAG_ON;
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        EXPECT_EQ(0, r.code) << c.pattern << ": " << r.err;
        EXPECT_EQ(c.warnings, r.err) << "/" << c.pattern << "/";
        release(r.rx);
    }
    TQ_dowarn = old;
}

// A code block in a pattern built from tainted data under taint checks.
TEST_F(RegcompTest, CodeBlocksOfTaintedPatterns)
{
    // All three globals are saved, and they are put back right after the compile, before anything
    // is checked. The count of interpolated patterns has to be nonzero: with it at rest a code
    // block already fails with "Eval-group not allowed at runtime", as CompileErrors shows, and
    // the taint check would not be the one that answers.
    const bool tainting = TQ_tainting, tainted = TQ_tainted;
    const I32 interp = TQ_reginterp_cnt;
    TQ_reginterp_cnt = 1; /* the block came with an interpolated pattern */
    TQ_tainting = true;
    TQ_tainted = true;
    Compiled r = compile("a(?{1})");
    TQ_tainting = tainting;
    TQ_tainted = tainted;
    TQ_reginterp_cnt = interp;
    EXPECT_EQ(2, r.code);
    EXPECT_EQ("Eval-group in insecure regular expression in regex m/a(?{1})/.\n", r.err);
}

TEST_F(RegcompTest, OctalAbove377KeepsItsLowByte)
{
    // Octal 400 is 256, or 0x100, and its low byte is 0, so the literal is a single NUL.
    Compiled r = compile("\\400");
    ASSERT_EQ(0, r.code);
    // The expected text is put together in pieces because a NUL inside a C string literal would
    // end the conversion to std::string there.
    EXPECT_EQ(std::string("1:EXACT<") + '\0' + ">(3) 3:END(0)", shape(r.rx));
    release(r.rx);
}

// --------------------------------------------------- interpreter side

TEST_F(RegcompTest, Regcurly)
{
    // Tarq_regcurly looks only at the start of the text, so "{12345}x" passes, and it does not
    // judge the size of the count. A lower bound is required, which is why "{,5}" is refused and
    // "x{,3}" compiles to a literal.
    const struct {
        const char *text;
        bool curly;
    } cases[] = {{"{3}", true},  {"{3,}", true},  {"{3,5}", true}, {"{,5}", false}, {"{}", false},
                 {"{3", false},  {"{3,5", false}, {"3}", false},   {"{a}", false},  {"{12345}x", true}};
    for (const auto &c : cases)
        EXPECT_EQ(c.curly, Tarq_regcurly(c.text)) << c.text;
}

TEST_F(RegcompTest, RegnextFollowsTheArgumentOffsetWhereTheTypeSaysSo)
{
    // The array is zeroed, so the units not set below have a next offset of 0. From unit 0 the
    // argument 5 leads to unit 5, and from there the next field 2 leads to unit 7, the last one.
    regex_node prog[8] = {};
    prog[0].type = IFMATCH;
    prog[0].next = 1; // ignored: IFMATCH keeps its offset in the argument
    ARG_SET(&prog[0], 5);
    prog[5].type = EXACT;
    prog[5].next = 2;
    EXPECT_EQ(&prog[5], Tarq_regnext(&prog[0]));
    EXPECT_EQ(&prog[7], Tarq_regnext(&prog[5]));
    // An offset of 0 means that there is no successor, and a null node is passed through as null,
    // so a caller can chain calls without checking in between.
    EXPECT_EQ(nullptr, Tarq_regnext(&prog[7]));
    EXPECT_EQ(nullptr, Tarq_regnext(nullptr));
}

TEST_F(RegcompTest, ReginitcolorsSplitsAtTabs)
{
    // Two tabs in a row make an empty field, and the fields the text does not reach become empty
    // strings too, so all six entries are always usable as strings.
    setenv("TARQ_RE_COLORS", "a\tbb\t\tc", 1);
    Tarq_reginitcolors();
    const char *want[6] = {"a", "bb", "", "c", "", ""};
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ(want[i], TQ_colors[i]) << i;
    EXPECT_EQ(1, TQ_colorset);
    unsetenv("TARQ_RE_COLORS");
    // The second call reads the environment again and empties the entries, so the colours do not
    // leak into later tests.
    Tarq_reginitcolors();
    for (int i = 0; i < 6; i++)
        EXPECT_STREQ("", TQ_colors[i]);
}

TEST_F(RegcompTest, VocabularyTables)
{
    // The checks sit at the ends and at the border of the tables, where a missing or extra row
    // would shift everything after it: entry 90 is the last plain name and entry 91 the first of
    // those with a suffix such as "_next".
    EXPECT_STREQ("END", TQ_reg_name[0]);
    EXPECT_STREQ("PSEUDO", TQ_reg_name[90]);
    EXPECT_STREQ("TRIE_next", TQ_reg_name[91]);
    EXPECT_STREQ("KEEPS_next_fail", TQ_reg_name[130]);
    EXPECT_EQ(EXACT, TQ_regkind[EXACTFL]);
    EXPECT_EQ(CURLY, TQ_regkind[CURLY_B_max_fail]);
    // Zero means that the link is in the node's next field; a nonzero entry means that it is in
    // the argument, which is what Tarq_regnext has to honour for IFMATCH and LONGJMP.
    EXPECT_EQ(2, reg_off_by_arg[IFMATCH]);
    EXPECT_EQ(1, reg_off_by_arg[LONGJMP]);
    EXPECT_EQ(0, reg_off_by_arg[BRANCH]);
    EXPECT_EQ(9, regarglen[TRIEC]);
    // The count leaves out the node's first unit. GOSUB therefore takes 3 units, as in
    // "7:GOSUB1[-6](10) 10:END(0)".
    EXPECT_EQ(2, regarglen[GOSUB]);
    EXPECT_TRUE(REG_IS_SIMPLE(ANYOF));
    EXPECT_TRUE(REG_IS_SIMPLE(END)); // the terminator counts
    EXPECT_FALSE(REG_IS_SIMPLE(DIGITL));
    EXPECT_TRUE(REG_IS_VARIES(NREFFL));
    EXPECT_FALSE(REG_IS_VARIES(EXACT));
    EXPECT_STREQ("MULTILINE", TQ_reg_extflags_name[0]);
    EXPECT_STREQ("NULL", TQ_reg_extflags_name[31]);
}

} // namespace

namespace {

// Hostile patterns give the engine's own errors (or compile), never a
// crash, overrun or unbounded recursion.
TEST_F(RegcompTest, HostilePatterns)
{
    // Several rows sit on both sides of a limit. 990 nested groups compile, while 1001 behind a
    // condition are too deep. 100000 backslashes pair up into 50000 escaped ones, but 99999 leave
    // a single one at the end.
    struct {
        std::string pattern;
        bool utf8;
        // Only the beginning of the message is compared, because the rest quotes the pattern and
        // may be cut.
        const char *error_start; // nullptr: must compile
    } cases[] = {
        {std::string(100000, '(') + std::string(100000, ')'), false, "Groups nested too deeply in regex m/((("},
        {std::string(990, '(') + "x" + std::string(990, ')'), false, nullptr},
        {std::string(10000, '['), false, "Unmatched [ in regex"},
        {std::string(10000, '('), false, "Groups nested too deeply"},
        {"(?" + std::string(100000, 'i'), false, "Unmatched ( in regex"},
        {"x{2147483648}", false, "Quantifier in {,} bigger than 32766"},
        {"x{18446744073709551617,}", false, "Can't do {n,m} with n > m"},
        {"(?{" + std::string(1000, '{'), false, "Sequence (?{...}) not terminated or not {}-balanced"},
        {"\xff\xfe\xc3(", true, "Unmatched ( in regex"},
        {"a\xc3", true, nullptr},
        {"\xed\xa0\x80x", true, nullptr},
        {std::string(100000, 'x'), false, nullptr},
        {std::string(100000, '\\'), false, nullptr},
        {std::string(99999, '\\'), false, "Trailing \\ in regex"},
        {"(*" + std::string(100000, ':'), false, "Unterminated verb pattern argument"},
        {"\\N{U+" + std::string(100000, '4') + "}", false, nullptr /* set below */},
        {"\\x{FFFFFFFFFF}", false, nullptr},
        {"[\\x{FFFFFFFFFF}-\\x{FFFFFFFFFFFF}]", false, nullptr},
        {"\\N{U+FFFFFFFFFFFFFFFFFFFF}", false, nullptr},
        {"[\\" + std::string(50000, 'x') + "]", false, nullptr},
        {"(?<" + std::string(50000, 'n') + ">x)\\k<" + std::string(50000, 'n') + ">", false, nullptr},
        {std::string(5000, '|'), false, nullptr},
        {"(?(1)" + std::string(1001, '(') , false, "Groups nested too deeply"},
        {"[[:" + std::string(10000, 'a') + ":]]", false, "POSIX class [:aaa"},
    };

    cases[15].error_start = nullptr;
    for (auto &c : cases) {
        Compiled r = compile(c.pattern, 0, c.utf8);
        if (c.error_start) {
            EXPECT_EQ(2, r.code) << c.pattern.substr(0, 40);
            EXPECT_EQ(0u, r.err.find(c.error_start)) << c.pattern.substr(0, 40) << ": " << r.err.substr(0, 200);
        } else {
            EXPECT_EQ(0, r.code) << c.pattern.substr(0, 40) << ": " << r.err.substr(0, 200);
        }
        release(r.rx);
    }
}

// A program of 0x10000 units or more links its alternatives with 32-bit
// jumps; a smaller one never does.
TEST_F(RegcompTest, LongJumpMode)
{
    // A one-unit BRANCH and a two-unit literal make at least 3 units for each alternative. 30000
    // of them come to 90000 units, past the border of 65536, while 100 of them come to about 300
    // and stay well below it.
    std::string big, small;
    for (int i = 0; i < 30000; i++)
        big += i ? "|ab" : "ab";
    for (int i = 0; i < 100; i++)
        small += i ? "|ab" : "ab";
    Compiled r = compile("(?:" + big + ")+z");
    ASSERT_EQ(0, r.code) << r.err.substr(0, 200);
    const reg_program *ri = RX_PROGRAM(r.rx);
    // the loop (of a fixed-width body: CURLYM), NOTHING, LONGJMP, then the
    // alternatives as BRANCHJ nodes
    EXPECT_EQ(CURLYM, ri->nodes[1].type);
    // The positions follow from the node sizes: CURLYM takes units 1 and 2, NOTHING unit 3 and
    // LONGJMP units 4 and 5, so the first alternative starts at 6.
    EXPECT_EQ(NOTHING, ri->nodes[3].type);
    EXPECT_EQ(LONGJMP, ri->nodes[4].type);
    EXPECT_EQ(BRANCHJ, ri->nodes[6].type);
    size_t branchj = 0, longjmp = 0;
    // The count starts at the first alternative, which leaves the LONGJMP at unit 4 out of it.
    for (const regex_node *p = ri->nodes + 6; p->type != END;) {
        branchj += p->type == BRANCHJ;
        longjmp += p->type == LONGJMP;
        /* (the alternatives a trie absorbed lie dead after it) */
        if (TQ_regkind[p->type] == TRIE) {
            p = Tarq_regnext((regex_node *)p);
            continue;
        }
        // Unlike shape(), this step has no case for bracketed classes, so the patterns used in
        // this test must not contain any.
        p += p->type == EXACT ? EXACT_UNITS(STR_LEN(p)) : 1 + regarglen[p->type];
    }
    EXPECT_EQ(30000u, branchj);
    EXPECT_EQ(29999u, longjmp); // one after each alternative but the last
    release(r.rx);

    r = compile("(?:" + small + ")+z");
    ASSERT_EQ(0, r.code);
    ri = RX_PROGRAM(r.rx);
    for (const regex_node *p = ri->nodes + 1; p->type != END;) {
        // A type above the maximum would mean that the walk has lost the node borders and is
        // reading leftover units. Stopping here also keeps such a value from being used as an
        // index below.
        ASSERT_LE(p->type, REGNODE_MAX);
        EXPECT_NE(BRANCHJ, p->type);
        EXPECT_NE(LONGJMP, p->type);
        /* (the alternatives a trie absorbed, or that merged into one
         * literal, lie dead after it: its next pointer steps over them) */
        const regex_node *const after = p + (p->type == EXACT ? EXACT_UNITS(STR_LEN(p)) : 1 + regarglen[p->type]);
        // The next pointer is followed only from a trie or a literal, and only when it leads past
        // the node's own end. The literal in a loop body may have no successor, and then the walk
        // goes on in storage. For a loop or a branch the pointer would jump over the very body
        // that has to be inspected.
        const regex_node *const next = Tarq_regnext((regex_node *)p);
        const bool leaf = TQ_regkind[p->type] == TRIE || TQ_regkind[p->type] == EXACT;
        p = leaf && next && next > after ? next : after;
    }
    release(r.rx);
}

} // namespace

namespace {

TEST_F(RegcompTest, ProgramsThatUseTheSaveStackAndNames)
{
    // The number printed after NREF is not a group number: "(?<n>a)\\k<n>" refers to group 1 and
    // still shows NREF0. Code points from U+0100 up turn the whole literal into UTF-8, so the byte
    // E9 in front of "\\x{100}" is stored as C3 A9.
    const ShapeCase cases[] = {
        {"(a)(?1)", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:GOSUB1[-6](10) 10:END(0)"},
        {"(?1)(a)", 0, "1:GOSUB1[+3](4) 4:OPEN1(6) 6:EXACT<a>(8) 8:CLOSE1(10) 10:END(0)"},
        // the loop inserted before the recursion moves it; its distance follows
        {"(?1)*(a)", 0,
         "1:CURLYM{0,32767}(8) 3:GOSUB1[+5](6) 6:SUCCEED(0) 7:NOTHING(8) 8:OPEN1(10) 10:EXACT<a>(12) "
         "12:CLOSE1(14) 14:END(0)"},
        {"(?<n>a)(?&n)", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:GOSUB1[-6](10) 10:END(0)"},
        {"(?<n>a)\\k<n>", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:NREF0(9) 9:END(0)"},
        {"(?'n'a)\\k{n}", RXf_PMf_FOLD, "1:OPEN1(3) 3:EXACTF<a>(5) 5:CLOSE1(7) 7:NREFF0(9) 9:END(0)"},
        {"(?P<n>a)(?P=n)", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:NREF0(9) 9:END(0)"},
        {"(?<n>a)\\g{n}", 0, "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:NREF0(9) 9:END(0)"},
        {"(?<n>a)(?(<n>)b)", 0,
         "1:OPEN1(3) 3:EXACT<a>(5) 5:CLOSE1(7) 7:NGROUPP(9) 9:IFTHEN(16) 11:EXACT<b>(16) 13:LONGJMP(15) "
         "15:TAIL(16) 16:END(0)"},
        {"(*MARK:m)(*:n)", 0, "1:MARKPOINT[0/0](3) 3:MARKPOINT[1/0](5) 5:END(0)"},
        {"\\x{100}", 0, "1:EXACT<\xc4\x80>(3) 3:END(0)"},
        {"\\N{U+41.42.43}", 0, "1:EXACT<ABC>(3) 3:END(0)"},
        {"\\N{U+C9}", RXf_PMf_FOLD, "1:EXACTF<\xc3\xa9>(3) 3:END(0)"},
        {"\xe9\\x{100}", 0, "1:EXACT<\xc3\xa9\xc4\x80>(3) 3:END(0)"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern, c.flags);
        ASSERT_EQ(0, r.code) << c.pattern << ": " << r.err;
        EXPECT_EQ(c.program, shape(r.rx)) << "pattern /" << c.pattern << "/";
        release(r.rx);
    }
}

TEST_F(RegcompTest, UpgradeToUtf8)
{
    // The pattern comes in as 8 plain bytes. The wide escape forces an upgrade, after which the
    // kept text has 9: the first character now takes two bytes, while the escape stays as it was
    // typed and is not replaced by its character.
    Compiled r = compile("\xe9\\x{100}");
    ASSERT_EQ(0, r.code) << r.err;
    EXPECT_TRUE(RX_UTF8(r.rx));
    EXPECT_EQ("\xc3\xa9\\x{100}", std::string(RX_PRECOMP(r.rx), RX_PRELEN(r.rx)));
    EXPECT_EQ("(?-xism:\xc3\xa9\\x{100})", std::string(RX_WRAPPED(r.rx), RX_WRAPLEN(r.rx)));
    release(r.rx);
    r = compile("abc");
    EXPECT_FALSE(RX_UTF8(r.rx));
    release(r.rx);
}

TEST_F(RegcompTest, CaptureNames)
{
    struct {
        const char *pattern;
        const char *name;
        // The group numbers in the order they are stored. A name used twice lists both groups, but
        // in a branch reset both uses are group 1, which is listed only once.
        std::vector<I32> groups;
    } cases[] = {
        {"(?<n>x)(?<n>y)", "n", {1, 2}},
        {"(?|(?<n>x)|(?<n>y))", "n", {1}},
        {"(a)(?<b>c)", "b", {2}},
        {"(?'q'x)(?P<r>y)", "r", {2}},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        ASSERT_EQ(0, r.code) << r.err;
        HV *names = RX_PAREN_NAMES(r.rx);
        ASSERT_NE(nullptr, names) << c.pattern;
        SV **svp = nullptr;
        const char *name = c.name;
        EXPECT_EQ(0, tq_catch([&svp, names, name] {
            svp = (SV **)Tarq_hv_common_key_len(names, name, (I32)strlen(name), 0x20, NULL, 0);
        }));
        ASSERT_TRUE(svp && *svp) << c.pattern;
        // The value has two faces: its integer is the number of groups, and its string is a packed
        // array of I32 group numbers. Both have to agree, so for {1, 2} the integer is 2 and the
        // string is 8 bytes long.
        ASSERT_EQ((IV)c.groups.size(), SvIVX(*svp)) << c.pattern;
        ASSERT_EQ(c.groups.size() * sizeof(I32), SvCUR(*svp));
        for (size_t i = 0; i < c.groups.size(); i++) {
            I32 g;
            // The numbers are copied out because the string buffer is only a run of bytes to the
            // compiler, not an array of I32.
            memcpy(&g, SvPVX(*svp) + i * sizeof(I32), sizeof g);
            EXPECT_EQ(c.groups[i], g) << c.pattern;
        }
        release(r.rx);
    }
    // A pattern without names has no name table at all, not an empty one.
    Compiled r = compile("(a)");
    EXPECT_EQ(nullptr, RX_PAREN_NAMES(r.rx));
    release(r.rx);
}

// Errors that need the finished group count come from the emitting pass,
// after which the half-built pattern is released with the scope.
TEST_F(RegcompTest, EmittingPassErrors)
{
    // These references cannot be refused when they are first read: "(?1)(a)" is valid although its
    // group comes later. The group count and the names are complete only after the sizing pass.
    const ErrorCase cases[] = {
        {"(a)\\2", "Reference to nonexistent group in regex; marked by <-- HERE in m/(a)\\2 <-- HERE /"},
        {"(?2)(a)", "Reference to nonexistent group in regex; marked by <-- HERE in m/(?2) <-- HERE (a)/"},
        {"(?1)", "Reference to nonexistent group in regex; marked by <-- HERE in m/(?1) <-- HERE /"},
        {"(?P=n)", "Reference to nonexistent named group in regex; marked by <-- HERE in m/(?P=n <-- HERE )/"},
        {"\\k<n>", "Reference to nonexistent named group in regex; marked by <-- HERE in m/\\k<n <-- HERE >/"},
        {"(?<m>a)(?&n)", "Reference to nonexistent named group in regex; marked by <-- HERE in m/(?<m>a)(?&n <-- HERE )/"},
        {"(?(<n>)a)", "Reference to nonexistent named group in regex; marked by <-- HERE in m/(?(<n <-- HERE >)a)/"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        EXPECT_EQ(2, r.code) << "/" << c.pattern << "/ compiled";
        EXPECT_EQ(std::string(c.message) + ".\n", r.err) << "/" << c.pattern << "/";
    }
}

} // namespace

namespace {

// A light copy shares the text and the program, holds its pattern of
// origin, and has its own offsets; the origin outlives its last copy.
TEST_F(RegcompTest, LightCopies)
{
    Compiled r = compile("(a)(?<n>b)");
    ASSERT_EQ(0, r.code) << r.err;
    REGEXP *rx = r.rx;
    REGEXP *copy = nullptr;
    REGEXP **copyp = &copy;
    ASSERT_EQ(0, tq_catch([copyp, rx] { *copyp = Tarq_reg_temp_copy(NULL, rx); }));
    EXPECT_EQ(SvPVX(rx), SvPVX(copy));
    // An allocated length of 0 marks a string buffer that the scalar does not own, so freeing the
    // copy leaves the shared text alone.
    EXPECT_EQ(0u, SvLEN(copy));
    EXPECT_EQ(SvCUR(rx), SvCUR(copy));
    EXPECT_TRUE(SvPOK(copy));
    EXPECT_EQ(rx, RX_COPY_OF(copy));
    // One count belongs to the caller and one to the copy. The first release below brings it down
    // to 1, and releasing the copy then gives up the last one.
    EXPECT_EQ(2u, SvREFCNT(rx));
    // Separate offsets let a match through one of the two leave the results of the other
    // untouched.
    EXPECT_NE(RX_OFFS(rx), RX_OFFS(copy));
    EXPECT_EQ(RX_PROGRAM(rx), RX_PROGRAM(copy));
    EXPECT_EQ(2u, RX_NPARENS(copy));
    EXPECT_EQ(RX_PAREN_NAMES(rx), RX_PAREN_NAMES(copy));
    release(rx); // the copy still holds it
    EXPECT_EQ("(?-xism:(a)(?<n>b))", std::string(RX_WRAPPED(copy), RX_WRAPLEN(copy)));
    EXPECT_EQ(OPEN, RX_PROGRAM(copy)->nodes[1].type);
    release(copy);
}

} // namespace

namespace {

// The members 0-255 of a class bitmap, as a string of bytes.
std::string members(const regex_node *anyof)
{
    // The bytes come out in ascending order, so the expected strings have to be written that way:
    // both "[-x]" and "[x-]" give "-x", and digits come before capitals, the underscore and small
    // letters.
    std::string m;
    for (unsigned c = 0; c < 256; c++)
        if (CLASS_TEST(CLASS_BITMAP(anyof), c))
            m += (char)c;
    return m;
}

std::string complement_of(const std::string &s)
{
    std::string m;
    for (unsigned c = 0; c < 256; c++)
        if (s.find((char)c) == std::string::npos)
            m += (char)c;
    return m;
}

const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const std::string kDigits = "0123456789";

struct ClassCase {
    const char *pattern;
    U32 flags;
    // Compared with the whole flags value of the node, so a flag that is set but not named in the
    // row fails it.
    unsigned class_flags;
    std::string members;
    const char *definition; // after the "# comment" line
};

TEST_F(RegcompTest, BracketedClasses)
{
    std::string word = kDigits + "ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    // In the definition text a line is a hexadecimal code point, a range with a tab between its
    // ends, or a property with "+" for members and "!" for everything else. "[\\P{^Lu}]" negates
    // twice and ends up with "+". Code points that do not fit in 32 bits are held at ffffffff. In
    // "[x-\\d]" no range is possible, so "x", the minus and the digits are all members.
    const ClassCase cases[] = {
        {"[xy]", 0, 0, "xy", ""},
        {"[^x]", 0, CLASS_ALL_WIDE, complement_of("x"), ""},
        {"[]x]", 0, 0, "]x", ""},
        {"[^]x]", 0, CLASS_ALL_WIDE, complement_of("]x"), ""},
        {"[-x]", 0, 0, "-x", ""},
        {"[x-]", 0, 0, "-x", ""},
        // (k and s keep the fold: the Kelvin sign and the long s fold to
        // them in a UTF-8 subject; so does any member from 128 up)
        {"[A-Z]", RXf_PMf_FOLD, CLASS_FOLD, kLetters, ""},
        {"[ab]", RXf_PMf_FOLD, 0, "ABab", ""},
        {"[\\xe0b]", RXf_PMf_FOLD, CLASS_FOLD, "Bb\xe0", ""},
        {"[[:alpha:]]", 0, CLASS_NAMED_WORD, kLetters, "+utf8::IsAlpha\n"},
        {"[[:^alpha:]]", 0, CLASS_NAMED_WORD, complement_of(kLetters), "!utf8::IsAlpha\n"},
        {"[[:alpha:]]", RXf_PMf_LOCALE, CLASS_LOCALE | CLASS_NAMED | CLASS_NAMED_WORD, "", "+utf8::IsAlpha\n"},
        {"[\\w]", 0, CLASS_NAMED_WORD, word, "+utf8::IsWord\n"},
        {"[\\h]", 0, CLASS_NAMED_WORD, std::string("\t \xa0"), "+utf8::IsHorizSpace\n"},
        {"[x-\\d]", 0, CLASS_NAMED_WORD, "-" + kDigits + "x", "+utf8::IsDigit\n"},
        {"[\\d-z]", 0, CLASS_NAMED_WORD, "-" + kDigits + "z", "+utf8::IsDigit\n"},
        {"[[:a]", 0, 0, ":[a", ""},
        {"[\\x{100}]", 0, CLASS_WIDE, "", "0100\n"},
        {"[\\x{100}-\\x{200}]", 0, CLASS_WIDE, "", "0100\t0200\n"},
        {"[\\x{FFFFFFFFFF}\\N{U+FFFFFFFFFF}]", 0, CLASS_WIDE, "", "ffffffff\nffffffff\n"},
        {"[a\\N{U+41}]", 0, CLASS_WIDE, "Aa", "0061\n0041\n"},
        {"[\\p{Lu}]", 0, CLASS_WIDE | CLASS_NAMED_WORD, "", "+utf8::Lu\n"},
        {"[\\P{^Lu}]", 0, CLASS_WIDE | CLASS_NAMED_WORD, "", "+utf8::Lu\n"},
        {"[\\p{ ^ Lu }]", 0, CLASS_WIDE | CLASS_NAMED_WORD, "", "!utf8::Lu\n"},
        {"\\p{L}", 0, CLASS_WIDE | CLASS_NAMED_WORD, "", "+utf8::L\n"},
        {"\\PL", 0, CLASS_WIDE | CLASS_NAMED_WORD, "", "!utf8::L\n"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern, c.flags);
        ASSERT_EQ(0, r.code) << c.pattern << ": " << r.err;
        const regex_node *n = RX_PROGRAM(r.rx)->nodes + 1;
        ASSERT_EQ(ANYOF, n->type) << c.pattern;
        EXPECT_EQ(c.class_flags, n->flags) << "/" << c.pattern << "/";
        EXPECT_EQ(c.members, members(n)) << "/" << c.pattern << "/";
        const regex_node *next = Tarq_regnext(const_cast<regex_node *>(n));
        ASSERT_NE(nullptr, next);
        // The named-class word makes the node one unit longer; shape() relies on the same two
        // sizes.
        EXPECT_EQ((n->flags & CLASS_NAMED_WORD) ? 12 : 11, next - n) << c.pattern;
        EXPECT_EQ(END, next->type);
        SV *def = nullptr;
        SV **defp = &def;
        REGEXP *rx = r.rx;
        // The definition is read while the pattern is still held, and the test drops no reference
        // of its own to it.
        EXPECT_EQ(0, tq_catch([rx, n, defp] { Tarq_regclass_swash(rx, n, false, defp, NULL); }));
        ASSERT_NE(nullptr, def) << c.pattern;
        EXPECT_EQ(std::string("# comment\n") + c.definition, std::string(SvPVX(def), SvCUR(def)))
            << "/" << c.pattern << "/";
        release(r.rx);
    }
    // Under locale a named class is a bit of the named-class word.
    Compiled r = compile("[[:alpha:][:^digit:]]", RXf_PMf_LOCALE);
    ASSERT_EQ(0, r.code) << r.err;
    // A class number picks byte number / 8 and bit number % 8. Class 5 is bit 5 of byte 0 and
    // class 8 is bit 0 of byte 1. Whole bytes are compared, so any other bit set in them would
    // fail.
    const U8 *word_bits = CLASS_NAMEDWORD(RX_PROGRAM(r.rx)->nodes + 1);
    EXPECT_EQ(1u << 5, (unsigned)word_bits[0]); // class 5, [:^digit:]
    EXPECT_EQ(1u << 0, (unsigned)word_bits[1]); // class 8, [:alpha:]
    release(r.rx);
}

TEST_F(RegcompTest, ClassesOfOneCharacterBecomeLiterals)
{
    // Inside brackets "\\b" is a backspace and not a word boundary, and "\\101" is octal for 65,
    // the letter A. Folding does not prevent the change; it only turns the literal into EXACTF.
    const ShapeCase cases[] = {
        {"[\\b]", 0, "1:EXACT<\b>(3) 3:END(0)"},
        {"[\\q]", 0, "1:EXACT<q>(3) 3:END(0)"},
        {"[\\xe9]", RXf_PMf_FOLD, "1:EXACTF<\xe9>(3) 3:END(0)"},
        {"[\\101]", 0, "1:EXACT<A>(3) 3:END(0)"},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern, c.flags);
        ASSERT_EQ(0, r.code) << c.pattern << ": " << r.err;
        EXPECT_EQ(c.program, shape(r.rx)) << "pattern /" << c.pattern << "/";
        release(r.rx);
    }
}

TEST_F(RegcompTest, ClassWarningsAndErrors)
{
    // The place of the mark shows when a false range is noticed: for "[x-\\d]" only after its
    // right end has been read, for "[\\d-z]" already at the minus.
    const WarnCase warnings[] = {
        {"[x-\\d]", "False [] range \"x-\\d\" in regex; marked by <-- HERE in m/[x-\\d <-- HERE ]/.\n"},
        {"[\\d-z]", "False [] range \"\\d-\" in regex; marked by <-- HERE in m/[\\d- <-- HERE z]/.\n"},
        {"[\\q]", "Unrecognized escape \\q in character class passed through in regex; marked by <-- HERE in m/[\\q <-- HERE ]/.\n"},
        {"[a\\N{}]", "Ignoring zero length \\N{} in character class in regex; marked by <-- HERE in m/[a\\N{ <-- HERE }]/.\n"},
        {"[:alpha:]", "POSIX syntax [: :] belongs inside character classes in regex; marked by <-- HERE in m/[:alpha:] <-- HERE /.\n"},
        // once in each pass: two sizing passes (the second after the UTF-8
        // upgrade that \N{U+...} asks for) and the emitting pass
        {"[\\N{U+41.42}]",
         "Using just the first character returned by \\N{} in character class in regex; marked by <-- HERE in "
         "m/[\\N{U+41 <-- HERE .42}]/.\n"
         "Using just the first character returned by \\N{} in character class in regex; marked by <-- HERE in "
         "m/[\\N{U+41 <-- HERE .42}]/.\n"
         "Using just the first character returned by \\N{} in character class in regex; marked by <-- HERE in "
         "m/[\\N{U+41 <-- HERE .42}]/.\n"},
    };
    const U8 old = TQ_dowarn;
    TQ_dowarn |= WARN_FLAG_ON;
    for (const auto &c : warnings) {
        Compiled r = compile(c.pattern);
        EXPECT_EQ(0, r.code) << c.pattern << ": " << r.err;
        EXPECT_EQ(c.warnings, r.err) << "/" << c.pattern << "/";
        release(r.rx);
    }
    TQ_dowarn = old;
    // The "=" form is an error both inside and outside an outer bracket, whereas "[:alpha:]" on
    // its own only draws the warning tested above.
    const ErrorCase errors[] = {
        {"[[=a=]]", "POSIX syntax [= =] is reserved for future extensions in regex; marked by <-- HERE in m/[[=a=] <-- HERE ]/"},
        {"[=a=]", "POSIX syntax [= =] is reserved for future extensions in regex; marked by <-- HERE in m/[=a=] <-- HERE /"},
    };
    for (const auto &c : errors) {
        Compiled r = compile(c.pattern);
        EXPECT_EQ(2, r.code) << "/" << c.pattern << "/ compiled";
        EXPECT_EQ(std::string(c.message) + ".\n", r.err) << "/" << c.pattern << "/";
    }
}

} // namespace

namespace {

TEST_F(RegcompTest, NamedSequencesKeepWhatFitsA255ByteNode)
{
    // The sequence runs from U+0100 to U+01C7, 200 characters of two UTF-8 bytes each. A literal
    // holds at most 255 bytes, so 127 of them fit with 254 bytes, and the last one kept is U+017E.
    std::string seq = "\\N{U+100";
    for (int i = 1; i < 200; i++) {
        char buf[16];
        snprintf(buf, sizeof buf, ".%X", 0x100 + i);
        seq += buf;
    }
    seq += "}";
    const U8 old = TQ_dowarn;
    TQ_dowarn |= WARN_FLAG_ON;
    Compiled r = compile(seq);
    TQ_dowarn = old;
    ASSERT_EQ(0, r.code) << r.err.substr(0, 200);
    const regex_node *n = RX_PROGRAM(r.rx)->nodes + 1;
    EXPECT_EQ(EXACT, n->type);
    EXPECT_EQ(254, STR_LEN(n)); // 127 two-byte characters
    EXPECT_EQ(END, Tarq_regnext(const_cast<regex_node *>(n))->type);
    // the sizing pass warns, and it runs twice: before and after the UTF-8 upgrade
    const std::string w = "Using just the first characters returned by \\N{} in regex; marked by <-- HERE in m/";
    size_t first = r.err.find(w), second = r.err.find(w, first + 1);
    EXPECT_EQ(0u, first);
    EXPECT_NE(std::string::npos, second);
    // There must be no third copy, as the emitting pass stays silent here. The similar warning for
    // a sequence inside brackets does appear three times.
    EXPECT_EQ(std::string::npos, r.err.find(w, second + 1));
    // the mark sits at the separator before the first code point left out (U+017F)
    EXPECT_NE(std::string::npos, r.err.find(".17E <-- HERE .17F"));
    release(r.rx);
}

} // namespace

namespace {

// Without a "regcomp" hint, patterns go to the built-in engine.
TEST_F(RegcompTest, PregcompUsesTheBuiltInEngineWithoutAHint)
{
    REGEXP *rx = nullptr;
    REGEXP **rxp = &rx;
    // The pattern string is a temporary, but the compiled pattern is returned with a reference of
    // its own, so it outlives the scope and is released by hand.
    ASSERT_EQ(0, tq_catch([rxp] {
        Tarq_push_scope();
        *rxp = Tarq_pregcomp(Tarq_sv_2mortal(Tarq_newSVpvn("a+b", 3)), RXf_PMf_FOLD);
        Tarq_pop_scope();
    }));
    ASSERT_NE(nullptr, rx);
    EXPECT_EQ(&TQ_core_reg_engine, RX_ENGINE(rx));
    EXPECT_EQ("(?i-xsm:a+b)", std::string(RX_WRAPPED(rx), RX_WRAPLEN(rx)));
    release(rx);
}

} // namespace

namespace {

// Random patterns over the metacharacters either compile or fail with one
// of the engine's own errors: never a panic, an overrun or a crash.
TEST_F(RegcompTest, RandomPatternsGiveOnlyTheEnginesErrors)
{
    // Openers of several characters are in the list next to the single ones, because random single
    // characters would rarely spell "(?<" or "\\N{U+" and so would seldom reach the code behind
    // them.
    static const char *const pieces[] = {
        "a", "b", "(", ")", "[", "]", "{", "}", "|", "*", "+", "?", "^", "$", ".", "\\", "-", ":", "=", "!", "<",
        ">", "#", "'", "&", ",", "1", "2", "0", "9", "d", "w", "s", "b", "p", "P", "N", "k", "g", "x", "c", "R",
        "(?", "(?<", "(?P", "(*", "[:", ":]", "[^", "\\x{", "\\N{U+", "{2,", "(?(", "(?|", "(?#", " ", "\n", "\xdf",
        "\xff"};
    const size_t npieces = sizeof pieces / sizeof pieces[0];
    // A fixed seed makes every run try the same 20000 patterns, so a failure can be repeated. The
    // shifts and exclusive ors would stay at zero for ever from a zero seed, so it must not be 0.
    U64 seed = 0x2545F4914F6CDD1Dull;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    int compiled = 0, failed = 0;
    for (int i = 0; i < 20000; i++) {
        std::string p;
        int n = 1 + (int)(next() % 12);
        for (int j = 0; j < n; j++)
            p += pieces[next() % npieces];
        // The mask lets through only the msix modifiers and the locale flag, so no random bit can
        // turn on something else in the compile.
        U32 flags = (U32)(next() % 64) & (RXf_PMf_STD_PMMOD | RXf_PMf_LOCALE);
        Compiled r = compile(p, flags);
        if (r.code == 0) {
            compiled++;
            ASSERT_NE(nullptr, r.rx) << p;
            release(r.rx);
        } else {
            failed++;
            ASSERT_EQ(2, r.code) << p;
            // The panic check comes before the general one, as a panic message could contain the
            // words " in regex" as well.
            ASSERT_EQ(std::string::npos, r.err.find("panic")) << p << ": " << r.err;
            ASSERT_NE(std::string::npos, r.err.find(" in regex")) << p << ": " << r.err;
        }
    }
    // Both outcomes have to be common. Otherwise a change that made nearly all patterns fail, or
    // nearly all compile, would leave the test passing with little tested.
    EXPECT_GT(compiled, 1000);
    EXPECT_GT(failed, 1000);
}

} // namespace

namespace {

// The trie builder's tables, checked by running them: every word walks
// from the entry state to a state that accepts it, and a leading trie's
// failure links find, in one pass over a text, every position where a
// word ends.  Tries are built here although the matcher may not run them
// yet.
class RegcompTries : public ClassTest {
  protected:
    // The switch is global and is cleared again in TearDown, because with it on, alternations in
    // other tests would become tries and their expected BRANCH programs would no longer match.
    // ClassTest is the base because these tests set a package variable.
    void SetUp() override
    {
        ClassTest::SetUp();
        TQ_re_force_tries = true;
    }
    void TearDown() override
    {
        TQ_re_force_tries = false;
        ClassTest::TearDown();
    }
};

// Follows next pointers, so it finds a trie only in the main sequence and not inside a loop body
// or a branch. Alternatives that a trie absorbed are stepped over. Returns null when there is
// none.
const regex_node *find_trie(const reg_program *ri)
{
    for (const regex_node *p = ri->nodes + 1; p && p->type != END; p = Tarq_regnext(const_cast<regex_node *>(p)))
        if (TQ_regkind[p->type] == TRIE)
            return p;
    return nullptr;
}

// Returns the state reached after all bytes of s, or 0 when the text leaves the trie. Id 0 means
// that the byte occurs in no word; it has to be sorted out before TRIE_NEXT, which is only asked
// about real ids. An empty s returns the state it was given.
U32 walk(const trie_data *t, U32 state, const std::string &s)
{
    for (unsigned char c : s) {
        const U16 id = t->byte_map[c];
        state = id ? TRIE_NEXT(t, state, id) : 0;
        if (!state)
            return 0;
    }
    return state;
}

// Sets the size limit that the trie builder reads from a package variable, creating it if needed;
// \022 is the control character that begins its internal name. The value stays in force for later
// compiles, so each test that changes it sets 65536 again at the end.
void set_maxbuf(IV v)
{
    EXPECT_EQ(0, tq_catch([v] { Tarq_sv_setiv(Tarq_get_sv("\022E_TRIE_MAXBUF", 1), v); }));
}

TEST_F(RegcompTries, WordsWalkToTheirStates)
{
    const std::vector<std::vector<std::string>> lists = {
        {"foo", "bar", "baz"}, {"foobar", "foobaz"}, {"he", "she", "his", "hers"},
        {"a", "ab", "abc"},    {"abcdefg", "cdgu"},  {"x", "y", "x", "z"},
    };
    // Every list is built once under a generous limit and once under 0. Both must give a trie with
    // the same walks; only a negative limit turns tries off.
    for (IV maxbuf : {65536, 0}) {
        set_maxbuf(maxbuf);
        for (const auto &words : lists) {
            std::string pat;
            for (const auto &w : words)
                pat += (pat.empty() ? "" : "|") + w;
            Compiled r = compile(pat);
            ASSERT_EQ(0, r.code) << pat << r.err;
            const reg_program *ri = RX_PROGRAM(r.rx);
            const regex_node *tn = find_trie(ri);
            ASSERT_NE(nullptr, tn) << pat;
            // The node's argument is an index into the program's slot table, where the trie's data
            // is kept.
            const trie_data *t = (const trie_data *)ri->slots->ptrs[ARG(tn)];
            // a split-off prefix is the literal node in front of the trie
            std::string prefix;
            // For "foobar" and "foobaz" the program is the literal "fooba" followed by a trie of
            // "r" and "z", so the walk below may be given only the last letter of each word.
            if (tn != ri->nodes + 1 && ri->nodes[1].type == EXACT)
                prefix.assign(STRING(ri->nodes + 1), STR_LEN(ri->nodes + 1));
            EXPECT_EQ(words.size(), t->word_total) << pat;
            for (size_t i = 0; i < words.size(); i++) {
                ASSERT_EQ(0u, words[i].compare(0, prefix.size(), prefix)) << pat;
                const U32 s = walk(t, t->entry_state, words[i].substr(prefix.size()));
                ASSERT_NE(0u, s) << pat << " word " << words[i];
                // a repeated word is accepted as its first occurrence
                size_t first = 0;
                while (words[first] != words[i])
                    first++;
                // accepts_word counts words from 1 and leaves 0 for a state that ends no word. In
                // the list x, y, x, z the third word stops in the same state as the first, which
                // therefore says 1 and not 3.
                EXPECT_EQ(first + 1, t->state_tab[s].accepts_word) << pat << " word " << words[i];
                // The stored length is that of the whole word with its prefix: 6 for "foobar",
                // although the walk took a single byte.
                EXPECT_EQ(words[i].size(), t->word_lens[i]) << pat;
            }
            // No list contains a "q", so its byte has id 0 and the walk ends at once.
            EXPECT_EQ(0u, walk(t, t->entry_state, "q")) << pat;
            release(r.rx);
        }
    }
    set_maxbuf(65536);
}

TEST_F(RegcompTries, FailureLinksFindEveryWordEnd)
{
    const std::vector<std::vector<std::string>> lists = {
        {"he", "she", "his", "hers"}, {"abcdefg", "cdgu"}, {"aab", "ab", "b"}, {"foo", "oof", "ofo"}};
    // A fixed seed gives the same 400 letters on each run. They are drawn from the 13 letters that
    // the words are made of, so that words and broken-off beginnings are frequent. The upper bits
    // of the generator are used because its lowest ones repeat after a short cycle.
    std::string text;
    unsigned seed = 7;
    for (int i = 0; i < 400; i++) {
        seed = seed * 1103515245u + 12345u;
        text += "abcdefghiorsu"[(seed >> 16) % 13];
    }
    for (const auto &words : lists) {
        std::string pat;
        for (const auto &w : words)
            pat += (pat.empty() ? "" : "|") + w;
        Compiled r = compile(pat);
        ASSERT_EQ(0, r.code) << r.err;
        const reg_program *ri = RX_PROGRAM(r.rx);
        ASSERT_NE(nullptr, ri->stclass) << pat;
        ASSERT_TRUE(ri->stclass->type == AHOCORASICK || ri->stclass->type == AHOCORASICKC) << pat;
        // The start class has its own data with the failure links and a state table, and it only
        // names the slot of the trie, whose transitions it shares.
        const ac_data *ac = (const ac_data *)ri->slots->ptrs[ARG(ri->stclass)];
        const trie_data *t = (const trie_data *)ri->slots->ptrs[ac->trie_slot];
        // State 1 is the start and has nowhere to fall back to; its 0 means "no link".
        EXPECT_EQ(0u, ac->fail_tab[1]);
        U32 state = 1;
        for (size_t i = 0; i < text.size(); i++) {
            const U16 id = t->byte_map[(unsigned char)text[i]];
            // Takes one byte of text. Without a transition the state falls back to a shorter
            // ending of what was read and tries the same byte again, until one fits or the start
            // is reached and the byte is dropped. For abcdefg and cdgu, state 5 after "abcd" has
            // no "g", so it falls to state 10 after "cd", where "g" does fit. The text is never
            // read backwards.
            for (;;) {
                const U32 next = id ? TRIE_NEXT(t, state, id) : 0;
                if (next) {
                    state = next;
                    break;
                }
                if (state == 1)
                    break;
                state = ac->fail_tab[state] ? ac->fail_tab[state] : 1;
            }
            bool ends = false;
            // The slow answer to compare with: each word is held against the text that ends at
            // this byte. The length test comes first because the unsigned subtraction would wrap
            // near the start of the text. Only whether some word ends here is compared, not which
            // one.
            for (const auto &w : words)
                ends |= i + 1 >= w.size() && text.compare(i + 1 - w.size(), w.size(), w) == 0;
            EXPECT_EQ(ends, ac->ac_states[state].accepts_word != 0) << pat << " at " << i;
        }
        release(r.rx);
    }
}

TEST_F(RegcompTries, ContinuationsAndLimits)
{
    // a word followed by more pattern: the jump table leads there
    Compiled r = compile("foo|bar\\d");
    ASSERT_EQ(0, r.code) << r.err;
    const reg_program *ri = RX_PROGRAM(r.rx);
    const regex_node *tn = find_trie(ri);
    ASSERT_NE(nullptr, tn);
    const trie_data *t = (const trie_data *)ri->slots->ptrs[ARG(tn)];
    ASSERT_NE(nullptr, t->word_jumps);
    // The jumps are indexed by word number from 1, and 0 means that the word simply goes on behind
    // the trie. A nonzero entry is a distance in units from the trie node to the rest of that
    // alternative, here the DIGIT after "bar".
    EXPECT_EQ(0u, t->word_jumps[1]);
    EXPECT_EQ(DIGIT, tn[t->word_jumps[2]].type);
    release(r.rx);
    // a negative size limit builds no trie
    set_maxbuf(-1);
    r = compile("foo|bar|baz");
    ASSERT_EQ(0, r.code) << r.err;
    // The alternation must then stay as it was parsed, beginning with a BRANCH at unit 1.
    EXPECT_EQ(nullptr, find_trie(RX_PROGRAM(r.rx)));
    EXPECT_EQ(BRANCH, RX_PROGRAM(r.rx)->nodes[1].type);
    release(r.rx);
    set_maxbuf(65536);
    // a UTF-8 pattern: characters above 255 get their ids from the wide map
    r = compile("\\x{100}x|\\x{101}y");
    ASSERT_EQ(0, r.code) << r.err;
    ri = RX_PROGRAM(r.rx);
    tn = find_trie(ri);
    ASSERT_NE(nullptr, tn);
    // The slot after the trie's own holds the map for characters that the 256-entry byte map
    // cannot cover.
    EXPECT_NE(nullptr, ri->slots->ptrs[ARG(tn) + 1]);
    // Characters are counted, not bytes: U+0100, U+0101, x and y. The two wide ones share their
    // first UTF-8 byte, and that byte must not be split off as a common prefix.
    EXPECT_EQ(4u, ((const trie_data *)ri->slots->ptrs[ARG(tn)])->distinct_chars);
    release(r.rx);
}

} // namespace

namespace {

// Minimum lengths that a 32-bit count cannot hold stay at the largest one
// rather than wrapping; such a pattern then matches nothing shorter.
TEST_F(RegcompTest, MinimumLengthsSaturate)
{
    // 32766 times 32766 is 1073610756 and still fits in 32 bits. Three times that is 3220832268,
    // above the maximum of 2147483647, so the length stops there, and the "y" in the last row must
    // not push it over.
    const struct {
        const char *pattern;
        SSize_t minlen;
    } cases[] = {
        {"(?:x{32766}){32766}", (SSize_t)32766 * 32766},
        {"(?:(?:x{32766}){32766}){3}", I32_MAX},
        {"(?:(?:x{32766}){32766}){3}y", I32_MAX},
    };
    for (const auto &c : cases) {
        Compiled r = compile(c.pattern);
        ASSERT_EQ(0, r.code) << r.err;
        EXPECT_EQ(c.minlen, RX_MINLEN(r.rx)) << c.pattern;
        // the copies of a counted loop make a literal of bounded length
        const SV *an = RX_HINTS(r.rx)->anchored.text;
        ASSERT_NE(nullptr, an) << c.pattern;
        // At least one full inner run of 32766 has to be kept as the literal. Without the upper
        // bound, the literal would grow with the minimum length, to more than a billion bytes.
        EXPECT_GE(SvCUR(an), 32766u) << c.pattern;
        EXPECT_LE(SvCUR(an), 0xFFFFu) << c.pattern;
        release(r.rx);
    }
}

} // namespace
