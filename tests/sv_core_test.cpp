// Value heads, bodies and arenas; upgrades; constructors and mortals;
// reference counts and destruction of plain values.
#include "tq_test.h"

#include "sv_internal.h"

#include <string>
#include <vector>

namespace {

// These tests look straight at heads, bodies, flags and reference counts, and at the global
// counters and free lists behind them. A value is built with a constructor, changed by one
// operation, checked and released, with TQ_sv_count often compared before and after to show how
// many heads were really freed. The arena lists, the temporaries stack and its floor are
// process-wide, so a test that swaps them out must restore them before it returns. Tests that tear
// down or reset all arenas run in a child process, because no value made earlier would survive
// them.
class SvCore : public TqTest {};

TEST_F(SvCore, HeadLayoutIsFourWordsWithThirtyTwoBitCountAndFlags)
{
    // 24 bytes are the body pointer (8), the count and the flags (4 each) and one more 8-byte
    // word. These checks run at compile time, so a changed layout stops the build.
    static_assert(sizeof(SV) == 24);
    static_assert(offsetof(SV, sv_refcnt) == sizeof(void *));
    static_assert(sizeof(((SV *)0)->sv_refcnt) == 4 && sizeof(((SV *)0)->sv_flags) == 4);
    // Containers share the head.
    static_assert(sizeof(AV) == sizeof(SV) && sizeof(HV) == sizeof(SV) && sizeof(GV) == sizeof(SV));
    // The shared body fields sit at the same offsets in every scalar body.
    static_assert(offsetof(XPVMG, xpv_cur) == offsetof(XPV, xpv_cur));
    // Equal offsets let the same accessor read a field whichever of these bodies a value has.
    static_assert(offsetof(XPVIO, xiv_u) == offsetof(XPVIV, xiv_u));
    static_assert(offsetof(XPVCV, xmg_stash) == offsetof(XPVMG, xmg_stash));
    static_assert(offsetof(XPVLV, xmg_stash) == offsetof(XPVMG, xmg_stash));
    static_assert(offsetof(regexp, xmg_u) == offsetof(XPVMG, xmg_u));
}

TEST_F(SvCore, BodiesPerArenaFollowFromSizeof)
{
    // 4080-byte arenas: an NV body is one double, 510 per arena.
    EXPECT_EQ(510u, Tarq_bodies_per_arena(SVt_NV));
    // Starts at SVt_NV because the kinds below it have no arena body: an empty value has none and
    // an integer is read through its own head.
    for (int t = SVt_NV; t < SVt_LAST; t++) {
        if (t == SVt_PVFM)
            continue;
        size_t size = Tarq_body_size((svtype)t);
        // Integer division: whatever is left of the 4080 bytes after the last whole body stays
        // unused.
        EXPECT_EQ(4080 / size, Tarq_bodies_per_arena((svtype)t)) << t;
        // Bodies lie back to back, so a size that was not a multiple of the pointer size would
        // misalign the second one.
        EXPECT_EQ(0u, size % sizeof(void *)) << t;
    }
}

TEST_F(SvCore, NewSVWithAndWithoutLength)
{
    SV *a = Tarq_newSV(0);
    EXPECT_EQ(SVt_NULL, SvTYPE(a));
    // With length 0 nothing but the head is allocated; a body appears only on upgrade.
    EXPECT_EQ(nullptr, SvANY(a));
    EXPECT_EQ(1u, SvREFCNT(a));
    EXPECT_EQ(0u, SvFLAGS(a));
    SV *b = Tarq_newSV(10);
    EXPECT_EQ(SVt_PV, SvTYPE(b));
    // Ten characters need an eleventh byte for the closing NUL, and the size is a multiple of 4,
    // so 12 is the smallest that passes both checks.
    EXPECT_GE(SvLEN(b), 11u);
    EXPECT_EQ(0u, SvLEN(b) % 4);
    EXPECT_EQ(0u, SvCUR(b));
    // Having a buffer does not make a value defined; that needs a form flag.
    EXPECT_FALSE(SvOK(b));
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

TEST_F(SvCore, FreedHeadsAndBodiesAreReused)
{
    SV *a = Tarq_newSVpvn("x", 1);
    // Taken before the release, since the head no longer leads to the body afterwards.
    void *body = SvANY(a);
    SvREFCNT_dec(a);
    // The head may still be read after the release because it stays in its arena, marked as freed.
    EXPECT_TRUE(SvIS_FREED(a));
    SV *b = Tarq_newSVpvn("y", 1);
    EXPECT_EQ(a, b);  // last freed head is the first taken
    EXPECT_EQ(body, SvANY(b));
    SvREFCNT_dec(b);
}

TEST_F(SvCore, HeadArenasGrowAndCountLiveHeads)
{
    // Every arena has one header slot: 4080 / 24 = 170 slots, 169 heads.
    const size_t per_arena = 4080 / sizeof(SV) - 1;
    Safefree(TQ_nice_chunk);  // no spare block: plain 4080-byte arenas
    TQ_nice_chunk = nullptr;
    TQ_nice_chunk_size = 0;
    const IV before = TQ_sv_count;
    std::vector<SV *> svs;
    // Takes 174 heads, five more than one arena can supply.
    for (size_t i = 0; i < per_arena + 5; i++)
        svs.push_back(Tarq_newSV(0));
    EXPECT_EQ(before + (IV)svs.size(), TQ_sv_count);
    SV *arena = TQ_sv_arenaroot;
    ASSERT_NE(nullptr, arena);
    // The first slot of an arena is its header and not a value: its count field holds the number
    // of slots, 170, and its flags are 0.
    EXPECT_EQ(4080 / sizeof(SV), SvREFCNT(arena));
    EXPECT_EQ(0u, SvFLAGS(arena));
    for (SV *sv : svs)
        SvREFCNT_dec(sv);
    EXPECT_EQ(before, TQ_sv_count);
}

TEST_F(SvCore, UpgradesKeepTheirFields)
{
    // An integer asked to become a string becomes PVIV and keeps it.
    SV *iv = Tarq_newSViv(42);
    EXPECT_EQ(SVt_IV, SvTYPE(iv));
    // A plain string body has no integer slot, so the request is raised to the lowest kind that
    // holds both.
    Tarq_sv_upgrade(iv, SVt_PV);
    EXPECT_EQ(SVt_PVIV, SvTYPE(iv));
    EXPECT_EQ(42, SvIVX(iv));
    EXPECT_EQ(nullptr, SvPVX(iv));
    SvREFCNT_dec(iv);

    SV *iv2 = Tarq_newSViv(-7);
    // The same rule for a double: SVt_NV has room for nothing else, so the value goes to SVt_PVNV
    // and keeps -7.
    Tarq_sv_upgrade(iv2, SVt_NV);
    EXPECT_EQ(SVt_PVNV, SvTYPE(iv2));
    EXPECT_EQ(-7, SvIVX(iv2));
    SvREFCNT_dec(iv2);

    SV *nv = Tarq_newSVnv(1.5);
    Tarq_sv_upgrade(nv, SVt_PV);
    EXPECT_EQ(SVt_PVNV, SvTYPE(nv));
    EXPECT_EQ(1.5, SvNVX(nv));
    Tarq_sv_setpvn(nv, "1.5", 3);
    // Setting the string made it the only valid form, so the double and its flag are put back by
    // hand to give the next upgrade both forms to carry.
    SvNV_set(nv, 1.5);
    SvNOK_on(nv);
    Tarq_sv_upgrade(nv, SVt_PVMG);
    EXPECT_EQ(SVt_PVMG, SvTYPE(nv));
    EXPECT_EQ(1.5, SvNVX(nv));
    EXPECT_EQ(3u, SvCUR(nv));
    EXPECT_STREQ("1.5", SvPVX(nv));
    // Fields the old body did not have must start out null, or freeing the value would follow
    // garbage pointers.
    EXPECT_EQ(nullptr, SvMAGIC(nv));
    EXPECT_EQ(nullptr, SvSTASH(nv));
    SvREFCNT_dec(nv);
}

// The string kinds allocate no double slot: each step up the chain keeps
// the string and the integer, the double starts at 0, and the bodies of
// neighbouring values are untouched.
TEST_F(SvCore, StringBodiesWithoutADoubleUpgrade)
{
    // This value and the one made after sv serve as guards: an upgrade that copies or clears too
    // many bytes would damage their strings or lengths.
    SV *before = Tarq_newSVpvn("left", 4);
    SV *sv = Tarq_newSVpvn("12 apples", 9);
    SV *after = Tarq_newSVpvn("right", 5);
    EXPECT_EQ(SVt_PV, SvTYPE(sv));
    Tarq_sv_upgrade(sv, SVt_PVIV);
    // Writes the slot only; the value counts as an integer once the flag is set on the next line.
    SvIV_set(sv, 12);
    SvIOK_on(sv);
    EXPECT_EQ(9u, SvCUR(sv));
    EXPECT_STREQ("12 apples", SvPVX(sv));
    Tarq_sv_upgrade(sv, SVt_PVNV);
    EXPECT_EQ(12, SvIVX(sv));
    EXPECT_EQ(0.0, SvNVX(sv));
    EXPECT_STREQ("12 apples", SvPVX(sv));
    Tarq_sv_setnv(sv, 0.25);
    Tarq_sv_upgrade(sv, SVt_PVMG);
    EXPECT_EQ(0.25, SvNVX(sv));
    EXPECT_EQ(nullptr, SvMAGIC(sv));
    EXPECT_STREQ("left", SvPVX(before));
    EXPECT_STREQ("right", SvPVX(after));
    EXPECT_EQ(5u, SvCUR(after));
    SvREFCNT_dec(sv);
    // A freed string body is handed out again whole.
    SV *again = Tarq_newSVpvn("x", 1);
    // The recycled string body has no integer slot, so the value must move to a larger body
    // instead of writing past the end of this one.
    Tarq_sv_setiv(again, 3);
    EXPECT_EQ(SVt_PVIV, SvTYPE(again));
    EXPECT_EQ(3, SvIVX(again));
    EXPECT_STREQ("left", SvPVX(before));
    SvREFCNT_dec(again);
    SvREFCNT_dec(before);
    SvREFCNT_dec(after);
}

TEST_F(SvCore, UpgradingAReferenceKeepsTheReferent)
{
    SV *target = Tarq_newSViv(1);
    // The reference takes over the only count on target, so the single release at the end frees
    // both.
    SV *ref = Tarq_newRV_noinc(target);
    Tarq_sv_upgrade(ref, SVt_PVMG);
    EXPECT_TRUE(SvROK(ref));
    EXPECT_EQ(target, SvRV(ref));
    SvREFCNT_dec(ref);
}

TEST_F(SvCore, NewContainers)
{
    SV *av = Tarq_newSV_type(SVt_PVAV);
    // The fill is the highest used index and not a count, so an empty array has -1.
    EXPECT_EQ(-1, AvFILLp((AV *)av));
    EXPECT_EQ(-1, AvMAX((AV *)av));
    EXPECT_TRUE(AvREAL((AV *)av));
    EXPECT_FALSE(AvREIFY((AV *)av));
    EXPECT_EQ(nullptr, AvARRAY((AV *)av));
    SV *hv = Tarq_newSV_type(SVt_PVHV);
    // The maximum is set from the start and is a highest index as well: 7 stands for eight
    // buckets.
    EXPECT_EQ(7u, ((XPVHV *)SvANY(hv))->xhv_max);
    EXPECT_EQ(0u, ((XPVHV *)SvANY(hv))->xhv_fill);
    EXPECT_TRUE(SvFLAGS(hv) & SVphv_SHAREKEYS);
    EXPECT_EQ(0, tq_catch([av, hv] {
        SvREFCNT_dec(av);
        SvREFCNT_dec(hv);
    }));
}

struct UpgradeCase {
    svtype from;
    svtype to;
    // Null means the upgrade must succeed.
    const char *message;
};

TEST_F(SvCore, UpgradeErrors)
{
    // The numbers in the messages are the enum values of the kinds, so reordering the enum breaks
    // these rows. Type 6 down to 3 is refused because the string and integer fields would have
    // nowhere to go.
    const UpgradeCase cases[] = {
        {SVt_PVGV, SVt_PVLV, "Can't upgrade GLOB (9) to 10"},
        {SVt_PVAV, SVt_PVHV, "Can't upgrade ARRAY (11) to 12"},
        {SVt_PVIO, SVt_PVIO, nullptr},  // same kind: nothing to do
        {SVt_PVMG, SVt_PV, "sv_upgrade from type 7 down to type 4"},
        {SVt_PVNV, SVt_NV, "sv_upgrade from type 6 down to type 3"},
        {SVt_NULL, SVt_BIND, "panic: sv_upgrade to unknown type 1"},
        {SVt_PV, (svtype)16, "panic: sv_upgrade to unknown type 16"},
    };
    for (const UpgradeCase &c : cases) {
        SV *sv = Tarq_newSV(0);
        if (c.from == SVt_PVGV || c.from == SVt_PVIO) {
            // Stand-ins for kinds whose constructors are not here: only
            // the type byte matters to the check.
            SvFLAGS(sv) = c.from | (c.from == SVt_PVGV ? SVpgv_GP : 0);
        } else if (c.from != SVt_NULL) {
            Tarq_sv_upgrade(sv, c.from);
        }
        SV *arg = sv;
        svtype to = c.to;
        std::string err;
        // The upgrade runs on a fresh value per row, so a death in one row cannot affect the next.
        int code = tq_catch_stderr([&arg, to] { Tarq_sv_upgrade(arg, to); }, &err);
        if (c.message) {
            EXPECT_EQ(2, code) << c.message;
            EXPECT_NE(std::string::npos, err.find(c.message)) << err;
        } else {
            EXPECT_EQ(0, code);
        }
        if (c.from == SVt_PVGV || c.from == SVt_PVIO)
            check_leaks = false;  // the stand-ins are not freed
        else
            EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
    }
}

TEST_F(SvCore, ImmortalsAreNeverFreed)
{
    SV *immortals[] = {&TQ_sv_undef, &TQ_sv_yes, &TQ_sv_no, &TQ_sv_placeholder};
    for (SV *sv : immortals) {
        EXPECT_TRUE(SvREADONLY(sv));
        // The release that would reach zero pins the count instead.
        SvREFCNT(sv) = 2;
        // From a count of 2 the first release leaves 1, and the second would reach 0, which pins
        // the count at I32_MAX.
        Tarq_sv_free(sv);
        Tarq_sv_free(sv);
        EXPECT_EQ((U32)I32_MAX, SvREFCNT(sv));
        // So does the release of a count already 0.
        SvREFCNT(sv) = 0;
        Tarq_sv_free(sv);
        EXPECT_EQ((U32)I32_MAX, SvREFCNT(sv));
        EXPECT_FALSE(SvIS_FREED(sv));
    }
    EXPECT_EQ(SVt_PVNV, SvTYPE(&TQ_sv_yes));
    EXPECT_STREQ("1", SvPVX(&TQ_sv_yes));
    EXPECT_EQ(1, SvIVX(&TQ_sv_yes));
    EXPECT_EQ(1.0, SvNVX(&TQ_sv_yes));
    // The false value carries all three forms at once, "", 0 and 0.0, so it can be read as any of
    // them without converting.
    EXPECT_TRUE(SvIOK(&TQ_sv_no) && SvNOK(&TQ_sv_no) && SvPOK(&TQ_sv_no));
    EXPECT_STREQ("", SvPVX(&TQ_sv_no));
    EXPECT_EQ(0, SvIVX(&TQ_sv_no));
    EXPECT_FALSE(SvOK(&TQ_sv_undef));
}

TEST_F(SvCore, FreeingAnUnreferencedValueWarns)
{
    SV *sv = Tarq_newSViv(3);
    // The value is still alive; only its count is forced to 0, so the next release has nothing
    // left to take away.
    SvREFCNT(sv) = 0;
    std::string err;
    EXPECT_EQ(0, tq_catch_stderr([sv] { Tarq_sv_free(sv); }, &err));
    char expect[64];
    snprintf(expect, sizeof expect, "Attempt to free unreferenced scalar: SV 0x%lx", (unsigned long)PTR2UV(sv));
    EXPECT_NE(std::string::npos, err.find(expect)) << err;
    // During the final sweep, and marked BREAK, the same release is silent.
    TQ_in_clean_all = 1;
    EXPECT_EQ(0, tq_catch_stderr([sv] { Tarq_sv_free(sv); }, &err));
    TQ_in_clean_all = 0;
    EXPECT_EQ("", err);
    SvFLAGS(sv) |= SVf_BREAK;
    EXPECT_EQ(0, tq_catch_stderr([sv] { Tarq_sv_free(sv); }, &err));
    EXPECT_EQ("", err);
    SvFLAGS(sv) &= ~SVf_BREAK;
    // The count is put back to 1 so that an ordinary release frees the value, which the calls
    // above left alone.
    SvREFCNT(sv) = 1;
    SvREFCNT_dec(sv);
}

TEST_F(SvCore, ReferencesCountTheirReferent)
{
    SV *target = Tarq_newSVpvn("abc", 3);
    // Marked by hand, without a place on the temporaries stack, to show that taking a reference
    // clears the mark.
    SvTEMP_on(target);
    SV *ref = Tarq_newRV_noinc(target);
    EXPECT_EQ(1u, SvREFCNT(target));
    EXPECT_FALSE(SvTEMP(target));
    EXPECT_EQ(SVt_IV, SvTYPE(ref));
    EXPECT_TRUE(SvROK(ref));
    // Unlike the form above, this one adds a count, so the referent has two owners and outlives
    // the first reference.
    SV *ref2 = Tarq_newRV(target);
    EXPECT_EQ(2u, SvREFCNT(target));
    SvREFCNT_dec(ref);
    EXPECT_EQ(1u, SvREFCNT(target));
    const IV before = TQ_sv_count;
    SvREFCNT_dec(ref2);  // frees the referent with it
    // Two heads go: the reference and the referent whose last count it held.
    EXPECT_EQ(before - 2, TQ_sv_count);
}

TEST_F(SvCore, Constructors)
{
    // A length of 0 means the string is measured up to its NUL, so text with embedded NULs needs
    // the constructor that takes a length.
    SV *a = Tarq_newSVpv("abc", 0);
    EXPECT_EQ(3u, SvCUR(a));
    EXPECT_STREQ("abc", SvPVX(a));
    EXPECT_TRUE(SvPOK(a));
    SV *b = Tarq_newSVpv(nullptr, 0);
    EXPECT_FALSE(SvOK(b));
    SV *c = Tarq_newSVpvn("a\0b", 3);
    EXPECT_EQ(3u, SvCUR(c));
    // Compares four bytes for a three-byte string, to cover the closing NUL as well.
    EXPECT_EQ(0, memcmp(SvPVX(c), "a\0b", 4));
    SV *d = Tarq_newSVuv(UV_MAX);
    EXPECT_TRUE(SvIsUV(d));
    EXPECT_EQ(UV_MAX, SvUVX(d));
    // IV_MAX fits the signed range, so no unsigned mark is set; the mark is only for values above
    // it.
    SV *e = Tarq_newSVuv((UV)IV_MAX);
    EXPECT_FALSE(SvIsUV(e));
    EXPECT_EQ(IV_MAX, SvIVX(e));
    SV *f = Tarq_newSViv(IV_MIN);
    EXPECT_EQ(SVf_IOK | SVp_IOK | SVt_IV, SvFLAGS(f));
    EXPECT_EQ(IV_MIN, SvIVX(f));
    SV *g = Tarq_newSVnv(-0.0);
    EXPECT_EQ(SVt_NV, SvTYPE(g));
    EXPECT_TRUE(SvNOK(g) && !SvIOK(g));
    SV *h = Tarq_newSVsv(a);
    EXPECT_STREQ("abc", SvPVX(h));
    // The copy has its own buffer, so changing or freeing one leaves the other intact.
    EXPECT_NE(SvPVX(a), SvPVX(h));
    EXPECT_EQ(nullptr, Tarq_newSVsv(nullptr));
    for (SV *sv : {a, b, c, d, e, f, g, h})
        SvREFCNT_dec(sv);
}

TEST_F(SvCore, NewSVsvOfAFreedValueWarns)
{
    SV *sv = Tarq_newSV(0);
    SvREFCNT_dec(sv);
    std::string err;
    // Starts as the freed pointer, so the null found afterwards must have come from the call.
    SV *result = sv;
    EXPECT_EQ(0, tq_catch_stderr([&result] { result = Tarq_newSVsv(result); }, &err));
    EXPECT_EQ(nullptr, result);
    EXPECT_NE(std::string::npos, err.find("semi-panic: attempt to dup freed string")) << err;
}

TEST_F(SvCore, CopiesCarryCachedForms)
{
    SV *src = Tarq_newSVpvn("12", 2);
    Tarq_sv_upgrade(src, SVt_PVNV);
    SvIV_set(src, 12);
    SvNV_set(src, 12.0);
    // The integer is made public but the double only private, a mix that shows whether a copy
    // keeps each flag as it was or promotes the double.
    SvFLAGS(src) |= SVf_IOK | SVp_IOK | SVp_NOK | SVf_UTF8;
    SV *copy = Tarq_newSVsv(src);
    EXPECT_STREQ("12", SvPVX(copy));
    EXPECT_EQ(12, SvIVX(copy));
    EXPECT_EQ(12.0, SvNVX(copy));
    EXPECT_TRUE(SvIOK(copy) && SvNOKp(copy) && !SvNOK(copy) && SvPOK(copy) && SvUTF8(copy));
    SV *ref = Tarq_newRV(src);
    SV *refcopy = Tarq_newSVsv(ref);
    EXPECT_TRUE(SvROK(refcopy));
    EXPECT_EQ(src, SvRV(refcopy));
    // The three owners are the test itself, ref and refcopy; the assignment below takes one of
    // them away.
    EXPECT_EQ(3u, SvREFCNT(src));
    // Assigning over a reference lets the referent go.
    Tarq_sv_setsv_flags(refcopy, copy, 0);
    EXPECT_FALSE(SvROK(refcopy));
    EXPECT_EQ(2u, SvREFCNT(src));
    for (SV *sv : {ref, refcopy, copy, src})
        SvREFCNT_dec(sv);
}

TEST_F(SvCore, MortalsGoOnTheTemporariesStack)
{
    const SSize_t ix = TQ_tmps_ix;
    // Immortals and null are handed back without being pushed, so the stack index must not move.
    EXPECT_EQ(&TQ_sv_undef, Tarq_sv_2mortal(&TQ_sv_undef));
    EXPECT_EQ(nullptr, Tarq_sv_2mortal(nullptr));
    EXPECT_EQ(ix, TQ_tmps_ix);

    SV *m = Tarq_sv_2mortal(Tarq_newSViv(1));
    EXPECT_TRUE(SvTEMP(m));
    EXPECT_EQ(ix + 1, TQ_tmps_ix);
    // The index names the last used slot, not the next free one.
    EXPECT_EQ(m, TQ_tmps_stack[TQ_tmps_ix]);
    SV *n = Tarq_sv_newmortal();
    EXPECT_EQ(SVs_TEMP, SvFLAGS(n));
    SV *u = Tarq_newSVpvn_flags("\xc3\xa9", 2, SVs_TEMP | SVf_UTF8);
    EXPECT_TRUE(SvTEMP(u) && SvUTF8(u) && SvPOK(u));
    EXPECT_EQ(u, TQ_tmps_stack[TQ_tmps_ix]);
    SV *c = Tarq_sv_mortalcopy(u);
    EXPECT_TRUE(SvTEMP(c) && SvUTF8(c));
    // Four pushes in all: m, n, u and c. The constructor with SVs_TEMP and the mortal copy push
    // their own results, so they must not be made mortal a second time.
    EXPECT_EQ(ix + 4, TQ_tmps_ix);
    const IV before = TQ_sv_count;
    EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    EXPECT_EQ(ix, TQ_tmps_ix);
    // Emptying the stack was the last release for all four values.
    EXPECT_EQ(before - 4, TQ_sv_count);
}

TEST_F(SvCore, FreeTmpsStopsAtTheFloorAndSkipsEmptySlots)
{
    const SSize_t base = TQ_tmps_ix;
    for (int i = 0; i < 5; i++)
        Tarq_sv_2mortal(Tarq_newSViv(i));
    TQ_tmps_stack[base + 3] = nullptr;
    TQ_tmps_stack[base + 4] = &TQ_sv_undef;
    // The five mortals fill slots base + 1 to base + 5. With the floor at base + 1 that slot
    // survives, so the floor is the last index kept, and base + 5 and base + 2 are freed around
    // the two overwritten slots.
    SV *kept = TQ_tmps_stack[base + 1];
    SV *freed = TQ_tmps_stack[base + 2];
    const SSize_t floor = TQ_tmps_floor;
    TQ_tmps_floor = base + 1;
    EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    EXPECT_EQ(base + 1, TQ_tmps_ix);
    EXPECT_TRUE(SvIS_FREED(freed));
    // The surviving slot holds the first value pushed, which was 0.
    EXPECT_EQ(0, SvIVX(kept));
    TQ_tmps_floor = floor;
    // The two heads whose slots were overwritten are released by hand.
    check_leaks = false;
}

TEST_F(SvCore, TemporariesStackGrowth)
{
    SV **saved_stack = TQ_tmps_stack;
    const SSize_t saved_ix = TQ_tmps_ix, saved_max = TQ_tmps_max;
    // The real stack is set aside, as the cases below invent an index and a limit that would be
    // wrong for it.
    TQ_tmps_stack = nullptr;
    TQ_tmps_max = 0;
    TQ_tmps_ix = -1;
    // The new limit is ix + request + 1, with the request raised first: -1 + 128 + 1 = 128, and
    // 300 + 512 + 1 = 813. A request already above the minimum is used as it stands: 300 + 1000 +
    // 1 = 1301.
    struct Case {
        SSize_t ix, max, request, expect;
    } cases[] = {
        {-1, 0, 1, 128},     // a small request is raised to 128
        {127, 128, 1, 256},  // ix + 128 + 1
        {300, 600, 1, 813},  // 512 at once for a large stack
        {300, 600, 1000, 1301},
    };
    for (const Case &c : cases) {
        TQ_tmps_ix = c.ix;
        TQ_tmps_max = c.max;
        SSize_t request = c.request;
        EXPECT_EQ(0, tq_catch([request] { Tarq_tmps_grow(request); }));
        EXPECT_EQ(c.expect, TQ_tmps_max);
    }
    // Frees the stack grown here; it must happen before the saved pointer is put back.
    Safefree(TQ_tmps_stack);
    TQ_tmps_stack = saved_stack;
    TQ_tmps_ix = saved_ix;
    TQ_tmps_max = saved_max;
}

TEST_F(SvCore, ReplaceTakesOverTheNewBody)
{
    SV *sv = Tarq_newSVpvn("old", 3);
    // A second owner, to show that a replacement keeps the count of sv and does not take over the
    // count of 1 from nsv.
    SvREFCNT_inc_void(sv);
    SV *nsv = Tarq_newSViv(99);
    const IV before = TQ_sv_count;
    EXPECT_EQ(0, tq_catch([sv, nsv] { Tarq_sv_replace(sv, nsv); }));
    // The head of nsv is used up by the call, so the test must not release it.
    EXPECT_EQ(before - 1, TQ_sv_count);
    EXPECT_EQ(2u, SvREFCNT(sv));
    EXPECT_EQ(SVt_IV, SvTYPE(sv));
    EXPECT_EQ(99, SvIVX(sv));  // the bodiless integer reads through its own head
    SvREFCNT_dec(sv);
    SvREFCNT_dec(sv);

    SV *a = Tarq_newSV(0);
    SV *b = Tarq_newSViv(1);
    // A second owner of b would be left with an emptied value, so the call demands a count of
    // exactly 1 and dies otherwise.
    SvREFCNT_inc_void(b);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([a, b] { Tarq_sv_replace(a, b); }, &err));
    EXPECT_NE(std::string::npos, err.find("panic: reference miscount on nsv in sv_replace() (2 != 1)")) << err;
    // The refused call changed nothing: b still has both counts and a its one.
    SvREFCNT_dec(b);
    SvREFCNT_dec(b);
    SvREFCNT_dec(a);
}

TEST_F(SvCore, SweepOfAllHeadsCountsThemAndBreaksThem)
{
    // Only the heads of this test are swept: the arenas are set aside.
    SV *saved_root = TQ_sv_root, *saved_arenas = TQ_sv_arenaroot;
    const IV saved_count = TQ_sv_count;
    TQ_sv_root = nullptr;
    TQ_sv_arenaroot = nullptr;
    SV *a = Tarq_newSViv(1);
    SV *b = Tarq_newSVpvn("x", 1);
    // Gives b a second count, so one release by the sweep is not enough to free it.
    SV *r = Tarq_newRV(b);
    (void)a;
    (void)r;
    I32 visited = 0;
    EXPECT_EQ(0, tq_catch([&visited] { visited = Tarq_sv_clean_all(); }));
    EXPECT_EQ(3, visited);  // b was still referenced when it was visited
    EXPECT_EQ(0, Tarq_sv_clean_all());
    EXPECT_EQ(saved_count, TQ_sv_count);
    // The arena made for this test is freed while its pointer is still at hand, before the saved
    // lists are restored.
    Tarq_arena_free(TQ_sv_arenaroot);
    TQ_sv_root = saved_root;
    TQ_sv_arenaroot = saved_arenas;
}

}  // namespace

