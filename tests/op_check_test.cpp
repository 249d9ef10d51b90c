// Check routines, constant folding and the peephole optimiser, seen
// through whole programs: text goes through the lexer, parser and tree
// builders with the real check routines and optimiser, and the tests look
// at the installed tree, its execution chain, the recorded errors and the
// compile-time warnings.  Folding runs ops, so the process gets the
// interpreter's stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "op.h"
#include "pending.h"
#include "scope_fixture.h"
#include "toke.h"
#include "tq_test.h"

namespace {

std::vector<std::string> *seen_warnings;

void capture_warning(U32, const char *fmt, va_list args)
{
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    seen_warnings->push_back(buf);
}

// An op as text: its name and its kids in parentheses; constants by
// value, package variables as $name, @name and *name; statement ops,
// pushmarks and the null ops that only hold one kid are left out.
std::string show(const OP *o)
{
    if (o->type == OP_NULL && (o->flags & OPf_KIDS) && !cUNOPx(o)->first->sibling)
        return show(cUNOPx(o)->first);
    if (o->type == OP_CONST) {
        SV *sv = cSVOPx_sv(o);
        if (SvIOK(sv))
            return std::to_string((long long)SvIVX(sv));
        if (SvPOK(sv))
            return "'" + std::string(SvPVX(sv), SvCUR(sv)) + "'";
        if (SvNOK(sv)) {
            char buf[32];
            snprintf(buf, sizeof buf, "%g", SvNVX(sv));
            return buf;
        }
        return "const";
    }
    if (o->type == OP_GV || o->type == OP_GVSV) {
        GV *gv = (GV *)cSVOPx_sv(o);
        return std::string(o->type == OP_GV ? "*" : "$") + GvNAME(gv);
    }
    if ((o->type == OP_RV2SV || o->type == OP_RV2AV) && (o->flags & OPf_KIDS) &&
        cUNOPx(o)->first->type == OP_GV)
        return (o->type == OP_RV2SV ? "$" : "@") + std::string(GvNAME((GV *)cSVOPx_sv(cUNOPx(o)->first)));
    std::string s = TQ_op_name[o->type];
    if (!(o->flags & OPf_KIDS))
        return s;
    std::string inner;
    for (const OP *k = cUNOPx(o)->first; k; k = k->sibling) {
        if (k->type == OP_ENTER || k->type == OP_NEXTSTATE || k->type == OP_PUSHMARK ||
            (k->type == OP_NULL && !(k->flags & OPf_KIDS)))
            continue;
        inner += (inner.empty() ? "" : ",") + show(k);
    }
    return s + "(" + inner + ")";
}

class CheckTest : public TqTest {
protected:
    void SetUp() override
    {
        TqTest::SetUp();
        check_leaks = false;
        tq::init_stacks_once();
        seen_warnings = &warnings;
        tq_op_warn_hook = capture_warning;
        saved_hints = TQ_hints;
        saved_isarev = TQ_isarev;
        saved_subname = TQ_subname;
        TQ_hints = 0;
        TQ_curcop = &TQ_compiling;
        ASSERT_EQ(0, tq_catch([] {
            Tarq_push_scope();
            TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
            Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
            SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
            Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
            GvHV((GV *)*svp) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
            TQ_curstash = TQ_defstash;
            TQ_defgv = Tarq_gv_fetchpvn_flags("_", 1, GV_ADD | GV_NOTQUAL, SVt_PVAV);
            TQ_hintgv = Tarq_gv_fetchpvn_flags("\010", 1, GV_ADD | GV_NOTQUAL, SVt_PVHV);
            TQ_errgv = Tarq_gv_fetchpvn_flags("@", 1, GV_ADD | GV_NOTQUAL, SVt_PV);
            TQ_errors = Tarq_newSVpvn("", 0);
        }));
    }
    // Frees the program installed by the last compile (its sub and pad
    // are gone: the ops' targets are not given back).
    static void free_program()
    {
        TQ_comppad = nullptr;
        TQ_curpad = nullptr;
        OP *root = TQ_main_root;
        TQ_main_root = TQ_main_start = nullptr;
        if (root) {
            EXPECT_EQ(0, tq_catch([root] { Tarq_op_free(root); }));
        }
    }

