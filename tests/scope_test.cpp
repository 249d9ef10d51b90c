// The interpreter's stacks: growth of the scope, mark, save, temporaries
// and context stacks, run levels, and the save stack's entries, each
// restored at scope exit, alone and nested.
#include <gtest/gtest.h>

#include <string>

#include "tarq/tarq.h"
#include "op.h"
#include "scope_fixture.h"

namespace {

using tq::DieResult;
using tq::run_dying;

// Drives the interpreter's global stacks directly and looks at what is left after a scope ends.
// The save-stack tests share one path: ENTER notes the save-stack index on the scope stack, the
// SAVE macros and Tarq_save_ calls push entries above it, the test changes the saved thing, and
// LEAVE unwinds down to the noted index. The growth tests instead set sizes and indexes by hand
// and call the grow functions. All of this state is process-wide and built once by the fixture, so
// a test that swaps in its own stack, pad or hints puts the earlier one back. Mortals live until
// TearDown frees them.
class ScopeTest : public tq::StackTest {};

// Swaps in a scope stack and a save stack of the construction sizes for
// one test, so that the sizes seen do not depend on earlier tests.
struct FreshStacks {
    // The interpreter's own stacks, held here while the fresh ones stand in for them. An instance
    // must not outlive the test that made it, because the globals point at the fresh blocks until
    // the destructor runs.
    I32 *scope;
    I32 scope_ix, scope_max;
    ANY *save;
    I32 save_ix, save_max;
    FreshStacks()
        : scope(TQ_scopestack), scope_ix(TQ_scopestack_ix), scope_max(TQ_scopestack_max), save(TQ_savestack),
          save_ix(TQ_savestack_ix), save_max(TQ_savestack_max)
    {
        Newx(TQ_scopestack, TARQ_SCOPESTACK_INITIAL, I32);
        TQ_scopestack_ix = 0;
        TQ_scopestack_max = TARQ_SCOPESTACK_INITIAL;
        Newx(TQ_savestack, TARQ_SAVESTACK_INITIAL, ANY);
        TQ_savestack_ix = 0;
        TQ_savestack_max = TARQ_SAVESTACK_INITIAL;
    }
    // Frees whatever the globals point at now, not the blocks the constructor allocated, since
    // growth during the test may have moved them. The scopes opened on the fresh stacks have to be
    // left before this runs: entries still on the save stack would be dropped without restoring
    // anything.
    ~FreshStacks()
    {
        Safefree(TQ_scopestack);
        Safefree(TQ_savestack);
        TQ_scopestack = scope;
        TQ_scopestack_ix = scope_ix;
        TQ_scopestack_max = scope_max;
        TQ_savestack = save;
        TQ_savestack_ix = save_ix;
        TQ_savestack_max = save_max;
    }
};

// Opens 40 nested scopes, each with one saved int, so the scope stack has to grow from 32 to 48
// while it holds live marks. Unwinding then shows that the marks written before the growth
// survived it.
TEST_F(ScopeTest, ScopeStackGrowsByHalfAndRestoresMarks)
{
    FreshStacks fresh;
    static int slots[40];
    for (int i = 0; i < 40; i++) {
        ENTER;
        slots[i] = i;
        SAVEINT(slots[i]);
        slots[i] = -1;
        // The 32nd ENTER still fits in 32 slots; the 33rd, at i == 32, is the first to need more,
        // and 32 plus half of it is 48.
        if (i == 31) {
            EXPECT_EQ(TQ_scopestack_max, 32);
        }
        if (i == 32) {
            EXPECT_EQ(TQ_scopestack_max, 48);
        }
    }
    for (int i = 39; i >= 0; i--) {
        // Read before LEAVE, which pops this slot. It is the save-stack index that ENTER recorded,
        // so it is where the unwinding has to stop.
        const I32 mark = TQ_scopestack[TQ_scopestack_ix - 1];
        LEAVE;
        EXPECT_EQ(TQ_savestack_ix, mark);
        EXPECT_EQ(slots[i], i);
    }
    EXPECT_EQ(TQ_scopestack_ix, 0);
}

TEST_F(ScopeTest, SaveStackGrowth)
{
    FreshStacks fresh;
    Tarq_savestack_grow();
    // Plain growth adds half the old size and 4 more: 196 + 98 + 4 = 298.
    EXPECT_EQ(TQ_savestack_max, 196);
    Tarq_savestack_grow();
    EXPECT_EQ(TQ_savestack_max, 298);
    // The counted variant sizes the stack from the index, not from the old maximum: 10 in use plus
    // 5 wanted gives 15, even though the stack held 298 before.
    TQ_savestack_ix = 10;
    Tarq_savestack_grow_cnt(5);
    EXPECT_EQ(TQ_savestack_max, 15);
    // The ten slots below the index were never written, so the index goes back to 0 without any
    // unwinding.
    TQ_savestack_ix = 0;
}

TEST_F(ScopeTest, TemporariesGrowth)
{
    SV **saved = TQ_tmps_stack;
    const SSize_t sx = TQ_tmps_ix, sf = TQ_tmps_floor, sm = TQ_tmps_max;
    // The wanted size follows from ix + room + 1, where a small request is first raised to 128, or
    // to 512 once max has reached 512. The last row gives 100 + 512 + 1 = 613, which shows that
    // the sum starts from the index in use and not from max.
    struct {
        SSize_t max, ix, request, want;
    } cases[] = {
        {128, -1, 1, 128},    // the initial stack stays at 128
        {128, 127, 1, 256},   // full: 128 more
        {300, 299, 200, 500}, // a large request is taken as it is
        {512, 511, 1, 1024},  // once at 512, small requests add 512
        {600, 100, 1, 613},
    };
    for (const auto &c : cases) {
        // The slots stay uninitialised. Only the sizes are looked at, and the block is released
        // without freeing any temporaries, so ix can claim entries that do not exist.
        Newx(TQ_tmps_stack, c.max, SV *);
        TQ_tmps_max = c.max;
        TQ_tmps_ix = c.ix;
        Tarq_tmps_grow(c.request);
        EXPECT_EQ(TQ_tmps_max, c.want) << c.max << " " << c.ix << " " << c.request;
        // Frees through the global, because growing may have moved the block.
        Safefree(TQ_tmps_stack);
    }
    TQ_tmps_stack = saved;
    TQ_tmps_ix = sx;
    TQ_tmps_floor = sf;
    TQ_tmps_max = sm;
}

TEST_F(ScopeTest, FreeTmpsStopsAtTheFloor)
{
    const SSize_t base = TQ_tmps_ix;
    SV *svs[10];
    for (int i = 0; i < 10; i++) {
        svs[i] = Tarq_sv_2mortal(Tarq_newSViv(i));
        // The second count keeps each value alive after its temporary is freed, so that its count
        // and flags can still be read.
        SvREFCNT_inc(svs[i]);
    }
    // The ten mortals sit at base + 1 to base + 10. With the floor at base + 6, the entries base +
    // 7 to base + 10 go, which are svs[6] to svs[9].
    TQ_tmps_floor = base + 6;
    Tarq_free_tmps();
    EXPECT_EQ(TQ_tmps_ix, base + 6);
    for (int i = 0; i < 10; i++) {
        if (i >= 6) {
            EXPECT_EQ(SvREFCNT(svs[i]), 1u) << i;
            EXPECT_FALSE(SvTEMP(svs[i]));
        } else {
            EXPECT_EQ(SvREFCNT(svs[i]), 2u) << i;
            EXPECT_TRUE(SvTEMP(svs[i]));
        }
    }
    // Lowering the floor to base releases the other six, which leaves the test's own count as the
    // last one on each value.
    TQ_tmps_floor = base;
    Tarq_free_tmps();
    for (SV *sv : svs)
        SvREFCNT_dec(sv);
}

TEST_F(ScopeTest, MarkStackGrowthKeepsThePointerAtTheOldEnd)
{
    I32 *saved = TQ_markstack, *sptr = TQ_markstack_ptr, *smax = TQ_markstack_max;
    Newx(TQ_markstack, 32, I32);
    TQ_markstack_ptr = TQ_markstack;
    TQ_markstack_max = TQ_markstack + 32;
    SV **sp = TQ_stack_base;
    for (int i = 1; i <= 40; i++)
        PUSHMARK(sp);
    EXPECT_EQ(TQ_markstack_max - TQ_markstack, 48);
    // Forty pushes leave the pointer 40 slots from the start of the array. The growth on the way
    // has to rebase it onto the new block, or this difference would mean nothing.
    EXPECT_EQ(TQ_markstack_ptr - TQ_markstack, 40);
    // Marks are offsets from TQ_stack_base, not pointers, and sp was the base itself, so the top
    // mark is 0.
    EXPECT_EQ(TOPMARK, 0);
    Safefree(TQ_markstack);
    TQ_markstack = saved;
    TQ_markstack_ptr = sptr;
    TQ_markstack_max = smax;
}

TEST_F(ScopeTest, ContextArrayGrowth)
{
    stackinfo *si = Tarq_new_stackinfo(32, 41);
    // si_cxmax is the last usable index, not a count: room for 41 entries gives 40. An empty
    // context stack has si_cxix at -1.
    EXPECT_EQ(si->si_cxmax, 40);
    EXPECT_EQ(si->si_cxix, -1);
    EXPECT_EQ(si->si_type, TARQSI_UNDEF);
    EXPECT_EQ(AvARRAY(si->si_stack)[0], &TQ_sv_undef);
    EXPECT_EQ(AvFILLp(si->si_stack), 0);
    EXPECT_GE(AvMAX(si->si_stack), 31);
    EXPECT_FALSE(AvREAL(si->si_stack));

    stackinfo *saved = TQ_curstackinfo;
    TQ_curstackinfo = si;
    // Pretends that the array is full, so that the next increment has to grow it: 40 plus half of
    // it is 60.
    si->si_cxix = 40;
    EXPECT_EQ(Tarq_cxinc(), 41);
    EXPECT_EQ(si->si_cxmax, 60);
    // Growth from 40 to 60 adds the entries 41 to 60, which makes 20. They must carry the 0xAB
    // fill, including entry 41, whose index was just handed out but which nobody has filled in
    // yet.
    const unsigned char *bytes = (const unsigned char *)&si->si_cxstack[41];
    for (size_t i = 0; i < 20 * sizeof(context_entry); i++)
        ASSERT_EQ(bytes[i], 0xAB) << i;
    TQ_curstackinfo = saved;
    // The test owns the three parts of the stackinfo and releases them one by one, the struct last
    // because the other two are reached through it.
    SvREFCNT_dec((SV *)si->si_stack);
    Safefree(si->si_cxstack);
    Safefree(si);
}

TEST_F(ScopeTest, RunLevelsSwitchAndAreReused)
{
    stackinfo *main_si = TQ_curstackinfo;
    // The push macros work on a local named sp. PUTBACK publishes it to TQ_stack_sp and SPAGAIN
    // reloads it, so sp is stale after a switch of stacks until it is reloaded.
    SV **sp = TQ_stack_sp;
    XPUSHs(&TQ_sv_yes);
    PUTBACK;
    const SSize_t depth = TQ_stack_sp - TQ_stack_base;

    Tarq_push_stackinfo(TARQSI_MAGIC);
    stackinfo *nested = TQ_curstackinfo;
    EXPECT_NE(nested, main_si);
    EXPECT_EQ(nested->si_prev, main_si);
    EXPECT_EQ(main_si->si_next, nested);
    EXPECT_EQ(nested->si_type, TARQSI_MAGIC);
    EXPECT_EQ(nested->si_cxix, -1);
    EXPECT_EQ(TQ_stack_sp, TQ_stack_base);
    EXPECT_EQ(*TQ_stack_base, &TQ_sv_undef);
    // Growing the nested stack moves its pointers along.
    SPAGAIN;
    EXTEND(sp, 500);
    for (int i = 0; i < 500; i++)
        PUSHs(&TQ_sv_no);
    PUTBACK;
    EXPECT_EQ(TQ_stack_sp - TQ_stack_base, 500);
#ifdef TARQ_MOVING_STACK
    const SSize_t spare = 0; // a moving stack ends at the room asked for
#else
    const SSize_t spare = 128;
#endif
    // TQ_stack_max points at the last slot, not one past it, hence the - 1.
    EXPECT_GE(TQ_stack_max - TQ_stack_base, 500 + spare - 1);
    Tarq_pop_stackinfo();
    EXPECT_EQ(TQ_curstackinfo, main_si);
    // The position is compared as a depth, not as a pointer, so the check still holds if the main
    // stack's block has moved.
    EXPECT_EQ(TQ_stack_sp - TQ_stack_base, depth);
    EXPECT_EQ(*TQ_stack_sp, &TQ_sv_yes);

    // Popping leaves the nested level linked as si_next, so the second push gets the same
    // stackinfo back, emptied and given the new type.
    Tarq_push_stackinfo(TARQSI_SORT);
    EXPECT_EQ(TQ_curstackinfo, nested);
    EXPECT_EQ(TQ_stack_sp, TQ_stack_base);
    Tarq_pop_stackinfo();
    // Drops the TQ_sv_yes pushed at the start.
    TQ_stack_sp--;
}

TEST_F(ScopeTest, LeavingTheOutermostRunLevelPanics)
{
    // The statement runs in a child process, so the test process keeps its own run levels. The
    // predicate accepts any exit status, which leaves the message on stderr as the thing checked.
    EXPECT_EXIT(
        {
            while (TQ_curstackinfo->si_prev)
                Tarq_pop_stackinfo();
            Tarq_pop_stackinfo();
        },
        [](int) { return true; }, "panic: POPSTACK");
}

// ---- save-stack entries ------------------------------------------------

static int g_int;
// These are globals because the cases below are plain function pointers: a lambda converts to one
// only if it captures nothing.
static I8 g_i8;
static I16 g_i16;
static I32 g_i32;
static IV g_iv;
static bool g_bool;
static char *g_pptr;
static SV *g_sptr;
static AV *g_aptr;
static HV *g_hptr;
static void *g_vptr;
static int g_destructed;

// Adds the int behind its argument. With arguments 1 and 10, a total of 11 is reached only if each
// was passed exactly once.
static void destructor(void *p)
{
    g_destructed += *(int *)p;
}

TEST_F(ScopeTest, ScalarKindsAreStoredBack)
{
    // The integer cases save the lowest value of their type, so a restore that lost the sign or
    // the width would show. The casts of TQ_sv_no to AV and HV just supply an address to compare.
    static char a[] = "a", b[] = "b";
    struct Case {
        const char *name;
        void (*setup)();  // set the old value and save it
        void (*change)(); // change it inside the scope
        bool (*check)();  // after leaving: old value back?
    } cases[] = {
        {"int", [] { g_int = -5; SAVEINT(g_int); }, [] { g_int = 9; }, [] { return g_int == -5; }},
        {"I8", [] { g_i8 = -128; SAVEI8(g_i8); }, [] { g_i8 = 1; }, [] { return g_i8 == -128; }},
        {"I16", [] { g_i16 = -32768; SAVEI16(g_i16); }, [] { g_i16 = 1; }, [] { return g_i16 == -32768; }},
        {"I32", [] { g_i32 = I32_MIN; SAVEI32(g_i32); }, [] { g_i32 = 1; }, [] { return g_i32 == I32_MIN; }},
        {"IV", [] { g_iv = IV_MIN; SAVEIV(g_iv); }, [] { g_iv = 1; }, [] { return g_iv == IV_MIN; }},
        {"bool", [] { g_bool = true; SAVEBOOL(g_bool); }, [] { g_bool = false; }, [] { return g_bool; }},
        {"pptr", [] { g_pptr = a; SAVEPPTR(g_pptr); }, [] { g_pptr = b; }, [] { return g_pptr == a; }},
        {"sptr", [] { g_sptr = &TQ_sv_yes; SAVESPTR(g_sptr); }, [] { g_sptr = nullptr; },
         [] { return g_sptr == &TQ_sv_yes; }},
        {"aptr", [] { g_aptr = (AV *)&TQ_sv_no; SAVEAPTR(g_aptr); }, [] { g_aptr = nullptr; },
         [] { return g_aptr == (AV *)&TQ_sv_no; }},
        {"hptr", [] { g_hptr = (HV *)&TQ_sv_no; SAVEHPTR(g_hptr); }, [] { g_hptr = nullptr; },
         [] { return g_hptr == (HV *)&TQ_sv_no; }},
        {"vptr", [] { g_vptr = &g_int; SAVEVPTR(g_vptr); }, [] { g_vptr = nullptr; },
         [] { return g_vptr == &g_int; }},
        {"stack pos", [] { TQ_stack_sp = TQ_stack_base; SAVESTACK_POS(); }, [] { TQ_stack_sp += 3; },
         [] { return TQ_stack_sp == TQ_stack_base; }},
    };
    // setup runs after ENTER, so its entry belongs to this scope and LEAVE takes it off. The index
    // check then catches an entry that pops more or fewer words than it pushed.
    for (const Case &c : cases) {
        const I32 before = TQ_savestack_ix;
        ENTER;
        c.setup();
        c.change();
        LEAVE;
        EXPECT_TRUE(c.check()) << c.name;
        EXPECT_EQ(TQ_savestack_ix, before) << c.name;
    }
}

TEST_F(ScopeTest, ValueKindsAreRestored)
{
    // Generic value slot: the old value returns, the interim one is freed.
    SV *old = Tarq_newSViv(1);
    SV *slot = old;
    ENTER;
    SAVEGENERICSV(slot);
    // One count belongs to the slot and one to the save-stack entry. The assignment below
    // overwrites the slot without dropping a count, so LEAVE has to give one back to end at 1.
    EXPECT_EQ(SvREFCNT(old), 2u);
    slot = Tarq_newSViv(2);
    LEAVE;
    EXPECT_EQ(slot, old);
    EXPECT_EQ(SvREFCNT(old), 1u);

    // A slot left alone keeps its value, with its count back where it was.
    ENTER;
    // Here the interim value and the saved one are the same, so the count must go from 2 to 1;
    // giving up two counts would free a value that the slot still points at.
    SAVEGENERICSV(slot);
    LEAVE;
    EXPECT_EQ(slot, old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    SvREFCNT_dec(old);

    // Generic string slot: the replacement buffer is freed.
    char *str = Tarq_savepv("old");
    char *const oldstr = str;
    ENTER;
    SAVEGENERICPV(str);
    str = Tarq_savepv("new");
    LEAVE;
    EXPECT_EQ(str, oldstr);
    Safefree(str);

    // Shared string slot: the replacement is released with free().
    char *shared = Tarq_savesharedpv("one");
    char *const oldshared = shared;
    ENTER;
    SAVESHAREDPV(shared);
    shared = Tarq_savesharedpv("two");
    LEAVE;
    EXPECT_EQ(shared, oldshared);
    free(shared);

    // Flags.
    SV *sv = Tarq_newSViv(3);
    const U32 flags = SvFLAGS(sv);
    ENTER;
    // The second argument selects the bits to restore and the third gives their values. READONLY
    // is selected with value 0, so it is cleared although it was set inside the scope; PADSTALE is
    // selected with value 1, so it comes on although it was off before.
    Tarq_save_set_svflags(sv, SVf_READONLY | SVs_PADSTALE, SVs_PADSTALE);
    SvREADONLY_on(sv);
    LEAVE;
    EXPECT_EQ(SvFLAGS(sv), flags | SVs_PADSTALE);
    SvPADSTALE_off(sv);

    // Deferred release and mortalisation.
    SvREFCNT_inc(sv);
    ENTER;
    SAVEFREESV(sv);
    LEAVE;
    EXPECT_EQ(SvREFCNT(sv), 1u);
    SvREFCNT_inc(sv);
    ENTER;
    SAVEMORTALIZESV(sv);
    LEAVE;
    EXPECT_TRUE(SvTEMP(sv));
    // This drops the test's own count; the other one now belongs to the temporaries stack and goes
    // at TearDown.
    SvREFCNT_dec(sv);

    // Deferred free of a buffer (the sanitizer build sees a leak or a
    // double free).
    ENTER;
    SAVEFREEPV(Tarq_savepv("scratch"));
    LEAVE;

    // Destructors, called with their argument.
    static int one = 1, ten = 10;
    g_destructed = 0;
    ENTER;
    SAVEDESTRUCTOR(destructor, &one);
    SAVEDESTRUCTOR_X(destructor, &ten);
    EXPECT_EQ(g_destructed, 0);
    LEAVE;
    EXPECT_EQ(g_destructed, 11);
}

TEST_F(ScopeTest, InterpreterStateKinds)
{
    // A saved value gets its copy's contents back.
    SV *sv = Tarq_newSViv(5);
    ENTER;
    Tarq_save_item(sv);
    Tarq_sv_setiv(sv, 6);
    LEAVE;
    EXPECT_EQ(SvIV(sv), 5);
    SvREFCNT_dec(sv);

    // The current op.
    OP *const op = TQ_op;
    static OP fake;
    ENTER;
    SAVEOP();
    TQ_op = &fake;
    LEAVE;
    EXPECT_EQ(TQ_op, op);

    // The compiling statement's warnings mask: the interim mask is freed.
    U32 *const mask = TQ_compiling.warnings;
    ENTER;
    // The current mask pointer is the saved value, so the entry has to be pushed before the field
    // is overwritten.
    Tarq_save_pushptr(TQ_compiling.warnings, SAVEt_COMPILE_WARNINGS);
    Newxz(TQ_compiling.warnings, 4, U32);
    LEAVE;
    EXPECT_EQ(TQ_compiling.warnings, mask);

    // A context entry's saved stack position.
    stackinfo *const si = TQ_curstackinfo;
    const I32 cxix = si->si_cxix;
    // Makes entry 0 the current context, so that the restore below hits the top entry and
    // TQ_statement_base has to follow it.
    si->si_cxix = 0;
    si->si_cxstack[0].old_stack_ix = 7;
    ENTER;
    Tarq_save_pushi32ptr(0, nullptr, SAVEt_STACK_CXPOS);
    // The entry's words are the index and the value, in that order.
    TQ_savestack[TQ_savestack_ix - 3].any_i32 = 0;
    TQ_savestack[TQ_savestack_ix - 2].any_i32 = 7;
    si->si_cxstack[0].old_stack_ix = 99;
    LEAVE;
    EXPECT_EQ(si->si_cxstack[0].old_stack_ix, 7);
    EXPECT_EQ(TQ_statement_base, 7) << "a statement starts from the restored position";
    Tarq_cx_set_top(cxix);
}

TEST_F(ScopeTest, StatementKinds)
{
    // A 32-bit word, stored back like an I32.
    g_i32 = 17;
    ENTER;
    Tarq_save_pushi32ptr(g_i32, &g_i32, SAVEt_LONG);
    g_i32 = 18;
    LEAVE;
    EXPECT_EQ(g_i32, 17);

    // A block of words the pattern engine keeps for itself is skipped.
    ENTER;
    const I32 ix = TQ_savestack_ix;
    // Reserves room first, since the words below are written straight into the stack without a
    // check of their own.
    Tarq_savestack_grow_cnt(8);
    TQ_savestack[TQ_savestack_ix++].any_iv = 1;
    TQ_savestack[TQ_savestack_ix++].any_iv = 2;
    // Clears the whole word before the 32-bit member is written, which would leave the rest of it
    // undefined. The 2 is the number of words to skip: LEAVE takes the kind, then the count, then
    // steps over the two data words, four in all.
    TQ_savestack[TQ_savestack_ix].any_iv = 0;
    TQ_savestack[TQ_savestack_ix++].any_i32 = 2;
    TQ_savestack[TQ_savestack_ix].any_iv = 0;
    TQ_savestack[TQ_savestack_ix++].any_i32 = SAVEt_REGCONTEXT;
    LEAVE;
    EXPECT_EQ(TQ_savestack_ix, ix);

    // An array base goes back into a statement's hints chain; a zero base
    // on a statement without the array-base hint changes nothing.
    static COP cop;
    cop.hints = 0;
    cop.hints_hash = nullptr;
    ENTER;
    // Entries unwind last first, so the 0 is applied while the hint is still off and adds nothing;
    // the 5 then turns the hint on and adds the single node.
    Tarq_save_pushi32ptr(5, &cop, SAVEt_COP_ARYBASE);
    Tarq_save_pushi32ptr(0, &cop, SAVEt_COP_ARYBASE); // restored first
    LEAVE;
    EXPECT_TRUE(cop.hints & 0x10);
    SV *base = Tarq_refcounted_he_fetch(cop.hints_hash, nullptr, "$[", 2, 0, 0);
    // A key that is not in the chain comes back as the placeholder, so this has to hold before the
    // value is read.
    ASSERT_NE(base, &TQ_sv_placeholder);
    EXPECT_EQ(SvIV(base), 5);
    EXPECT_EQ(cop.hints_hash->refcounted_he_next, nullptr); // one node: the zero left no trace
    Tarq_refcounted_he_free(cop.hints_hash);
}

TEST_F(ScopeTest, ReservedRoomIsSkipped)
{
    ENTER;
    const I32 ix = TQ_savestack_ix;
    // The result is a byte offset from the base of the save stack, not a pointer, so it stays
    // right if later growth moves the stack.
    const I32 off = Tarq_save_alloc(10, 0);
    EXPECT_EQ(off, (I32)(ix * sizeof(ANY)));
    // 10 bytes take two 8-byte words, plus the count and the kind.
    EXPECT_EQ(TQ_savestack_ix, ix + 2 + 2);
    const I32 off2 = Tarq_save_alloc(8, 4);
    // The first block took four words, so the second starts at ix + 4, and the padding of 4 moves
    // its data 4 bytes further. Padding and data make 12 bytes, which again round up to two words.
    EXPECT_EQ(off2, (I32)((ix + 4) * sizeof(ANY)) + 4);
    EXPECT_EQ(TQ_savestack_ix, ix + 4 + 2 + 2);
    LEAVE;
    EXPECT_EQ(TQ_savestack_ix, ix);
}

TEST_F(ScopeTest, DeletedKeyEntries)
{
    HV *hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    ENTER;
    Tarq_hv_store(hv, "tmp", 3, Tarq_newSViv(1), 0);
    // The entry takes over the copied key buffer; the test does not free it.
    Tarq_save_delete(hv, Tarq_savepvn("tmp", 3), 3);
    // A UTF-8 key value deletes the key as UTF-8.
    SV *key = Tarq_sv_2mortal(Tarq_newSVpvn("\xc4\x80", 2));
    SvUTF8_on(key);
    // A negative length marks the key as UTF-8. The same two bytes with length 2 are a different
    // key of two single-byte characters, and that one must outlive the scope.
    Tarq_hv_store(hv, "\xc4\x80", -2, Tarq_newSViv(2), 0);
    Tarq_hv_store(hv, "\xc4\x80", 2, Tarq_newSViv(3), 0);
    Tarq_save_hdelete(hv, key);
    // One count is the test's own, and each of the two pending deletions holds one more so that
    // the hash is still there when it unwinds.
    EXPECT_EQ(SvREFCNT((SV *)hv), 3u);
    LEAVE;
    EXPECT_FALSE(Tarq_hv_exists(hv, "tmp", 3));
    EXPECT_FALSE(Tarq_hv_exists(hv, "\xc4\x80", -2));
    EXPECT_TRUE(Tarq_hv_exists(hv, "\xc4\x80", 2));
    EXPECT_EQ(SvREFCNT((SV *)hv), 1u);
    SvREFCNT_dec((SV *)hv);
}

TEST_F(ScopeTest, LocalisedHashElement)
{
    HV *hv = (HV *)Tarq_newSV_type(SVt_PVHV);
    Tarq_hv_store(hv, "x", 1, Tarq_newSViv(1), 0);
    SV *key = Tarq_sv_2mortal(Tarq_newSVpvn("x", 1));
    // Kept as a pointer, because the same SV has to return to the hash, not a new one with an
    // equal value.
    SV *const old = *Tarq_hv_fetch(hv, "x", 1, 0);
    ENTER;
    // The last argument asks for the element as an lvalue, so svp is the slot itself, which the
    // save call can refill.
    SV **svp = Tarq_hv_fetch(hv, "x", 1, 1);
    Tarq_save_helem_flags(hv, key, svp, SAVEf_SETMAGIC);
    SV *const now = *Tarq_hv_fetch(hv, "x", 1, 0);
    EXPECT_NE(now, old);
    EXPECT_FALSE(SvOK(now));
    Tarq_sv_setiv(now, 42);
    LEAVE;
    EXPECT_EQ(*Tarq_hv_fetch(hv, "x", 1, 0), old);
    EXPECT_EQ(SvIVX(old), 1);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_EQ(SvREFCNT((SV *)hv), 1u);

    // Keeping the old element: nothing new is installed, and the element
    // survives the scope with its count intact.
    ENTER;
    svp = Tarq_hv_fetch(hv, "x", 1, 1);
    EXPECT_EQ(Tarq_save_helem_flags(hv, key, svp, SAVEf_KEEPOLDELEM), old);
    LEAVE;
    EXPECT_EQ(*Tarq_hv_fetch(hv, "x", 1, 0), old);
    EXPECT_EQ(SvREFCNT(old), 1u);
    SvREFCNT_dec((SV *)hv);
}

// A pad of n undefined lexicals, made current.
static AV *make_pad(int n)
{
    AV *pad = (AV *)Tarq_newSV_type(SVt_PVAV);
    for (int i = 0; i < n; i++) {
        SV *sv = Tarq_newSV(0);
        SvPADMY_on(sv);
        // The pad takes over the only count on each lexical.
        Tarq_av_store(pad, i, sv);
    }
    TQ_comppad = pad;
    // Taken after the stores, which may have moved the array while it grew. The caller owns the
    // pad and has to put TQ_comppad and TQ_curpad back.
    TQ_curpad = AvARRAY(pad);
    return pad;
}

TEST_F(ScopeTest, PadEntries)
{
    AV *const outer = TQ_comppad;
    SV **const outer_cur = TQ_curpad;
    AV *pad = make_pad(4);

    // The current pad comes back with its elements.
    AV *other = (AV *)Tarq_newSV_type(SVt_PVAV);
    ENTER;
    SAVECOMPPAD();
    TQ_comppad = other;
    // Cleared to show that LEAVE derives it again from the restored pad's array.
    TQ_curpad = nullptr;
    LEAVE;
    EXPECT_EQ(TQ_comppad, pad);
    EXPECT_EQ(TQ_curpad, AvARRAY(pad));
    SvREFCNT_dec((SV *)other);

    // A lexical nobody else holds is cleared in place for reuse.
    SV *const lex = TQ_curpad[1];
    Tarq_sv_setiv(lex, 5);
    ENTER;
    Tarq_save_clearsv(&TQ_curpad[1]);
    LEAVE;
    EXPECT_EQ(TQ_curpad[1], lex);
    EXPECT_FALSE(SvOK(lex));
    EXPECT_TRUE(SvPADSTALE(lex));
    EXPECT_TRUE(SvPADMY(lex));

    // One that a closure captured lives on; the pad gets a fresh one.
    SV *const captured = TQ_curpad[2];
    Tarq_sv_setiv(captured, 6);
    // Stands in for the closure's hold. With a count of 2 the lexical cannot be reused, so the pad
    // drops its count, which leaves 1, and installs a new SV.
    SvREFCNT_inc(captured);
    ENTER;
    Tarq_save_clearsv(&TQ_curpad[2]);
    LEAVE;
    EXPECT_NE(TQ_curpad[2], captured);
    EXPECT_FALSE(SvOK(TQ_curpad[2]));
    EXPECT_TRUE(SvPADMY(TQ_curpad[2]));
    EXPECT_TRUE(SvPADSTALE(TQ_curpad[2]));
    EXPECT_EQ(SvREFCNT(captured), 1u);
    EXPECT_EQ(SvIV(captured), 6);
    SvREFCNT_dec(captured);

    // The entry's current value becomes a temporary, the old one returns.
    SV *const old = TQ_curpad[3];
    ENTER;
    // The entry takes a count of its own on the old value. That is what keeps it alive through the
    // SvREFCNT_dec below: 1, then 2, then 1, and the last count passes back to the pad slot on
    // LEAVE.
    Tarq_save_padsv_and_mortalize(3);
    SV *const interim = Tarq_newSViv(9);
    SvREFCNT_dec(TQ_curpad[3]);
    TQ_curpad[3] = interim;
    LEAVE;
    EXPECT_EQ(TQ_curpad[3], old);
    EXPECT_TRUE(SvTEMP(interim));
    EXPECT_EQ(SvREFCNT(old), 1u);

    SvREFCNT_dec((SV *)pad);
    TQ_comppad = outer;
    TQ_curpad = outer_cur;
}

TEST_F(ScopeTest, ArrayElements)
{
    AV *av = (AV *)Tarq_newSV_type(SVt_PVAV);
    Tarq_av_store(av, 0, Tarq_newSViv(1));
    Tarq_av_store(av, 1, Tarq_newSViv(2));
    SV *const old = *Tarq_av_fetch(av, 0, 0);
    ENTER;
    // Replaces element 0 with a new undefined SV and returns it; the entry keeps the old one for
    // LEAVE.
    SV *const now = Tarq_save_aelem_flags(av, 0, Tarq_av_fetch(av, 0, 1), SAVEf_SETMAGIC);
    EXPECT_EQ(*Tarq_av_fetch(av, 0, 0), now);
    EXPECT_FALSE(SvOK(now));
    Tarq_sv_setiv(now, 10);
    Tarq_save_adelete(av, 1);
    LEAVE;
    EXPECT_EQ(*Tarq_av_fetch(av, 0, 0), old);
    EXPECT_EQ(SvIV(old), 1);
    EXPECT_EQ(SvREFCNT(old), 1u);
    EXPECT_FALSE(Tarq_av_exists(av, 1));
    EXPECT_EQ(SvREFCNT((SV *)av), 1u);
    SvREFCNT_dec((SV *)av);
}

// A glob with a shared part of its own that destruction leaves alone (not
// marked as owning it), so that the test frees the slots itself.
struct TestGlob {
    GV *gv;
    TestGlob()
    {
        gv = (GV *)Tarq_newSV_type(SVt_PVGV);
        GP *gp;
        // Zeroed, so the slots not filled in below are null.
        Newxz(gp, 1, GP);
        gp->gp_refcnt = 1;
        gp->gp_sv = Tarq_newSViv(1);
        gp->gp_av = (AV *)Tarq_newSV_type(SVt_PVAV);
        gp->gp_hv = (HV *)Tarq_newSV_type(SVt_PVHV);
        GvGP_set(gv, gp);
    }
    // Frees whatever the slots hold at this point, so localised slots must have been restored
    // first. The shared part is detached before the glob's last count goes, so that destruction
    // does not reach freed memory.
    ~TestGlob()
    {
        GP *gp = GvGP(gv);
        SvREFCNT_dec(gp->gp_sv);
        SvREFCNT_dec((SV *)gp->gp_av);
        SvREFCNT_dec((SV *)gp->gp_hv);
        Safefree(gp);
        GvGP_set(gv, nullptr);
        SvREFCNT_dec((SV *)gv);
    }
};

TEST_F(ScopeTest, GlobSlotsAreLocalised)
{
    TestGlob g;
    GV *const gv = g.gv;
    SV *const osv = GvSV(gv);
    AV *const oav = GvAV(gv);
    HV *const ohv = GvHV(gv);
    ENTER;
    SV *const nsv = Tarq_save_scalar(gv);
    AV *const nav = Tarq_save_ary(gv);
    HV *const nhv = Tarq_save_hash(gv);
    EXPECT_EQ(GvSV(gv), nsv);
    EXPECT_EQ(GvAV(gv), nav);
    EXPECT_EQ(GvHV(gv), nhv);
    EXPECT_NE(nsv, osv);
    EXPECT_FALSE(SvOK(nsv));
    EXPECT_EQ(SvREFCNT((SV *)gv), 2u); // the scalar's entry holds the glob
    Tarq_sv_setiv(nsv, 2);
    LEAVE;
    EXPECT_EQ(GvSV(gv), osv);
    EXPECT_EQ(GvAV(gv), oav);
    EXPECT_EQ(GvHV(gv), ohv);
    EXPECT_EQ(SvIV(osv), 1);
    EXPECT_EQ(SvREFCNT(osv), 1u);
    EXPECT_EQ(SvREFCNT((SV *)oav), 1u);
    EXPECT_EQ(SvREFCNT((SV *)ohv), 1u);
    EXPECT_EQ(SvREFCNT((SV *)gv), 1u);

    // An arbitrary value slot, localised the same way.
    SV *slot = Tarq_newSViv(3);
    SV *const before = slot;
    ENTER;
    SV *const fresh = Tarq_save_svref(&slot);
    EXPECT_EQ(slot, fresh);
    LEAVE;
    EXPECT_EQ(slot, before);
    EXPECT_EQ(SvREFCNT(before), 1u);
    SvREFCNT_dec(slot);
}

TEST_F(ScopeTest, CompileTimeHints)
{
    TestGlob g;
    GV *const saved_hintgv = TQ_hintgv;
    // Points the hints glob at the test's own, so that saving and restoring the hints works on a
    // hash that the test controls.
    TQ_hintgv = g.gv;
    const U32 saved_hints = TQ_hints;
    refcounted_he *const saved_chain = TQ_compiling.hints_hash;

    SV *k = Tarq_sv_2mortal(Tarq_newSVpvn("k", 1));
    SV *one = Tarq_sv_2mortal(Tarq_newSViv(1));
    refcounted_he *const outer = Tarq_refcounted_he_new(nullptr, k, one);
    TQ_compiling.hints_hash = outer;
    TQ_hints = 0x100;
    HV *const hh = GvHV(g.gv);
    ENTER;
    SAVEHINTS();
    // One count is held by TQ_compiling and one by the save-stack entry.
    EXPECT_EQ(outer->refcounted_he_refcnt, 2u);
    TQ_hints = 0x200;
    // The new node takes over the count that TQ_compiling had on outer. LEAVE frees the node,
    // which gives that count up, and puts outer back with the entry's count, so 2 becomes 1.
    TQ_compiling.hints_hash = Tarq_refcounted_he_new(TQ_compiling.hints_hash, k, one);
    LEAVE;
    EXPECT_EQ(TQ_hints, 0x100u);
    EXPECT_EQ(TQ_compiling.hints_hash, outer);
    EXPECT_EQ(outer->refcounted_he_refcnt, 1u);
    EXPECT_EQ(GvHV(g.gv), hh);

    Tarq_refcounted_he_free(TQ_compiling.hints_hash);
    TQ_compiling.hints_hash = saved_chain;
    TQ_hints = saved_hints;
    TQ_hintgv = saved_hintgv;
}

TEST_F(ScopeTest, SwitchedArgumentStackIsSwitchedBack)
{
    AV *const mainav = TQ_curstack;
    const SSize_t depth = TQ_stack_sp - TQ_stack_base;
    stackinfo *si = Tarq_new_stackinfo(16, 1);
    AV *av = si->si_stack;
    // An empty stack with a fill of -1 puts the stack pointer one below the base after the switch,
    // unlike a new run level, where slot 0 holds TQ_sv_undef.
    AvFILLp(av) = -1;
    ENTER;
    SAVESWITCHSTACK(mainav, av);
    EXPECT_EQ(TQ_curstack, av);
    EXPECT_EQ(TQ_curstackinfo->si_stack, av);
    EXPECT_EQ(TQ_stack_sp, TQ_stack_base - 1);
    LEAVE;
    EXPECT_EQ(TQ_curstack, mainav);
    EXPECT_EQ(TQ_curstackinfo->si_stack, mainav);
    EXPECT_EQ(TQ_stack_sp - TQ_stack_base, depth);
    SvREFCNT_dec((SV *)av);
    Safefree(si->si_cxstack);
    Safefree(si);
}

TEST_F(ScopeTest, NestedScopesUnwindInReverseOrder)
{
    g_int = 0;
    g_i32 = 0;
    ENTER;
    SAVEINT(g_int);
    g_int = 1;
    ENTER;
    SAVEINT(g_int);
    SAVEI32(g_i32);
    g_int = 2;
    g_i32 = 2;
    // The same variable saved twice in one scope comes back to the first
    // saved value.
    SAVEINT(g_int);
    g_int = 3;
    LEAVE;
    EXPECT_EQ(g_int, 1);
    EXPECT_EQ(g_i32, 0);
    LEAVE;
    EXPECT_EQ(g_int, 0);
}

TEST_F(ScopeTest, CorruptUnwindsDie)
{
    // Valid targets go down to -1, so -2 is refused before anything is popped.
    DieResult r = run_dying([] { Tarq_leave_scope(-2); });
    EXPECT_TRUE(r.died);
    EXPECT_NE(r.message.find("panic: corrupt saved stack index"), std::string::npos) << r.message;

    const I32 before = TQ_savestack_ix;
    // The push makes a two-word entry, a pointer and a kind no case handles; unwinding by exactly
    // two words reaches that entry and nothing below it.
    r = run_dying([] { Tarq_save_pushptr(nullptr, SAVEt_LAST + 1); Tarq_leave_scope(TQ_savestack_ix - 2); });
    EXPECT_TRUE(r.died);
    EXPECT_NE(r.message.find("panic: leave_scope inconsistency"), std::string::npos) << r.message;
    // The unwinding was cut short by the die, so the index is put back by hand to where it was
    // before the bad entry.
    TQ_savestack_ix = before;
}

} // namespace
