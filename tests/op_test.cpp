// Op records, op tables, constructors, threading, freeing and context
// propagation.
//
// The constructors end in the check routine of their op type; these tests
// install a check routine that returns its op unchanged for every type, so
// that they see the shapes the constructors themselves build.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "op.h"
#include "scope_fixture.h"
#include "tq_test.h"

namespace {

// ---------------------------------------------------------------- tables

struct ClassCount {
    // A shifted class code in the first table, a single property bit in the second. The loops test
    // it differently to match: equality under OA_CLASS_MASK for a class, a non-zero AND for a
    // property.
    U32 cls;
    int count;
};

// An op type has one class but may carry several properties. The class counts therefore add up to
// 366, the value SampleEntries expects of TQ_maxo, while the property counts overlap and have no
// such total. Adding an op type to ops.tbl changes one class row here, the row of each property it
// has, and that total.
TEST(OpTables, ClassAndPropertyCounts)
{
    const ClassCount classes[] = {
        {OA_CLASS_OP, 35},        {OA_CLASS_UNOP, 33},         {OA_CLASS_BINOP, 47},
        {OA_CLASS_LOGOP, 15},     {OA_CLASS_LISTOP, 99},       {OA_CLASS_PMOP, 4},
        {OA_CLASS_SVOP, 8},       {OA_CLASS_PADOP, 0},         {OA_CLASS_PVOP_OR_SVOP, 1},
        {OA_CLASS_LOOP, 2},       {OA_CLASS_COP, 2},           {OA_CLASS_OP_OR_UNOP, 86},
        {OA_CLASS_FILESTATOP, 29}, {OA_CLASS_LOOPEXOP, 5},
    };
    for (const ClassCount &c : classes) {
        int n = 0;
        for (int i = 0; i < TQ_maxo; i++)
            n += (TQ_opargs[i] & OA_CLASS_MASK) == c.cls;
        EXPECT_EQ(c.count, n) << "class code " << (c.cls >> OCSHIFT);
    }

    const ClassCount props[] = {
        {OA_MARK, 53},       {OA_FOLDCONST, 65}, {OA_RETSCALAR, 264}, {OA_TARGET, 146}, {OA_RETINTEGER, 157},
        {OA_OTHERINT, 17},   {OA_DANGEROUS, 53}, {OA_DEFGV, 59},      {OA_TARGLEX, 63},
    };
    for (const ClassCount &p : props) {
        int n = 0;
        for (int i = 0; i < TQ_maxo; i++)
            n += (TQ_opargs[i] & p.cls) != 0;
        EXPECT_EQ(p.count, n) << "property 0x" << std::hex << p.cls;
    }
}

struct SampleOp {
    int type;
    const char *name;
    const char *desc;
    U32 cls;
    U32 props;         // the low 9 bits
    U32 args;          // the argument nibbles, first operand lowest
};

// Takes the packed opargs word apart into three fields: properties in the low nine bits, the class
// under OA_CLASS_MASK, and the operand nibbles from OASHIFT up. For OP_ADD the nibbles are
// OA_SCALAR | OA_SCALAR << 4, two scalar operands; OP_MSGRCV fills five. Between them the samples
// use all nine property flags counted in the test above.
TEST(OpTables, SampleEntries)
{
    const SampleOp samples[] = {
        {OP_NULL, "null", "null operation", OA_CLASS_OP, 0, 0},
        {OP_CONST, "const", "constant item", OA_CLASS_SVOP, OA_RETSCALAR, 0},
        {OP_SASSIGN, "sassign", "scalar assignment", OA_CLASS_OP, OA_RETSCALAR, 0},
        {OP_BACKTICK, "backtick", "quoted execution (``, qx)", OA_CLASS_OP_OR_UNOP, OA_TARGET | OA_DEFGV,
         OA_SCALAR | OA_OPTIONAL},
        {OP_TRANS, "trans", "transliteration (tr///)", OA_CLASS_PVOP_OR_SVOP, OA_RETSCALAR | OA_RETINTEGER,
         OA_SCALAR},
        {OP_ADD, "add", "addition (+)", OA_CLASS_BINOP,
         OA_FOLDCONST | OA_RETSCALAR | OA_TARGET | OA_OTHERINT | OA_TARGLEX, OA_SCALAR | OA_SCALAR << 4},
        {OP_I_ADD, "i_add", "integer addition (+)", OA_CLASS_BINOP,
         OA_FOLDCONST | OA_RETSCALAR | OA_TARGET | OA_RETINTEGER | OA_TARGLEX, OA_SCALAR | OA_SCALAR << 4},
        {OP_SPLICE, "splice", "splice", OA_CLASS_LISTOP, OA_MARK,
         OA_AVREF | (OA_SCALAR | OA_OPTIONAL) << 4 | (OA_SCALAR | OA_OPTIONAL) << 8 | OA_LIST << 12},
        {OP_DOFILE, "dofile", "do \"file\"", OA_CLASS_UNOP, OA_DANGEROUS, OA_SCALAR},
        {OP_FTSIZE, "ftsize", "-s", OA_CLASS_FILESTATOP, OA_RETSCALAR | OA_TARGET | OA_RETINTEGER | OA_DEFGV,
         OA_FILEREF},
        {OP_MSGRCV, "msgrcv", "msgrcv", OA_CLASS_LISTOP, OA_MARK | OA_RETSCALAR | OA_TARGET | OA_RETINTEGER,
         OA_SCALAR | OA_SCALAR << 4 | OA_SCALAR << 8 | OA_SCALAR << 12 | OA_SCALAR << 16},
        {OP_NEXTSTATE, "nextstate", "next statement", OA_CLASS_COP, OA_RETSCALAR, 0},
        {OP_GOTO, "goto", "goto", OA_CLASS_LOOPEXOP, OA_RETSCALAR | OA_DANGEROUS, 0},
        {OP_CUSTOM, "custom", "unknown custom operator", OA_CLASS_OP, 0, 0},
    };
    for (const SampleOp &s : samples) {
        SCOPED_TRACE(s.name);
        EXPECT_STREQ(s.name, TQ_op_name[s.type]);
        EXPECT_STREQ(s.desc, TQ_op_desc[s.type]);
        EXPECT_EQ(s.cls, TQ_opargs[s.type] & OA_CLASS_MASK);
        EXPECT_EQ(s.props, TQ_opargs[s.type] & 0x1ff);
        EXPECT_EQ(s.args, TQ_opargs[s.type] >> OASHIFT);
    }
    // OP_CUSTOM is the last type, so its number is one less than the count and loops running to i
    // < TQ_maxo include it.
    EXPECT_EQ(366, TQ_maxo);
    EXPECT_EQ(365, OP_CUSTOM);
}

// Op records take their run function from TQ_ppaddr and the constructors end in a TQ_check call,
// so an empty slot would show up only as a jump through null when that type is first built or run.
TEST(OpTables, EverySlotHoldsAFunction)
{
    for (int i = 0; i < TQ_maxo; i++) {
        EXPECT_NE(nullptr, TQ_ppaddr[i]) << TQ_op_name[i];
        EXPECT_NE(nullptr, TQ_check[i]) << TQ_op_name[i];
    }
    // The op types that are never run share the panicking function.
    EXPECT_EQ(&Tarq_unimplemented_op, TQ_ppaddr[OP_PADANY]);
    EXPECT_EQ(&Tarq_unimplemented_op, TQ_ppaddr[OP_MAPSTART]);
    EXPECT_EQ(&Tarq_unimplemented_op, TQ_ppaddr[OP_CUSTOM]);
    // Op types that share a function with another one.
    EXPECT_EQ(TQ_ppaddr[OP_PREINC], TQ_ppaddr[OP_I_PREINC]);
    EXPECT_EQ(TQ_ppaddr[OP_PRINT], TQ_ppaddr[OP_SAY]);
}


// Reads the hooks without setting them, so it depends on other tests putting them back: the
// free-hook test clears TQ_opfreehook itself, and OpTest::TearDown clears TQ_op_mask.
TEST(OpTables, HooksStartAtTheirDefaults)
{
    EXPECT_EQ(&Tarq_peep, TQ_peepp);
    EXPECT_EQ(nullptr, TQ_opfreehook);
    EXPECT_EQ(nullptr, TQ_op_mask);
}

// With no name tables installed, a custom op falls back to the generic entries of TQ_op_name and
// TQ_op_desc. The zeroed record has no run function, so there is nothing to look up by either.
TEST(OpTables, CustomOpsWithoutRegistry)
{
    OP o{};
    o.type = OP_CUSTOM;
    EXPECT_STREQ("custom", OP_NAME(&o));
    EXPECT_STREQ("unknown custom operator", OP_DESC(&o));
}

// Never run here: its address is what identifies the custom op in the registry.
OP *custom_pp(OP *op)
{
    return nullptr;
}

TEST(OpTables, CustomOpsFromTheRegistry)
{
    tq::init_tables_once();
    OP named{}, unnamed{};
    named.type = unnamed.type = OP_CUSTOM;
    named.ppaddr = custom_pp;
    // This function has no entry in the two hashes, so the second op shows the fallback to the
    // generic name while a registry is installed.
    unnamed.ppaddr = Tarq_unimplemented_op;
    char key[32];
    // The registry key is the run function's address written as decimal text. A 64-bit value needs
    // at most 20 characters with its sign, so 32 bytes hold it and the terminator.
    int len = snprintf(key, sizeof key, "%ld", (long)PTR2IV(named.ppaddr));
    HV *names = (HV *)Tarq_newSV_type(SVt_PVHV);
    HV *descs = (HV *)Tarq_newSV_type(SVt_PVHV);
    EXPECT_EQ(0, tq_catch([&] {
        Tarq_hv_common_key_len(names, key, len, HV_FETCH_ISSTORE, Tarq_newSVpvn("myop", 4), 0);
        Tarq_hv_common_key_len(descs, key, len, HV_FETCH_ISSTORE, Tarq_newSVpvn("my own op", 9), 0);
    }));
    TQ_custom_op_names = names;
    TQ_custom_op_descs = descs;
    EXPECT_STREQ("myop", OP_NAME(&named));
    EXPECT_STREQ("my own op", OP_DESC(&named));
    EXPECT_STREQ("custom", OP_NAME(&unnamed));
    EXPECT_STREQ("unknown custom operator", OP_DESC(&unnamed));
    // The globals are cleared before the hashes are released, so that no later name lookup goes
    // through a freed hash.
    TQ_custom_op_names = TQ_custom_op_descs = nullptr;
    SvREFCNT_dec((SV *)names);
    SvREFCNT_dec((SV *)descs);
}

TEST(OpTables, ConstantSubReturnsItsValueAndDropsArguments)
{
    // a small argument and mark stack of its own
    SV *stack[8] = {&TQ_sv_undef};
    I32 marks[4] = {0};
    SV **const saved[] = {TQ_stack_base, TQ_stack_sp, TQ_stack_max};
    I32 *const saved_marks[] = {TQ_markstack, TQ_markstack_ptr, TQ_markstack_max};
    TQ_stack_base = TQ_stack_sp = stack;
    // Points at the last usable slot. The calls below push two values at most, so XPUSHs has no
    // cause to grow the stack, which it could not do with a local array.
    TQ_stack_max = stack + 7;
    TQ_markstack = TQ_markstack_ptr = marks;
    TQ_markstack_max = marks + 4;

    CV *cv = (CV *)Tarq_newSV_type(SVt_PVCV);
    SV *value = Tarq_newSViv(99);
    SV **base = TQ_stack_sp;

    // with arguments: the constant itself is the one result
    CvXSUBANY(cv).any_ptr = value;
    // The mark records slot 0, the arguments go into slots 1 and 2, and PUTBACK publishes the
    // local sp so that the called function sees them. It must drop both and leave its one result
    // in slot 1, hence base + 1 below.
    EXPECT_EQ(0, tq_catch([&] {
        dSP;
        PUSHMARK(sp);
        XPUSHs(&TQ_sv_yes);
        XPUSHs(&TQ_sv_no);
        PUTBACK;
        const_sv_xsub(cv);
    }));
    ASSERT_EQ(base + 1, TQ_stack_sp);
    // Compares pointers, not numbers: the result must be the very SV stored in the sub, not a copy
    // with the value 99.
    EXPECT_EQ(value, *TQ_stack_sp);
    // Drops the result so that the second call starts from the same position as the first.
    TQ_stack_sp = base;

    // without a constant: an empty list
    CvXSUBANY(cv).any_ptr = nullptr;
    EXPECT_EQ(0, tq_catch([&] {
        dSP;
        PUSHMARK(sp);
        XPUSHs(&TQ_sv_yes);
        PUTBACK;
        const_sv_xsub(cv);
    }));
    EXPECT_EQ(base, TQ_stack_sp);
    // Each call must pop the mark that was pushed for it. One left behind by either call would
    // leave this pointer above the start of the mark stack.
    EXPECT_EQ(marks, TQ_markstack_ptr);
    SvREFCNT_dec(value);
    // The temporary stacks are local arrays, so the interpreter's own pointers must be back in
    // place before this function returns; otherwise later tests would push into a dead stack
    // frame.
    TQ_stack_base = saved[0];
    TQ_stack_sp = saved[1];
    TQ_stack_max = saved[2];
    TQ_markstack = saved_marks[0];
    TQ_markstack_ptr = saved_marks[1];
    TQ_markstack_max = saved_marks[2];
}

// ---------------------------------------------------------------- fixture

OP *check_same(OP *o)
{
    return o;
}

// The warning hook is a plain function pointer and cannot carry state, so it finds the running
// test's list through this global. It is set in SetUp and is null again after TearDown.
std::vector<std::string> *warnings_seen;

// Records each warning: the formatted text, or the format alone when it
// formats a value (%-p), which the plain printf cannot.
void capture_warning(U32, const char *fmt, va_list args)
{
    if (strstr(fmt, "%-p")) {
        warnings_seen->push_back(fmt);
        return;
    }
    // Longer messages are cut at 511 characters, so an expected text beyond that length would
    // never compare equal.
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, args);
    warnings_seen->push_back(buf);
}