    void TearDown() override
    {
        free_program();
        EXPECT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        // the class index the compiled subs' packages made, and the name
        // the lexer keeps for the sub being compiled
        if (TQ_isarev != saved_isarev) {
            SvREFCNT_dec((SV *)TQ_isarev);
            TQ_isarev = saved_isarev;
        }
        if (TQ_subname != saved_subname) {
            SvREFCNT_dec(TQ_subname);
            TQ_subname = saved_subname;
        }
        TQ_parser = nullptr;
        TQ_errors = nullptr;
        TQ_compcv = nullptr;
        TQ_comppad = nullptr;
        TQ_curpad = nullptr;
        TQ_comppad_name = nullptr;
        TQ_curstash = nullptr;
        TQ_defstash = nullptr;
        TQ_defgv = nullptr;
        TQ_hintgv = nullptr;
        TQ_errgv = nullptr;
        TQ_main_root = TQ_main_start = nullptr;
        TQ_hints = saved_hints;
        TQ_compiling.hints = 0;
        TQ_compiling.warnings = pWARN_STD;
        tq_op_warn_hook = nullptr;
        seen_warnings = nullptr;
        TqTest::TearDown();
    }

    // Compiles text as a main program under the given hints; returns the
    // installed tree without its leave ("" when none was installed).
    std::string compile(const char *text, U32 hints = 0)
    {
        free_program();
        errs = 0;
        warnings.clear();
        TQ_errors = Tarq_newSVpvn("", 0);
        code = tq_catch([this, text, hints] {
            Tarq_push_scope();
            TQ_compcv = (CV *)Tarq_newSV_type(SVt_PVCV);
            CvFLAGS(TQ_compcv) |= CVf_UNIQUE;
            CvPADLIST(TQ_compcv) = Tarq_pad_new(0);
            SAVEFREESV(TQ_compcv);
            TQ_main_root = NULL;
            TQ_main_start = NULL;
            TQ_compiling.line = 1;
            Tarq_lex_start(Tarq_sv_2mortal(Tarq_newSVpv(text, 0)), NULL, true);
            TQ_hints = hints;
            Tarq_yyparse();
            errs = TQ_parser->error_count;
            Tarq_pop_scope();
        });
        if (!TQ_main_root)
            return "";
        std::string s = show(TQ_main_root);
        if (s.rfind("leave(", 0) == 0 && s.back() == ')')
            s = s.substr(6, s.size() - 7);
        return s;
    }

    // Compiles text that dies at compile time, in a child process (the
    // partly built tree of a die is not given back); returns what the
    // child wrote to standard error, or "<compiled>" when it did not die.
    std::string compile_dies(const char *text)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return "<no pipe>";
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            dup2(fds[1], 2);
            compile(text);
            if (code == 0)
                (void)!write(2, "<compiled>", 10);
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            out.append(buf, (size_t)n);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return out;
    }

    // The names of the ops along the optimised main chain.
    static std::string chain()
    {
        std::string s;
        int limit = 64;
        for (OP *o = TQ_main_start; o && limit-- > 0; o = o->next) {
            if (o->type == OP_ENTER || o->type == OP_NEXTSTATE || o->type == OP_LEAVE)
                continue;
            s += (s.empty() ? "" : " ") + std::string(TQ_op_name[o->type]);
        }
        return s;
    }

    // The first op of the given type along the main chain.
    static OP *find(U32 type)
    {
        int limit = 64;
        for (OP *o = TQ_main_start; o && limit-- > 0; o = o->next)
            if (o->type == type)
                return o;
        return nullptr;
    }

    static std::string errors()
    {
        return TQ_errors ? std::string(SvPVX(TQ_errors), SvCUR(TQ_errors)) : std::string();
    }

    std::string warned() const
    {
        std::string s;
        for (const std::string &w : warnings)
            s += w + "|";
        return s;
    }

    std::vector<std::string> warnings;
    U32 saved_hints = 0;
    HV *saved_isarev = nullptr;
    SV *saved_subname = nullptr;
    int errs = 0;
    int code = 0;
};

// ------------------------------------------------------------ folding

