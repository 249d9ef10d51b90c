// Tree construction: statements, blocks, the program root, assignments,
// logical ops, conditionals, loops, declarations and packages.
//
// Every check routine is replaced by one that returns its op, so the
// shapes seen are the constructors' own.  Trees are built inside a
// compiling sub with a pad and a parser state whose syntax errors collect
// in TQ_errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "op.h"
#include "pending.h"
#include "tq_test.h"

namespace {

// Calls the op constructors directly and checks the types, flags, child order and next links of
// the trees they return. SetUp opens a scope and makes the main stash, the compiling sub and its
// pad, which the helpers that build variable ops rely on. Each test then builds its trees inside
// run, inspects them and frees them, and TearDown closes the scope and puts the saved globals
// back. Warnings and peephole calls come in through plain function hooks, which reach the running
// fixture by two file-level pointers, while syntax errors gather in TQ_errors.
OP *check_same(OP *o)
{
    return o;
}

// Points at the running fixture's vector, because the hook has no argument that could carry it. It
// is null between tests, so the hook must not be installed then.
std::vector<std::string> *seen_warnings;

// Keeps the formatted text only and ignores the category. Text beyond 511 characters is cut.
void capture_warning(U32, const char *fmt, va_list args)
{
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    seen_warnings->push_back(buf);
}

std::vector<OP *> *peeped;

// Stands in for the peephole pass and changes nothing, so the next links stay as the constructors
// threaded them.
void record_peep(OP *o)
{
    peeped->push_back(o);
}

// Holds the compile-time globals for the length of one test, together with the values to put back
// afterwards. The static helpers work on those globals, so they can be called only between SetUp
// and TearDown.
class CtorTest : public TqTest {
protected:
    void SetUp() override
    {
        TqTest::SetUp();
        // Code values, pads and the symbol table outlive the trees.
        check_leaks = false;
        // The whole table is copied before the loop below overwrites every slot; TearDown copies
        // it back.
        memcpy(saved_check, TQ_check, sizeof saved_check);
        for (int i = 0; i < TQ_maxo; i++)
            TQ_check[i] = check_same;
        seen_warnings = &warnings;
        tq_op_warn_hook = capture_warning;
        peeped = &peeps;
        saved_peepp = TQ_peepp;
        TQ_peepp = record_peep;
        saved_hints = TQ_hints;
        // Tests look for single bits that constructors add to the hints, so they start from none.
        TQ_hints = 0;
        saved_seqmax = TQ_cop_seqmax;
        TQ_cop_seqmax = 10;
        // The trees are built as they are before folding: no run loop runs
        // constant operands here, whatever stacks earlier tests left.
        saved_runops = TQ_runops;
        TQ_runops = nullptr;
        saved_curstname = TQ_curstname;
        TQ_curcop = &TQ_compiling;
        parser = (parser_state *)Tarq_safesyscalloc(1, sizeof(parser_state));
        parser->statement_line = TQ_NOLINE;
        TQ_parser = parser;
        ASSERT_EQ(0, tq_catch([this] {
            // Stays open until TearDown, so whatever a test puts on the save stack, such as a
            // buffer given to SAVEFREEPV, is released there.
            Tarq_push_scope();
            TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
            Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
            SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
            Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
            // The main stash contains itself under "main::", and that slot owns a reference of its
            // own, hence the increment.
            GvHV((GV *)*svp) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
            TQ_curstash = TQ_defstash;
            TQ_defgv = Tarq_gv_fetchpvn_flags("_", 1, GV_ADD | GV_NOTQUAL, SVt_PVAV);
            // The name is the single control-H byte, so this is the glob of %^H.
            TQ_hintgv = Tarq_gv_fetchpvn_flags("\010", 1, GV_ADD | GV_NOTQUAL, SVt_PVHV);
            TQ_errors = Tarq_newSVpvn("", 0);
            TQ_compcv = (CV *)Tarq_newSV_type(SVt_PVCV);
            CvPADLIST(TQ_compcv) = Tarq_pad_new(0);
        }));
    }
    void TearDown() override
    {
        // Unwinding can write saved values back into the globals, so it comes before they are
        // cleared.
        EXPECT_EQ(0, tq_catch([] { Tarq_pop_scope(); }));
        TQ_parser = nullptr;
        Tarq_safesysfree(parser);
        // From here on the pointers are only dropped and the values behind them stay allocated,
        // which is one reason check_leaks is off.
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
        TQ_cop_seqmax = saved_seqmax;
        TQ_runops = saved_runops;
        // Without a package statement both pointers are the same, and a decrement would take away
        // a reference this fixture does not own.
        if (TQ_curstname != saved_curstname) {
            // the package name a package statement made
            SvREFCNT_dec(TQ_curstname);
            TQ_curstname = saved_curstname;
        }
        TQ_hints = saved_hints;
        TQ_peepp = saved_peepp;
        // The hook goes before the vector pointer it writes through.
        tq_op_warn_hook = nullptr;
        seen_warnings = nullptr;
        peeped = nullptr;
        memcpy(TQ_check, saved_check, sizeof saved_check);
        TqTest::TearDown();
    }

    template <class F>
    static void run(F &&fn)
    {
        // A die inside fn turns into a nonzero code and fails the test here. An ASSERT inside fn
        // leaves only the lambda, so the code after run still executes.
        EXPECT_EQ(0, tq_catch(fn));
    }

    static std::vector<OP *> kids(const OP *o)
    {
        std::vector<OP *> v;
        // Only an op with OPf_KIDS has a first child to read, so the flag is tested before the
        // cast.
        if (o->flags & OPf_KIDS)
            for (OP *k = cUNOPx(o)->first; k; k = k->sibling)
                v.push_back(k);
        return v;
    }

    // The op types along the execution chain from start, stopping at
    // NULL, at stop, or after limit ops.
    static std::vector<U32> chain(OP *start, OP *stop = nullptr, int limit = 32)
    {
        std::vector<U32> v;
        // The next links of a loop form a cycle, and the limit is what ends the walk there.
        for (OP *o = start; o && o != stop && limit-- > 0; o = o->next)
            v.push_back(o->type);
        return v;
    }