namespace {

TEST_F(SvCore, DestroyingAnObjectReleasesItsClass)
{
    // Without a main stash no destructor is looked for: the object is
    // unblessed, its class released and the object count lowered.
    ASSERT_EQ(nullptr, TQ_defstash);
    SV *stash = Tarq_newSV_type(SVt_PVHV);
    SV *obj = Tarq_newSVpvn("state", 5);
    Tarq_sv_upgrade(obj, SVt_PVMG);
    SvSTASH_set(obj, (HV *)SvREFCNT_inc(stash));
    SvOBJECT_on(obj);
    ++TQ_sv_objcount;
    const IV objects = TQ_sv_objcount;
    SV *ref = Tarq_newRV_noinc(obj);
    EXPECT_EQ(0, tq_catch([ref] { SvREFCNT_dec(ref); }));
    EXPECT_EQ(objects - 1, TQ_sv_objcount);
    // The object's count on the class is gone and only the test's own is left.
    EXPECT_EQ(1u, SvREFCNT(stash));
    EXPECT_TRUE(SvIS_FREED(obj));
    EXPECT_EQ(0, tq_catch([stash] { SvREFCNT_dec(stash); }));
}

}  // namespace

namespace {

TEST_F(SvCore, UpgradingAStringToAContainerFreesTheString)
{
    // Only values without a string should become containers; one that has
    // a string (even cut at the front) loses it without a leak.
    SV *sv = Tarq_newSVpvn("0123456789abcdef", 16);
    // Moves the start of the string four bytes into its buffer, so the upgrade has to find the
    // true start of the allocation before it can free it.
    Tarq_sv_chop(sv, SvPVX(sv) + 4);
    Tarq_sv_upgrade(sv, SVt_PVHV);
    EXPECT_EQ(nullptr, HvARRAY((HV *)sv));
    EXPECT_FALSE(SvOOK(sv));
    EXPECT_EQ(0, tq_catch([sv] { SvREFCNT_dec(sv); }));
}

TEST_F(SvCore, FormattedConstructor)
{
    SV *sv = Tarq_newSVpvf("%d-%s-%lu", 5, "x", (unsigned long)UV_MAX);
    EXPECT_STREQ("5-x-18446744073709551615", SvPVX(sv));
    SvREFCNT_dec(sv);
}

TEST(SvArenas, FreeingEveryArenaLeavesAFreshStart)
{
    // Runs in a child process, since freeing the arenas destroys every value there is. One head is
    // still live when they go. _exit skips the normal shutdown, and code 7 cannot be mistaken for
    // an ordinary success or failure.
    EXPECT_EXIT(
        {
            SV *keep = Tarq_newSViv(1);
            (void)keep;
            Tarq_sv_free_arenas();
            bool empty = !TQ_sv_arenaroot && !TQ_sv_root && !TQ_body_arenas && !TQ_nice_chunk;
            for (void *root : TQ_body_roots)
                empty = empty && !root;
            SV *fresh = Tarq_newSVpvn("again", 5);
            _exit(empty && strcmp(SvPVX(fresh), "again") == 0 ? 7 : 1);
        },
        testing::ExitedWithCode(7), "");
}

// Arena blocks past the point where huge pages are asked for, one larger
// than a commit step among them: each is 16-aligned, apart from the others
// and keeps what was written; after a reset the range starts again.
static bool S_arena_blocks_round_trip()
{
    bool ok = true;
    for (int round = 0; round < 2; round++) {
        std::vector<unsigned char *> blocks;
        std::vector<size_t> sizes;
        for (size_t i = 0, total = 0; total < ((size_t)20 << 20); i++) {
            // Sizes cycle through 4080, 4072 and 4064 bytes, so the allocator has to round up to
            // keep blocks 16-aligned. Block 1000 comes after about 4 MiB, well before the loop
            // stops at 20 MiB, and is 5 MiB + 8 bytes.
            const size_t size = i == 1000 ? ((size_t)5 << 20) + 8 : 4080 - (i % 3) * 8;
            auto *p = (unsigned char *)Tarq_arena_alloc(size);
            ok = ok && ((uintptr_t)p & 15) == 0;
            // Neighbouring blocks get different fill bytes. They are checked only once all are
            // allocated, so any overlap shows up as a wrong first or last byte.
            memset(p, (int)(i & 0xff), size);
            blocks.push_back(p);
            sizes.push_back(size);
            total += size;
        }
        for (size_t i = 0; i < blocks.size(); i++)
            ok = ok && blocks[i][0] == (unsigned char)(i & 0xff) && blocks[i][sizes[i] - 1] == (unsigned char)(i & 0xff);
        for (unsigned char *p : blocks)
            Tarq_arena_free(p);
        // Every block is given back before the reset, and the second round must then pass the same
        // checks on the reused range.
        Tarq_arena_reset();
    }
    return ok;
}

TEST(SvArenas, BlocksStayApartAcrossCommitsAndResets)
{
    // A child process again, as the reset would pull the arenas from under the running test
    // program.
    EXPECT_EXIT(_exit(S_arena_blocks_round_trip() ? 7 : 1), testing::ExitedWithCode(7), "");
}

}  // namespace