// Fixture for tests that build op trees. It swaps the global check table for pass-through routines
// and collects warnings in a per-test list, then undoes both. A test owns the trees it builds and
// normally releases them with free_tree; the base fixture's leak check relies on that.
class OpTest : public TqTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the changes made here exist only
        // while its state does.
        TqTest::SetUp();
        memcpy(saved_check, TQ_check, sizeof saved_check);
        for (int i = 0; i < TQ_maxo; i++)
            TQ_check[i] = check_same;
        warnings_seen = &warnings;
        tq_op_warn_hook = capture_warning;
    }
    void TearDown() override
    {
        tq_op_warn_hook = nullptr;
        warnings_seen = nullptr;
        memcpy(TQ_check, saved_check, sizeof saved_check);
        // These two are reset here as well, so a test that stops early at an ASSERT leaves nothing
        // behind. The operation-mask test relies on it: its mask is a local array and it does not
        // clear the pointer itself.
        TQ_parser = nullptr;
        TQ_op_mask = nullptr;
        TqTest::TearDown();
    }

    // Frees a tree inside a jump frame.
    static void free_tree(OP *o)
    {
        // A die during freeing would otherwise jump out of the test. Caught here, it becomes a
        // non-zero code and an ordinary test failure.
        EXPECT_EQ(0, tq_catch([o] { Tarq_op_free(o); }));
    }

    // A hand-made logical op (their constructor belongs to the tree
    // builder): first and its siblings as kids.
    static OP *make_logop(I32 type, OP *first, OP *other)
    {
        // Fills the record directly, so neither the operation mask nor a check routine is
        // involved. The second operand is reachable twice, as the sibling of first and through the
        // other field, but it is owned once, through the kid chain. A caller needing a third kid
        // links it as a sibling of the second.
        LOGOP *l = (LOGOP *)Tarq_op_alloc(sizeof(LOGOP));
        l->type = type;
        l->ppaddr = TQ_ppaddr[type];
        l->flags = OPf_KIDS;
        l->first = first;
        first->sibling = other;
        l->other = other;
        return l;
    }

    // The first field is read only when OPf_KIDS is set, because a leaf record has no such field.
    // For a list built with a mark, element 0 is the OP_PUSHMARK and the operands start at 1.
    static std::vector<OP *> kids(OP *o)
    {
        std::vector<OP *> v;
        if (o->flags & OPf_KIDS)
            for (OP *k = cUNOPx(o)->first; k; k = k->sibling)
                v.push_back(k);
        return v;
    }

    // Copy of the real check table, restored byte for byte in TearDown. The table is global, so
    // without that the pass-through routines would stay in force for every test that follows.
    Tarq_check_t saved_check[TQ_maxo];
    std::vector<std::string> warnings;
};