    static std::string errors()
    {
        // Messages pile up through a test, so one that checks several cases has to empty TQ_errors
        // between them.
        return TQ_errors ? std::string(SvPVX(TQ_errors), SvCUR(TQ_errors)) : std::string();
    }

    // A lexical of the compiling sub, visible from the next statement.
    static PADOFFSET lexical(const char *name)
    {
        PADOFFSET po = Tarq_pad_add_name(name, strlen(name), 0, nullptr, nullptr);
        Tarq_intro_my();
        return po;
    }

    static OP *pad_op(I32 type, PADOFFSET po, U8 priv = 0)
    {
        // Tarq_newOP takes the public flags in the low byte and the private flags in the byte
        // above it, hence the shift.
        OP *o = Tarq_newOP(type, priv << 8);
        o->targ = po;
        return o;
    }

    static OP *constant(IV iv)
    {
        // The op takes over the new value, so Tarq_op_free on the tree releases it too.
        return Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(iv));
    }

    static OP *global(const char *name, I32 rvtype = OP_RV2SV)
    {
        // The same name gives the same glob each time, which lets a test put one global on both
        // sides of an assignment.
        GV *gv = Tarq_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PV);
        return Tarq_newUNOP(rvtype, 0, Tarq_newGVOP(OP_GV, 0, gv));
    }

    static OP *paren_list(OP *a, OP *b)
    {
        // b may be null, which makes a list of one element such as ($x).
        return Tarq_sawparens(Tarq_newLISTOP(OP_LIST, 0, a, b));
    }

    Tarq_check_t saved_check[TQ_maxo];
    void (*saved_peepp)(OP *) = nullptr;
    U32 saved_hints = 0;
    U32 saved_seqmax = 0;
    runops_proc_t saved_runops = nullptr;
    SV *saved_curstname = nullptr;
    parser_state *parser = nullptr;
    std::vector<std::string> warnings;
    std::vector<OP *> peeps;
};

// ------------------------------------------------------------ statements

TEST_F(CtorTest, StatementOpCarriesTheCompilingState)
{
    run([this] {
        TQ_compiling.line = 7;
        TQ_hints = 0x2;
        // With an expression the result is a sequence of two kids, the statement op and then the
        // expression. Without one, as further down, the statement op itself comes back.
        OP *seq = Tarq_newSTATEOP(0, nullptr, constant(1));
        ASSERT_EQ(OP_LINESEQ, seq->type);
        std::vector<OP *> k = kids(seq);
        ASSERT_EQ(2u, k.size());
        COP *cop = cCOPx(k[0]);
        EXPECT_EQ(OP_NEXTSTATE, cop->type);
        EXPECT_EQ(7u, cop->line);
        EXPECT_EQ(0x2u, cop->hints);
        EXPECT_EQ(TQ_defstash, cop->stash);
        // A plain statement asks for no run-time scope; the labelled one below does.
        EXPECT_EQ(0u, TQ_hints & TQ_HINT_BLOCK_SCOPE);
        Tarq_op_free(seq);

        // the parser's statement line wins once, then is used up
        parser->statement_line = 3;
        OP *labelled = Tarq_newSTATEOP(0, Tarq_savepv("OUTER"), nullptr);
        COP *lc = cCOPx(labelled);
        EXPECT_EQ(3u, lc->line);
        EXPECT_EQ(TQ_NOLINE, parser->statement_line);
        // The label is not a field of the statement op but is kept in its hints hash.
        EXPECT_STREQ("OUTER", Tarq_fetch_cop_label(lc->hints_hash, nullptr, nullptr));
        EXPECT_TRUE(TQ_hints & TQ_HINT_BLOCK_SCOPE);
        Tarq_op_free(labelled);

        OP *nulled = Tarq_newSTATEOP(OPf_SPECIAL, nullptr, nullptr);
        EXPECT_EQ(OP_NULL, nulled->type);
        // A nulled op keeps its former type in targ, which other tests here also use to recognise
        // one.
        EXPECT_EQ((PADOFFSET)OP_NEXTSTATE, nulled->targ);
        Tarq_op_free(nulled);
    });
}

TEST_F(CtorTest, BlocksRestoreHintsAndWarningsAndPropagateTheScopeNeed)
{
    run([] {
        // The first word holds the number of bytes that follow it, here 4, and the second holds
        // the bits themselves.
        U32 *outer_warnings = (U32 *)Tarq_safesysmalloc(sizeof(U32) + 4);
        outer_warnings[0] = 4;
        outer_warnings[1] = 0x55;
        TQ_compiling.warnings = outer_warnings;
        TQ_hints = 0x2;

        int floor = Tarq_block_start(1);
        EXPECT_NE(outer_warnings, TQ_compiling.warnings);  // a private copy
        EXPECT_EQ(0x55u, TQ_compiling.warnings[1]);
        TQ_hints |= 0x4 | TQ_HINT_BLOCK_SCOPE;  // e.g. a `local` inside
        OP *body = Tarq_block_end(floor, Tarq_newSTATEOP(0, nullptr, constant(1)));
        EXPECT_EQ(outer_warnings, TQ_compiling.warnings);
        // Inside the block the hints were 0x2, 0x4 and the scope bit. The end of the block drops
        // 0x4 but passes the scope bit outward, since the enclosing block is affected as well.
        EXPECT_EQ(0x2u | TQ_HINT_BLOCK_SCOPE, TQ_hints);
        // OPf_PARENS on the body is how Tarq_block_end tells Tarq_scope that a cheap scope is not
        // enough.
        EXPECT_TRUE(body->flags & OPf_PARENS);

        // needing a run-time scope makes an enter/leave block
        OP *leave = Tarq_scope(body);
        EXPECT_EQ(OP_LEAVE, leave->type);
        EXPECT_EQ(OP_ENTER, cLISTOPx(leave)->first->type);
        Tarq_op_free(leave);

        // The scope bit of the first block has leaked out as intended, and it would make this
        // block need a full scope too.
        TQ_hints = 0;
        floor = Tarq_block_start(1);
        body = Tarq_block_end(floor, Tarq_newSTATEOP(0, nullptr, constant(2)));
        EXPECT_FALSE(body->flags & OPf_PARENS);
        OP *scope = Tarq_scope(body);
        EXPECT_EQ(OP_SCOPE, scope->type);
        EXPECT_EQ(OP_NULL, cLISTOPx(scope)->first->type);  // its statement op costs nothing
        Tarq_op_free(scope);

        OP *wrapped = Tarq_scope(constant(3));
        EXPECT_EQ(OP_SCOPE, wrapped->type);
        EXPECT_EQ(OP_CONST, cLISTOPx(wrapped)->first->type);
        Tarq_op_free(wrapped);

        // The shared default goes in before the buffer is freed, so TQ_compiling never points at
        // freed memory.
        TQ_compiling.warnings = pWARN_STD;
        Tarq_safesysfree(outer_warnings);
    });
}