TEST_F(CheckTest, ConstantOperandsFoldToOneConstant)
{
    static const struct {
        const char *text;
        const char *tree;
    } cases[] = {
        {"$x = 2 + 3;", "sassign(5,$x)"},
        {"$x = 1 + 2 + 4;", "sassign(7,$x)"},
        {"$x = 2 + 3 * 4;", "sassign(14,$x)"},
        {"$x = 'ab' . 'cd';", "sassign('abcd',$x)"},
        {"$x = (2 + 3) . 'x';", "sassign('5x',$x)"},
        {"$x = 2 == 2;", "sassign(1,$x)"},
        // a variable in the chain keeps the op
        {"$x = $y + 3;", "sassign(add($y,3),$x)"},
        {"$x = 'a' . $y;", "sassign(concat('a',$y),$x)"},
        {"$x = 1 + 2 + $y;", "sassign(add(3,$y),$x)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.tree, compile(c.text)) << c.text;
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
        EXPECT_EQ(0, code) << c.text;
    }
}

TEST_F(CheckTest, AnOpThatDiesOrWarnsStaysUnfolded)
{
    // a division by zero dies inside the folding frame: it stays for run
    // time, and the error does not reach $@
    EXPECT_EQ("sassign(divide(1,0),$x)", compile("$x = 1 / 0;"));
    EXPECT_EQ(0, errs) << errors();
    EXPECT_EQ("", std::string(SvPV_nolen(GvSV(TQ_errgv))));

    // a numeric warning is fatal while folding: enabled, the addition
    // stays for run time; disabled, it folds
    TQ_compiling.warnings = pWARN_ALL;
    EXPECT_EQ("sassign(add('abc',1),$x)", compile("$x = 'abc' + 1;"));
    TQ_compiling.warnings = pWARN_NONE;
    EXPECT_EQ("sassign(1,$x)", compile("$x = 'abc' + 1;"));
    TQ_compiling.warnings = pWARN_STD;
    EXPECT_TRUE(warnings.empty()) << warned();
}

TEST_F(CheckTest, IntegerHintSelectsTheIntegerOps)
{
    static const struct {
        const char *text;
        const char *tree;
    } cases[] = {
        {"$x = $y + 1;", "sassign(i_add($y,1),$x)"},
        {"$x = 7 / 2;", "sassign(3,$x)"},
        {"$x = $y == $z;", "sassign(i_eq($y,$z),$x)"},
        {"$x = -$y;", "sassign(i_negate($y),$x)"},
        {"$x = $y . $z;", "sassign(concat($y,$z),$x)"},
        // a negated bareword is a string negation
        {"$x = -foo;", "sassign(negate('foo'),$x)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.tree, compile(c.text, TQ_HINT_INTEGER)) << c.text;
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
    }
    // without the hint the plain ops
    EXPECT_EQ("sassign(add($y,1),$x)", compile("$x = $y + 1;"));
}

// ------------------------------------------------- argument checking

TEST_F(CheckTest, ArgumentCountsAreReportedAndCompilationGoesOn)
{
    static const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"length(1, 2);", "Too many arguments for length at  line 1, "},
        {"substr($s);", "Not enough arguments for substr at  line 1, "},
        {"index($s);", "Not enough arguments for index at  line 1, "},
        {"$x = atan2(1);", "Not enough arguments for atan2 at  line 1, "},
        {"keys 1;", "Type of arg 1 to keys must be hash or array (not constant item) at  line 1, "},
        {"push $x, 1;", "Type of arg 1 to push must be array (not scalar dereference) at  line 1, "},
    };
    for (const auto &c : cases) {
        compile(c.text);
        EXPECT_EQ(1, errs) << c.text;
        EXPECT_EQ(0u, errors().find(c.error)) << c.text << ": " << errors();
        EXPECT_EQ(0, code) << c.text;
    }
    // every error of a unit is counted
    compile("length(1, 2); substr($s);");
    EXPECT_EQ(2, errs) << errors();
}

