// The re module: its shared object loads with every symbol resolved
// against the interpreter's exported interface, and exports exactly its
// engine table and boot function, the table holding the module's own
// operations rather than the built-in engine's.
#include "class_fixture.h"

#include "regcomp.h"

#include <dlfcn.h>

#include <string>

namespace {

TEST(ReModule, LoadsAgainstTheExportedInterfaceOnly)
{
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    ASSERT_NE(nullptr, eng);
    EXPECT_NE(nullptr, dlsym(h, "boot_re"));
    // the engine's own functions stay inside the module
    EXPECT_EQ(nullptr, dlsym(h, "my_re_compile"));
    EXPECT_EQ(nullptr, dlsym(h, "my_regprop"));
    const void *const slots[] = {
        (void *)eng->compile,      (void *)eng->exec,          (void *)eng->intuit_start,
        (void *)eng->intuit_string, (void *)eng->free,          (void *)eng->numbered_buff_fetch,
        (void *)eng->numbered_buff_store, (void *)eng->numbered_buff_length, (void *)eng->named_buff,
        (void *)eng->named_buff_iter, (void *)eng->qr_package,
    };
    const void *const core_slots[] = {
        (void *)TQ_core_reg_engine.compile, (void *)TQ_core_reg_engine.exec,
        (void *)TQ_core_reg_engine.intuit_start, (void *)TQ_core_reg_engine.intuit_string,
        (void *)TQ_core_reg_engine.free, (void *)TQ_core_reg_engine.numbered_buff_fetch,
        (void *)TQ_core_reg_engine.numbered_buff_store, (void *)TQ_core_reg_engine.numbered_buff_length,
        (void *)TQ_core_reg_engine.named_buff, (void *)TQ_core_reg_engine.named_buff_iter,
        (void *)TQ_core_reg_engine.qr_package,
    };
    for (size_t i = 0; i < sizeof slots / sizeof slots[0]; i++) {
        EXPECT_NE(nullptr, slots[i]) << "slot " << i;
        EXPECT_NE(core_slots[i], slots[i]) << "slot " << i;
    }
    dlclose(h);
}

} // namespace

