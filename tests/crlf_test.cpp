// The crlf layer: line-end translation on reading and writing, pairs and
// lone CRs at buffer boundaries, one layer per stack, binary mode, push
// back, and writing after reading on a read-write handle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tarq/tarq.h"
#include "tq_test.h"

namespace {

// Stores raw bytes in a file with spit, opens it with a crlf layer on top of the stack, and
// compares what the layer hands over with the stored bytes, or the reverse for writes. Each test
// works in a directory of its own, made in SetUp and removed in TearDown. Written data can wait in
// the layer's buffer, so tests close the handle before slurp, except where the flushing itself is
// checked. Lengths near 4095 put a CR or a pair at the end of a 4096-byte buffer.
class CrlfTest : public TqTest {
protected:
    std::string dir;

    void SetUp() override
    {
        TqTest::SetUp();
        char tmpl[] = "/tmp/crlf_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        (void)Tarq_TarqIO_stdout();
    }

    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        TqTest::TearDown();
    }

    std::string path(const char *name) const { return dir + "/" + name; }

    static void spit(const std::string &p, const std::string &data) { tq_spit(p, data); }
    static std::string slurp(const std::string &p) { return tq_slurp(p); }

    // The name is released as soon as the open returns, so the handle is all the caller has to
    // close.
    static TarqIO *open(const std::string &p, const char *mode, const char *spec = ":crlf")
    {
        SV *name = Tarq_newSVpv(p.c_str(), 0);
        TarqIO *f = TarqIO_openn(spec, mode, -1, 0, 0, nullptr, 1, &name);
        SvREFCNT_dec(name);
        return f;
    }

    // Reads everything in chunks of the given size.
    static std::string readall(TarqIO *f, size_t chunk = 777)
    {
        std::string s;
        // chunk must not exceed this buffer; the largest one used is 4096.
        char buf[4096];
        SSize_t n;
        // An error ends the loop just as the end of the data does, so it shows up as a string that
        // is too short.
        while ((n = Tarq_TarqIO_read(f, buf, chunk)) > 0)
            s.append(buf, (size_t)n);
        return s;
    }
};

std::string stack_of(TarqIO *f)
{
    std::string s;
    // Goes from the top layer down, so a crlf layer pushed on the default stack gives
    // "crlf,tarqio,unix".
    for (TarqIO *l = f; TarqIOValid(l); l = TarqIONext(l)) {
        if (!s.empty())
            s += ",";
        s += (*l)->table->name;
    }
    return s;
}

TEST_F(CrlfTest, ReadingTranslatesPairsOnly)
{
    const std::string big(4095, 'a');
    const struct {
        std::string file, read;
    } cases[] = {
        {"x\r\ny", "x\ny"},
        {"x\rz", "x\rz"},
        {"\r\r\n", "\r\n"},
        {"ab\r", "ab\r"}, // a CR at the end of the data stays
        {"\r", "\r"},
        {"\r\n\r\n", "\n\n"},
        {big + "\r\nb", big + "\nb"}, // the pair straddles the buffer end
        {big + "\rz", big + "\rz"},
        {big + "\r", big + "\r"},
        {"q" + big + "\r\n", "q" + big + "\n"},
    };
    std::string p = path("r");
    for (const auto &c : cases) {
        for (size_t chunk : {1, 2, 777, 4096}) {
            spit(p, c.file);
            TarqIO *f = open(p, "r");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(readall(f, chunk), c.read) << c.file.size() << " bytes, chunk " << chunk;
            Tarq_TarqIO_close(f);
        }
    }
}

TEST_F(CrlfTest, TellAfterAPairAtTheBufferEnd)
{
    std::string p = path("t");
    spit(p, std::string(4095, 'a') + "\r\nbc");
    TarqIO *f = open(p, "r");
    ASSERT_NE(f, nullptr);
    std::string buf(4095, '\0');
    ASSERT_EQ(Tarq_TarqIO_read(f, buf.data(), 4095), 4095);
    char c = 0;
    ASSERT_EQ(Tarq_TarqIO_read(f, &c, 1), 1);
    EXPECT_EQ('\n', c);
    // Positions count stored bytes: 4095 letters and both bytes of the pair make 4097, though only
    // 4096 characters were read.
    EXPECT_EQ(4097, Tarq_TarqIO_tell(f));
    EXPECT_EQ(readall(f), "bc");
    Tarq_TarqIO_close(f);
}