TEST_F(CtorTest, ProgramRootIsARefcountedLeaveThreadedFromItsEnter)
{
    run([this] {
        OP *prog = Tarq_newSTATEOP(0, nullptr, pad_op(OP_PADSV, lexical("$x")));
        Tarq_newPROG(prog);
        OP *root = TQ_main_root;
        ASSERT_NE(nullptr, root);
        EXPECT_EQ(OP_LEAVE, root->type);
        EXPECT_TRUE(root->private_ & OPpREFCOUNTED);
        // For a refcounted root, targ holds the count, and one owner is expected at first.
        EXPECT_EQ(1u, root->targ);
        EXPECT_EQ(nullptr, root->next);
        EXPECT_EQ(OP_ENTER, TQ_main_start->type);
        // ENTER is a child of LEAVE in the tree but runs first, and LEAVE runs last with a null
        // next that ends the program.
        EXPECT_EQ((std::vector<U32>{OP_ENTER, OP_NEXTSTATE, OP_PADSV, OP_LEAVE}), chain(TQ_main_start));
        ASSERT_EQ(1u, peeps.size());
        EXPECT_EQ(TQ_main_start, peeps[0]);
        EXPECT_EQ(nullptr, TQ_compcv);
        // Nothing uses the value of a program's last statement, so it gets void context.
        EXPECT_EQ(OPf_WANT_VOID, cLISTOPx(root)->last->flags & OPf_WANT);
        Tarq_op_free(root);
        // The tree has just been freed; clearing the pointer also lets the null check below prove
        // that the second program installed nothing.
        TQ_main_root = nullptr;

        // a program of comments installs nothing
        Tarq_newPROG(Tarq_newOP(OP_STUB, 0));
        EXPECT_EQ(nullptr, TQ_main_root);
        EXPECT_EQ(1u, peeps.size());
    });
}

// ------------------------------------------------------- logical operators

struct FoldCase {
    // Used only in failure messages.
    const char *what;
    I32 type;
    IV constant;        // the constant first operand, or -1 for a variable
    bool keeps_first;   // the constant survives (the right side is dropped)
    bool keeps_op;      // no folding at all
};

TEST_F(CtorTest, ConstantConditionsKeepOnlyTheOperandThatRuns)
{
    // The rows for 0 differ by operator: || drops a false constant and runs $x, while // keeps it,
    // because 0 is defined.
    const FoldCase cases[] = {
        {"1 || $x", OP_OR, 1, true, false},
        {"0 || $x", OP_OR, 0, false, false},
        {"1 && $x", OP_AND, 1, false, false},
        {"0 && $x", OP_AND, 0, true, false},
        {"0 // $x", OP_DOR, 0, true, false},
        {"$y || 1", OP_OR, -1, false, true},
    };
    for (const FoldCase &c : cases) {
        run([this, &c] {
            PADOFFSET x = lexical("$x");
            OP *first = c.constant >= 0 ? constant(c.constant) : pad_op(OP_PADSV, lexical("$y"));
            // A constant condition is paired with $x, so the two operands can be told apart by
            // address after folding.
            OP *other = c.constant >= 0 ? pad_op(OP_PADSV, x) : constant(1);
            OP *o = Tarq_newLOGOP(c.type, 0, first, other);
            if (c.keeps_op) {
                // An unfolded operator comes back under a null op that serves as the common exit.
                // The first operand leads to the test, the test's other link enters the right
                // side, and the right side ends at the null op.
                ASSERT_EQ(OP_NULL, o->type) << c.what;
                OP *logop = cUNOPx(o)->first;
                EXPECT_EQ((U32)c.type, logop->type) << c.what;
                EXPECT_EQ(first, cUNOPx(logop)->first);
                EXPECT_EQ(logop, first->next);  // first, the test, then other or past it
                EXPECT_EQ(other, cLOGOPx(logop)->other);
                EXPECT_EQ(o, other->next);
            } else if (c.keeps_first) {
                EXPECT_EQ(first, o) << c.what;
                EXPECT_TRUE(o->private_ & OPpCONST_SHORTCIRCUIT) << c.what;
            } else {
                EXPECT_EQ(other, o) << c.what;
            }
            // Only the result is freed here: an operand dropped by folding is left to the
            // constructor.
            Tarq_op_free(o);
        });
    }
}

