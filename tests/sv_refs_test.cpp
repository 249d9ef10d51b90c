// References, blessing and coercions: kind names, new referents, blessing
// and the object count, dropping references, reset, reference strings and
// string comparison.
#include <cstring>
#include <regex>
#include <string>

#include "sv_stash_fixture.h"

namespace {

// Exercises reference values through fixtures that supply a main stash and a current statement.
// Calls that may die run inside tq_catch, where 0 means a normal return, and their results are
// then read from flags, reference counts and the global counters TQ_sv_count and TQ_sv_objcount.
// Those counters are compared with a sample taken inside the same test, so absolute values do not
// matter. Values blessed here pass through unbless before their last count goes, which keeps the
// object counter balanced and avoids a destructor lookup.
class Refs : public StashTest {};

// Takes the class off an object, so that freeing it runs no destructor.
void unbless(SV *referent)
{
    SvOBJECT_off(referent);
    // The object holds one count on its class, given back while SvSTASH still points there;
    // clearing the field first would lose the pointer.
    SvREFCNT_dec((SV *)SvSTASH(referent));
    SvSTASH_set(referent, nullptr);
    // With the object flag already off, freeing the value no longer lowers this counter, so it is
    // lowered by hand.
    --TQ_sv_objcount;
}

TEST_F(Refs, KindNames)
{
    HV *foo = stash("Foo");
    SV *hash = Tarq_newSV_type(SVt_PVHV);
    // Tarq_newRV adds a count, so hash and ref stay owned by this test and are released
    // separately; Tarq_newRV_noinc below takes over obj's only count, so releasing objref is
    // enough.
    SV *ref = Tarq_newRV(hash);
    SV *refref = Tarq_newRV(ref);
    SV *vstr = newSVpvs("\x01\x02");
    Tarq_sv_magic(vstr, nullptr, 'V', "v1.2", 4);
    SV *globcopy = Tarq_newSV(0);
    Tarq_sv_setsv_flags(globcopy, (SV *)glob("g"), SV_GMAGIC);
    SV *obj = Tarq_newSV_type(SVt_PVAV);
    SV *objref = Tarq_newRV_noinc(obj);
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_bless(objref, foo); }));
    const struct {
        SV *sv;
        // Nonzero asks for the class name of a blessed value: obj gives Foo with 1 and ARRAY with
        // 0. An unblessed value gives its kind either way, as the last row shows.
        int ob;
        const char *name;
    } cases[] = {
        {hash, 0, "HASH"},       {ref, 0, "REF"},          {newSVpvs("s"), 0, "SCALAR"},
        {vstr, 0, "VSTRING"},    {globcopy, 0, "SCALAR"},  {(SV *)glob("g"), 0, "GLOB"},
        {obj, 1, "Foo"},         {obj, 0, "ARRAY"},        {Tarq_newSV_type(SVt_PVLV), 0, "LVALUE"},
        {Tarq_newSViv(1), 1, "SCALAR"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(c.name, Tarq_sv_reftype(c.sv, c.ob));
    // Rows 2, 8 and 9 create their values inside the table and have no other owner. These indexes
    // must follow any reordering of the rows.
    SvREFCNT_dec(cases[2].sv);
    SvREFCNT_dec(cases[8].sv);
    SvREFCNT_dec(cases[9].sv);
    unbless(obj);
    for (SV *sv : {refref, ref, hash, vstr, globcopy, objref})
        SvREFCNT_dec(sv);
}

TEST_F(Refs, BlessingCountsObjectsOnce)
{
    HV *foo = stash("Foo");
    HV *bar = stash("Bar");
    const IV before = TQ_sv_objcount;
    SV *ref = Tarq_newRV_noinc(Tarq_newSV_type(SVt_PVHV));
    SV *const referent = SvRV(ref);
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_bless(ref, foo); }));
    EXPECT_EQ(before + 1, TQ_sv_objcount);
    EXPECT_EQ(foo, SvSTASH(referent));
    SvFLAGS(referent) |= SVf_OVERLOAD;  // as left by a class with overloading
    // Sampled after the first blessing, so it includes the count held by the referent, which the
    // move to Bar must give back.
    const U32 foo_count = SvREFCNT(foo);
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_bless(ref, bar); }));
    EXPECT_EQ(before + 1, TQ_sv_objcount) << "reblessing counts nothing";
    EXPECT_EQ(bar, SvSTASH(referent));
    EXPECT_EQ(foo_count - 1, SvREFCNT(foo));
    EXPECT_FALSE(SvFLAGS(referent) & SVf_OVERLOAD);
    EXPECT_TRUE(Tarq_sv_isobject(ref));
    EXPECT_TRUE(Tarq_sv_isa(ref, "Bar"));
    EXPECT_FALSE(Tarq_sv_isa(ref, "Foo"));
    // Class names match exactly: no inheritance, no prefixes.
    HV *foobar = stash("Foo::Bar");
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_bless(ref, foobar); }));
    EXPECT_FALSE(Tarq_sv_isa(ref, "Foo"));
    EXPECT_TRUE(Tarq_sv_isa(ref, "Foo::Bar"));
    // The check wants a reference: the blessed hash passed directly is not one, so the answer is
    // false.
    EXPECT_FALSE(Tarq_sv_isobject(referent));
    EXPECT_FALSE(Tarq_sv_isa(nullptr, "Foo"));
    unbless(referent);
    SvREFCNT_dec(ref);
    EXPECT_EQ(before, TQ_sv_objcount);

    std::string err;
    SV *plain = newSVpvs("not a reference");
    // A die ends the jump frame with 2 instead of 0.
    EXPECT_EQ(2, tq_catch_stderr([=] { Tarq_sv_bless(plain, foo); }, &err));
    EXPECT_EQ(0u, err.find("Can't bless non-reference value"));
    SvREFCNT_dec(plain);
}