// ---------------------------------------------------------------- shapes

TEST_F(OpTest, LeafOps)
{
    // Tarq_newOP splits its flags argument: the low byte goes to flags and the next byte to
    // private_, so 0x1200 arrives as 0x12. The scalar context found below was not passed in; the
    // constructor adds it for types with OA_RETSCALAR.
    OP *o = Tarq_newOP(OP_PUSHMARK, 0x1200 | OPf_SPECIAL);
    EXPECT_EQ(o, o->next);  // a leaf is already threaded
    EXPECT_EQ(0x12, o->private_);
    EXPECT_EQ(OPf_SPECIAL | OPf_WANT_SCALAR, o->flags);  // OA_RETSCALAR
    EXPECT_EQ(TQ_ppaddr[OP_PUSHMARK], o->ppaddr);
    EXPECT_EQ(o, S_linklist(o));
    free_tree(o);

    // OP_NULL has no OA_RETSCALAR property, so its context stays undecided. Later tests use it for
    // that reason.
    OP *n = Tarq_newOP(OP_NULL, 0);
    EXPECT_EQ(0, n->flags & OPf_WANT);
    free_tree(n);

    SV *sv = Tarq_newSViv(42);
    OP *c = Tarq_newSVOP(OP_CONST, 0x300, sv);
    EXPECT_EQ(sv, cSVOPx_sv(c));
    EXPECT_EQ(0, c->private_);  // only newOP takes private bits from flags
    EXPECT_EQ(c, c->next);
    free_tree(c);  // drops the constant: the leak check sees it gone

    // The op takes ownership of the label and frees it, so it must be a heap copy; a string
    // literal would not do.
    char *label = Tarq_savepv("OUTER");
    OP *l = Tarq_newPVOP(OP_LAST, 0, label);
    EXPECT_STREQ("OUTER", cPVOPx(l)->pv);
    free_tree(l);  // frees the label (the sanitizer sees a leak otherwise)
}