TEST_F(CtorTest, NegatedConditionsAreFolded)
{
    run([this] {
        // unless ($x) {...}: the not of the condition becomes an or
        PADOFFSET x = lexical("$x"), y = lexical("$y");
        // "Not $x and then $y" runs $y exactly when $x is false, which is what $x || $y does
        // without computing the negation.
        OP *o = Tarq_newLOGOP(OP_AND, 0, Tarq_invert(pad_op(OP_PADSV, x)), pad_op(OP_PADSV, y));
        ASSERT_EQ(OP_NULL, o->type);
        OP *logop = cUNOPx(o)->first;
        EXPECT_EQ(OP_OR, logop->type);
        OP *cond = cUNOPx(logop)->first;
        EXPECT_EQ(OP_NULL, cond->type);
        // The not stays in the tree as a null op, so it costs nothing at run time but can still be
        // recognised.
        EXPECT_EQ((PADOFFSET)OP_NOT, cond->targ);
        Tarq_op_free(o);

        // !$x && !$y is !($x || $y)
        o = Tarq_newLOGOP(OP_AND, 0, Tarq_newUNOP(OP_NOT, 0, pad_op(OP_PADSV, x)),
                          Tarq_newUNOP(OP_NOT, 0, pad_op(OP_PADSV, y)));
        // Two negations become one above the opposite operator: with both variables false, !(0 ||
        // 0) is true, as !0 && !0 is.
        ASSERT_EQ(OP_NOT, o->type);
        EXPECT_EQ(OP_OR, cUNOPx(o)->first->type);
        Tarq_op_free(o);

        // a constant under folded negations keeps its negation
        o = Tarq_newLOGOP(OP_AND, 0, Tarq_newUNOP(OP_NOT, 0, constant(1)),
                          Tarq_newUNOP(OP_NOT, 0, pad_op(OP_PADSV, y)));
        // !1 && !$y becomes !(1 || $y), and the inner or folds to the constant 1. The outer not
        // has to stay, or a false condition would turn into a true one.
        ASSERT_EQ(OP_NOT, o->type);
        EXPECT_EQ(OP_CONST, S_search_const(cUNOPx(o)->first)->type);
        Tarq_op_free(o);
    });
}

TEST_F(CtorTest, ConditionalThreadsBothArmsToOneExit)
{
    run([this] {
        OP *first = pad_op(OP_PADSV, lexical("$c"));
        OP *t = constant(1), *f = constant(2);
        OP *o = Tarq_newCONDOP(0, first, t, f);
        ASSERT_EQ(OP_NULL, o->type);
        OP *cond = cUNOPx(o)->first;
        ASSERT_EQ(OP_COND_EXPR, cond->type);
        // While a tree is not yet part of a larger one, the next link of its top op holds the
        // place where execution starts.
        EXPECT_EQ(first, o->next);
        EXPECT_EQ(cond, first->next);
        // The true arm is reached through other and the false arm through next. Both then go on at
        // the null op.
        EXPECT_EQ(t, cLOGOPx(cond)->other);
        EXPECT_EQ(f, cond->next);
        EXPECT_EQ(o, t->next);
        EXPECT_EQ(o, f->next);
        Tarq_op_free(o);

        // a constant condition keeps the live arm only, also when it ends
        // a block of one statement
        OP *live = constant(3);
        o = Tarq_newCONDOP(0, constant(0), constant(4), live);
        EXPECT_EQ(live, o);
        Tarq_op_free(o);
        live = constant(5);
        // The condition is a sequence of a statement op and a constant, and the folding has to
        // look through it.
        o = Tarq_newCONDOP(0, Tarq_newSTATEOP(0, nullptr, constant(1)), live, constant(6));
        EXPECT_EQ(live, o);
        Tarq_op_free(o);
        OP *two = Tarq_append_elem(OP_LINESEQ, Tarq_newSTATEOP(0, nullptr, pad_op(OP_PADSV, lexical("$s"))),
                                   Tarq_newSTATEOP(0, nullptr, constant(1)));
        o = Tarq_newCONDOP(0, two, constant(7), constant(8));
        // With two statements the first one must still run, so the test stays although the last
        // value is constant.
        EXPECT_EQ(OP_COND_EXPR, cUNOPx(o)->first->type);
        Tarq_op_free(o);
    });
}

TEST_F(CtorTest, AssignmentInConditionWarns)
{
    run([this] {
        // The tree of if ($x = 5): the condition is the assigned constant, so it comes out the
        // same on every run.
        OP *o = Tarq_newLOGOP(OP_AND, 0, Tarq_newASSIGNOP(0, pad_op(OP_PADSV, lexical("$x")), 0, constant(5)),
                              constant(1));
        ASSERT_EQ(1u, warnings.size());
        EXPECT_EQ("Found = in conditional, should be ==", warnings[0]);
        Tarq_op_free(o);
    });
}

// ------------------------------------------------------------ assignment

TEST_F(CtorTest, ScalarAndOperatorAssignments)
{
    run([this] {
        PADOFFSET x = lexical("$x");
        OP *right = constant(1);
        OP *o = Tarq_newASSIGNOP(0, pad_op(OP_PADSV, x), 0, right);
        ASSERT_EQ(OP_SASSIGN, o->type);
        // The kids stand in reverse of the source text, with the value first and the target last.
        EXPECT_EQ(right, cBINOPx(o)->first);  // the value is computed first
        EXPECT_EQ(OP_PADSV, cBINOPx(o)->last->type);
        EXPECT_TRUE(cBINOPx(o)->last->flags & OPf_MOD);
        EXPECT_EQ(nullptr, TQ_eval_start);
        Tarq_op_free(o);

        o = Tarq_newASSIGNOP(0, pad_op(OP_PADSV, x), OP_ADD, constant(2));
        EXPECT_EQ(OP_ADD, o->type);
        // There is no separate assignment for $x += 2: the add itself is marked to store its
        // result in its left operand.
        EXPECT_TRUE(o->flags & OPf_STACKED);
        Tarq_op_free(o);

        o = Tarq_newASSIGNOP(0, pad_op(OP_PADSV, x), OP_ORASSIGN, constant(3));
        ASSERT_EQ(OP_NULL, o->type);
        OP *logop = cUNOPx(o)->first;
        EXPECT_EQ(OP_ORASSIGN, logop->type);
        // The assignment hangs on the right side of the test, so $x ||= 3 stores only when $x is
        // false. It is marked as backwards because the target is already on the stack before the
        // value is computed.
        OP *assign = cLOGOPx(logop)->first->sibling;
        EXPECT_EQ(OP_SASSIGN, assign->type);
        EXPECT_TRUE(assign->private_ & OPpASSIGN_BACKWARDS);
        Tarq_op_free(o);
    });
}

// common tells whether a variable occurs on both sides. Then the right-hand values must be copied
// before the first store: in ($x, $y) = ($y, $x), storing $x first would otherwise lose the value
// meant for $y.
struct CommonCase {
    const char *what;
    bool common;
};