TEST_F(CheckTest, ArgumentDiagnostics)
{
    compile("push @a;");
    EXPECT_EQ(0, errs) << errors();
    EXPECT_EQ("Useless use of push with no values|", warned());

    // a bareword array argument names the package array
    EXPECT_EQ("push(@foo,1)", compile("push foo, 1;"));
    EXPECT_EQ(0, errs) << errors();

    compile("$x = 1 & $y == 2;");
    EXPECT_EQ("Possible precedence problem on bitwise & operator|", warned());
    compile("$x = 1 & ($y == 2); $x = 1 & $y eq 'a';");
    EXPECT_EQ("", warned());
}

TEST_F(CheckTest, DeleteAndExistsTakeElementsOnly)
{
    static const struct {
        const char *text;
        const char *error;  // "" when it compiles
    } cases[] = {
        {"delete $h{a};", ""},
        {"delete $a[1];", ""},
        {"exists $h{a};", ""},
        {"delete $x;", "delete argument is not a HASH or ARRAY element or slice"},
        {"exists $x;", "exists argument is not a HASH or ARRAY element or a subroutine"},
    };
    for (const auto &c : cases) {
        if (!*c.error) {
            compile(c.text);
            EXPECT_EQ(0, code) << c.text;
            EXPECT_EQ(0, errs) << c.text << ": " << errors();
        } else {
            std::string err = compile_dies(c.text);
            EXPECT_NE(std::string::npos, err.find(c.error)) << c.text << ": " << err;
        }
    }
}

// ------------------------------------------------------------ sort

TEST_F(CheckTest, SimpleSortBlocksBecomeFlags)
{
    static const struct {
        const char *text;
        U8 flags;   // expected sort flags; 0xff: the block stays
    } cases[] = {
        {"@x = sort { $a <=> $b } @y;", OPpSORT_NUMERIC},
        {"@x = sort { $b <=> $a } @y;", OPpSORT_NUMERIC | OPpSORT_DESCEND},
        {"@x = sort { $a cmp $b } @y;", 0},
        {"@x = sort { $b cmp $a } @y;", OPpSORT_DESCEND},
        {"@x = sort { $a <=> $a } @y;", 0xff},
        {"@x = sort { $a <=> $b + 1 } @y;", 0xff},
    };
    for (const auto &c : cases) {
        compile(c.text);
        ASSERT_EQ(0, errs) << c.text << ": " << errors();
        OP *sort = find(OP_SORT);
        ASSERT_NE(nullptr, sort) << c.text << ": " << chain();
        const U8 mask = OPpSORT_NUMERIC | OPpSORT_DESCEND | OPpSORT_INTEGER;
        if (c.flags == 0xff) {
            EXPECT_TRUE(sort->flags & OPf_STACKED) << c.text;
        } else {
            EXPECT_FALSE(sort->flags & OPf_STACKED) << c.text;
            EXPECT_EQ(c.flags, sort->private_ & mask) << c.text;
        }
    }
    compile("@x = sort { $a <=> $b } @y;", TQ_HINT_INTEGER);
    ASSERT_NE(nullptr, find(OP_SORT));
    EXPECT_EQ(OPpSORT_NUMERIC | OPpSORT_INTEGER, find(OP_SORT)->private_ & (OPpSORT_NUMERIC | OPpSORT_INTEGER));
}

// --------------------------------------------------------- optimiser

TEST_F(CheckTest, ConstantIndexElementsRunAsOneOp)
{
    static const struct {
        const char *text;
        int index;  // -1: the general element op stays
    } cases[] = {
        {"$x = $a[3];", 3},
        {"$x = $a[0];", 0},
        {"$x = $a[255];", 255},
        {"$x = $a[256];", -1},
        {"$x = $a[-1];", -1},
        {"$x = $a[$i];", -1},
        {"local $a[0];", -1},
        {"my @b; $x = $b[3];", 3},
    };
    for (const auto &c : cases) {
        compile(c.text);
        ASSERT_EQ(0, errs) << c.text << ": " << errors();
        OP *fast = find(OP_AELEMFAST);
        if (c.index < 0) {
            EXPECT_EQ(nullptr, fast) << c.text << ": " << chain();
            EXPECT_NE(nullptr, find(OP_AELEM)) << c.text << ": " << chain();
        } else {
            ASSERT_NE(nullptr, fast) << c.text << ": " << chain();
            EXPECT_EQ(c.index, fast->private_) << c.text;
            EXPECT_EQ(nullptr, find(OP_AELEM)) << c.text;
        }
    }
    // a lexical array is read from the pad slot
    compile("my @b; $x = $b[1];");
    ASSERT_NE(nullptr, find(OP_AELEMFAST));
    EXPECT_TRUE(find(OP_AELEMFAST)->flags & OPf_SPECIAL);
    compile("$x = $a[1];");
    ASSERT_NE(nullptr, find(OP_AELEMFAST));
    EXPECT_FALSE(find(OP_AELEMFAST)->flags & OPf_SPECIAL);
}

