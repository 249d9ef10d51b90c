// The grammar's rule actions: program text goes through the real lexer,
// parser and tree builders, and the installed main program is shown as a
// compact tree.  Check routines are replaced by one that returns its op
// and the optimiser by a recorder, so the shapes are the actions' own:
// precedence and associativity, statement forms, and the syntax errors
// the precedence levels make.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "op.h"
#include "pending.h"
#include "scope_fixture.h"
#include "tq_test.h"

namespace {

OP *check_same(OP *o)
{
    return o;
}

void ignore_peep(OP *) {}

// An op as text: a name, its kids in parentheses.  Package scalars show
// as $name and constants by value; enter and statement ops are left out,
// and so is the null op that holds a logical op or a conditional.
std::string show(const OP *o)
{
    if (o->type == OP_NULL && (o->flags & OPf_KIDS) && !cUNOPx(o)->first->sibling)
        return show(cUNOPx(o)->first);
    if (o->type == OP_RV2SV && (o->flags & OPf_KIDS) && cUNOPx(o)->first->type == OP_CONST)
        return "$" + show(cUNOPx(o)->first);
    if (o->type == OP_CONST) {
        SV *sv = cSVOPx_sv(o);
        if (SvPOK(sv))
            return std::string(SvPVX(sv), SvCUR(sv));
        if (SvIOK(sv))
            return std::to_string((long long)SvIVX(sv));
        return "const";
    }
    std::string s = TQ_op_name[o->type];
    if (!(o->flags & OPf_KIDS))
        return s;
    std::string inner;
    for (const OP *k = cUNOPx(o)->first; k; k = k->sibling) {
        if (k->type == OP_ENTER || k->type == OP_NEXTSTATE || k->type == OP_PUSHMARK)
            continue;
        inner += (inner.empty() ? "" : ",") + show(k);
    }
    return s + "(" + inner + ")";
}

class GrammarTest : public TqTest {
protected:
    // The whole compiler (check routines, folding, the optimiser) instead
    // of the actions alone.
    bool whole_compiler = false;

    void SetUp() override
    {
        TqTest::SetUp();
        check_leaks = false;
        memcpy(saved_check, TQ_check, sizeof saved_check);
        saved_peepp = TQ_peepp;
        if (!whole_compiler) {
            for (int i = 0; i < TQ_maxo; i++)
                TQ_check[i] = check_same;
            TQ_peepp = ignore_peep;
        }
        saved_hints = TQ_hints;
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
            TQ_errors = Tarq_newSVpvn("", 0);
        }));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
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
        TQ_main_root = TQ_main_start = nullptr;
        TQ_hints = saved_hints;
        TQ_peepp = saved_peepp;
        memcpy(TQ_check, saved_check, sizeof saved_check);
        TqTest::TearDown();
    }

    // Compiles text as a main program.  Returns the statements of the
    // installed root, or "" when none was installed; errors() has the
    // collected syntax errors.
    std::string compile(const char *text)
    {
        result = 0;
        errs = 0;
        EXPECT_EQ(0, tq_catch([this, text] {
            Tarq_push_scope();
            TQ_compcv = (CV *)Tarq_newSV_type(SVt_PVCV);
            CvFLAGS(TQ_compcv) |= CVf_UNIQUE;
            CvPADLIST(TQ_compcv) = Tarq_pad_new(0);
            SAVEFREESV(TQ_compcv);
            TQ_main_root = NULL;
            // A text starts on line 1, as the compilation of a string does.
            TQ_compiling.line = 1;
            Tarq_lex_start(Tarq_sv_2mortal(Tarq_newSVpv(text, 0)), NULL, true);
            result = Tarq_yyparse();
            errs = TQ_parser->error_count;
            Tarq_pop_scope();
        })) << text;
        if (!TQ_main_root)
            return "";
        std::string s = show(TQ_main_root);
        run_order.clear();
        for (const OP *o = TQ_main_start; o; o = o->next) {
            run_order += (run_order.empty() ? "" : " ") + std::string(TQ_op_name[o->type]);
            if (o->type == OP_ITER && (o->private_ & OPpITER_REVERSED))
                run_order += "-reversed";
            if (run_order.size() > 400)
                break;
        }
        EXPECT_EQ(0, tq_catch([] {
            Tarq_op_free(TQ_main_root);
            TQ_main_root = TQ_main_start = NULL;
        }));
        // The root is always leave(...): show only what it holds.
        if (s.rfind("leave(", 0) == 0 && s.back() == ')')
            s = s.substr(6, s.size() - 7);
        return s;
    }

    static std::string errors()
    {
        return TQ_errors ? std::string(SvPVX(TQ_errors), SvCUR(TQ_errors)) : std::string();
    }

    Tarq_check_t saved_check[TQ_maxo];
    void (*saved_peepp)(OP *) = nullptr;
    U32 saved_hints = 0;
    int result = 0;
    int errs = 0;
    std::string run_order;  // op names of the root in execution order
};

class CompilerTest : public GrammarTest {
protected:
    void SetUp() override
    {
        // Folding runs ops, so it needs the run-time stacks.
        tq::init_stacks_once();
        whole_compiler = true;
        GrammarTest::SetUp();
    }
};