namespace {

TEST_F(SvCore, ObjectSweepLetsGoOfReferencedObjects)
{
    // Only the heads of this test are swept: the arenas are set aside.
    SV *saved_root = TQ_sv_root, *saved_arenas = TQ_sv_arenaroot;
    const IV saved_count = TQ_sv_count, saved_objects = TQ_sv_objcount;
    TQ_sv_root = nullptr;
    TQ_sv_arenaroot = nullptr;
    SV *stash = Tarq_newSV_type(SVt_PVHV);
    SV *obj = Tarq_newSV_type(SVt_PVMG);
    SvSTASH_set(obj, (HV *)SvREFCNT_inc(stash));
    SvOBJECT_on(obj);
    ++TQ_sv_objcount;
    SV *ref = Tarq_newRV_noinc(obj);
    SV *plain_ref = Tarq_newRV_noinc(Tarq_newSViv(5));
    EXPECT_EQ(0, tq_catch([] { Tarq_sv_clean_objs(); }));
    // The sweep cuts the reference instead of freeing it: ref lives on as an empty value, and
    // losing that last count destroys the object.
    EXPECT_FALSE(SvROK(ref));
    EXPECT_EQ(nullptr, SvRV(ref));
    EXPECT_TRUE(SvIS_FREED(obj));
    EXPECT_EQ(saved_objects, TQ_sv_objcount);
    EXPECT_TRUE(SvROK(plain_ref));  // not an object: untouched
    // The marker for a running sweep must be cleared at the end, or later releases would act as if
    // it were still going on.
    EXPECT_EQ(0, TQ_in_clean_objs);
    EXPECT_EQ(0, tq_catch([ref, plain_ref, stash] {
        SvREFCNT_dec(ref);
        SvREFCNT_dec(plain_ref);
        SvREFCNT_dec(stash);
    }));
    EXPECT_EQ(saved_count, TQ_sv_count);
    Tarq_arena_free(TQ_sv_arenaroot);
    TQ_sv_root = saved_root;
    TQ_sv_arenaroot = saved_arenas;
}

}  // namespace

