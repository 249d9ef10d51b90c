// Record reading into values: every $/ mode over temporary files, through
// the buffered layer (which lets the reader copy straight out of its
// buffer) and through the bare descriptor layer (character by character).
#include <string>
#include <vector>

#include "tq_test.h"

namespace {

// Writes small files into a temporary directory and reads them back one record at a time with
// Tarq_sv_gets, comparing the pieces with what the separator in TQ_rs should give. The helper
// records opens the file with a chosen layer stack and collects pieces until the reader returns
// null. It uses whatever TQ_rs holds at that moment, so set_rs has to come first. Two tests call
// the reader directly, to check the append offset and the error for an unusable separator. The
// fixture owns the separator while a test runs and puts the earlier one back afterwards.
class SvGets : public TqTest {
protected:
    std::string dir;
    void SetUp() override
    {
        TqTest::SetUp();
        char tmpl[] = "/tmp/sv_gets_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        (void)Tarq_TarqIO_stdout();
        // The old pointer is set aside with its reference count untouched, and TQ_rs gets a value
        // the fixture owns. That lets set_rs and TearDown release whatever TQ_rs holds without
        // freeing the original.
        saved_rs = TQ_rs;
        TQ_rs = Tarq_newSVpvn("\n", 1);
    }
    void TearDown() override
    {
        SvREFCNT_dec(TQ_rs);
        TQ_rs = saved_rs;
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        TqTest::TearDown();
    }
    // Every record of data read with the current $/ through the layer
    // stack spec (NULL: the default buffered stack).
    std::vector<std::string> records(const std::string &data, const char *spec)
    {
        const std::string p = dir + "/in";
        tq_spit(p, data);
        SV *name = Tarq_newSVpvn(p.c_str(), p.size());
        TarqIO *f = TarqIO_openn(spec, "r", -1, 0, 0, nullptr, 1, &name);
        SvREFCNT_dec(name);
        std::vector<std::string> out;
        if (!f) {
            ADD_FAILURE() << "cannot open " << p;
            return out;
        }
        SV *sv = Tarq_newSV(0);
        // The bound turns a reader that fails to report the end of input into a failed comparison
        // instead of an endless loop.
        for (int guard = 0; guard < 100000; guard++) {
            // Reset each round, so a call that dies leaves null here and ends the loop after the
            // failure is recorded.
            const char *got = nullptr;
            EXPECT_EQ(0, tq_catch([&] { got = Tarq_sv_gets(sv, f, 0); }));
            if (!got)
                break;
            EXPECT_EQ(got, SvPVX(sv));
            EXPECT_EQ('\0', SvPVX(sv)[SvCUR(sv)]);
            out.emplace_back(SvPVX(sv), SvCUR(sv));
        }
        SvREFCNT_dec(sv);
        Tarq_TarqIO_close(f);
        return out;
    }
    // Takes over the caller's reference to rs and releases the separator it replaces, so each call
    // needs a freshly made value.
    void set_rs(SV *rs)
    {
        SvREFCNT_dec(TQ_rs);
        TQ_rs = rs;
    }
    SV *saved_rs = nullptr;
};

// Both layer stacks: the buffered one takes the fast path, the bare
// descriptor layer the slow one.
const char *const stacks[] = {nullptr, ":unix"};

using Records = std::vector<std::string>;

TEST_F(SvGets, EachSeparatorMode)
{
    const struct {
        const char *what;
        // A maker function rather than a value, because set_rs consumes its argument and each case
        // runs once per layer stack.
        SV *(*rs)();
        std::string input;
        Records want;
    } cases[] = {
        {"lines", [] { return Tarq_newSVpvn("\n", 1); }, "x\ny", {"x\n", "y"}},
        {"lines, empty file", [] { return Tarq_newSVpvn("\n", 1); }, "", {}},
        {"paragraphs", [] { return Tarq_newSVpvn("", 0); }, "\n\nx\n\n\ny\n", {"x\n\n", "y\n"}},
        {"paragraphs, only newlines", [] { return Tarq_newSVpvn("", 0); }, "\n\n\n", {}},
        {"records of 3", [] { return Tarq_newRV_noinc(Tarq_newSViv(3)); }, "abcdefg", {"abc", "def", "g"}},
        {"two-byte separator", [] { return Tarq_newSVpvn("pq", 2); }, "xpyqpq", {"xpyqpq"}},
        {"two-byte separator twice", [] { return Tarq_newSVpvn("pq", 2); }, "apqbpqc", {"apq", "bpq", "c"}},
        {"slurp", [] { return Tarq_newSV(0); }, "a\nb\n", {"a\nb\n"}},
        {"slurp, empty file", [] { return Tarq_newSV(0); }, "", {}},
        {"a reference to 0 is a string", [] { return Tarq_newRV_noinc(Tarq_newSViv(0)); }, "ab", {"ab"}},
    };
    for (const auto &c : cases) {
        for (const char *spec : stacks) {
            set_rs(c.rs());
            EXPECT_EQ(c.want, records(c.input, spec)) << c.what << " via " << (spec ? spec : "buffer");
        }
    }
}

// Records longer than any layer buffer, and separators falling on every
// possible buffer boundary, come out exactly as a plain split gives them.
TEST_F(SvGets, RecordsAcrossBufferBoundaries)
{
    std::string data;
    // Stops after i = 15 with four runs of 20000 L's. The extra "p" after every third separator is
    // a false start: the reader must give up on it when no "q" follows.
    for (int i = 0; data.size() < 70000; i++) {
        data.append((size_t)(i * 37 % 300), (char)('a' + i % 26));
        data += (i % 5 == 0) ? std::string(20000, 'L') : std::string();
        data += "pq";
        data += (i % 3 == 0) ? "p" : "";
    }
    data += "tail";
    for (const char *sep : {"pq", "q", "\n"}) {
        Records want;
        const std::string s(sep);
        // The model split keeps the separator at the end of each record. "\n" does not occur in
        // the data, so that pass expects one record ended only by the end of input.
        for (size_t at = 0; at < data.size();) {
            size_t hit = data.find(s, at);
            size_t end = hit == std::string::npos ? data.size() : hit + s.size();
            want.push_back(data.substr(at, end - at));
            at = end;
        }
        for (const char *spec : stacks) {
            set_rs(Tarq_newSVpv(sep, 0));
            EXPECT_EQ(want, records(data, spec)) << sep << " via " << (spec ? spec : "buffer");
        }
    }
    set_rs(Tarq_newSV(0));
    for (const char *spec : stacks)
        EXPECT_EQ(Records{data}, records(data, spec)) << "slurp via " << (spec ? spec : "buffer");
}

TEST_F(SvGets, AppendKeepsTheFrontAndReportsEndOfInput)
{
    const std::string p = dir + "/in";
    tq_spit(p, "one\ntwo\n");
    for (const char *spec : stacks) {
        SV *name = Tarq_newSVpvn(p.c_str(), p.size());
        TarqIO *f = TarqIO_openn(spec, "r", -1, 0, 0, nullptr, 1, &name);
        SvREFCNT_dec(name);
        ASSERT_NE(f, nullptr);
        SV *sv = Tarq_newSViv(12345);
        const char *got = nullptr;
        EXPECT_EQ(0, tq_catch([&] { got = Tarq_sv_gets(sv, f, 0); }));
        EXPECT_STREQ("one\n", got);
        EXPECT_TRUE(SvPOK(sv) && !SvIOK(sv)) << "only the string is valid";
        // Offset 2 keeps "on" from "one\n" and puts the next record after it.
        EXPECT_EQ(0, tq_catch([&] { got = Tarq_sv_gets(sv, f, 2); }));
        EXPECT_STREQ("ontwo\n", got);
        // got still holds the previous pointer here, so the null seen below must come from this
        // call. The value is cut back from six bytes to the two kept ones.
        EXPECT_EQ(0, tq_catch([&] { got = Tarq_sv_gets(sv, f, 2); }));
        EXPECT_EQ(nullptr, got) << "nothing more";
        EXPECT_EQ(2u, SvCUR(sv));
        SvREFCNT_dec(sv);
        Tarq_TarqIO_close(f);
    }
}

TEST_F(SvGets, SeparatorChoice)
{
    // While compiling, lines are read whatever $/ holds.
    set_rs(Tarq_newSV(0));
    COP *const saved = TQ_curcop;
    // With $/ undefined the file would come back as one record "a\nb"; pointing at TQ_compiling
    // gives two. The check is an EXPECT, so a mismatch still reaches the line that restores
    // TQ_curcop.
    TQ_curcop = &TQ_compiling;
    EXPECT_EQ((Records{"a\n", "b"}), records("a\nb", nullptr));
    TQ_curcop = saved;
    // A UTF-8 separator with a character above 0xFF cannot match bytes.
    SV *wide = Tarq_newSVpvn("\xc4\x80", 2);
    SvUTF8_on(wide);
    set_rs(wide);
    const std::string p = dir + "/in";
    tq_spit(p, "abc");
    SV *name = Tarq_newSVpvn(p.c_str(), p.size());
    TarqIO *f = TarqIO_openn(nullptr, "r", -1, 0, 0, nullptr, 1, &name);
    SvREFCNT_dec(name);
    ASSERT_NE(f, nullptr);
    SV *sv = Tarq_newSV(0);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([&] { Tarq_sv_gets(sv, f, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Wide character in $/"));
    // One that downgrades to bytes is used as bytes.
    SV *e_acute = Tarq_newSVpvn("\xc3\xa9", 2);
    SvUTF8_on(e_acute);
    set_rs(e_acute);
    // The separator's two UTF-8 bytes become the single byte E9. The literal is split because
    // "\xe9b" would be read as one longer hex escape.
    EXPECT_EQ((Records{"a\xe9", "b"}), records("a\xe9" "b", ":unix"));
    SvREFCNT_dec(sv);
    Tarq_TarqIO_close(f);
}

} // namespace