// The sides of each case are built by index: see the table.
TEST_F(CtorTest, ListAssignmentDetectsSharedVariables)
{
    // The switch below picks each tree by its row number, so rows and case labels have to be
    // changed together.
    const CommonCase cases[] = {
        {"my ($x, $y) = ($b, $a)", false},
        {"($x, $y) = ($y, $x)", true},
        {"($x, $y) = (1, 2)", false},
        {"my @a = (@a2, $x)", false},
        {"@a = (@b2, @a)", true},
        {"($a, $b) = ($b, $a) with globals", true},
        {"($a, $b) = (1, $c) with globals", false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        const CommonCase &c = cases[i];
        run([this, i, &c] {
            PADOFFSET x = lexical("$x"), y = lexical("$y"), a = lexical("@a"), a2 = lexical("@a2");
            OP *left = nullptr, *right = nullptr;
            switch (i) {
            case 0:
                // Variables just declared by my are new and cannot occur on the right, so no copy
                // is needed.
                left = paren_list(pad_op(OP_PADSV, x, OPpLVAL_INTRO), pad_op(OP_PADSV, y, OPpLVAL_INTRO));
                right = paren_list(global("b"), global("a"));
                break;
            case 1:
                left = paren_list(pad_op(OP_PADSV, x), pad_op(OP_PADSV, y));
                right = paren_list(pad_op(OP_PADSV, y), pad_op(OP_PADSV, x));
                break;
            case 2:
                left = paren_list(pad_op(OP_PADSV, x), pad_op(OP_PADSV, y));
                right = paren_list(constant(1), constant(2));
                break;
            case 3:
                // An array on the left makes this a list assignment even without parentheses.
                left = pad_op(OP_PADAV, a, OPpLVAL_INTRO);
                right = paren_list(pad_op(OP_PADAV, a2), pad_op(OP_PADSV, x));
                break;
            case 4:
                // @a is emptied before it is filled, so its own elements on the right must be
                // copied first.
                left = pad_op(OP_PADAV, a);
                right = paren_list(pad_op(OP_PADAV, a2), pad_op(OP_PADAV, a));
                break;
            case 5:
                // Package variables have no pad slot to compare; what both sides share is the
                // glob.
                left = paren_list(global("a"), global("b"));
                right = paren_list(global("b"), global("a"));
                break;
            case 6:
                left = paren_list(global("a"), global("b"));
                right = paren_list(constant(1), global("c"));
                break;
            }
            OP *o = Tarq_newASSIGNOP(0, left, 0, right);
            ASSERT_EQ(OP_AASSIGN, o->type) << c.what;
            EXPECT_EQ(c.common, (o->private_ & OPpASSIGN_COMMON) != 0) << c.what;
            Tarq_op_free(o);
        });
    }
    EXPECT_EQ("", errors());
}

TEST_F(CtorTest, StateInitialisationInListContextIsAnError)
{
    run([this] {
        PADOFFSET x = lexical("$x");
        // The tree of state ($x) = 1, a list with a single element.
        OP *o = Tarq_newASSIGNOP(0, paren_list(pad_op(OP_PADSV, x, OPpLVAL_INTRO | OPpPAD_STATE), nullptr), 0,
                                 constant(1));
        EXPECT_EQ(OP_AASSIGN, o->type);  // the tree is still built
        Tarq_op_free(o);
    });
    // The error is queued rather than thrown, so run succeeds and the text is read afterwards.
    EXPECT_NE(std::string::npos,
              errors().find("Initialization of state variables in list context currently forbidden"));
}

// ----------------------------------------------------------------- loops

TEST_F(CtorTest, WhileLoopRecordsItsBranchTargets)
{
    run([this] {
        OP *cond = pad_op(OP_PADSV, lexical("$c"));
        OP *body = Tarq_newSTATEOP(0, nullptr, pad_op(OP_PADSV, lexical("$b")));
        OP *o = Tarq_newWHILEOP(0, 1, nullptr, 5, cond, body, nullptr, 0);
        ASSERT_EQ(OP_LEAVELOOP, o->type);
        LOOP *loop = cLOOPx(cBINOPx(o)->first);
        EXPECT_EQ(OP_ENTERLOOP, loop->type);
        // This is where last goes; the two checks below cover next and redo.
        EXPECT_EQ(o, loop->lastop);
        EXPECT_EQ(OP_UNSTACK, loop->nextop->type);  // `next` runs the unstack, then the test
        EXPECT_EQ(OP_NEXTSTATE, loop->redoop->type); // `redo` restarts the body
        // The line given to the loop is left for the next statement op to pick up.
        EXPECT_EQ(5u, parser->statement_line);
        // the body ends at the unstack, which goes back to the test
        EXPECT_EQ(cond, loop->nextop->next);
        Tarq_op_free(o);

        // while (1): no test at all, the body loops on itself
        body = Tarq_newSTATEOP(0, nullptr, pad_op(OP_PADSV, lexical("$d")));
        o = Tarq_newWHILEOP(0, 1, nullptr, 6, constant(1), body, nullptr, 0);
        ASSERT_EQ(OP_LEAVELOOP, o->type);
        // With the test gone, the body sequence is a direct sibling of the loop entry and no
        // logical op stands between them.
        OP *seq = cBINOPx(o)->first->sibling;
        EXPECT_EQ(OP_LINESEQ, seq->type);
        // The last op of the body goes straight back to the place where redo would enter.
        EXPECT_EQ(cLOOPx(cBINOPx(o)->first)->redoop, cLISTOPx(seq)->last->next);
        Tarq_op_free(o);

        // while (0) builds nothing
        EXPECT_EQ(nullptr, Tarq_newWHILEOP(0, 1, nullptr, 7, constant(0), constant(2), nullptr, 0));
    });
}

TEST_F(CtorTest, StatementModifierLoops)
{
    run([this] {
        // do {} while 0 runs the block once
        OP *block = Tarq_newUNOP(OP_NULL, OPf_SPECIAL, constant(1));
        // A null op with OPf_SPECIAL stands for a do block, which runs once before its condition
        // is looked at. With a false constant nothing is left but the block, returned as it is.
        EXPECT_EQ(block, Tarq_newLOOPOP(0, 1, constant(0), block));
        Tarq_op_free(block);
        // and so does do {} until 1, whose negation may stand unfolded
        block = Tarq_newUNOP(OP_NULL, OPf_SPECIAL, constant(1));
        EXPECT_EQ(block, Tarq_newLOOPOP(0, 1, Tarq_invert(constant(1)), block));
        Tarq_op_free(block);

        // a line read in the condition is assigned to $_ and tested for definedness
        OP *read = Tarq_newUNOP(OP_READLINE, 0, Tarq_newGVOP(OP_GV, 0, Tarq_gv_fetchpvn_flags("STDIN", 5, GV_ADD, SVt_PVIO)));
        OP *o = Tarq_newLOOPOP(0, 1, read, constant(2));
        ASSERT_EQ(OP_SCOPE, o->type);
        EXPECT_TRUE(o->flags & OPf_SPECIAL);
        OP *wrapper = cLISTOPx(o)->first;
        OP *logop = cUNOPx(wrapper)->first;
        ASSERT_EQ(OP_AND, logop->type);
        OP *test = cUNOPx(logop)->first;
        // while (<STDIN>) becomes while (defined($_ = <STDIN>)). A plain truth test would stop
        // early at a last line holding just "0".
        ASSERT_EQ(OP_DEFINED, test->type);
        OP *assign = cUNOPx(test)->first;
        EXPECT_EQ(OP_NULL, assign->type);  // readline assigns by itself
        EXPECT_EQ(OP_RV2SV, cBINOPx(assign)->first->type);
        EXPECT_EQ(read, cBINOPx(assign)->first->sibling);
        // Tells the read that its target, the $_ in front of it, is on the stack and receives the
        // line directly.
        EXPECT_TRUE(read->flags & OPf_STACKED);
        Tarq_op_free(o);
    });
}

TEST_F(CtorTest, ForeachIteratesRangesAndArraysInPlace)
{
    run([this] {
        PADOFFSET i = lexical("$i");
        OP *range = Tarq_newRANGE(0, constant(1), constant(1000000));
        OP *seq = Tarq_newFOROP(0, nullptr, 3, pad_op(OP_PADSV, i, OPpLVAL_INTRO), range, constant(0), nullptr);
        ASSERT_EQ(OP_LINESEQ, seq->type);
        // The sequence holds the loop's statement op first and the loop itself second.
        OP *leave = cLISTOPx(seq)->first->sibling;
        ASSERT_EQ(OP_LEAVELOOP, leave->type);
        LOOP *iter = cLOOPx(cBINOPx(leave)->first);
        ASSERT_EQ(OP_ENTERITER, iter->type);
        EXPECT_TRUE(iter->flags & OPf_STACKED);
        // The pad slot of $i has moved into the loop op, together with its my mark.
        EXPECT_EQ(i, iter->targ);
        EXPECT_EQ(OPpLVAL_INTRO, iter->private_);
        // the bounds, not a list of a million values
        OP *bounds = cLISTOPx(iter)->first->sibling;
        ASSERT_EQ(OP_NULL, bounds->type);
        // The list op is nulled but its kids remain: the first is no bound, then come the low
        // bound 1 and the high bound 1000000.
        std::vector<OP *> k = kids(bounds);
        ASSERT_EQ(3u, k.size());
        EXPECT_EQ(OP_CONST, k[1]->type);
        EXPECT_EQ(OP_CONST, k[2]->type);
        Tarq_op_free(seq);

        // an array is iterated by reference; no variable means $_
        PADOFFSET a = lexical("@a");
        seq = Tarq_newFOROP(0, nullptr, 4, nullptr, pad_op(OP_PADAV, a), constant(0), nullptr);
        leave = cLISTOPx(seq)->first->sibling;
        iter = cLOOPx(cBINOPx(leave)->first);
        EXPECT_TRUE(iter->flags & OPf_STACKED);
        EXPECT_EQ(OPpITER_DEF, iter->private_);
        EXPECT_EQ(0u, iter->targ);
        // With targ 0 there is no pad variable, so the glob of $_ comes as the last child.
        EXPECT_EQ(OP_GV, cLISTOPx(iter)->last->type);
        Tarq_op_free(seq);
    });

    std::string err;
    // This error is not queued: the constructor dies at once, which the catcher reports as 2, and
    // the message goes to stderr.
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_newFOROP(0, nullptr, 5, constant(1), constant(2), nullptr, nullptr); },
                                 &err));
    EXPECT_NE(std::string::npos, err.find("Can't use constant item for loop variable"));
}