TEST_F(Refs, NewReferentsAndSetref)
{
    SV *rv = newSVpvs("old string");
    SV *inner = nullptr;
    ASSERT_EQ(0, tq_catch([&] { inner = Tarq_newSVrv(rv, nullptr); }));
    EXPECT_TRUE(SvROK(rv) && !SvPOK(rv));
    EXPECT_EQ(inner, SvRV(rv));
    EXPECT_FALSE(SvOK(inner));
    EXPECT_EQ(1u, SvREFCNT(inner));
    // The setters: the referent holds the value, blessed when named.
    const IV before = TQ_sv_objcount;
    int marker = 0;
    ASSERT_EQ(0, tq_catch([&] { Tarq_sv_setref_pv(rv, "Handle", &marker); }));
    EXPECT_EQ(PTR2IV(&marker), SvIV(SvRV(rv)));
    EXPECT_TRUE(Tarq_sv_isa(rv, "Handle"));
    EXPECT_EQ(before + 1, TQ_sv_objcount);
    // The next setter replaces this referent, so its class must come off while rv still leads to
    // it.
    unbless(SvRV(rv));
    ASSERT_EQ(0, tq_catch([&] { Tarq_sv_setref_nv(rv, nullptr, 2.5); }));
    EXPECT_EQ(2.5, SvNV(SvRV(rv)));
    // The length wins over the terminator: 2 bytes of "abc" are stored as "ab", and the string
    // comparison also needs a NUL after them.
    ASSERT_EQ(0, tq_catch([&] { Tarq_sv_setref_pvn(rv, nullptr, "abc", 2); }));
    EXPECT_STREQ("ab", SvPVX(SvRV(rv)));
    ASSERT_EQ(0, tq_catch([&] { Tarq_sv_setref_uv(rv, nullptr, UV_MAX); }));
    EXPECT_EQ(UV_MAX, SvUV(SvRV(rv)));
    // A NULL pointer makes the value undefined and blesses nothing.
    const IV objects = TQ_sv_objcount;
    ASSERT_EQ(0, tq_catch([&] { Tarq_sv_setref_pv(rv, "Handle", nullptr); }));
    EXPECT_FALSE(SvOK(rv));
    EXPECT_EQ(objects, TQ_sv_objcount);
    SvREFCNT_dec(rv);
}

TEST_F(Refs, DroppingTheLastReference)
{
    SV *ref = Tarq_newRV_noinc(newSVpvs("referent"));
    SV *target = SvRV(ref);
    const IV live = TQ_sv_count;
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_unref_flags(ref, 0); }));
    EXPECT_FALSE(SvROK(ref));
    EXPECT_EQ(live, TQ_sv_count) << "freed only at the statement boundary";
    EXPECT_TRUE(SvTEMP(target));
    ASSERT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    EXPECT_EQ(live - 1, TQ_sv_count);
    SV *ref2 = Tarq_newRV_noinc(newSVpvs("referent"));
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_unref_flags(ref2, SV_IMMEDIATE_UNREF); }));
    // The first release left live - 1 values; ref2 and its string bring that to live + 1, and
    // freeing the string at once gives live again.
    EXPECT_EQ(live, TQ_sv_count) << "freed at once";
    SvREFCNT_dec(ref);
    SvREFCNT_dec(ref2);
}

TEST_F(Refs, ReferenceStrings)
{
    HV *foo = stash("Foo");
    SV *ref = Tarq_newRV_noinc(Tarq_newSV_type(SVt_PVHV));
    SV *sref = Tarq_newRV_noinc(Tarq_newSViv(1));
    const char *s = nullptr;
    ASSERT_EQ(0, tq_catch([&] { s = SvPV_nolen(sref); }));
    EXPECT_TRUE(std::regex_match(s, std::regex("SCALAR\\(0x[0-9a-f]+\\)"))) << s;
    ASSERT_EQ(0, tq_catch([=] { Tarq_sv_bless(ref, foo); }));
    ASSERT_EQ(0, tq_catch([&] { s = SvPV_nolen(ref); }));
    EXPECT_TRUE(std::regex_match(s, std::regex("Foo=HASH\\(0x[0-9a-f]+\\)"))) << s;
    char want[64];
    // The address is that of the referent, not of the reference, in lowercase hex without padding.
    snprintf(want, sizeof want, "Foo=HASH(0x%lx)", (unsigned long)PTR2UV(SvRV(ref)));
    EXPECT_STREQ(want, s);
    unbless(SvRV(ref));
    SvREFCNT_dec(ref);
    SvREFCNT_dec(sref);
}