TEST_F(OpTest, UnaryAndBinaryKids)
{
    // A missing operand is replaced by an OP_STUB, so a unary op has a kid even when given none.
    // The low two bits of private_ hold the number of operands: 1 here, 2 for the full binary op
    // further down.
    OP *u = Tarq_newUNOP(OP_NOT, 0, nullptr);
    EXPECT_EQ(OP_STUB, cUNOPx(u)->first->type);
    EXPECT_TRUE(u->flags & OPf_KIDS);
    EXPECT_EQ(1, u->private_ & 3);
    EXPECT_EQ(nullptr, u->next);  // not threaded yet
    free_tree(u);

    // With OA_MARK the operand is grouped in a nulled list behind a mark.
    OP *kid = Tarq_newOP(OP_PADAV, 0);
    OP *r = Tarq_newUNOP(OP_REFGEN, 0, kid);
    OP *list = cUNOPx(r)->first;
    ASSERT_EQ(OP_NULL, list->type);
    // Nulling an op changes its type to OP_NULL and keeps the former type in targ. Many checks in
    // these tests read targ for this reason.
    EXPECT_EQ((PADOFFSET)OP_LIST, list->targ);
    std::vector<OP *> k = kids(list);
    ASSERT_EQ(2u, k.size());
    EXPECT_EQ(OP_PUSHMARK, k[0]->type);
    EXPECT_EQ(kid, k[1]);
    free_tree(r);

    // With both operands missing, a placeholder OP_NULL becomes the first kid while last stays
    // null, and the operand count is 1. Code that walks binary ops cannot take last for granted.
    OP *b0 = Tarq_newBINOP(OP_ADD, 0, nullptr, nullptr);
    EXPECT_EQ(OP_NULL, cBINOPx(b0)->first->type);
    EXPECT_EQ(nullptr, cBINOPx(b0)->last);
    EXPECT_EQ(1, b0->private_ & 3);
    free_tree(b0);

    OP *a = Tarq_newOP(OP_PADSV, 0), *b = Tarq_newOP(OP_PADSV, 0);
    OP *b2 = Tarq_newBINOP(OP_ADD, 0, a, b);
    EXPECT_EQ(a, cBINOPx(b2)->first);
    EXPECT_EQ(b, cBINOPx(b2)->last);
    EXPECT_EQ(b, a->sibling);
    EXPECT_EQ(2, b2->private_ & 3);
    free_tree(b2);
}

TEST_F(OpTest, ListOps)
{
    OP *empty = Tarq_newLISTOP(OP_LIST, 0, nullptr, nullptr);
    EXPECT_TRUE(empty->flags & OPf_KIDS);
    EXPECT_EQ(OP_PUSHMARK, cLISTOPx(empty)->first->type);
    EXPECT_EQ(cLISTOPx(empty)->first, cLISTOPx(empty)->last);

    // Prepending to a list with only its mark makes the new op the last.
    OP *x = Tarq_newOP(OP_PADSV, 0);
    // The list holds only its mark, so first and last are the same op. After the prepend, last
    // must move on to x: the append below links y behind last, and a stale pointer to the mark
    // would cut x out of the chain.
    EXPECT_EQ(empty, Tarq_prepend_elem(OP_LIST, x, empty));
    EXPECT_EQ(x, cLISTOPx(empty)->last);
    OP *y = Tarq_newOP(OP_PADSV, 0);
    Tarq_append_elem(OP_LIST, empty, y);
    std::vector<OP *> k = kids(empty);
    ASSERT_EQ(3u, k.size());
    EXPECT_EQ(x, k[1]);
    EXPECT_EQ(y, k[2]);
    free_tree(empty);

    OP *a = Tarq_newOP(OP_PADSV, 0), *b = Tarq_newOP(OP_PADSV, 0);
    OP *l = Tarq_newLISTOP(OP_LIST, 0, a, b);
    k = kids(l);
    ASSERT_EQ(3u, k.size());
    EXPECT_EQ(OP_PUSHMARK, k[0]->type);
    EXPECT_EQ(b, cLISTOPx(l)->last);

    // Prepending goes after the mark.
    OP *c = Tarq_newOP(OP_PADSV, 0);
    EXPECT_EQ(l, Tarq_prepend_elem(OP_LIST, c, l));
    k = kids(l);
    ASSERT_EQ(4u, k.size());
    EXPECT_EQ(OP_PUSHMARK, k[0]->type);
    EXPECT_EQ(c, k[1]);

    // Appending to a parenthesised list makes a new list holding both.
    l->flags |= OPf_PARENS;
    OP *d = Tarq_newOP(OP_PADSV, 0);
    // The parentheses keep l a unit of its own, so its kids are not extended. The new list is
    // mark, l, d, and l must from now on be reached and freed through outer.
    OP *outer = Tarq_append_elem(OP_LIST, l, d);
    ASSERT_NE(l, outer);
    k = kids(outer);
    ASSERT_EQ(3u, k.size());
    EXPECT_EQ(l, k[1]);
    EXPECT_EQ(d, k[2]);

    // Joining two lists moves the second one's kids.
    OP *e = Tarq_newOP(OP_PADSV, 0), *f = Tarq_newOP(OP_PADSV, 0);
    // OP_LINESEQ lists get no mark. l3 starts with outer alone and takes over e and f, which makes
    // three kids with f last. Only l3 is freed afterwards, so l2 is not touched again once it has
    // been joined.
    OP *l2 = Tarq_newLISTOP(OP_LINESEQ, 0, e, f);
    OP *l3 = Tarq_newLISTOP(OP_LINESEQ, 0, outer, nullptr);
    EXPECT_EQ(l3, Tarq_append_list(OP_LINESEQ, l3, l2));
    k = kids(l3);
    ASSERT_EQ(3u, k.size());
    EXPECT_EQ(f, cLISTOPx(l3)->last);
    free_tree(l3);
}

TEST_F(OpTest, ConvertNullsTheMarkOfOpsWithoutOne)
{
    OP *a = Tarq_newOP(OP_PADSV, 0);
    OP *o = Tarq_convert(OP_DIE, 0, a);  // OA_MARK: the mark stays
    EXPECT_EQ(OP_DIE, o->type);
    EXPECT_EQ(OP_PUSHMARK, cLISTOPx(o)->first->type);
    free_tree(o);

    OP *b = Tarq_newLISTOP(OP_LIST, OPf_WANT_LIST, Tarq_newOP(OP_PADSV, 0), nullptr);
    // OP_UNPACK lacks OA_MARK, so the mark at the head of the list is nulled rather than unlinked.
    // The list record itself is reused, which is why the same pointer comes back.
    OP *s = Tarq_convert(OP_UNPACK, OPf_STACKED, b);
    EXPECT_EQ(b, s);
    EXPECT_EQ(OP_NULL, cLISTOPx(s)->first->type);
    EXPECT_EQ((PADOFFSET)OP_PUSHMARK, cLISTOPx(s)->first->targ);
    EXPECT_EQ(OPf_KIDS | OPf_STACKED, s->flags);  // the list's context is cleared
    free_tree(s);
}