TEST_F(CheckTest, PackageScalarsRunAsOneOp)
{
    compile("$x = $y;");
    ASSERT_EQ(0, errs) << errors();
    EXPECT_EQ("gvsv gvsv sassign", chain());
}

TEST_F(CheckTest, OptimisedChains)
{
    static const struct {
        const char *text;
        const char *chain;
    } cases[] = {
        // the left side of an in-place sort or reverse leaves the chain
        {"@a = sort @a;", "pushmark pushmark gv rv2av sort"},
        {"@a = reverse @a;", "pushmark pushmark gv rv2av reverse"},
        {"@a = sort @b;", "pushmark pushmark gv rv2av sort pushmark gv rv2av aassign"},
        // reverse sort sorts backwards directly
        {"@x = reverse sort @y;", "pushmark pushmark gv rv2av sort pushmark gv rv2av aassign"},
        // a loop over a reversed list has no reverse
        {"foreach (reverse @a) { $x }", "pushmark gv rv2av gv enteriter iter and leaveloop"},
        {"foreach (reverse 1, @a) { $x }", "pushmark const gv rv2av gv enteriter iter and leaveloop"},
        {"$x .= <FH>;", "gvsv rcatline"},
        {"if (%h) { $x }", "gv rv2hv boolkeys and"},
        // an assignment to a lexical is written by the operator itself,
        // and an interpolation needs no separate stringify; a declared one
        // is introduced by its padsv after the operator has run, and its
        // padsv does the assignment of any other value
        {"my $q; $q = $y + 1;", "padsv gvsv const add"},
        {"my $s; $s = \"$a$b\";", "padsv gvsv gvsv concat"},
        {"my $s = \"$a$b\";", "gvsv gvsv concat padsv"},
        {"my $s = $y;", "gvsv padsv"},
    };
    for (const auto &c : cases) {
        compile(c.text);
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
        EXPECT_EQ(c.chain, chain()) << c.text;
    }

    compile("my $s; $s = \"$a$b\";");
    ASSERT_NE(nullptr, find(OP_CONCAT));
    EXPECT_TRUE(find(OP_CONCAT)->private_ & OPpTARGET_MY);
    EXPECT_NE(0u, find(OP_CONCAT)->targ);

    compile("@a = sort @a;");
    EXPECT_TRUE(find(OP_SORT)->private_ & OPpSORT_INPLACE);
    compile("@a = reverse @a;");
    EXPECT_TRUE(find(OP_REVERSE)->private_ & OPpREVERSE_INPLACE);
    compile("@x = reverse sort @y;");
    EXPECT_TRUE(find(OP_SORT)->private_ & OPpSORT_REVERSE);
    EXPECT_FALSE(find(OP_SORT)->private_ & OPpSORT_INPLACE);

    // one array: the loop indexes it backwards; a longer list is walked
    // backwards on the stack
    compile("foreach (reverse @a) { $x }");
    OP *enter = find(OP_ENTERITER);
    ASSERT_NE(nullptr, enter);
    EXPECT_TRUE(enter->private_ & OPpITER_REVERSED);
    EXPECT_TRUE(enter->flags & OPf_STACKED);
    EXPECT_TRUE(find(OP_ITER)->private_ & OPpITER_REVERSED);
    compile("foreach (reverse 1, @a) { $x }");
    ASSERT_NE(nullptr, find(OP_ENTERITER));
    EXPECT_TRUE(find(OP_ENTERITER)->private_ & OPpITER_REVERSED);
    EXPECT_FALSE(find(OP_ENTERITER)->flags & OPf_STACKED);
}

