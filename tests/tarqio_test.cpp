// Layered I/O: handles, layer stacks, specifications, buffering, the unix,
// stdio and mmap layers and the standard-I/O-style functions, on temporary
// files and pipes.  Code that can die runs inside a jump frame (dies_with).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tarq/tarq.h"
#include "tq_test.h"

namespace {

// A fresh directory per test for the files it makes.
class TarqIOTest : public TqTest {
protected:
    std::string dir;

    void SetUp() override
    {
        TqTest::SetUp();
        char tmpl[] = "/tmp/tarqio_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        if (TQ_mmap_page_size == 0) // as interpreter construction does
            TQ_mmap_page_size = sysconf(_SC_PAGESIZE);
        (void)Tarq_TarqIO_stdout(); // the standard handles occupy slots 1 to 3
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

    // Opens through the default stack (or a specification) by name.
    static TarqIO *open(const std::string &p, const char *mode, const char *spec = nullptr)
    {
        SV *name = Tarq_newSVpv(p.c_str(), 0);
        TarqIO *f = TarqIO_openn(spec, mode, -1, 0, 0, nullptr, 1, &name);
        SvREFCNT_dec(name);
        return f;
    }

    static std::string readall(TarqIO *f)
    {
        std::string s;
        char buf[777];
        SSize_t n;
        while ((n = Tarq_TarqIO_read(f, buf, sizeof buf)) > 0)
            s.append(buf, (size_t)n);
        return s;
    }
};

// The layer names of a handle's stack, top first.
std::string stack_of(TarqIO *f)
{
    std::string s;
    for (TarqIO *l = f; TarqIOValid(l); l = TarqIONext(l)) {
        if (!s.empty())
            s += ",";
        s += (*l)->table->name;
    }
    return s;
}

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = (char)('a' + (i * 7 + i / 26) % 26);
    return s;
}

bool fd_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Runs fn inside a jump frame and returns what it wrote to standard error
// when it died, or "(lived)".
template <class F> std::string dies_with(F fn)
{
    std::string err;
    int code = tq_catch_stderr(fn, &err);
    return code ? err : "(lived)";
}

TEST_F(TarqIOTest, OpenWriteReadSeekClose)
{
    std::string p = path("a");
    TarqIO *f = open(p, "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    std::string data = pattern(9000);
    EXPECT_EQ(Tarq_TarqIO_write(f, data.data(), data.size()), 9000);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 9000);
    EXPECT_EQ(Tarq_TarqIO_close(f), 0);
    EXPECT_FALSE(TarqIOValid(f)); // the slot is free again
    EXPECT_EQ(slurp(p), data);

    f = open(p, "r+");
    ASSERT_NE(f, nullptr);
    char buf[10];
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), data.substr(0, 10));
    ASSERT_EQ(Tarq_TarqIO_seek(f, 5000, SEEK_SET), 0);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 5000);
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), data.substr(5000, 10));
    ASSERT_EQ(Tarq_TarqIO_seek(f, -20, SEEK_CUR), 0);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 4990);
    // A write after reading lands at the logical position.
    EXPECT_EQ(Tarq_TarqIO_write(f, "XYZ", 3), 3);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 4993);
    EXPECT_EQ(readall(f), data.substr(4993));
    EXPECT_NE(Tarq_TarqIO_eof(f), 0);
    EXPECT_EQ(Tarq_TarqIO_close(f), 0);
    data.replace(4990, 3, "XYZ");
    EXPECT_EQ(slurp(p), data);

    EXPECT_EQ(open(path("missing"), "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    // By path name, and reopened on another file with the same stack.
    f = TarqIO_open(p.c_str(), "r");
    ASSERT_NE(f, nullptr);
    spit(path("other"), "other");
    EXPECT_EQ(TarqIO_reopen(path("other").c_str(), "r", f), f);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    EXPECT_EQ(readall(f), "other");
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, ModesOfTheUnixLayer)
{
    std::string p = path("m");
    spit(p, "0123456789");
    mode_t old = umask(022);
    TarqIO *f = open(path("new"), "w");
    umask(old);
    ASSERT_NE(f, nullptr);
    struct stat st;
    ASSERT_EQ(stat(path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    Tarq_TarqIO_close(f);

    f = open(p, "a");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 10); // "a" positions at the end
    EXPECT_EQ(Tarq_TarqIO_write(f, "ab", 2), 2);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 12); // flushes pending output first
    Tarq_TarqIO_close(f);
    EXPECT_EQ(slurp(p), "0123456789ab");

    f = open(p, "w");
    Tarq_TarqIO_close(f);
    EXPECT_EQ(slurp(p), ""); // "w" truncates

    struct {
        const char *mode;
        int flags;
    } const cases[] = {
        {"r", O_RDONLY},
        {"r+", O_RDWR},
        {"w", O_WRONLY | O_CREAT | O_TRUNC},
        {"w+", O_RDWR | O_CREAT | O_TRUNC},
        {"a", O_WRONLY | O_CREAT | O_APPEND},
        {"a+", O_RDWR | O_CREAT | O_APPEND},
        {"rb", O_RDONLY},
        {"Iw", O_WRONLY | O_CREAT | O_TRUNC},
        {"#r+t", O_RDWR},
        {"x", -1},
        {"rx", -1},
        {"rbb", -1},
        {"r+bt", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(TarqIOUnix_oflags(c.mode), c.flags) << c.mode;
        if (c.flags == -1) {
            EXPECT_EQ(errno, EINVAL) << c.mode;
        }
    }

    errno = 0;
    EXPECT_EQ(open(p, "q"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(TarqIOTest, IntmodeToString)
{
    struct {
        int flags;
        const char *mode;
        int kind;
        int writing;
    } const cases[] = {
        {O_RDWR | O_APPEND, "a+", '+', 1}, {O_WRONLY, "w", '>', 1},  {O_RDONLY | O_APPEND, "r", '<', 0},
        {O_WRONLY | O_APPEND, "a", '>', 1}, {O_RDWR, "r+", '+', 1},
    };
    for (const auto &c : cases) {
        char buf[4];
        int writing = -1;
        EXPECT_EQ(TarqIO_intmode2str(c.flags, buf, &writing), c.kind);
        EXPECT_STREQ(buf, c.mode);
        EXPECT_EQ(writing, c.writing);
    }
}

TEST_F(TarqIOTest, WriteLargerThanTheBuffer)
{
    std::string p = path("big");
    TarqIO *f = open(p, "w");
    ASSERT_NE(f, nullptr);
    std::string data = pattern(10000);
    EXPECT_EQ(Tarq_TarqIO_write(f, data.data(), data.size()), 10000);
    // Two buffer-full flushes went down; the rest waits in the buffer.
    EXPECT_EQ(slurp(p).size(), 8192u);
    EXPECT_EQ(Tarq_TarqIO_get_bufsiz(f), 0);
    EXPECT_EQ(Tarq_TarqIO_flush(f), 0);
    EXPECT_EQ(slurp(p), data);
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, LineBufferedOutputFlushesAtNewline)
{
    std::string p = path("lb");
    TarqIO *f = open(p, "w");
    ASSERT_NE(f, nullptr);
    Tarq_TarqIO_setlinebuf(f);
    EXPECT_EQ(Tarq_TarqIO_write(f, "xy\nzw", 5), 5);
    EXPECT_EQ(slurp(p), "xy\n");
    EXPECT_EQ(Tarq_TarqIO_write(f, "abc", 3), 3);
    EXPECT_EQ(slurp(p), "xy\n");
    EXPECT_EQ(Tarq_TarqIO_write(f, "1\n2\n3", 5), 5);
    EXPECT_EQ(slurp(p), "xy\nzwabc1\n2\n");
    Tarq_TarqIO_close(f);
    EXPECT_EQ(slurp(p), "xy\nzwabc1\n2\n3");
}

TEST_F(TarqIOTest, StandardStreams)
{
    TarqIO *in = Tarq_TarqIO_stdin(), *out = Tarq_TarqIO_stdout(), *err = Tarq_TarqIO_stderr();
    EXPECT_EQ(in, &TQ_tarqio[1]);
    EXPECT_EQ(out, &TQ_tarqio[2]);
    EXPECT_EQ(err, &TQ_tarqio[3]);
    EXPECT_EQ(Tarq_TarqIO_fileno(in), 0);
    EXPECT_EQ(Tarq_TarqIO_fileno(out), 1);
    EXPECT_EQ(Tarq_TarqIO_fileno(err), 2);
    EXPECT_TRUE((*in)->flags & TARQIO_F_CANREAD);
    EXPECT_TRUE((*out)->flags & TARQIO_F_CANWRITE);
    EXPECT_TRUE((*err)->flags & TARQIO_F_UNBUF); // standard error starts unbuffered
    EXPECT_FALSE((*out)->flags & TARQIO_F_UNBUF);
}

TEST_F(TarqIOTest, UnreadComesBackInOrder)
{
    std::string p = path("u");
    std::string data = pattern(20000);
    spit(p, data);
    TarqIO *f = open(p, "r");
    ASSERT_NE(f, nullptr);
    char buf[100];
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 100), 100);

    // Pushing back the byte just read costs no copy and no new layer.
    STDCHAR *ptr = Tarq_TarqIO_get_ptr(f);
    EXPECT_EQ(Tarq_TarqIO_unread(f, buf + 99, 1), 1);
    EXPECT_EQ(Tarq_TarqIO_get_ptr(f), ptr - 1);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    ASSERT_EQ(Tarq_TarqIO_read(f, buf + 99, 1), 1);

    // 5000 bytes onto a buffer that consumed 100: the last 100 stay in the
    // buffer, the first 4900 go into pending layers (4096 bytes each, the
    // first bytes on top), and reading gives all 5000 in order.
    std::string back = pattern(5000);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(Tarq_TarqIO_unread(f, back.data(), back.size()), 5000);
    EXPECT_EQ(stack_of(f), "pending,pending,tarqio,unix");
    EXPECT_TRUE((*f)->flags & TARQIO_F_FASTGETS);
    // A write with pushed-back bytes present takes nothing.
    EXPECT_EQ(Tarq_TarqIO_write(f, "x", 1), 0);
    std::string got(5000, '\0');
    ASSERT_EQ(Tarq_TarqIO_read(f, got.data(), 5000), 5000);
    EXPECT_EQ(got, back);
    EXPECT_EQ(stack_of(f), "tarqio,unix"); // the pending layer popped itself
    EXPECT_EQ(readall(f), data.substr(100));

    // A seek discards pushed-back bytes.
    ASSERT_EQ(Tarq_TarqIO_seek(f, 10, SEEK_SET), 0);
    EXPECT_EQ(Tarq_TarqIO_unread(f, back.data(), 4500), 4500);
    EXPECT_EQ(stack_of(f), "pending,tarqio,unix");
    ASSERT_EQ(Tarq_TarqIO_seek(f, 20, SEEK_SET), 0);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), data.substr(20, 5));

    // A read larger than the pending bytes continues below.
    EXPECT_EQ(Tarq_TarqIO_unread(f, "PQ", 2), 2);
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 6), 6);
    EXPECT_EQ(std::string(buf, 6), "PQ" + data.substr(25, 4));
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, StandardStyleFunctions)
{
    std::string p = path("s");
    spit(p, std::string("A\xff" "BCDEFGH", 9));
    TarqIO *f = open(p, "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(TarqIO_getc(f), 'A');
    EXPECT_EQ(TarqIO_getc(f), 255); // not -1
    EXPECT_EQ(TarqIO_ungetc(f, -1), -1);
    EXPECT_EQ(TarqIO_ungetc(f, 'z'), 'z');
    EXPECT_EQ(TarqIO_getc(f), 'z');

    SV *pos = Tarq_newSV(0);
    EXPECT_EQ(TarqIO_getpos(f, pos), 0);
    EXPECT_EQ(TarqIO_getc(f), 'B');
    EXPECT_EQ(TarqIO_getc(f), 'C');
    EXPECT_EQ(TarqIO_setpos(f, pos), 0);
    EXPECT_EQ(TarqIO_getc(f), 'B');

    // Positions that are not 8 bytes, or undefined, are refused.
    SV *bad = Tarq_newSVpv("1234567", 7);
    errno = 0;
    EXPECT_EQ(TarqIO_setpos(f, bad), -1);
    EXPECT_EQ(errno, EINVAL);
    SV *undef = Tarq_newSV(0);
    EXPECT_EQ(TarqIO_setpos(f, undef), -1);
    EXPECT_EQ(TarqIO_getc(f), 'C'); // not moved
    TarqIO_rewind(f);
    EXPECT_EQ(TarqIO_getc(f), 'A');
    Tarq_TarqIO_close(f);
    SvREFCNT_dec(pos);
    SvREFCNT_dec(bad);
    SvREFCNT_dec(undef);

    f = open(p, "w");
    EXPECT_EQ(TarqIO_putc(f, 'q'), 1);
    EXPECT_EQ(TarqIO_puts(f, "rst"), 3);
    EXPECT_EQ(TarqIO_printf(f, "<%d:%s>", 42, "x"), 6);
    Tarq_TarqIO_close(f);
    EXPECT_EQ(slurp(p), "qrst<42:x>");
    // The slot kept after close reports EBADF.
    errno = 0;
    EXPECT_EQ(TarqIO_puts(f, "gone"), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(TarqIO_printf(f, "%s", "gone"), -1);
    EXPECT_EQ(errno, EBADF);

    char small[4];
    EXPECT_EQ(TarqIO_sprintf(small, 4, "%s", "abc"), 3);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(dies_with([&] { TarqIO_sprintf(small, 4, "%s", "abcd"); }),
              "panic: my_vsnprintf overflow in TarqIO_vsprintf\n");
}

TEST_F(TarqIOTest, TmpfileIsUnlinked)
{
    setenv("TMPDIR", dir.c_str(), 1);
    TarqIO *f = TarqIO_tmpfile();
    unsetenv("TMPDIR");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE((*f)->flags & TARQIO_F_TEMP);
    struct stat st;
    ASSERT_EQ(fstat(Tarq_TarqIO_fileno(f), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    std::string ls = "test -z \"$(ls -A '" + dir + "')\"";
    EXPECT_EQ(system(ls.c_str()), 0); // nothing left in TMPDIR
    EXPECT_EQ(Tarq_TarqIO_write(f, "temp", 4), 4);
    TarqIO_rewind(f);
    char buf[8];
    EXPECT_EQ(Tarq_TarqIO_read(f, buf, 8), 4);
    Tarq_TarqIO_close(f);

    // The undefined value as the only open argument asks for one too.
    SV *arg = &TQ_sv_undef;
    f = TarqIO_openn(":utf8", "w+", -1, 0, 0, nullptr, 1, &arg);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE((*f)->flags & TARQIO_F_TEMP);
    EXPECT_TRUE((*f)->flags & TARQIO_F_UTF8);
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, DescriptorCountsSurviveDupAndClose)
{
    std::string p = path("d");
    spit(p, "shared");
    TarqIO *f = open(p, "r");
    ASSERT_NE(f, nullptr);
    int fd = Tarq_TarqIO_fileno(f);
    EXPECT_EQ(TQ_tarqio_fd_refcnt[fd], 1);
    TarqIO *g = TarqIO_fdupopen(f, nullptr, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(stack_of(g), "tarqio,unix");
    EXPECT_EQ(Tarq_TarqIO_fileno(g), fd);
    EXPECT_EQ(TQ_tarqio_fd_refcnt[fd], 2);
    EXPECT_EQ(Tarq_TarqIO_close(f), 0);
    EXPECT_TRUE(fd_open(fd));
    EXPECT_EQ(readall(g), "shared");
    EXPECT_EQ(Tarq_TarqIO_close(g), 0);
    EXPECT_FALSE(fd_open(fd));
    EXPECT_EQ(TQ_tarqio_fd_refcnt[fd], 0);

    // With TARQIO_DUP_DESCRIPTOR the copy has a descriptor of its own.
    f = open(p, "r");
    g = TarqIO_fdupopen(f, nullptr, TARQIO_DUP_DESCRIPTOR);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(Tarq_TarqIO_fileno(g), Tarq_TarqIO_fileno(f));
    Tarq_TarqIO_close(f);
    Tarq_TarqIO_close(g);

    // Two handles sharing a descriptor opened by number.
    int raw = ::open(p.c_str(), O_RDONLY);
    ASSERT_GE(raw, 0);
    f = TarqIO_fdopen(raw, "r");
    g = TarqIO_fdopen(raw, "r");
    EXPECT_EQ(TQ_tarqio_fd_refcnt[raw], 2);
    Tarq_TarqIO_close(f);
    EXPECT_TRUE(fd_open(raw));
    Tarq_TarqIO_close(g);
    EXPECT_FALSE(fd_open(raw));

    errno = 0;
    EXPECT_EQ(TarqIO_fdupopen(f, nullptr, 0), nullptr);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(TarqIOTest, DescriptorCountArrayGrowsBySixteen)
{
    int size = TQ_tarqio_fd_refcnt_size;
    int fd = size + 100;
    fd = (fd & ~15) + 15; // the last slot of a group of 16
    TarqIOUnix_refcnt_inc(fd);
    EXPECT_EQ(TQ_tarqio_fd_refcnt_size, fd + 1);
    TarqIOUnix_refcnt_inc(fd + 1);
    EXPECT_EQ(TQ_tarqio_fd_refcnt_size, fd + 17);
    EXPECT_EQ(TarqIOUnix_refcnt_dec(fd + 1), 0);
    EXPECT_EQ(TarqIOUnix_refcnt_dec(fd), 0);

    int end = TQ_tarqio_fd_refcnt_size;
    EXPECT_EQ(dies_with([] { TarqIOUnix_refcnt_inc(-1); }), "refcnt_inc: fd -1 < 0\n");
    EXPECT_EQ(dies_with([] { TarqIOUnix_refcnt_dec(-1); }), "refcnt_dec: fd -1 < 0\n");
    EXPECT_EQ(dies_with([&] { TarqIOUnix_refcnt_dec(fd); }),
              "refcnt_dec: fd " + std::to_string(fd) + ": 0 <= 0\n");
    EXPECT_EQ(dies_with([&] { TarqIOUnix_refcnt_dec(end); }),
              "refcnt_dec: fd " + std::to_string(end) + " >= refcnt_size " + std::to_string(end) + "\n");
}

// The handler of the interrupt test: marks the signal pending, as the
// interpreter's own handler does.
volatile sig_atomic_t S_alarms = 0;
void S_on_alarm(int)
{
    S_alarms = S_alarms + 1;
    TQ_sig_pending = 1;
}

TEST_F(TarqIOTest, InterruptedReadIsRetried)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        usleep(300000);
        ssize_t w = write(fds[1], "late", 4);
        _exit(w == 4 ? 0 : 1);
    }
    close(fds[1]);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = S_on_alarm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: read(2) fails with EINTR
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    struct itimerval it = {};
    it.it_value.tv_usec = 50000;
    S_alarms = 0;
    setitimer(ITIMER_REAL, &it, nullptr);

    TarqIO *f = TarqIO_fdopen(fds[0], "r");
    ASSERT_NE(f, nullptr);
    char buf[16];
    errno = 0;
    SSize_t n = Tarq_TarqIO_read(f, buf, sizeof buf);
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "late");
    EXPECT_EQ(S_alarms, 1);
    EXPECT_EQ(TQ_sig_pending, 0); // dispatched between the tries
    Tarq_TarqIO_close(f);
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(TarqIOTest, ReadAheadOnAPipeSurvivesAFlush)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "abcdef", 6), 6);
    close(fds[1]);
    TarqIO *f = TarqIO_fdopen(fds[0], "r");
    char buf[8];
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 2), 2);
    EXPECT_EQ(Tarq_TarqIO_flush(f), 0); // the pipe cannot seek: data kept
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 8), 4);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, EndOfFileIsStickyUntilCleared)
{
    std::string p = path("e");
    spit(p, "one");
    TarqIO *f = open(p, "r");
    EXPECT_EQ(readall(f), "one");
    int w = ::open(p.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(write(w, "two", 3), 3);
    close(w);
    char buf[8];
    EXPECT_EQ(Tarq_TarqIO_read(f, buf, 8), 0);
    EXPECT_NE(Tarq_TarqIO_eof(f), 0);
    Tarq_TarqIO_clearerr(f);
    EXPECT_EQ(Tarq_TarqIO_eof(f), 0);
    EXPECT_EQ(readall(f), "two");
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, InvalidHandles)
{
    TarqIO *f = TarqIO_allocate();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(*f, nullptr);
    char c;
    errno = 0;
    EXPECT_EQ(Tarq_TarqIO_read(f, &c, 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(Tarq_TarqIO_eof(f), -1);
    EXPECT_EQ(TarqIOBase_eof(f), 1);
    EXPECT_EQ(TarqIOBase_error(f), 1);
    errno = 0;
    EXPECT_EQ(Tarq_TarqIO_flush(f), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(Tarq_TarqIO_close(f), -1);
    EXPECT_EQ(Tarq_TarqIO_close(nullptr), -1);
    EXPECT_FALSE(TarqIO_fast_gets(f));
    EXPECT_EQ(TarqIO_isutf8(f), -1);
    char mode[8];
    EXPECT_STREQ(TarqIO_modestr(f, mode), "");
}

TEST_F(TarqIOTest, HandleTableBlocks)
{
    std::vector<TarqIO *> opened;
    int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    // Fill the first block; the next handle is slot 1 of a second block.
    for (;;) {
        TarqIO *f = TarqIO_fdopen(null, "r");
        ASSERT_NE(f, nullptr);
        opened.push_back(f);
        if (f == &TQ_tarqio[63])
            break;
        ASSERT_LT(f, &TQ_tarqio[63]);
    }
    TarqIO *second = TarqIO_fdopen(null, "r");
    ASSERT_NE(second, nullptr);
    TarqIO *block2 = reinterpret_cast<TarqIO *>(TQ_tarqio[0]);
    ASSERT_NE(block2, nullptr);
    EXPECT_EQ(second, &block2[1]);
    // A closed slot of the first block is handed out again.
    TarqIO *victim = opened[opened.size() / 2];
    Tarq_TarqIO_close(victim);
    EXPECT_EQ(TarqIO_allocate(), victim);
    for (TarqIO *f : opened)
        if (f != victim)
            Tarq_TarqIO_close(f);
    Tarq_TarqIO_close(second);
}

TEST_F(TarqIOTest, PushAndPop)
{
    std::string p = path("pp");
    spit(p, "data");
    TarqIO *f = open(p, "r");
    EXPECT_EQ(TarqIO_push(f, &TarqIO_tarqio, "r", nullptr), f);
    EXPECT_EQ(stack_of(f), "tarqio,tarqio,unix");
    char buf[8];
    EXPECT_EQ(Tarq_TarqIO_read(f, buf, 8), 4); // reads through both buffers
    TarqIO_pop(f);
    EXPECT_EQ(stack_of(f), "tarqio,unix");

    // A table of another layout, or a record smaller than the head, dies.
    TarqIO_funcs wrong = TarqIO_tarqio;
    wrong.table_size = sizeof(TarqIO_funcs) - sizeof(void *);
    EXPECT_NE(dies_with([&] { TarqIO_push(f, &wrong, "r", nullptr); }).find("Layer does not match this tarq"),
              std::string::npos);
    TarqIO_funcs tiny = TarqIO_tarqio;
    tiny.instance_size = sizeof(TarqIOBase) - 1;
    EXPECT_NE(dies_with([&] { TarqIO_push(f, &tiny, "r", nullptr); }).find("Layer does not match this tarq"),
              std::string::npos);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    EXPECT_EQ(TarqIO_push(nullptr, &TarqIO_tarqio, "r", nullptr), nullptr);

    // A refusing pushed leaves the stack as it was.
    TarqIO_funcs refuse = TarqIO_tarqio;
    refuse.pushed = [](TarqIO *, const char *, SV *, TarqIO_funcs *) -> IV { return -1; };
    EXPECT_EQ(TarqIO_push(f, &refuse, "r", nullptr), nullptr);
    EXPECT_EQ(stack_of(f), "tarqio,unix");

    // A bad mode letter refuses the push.
    EXPECT_EQ(TarqIO_push(f, &TarqIO_tarqio, "rq", nullptr), nullptr);
    EXPECT_EQ(stack_of(f), "tarqio,unix");

    // ":pop" on a single layer empties the slot without closing the
    // descriptor.
    int fd = Tarq_TarqIO_fileno(f);
    TarqIO_pop(f);
    EXPECT_EQ(TarqIO_apply_layers(f, nullptr, ":pop"), 0);
    EXPECT_EQ(*f, nullptr);
    EXPECT_TRUE(fd_open(fd));
    EXPECT_EQ(TarqIOUnix_refcnt_dec(fd), 0);
    close(fd);
}

TEST_F(TarqIOTest, GetLayers)
{
    std::string p = path("gl");
    spit(p, "x");
    TarqIO *f = open(p, "r", ":utf8");
    AV *av = TarqIO_get_layers(f);
    ASSERT_EQ(AvFILLp(av), 5);
    EXPECT_STREQ(SvPV_nolen(AvARRAY(av)[0]), "tarqio");
    EXPECT_FALSE(SvOK(AvARRAY(av)[1]));
    EXPECT_TRUE(SvIVX(AvARRAY(av)[2]) & TARQIO_F_UTF8);
    EXPECT_STREQ(SvPV_nolen(AvARRAY(av)[3]), "unix");
    SvREFCNT_dec((SV *)av);
    Tarq_TarqIO_close(f);
    av = TarqIO_get_layers(f);
    EXPECT_EQ(AvFILLp(av), -1);
    SvREFCNT_dec((SV *)av);
}

// A pseudo-layer "via" that accepts an argument, so that argument parsing
// can be seen.
TarqIO_funcs S_via = [] {
    TarqIO_funcs t = TarqIO_utf8;
    t.name = "via";
    t.kind = TARQIO_K_PSEUDO;
    return t;
}();

TEST_F(TarqIOTest, ParseLayerSpecifications)
{
    (void)TarqIO_default_layers();
    static bool defined = false;
    if (!defined) {
        TarqIO_define_layer(&S_via);
        defined = true;
    }
    struct Case {
        const char *spec;
        int result;
        std::vector<std::string> names; // name, or name=argument
    };
    const Case cases[] = {
        {":raw :utf8", 0, {"raw", "utf8"}},
        {"raw utf8", 0, {"raw", "utf8"}},
        {":raw:utf8", 0, {"raw", "utf8"}},
        {"::raw::", 0, {"raw"}},
        {" \t\n\f\r:bytes", 0, {"bytes"}},
        {"", 0, {}},
        {":via(UTF-8)", 0, {"via=UTF-8"}},
        {":via(X(Y)Z)", 0, {"via=X(Y)Z"}},
        {":via(X\\)Y)", 0, {"via=X\\)Y"}},
        {":via()utf8", 0, {"via=", "utf8"}},
        {":raw,utf8", -1, {"raw"}},
        {":raw\vutf8", -1, {"raw"}},
        {":9x", -1, {}},
        {":'x'", -1, {}},
        {":via(XY", -1, {}},
        {":via(X\\", -1, {}},
        {":via((X)", -1, {}},
        {":nosuchlayer", -1, {}},
        {":tarq", -1, {}},
        {"(", -1, {}},
        {":", 0, {}},
    };
    for (const Case &c : cases) {
        TarqIO_list *list = TarqIO_list_alloc();
        errno = 0;
        EXPECT_EQ(TarqIO_parse_layers(list, c.spec), c.result) << c.spec;
        std::vector<std::string> got;
        for (I32 i = 0; i < list->count; i++) {
            std::string s = list->entries[i].funcs->name;
            SV *arg = list->entries[i].arg;
            if (SvOK(arg))
                s += "=" + std::string(SvPV_nolen(arg));
            got.push_back(s);
        }
        EXPECT_EQ(got, c.names) << c.spec;
        TarqIO_list_free(list);
    }
    EXPECT_EQ(TarqIO_find_layer("tarq", 4, 0), nullptr);
    EXPECT_EQ(TarqIO_find_layer("tarqio", 0, 0), &TarqIO_tarqio);
    EXPECT_EQ(TarqIO_find_layer("tarqio", 4, 1), nullptr);

    // A failed parse opens nothing.
    EXPECT_EQ(open(path("x"), "w", ":raw,utf8"), nullptr);
    EXPECT_EQ(open(path("x"), "w", ":via(open"), nullptr);
}

TEST_F(TarqIOTest, SpecificationsDecideTheStack)
{
    std::string p = path("st");
    spit(p, "data");
    struct {
        const char *spec;
        const char *stack;
        bool utf8;
    } const cases[] = {
        {nullptr, "tarqio,unix", false},
        {":raw", "unix", false},
        {":utf8", "tarqio,unix", true},
        {":raw:utf8", "unix", true},
        {":utf8:bytes", "tarqio,unix", false},
        {":utf8:pop", "unix", false},
        {":stdio", "stdio", false},
        {":raw:mmap", "mmap,unix", false},
        {":unix", "unix", false},
    };
    for (const auto &c : cases) {
        TarqIO *f = open(p, "r", c.spec);
        ASSERT_NE(f, nullptr) << (c.spec ? c.spec : "(none)");
        EXPECT_EQ(stack_of(f), c.stack) << (c.spec ? c.spec : "(none)");
        EXPECT_EQ(TarqIO_isutf8(f), c.utf8 ? 1 : 0) << (c.spec ? c.spec : "(none)");
        EXPECT_EQ(readall(f), "data") << (c.spec ? c.spec : "(none)");
        EXPECT_EQ(Tarq_TarqIO_close(f), 0);
    }

    // binmode: without a specification only untranslating layers stay,
    // without their utf8 flag.
    TarqIO *f = open(p, "r", ":utf8");
    EXPECT_TRUE(TarqIO_binmode(f, '<', O_RDONLY, nullptr));
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    EXPECT_EQ(TarqIO_isutf8(f), 0);
    EXPECT_TRUE(TarqIO_binmode(f, '<', O_RDONLY, ":utf8"));
    EXPECT_EQ(TarqIO_isutf8(f), 1);
    EXPECT_FALSE(TarqIO_binmode(f, '<', O_RDONLY, ":bogus"));
    Tarq_TarqIO_close(f);

    // A list open through a layer taking one argument dies.
    SV *args[2] = {Tarq_newSVpv(p.c_str(), 0), Tarq_newSVpv("more", 0)};
    EXPECT_NE(dies_with([&] { TarqIO_openn(nullptr, "r", -1, 0, 0, nullptr, 2, args); })
                  .find("More than one argument to open(,':tarqio')"),
              std::string::npos);
    SvREFCNT_dec(args[0]);
    SvREFCNT_dec(args[1]);

    // Reopening a handle keeps its stack and follows the new mode.
    f = open(p, "w");
    EXPECT_EQ(Tarq_TarqIO_write(f, "new", 3), 3);
    SV *name = Tarq_newSVpv(p.c_str(), 0);
    EXPECT_EQ(TarqIO_openn(nullptr, "r", -1, 0, 0, f, 1, &name), f);
    SvREFCNT_dec(name);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    EXPECT_EQ(readall(f), "new");
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, EnvironmentChangesTheDefaultStack)
{
    std::string p = path("env");
    spit(p, "via stdio");
    struct {
        const char *value;
        const char *list;
        const char *stack;
    } const cases[] = {
        {":stdio", "unix,stdio", "stdio"},
        {"", "unix,tarqio", "tarqio,unix"},
        {":raw", "unix,raw", "unix"},
        {":nosuch", "unix,tarqio", "tarqio,unix"},
    };
    for (const auto &c : cases) {
        TarqIO_cleanup();
        setenv("TARQIO", c.value, 1);
        TarqIO_list *def = TarqIO_default_layers();
        unsetenv("TARQIO");
        std::string names;
        for (I32 i = 0; i < def->count; i++)
            names += std::string(i ? "," : "") + def->entries[i].funcs->name;
        EXPECT_EQ(names, c.list) << c.value;
        TarqIO *f = open(p, "r");
        ASSERT_NE(f, nullptr) << c.value;
        EXPECT_EQ(stack_of(f), c.stack) << c.value;
        EXPECT_EQ(readall(f), "via stdio") << c.value;
        Tarq_TarqIO_close(f);
    }
    TarqIO_cleanup();
    // The standard descriptors stay open through the clean-up.
    EXPECT_TRUE(fd_open(0) && fd_open(1) && fd_open(2));
}

TEST_F(TarqIOTest, StdioLayer)
{
    std::string p = path("sd");
    spit(p, "hello world");
    // A read-only stream is wrapped with mode "r".
    FILE *fp = fopen(p.c_str(), "r");
    TarqIO *f = TarqIO_importFILE(fp, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stack_of(f), "stdio");
    char mode[8];
    EXPECT_STREQ(TarqIO_modestr(f, mode), "r");
    char buf[6];
    EXPECT_EQ(Tarq_TarqIO_read(f, buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(Tarq_TarqIO_unread(f, "J", 1), 1);
    EXPECT_EQ(TarqIO_getc(f), 'J');
    EXPECT_EQ(TarqIO_getc(f), ' ');
    // Pushing stdio onto stdio changes nothing.
    EXPECT_EQ(TarqIO_push(f, &TarqIO_stdio, "r", nullptr), f);
    EXPECT_EQ(stack_of(f), "stdio");
    Tarq_TarqIO_close(f);

    // findFILE on the default stack hands out a stream and leaves the
    // descriptor count as it was.
    f = open(p, "r");
    int fd = Tarq_TarqIO_fileno(f);
    I32 before = TQ_tarqio_fd_refcnt[fd];
    FILE *s = TarqIO_findFILE(f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(fileno(s), fd);
    EXPECT_EQ(TQ_tarqio_fd_refcnt[fd], before);
    EXPECT_EQ(stack_of(f), "stdio,tarqio,unix");
    EXPECT_EQ(TarqIO_findFILE(f), s);
    TarqIO_releaseFILE(f, s);
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    fclose(s);
    TarqIOUnix_refcnt_inc(fd); // fclose took the descriptor away below us
    Tarq_TarqIO_close(f);

    // Closing a stdio handle whose descriptor another layer uses frees the
    // stream but keeps the descriptor under its number.
    f = open(p, "r");
    fd = Tarq_TarqIO_fileno(f);
    TarqIO *g = TarqIO_openn(":stdio", "r", fd, 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(stack_of(g), "stdio");
    EXPECT_EQ(TQ_tarqio_fd_refcnt[fd], 2);
    EXPECT_EQ(Tarq_TarqIO_close(g), 0);
    EXPECT_TRUE(fd_open(fd));
    EXPECT_EQ(Tarq_TarqIO_close(f), 0);
    EXPECT_FALSE(fd_open(fd));
}

TEST_F(TarqIOTest, MmapLayer)
{
    std::string p = path("mm");
    std::string data = pattern(3 * 4096 + 123);
    spit(p, data);
    TarqIO *f = open(p, "r", ":raw:mmap");
    ASSERT_NE(f, nullptr);
    char buf[10];
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 10), 10);
    EXPECT_GT(TarqIOSelf(f, TarqIOMmap)->map_length, 0);
    EXPECT_EQ(Tarq_TarqIO_unread(f, buf + 5, 5), 5); // just read: steps back
    EXPECT_EQ(Tarq_TarqIO_unread(f, "zz", 2), 2);    // other bytes: heap buffer
    std::string rest = readall(f);
    EXPECT_EQ(rest, "zz" + data.substr(5));
    ASSERT_EQ(Tarq_TarqIO_seek(f, 5000, SEEK_SET), 0);
    EXPECT_EQ(readall(f), data.substr(5000));
    Tarq_TarqIO_close(f);

    // An empty file reports end of file at the first fill.
    spit(path("empty"), "");
    f = open(path("empty"), "r", ":raw:mmap");
    EXPECT_EQ(Tarq_TarqIO_read(f, buf, 10), 0);
    EXPECT_NE(Tarq_TarqIO_eof(f), 0);
    Tarq_TarqIO_close(f);

    // On a pipe it is an ordinary buffer.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "piped", 5), 5);
    close(fds[1]);
    f = TarqIO_openn(":raw:mmap", "r", fds[0], 0, 0, nullptr, 0, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(stack_of(f), "mmap,unix");
    EXPECT_EQ(readall(f), "piped");
    Tarq_TarqIO_close(f);

    // Writing drops the mapping and goes through a heap buffer.
    f = open(p, "r+", ":raw:mmap");
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 4), 4);
    EXPECT_EQ(Tarq_TarqIO_write(f, "WXYZ", 4), 4);
    EXPECT_EQ(Tarq_TarqIO_tell(f), 8);
    Tarq_TarqIO_close(f);
    data.replace(4, 4, "WXYZ");
    EXPECT_EQ(slurp(p), data);
}

TEST_F(TarqIOTest, DebugLogIsNotOpenedUnderTaintChecks)
{
    std::string p = path("debug.log");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A fresh decision in a child: taint checks on, log asked for.
        TQ_tarqio_debug_fd = 0;
        TQ_tainting = true;
        setenv("TARQIO_DEBUG", p.c_str(), 1);
        TarqIO_debug("line\n");
        _exit(access(p.c_str(), F_OK) == 0 ? 1 : 0);
    }
    int status;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);

    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        TQ_tarqio_debug_fd = 0;
        TQ_tainting = false;
        setenv("TARQIO_DEBUG", p.c_str(), 1);
        TarqIO_debug("hello %d\n", 7);
        _exit(0);
    }
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(slurp(p).find("hello 7\n"), std::string::npos);
}

TEST_F(TarqIOTest, ErrorsAreReported)
{
    // A name with a NUL inside opens nothing (not the file named by its
    // first part).
    std::string p = path("real");
    spit(p, "x");
    std::string withnul = p + std::string("\0.txt", 5);
    SV *name = Tarq_newSVpvn(withnul.data(), withnul.size());
    errno = 0;
    EXPECT_EQ(TarqIO_openn(nullptr, "r", -1, 0, 0, nullptr, 1, &name), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(TarqIO_openn(":stdio", "r", -1, 0, 0, nullptr, 1, &name), nullptr);
    SvREFCNT_dec(name);

    // Write errors below mark the buffering layer and fail the flush and
    // the close.
    TarqIO *f = open("/dev/full", "w");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Tarq_TarqIO_write(f, "abc", 3), 3); // accepted into the buffer
    EXPECT_EQ(Tarq_TarqIO_error(f), 0);
    EXPECT_EQ(Tarq_TarqIO_flush(f), -1);
    EXPECT_NE(Tarq_TarqIO_error(f), 0);
    Tarq_TarqIO_clearerr(f);
    EXPECT_EQ(Tarq_TarqIO_error(f), 0);
    EXPECT_EQ(Tarq_TarqIO_write(f, "abc", 3), 3);
    EXPECT_EQ(Tarq_TarqIO_close(f), -1);

    // A handle open for reading takes no bytes; one open for writing
    // delivers none.
    f = open(p, "r");
    errno = 0;
    EXPECT_EQ(Tarq_TarqIO_write(f, "abc", 3), 0);
    EXPECT_EQ(errno, 0);
    Tarq_TarqIO_close(f);
    f = open(path("w"), "w");
    char buf[4];
    EXPECT_EQ(Tarq_TarqIO_read(f, buf, 4), 0);
    EXPECT_NE(Tarq_TarqIO_error(f), 0);
    Tarq_TarqIO_close(f);

    // Positions of a pipe cannot be taken or set.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    f = TarqIO_openn(":raw", "r", fds[0], 0, 0, nullptr, 0, nullptr);
    SV *pos = Tarq_newSV(0);
    EXPECT_EQ(TarqIO_getpos(f, pos), -1);
    EXPECT_EQ(Tarq_TarqIO_seek(f, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, ESPIPE);
    SvREFCNT_dec(pos);
    Tarq_TarqIO_close(f);
    close(fds[1]);

    // A layer marked as not a regular file refuses to seek.
    f = open(p, "r", ":raw");
    (*f)->flags |= TARQIO_F_NOTREG;
    errno = 0;
    EXPECT_EQ(Tarq_TarqIO_seek(f, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, ESPIPE);
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, LineBufferedHandlesAreFlushedTogether)
{
    std::string a = path("la"), b = path("lb");
    TarqIO *fa = open(a, "w"), *fb = open(b, "w");
    Tarq_TarqIO_setlinebuf(fa);
    EXPECT_EQ(Tarq_TarqIO_write(fa, "prompt> ", 8), 8);
    EXPECT_EQ(Tarq_TarqIO_write(fb, "plain", 5), 5);
    TarqIOBase_flush_linebuf(); // as before a terminal is read
    EXPECT_EQ(slurp(a), "prompt> ");
    EXPECT_EQ(slurp(b), "");
    Tarq_TarqIO_close(fa);
    Tarq_TarqIO_close(fb);
}

// A layer that is popped before objects are destroyed.
TarqIO_funcs S_destructing = [] {
    TarqIO_funcs t = TarqIO_tarqio;
    t.name = "destructing";
    t.kind |= TARQIO_K_DESTRUCT;
    return t;
}();

TEST_F(TarqIOTest, DestructPopsDestructingLayers)
{
    std::string p = path("dl");
    TarqIO *f = open(p, "w");
    ASSERT_EQ(TarqIO_push(f, &S_destructing, "w", nullptr), f);
    EXPECT_EQ(Tarq_TarqIO_write(f, "kept", 4), 4);
    TarqIO_destruct();
    EXPECT_EQ(stack_of(f), "tarqio,unix");
    EXPECT_EQ(slurp(p), "kept"); // flushed before it was popped
    Tarq_TarqIO_close(f);
}

TEST_F(TarqIOTest, StdioPushedOntoAnOpenHandle)
{
    std::string p = path("sp");
    spit(p, "abcdef");
    TarqIO *f = open(p, "r");
    char buf[8];
    ASSERT_EQ(Tarq_TarqIO_read(f, buf, 2), 2);
    int fd = Tarq_TarqIO_fileno(f);
    EXPECT_EQ(TarqIO_apply_layers(f, "r", ":stdio"), 0);
    EXPECT_EQ(stack_of(f), "stdio,tarqio,unix");
    EXPECT_EQ(TQ_tarqio_fd_refcnt[fd], 1);
    EXPECT_EQ(readall(f), "cdef"); // the read-ahead went back below first
    EXPECT_EQ(Tarq_TarqIO_close(f), 0);
    EXPECT_FALSE(fd_open(fd));
}

TEST_F(TarqIOTest, BadSpecificationsWarnUnderW)
{
    (void)TarqIO_default_layers();
    struct {
        const char *spec;
        const char *warning;
    } const cases[] = {
        {":raw,utf8", "Invalid separator character ',' in TarqIO layer specification ,utf8"},
        {":raw'x", "Invalid separator character \"'\" in TarqIO layer specification 'x"},
        {":9x", "Invalid separator character '9' in TarqIO layer specification 9x"},
        {":crlf(XY", "Argument list not closed for TarqIO layer \"crlf(XY\""},
        {":raw:utf8((", "Argument list not closed for TarqIO layer \"utf8((\""},
        {":nosuchlayer(arg)", "Unknown TarqIO layer \"nosuchlayer\""},
        {"()", "Invalid separator character '(' in TarqIO layer specification ()"},
    };
    U8 saved = TQ_dowarn;
    for (const auto &c : cases) {
        TarqIO_list *list = TarqIO_list_alloc();
        int result = 0;
        TQ_dowarn = saved | WARN_FLAG_ON;
        std::string err;
        EXPECT_EQ(tq_catch_stderr([&] { result = TarqIO_parse_layers(list, c.spec); }, &err), 0) << c.spec;
        EXPECT_EQ(result, -1) << c.spec;
        EXPECT_NE(err.find(c.warning), std::string::npos) << c.spec << ": " << err;
        // Without -w the failure is the same, and silent.
        TQ_dowarn = saved & ~WARN_FLAG_ON;
        EXPECT_EQ(tq_catch_stderr([&] { result = TarqIO_parse_layers(list, c.spec); }, &err), 0) << c.spec;
        EXPECT_EQ(result, -1) << c.spec;
        EXPECT_EQ(err, "") << c.spec;
        TarqIO_list_free(list);
    }
    TQ_dowarn = saved;
}

TEST_F(TarqIOTest, ReferencesAsOpenArguments)
{
    (void)TarqIO_default_layers();
    // No in-memory layer is registered: a scalar reference warns (under -w)
    // and falls back to the default list; an array reference falls back
    // silently.  Either way the reference's text names no file.
    U8 saved = TQ_dowarn;
    TQ_dowarn = saved | WARN_FLAG_ON;
    SV *sref = Tarq_newRV_noinc(Tarq_newSVpv("in memory", 0));
    SV *aref = Tarq_newRV_noinc((SV *)Tarq_newAV());
    TarqIO *f = &TQ_tarqio[1];
    std::string err;
    EXPECT_EQ(tq_catch_stderr([&] { f = TarqIO_openn(nullptr, "r", -1, 0, 0, nullptr, 1, &sref); }, &err), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_NE(err.find("Unknown TarqIO layer \"scalar\""), std::string::npos) << err;
    EXPECT_EQ(tq_catch_stderr([&] { f = TarqIO_openn(nullptr, "r", -1, 0, 0, nullptr, 1, &aref); }, &err), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(err, "");
    TQ_dowarn = saved;
    SvREFCNT_dec(sref);
    SvREFCNT_dec(aref);
}

// A layer that reuses a registered name, and one without a flush.
TarqIO_funcs S_second_unix = [] {
    TarqIO_funcs t = TarqIO_tarqio;
    t.name = "unix";
    return t;
}();
TarqIO_funcs S_no_flush = [] {
    TarqIO_funcs t = TarqIO_tarqio;
    t.name = "noflush";
    t.flush = nullptr;
    return t;
}();

TEST_F(TarqIOTest, RegistryAndMissingSlots)
{
    (void)TarqIO_default_layers();
    TarqIO_define_layer(&S_second_unix);
    EXPECT_EQ(TarqIO_find_layer("unix", 4, 0), &TarqIO_unix); // the first one wins
    std::string p = path("nf");
    TarqIO *f = open(p, "w");
    ASSERT_EQ(TarqIO_push(f, &S_no_flush, "w", nullptr), f);
    EXPECT_EQ(Tarq_TarqIO_flush(f), 0);
    TarqIO_pop(f);
    Tarq_TarqIO_close(f);
    // Operations a layer lacks fail with EINVAL.
    f = open(p, "r", ":raw");
    errno = 0;
    EXPECT_EQ(Tarq_TarqIO_get_base(f), nullptr);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(Tarq_TarqIO_get_cnt(f), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(TarqIO_fast_gets(f));
    EXPECT_FALSE(TarqIO_has_cntptr(f));
    Tarq_TarqIO_close(f);
}

// Random specifications built from layer names, separators, parentheses
// and stray characters: parsing and opening either work or fail, the
// handle is usable when it opened, and no descriptor is left behind.
TEST_F(TarqIOTest, RandomSpecificationsNeverCrash)
{
    (void)TarqIO_default_layers();
    static const char *const pieces[] = {
        "raw", "utf8", "bytes", "pop", "unix", "tarqio", "stdio", "mmap", "nosuch", ":", " ", "\t",
        "(",   ")",    "\\",    ",",   "'",    "9",      "_x",    "(a)",  "((",     "))", "\v",
    };
    std::string p = path("fuzz");
    spit(p, "line one\nline two\n");
    unsigned seed = 2024;
    int opened = 0;
    for (int round = 0; round < 400; round++) {
        std::string spec;
        int n = 1 + (int)(seed % 5);
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245u + 12345u;
            spec += pieces[(seed >> 16) % (sizeof pieces / sizeof pieces[0])];
        }
        TarqIO_list *list = TarqIO_list_alloc();
        int r = TarqIO_parse_layers(list, spec.c_str());
        EXPECT_TRUE(r == 0 || r == -1) << spec;
        TarqIO_list_free(list);

        const char *mode = round % 2 ? "r+" : "r";
        TarqIO *f = open(p, mode, spec.c_str());
        if (!f)
            continue;
        opened++;
        int fd = Tarq_TarqIO_fileno(f);
        char buf[64];
        SSize_t got = Tarq_TarqIO_read(f, buf, sizeof buf);
        EXPECT_TRUE(got == -1 || (got >= 0 && got <= (SSize_t)sizeof buf)) << spec;
        (void)Tarq_TarqIO_unread(f, "ab", 2);
        (void)Tarq_TarqIO_read(f, buf, 3);
        (void)Tarq_TarqIO_seek(f, 0, SEEK_SET);
        (void)TarqIO_binmode(f, '<', 0, nullptr);
        Tarq_TarqIO_close(f);
        if (fd > 2) {
            EXPECT_FALSE(fd_open(fd)) << spec;
        }
    }
    EXPECT_GT(opened, 20);
    EXPECT_EQ(slurp(p), "line one\nline two\n");
}

// The statement's hints choose the layers of opens without a specification:
// "open<" for input when hint bit 0x40000 is set, "open>" for output with
// bit 0x80000.
TEST_F(TarqIOTest, ContextLayersFromTheStatementsHints)
{
    std::string p = path("ctx");
    spit(p, "ctx");
    SV *kin = Tarq_newSVpv("open<", 0), *vin = Tarq_newSVpv(":raw", 0);
    SV *kout = Tarq_newSVpv("open>", 0), *vout = Tarq_newSVpv(":utf8", 0);
    refcounted_he *chain = Tarq_refcounted_he_new(nullptr, kin, vin);
    chain = Tarq_refcounted_he_new(chain, kout, vout);
    COP cop{};
    cop.hints_hash = chain;
    COP *saved = TQ_curcop;
    TQ_curcop = &cop;
    struct {
        U32 hints;
        const char *mode;
        const char *stack;
        int utf8;
    } const cases[] = {
        {0, "r", "tarqio,unix", 0},
        {0x40000, "r", "unix", 0},
        {0x40000, "w", "tarqio,unix", 0},
        {0x80000, "w", "tarqio,unix", 1},
        {0x80000, "r", "tarqio,unix", 0},
        {0xC0000, "a", "tarqio,unix", 1},
    };
    for (const auto &c : cases) {
        cop.hints = c.hints;
        TarqIO *f = open(p, c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(stack_of(f), c.stack) << c.hints << c.mode;
        EXPECT_EQ(TarqIO_isutf8(f), c.utf8) << c.hints << c.mode;
        // An explicit specification wins over the context.
        TarqIO *g = open(p, c.mode, ":bytes");
        EXPECT_EQ(TarqIO_isutf8(g), 0);
        Tarq_TarqIO_close(g);
        Tarq_TarqIO_close(f);
    }
    TQ_curcop = saved;
    Tarq_refcounted_he_free(chain);
    SvREFCNT_dec(kin);
    SvREFCNT_dec(vin);
    SvREFCNT_dec(kout);
    SvREFCNT_dec(vout);
}

// A terminal handle is line-buffered, and reading it first shows the
// prompts waiting in line-buffered output handles.
TEST_F(TarqIOTest, TerminalReadsFlushPrompts)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal";
    int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    TarqIO *tty = TarqIO_fdopen(slave, "r");
    ASSERT_NE(tty, nullptr);
    EXPECT_TRUE((*tty)->flags & TARQIO_F_TTY);
    EXPECT_TRUE((*tty)->flags & TARQIO_F_LINEBUF);

    std::string p = path("prompt");
    TarqIO *out = open(p, "w");
    Tarq_TarqIO_setlinebuf(out);
    EXPECT_EQ(Tarq_TarqIO_write(out, "name? ", 6), 6);
    EXPECT_EQ(slurp(p), "");
    ASSERT_EQ(write(master, "bob\n", 4), 4);
    char buf[16];
    SSize_t n = Tarq_TarqIO_read(tty, buf, 4);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "bob\n");
    EXPECT_EQ(slurp(p), "name? ");
    Tarq_TarqIO_close(out);
    Tarq_TarqIO_close(tty);
    close(master);
}

} // namespace