TEST_F(OpTest, OperationMaskRefusesATypeAndFreesTheOp)
{
    char mask[TQ_maxo] = {};
    mask[OP_NOT] = 1;
    // The mask has one char per op type, and a non-zero entry refuses that type. It is consulted
    // while an op is being constructed, so it must be in place before the call below.
    TQ_op_mask = mask;
    std::string err;
    // The constructor dies before returning, so the test never gets a pointer to the new op or its
    // operand. Releasing both is therefore up to the constructor.
    int code = tq_catch_stderr([] { Tarq_newUNOP(OP_NOT, 0, Tarq_newOP(OP_PADSV, 0)); }, &err);
    EXPECT_EQ(2, code);
    EXPECT_NE(std::string::npos, err.find("'not' trapped by operation mask")) << err;
}

TEST_F(OpTest, UnimplementedOpPanicsWithItsName)
{
    OP *o = Tarq_newOP(OP_PADANY, 0);
    TQ_op = o;
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([] { TQ_ppaddr[OP_PADANY](TQ_op); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: unimplemented op padany (#12) called")) << err;
    // The op is about to be freed, and the global current-op pointer must not be left pointing at
    // it.
    TQ_op = nullptr;
    free_tree(o);
}

// ---------------------------------------------------------------- threading

TEST_F(OpTest, LinklistRunsKidsLeftToRightThenTheParent)
{
    // add(a, multiply(b, c))
    OP *a = Tarq_newOP(OP_PADSV, 0), *b = Tarq_newOP(OP_PADSV, 0), *c = Tarq_newOP(OP_PADSV, 0);
    b->next = c->next = a->next = nullptr;  // leaves built by hand, unthreaded
    OP *mul = Tarq_newBINOP(OP_MULTIPLY, 0, b, c);
    OP *add = Tarq_newBINOP(OP_ADD, 0, a, mul);

    // Threading follows execution order: a, b, c, multiply, add. The call returns the op to run
    // first, which is the leftmost leaf and not the root.
    OP *start = S_linklist(add);
    EXPECT_EQ(a, start);
    const OP *order[] = {a, b, c, mul, add};
    for (size_t i = 0; i + 1 < sizeof order / sizeof order[0]; i++)
        EXPECT_EQ(order[i + 1], order[i]->next) << "step " << i;
    EXPECT_EQ(a, add->next);  // the root holds its start until its parent links it

    // A threaded subtree is not threaded again.
    mul->next = add;
    // A non-null next counts as already threaded, so the second call returns the start kept in
    // add->next and leaves the links below alone.
    EXPECT_EQ(a, S_linklist(add));
    EXPECT_EQ(add, mul->next);
    free_tree(add);
}

// ---------------------------------------------------------------- freeing

TEST_F(OpTest, SharedRootIsFreedByItsLastHolder)
{
    SV *sv = Tarq_newSViv(7);
    OP *root = Tarq_newUNOP(OP_LEAVESUB, 0, Tarq_newSVOP(OP_CONST, 0, sv));
    root->private_ |= OPpREFCOUNTED;
    // Two holders share the root. The count is kept in the root's targ field, which is why the
    // check after the first free reads targ and expects 1.
    OpREFCNT_set(root, 2);

    free_tree(root);  // one holder left: nothing is freed
    EXPECT_EQ(1u, root->targ);
    EXPECT_EQ(1u, SvREFCNT(sv));
    EXPECT_EQ(sv, cSVOPx_sv(cUNOPx(root)->first));

    free_tree(root);  // the last one: the constant goes too (leak check)
}

// The free hook is a function without captures, so it reaches the test's list through this global.
std::vector<U32> *freed_types;

TEST_F(OpTest, FreeHookSeesEachOpBeforeItsKids)
{
    std::vector<U32> seen;
    freed_types = &seen;
    TQ_opfreehook = [](OP *o) { freed_types->push_back(o->type); };
    OP *tree = Tarq_newBINOP(OP_ADD, 0, Tarq_newUNOP(OP_NEGATE, 0, Tarq_newOP(OP_PADSV, 0)), Tarq_newOP(OP_STUB, 0));
    free_tree(tree);
    // Cleared before seen goes out of scope; a later free would otherwise append to a destroyed
    // vector. HooksStartAtTheirDefaults also expects it to be null.
    TQ_opfreehook = nullptr;
    const std::vector<U32> expected = {OP_ADD, OP_NEGATE, OP_PADSV, OP_STUB};
    EXPECT_EQ(expected, seen);
}

TEST_F(OpTest, NulledStatementStillReleasesItsFields)
{
    COP *cop = (COP *)Tarq_op_alloc(sizeof(COP));
    cop->type = OP_NEXTSTATE;
    cop->ppaddr = TQ_ppaddr[OP_NEXTSTATE];
    cop->next = cop;
    SV *file = Tarq_newSVpvn("file", 4);  // stands in for the file glob
    // One reference belongs to the statement and the other to the test, so the SV outlives the op
    // and its count can still be read after the free.
    SvREFCNT_inc_simple_void_NN(file);
    cop->filegv = (GV *)file;
    cop->warnings = (U32 *)Tarq_safesyscalloc(1, 16);

    Tarq_op_null(cop);
    EXPECT_EQ(OP_NULL, cop->type);
    EXPECT_EQ((PADOFFSET)OP_NEXTSTATE, cop->targ);
    EXPECT_EQ(2u, SvREFCNT(file));  // nulling keeps the statement fields

    // The statement is freed as a kid of a sequence. By then its type is OP_NULL, and targ is the
    // one place that still tells it was a statement with a file and warnings to release.
    OP *seq = Tarq_newLISTOP(OP_LINESEQ, 0, cop, nullptr);
    free_tree(seq);
    EXPECT_EQ(1u, SvREFCNT(file));  // the warnings block is freed (sanitizer)
    SvREFCNT_dec(file);
}

TEST_F(OpTest, FreeingAGlobOpOffersAnUnusedGlobForDowngrade)
{
    tq::init_tables_once();
    HV *stash = (HV *)Tarq_newSV_type(SVt_PVHV);
    GV *gv = (GV *)Tarq_newSV(0);
    OP *o = nullptr;
    // The stash takes over the reference the glob was created with, and the op adds a second, so
    // the count is 2. Freeing the op brings it to 1, held by the stash alone, and a glob with
    // nothing in it is then removed from the stash.
    ASSERT_EQ(0, tq_catch([&] {
        Tarq_gv_init(gv, stash, "unused", 6, 0);
        Tarq_hv_store(stash, "unused", 6, (SV *)gv, 0);  // the stash's reference
        o = Tarq_newGVOP(OP_GV, 0, gv);
    }));
    EXPECT_EQ(2u, SvREFCNT(gv));
    free_tree(o);
    // Only the stash held it: the lookup that made it is undone.
    EXPECT_FALSE(Tarq_hv_exists(stash, "unused", 6));
    EXPECT_EQ(0, tq_catch([stash] { SvREFCNT_dec((SV *)stash); }));
}

TEST_F(OpTest, NullingReleasesWhatTheOpOwns)
{
    SV *sv = Tarq_newSViv(3);
    // An extra reference for the test: nulling the op must bring the count from 2 to 1, and the SV
    // must still be there to be checked.
    SvREFCNT_inc_simple_void_NN(sv);
    OP *c = Tarq_newSVOP(OP_CONST, 0, sv);
    Tarq_op_null(c);
    EXPECT_EQ(OP_NULL, c->type);
    EXPECT_EQ((PADOFFSET)OP_CONST, c->targ);
    EXPECT_EQ(TQ_ppaddr[OP_NULL], c->ppaddr);
    EXPECT_EQ(1u, SvREFCNT(sv));
    EXPECT_EQ(nullptr, cSVOPx_sv(c));
    // A second nulling must not store OP_NULL in targ, as the former type would be lost, nor
    // release the constant again.
    Tarq_op_null(c);  // already null: nothing happens
    EXPECT_EQ((PADOFFSET)OP_CONST, c->targ);
    free_tree(c);
    SvREFCNT_dec(sv);
}

TEST_F(OpTest, LateFreeKeepsTheRecordUntilReleased)
{
    SV *sv = Tarq_newSViv(5);
    OP *c = Tarq_newSVOP(OP_CONST, 0, sv);
    // latefree asks for the contents to be released while the record stays allocated; latefreed
    // reports that this has happened. Reading c after the first two frees is valid only because of
    // it.
    c->latefree = 1;
    free_tree(c);
    EXPECT_TRUE(c->latefreed);  // contents released, record kept
    EXPECT_EQ(nullptr, cSVOPx_sv(c));
    free_tree(c);  // still deferred
    c->latefree = 0;
    free_tree(c);  // now the record goes (sanitizer)
}

// A pattern op as the pattern constructors make it, matching once and
// listed in its stash's match-once list.
static PMOP *make_once_pmop(HV *stash)
{
    PMOP *pm = (PMOP *)Tarq_op_alloc(sizeof(PMOP));
    pm->type = OP_MATCH;
    pm->ppaddr = TQ_ppaddr[OP_MATCH];
    pm->next = pm;
    pm->pmflags = PMf_ONCE;
    // The op's way back to its list: freeing it goes through this stash to the magic that holds
    // the match-once array.
    pm->pmstashstartu.pmstash = stash;
    return pm;
}

TEST_F(OpTest, FreedPatternOpsLeaveTheMatchOnceList)
{
    HV *stash = (HV *)Tarq_newSV_type(SVt_PVHV);
    PMOP *p1 = make_once_pmop(stash), *p2 = make_once_pmop(stash), *p3 = make_once_pmop(stash);
    MAGIC *mg = nullptr;
    ASSERT_EQ(0, tq_catch([&] { mg = Tarq_sv_magicext((SV *)stash, nullptr, ':', nullptr, nullptr, 0); }));
    // The array is on the heap because the freeing code releases it once the last entry is gone.
    // Its length in mg_len is counted in bytes, not entries, so three entries are 3 * sizeof(PMOP
    // *).
    PMOP **list = (PMOP **)Tarq_safesyscalloc(3, sizeof(PMOP *));
    list[0] = p1;
    list[1] = p2;
    list[2] = p3;
    mg->mg_ptr = (char *)list;
    mg->mg_len = (I32)(3 * sizeof(PMOP *));
    // Makes p1 the current pattern as well, to show that freeing an op clears this pointer instead
    // of leaving it dangling.
    TQ_curpm = p1;

    // Removal fills the gap with the last entry instead of shifting: p1, p2, p3 becomes p3, p2.
    // The order of the list is therefore not kept.
    free_tree(p1);  // the last entry moves into its place
    EXPECT_EQ(nullptr, TQ_curpm);
    ASSERT_EQ((I32)(2 * sizeof(PMOP *)), mg->mg_len);
    EXPECT_EQ(p3, ((PMOP **)mg->mg_ptr)[0]);
    EXPECT_EQ(p2, ((PMOP **)mg->mg_ptr)[1]);

    // A shared root that is still held frees nothing, but its pattern ops
    // leave the list.
    OP *root = Tarq_newUNOP(OP_LEAVESUB, 0, p2);
    root->private_ |= OPpREFCOUNTED;
    OpREFCNT_set(root, 2);
    // The count goes from 2 to 1 and the tree stays allocated, yet p2 is already taken off the
    // list, leaving p3. The second free releases root and p2 without finding p2 there.
    free_tree(root);
    ASSERT_EQ((I32)sizeof(PMOP *), mg->mg_len);
    EXPECT_EQ(p3, ((PMOP **)mg->mg_ptr)[0]);
    free_tree(root);

    free_tree(p3);  // the emptied list is freed
    EXPECT_EQ(nullptr, mg->mg_ptr);
    EXPECT_EQ(0, mg->mg_len);
    EXPECT_EQ(0, tq_catch([stash] { SvREFCNT_dec((SV *)stash); }));
}

// ---------------------------------------------------------------- context

TEST_F(OpTest, VoidContextWarnsAboutUselessValues)
{
    OP *p = Tarq_newOP(OP_PADSV, 0);
    // Clears any context given by the constructor, so that the void context checked below can only
    // come from Tarq_scalarvoid.
    p->flags &= ~OPf_WANT;
    Tarq_scalarvoid(p);
    EXPECT_EQ(OPf_WANT_VOID, p->flags & OPf_WANT);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Useless use of private variable in void context", warnings[0]);
    free_tree(p);

    // A declaration is not useless.
    warnings.clear();
    // The shift puts the bit into the second byte of the flags, the part that Tarq_newOP moves to
    // private_.
    OP *decl = Tarq_newOP(OP_PADSV, OPpLVAL_INTRO << 8);
    decl->flags &= ~OPf_WANT;
    Tarq_scalarvoid(decl);
    EXPECT_TRUE(warnings.empty());
    free_tree(decl);

    // A negated match alone: its own description.
    OP *m = Tarq_newOP(OP_PADSV, 0);
    m->type = OP_MATCH;  // only its type is looked at
    OP *n = Tarq_newUNOP(OP_NOT, 0, m);
    Tarq_scalarvoid(n);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Useless use of negative pattern binding (!~) in void context", warnings[0]);
    // The record was allocated as a plain op. Its real type must be back before the tree is freed,
    // or it would be treated as a pattern op and fields it does not have would be read.
    m->type = OP_PADSV;
    free_tree(n);
}

struct ConstCase {
    const char *what;
    // A function rather than a ready SV, so that each case creates its value when it runs and
    // hands it straight to the op that will own it.
    SV *(*make)();
    const char *warning;  // nullptr: none
};

TEST_F(OpTest, VoidConstantsAreNulledAndMostWarn)
{
    const ConstCase cases[] = {
        {"one", [] { return Tarq_newSViv(1); }, nullptr},
        {"zero", [] { return Tarq_newSViv(0); }, nullptr},
        {"float one", [] { return Tarq_newSVnv(1.0); }, nullptr},
        {"di string", [] { return Tarq_newSVpvn("dis", 3); }, nullptr},
        {"ig string", [] { return Tarq_newSVpvn("ignore", 6); }, nullptr},
        {"undefined", [] { return Tarq_newSV(0); }, "Useless use of a constant (undef) in void context"},
        {"string", [] { return Tarq_newSVpvn("foo", 3); }, "Useless use of a constant (foo) in void context"},
        {"number", [] { return Tarq_newSViv(5); }, "Useless use of a constant (5) in void context"},
    };
    for (const ConstCase &c : cases) {
        SCOPED_TRACE(c.what);
        warnings.clear();
        OP *o = Tarq_newSVOP(OP_CONST, 0, c.make());
        o->flags &= ~OPf_WANT;
        EXPECT_EQ(0, tq_catch([o] { Tarq_scalarvoid(o); }));
        // Holds for the silent cases too: the exemption for 0, 1 and the two strings concerns the
        // warning, not the removal of the unused constant.
        EXPECT_EQ(OP_NULL, o->type);
        if (c.warning) {
            ASSERT_EQ(1u, warnings.size());
            EXPECT_EQ(c.warning, warnings[0]);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        free_tree(o);
    }
}

TEST_F(OpTest, VoidContextRewrites)
{
    // A post-increment that nobody reads runs as a pre-increment.
    const int pairs[][2] = {{OP_POSTINC, OP_PREINC},
                            {OP_POSTDEC, OP_PREDEC},
                            {OP_I_POSTINC, OP_I_PREINC},
                            {OP_I_POSTDEC, OP_I_PREDEC}};
    for (const auto &p : pairs) {
        OP *o = Tarq_newUNOP(p[0], 0, Tarq_newOP(OP_PADSV, 0));
        Tarq_scalarvoid(o);
        EXPECT_EQ(p[1], o->type);
        // The run function must change together with the type; otherwise the op would be called a
        // pre-increment and still run the post-increment code.
        EXPECT_EQ(TQ_ppaddr[p[1]], o->ppaddr);
        free_tree(o);
    }

    // `!a or b` becomes `a and b`.
    OP *cond = Tarq_newUNOP(OP_NOT, 0, Tarq_newOP(OP_PADSV, 0));
    OP *other = Tarq_newOP(OP_PADSV, 0);
    other->flags &= ~OPf_WANT;
    // With a false, `!a` is true and b is skipped; `a and b` skips it as well. With a true, both
    // run b. The negation can therefore be nulled, leaving its operand in place to supply the
    // condition.
    OP *o = make_logop(OP_OR, cond, other);
    Tarq_scalarvoid(o);
    EXPECT_EQ(OP_AND, o->type);
    EXPECT_EQ(OP_NULL, cond->type);
    EXPECT_EQ((PADOFFSET)OP_NOT, cond->targ);
    EXPECT_EQ(OPf_WANT_VOID, other->flags & OPf_WANT);
    free_tree(o);
}

TEST_F(OpTest, ContextIsSetOnceAndNotAfterErrors)
{
    OP *o = Tarq_newOP(OP_NULL, 0);
    Tarq_list(o);
    // The list context set first must survive the later request for scalar context.
    Tarq_scalar(o);
    EXPECT_EQ(OPf_WANT_LIST, o->flags & OPf_WANT);
    free_tree(o);

    // A return never gets a context.
    OP *r = Tarq_newLISTOP(OP_RETURN, 0, nullptr, nullptr);
    Tarq_scalar(r);
    EXPECT_EQ(0, r->flags & OPf_WANT);
    free_tree(r);

    parser_state *ps = (parser_state *)Tarq_safesyscalloc(1, sizeof(parser_state));
    // One recorded parse error is enough to stop context propagation, so both calls below must
    // leave the op undecided.
    ps->error_count = 1;
    TQ_parser = ps;
    OP *e = Tarq_newOP(OP_NULL, 0);
    Tarq_scalar(e);
    Tarq_scalarvoid(e);
    EXPECT_EQ(0, e->flags & OPf_WANT);
    TQ_parser = nullptr;
    Tarq_safesysfree(ps);
    free_tree(e);
}

TEST_F(OpTest, SequencesAndConditions)
{
    // Every statement but the last is in void context; the last gets the
    // sequence's own context.
    OP *a = Tarq_newOP(OP_PADSV, 0), *b = Tarq_newOP(OP_PADSV, 0);
    a->flags &= ~OPf_WANT;
    b->flags &= ~OPf_WANT;
    // A sequence has no mark, so its kids are exactly a and b. The single warning expected below
    // comes from a; the value of b is the result of the sequence and not useless.
    OP *seq = Tarq_newLISTOP(OP_LINESEQ, 0, a, b);
    Tarq_list(seq);
    EXPECT_EQ(OPf_WANT_VOID, a->flags & OPf_WANT);
    EXPECT_EQ(OPf_WANT_LIST, b->flags & OPf_WANT);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Useless use of private variable in void context", warnings[0]);
    free_tree(seq);

    warnings.clear();
    OP *s = Tarq_newOP(OP_SORT, 0);
    Tarq_scalar(s);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Useless use of sort in scalar context", warnings[0]);
    free_tree(s);

    warnings.clear();
    // The value is the first kid and the target the second, so this is `$x = 2` used as a
    // condition. The constant on the right is what makes the assignment look like a mistyped
    // comparison.
    OP *assign = Tarq_newBINOP(OP_SASSIGN, 0, Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(2)), Tarq_newOP(OP_PADSV, 0));
    S_scalarboolean(assign);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Found = in conditional, should be ==", warnings[0]);
    free_tree(assign);
}

TEST_F(OpTest, LvalueAndReferenceMarks)
{
    // $h{a}{b} = ...: the inner element autovivifies a hash reference.
    OP *inner = Tarq_newBINOP(OP_HELEM, 0, Tarq_newOP(OP_PADHV, 0), Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1)));
    OP *deref = Tarq_newUNOP(OP_RV2HV, 0, inner);
    OP *outer = Tarq_newBINOP(OP_HELEM, 0, deref, Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(2)));
    TQ_modcount = 0;
    Tarq_mod(outer, OP_SASSIGN);
    EXPECT_EQ(1, TQ_modcount);
    EXPECT_EQ(OPf_MOD | OPf_REF | OPf_SPECIAL, outer->flags & (OPf_MOD | OPf_REF | OPf_SPECIAL));
    EXPECT_EQ(OPpDEREF_HV, inner->private_ & OPpDEREF);
    EXPECT_TRUE(inner->flags & OPf_MOD);
    EXPECT_TRUE(deref->flags & OPf_REF);
    free_tree(outer);

    // \(@a) leaves the array alone; \@a marks it.
    OP *paren = Tarq_newOP(OP_PADAV, OPf_PARENS);
    Tarq_mod(paren, OP_REFGEN);
    EXPECT_EQ(0, paren->flags & (OPf_REF | OPf_MOD));
    free_tree(paren);
    OP *plain = Tarq_newOP(OP_PADAV, 0);
    Tarq_mod(plain, OP_REFGEN);
    EXPECT_EQ(OPf_REF | OPf_MOD, plain->flags & (OPf_REF | OPf_MOD));
    free_tree(plain);

    // A scalar used as an array reference autovivifies one.
    OP *sv = Tarq_newOP(OP_PADSV, 0);
    Tarq_doref(sv, OP_RV2AV, true);
    EXPECT_EQ(OPpDEREF_AV, sv->private_ & OPpDEREF);
    EXPECT_TRUE(sv->flags & OPf_MOD);
    free_tree(sv);

    // undef &name: the call becomes a reference to the sub.
    OP *call = Tarq_newUNOP(OP_ENTERSUB, 0, Tarq_newOP(OP_PADSV, 0));
    // The operand sits in a nulled list behind a mark, as for the other types with OA_MARK. Once
    // the op is no longer a call the mark has no use, so it is nulled in place.
    Tarq_mod(call, OP_UNDEF);
    EXPECT_EQ(OP_RV2CV, call->type);
    OP *args = cUNOPx(call)->first;
    EXPECT_EQ(OP_NULL, cLISTOPx(args)->first->type);
    EXPECT_EQ((PADOFFSET)OP_PUSHMARK, cLISTOPx(args)->first->targ);
    free_tree(call);
}