TEST_F(CheckTest, CompileTimeWarnings)
{
    static const struct {
        const char *text;
        const char *warnings;
    } cases[] = {
        {"exec 'x'; print 'y';", "Statement unlikely to be reached|\t(Maybe you meant system() when you said exec()?)\n|"},
        {"exec 'x'; die;", ""},
        {"42;", "Useless use of a constant (42) in void context|"},
        {"if ($x = 1) { 1 }", "Found = in conditional, should be ==|"},
        {"if ($x == 1) { 1 }", ""},
    };
    for (const auto &c : cases) {
        compile(c.text);
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
        EXPECT_EQ(c.warnings, warned()) << c.text;
    }
}

TEST_F(CheckTest, PrototypesShapeTheArguments)
{
    static const struct {
        const char *text;
        const char *tree;   // the call, or "" when an error is expected
        const char *error;
    } cases[] = {
        {"sub f1($$) { 1 } f1(1, 2);", "entersub(null(1,2,*f1))", ""},
        {"sub f2($$) { 1 } f2(1, 2, 3);", "", "Too many arguments for main::f2 at "},
        {"sub f3($$) { 1 } f3(1);", "", "Not enough arguments for main::f3 at "},
        {"sub f4($;$) { 1 } f4(1);", "entersub(null(1,*f4))", ""},
        {"sub f5(@) { 1 } f5();", "entersub(null(*f5))", ""},
        {"sub g1(\\@) { 1 } my $s; g1($s);", "",
         "Type of arg 1 to main::g1 must be array (not private variable) at "},
        {"sub g2(\\@) { 1 } g2(@a);", "entersub(null(refgen(null(@a)),*g2))", ""},
        {"sub g3(\\[$@%]) { 1 } g3(@a);", "entersub(null(refgen(null(@a)),*g3))", ""},
        {"sub g4(\\[$@%]) { 1 } g4(1);", "", "Type of arg 1 to main::g4 must be one of [$@%] (not constant item) at "},
        {"sub h1(_) { 1 } h1();", "entersub(null($_,*h1))", ""},
        {"sub c1(&) { 1 } c1(1);", "", "Type of arg 1 to main::c1 must be block or sub {} (not constant item) at "},
    };
    for (const auto &c : cases) {
        std::string tree = compile(c.text);
        EXPECT_EQ(0, code) << c.text;
        if (*c.error) {
            EXPECT_EQ(1, errs) << c.text;
            EXPECT_EQ(0u, errors().find(c.error)) << c.text << ": " << errors();
        } else {
            EXPECT_EQ(0, errs) << c.text << ": " << errors();
            EXPECT_EQ(c.tree, tree) << c.text;
        }
    }

    std::string err = compile_dies("sub b1(\\x) { 1 } b1(1);");
    EXPECT_NE(std::string::npos, err.find("Malformed prototype for main::b1: \\x")) << err;
}

TEST_F(CheckTest, MissingOperandsGetTheirDefaults)
{
    static const struct {
        const char *text;
        const char *tree;
    } cases[] = {
        {"shift;", "shift(@ARGV)"},
        {"print;", "print($_)"},
        {"print FOO;", "print(rv2gv(*FOO),$_)"},
        {"chop;", "schop($_)"},
        {"-e;", "ftis($_)"},
        {"-t;", "fttty"},
        {"$x = \\$y;", "sassign(srefgen($y),$x)"},
        {"keys @a;", "akeys(@a)"},
        {"require Foo::Bar;", "require('Foo/Bar.tqk')"},
        {"eval { $x };", "leavetry(entertry,$x)"},
        {"eval $x;", "entereval($x)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.tree, compile(c.text)) << c.text;
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
        EXPECT_EQ(0, code) << c.text;
    }
    // eval STRING remembers the hints it was compiled under
    compile("eval $x;", TQ_HINT_INTEGER);
    ASSERT_NE(nullptr, find(OP_ENTEREVAL));
    EXPECT_EQ((PADOFFSET)TQ_HINT_INTEGER, find(OP_ENTEREVAL)->targ & TQ_HINT_INTEGER);
}

} // namespace