namespace {

// Runs pattern through the debugging engine with the trace-flags word set
// to flags; returns what the engine wrote on standard error.
std::string trace_of(const reg_engine *eng, const std::string &pattern, U32 flags, U32 pm_flags = 0)
{
    std::string err;
    const char *s = pattern.data();
    STRLEN len = pattern.size();
    int code = tq_catch_stderr(
        [eng, s, len, flags, pm_flags] {
            Tarq_sv_setuv(Tarq_get_sv("\022E_DEBUG_FLAGS", 1), flags);
            Tarq_push_scope();
            REGEXP *rx = eng->compile(Tarq_sv_2mortal(Tarq_newSVpvn(s, len)), pm_flags);
            Tarq_sv_free(rx);
            Tarq_pop_scope();
            Tarq_TarqIO_flush(Tarq_TarqIO_stderr());
        },
        &err);
    EXPECT_EQ(0, code) << err;
    return err;
}

// The trace-flags word is a package variable: the traced tests run with a
// main stash of their own.
class ReTrace : public ClassTest {};

// The program listing of the debugging engine.
// The summary lines ("minlen ...", substrings) change with the study pass.
TEST_F(ReTrace, ProgramListings)
{
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    const struct {
        const char *pattern;
        const char *listing;
        const char *before_listing = ""; // compile trace lines before it
    } cases[] = {
        {"x", "   1: EXACT <x> (3)\n   3: END (0)\nanchored \"x\" at 0 (checking anchored isall) minlen 1 \n"},
        {"abc|d",
         RE_MATCHER_RUNS_TRIES
             ? "   1: TRIE-EXACT[ad] (7)\n      <abc> \n      <d> \n   7: END (0)\nstclass AHOCORASICK-EXACT[ad] minlen 1 \n"
             : "   1: BRANCH (4)\n   2:   EXACT <abc> (7)\n   4: BRANCH (FAIL)\n   5:   EXACT <d> (7)\n   7: END (0)\n"
               "minlen 1 \n"},
        {"(?<n>x)\\k<n>",
         "   1: OPEN1 'n' (3)\n   3:   EXACT <x> (5)\n   5: CLOSE1 'n' (7)\n   7: NREF01 'n' (9)\n   9: END (0)\n"
         "anchored \"x\" at 0 (checking anchored) minlen 1 \n"},
        {"[a-z]", "   1: ANYOF[a-z][] (12)\n  12: END (0)\nstclass ANYOF[a-z][] minlen 1 \n"},
        {"x{2,3}y*?",
         "   1: CURLY {2,3} (5)\n   3:   EXACT <x> (0)\n   5: MINMOD (6)\n   6: STAR (9)\n   7:   EXACT <y> (0)\n"
         "   9: END (0)\n"
         "anchored \"xx\" at 0 floating \"x\" at 1..2147483647 (checking anchored) minlen 2 \n"},
        {"(?:ab)+",
         "   1: CURLYM[0] {1,32767} (7)\n   3:   EXACT <ab> (5)\n   5:   SUCCEED (0)\n   6: NOTHING (7)\n"
         "   7: END (0)\nanchored \"ab\" at 0 (checking anchored) minlen 2 \n"},
        {"a(?=b)(?<!c)",
         "   1: EXACT <a> (3)\n   3: IFMATCH[0] (9)\n   5:   EXACT <b> (7)\n   7:   SUCCEED (0)\n   8: TAIL (9)\n"
         "   9: UNLESSM[-1] (15)\n  11:   EXACT <c> (13)\n  13:   SUCCEED (0)\n  14: TAIL (15)\n  15: END (0)\n"
         "anchored \"a\" at 0 (checking anchored) minlen 1 \n"},
        {"(*PRUNE:foo)(?1)(a)",
         "   1: PRUNE:foo (3)\n   3: GOSUB1[+3] (6)\n   6: OPEN1 (8)\n   8:   EXACT <a> (10)\n  10: CLOSE1 (12)\n"
         "  12: END (0)\nanchored \"aa\" at 0 (checking anchored) minlen 2 \n"},
        {"\\d+\\s", "   1: PLUS (3)\n   2:   DIGIT (0)\n   3: SPACE (4)\n   4: END (0)\nstclass DIGIT plus minlen 2 \n"},
        {"^.*abc", "   1: BOL (2)\n   2: STAR (4)\n   3:   REG_ANY (0)\n   4: EXACT <abc> (6)\n   6: END (0)\n"
                   "floating \"abc\" at 0..2147483647 (checking floating) stclass ANYOF[\\0-\\11\\13-\\377][{unicode_all}] "
                   "anchored(BOL) minlen 3 \n",
         "synthetic stclass \"ANYOF[\\0-\\11\\13-\\377][{unicode_all}]\".\n"},
        {"x++",
         "   1: SUSPEND (8)\n   3:   PLUS (6)\n   4:     EXACT <x> (0)\n   6:   SUCCEED (0)\n   7: TAIL (8)\n"
         "   8: END (0)\nanchored \"x\" at 0 (checking anchored) minlen 1 \n"},
        {"[^a]", "   1: ANYOF[\\0-`b-\\377][{unicode_all}] (12)\n  12: END (0)\n"
                 "stclass ANYOF[\\0-`b-\\377][{unicode_all}] minlen 1 \n"},
    };
    for (const auto &c : cases) {
        std::string want = std::string("Compiling REx \"") + c.pattern + "\"\n" + c.before_listing +
                           "Final program:\n" + c.listing +
                           "Freeing REx: \"" + c.pattern + "\"\n";
        EXPECT_EQ(want, trace_of(eng, c.pattern, 0x8)) << c.pattern;
    }
    // the extflags line of trace bit 0x10
    EXPECT_NE(std::string::npos, trace_of(eng, ".", 0x18).find("r->extflags: [none-set]\n"));
    EXPECT_NE(std::string::npos,
              trace_of(eng, "x", 0x18).find("r->extflags: CHECK_ALL USE_INTUIT_NOML USE_INTUIT_ML \n"));
    EXPECT_NE(std::string::npos, trace_of(eng, "^x", 0x18, 0x4).find("r->extflags: FOLD ANCH_BOL \n"));
    // only the compile lines: no listing
    EXPECT_EQ("Compiling REx \"x\"\nFreeing REx: \"x\"\n", trace_of(eng, "x", 0x1 << 7));
    dlclose(h);
}

} // namespace