TEST_F(OpTest, LocalAndAssignmentMarks)
{
    // local $h{k}: the element is introduced and the block needs a scope.
    U32 hints = TQ_hints;
    // Starts from empty hints so that the block-scope bit can only come from the call below; the
    // saved value is put back afterwards.
    TQ_hints = 0;
    OP *elem = Tarq_newBINOP(OP_HELEM, 0, Tarq_newOP(OP_PADHV, 0), Tarq_newSVOP(OP_CONST, 0, Tarq_newSViv(1)));
    elem->flags |= OPf_SPECIAL;
    // Type 0 stands for `local`. OPf_SPECIAL was set beforehand so that the test can see it being
    // cleared.
    Tarq_mod(elem, 0);
    EXPECT_TRUE(elem->private_ & OPpLVAL_INTRO);
    EXPECT_FALSE(elem->flags & OPf_SPECIAL);
    EXPECT_TRUE(TQ_hints & TQ_HINT_BLOCK_SCOPE);
    TQ_hints = hints;
    free_tree(elem);

    // Both branches of a conditional are assigned to.
    OP *a = Tarq_newOP(OP_PADSV, 0), *b = Tarq_newOP(OP_PADSV, 0);
    OP *cond = make_logop(OP_COND_EXPR, Tarq_newOP(OP_PADSV, 0), a);
    // Makes b the third kid, after the condition and a. Without this link neither Tarq_mod nor
    // free_tree would reach it.
    a->sibling = b;
    TQ_modcount = 0;
    Tarq_mod(cond, OP_SASSIGN);
    EXPECT_TRUE(a->flags & OPf_MOD);
    EXPECT_TRUE(b->flags & OPf_MOD);
    // The condition is only read, so it must not be marked as modified. The count of 2 below is
    // one for each branch.
    EXPECT_FALSE(cUNOPx(cond)->first->flags & OPf_MOD);
    EXPECT_EQ(2, TQ_modcount);
    free_tree(cond);

    // A list assignment's left side counts without limit.
    OP *list = Tarq_newLISTOP(OP_LIST, 0, Tarq_newOP(OP_PADSV, 0), Tarq_newOP(OP_PADAV, 0));
    TQ_modcount = 0;
    Tarq_mod(list, OP_AASSIGN);
    // The array on the left can take any number of values, so the count jumps to the unlimited
    // mark. Other targets may add to it, hence a lower bound and not an exact value.
    EXPECT_GE(TQ_modcount, TQ_MODCOUNT_UNLIMITED);
    free_tree(list);
}

TEST_F(OpTest, LocalOfALexicalDies)
{
    OP *o = Tarq_newOP(OP_PADSV, 0);
    std::string err;
    // Unlike the refused constructor above, Tarq_mod does not free the op when it dies. It still
    // belongs to the test, which releases it below.
    EXPECT_EQ(2, tq_catch_stderr([o] { Tarq_mod(o, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Can't localize lexical variable")) << err;
    free_tree(o);
}

TEST_F(OpTest, UselessLocalisationWarns)
{
    OP *o = Tarq_newSVOP(OP_AELEMFAST, 0, Tarq_newSViv(0));
    // Localising this type is reported and not refused, so the call returns normally and needs no
    // jump frame.
    Tarq_mod(o, 0);
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Useless localization of constant array element", warnings[0]);
    free_tree(o);
}

}  // namespace
