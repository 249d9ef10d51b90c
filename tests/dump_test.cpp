// Value dumps: the exact lines for integers, numbers, strings and
// references (addresses masked), nesting limits and empty flag sets.
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tq_test.h"

namespace {

class DumpTest : public TqTest {
protected:
    // Dumps sv into a file through a handle and returns the text with every
    // address replaced by 0xADDR.
    static std::string dump(SV *sv, I32 maxnest, STRLEN pvlim = 0)
    {
        char tmpl[] = "/tmp/dump_test_XXXXXX";
        int fd = mkstemp(tmpl);
        EXPECT_GE(fd, 0);
        close(fd);
        static TarqIO *f;
        static SV *s;
        static I32 mn;
        static STRLEN lim;
        f = TarqIO_open(tmpl, "w");
        EXPECT_NE(f, nullptr);
        s = sv;
        mn = maxnest;
        lim = pvlim;
        EXPECT_EQ(0, tq_catch([] {
            Tarq_do_sv_dump(0, f, s, 0, mn, false, lim);
            Tarq_TarqIO_close(f);
        }));
        std::string text;
        FILE *fp = fopen(tmpl, "rb");
        char buf[4096];
        size_t n;
        while (fp && (n = fread(buf, 1, sizeof buf, fp)) > 0)
            text.append(buf, n);
        if (fp)
            fclose(fp);
        unlink(tmpl);
        return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0xADDR");
    }
};

TEST_F(DumpTest, Scalars)
{
    SV *iv = Tarq_newSViv(42);
    EXPECT_EQ("SV = IV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (IOK,pIOK)\n"
              "  IV = 42\n",
              dump(iv, 0));
    SvREFCNT_dec(iv);

    SV *uv = Tarq_newSVuv(UV_MAX);
    EXPECT_EQ("SV = IV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (IOK,pIOK,IsUV)\n"
              "  UV = 18446744073709551615\n",
              dump(uv, 0));
    SvREFCNT_dec(uv);

    SV *nv = Tarq_newSVnv(0.1);
    EXPECT_EQ("SV = NV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (NOK,pNOK)\n"
              "  NV = 0.1\n",
              dump(nv, 0));
    SvREFCNT_dec(nv);

    SV *undef = Tarq_newSV(0);
    EXPECT_EQ("SV = NULL(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = ()\n",
              dump(undef, 0));
    SvREFCNT_dec(undef);

    EXPECT_EQ("SV = 0\n", dump(nullptr, 0));
}

// A string with spare room shows the NUL after it; a limit cuts the
// display and marks the cut.
TEST_F(DumpTest, Strings)
{
    SV *pv = Tarq_newSVpvn("a\tb", 3);
    const std::string len = std::to_string(SvLEN(pv));
    ASSERT_GT(SvLEN(pv), SvCUR(pv));
    EXPECT_EQ("SV = PV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (POK,pPOK)\n"
              "  PV = 0xADDR \"a\\tb\"\\0\n"
              "  CUR = 3\n"
              "  LEN = " + len + "\n",
              dump(pv, 0));
    std::string cut = dump(pv, 0, 2);
    EXPECT_NE(std::string::npos, cut.find("  PV = 0xADDR \"a\"...\\0\n")) << cut;
    SvREFCNT_dec(pv);
}

// References recurse one level deeper per referent, and stop at maxnest
// after printing the RV line.
TEST_F(DumpTest, ReferencesNestUpToTheLimit)
{
    SV *ref = Tarq_newRV_noinc(Tarq_newRV_noinc(Tarq_newSViv(7)));
    EXPECT_EQ("SV = IV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (ROK)\n"
              "  RV = 0xADDR\n"
              "    SV = IV(0xADDR) at 0xADDR\n"
              "      REFCNT = 1\n"
              "      FLAGS = (ROK)\n"
              "      RV = 0xADDR\n",
              dump(ref, 1));
    EXPECT_EQ("SV = IV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (ROK)\n"
              "  RV = 0xADDR\n"
              "    SV = IV(0xADDR) at 0xADDR\n"
              "      REFCNT = 1\n"
              "      FLAGS = (ROK)\n"
              "      RV = 0xADDR\n"
              "        SV = IV(0xADDR) at 0xADDR\n"
              "          REFCNT = 1\n"
              "          FLAGS = (IOK,pIOK)\n"
              "          IV = 7\n",
              dump(ref, 4));
    SvREFCNT_dec(ref);
}

} // namespace