namespace {

TEST_F(SvCore, SpareBlocksBecomeTheNextHeadArena)
{
    Safefree(TQ_nice_chunk);
    TQ_nice_chunk = nullptr;
    TQ_nice_chunk_size = 0;
    const size_t big = 2 * 4080;
    // The offer takes ownership of the block, so the test must not free it.
    Tarq_offer_nice_chunk(Tarq_safesysmalloc(big), big);
    EXPECT_EQ(big, TQ_nice_chunk_size);
    Tarq_offer_nice_chunk(Tarq_safesysmalloc(100), 100);  // smaller: freed at once
    EXPECT_EQ(big, TQ_nice_chunk_size);
    // Remembered now, because the global is cleared as soon as the block is put to use.
    char *chunk = TQ_nice_chunk;
    // Use up the free heads, then the next head comes from the spare block.
    std::vector<SV *> svs;
    // Each new head uses up a free one, so the list runs dry in the end and the block is taken.
    while (TQ_nice_chunk)
        svs.push_back(Tarq_newSV(0));
    EXPECT_EQ((SV *)chunk, TQ_sv_arenaroot);
    // The whole block becomes one arena: 8160 / 24 = 340 slots, header included.
    EXPECT_EQ(big / sizeof(SV), SvREFCNT(TQ_sv_arenaroot));
    EXPECT_EQ(0u, TQ_nice_chunk_size);
    for (SV *sv : svs)
        SvREFCNT_dec(sv);
}

}  // namespace

namespace {

TEST_F(SvCore, MessagesUseTheFormatEngine)
{
    SV *key = Tarq_newSVpvn("colour", 6);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([key] { Tarq_croak("Bad key '%-p' (%d)", key, 7); }, &err));
    // %-p prints the string of a value passed by pointer. The message had no newline at its end,
    // so a full stop and a newline were added; the warning below ends in one and is printed
    // unchanged.
    EXPECT_EQ("Bad key 'colour' (7).\n", err);
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_warn("%s", "ends here\n"); }, &err));
    EXPECT_EQ("ends here\n", err);
    SvREFCNT_dec(key);
}

}  // namespace