TEST_F(Refs, ResetClearsVariablesByInitial)
{
    GV *xa = glob("xa");
    GV *zed = glob("zed");
    GV *apple = glob("apple");
    GV *zref = glob("zref");
    GV *nested = glob("z::");  // a nested package
    Tarq_sv_setpvn(GvSVn(xa), "keep?", 5);
    Tarq_av_push(GvAVn(xa), Tarq_newSViv(1));
    Tarq_hv_store(GvHVn(zed), "k", 1, Tarq_newSViv(1), 0);
    Tarq_sv_setpvn(GvSVn(apple), "stays", 5);
    SV *held = Tarq_newSViv(5);
    // Three counts on held now exist: the creator's, the temporary reference's and the one copied
    // into the variable.
    Tarq_sv_setsv_flags(GvSVn(zref), Tarq_sv_2mortal(Tarq_newRV(held)), 0);
    Tarq_av_push(GvAVn(zref), Tarq_newSViv(2));
    HV *zstash = stash("z");
    ASSERT_EQ(GvHV(nested), zstash);
    Tarq_hv_store(zstash, "inner", 5, Tarq_newSViv(3), 0);
    // The range covers the initials x, y and z, so xa, zed, zref and the nested package's glob are
    // candidates while apple is not.
    ASSERT_EQ(0, tq_catch([] { Tarq_sv_reset("x-z", TQ_defstash); }));
    EXPECT_FALSE(SvOK(GvSV(xa)));
    // AvFILLp is the last index: -1 means empty, and the 0 expected for zref below means one
    // element.
    EXPECT_EQ(-1, AvFILLp(GvAV(xa)));
    EXPECT_EQ(0u, HvUSEDKEYS(GvHV(zed)));
    EXPECT_STREQ("stays", SvPVX(GvSV(apple)));
    EXPECT_FALSE(SvROK(GvSV(zref))) << "a reference only loses the reference";
    EXPECT_EQ(0, AvFILLp(GvAV(zref))) << "and its array stays";
    EXPECT_EQ(1u, HvUSEDKEYS(zstash)) << "a nested package is no variable";
    // The temporary reference must go before held can be back to its creator's single count.
    ASSERT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    EXPECT_EQ(1u, SvREFCNT(held));
    SvREFCNT_dec(held);
}

TEST_F(Refs, StringComparison)
{
    SV *e_bytes = newSVpvs("\xe9");
    SV *e_utf8 = Tarq_newSVpvn_flags("\xc3\xa9", 2, SVf_UTF8);
    // This is U+0100, which sorts after U+00E9 by character although its first byte C4 is below
    // E9, so the table tells character order from byte order.
    SV *wide = Tarq_newSVpvn_flags("\xc4\x80", 2, SVf_UTF8);
    SV *empty = newSVpvs("");
    SV *ab = newSVpvs("ab");
    SV *abc = newSVpvs("abc");
    SV *x7f = newSVpvs("\x7f");
    // Paired with 0x7f, this shows that bytes compare unsigned; as a signed char 0x80 would be
    // -128 and sort first.
    SV *x80 = newSVpvs("\x80");
    const struct {
        // Only a may be null, where it compares like an empty string; the failure messages read b
        // without a check.
        SV *a, *b;
        bool eq;
        I32 cmp;
    } cases[] = {
        {e_bytes, e_utf8, true, 0},  {e_utf8, e_bytes, true, 0},  {wide, e_bytes, false, 1},
        {e_bytes, wide, false, -1},  {empty, ab, false, -1},      {ab, empty, false, 1},
        {nullptr, empty, true, 0},   {nullptr, ab, false, -1},    {ab, abc, false, -1},
        {abc, ab, false, 1},         {x80, x7f, false, 1},        {ab, ab, true, 0},
    };
    for (const auto &c : cases) {
        bool eq = false;
        // 9 is no expected result, so a comparison that never stored its answer shows up.
        I32 cmp = 9;
        ASSERT_EQ(0, tq_catch([&] {
            eq = Tarq_sv_eq(c.a, c.b);
            cmp = Tarq_sv_cmp(c.a, c.b);
        }));
        EXPECT_EQ(c.eq, eq) << (c.a ? SvPVX(c.a) : "NULL") << " eq " << SvPVX(c.b);
        EXPECT_EQ(c.cmp, cmp) << (c.a ? SvPVX(c.a) : "NULL") << " cmp " << SvPVX(c.b);
    }
    // Under bytes semantics the raw bytes are compared.
    cop.hints |= 0x08;
    // Byte by byte, E9 differs from C3 A9, though both spell the same character.
    EXPECT_FALSE(Tarq_sv_eq(e_bytes, e_utf8));
    cop.hints &= ~0x08u;
    for (SV *sv : {e_bytes, e_utf8, wide, empty, ab, abc, x7f, x80})
        SvREFCNT_dec(sv);
}

} // namespace