TEST_F(GrammarTest, OperatorsGroupByTheirPrecedence)
{
    static const struct {
        const char *text;
        const char *tree;
    } cases[] = {
        {"$a + $b * $c ** $d ** $e;", "add($a,multiply($b,pow($c,pow($d,$e))))"},
        {"-$a ** $b;", "negate(pow($a,$b))"},
        {"$a - $b - $c;", "subtract(subtract($a,$b),$c)"},
        {"$a . $b x $c;", "concat($a,repeat($b,$c))"},
        {"!$a == $b;", "eq(not($a),$b)"},
        {"$a = $b = $c;", "sassign(sassign($c,$b),$a)"},
        {"$p ? $q : $r ? $s : $t;", "cond_expr($p,$q,cond_expr($r,$s,$t))"},
        {"$x = $p ? $q : $r;", "sassign(cond_expr($p,$q,$r),$x)"},
        {"$a || $b && $c;", "or($a,and($b,$c))"},
        {"$a // $b || $c;", "or(dor($a,$b),$c)"},
        {"$a or $b and $c;", "or($a,and($b,$c))"},
        {"$a and $b = $c;", "and($a,sassign($c,$b))"},
        {"print $a, $b or $c;", "or(print($a,$b),$c)"},
        {"$a == $b ? $c : $d;", "cond_expr(eq($a,$b),$c,$d)"},
        {"$a < $b == $c;", "eq(lt($a,$b),$c)"},
        {"++$a + $b++;", "add(preinc($a),postinc($b))"},
        {"$a .= $b . $c;", "concat($a,concat($b,$c))"},
        {"defined $a + 1;", "defined(add($a,1))"},
        {"defined $a < 1;", "lt(defined($a),1)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.tree, compile(c.text)) << c.text;
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
    }
}

TEST_F(GrammarTest, NonAssociativeOperatorsCannotChain)
{
    static const char *const texts[] = {
        "$x < $y < $z;",
        "$x == $y == $z;",
        "1 .. 2 .. 3;",
        "++$x++;",
    };
    for (const char *text : texts) {
        compile(text);
        EXPECT_GT(errs, 0) << text;
        EXPECT_EQ(0u, errors().find("syntax error at ")) << text << ": " << errors();
    }
}

TEST_F(GrammarTest, StatementForms)
{
    static const struct {
        const char *text;
        const char *tree;
    } cases[] = {
        // an empty statement adds nothing; a labelled one a null op
        {"$a; ; $b;", "$a,$b"},
        {"$a; L: ; $b;", "$a,null,$b"},
        // modifiers put the condition first
        {"$a if $b;", "and($b,$a)"},
        {"$a unless $b;", "or($b,$a)"},
        // unless inverts its condition, which the logical op folds; a
        // block's first statement op is nulled, an else block is a full
        // run-time block
        {"unless ($a) { $b }", "or($a,scope(null,$b))"},
        {"if ($a) { $b } else { $c }", "cond_expr($a,scope(null,$b),leave($c))"},
        {"if ($a) { $b } elsif ($c) { $d }", "cond_expr($a,scope(null,$b),and(lineseq(null,$c),scope(null,$d)))"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.tree, compile(c.text)) << c.text;
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
    }
}

TEST_F(GrammarTest, AProgramWithoutStatementsInstallsNoRoot)
{
    EXPECT_EQ("", compile("# only a comment\n"));
    EXPECT_EQ(0, result);
    EXPECT_EQ(nullptr, TQ_main_root);
}

TEST_F(GrammarTest, ASyntaxErrorIsReportedWithItsPlace)
{
    compile("$x =\n= 1;");
    EXPECT_EQ(1, errs);
    EXPECT_EQ("syntax error at  line 2, near \"=\n=\"\n", errors());
    // at the end of a text, the ';' the lexer adds on a line of its own
    // is the end
    TQ_errors = Tarq_newSVpvn("", 0);
    compile("$x = ");
    EXPECT_EQ("syntax error at  line 2, at EOF\n", errors());
}

// What the check routines and the optimiser make of the actions' trees,
// seen in the order the ops run.
TEST_F(CompilerTest, TheCompilerRewritesTheTrees)
{
    static const struct {
        const char *text;
        U32 hints;
        const char *found;   // in the execution order
        const char *absent;  // an op name not in it
    } cases[] = {
        // constant expressions fold to one constant
        {"$x = 2 + 3 + 4;", 0, "const gvsv sassign", "add"},
        {"$x = \"a\" . \"b\" . 1;", 0, "const gvsv sassign", "concat"},
        // integer arithmetic under the integer hint
        {"$x = $y + $z;", TQ_HINT_INTEGER, "i_add", "add"},
        {"$x = $y + $z;", 0, "gvsv gvsv add", "i_add"},
        // a constant index takes the fast element op
        {"$x = $a[0];", 0, "aelemfast", "aelem"},
        // a loop over reverse walks the list backwards instead
        {"foreach (reverse @a) { $x }", 0, "iter-reversed", "reverse"},
    };
    for (const auto &c : cases) {
        TQ_hints = c.hints;
        compile(c.text);
        EXPECT_EQ(0, errs) << c.text << ": " << errors();
        EXPECT_NE(std::string::npos, run_order.find(c.found)) << c.text << ": " << run_order;
        EXPECT_EQ(std::string::npos, (" " + run_order + " ").find(" " + std::string(c.absent) + " "))
            << c.text << ": " << run_order;
    }
}

} // namespace