TEST_F(CtorTest, LoopExitsNameTheirLoop)
{
    struct ExitCase {
        const char *what;
        int label;  // 0 none, 1 `()`, 2 constant, 3 variable
        bool special;
        // The label stored in the op, or null when there is none to look at.
        const char *pv;
    };
    const ExitCase cases[] = {
        {"last", 0, true, nullptr},
        {"last()", 1, true, nullptr},
        {"last OUTER", 2, false, "OUTER"},
        {"last $name", 3, false, ""},
    };
    for (const ExitCase &c : cases) {
        run([this, &c] {
            // Each exit raises the scope bit, so without this reset the first case would satisfy
            // the check for the later ones.
            TQ_hints = 0;
            // A stub in parentheses stands for an empty (), which counts as no label at all.
            OP *label = c.label == 1   ? Tarq_sawparens(Tarq_newOP(OP_STUB, 0))
                        : c.label == 2 ? Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("OUTER", 5))
                        : c.label == 3 ? pad_op(OP_PADSV, lexical("$name"))
                                       : nullptr;
            OP *o = Tarq_newLOOPEX(OP_LAST, label);
            EXPECT_EQ(OP_LAST, o->type) << c.what;
            EXPECT_EQ(c.special, (o->flags & OPf_SPECIAL) != 0) << c.what;
            if (c.pv) {
                EXPECT_STREQ(c.pv, cPVOPx(o)->pv) << c.what;
            }
            // Leaving a loop from inside a block has to unwind that block, so the block needs a
            // real scope.
            EXPECT_TRUE(TQ_hints & TQ_HINT_BLOCK_SCOPE) << c.what;
            Tarq_op_free(o);
        });
    }
}

