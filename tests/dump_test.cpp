// Value dumps: the exact lines for integers, numbers, strings and
// references (addresses masked), nesting limits and empty flag sets; the
// bodies of arrays, hashes, globs, code values and magic; the one-line
// summary; op dumps; the debugging run loop and the op profiler.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "sv_stash_fixture.h"
#include "tarq/tarqvars.h"

namespace {

// Runs fn(handle) with a handle on a temporary file and returns what was
// written, every address replaced by 0xADDR.
template <class F>
std::string capture(F &&fn)
{
    char tmpl[] = "/tmp/dump_test_XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    close(fd);
    static TarqIO *f;
    static F *call;
    f = TarqIO_open(tmpl, "w");
    EXPECT_NE(f, nullptr);
    call = &fn;
    EXPECT_EQ(0, tq_catch([] {
        (*call)(f);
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

namespace {

using DumpBodyTest = StashTest;

std::string sv_dump_text(SV *sv, I32 maxnest)
{
    return capture([sv, maxnest](TarqIO *f) { Tarq_do_sv_dump(0, f, sv, 0, maxnest, false, 0); });
}

// A string flagged UTF-8 shows its bytes and its characters.
TEST_F(DumpBodyTest, Utf8String)
{
    SV *pv = Tarq_newSVpvn("a\xc3\xa9", 3);
    SvUTF8_on(pv);
    const std::string len = std::to_string(SvLEN(pv));
    EXPECT_EQ("SV = PV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (POK,pPOK,UTF8)\n"
              "  PV = 0xADDR \"a\\303\\251\"\\0 [UTF8 \"a\\x{e9}\"]\n"
              "  CUR = 3\n"
              "  LEN = " + len + "\n",
              sv_dump_text(pv, 0));
    SvREFCNT_dec(pv);
}

// A reference to an array of two elements: the array's fields, then each
// element one level deeper.
TEST_F(DumpBodyTest, ReferenceToArray)
{
    AV *av = Tarq_newAV();
    Tarq_av_push(av, Tarq_newSViv(1));
    Tarq_av_push(av, Tarq_newSViv(2));
    SV *ref = Tarq_newRV_noinc((SV *)av);
    const std::string max = std::to_string(AvMAX(av));
    EXPECT_EQ("SV = IV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (ROK)\n"
              "  RV = 0xADDR\n"
              "    SV = PVAV(0xADDR) at 0xADDR\n"
              "      REFCNT = 1\n"
              "      FLAGS = ()\n"
              "      ARRAY = 0xADDR\n"
              "      FILL = 1\n"
              "      MAX = " + max + "\n"
              "      ARYLEN = 0xADDR\n"
              "      FLAGS = (REAL)\n"
              "        Elt No. 0\n"
              "        SV = IV(0xADDR) at 0xADDR\n"
              "          REFCNT = 1\n"
              "          FLAGS = (IOK,pIOK)\n"
              "          IV = 1\n"
              "        Elt No. 1\n"
              "        SV = IV(0xADDR) at 0xADDR\n"
              "          REFCNT = 1\n"
              "          FLAGS = (IOK,pIOK)\n"
              "          IV = 2\n",
              sv_dump_text(ref, 4));
    // Elements stop at maxnest: one level of nesting shows none.
    EXPECT_EQ(std::string::npos, sv_dump_text(ref, 1).find("Elt No."));
    SvREFCNT_dec(ref);
}

// A blessed hash names its package, shows the chain-length distribution
// and its entries.
TEST_F(DumpBodyTest, BlessedHash)
{
    HV *hv = Tarq_newHV();
    EXPECT_EQ(0, tq_catch([hv] { (void)Tarq_hv_store(hv, "a", 1, Tarq_newSViv(1), 0); }));
    SV *ref = Tarq_newRV_noinc((SV *)hv);
    HV *foo = stash("Foo");
    EXPECT_EQ(0, tq_catch([ref, foo] { Tarq_sv_bless(ref, foo); }));
    std::string text = sv_dump_text(ref, 4);
    text = std::regex_replace(text, std::regex("MAX = [0-9]+"), "MAX = N");
    text = std::regex_replace(text, std::regex("\\(0:[0-9]+, 1:1\\)"), "(0:N, 1:1)");
    EXPECT_EQ("SV = IV(0xADDR) at 0xADDR\n"
              "  REFCNT = 1\n"
              "  FLAGS = (ROK)\n"
              "  RV = 0xADDR\n"
              "    SV = PVHV(0xADDR) at 0xADDR\n"
              "      REFCNT = 1\n"
              "      FLAGS = (OBJECT,SHAREKEYS)\n"
              "      STASH = 0xADDR\t\"Foo\"\n"
              "      ARRAY = 0xADDR  (0:N, 1:1)\n"
              "      hash quality = 100.0%\n"
              "      KEYS = 1\n"
              "      FILL = 1\n"
              "      MAX = N\n"
              "      RITER = -1\n"
              "      EITER = 0xADDR\n"
              "        Elt \"a\" HASH = 0xADDR\n"
              "        SV = IV(0xADDR) at 0xADDR\n"
              "          REFCNT = 1\n"
              "          FLAGS = (IOK,pIOK)\n"
              "          IV = 1\n",
              text);
    SvREFCNT_dec(ref);
}

// A glob: its name, package and the slots of its shared part.
TEST_F(DumpBodyTest, Glob)
{
    GV *gv = glob("main::x");
    ASSERT_NE(nullptr, gv);
    std::string text = sv_dump_text((SV *)gv, 0);
    text = std::regex_replace(text, std::regex("REFCNT = [0-9]+\n  FLAGS"), "REFCNT = N\n  FLAGS");
    EXPECT_EQ("SV = PVGV(0xADDR) at 0xADDR\n"
              "  REFCNT = N\n"
              "  FLAGS = ()\n"
              "  NAME = \"x\"\n"
              "  NAMELEN = 1\n"
              "  GvSTASH = 0xADDR\t\"main\"\n"
              "  GP = 0xADDR\n"
              "    SV = 0xADDR\n"
              "    REFCNT = 1\n"
              "    IO = 0xADDR\n"
              "    FORM = 0xADDR  \n"
              "    AV = 0xADDR\n"
              "    HV = 0xADDR\n"
              "    CV = 0xADDR\n"
              "    CVGEN = 0xADDR\n"
              "    LINE = 0\n"
              "    FILE = \"\"\n"
              "    FLAGS = 0xADDR\n"
              "    EGV = 0xADDR\t\"x\"\n",
              text);
}

void xs_noop(CV *) {}

// A compiled function: its function, its glob's package and name, its
// flags and outer sub.
TEST_F(DumpBodyTest, CodeValue)
{
    CV *cv = nullptr;
    EXPECT_EQ(0, tq_catch([&cv] { cv = Tarq_newXS("main::f", xs_noop, "file.c"); }));
    ASSERT_NE(nullptr, cv);
    std::string text = sv_dump_text((SV *)cv, 0);
    text = std::regex_replace(text, std::regex("REFCNT = [0-9]+\n  FLAGS = \\("), "REFCNT = N\n  FLAGS = (");
    EXPECT_EQ("SV = PVCV(0xADDR) at 0xADDR\n"
              "  REFCNT = N\n"
              "  FLAGS = (COMPILED)\n"
              "  COMP_STASH = 0xADDR\n"
              "  XSUB = 0xADDR\n"
              "  XSUBANY = 0\n"
              "  GVGV::GV = 0xADDR\t\"main\" :: \"f\"\n"
              "  FILE = \"file.c\"\n"
              "  DEPTH = 0\n"
              "  FLAGS = 0xADDR\n"
              "  OUTSIDE_SEQ = 0\n"
              "  PADLIST = 0xADDR\n"
              "  OUTSIDE = 0xADDR (null)\n",
              text);
}

// An I/O value: handles, counters, the format slots and the kind.
TEST_F(DumpBodyTest, IoValue)
{
    IO *io = (IO *)Tarq_newSV_type(SVt_PVIO);
    IoPAGE_LEN(io) = 60;
    IoTYPE(io) = '<';
    std::string text = sv_dump_text((SV *)io, 0);
    const std::string body = text.substr(text.find("  IFP"));
    EXPECT_EQ("  IFP = 0xADDR\n"
              "  OFP = 0xADDR\n"
              "  DIRP = 0xADDR\n"
              "  LINES = 0\n"
              "  PAGE = 0\n"
              "  PAGE_LEN = 60\n"
              "  LINES_LEFT = 0\n"
              "  TOP_GV = 0xADDR\n"
              "  FMT_GV = 0xADDR\n"
              "  BOTTOM_GV = 0xADDR\n"
              "  TYPE = '<'\n"
              "  FLAGS = 0xADDR\n",
              body);
    IoTYPE(io) = '\0';
    text = sv_dump_text((SV *)io, 0);
    EXPECT_NE(std::string::npos, text.find("  TYPE = '\\0'\n")) << text;
    SvREFCNT_dec((SV *)io);
}

// Magic records: the table's name, the type's name, flags, a counted
// object (dumped two levels deeper), the length and the pointed bytes.
TEST_F(DumpBodyTest, MagicChain)
{
    SV *sv = Tarq_newSV(0);
    SV *obj = Tarq_newSViv(3);
    MAGIC *mg = nullptr;
    EXPECT_EQ(0, tq_catch([&mg, sv, obj] {
        Tarq_sv_magicext(sv, nullptr, '~', nullptr, "a\tb", 3);
        mg = Tarq_sv_magicext(sv, obj, 't', &TQ_vtbl_taint, nullptr, 0);
    }));
    SvREFCNT_dec(obj);
    ASSERT_NE(nullptr, mg);
    EXPECT_EQ("  MAGIC = 0xADDR\n"
              "    MG_VIRTUAL = &TQ_vtbl_taint\n"
              "    MG_TYPE = TARQ_MAGIC_taint(t)\n"
              "    MG_FLAGS = 0xADDR\n"
              "      REFCOUNTED\n"
              "    MG_OBJ = 0xADDR\n"
              "        SV = IV(0xADDR) at 0xADDR\n"
              "          REFCNT = 1\n"
              "          FLAGS = (IOK,pIOK)\n"
              "          IV = 3\n"
              "  MAGIC = 0xADDR\n"
              "    MG_VIRTUAL = 0\n"
              "    MG_TYPE = TARQ_MAGIC_ext(~)\n"
              "    MG_LEN = 3\n"
              "    MG_PTR = 0xADDR \"a\\tb\"\n",
              capture([mg](TarqIO *f) { Tarq_do_magic_dump(0, f, mg, 0, 1, false, 0); }));
    SvREFCNT_dec(sv);
}

// The one-line summary of values of each kind.
TEST_F(DumpBodyTest, Peek)
{
    SV *deep = Tarq_newSViv(1);
    for (int i = 0; i < 11; i++)
        deep = Tarq_newRV_noinc(deep);
    SV *uv = Tarq_newSVuv(UV_MAX);
    SV *str = Tarq_newSVpvn("ab", 2);
    SV *nv = Tarq_newSVnv(1.5);
    SV *undef = Tarq_newSV(0);
    SV *ref = Tarq_newRV_noinc(Tarq_newSViv(7));
    const struct {
        SV *sv;
        std::string want;
    } cases[] = {
        {nullptr, "VOID"},
        {&TQ_sv_undef, "SV_UNDEF"},
        {&TQ_sv_yes, "SV_YES"},
        {&TQ_sv_no, "SV_NO"},
        {undef, "UNDEF"},
        {uv, "IV(18446744073709551615)"},
        {nv, "NV(1.5)"},
        {str, "PV(\"ab\"\\0)"},
        {ref, "\\IV(7)"},
        {deep, "\\\\\\..."},
    };
    for (const auto &c : cases) {
        std::string got;
        SV *v = c.sv;
        EXPECT_EQ(0, tq_catch([&got, v] { got = Tarq_sv_peek(v); }));
        EXPECT_EQ(c.want, got);
    }
    for (SV *v : {deep, uv, str, nv, undef, ref})
        SvREFCNT_dec(v);

    // With the reference-count flag of TQ_debug: counts above 1, and a T
    // for values on the temporaries stack.
    const U32 debug_at_start = TQ_debug;
    TQ_debug = 0x40000;
    SV *shared = Tarq_newSViv(4);
    SvREFCNT_inc(shared);
    std::string got[3];
    EXPECT_EQ(0, tq_catch([&got, shared] {
        got[0] = Tarq_sv_peek(shared);
        SV *mortal = Tarq_sv_2mortal(Tarq_newSViv(5));
        got[1] = Tarq_sv_peek(mortal);
        SvREFCNT_inc(mortal);
        got[2] = Tarq_sv_peek(mortal);
        SvREFCNT_dec(mortal);
    }));
    TQ_debug = debug_at_start;
    EXPECT_EQ("<2>IV(4)", got[0]);
    EXPECT_EQ("<T>IV(5)", got[1]);
    EXPECT_EQ("<2T>IV(5)", got[2]);
    SvREFCNT_dec(shared);
    SvREFCNT_dec(shared);
}

// ---------------------------------------------------------------- op dumps

// Hand-built ops: the record classes are plain structures.
struct HandOps {
    SVOP c1, c2;
    BINOP add;
    OP nul;
    HandOps()
    {
        memset((void *)this, 0, sizeof *this);
        c1.type = OP_CONST;
        c1.flags = OPf_WANT_SCALAR;
        c1.private_ = OPpCONST_BARE;
        c1.next = &c2;
        c1.sibling = &c2;
        c2.type = OP_CONST;
        c2.next = &add;
        add.type = OP_ADD;
        add.flags = OPf_WANT_SCALAR | OPf_KIDS;
        add.private_ = OPpTARGET_MY | 2;
        add.targ = 1;
        add.first = &c1;
        add.last = &c2;
        nul.type = OP_NULL;
        nul.targ = OP_RV2SV;
        nul.private_ = OPpOUR_INTRO;
        c2.sibling = &nul;
    }
};

void forget_op_numbers()
{
    SvREFCNT_dec((SV *)TQ_op_sequence);
    TQ_op_sequence = nullptr;
    TQ_op_seq = 0;
}

// An op tree: ops numbered in execution order, the next op's number,
// flags, private names taken from the op table, constants' summaries, and
// a nulled op's former type.
TEST_F(DumpBodyTest, OpTree)
{
    HandOps ops;
    ops.c1.sv = Tarq_newSViv(5);
    ops.c2.sv = Tarq_newSViv(6);
    forget_op_numbers();
    EXPECT_EQ("{\n"
              "1   TYPE = add  ===> DONE\n"
              "    TARG = 1\n"
              "    FLAGS = (SCALAR,KIDS)\n"
              "    PRIVATE = (TARGET_MY)\n"
              "    {\n"
              "2       TYPE = const  ===> 3\n"
              "        FLAGS = (SCALAR)\n"
              "        PRIVATE = (BARE)\n"
              "        SV = IV(5)\n"
              "    }\n"
              "    {\n"
              "3       TYPE = const  ===> 1\n"
              "        SV = IV(6)\n"
              "    }\n"
              "    {\n"
              "        TYPE = null  ===> DONE\n"
              "          (was rv2sv)\n"
              "        PRIVATE = (OUR_INTRO)\n"
              "    }\n"
              "}\n",
              capture([&ops](TarqIO *f) { Tarq_do_op_dump(0, f, &ops.add); }));
    forget_op_numbers();
    SvREFCNT_dec(ops.c1.sv);
    SvREFCNT_dec(ops.c2.sv);
}

// Pattern ops: the delimiter of a match-once op, the pattern text and the
// pattern flags; a pattern op without a compiled pattern.
TEST_F(DumpBodyTest, PatternOps)
{
    PMOP pm;
    memset((void *)&pm, 0, sizeof pm);
    pm.type = OP_MATCH;
    pm.pmflags = PMf_ONCE | 0x2000; /* ?...? with /g */
    SV *pat = Tarq_newSVpvn("a.c", 3);
    EXPECT_EQ(0, tq_catch([&pm, pat] { pm.pmregex = Tarq_pregcomp(pat, 0); }));
    ASSERT_NE(nullptr, pm.pmregex);
    forget_op_numbers();
    EXPECT_EQ("{\n"
              "1   TYPE = match  ===> DONE\n"
              "    {\n"
              "        PMf_PRE ?a.c?\n"
              "        PMFLAGS = (ONCE,SCANFIRST,GLOBAL)\n"
              "    }\n"
              "}\n",
              capture([&pm](TarqIO *f) { Tarq_do_op_dump(0, f, &pm); }));
    SvREFCNT_dec((SV *)pm.pmregex);
    pm.pmregex = nullptr;
    pm.pmflags = 0;
    pm.type = OP_QR;
    EXPECT_EQ("{\n"
              "    PMf_PRE (RUNTIME)\n"
              "}\n",
              capture([&pm](TarqIO *f) { Tarq_do_pmop_dump(0, f, &pm); }));
    EXPECT_EQ("{}\n", capture([](TarqIO *f) { Tarq_do_pmop_dump(0, f, nullptr); }));
    forget_op_numbers();
    SvREFCNT_dec(pat);
}

// Every private name of the op table belongs to a known op and the groups
// cover the table in order.
TEST(OpPrivateNames, TableIsWellFormed)
{
    EXPECT_EQ(0, TQ_op_private_first[0]);
    for (unsigned t = 0; t < TQ_maxo; t++) {
        ASSERT_LE(TQ_op_private_first[t], TQ_op_private_first[t + 1]);
        for (U16 i = TQ_op_private_first[t]; i < TQ_op_private_first[t + 1]; i++) {
            const op_private_name &pn = TQ_op_private_names[i];
            EXPECT_EQ(pn.value, pn.value & pn.mask) << TQ_op_name[t];
            EXPECT_EQ(',', pn.name[0]) << TQ_op_name[t];
        }
    }
    EXPECT_EQ(nullptr, TQ_op_private_names[TQ_op_private_first[TQ_maxo]].name);
}

// ------------------------------------------------------ debugging run loop

OP *pp_next(OP *op) { return TQ_op->next; }

char *watched;
OP *pp_change_watched(OP *op)
{
    watched = (char *)0x10;
    return TQ_op->next;
}

// A chain const, const, add run by the debugging loop with the bits of
// TQ_debug set: the profile counts ops per type, the trace shows operands.
TEST_F(DumpBodyTest, DebuggingRunLoop)
{
    HandOps ops;
    ops.c1.sv = Tarq_newSViv(5);
    ops.c2.sv = Tarq_newSViv(6);
    ops.c1.ppaddr = ops.c2.ppaddr = ops.add.ppaddr = pp_next;
    OP *start = &ops.c1;
    const U32 debug_at_start = TQ_debug;
    struct Case {
        U32 debug;
        std::string trace;
        std::string profile;
    };
    const Case cases[] = {
        {0x40, "", "    2 const\n    1 add\n"},
        {0x08, "(IV(5))\n(IV(6))\n\n", ""},
        {0x48, "(IV(5))\n(IV(6))\n\n", "    2 const\n    1 add\n"},
        {0x80000000, "", ""},
    };
    for (const Case &c : cases) {
        TQ_debug = c.debug;
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr(
                         [start] {
                             TQ_op = start;
                             EXPECT_EQ(0, Tarq_runops_debug());
                             EXPECT_EQ(nullptr, TQ_op);
                         },
                         &err));
        EXPECT_EQ(c.trace, err) << c.debug;
        EXPECT_EQ(0, tq_catch_stderr([] { Tarq_debprofdump(); }, &err));
        EXPECT_EQ(c.profile, err) << c.debug;
        Safefree(TQ_profiledata);
        TQ_profiledata = nullptr;
    }

    // A watched word that changes is reported before every later op.
    TQ_debug = 0x80000000;
    watched = (char *)0x8;
    ops.c1.ppaddr = pp_change_watched;
    std::string err;
    char line[128];
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_watch(&watched); }, &err));
    snprintf(line, sizeof line, "WATCHING, %lx is currently 8\n", (unsigned long)PTR2UV(&watched));
    EXPECT_EQ(line, err);
    EXPECT_EQ(0, tq_catch_stderr(
                     [start] {
                         TQ_op = start;
                         Tarq_runops_debug();
                     },
                     &err));
    snprintf(line, sizeof line, "WARNING: %lx changed from 8 to 10\n", (unsigned long)PTR2UV(&watched));
    EXPECT_EQ(std::string(line) + line, err) << "one line for each op after the change";
    TQ_watchaddr = nullptr;

    // No op to run: a warning and nothing else.
    TQ_op = nullptr;
    EXPECT_EQ(0, tq_catch_stderr([] { EXPECT_EQ(0, Tarq_runops_debug()); }, &err));
    EXPECT_NE(std::string::npos, err.find("NULL OP IN RUN")) << err;

    TQ_debug = debug_at_start;
    SvREFCNT_dec(ops.c1.sv);
    SvREFCNT_dec(ops.c2.sv);
}

} // namespace

namespace {

// A whole program under the debugging run loop: the program itself turns
// the profile and the trace on through $^D; the counts and the trace show
// its ops.  Run in a child: it builds a whole interpreter.
// Exits 0 when the program's standard error holds each expected text in
// order, 1 otherwise.
void run_program_under_the_debugging_loop()
{
    char path[] = "/tmp/dump_test_prog_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || dup2(fd, 2) < 0)
        exit(2);
    TarqInterpreter *t = tarq_alloc();
    tarq_construct(t);
    char a0[] = "tarq", a1[] = "-e";
    char a2[] = "my $s = 0; $^D = 0x48; $s += $_ for 1 .. 3; $^D = 0; print STDERR qq{sum $s\\n};";
    char *argv[] = {a0, a1, a2, NULL};
    if (tarq_parse(t, NULL, 3, argv, NULL))
        exit(3);
    TQ_runops = Tarq_runops_debug;
    (void)tarq_run(t);
    Tarq_debprofdump();
    Tarq_TarqIO_flush(Tarq_TarqIO_stderr());
    std::string text;
    FILE *fp = fopen(path, "rb");
    char buf[4096];
    size_t n;
    while (fp && (n = fread(buf, 1, sizeof buf, fp)) > 0)
        text.append(buf, n);
    unlink(path);
    size_t at = 0;
    for (const char *want : {"($s)\n(main::_)\n", "sum 6\n", "    3 add\n", "    4 iter\n"}) {
        at = text.find(want, at);
        if (at == std::string::npos)
            exit(1);
    }
    exit(0);
}

TEST(DebuggingRunLoopProgram, FlagsSetByTheProgram)
{
    EXPECT_EXIT(run_program_under_the_debugging_loop(), testing::ExitedWithCode(0), "");
}

} // namespace