TEST_F(CrlfTest, WritingStoresPairs)
{
    std::string p = path("w");
    TarqIO *f = open(p, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(3, Tarq_TarqIO_write(f, "x\ny", 3));
    // One byte of room left when an LF comes: the pair goes whole into the
    // next buffer.
    std::string many = "a" + std::string(5000, '\n');
    // The first write left 4 stored bytes and the "a" makes 5, so after 2045 pairs 4095 of the
    // 4096 bytes are used. The count returned is the caller's bytes, without the added CRs.
    EXPECT_EQ((SSize_t)many.size(), Tarq_TarqIO_write(f, many.data(), many.size()));
    Tarq_TarqIO_close(f);
    std::string want = "x\r\nya";
    for (int i = 0; i < 5000; i++)
        want += "\r\n";
    EXPECT_EQ(want, slurp(p));

    // Read back through the layer it comes out as written.
    f = open(p, "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ("x\ny" + many, readall(f));
    Tarq_TarqIO_close(f);
}

TEST_F(CrlfTest, LineBufferedWritesPassLinesAtOnce)
{
    std::string p = path("l");
    TarqIO *f = open(p, "w");
    ASSERT_NE(f, nullptr);
    Tarq_TarqIO_setlinebuf(f);
    EXPECT_EQ(9, Tarq_TarqIO_write(f, "line\nrest", 9));
    // Read while the handle is still open: the finished line has been passed on, and "rest" waits
    // for the close.
    EXPECT_EQ("line\r\n", slurp(p));
    Tarq_TarqIO_close(f);
    EXPECT_EQ("line\r\nrest", slurp(p));
}

TEST_F(CrlfTest, OneLayerPerStackAndBinaryMode)
{
    std::string p = path("s");
    spit(p, "a\r\nb");
    TarqIO *f = open(p, "r"); // on top of the default stack
    ASSERT_NE(f, nullptr);
    EXPECT_EQ("crlf,tarqio,unix", stack_of(f));
    EXPECT_EQ(0, TarqIO_apply_layers(f, "r", ":crlf"));
    EXPECT_EQ("crlf,tarqio,unix", stack_of(f));
    EXPECT_TRUE((*f)->flags & TARQIO_F_CRLF);
    EXPECT_EQ(0, TarqIO_apply_layers(f, "r", ":raw"));
    EXPECT_EQ("tarqio,unix", stack_of(f));
    EXPECT_EQ("a\r\nb", readall(f));
    Tarq_TarqIO_close(f);

    // Without translation the layer is a plain buffer and stays.
    f = open(p, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE((*f)->flags & TARQIO_F_CRLF);
    EXPECT_EQ("a\r\nb", readall(f));
    // The layer was opened without its translation flag, so there is nothing for :raw to take
    // away.
    EXPECT_EQ(0, TarqIO_apply_layers(f, "r", ":raw"));
    EXPECT_EQ("crlf,tarqio,unix", stack_of(f));
    Tarq_TarqIO_close(f);
}

TEST_F(CrlfTest, PushBackStoresPairs)
{
    std::string p = path("u");
    spit(p, "\r\nxyz");
    TarqIO *f = open(p, "r");
    ASSERT_NE(f, nullptr);
    char buf[2];
    ASSERT_EQ(2, Tarq_TarqIO_read(f, buf, 2));
    EXPECT_EQ("\nx", std::string(buf, 2));
    EXPECT_EQ(2, Tarq_TarqIO_unread(f, "\nx", 2));
    // The two characters pushed back stand for three stored bytes, and the buffer must hold those
    // three again.
    EXPECT_EQ(0, memcmp(Tarq_TarqIO_get_ptr(f), "\r\nx", 3));
    EXPECT_EQ("\nxyz", readall(f, 1));
    Tarq_TarqIO_close(f);
}

TEST_F(CrlfTest, WriteAfterReadLandsAtTheLogicalPosition)
{
    std::string p = path("rw");
    spit(p, "ab\r\ncd\r\nef");
    TarqIO *f = open(p, "r+");
    ASSERT_NE(f, nullptr);
    char buf[3];
    ASSERT_EQ(3, Tarq_TarqIO_read(f, buf, 3));
    EXPECT_EQ("ab\n", std::string(buf, 3));
    EXPECT_EQ(2, Tarq_TarqIO_write(f, "X\n", 2));
    Tarq_TarqIO_close(f);
    // Three characters read are four stored bytes, so the write starts at offset 4. Its three
    // bytes replace "cd\r" and leave the old LF in front of "ef".
    EXPECT_EQ("ab\r\nX\r\n\nef", slurp(p));
}

} // namespace