TEST_F(CtorTest, WhenMatchesValuesAndTestsConditions)
{
    run([this] {
        PADOFFSET x = lexical("$x");
        // when ("a") smartmatches the topic against the value
        OP *o = Tarq_newWHENOP(Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("a", 1)), Tarq_newLISTOP(OP_LINESEQ, 0, constant(1), nullptr));
        ASSERT_EQ(OP_LEAVEWHEN, o->type);
        OP *enter = cUNOPx(o)->first;
        ASSERT_EQ(OP_ENTERWHEN, enter->type);
        OP *cond = cUNOPx(enter)->first;
        EXPECT_EQ(OP_SMARTMATCH, cond->type);
        // A break added after the body leaves the enclosing construct, so no later when is tried.
        EXPECT_EQ(OP_BREAK, cLISTOPx(cond->sibling)->last->type);
        // Gives the entry op a way past the body when the condition is false.
        EXPECT_EQ(o, cLOGOPx(enter)->other);
        Tarq_op_free(o);

        // when ($x == 1) tests the comparison itself
        OP *eq = Tarq_newBINOP(OP_EQ, 0, pad_op(OP_PADSV, x), constant(1));
        o = Tarq_newWHENOP(eq, Tarq_newLISTOP(OP_LINESEQ, 0, constant(2), nullptr));
        // A comparison already gives true or false, so matching $_ against its result would be
        // wrong.
        EXPECT_EQ(eq, cUNOPx(cUNOPx(o)->first)->first);
        Tarq_op_free(o);

        // when (@a) matches a reference to the array
        o = Tarq_newWHENOP(pad_op(OP_PADAV, lexical("@a")), Tarq_newLISTOP(OP_LINESEQ, 0, constant(3), nullptr));
        cond = cUNOPx(cUNOPx(o)->first)->first;
        EXPECT_EQ(OP_REFGEN, cBINOPx(cond)->first->sibling->type);
        Tarq_op_free(o);

        // default: no condition
        o = Tarq_newWHENOP(nullptr, Tarq_newLISTOP(OP_LINESEQ, 0, constant(4), nullptr));
        // The flag means there is no condition to pop and test, so the body is always entered.
        EXPECT_TRUE(cUNOPx(o)->first->flags & OPf_SPECIAL);
        EXPECT_EQ(cUNOPx(o)->first, o->next);
        Tarq_op_free(o);

        o = Tarq_newGIVENOP(pad_op(OP_PADSV, x), Tarq_newLISTOP(OP_LINESEQ, 0, constant(5), nullptr), NOT_IN_PAD);
        EXPECT_EQ(OP_LEAVEGIVEN, o->type);
        // NOT_IN_PAD says that no lexical $_ is in force; targ 0 then makes the topic the global
        // one.
        EXPECT_EQ(0u, cUNOPx(o)->first->targ);
        Tarq_op_free(o);
    });
}

// ---------------------------------------------------------- declarations

TEST_F(CtorTest, LexicalNamesMustBeLegal)
{
    struct NameCase {
        const char *name;
        U16 declarator;
        const char *error;  // nullptr: accepted
    };
    // our may name $1 because it only refers to a package variable, while my and state would need
    // a new one. The last name holds byte 23, shown as ^W because 23 + 64 is the code of W.
    const NameCase cases[] = {
        {"$x", KW_my, nullptr},
        {"$_", KW_my, nullptr},
        {"@_a", KW_my, nullptr},
        {"$1", KW_our, nullptr},
        {"$1", KW_my, "Can't use global $1 in \"my\""},
        {"@1", KW_state, "Can't use global @1 in \"state\""},
        {"$\027", KW_my, "Can't use global $^W in \"my\""},
    };
    for (const NameCase &c : cases) {
        run([this, &c] {
            // Emptied for each row, or an accepted name would see the message of the row before.
            sv_setpvs(TQ_errors, "");
            parser->error_count = 0;
            // The declarator also supplies the word quoted in the message.
            parser->declarator = c.declarator;
            PADOFFSET po = Tarq_allocmy(c.name, strlen(c.name), 0);
            EXPECT_NE(NOT_IN_PAD, po) << c.name;  // the slot is made either way
            if (c.error) {
                EXPECT_NE(std::string::npos, errors().find(c.error)) << c.name << ": " << errors();
            } else {
                EXPECT_EQ("", errors()) << c.name;
            }
        });
    }
    std::string err;
    // An unknown flag is a caller's mistake and not one in the program text, so it dies instead of
    // being queued.
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_allocmy("$x", 2, 1); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: allocmy illegal flag bits 0x1"));
}

TEST_F(CtorTest, DeclarationsMarkTheirVariables)
{
    run([this] {
        PADOFFSET x = lexical("$x"), y = lexical("$y");
        parser->declarator = KW_state;
        OP *o = Tarq_my_attrs(paren_list(pad_op(OP_PADSV, x), pad_op(OP_PADSV, y)), nullptr);
        for (OP *kid : kids(o)) {
            EXPECT_TRUE(kid->private_ & OPpLVAL_INTRO);
            // The list's own leading op is among the kids too; it takes the intro mark but is no
            // variable, so the other marks are not expected on it.
            if (kid->type == OP_PADSV) {
                EXPECT_TRUE(kid->flags & OPf_MOD);
                EXPECT_TRUE(kid->private_ & OPpPAD_STATE);
            }
        }
        EXPECT_EQ(0, parser->declarator);  // the declaration is over
        Tarq_op_free(o);

        parser->declarator = KW_our;
        o = Tarq_my_attrs(global("g"), nullptr);
        // our has a mark of its own, since it makes a name visible and creates no new variable.
        EXPECT_TRUE(o->private_ & OPpOUR_INTRO);
        Tarq_op_free(o);

        parser->declarator = KW_my;
        o = Tarq_my_attrs(constant(1), nullptr);
        // The error is queued and the op comes back unmarked, so it is still the test's to free.
        EXPECT_FALSE(o->private_ & OPpLVAL_INTRO);
        Tarq_op_free(o);
    });
    EXPECT_NE(std::string::npos, errors().find("Can't declare constant item in \"my\""));
}