namespace {

// The summary line of the listing: what the study found.
std::string summary_of(const reg_engine *eng, const std::string &pattern, U32 pm_flags = 0)
{
    const std::string t = trace_of(eng, pattern, 0x8, pm_flags);
    const size_t end = t.rfind("\nFreeing REx");
    const size_t start = end == std::string::npos ? end : t.rfind('\n', end - 1);
    return start == std::string::npos ? t : t.substr(start + 1, end - start - 1);
}

TEST_F(ReTrace, StudySummaries)
{
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    const struct {
        const char *pattern;
        U32 flags;
        const char *summary;
    } cases[] = {
        {"xyz", 0, "anchored \"xyz\" at 0 (checking anchored isall) minlen 3 "},
        {"x(y)z", 0, "anchored \"xyz\" at 0 (checking anchored) minlen 3 "},
        // the last copy of the loop goes on as the floating literal
        {"xy+z", 0, "anchored \"xy\" at 0 floating \"yz\" at 1..2147483647 (checking floating) minlen 3 "},
        {"x{3}y", 0, "anchored \"xxxy\" at 0 (checking anchored isall) minlen 4 "},
        {"foo$", 0, "anchored \"foo\"$ at 0 (checking anchored isall) minlen 3 "},
        // as long as the candidate, but at the end: it wins
        {"xy.zw$", 0, "anchored \"zw\"$ at 3 (checking anchored) stclass ANYOF[x][] minlen 5 "},
        {"xy.zw", 0, "anchored \"xy\" at 0 (checking anchored) minlen 5 "},
        {"x?y", 0, "floating \"y\" at 0..1 (checking floating) stclass ANYOF[xy][] minlen 1 "},
        {"x?", 0, "minlen 0 "},
        {"a|b", 0, RE_MATCHER_RUNS_TRIES ? "stclass AHOCORASICK-EXACT[ab] minlen 1 " : "minlen 1 "},
        {"\\Gabc", 0, "anchored \"abc\" at 0 (checking anchored noscan isall) anchored(GPOS) GPOS:0 minlen 3 "},
        {"a\\Gb", 0, "anchored \"ab\" at 0 (checking anchored noscan isall) anchored(GPOS) GPOS:1 minlen 2 "},
        {"a*\\Gb", 0, "floating \"b\" at 0..2147483647 (checking floating) stclass ANYOF[ab][] GPOS:0 minlen 1 "},
        {"^abc", 0, "anchored \"abc\" at 0 (checking anchored) anchored(BOL) minlen 3 "},
        {"\\Aabc", 0, "anchored \"abc\" at 0 (checking anchored noscan) anchored(SBOL) minlen 3 "},
        {".*abc", 0, "floating \"abc\" at 0..2147483647 (checking floating) anchored(MBOL) implicit minlen 3 "},
        {"x+y", 0, "anchored \"x\" at 0 floating \"xy\" at 0..2147483647 (checking floating) plus minlen 2 "},
        {"\\d+x", 0, "floating \"x\" at 1..2147483647 (checking floating) stclass DIGIT plus minlen 2 "},
        {"a(?=bc)", 0, "anchored \"a\" at 0 (checking anchored) minlen 1 "},
        {"(?<=ab)c", 0, "anchored \"c\" at 0 (checking anchored) minlen 1 "},
        {"(*ACCEPT)a", 0, "minlen 0 "},
        {"a(?:bc|d)e", 0, "anchored \"a\" at 0 floating \"e\" at 2..3 (checking floating) minlen 3 "},
        {"(?:ab){2,}c", 0, "anchored \"abab\" at 0 floating \"abc\" at 2..2147483647 (checking anchored) minlen 5 "},
        // folded literals are not collected
        {"[ab]x", RXf_PMf_FOLD, "stclass ANYOF[ABab][] minlen 2 "},
        {"[ab]x", 0, "anchored \"x\" at 1 (checking anchored) stclass ANYOF[ab][] minlen 2 "},
        {"(?i)kx", 0, "stclass EXACTF <kx> minlen 2 "},
        {"\\x{100}y", 0, "anchored utf8 \"%x{100}y\" at 0 (checking anchored isall) minlen 2 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.summary, summary_of(eng, c.pattern, c.flags)) << c.pattern;
    dlclose(h);
}

// Tries: alternations of literals become one node; a common prefix is
// split off, continuations are kept, a leading trie becomes the start
// class with its failure links.
TEST_F(ReTrace, TrieListings)
{
    TQ_re_force_tries = true; /* whether or not the matcher runs them yet */
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    const struct {
        const char *pattern;
        const char *listing;
    } cases[] = {
        {"foo|bar|baz",
         "   1: TRIE-EXACT[bf] (10)\n      <foo> \n      <bar> \n      <baz> \n  10: END (0)\n"
         "stclass AHOCORASICK-EXACT[bf] minlen 3 \n"},
        // the prefix: a literal node in front of the trie
        {"foobar|foobaz",
         "   1: EXACT <fooba> (4)\n   4: TRIE-EXACT[rz] (9)\n      <r> \n      <z> \n   9: END (0)\n"
         "anchored \"fooba\" at 0 (checking anchored) minlen 6 \n"},
        // every word is the prefix: no trie node
        {"foo|foo", "   1: EXACT <foo> (7)\n   7: END (0)\nanchored \"foo\" at 0 (checking anchored isall) minlen 3 \n"},
        // a continuation: the jump table
        {"foo|bar\\d",
         "   1: TRIE-EXACT[bf] (8)\n      <foo> (8)\n      <bar> (7)\n   7:       DIGIT (8)\n   8: END (0)\n"
         "stclass AHOCORASICK-EXACT[bf] minlen 3 \n"},
        // the empty word: the start state accepts, so no TRIEC
        {"x(?:foo|)y",
         "   1: EXACT <x> (3)\n   3: TRIE-EXACT[f] (9)\n      <foo> \n      <> \n   9: EXACT <y> (11)\n"
         "  11: END (0)\nanchored \"x\" at 0 floating \"y\" at 1..4 (checking floating) minlen 2 \n"},
        // the first bitmap fits the freed nodes: TRIEC
        {"a(?:bcd|efg|hij|lmn)k",
         "   1: EXACT <a> (3)\n   3: TRIEC-EXACT[behl] (16)\n      <bcd> \n      <efg> \n      <hij> \n      <lmn> \n"
         "  16: EXACT <k> (18)\n  18: END (0)\nanchored \"a\" at 0 (checking anchored) minlen 5 \n"},
        // too little room for the bitmap: TRIE
        {"a(?:bcd|efg|hij)k",
         "   1: EXACT <a> (3)\n   3: TRIE-EXACT[beh] (13)\n      <bcd> \n      <efg> \n      <hij> \n"
         "  13: EXACT <k> (15)\n  15: END (0)\nanchored \"a\" at 0 (checking anchored) minlen 5 \n"},
        // a part of the chain: the runs around another alternative
        {"q(?:ab|ac|x+|ad|ae)",
         "   1: EXACT <q> (3)\n   3: BRANCH (9)\n   4:   EXACT <a> (6)\n   6:   TRIE-EXACT[bc] (20)\n"
         "        <b> \n        <c> \n   9: BRANCH (13)\n  10:   PLUS (20)\n  11:     EXACT <x> (0)\n"
         "  13: BRANCH (FAIL)\n  14:   EXACT <a> (16)\n  16:   TRIE-EXACT[de] (20)\n        <d> \n        <e> \n"
         "  19: TAIL (20)\n  20: END (0)\nanchored \"q\" at 0 (checking anchored) minlen 2 \n"},
        // studied again after the trie: what follows it is found at its offset
        {"(?:foo|bar)x",
         "   1: TRIE-EXACT[bf] (8)\n      <foo> \n      <bar> \n   8: EXACT <x> (10)\n  10: END (0)\n"
         "anchored \"x\" at 3 (checking anchored) stclass AHOCORASICK-EXACT[bf] minlen 4 \n"},
        {"(?:foo|bar|)\\d",
         "   1: TRIE-EXACT[bf] (10)\n      <foo> \n      <bar> \n      <> \n  10: DIGIT (11)\n  11: END (0)\n"
         "minlen 1 \n"},
    };
    for (const auto &c : cases) {
        const std::string t = trace_of(eng, c.pattern, 0x8);
        const size_t at = t.find("Final program:\n");
        const size_t end = t.rfind("Freeing REx");
        ASSERT_NE(std::string::npos, at) << t;
        EXPECT_EQ(c.listing, t.substr(at + 15, end - at - 15)) << c.pattern;
    }
    // the trie build trace: its size line and the failure table of a
    // leading trie (the state after "abcd" fails to the one after "cd")
    const std::string t = trace_of(eng, "abcdefg|cdgu", 0x4);
    EXPECT_NE(std::string::npos, t.find("TRIE(NATIVE): W:2 C:11 Uq:8 Min:4 Max:7\n")) << t;
    EXPECT_NE(std::string::npos, t.find("Stclass Failtable (13 states): 0, 0, 1, 1, 9, 10, 1, 1, 1, 1, 1, 1, 1\n"))
        << t;
    EXPECT_NE(std::string::npos, trace_of(eng, "(?:foo|bar)x", 0x2).find("Restudying\n"));
    TQ_re_force_tries = false;
    dlclose(h);
}

} // namespace

namespace {

// A trace-flags variable that holds no integer gets the default word
// 65288 (the listing and every execution bit) on the first traced call.
TEST_F(ReTrace, TraceFlagsDefault)
{
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    std::string err;
    UV word = 0;
    UV *wp = &word;
    int code = tq_catch_stderr(
        [eng, wp] {
            SV *flags = Tarq_get_sv("\022E_DEBUG_FLAGS", 1);
            Tarq_sv_setpvn(flags, "1", 1);
            Tarq_push_scope();
            REGEXP *rx = eng->compile(Tarq_sv_2mortal(Tarq_newSVpvn("x", 1)), 0);
            Tarq_sv_free(rx);
            Tarq_pop_scope();
            Tarq_TarqIO_flush(Tarq_TarqIO_stderr());
            *wp = SvIOK(flags) ? (UV)SvIVX(flags) : 0;
        },
        &err);
    EXPECT_EQ(0, code);
    EXPECT_EQ(65288u, word);
    EXPECT_EQ("Compiling REx \"x\"\nFinal program:\n   1: EXACT <x> (3)\n   3: END (0)\n"
              "anchored \"x\" at 0 (checking anchored isall) minlen 1 \n"
              "Freeing REx: \"x\"\n",
              err);
    dlclose(h);
}

} // namespace

namespace {

// Compiles pattern with the debugging engine and matches it against
// subject with the trace-flags word set to flags; returns the trace.  With
// every_start the exec tries every start position (no start-position
// search), so the trace shows the matcher alone.
std::string exec_trace_of(const reg_engine *eng, const std::string &pattern, const std::string &subject, U32 flags,
                          bool every_start = true)
{
    std::string err;
    const char *p = pattern.data(), *s = subject.data();
    const STRLEN pl = pattern.size(), sl = subject.size();
    TQ_reg_plain_start = every_start;
    int code = tq_catch_stderr(
        [=] {
            Tarq_sv_setuv(Tarq_get_sv("\022E_DEBUG_FLAGS", 1), flags);
            /* (and alternations stay branches) */
            Tarq_sv_setiv(Tarq_get_sv("\022E_TRIE_MAXBUF", 1), every_start ? -1 : 65536);
            Tarq_push_scope();
            REGEXP *rx = eng->compile(Tarq_sv_2mortal(Tarq_newSVpvn(p, pl)), 0);
            Tarq_sv_setiv(Tarq_get_sv("\022E_TRIE_MAXBUF", 1), 65536);
            SV *sv = Tarq_sv_2mortal(Tarq_newSVpvn(s, sl));
            eng->exec(rx, SvPVX(sv), SvPVX(sv) + sl, SvPVX(sv), 0, sv, nullptr, 0);
            Tarq_sv_free(rx);
            Tarq_pop_scope();
            Tarq_TarqIO_flush(Tarq_TarqIO_stderr());
        },
        &err);
    TQ_reg_plain_start = false;
    EXPECT_EQ(0, code) << err;
    return err;
}

// The execution trace: the start line, the position prefix (what the try
// consumed, up to ten characters after the position, the bar at column
// 27), the node lines indented by the backtracking depth, and the
// outcome of each node and of the match.
TEST_F(ReTrace, ExecutionTraces)
{
    const std::string path = std::string(TARQ_BINARY_DIR) + "/lib/auto/re/re.so";
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto *eng = static_cast<const reg_engine *>(dlsym(h, "my_reg_engine"));
    const std::string fail34 = std::string(34, ' ') + "failed...\n";
    EXPECT_EQ("Matching REx \"ab\" against \"xab\"\n"
              "   0 <> <xab>                |  1:EXACT <ab>(3)\n" +
                  fail34 +
                  "   1 <x> <ab>                |  1:EXACT <ab>(3)\n"
                  "   3 <xab> <>                |  3:END(0)\n"
                  "Match successful!\n",
              exec_trace_of(eng, "ab", "xab", 0xff00));
    EXPECT_EQ("Matching REx \"x\" against \"ab\"\n"
              "   0 <> <ab>                 |  1:EXACT <x>(3)\n" +
                  fail34 + "   1 <a> <b>                 |  1:EXACT <x>(3)\n" + fail34 +
                  "   2 <ab> <>                 |  1:EXACT <x>(3)\n" + fail34 + "Match failed\n",
              exec_trace_of(eng, "x", "ab", 0xff00));
    // the start-position search: the check substring found, or not
    EXPECT_EQ("Matching REx \"ab\" against \"xab\"\n"
              "Guessing start of match in sv for REx \"ab\" against \"xab\"\n"
              "Found anchored substr \"ab\" at offset 1...\n"
              "Guessed: match at offset 1\n"
              "   1 <x> <ab>                |  1:EXACT <ab>(3)\n"
              "   3 <xab> <>                |  3:END(0)\n"
              "Match successful!\n",
              exec_trace_of(eng, "ab", "xab", 0xff00, false));
    EXPECT_EQ("Matching REx \"x\" against \"ab\"\n"
              "Guessing start of match in sv for REx \"x\" against \"ab\"\n"
              "Did not find anchored substr \"x\"...\n"
              "Match rejected by optimizer\n"
              "Not present...\n"
              "Match failed\n",
              exec_trace_of(eng, "x", "ab", 0xff00, false));
    // a greedy star gives back one character to the literal after it
    EXPECT_EQ("Matching REx \"a*ab\" against \"aab\"\n"
              "Guessing start of match in sv for REx \"a*ab\" against \"aab\"\n"
              "Found floating substr \"ab\" at offset 1...\n"
              "Does not contradict STCLASS...\n"
              "Guessed: match at offset 0\n"
              "Matching stclass ANYOF[a][] against \"aab\" (3 chars)\n"
              "   0 <> <aab>                |  1:STAR(4)\n" +
                  std::string(34, ' ') + "EXACT <a> can match 2 times out of 2147483647...\n" +
                  "   1 <a> <ab>                |  4:  EXACT <ab>(6)\n"
                  "   3 <aab> <>                |  6:  END(0)\n"
                  "Match successful!\n",
              exec_trace_of(eng, "a*ab", "aab", 0xff00, false));
    // an alternation's last branch failing
    EXPECT_EQ("Matching REx \"a|b\" against \"c\"\n"
              "   0 <> <c>                  |  1:BRANCH(4)\n"
              "   0 <> <c>                  |  2:  EXACT <a>(7)\n" +
                  std::string(36, ' ') + "failed...\n" +
                  "   0 <> <c>                  |  4:BRANCH(7)\n"
                  "   0 <> <c>                  |  5:  EXACT <b>(7)\n" +
                  std::string(36, ' ') + "failed...\n" + std::string(34, ' ') + "BRANCH failed...\n" +
                  "   1 <c> <>                  |  1:BRANCH(4)\n"
                  "   1 <c> <>                  |  2:  EXACT <a>(7)\n" +
                  std::string(36, ' ') + "failed...\n" +
                  "   1 <c> <>                  |  4:BRANCH(7)\n"
                  "   1 <c> <>                  |  5:  EXACT <b>(7)\n" +
                  std::string(36, ' ') + "failed...\n" + std::string(34, ' ') + "BRANCH failed...\n" +
                  "Match failed\n",
              exec_trace_of(eng, "a|b", "c", 0xff00));
    dlclose(h);
}

} // namespace