TEST_F(CtorTest, DeclarationListWithoutParenthesesWarns)
{
    struct ParenCase {
        const char *text;  // what follows `my $x`
        bool warns;
    };
    // Only a comma followed by plain variables up to a semicolon or an equals sign looks like a
    // forgotten list. A call after the comma does not.
    const ParenCase cases[] = {
        {", $y;", true},
        {", $y = 1;", true},
        {", @z, %h;", true},
        {", foo();", false},
        {";", false},
    };
    for (const ParenCase &c : cases) {
        warnings.clear();
        run([this, &c] {
            std::string text = std::string("my $x") + c.text;
            char *buf = Tarq_savepvn(text.c_str(), text.size());
            SAVEFREEPV(buf);
            parser->token_ptr = buf + 3;
            // "my $x" is 5 characters long. When a comma follows, the lexer has already read it as
            // lookahead, so its position is 6 and the scan begins behind the comma.
            parser->read_ptr = buf + 5 + (c.text[0] == ',');
            parser->buf_end = buf + text.size();
            parser->declarator = KW_my;
            OP *o = Tarq_localize(pad_op(OP_PADSV, lexical("$p")), 1);
            EXPECT_TRUE(o->private_ & OPpLVAL_INTRO);
            Tarq_op_free(o);
            // The buffer outlives this case, but the parser should not keep looking into it.
            parser->token_ptr = parser->read_ptr = parser->buf_end = nullptr;
        });
        size_t n = 0;
        // Counts this one message only; other warnings do not affect the result.
        for (const std::string &w : warnings)
            n += w == "Parentheses missing around \"my\" list";
        EXPECT_EQ(c.warns ? 1u : 0u, n) << c.text;
    }
}

// -------------------------------------------------------------- packages

TEST_F(CtorTest, PackageLastsUntilTheEndOfTheScope)
{
    run([this] {
        // A scope of its own, so that closing it shows the package being undone before the
        // fixture's scope ends.
        Tarq_push_scope();
        Tarq_package(Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("Alpha::Beta", 11)));
        EXPECT_STREQ("Alpha::Beta", HvNAME(TQ_curstash));
        EXPECT_STREQ("Alpha::Beta", SvPVX(TQ_curstname));
        EXPECT_TRUE(TQ_hints & TQ_HINT_BLOCK_SCOPE);
        EXPECT_EQ(EXPECT_STATEMENT, parser->expect);

        Tarq_package_version(Tarq_newSVOP(OP_CONST, 0, Tarq_newSVnv(1.5)));
        // No GV_ADD here, so the glob is found only if the version statement made it. The length
        // is 11 for the package, 2 for the colons and 7 for VERSION.
        GV *gv = Tarq_gv_fetchpvn_flags("Alpha::Beta::VERSION", 20, 0, SVt_PV);
        ASSERT_NE(nullptr, gv);
        EXPECT_EQ(1.5, SvNV(GvSV(gv)));
        Tarq_pop_scope();
        EXPECT_EQ(TQ_defstash, TQ_curstash);
    });
}

TEST_F(CtorTest, UseNeedsConstantNamesAndVersions)
{
    std::string err;
    // use runs while compiling, when a variable has no value to give yet, so the module name must
    // be a constant.
    EXPECT_EQ(2, tq_catch_stderr([this] { Tarq_utilize(1, 0, nullptr, pad_op(OP_PADSV, lexical("$m")), nullptr); },
                                 &err));
    EXPECT_NE(std::string::npos, err.find("Module name must be constant"));
    EXPECT_EQ(2, tq_catch_stderr(
                     [this] {
                         // The name is valid this time, so the complaint can only be about the
                         // version.
                         Tarq_utilize(1, 0, pad_op(OP_PADSV, lexical("$v")),
                                      Tarq_newSVOP(OP_CONST, 0, Tarq_newSVpvn("Mod", 3)), constant(1));
                     },
                     &err));
    EXPECT_NE(std::string::npos, err.find("Version number must be a constant number"));
}

TEST_F(CtorTest, ListSubscriptJoinsWithTheSubscriptSeparator)
{
    run([this] {
        // The subscript of $h{$a, 1} becomes join($;, $a, 1), which gives one string key.
        OP *o = Tarq_jmaybe(Tarq_newLISTOP(OP_LIST, 0, pad_op(OP_PADSV, lexical("$a")), constant(1)));
        ASSERT_EQ(OP_JOIN, o->type);
        // The list's leading op comes first, so the separator is its sibling.
        OP *sep = cLISTOPx(o)->first->sibling;
        ASSERT_EQ(OP_RV2SV, sep->type);
        EXPECT_STREQ(";", GvNAME((GV *)cSVOPx_sv(cUNOPx(sep)->first)));
        Tarq_op_free(o);
        OP *single = constant(2);
        // A subscript that is not a list is returned untouched.
        EXPECT_EQ(single, Tarq_jmaybe(single));
        Tarq_op_free(single);
    });
}

TEST_F(CtorTest, TakingAReferenceMarksTheOperandButNotAFileTest)
{
    run([this] {
        OP *var = Tarq_mod(pad_op(OP_PADSV, lexical("$r")), OP_REFGEN);
        EXPECT_TRUE(var->flags & OPf_MOD);
        Tarq_op_free(var);
        // A file test yields a fresh value and not a variable, so there is nothing to mark as
        // modifiable.
        OP *ft = Tarq_mod(Tarq_newUNOP(OP_FTIS, 0, constant(1)), OP_REFGEN);
        EXPECT_FALSE(ft->flags & OPf_MOD);
        Tarq_op_free(ft);
    });
}

}  // namespace
