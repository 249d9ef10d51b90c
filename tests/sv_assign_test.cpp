// Value assignment: every source kind into every destination kind, buffer
// stealing and key sharing, the container errors, and glob assignment.
#include <cstring>
#include <string>

#include "sv_stash_fixture.h"

namespace {

// The tests mostly go through the fixture's assign(), whose result is the warning text, so an
// empty string means a silent assignment. Its optional third argument replaces the default flags.
class Assign : public StashTest {};

// What an assignment must carry over, whatever the destination held.
struct Observed {
    // Holds only the bits in CARRIED, so two values with different bodies, buffers or reference
    // counts can still compare equal.
    U32 flags;
    std::string pv;
    IV iv;
    NV nv;
    SV *rv;
    // Member-wise equality: rv is compared by address, so a reference must lead to the very same
    // referent, and a NaN in nv would never equal itself.
    bool operator==(const Observed &) const = default;
};

// Public and private value flags plus the two that change how a slot is read: the UTF-8 mark on
// strings and the unsigned mark on integers. Read-only, offset and magic bits are left out because
// an assignment need not carry them.
constexpr U32 CARRIED = SVf_IOK | SVf_NOK | SVf_POK | SVf_ROK | SVp_IOK | SVp_NOK | SVp_POK | SVf_UTF8 | SVf_IVisUV;

// Reads a slot only when its flag vouches for it, since a value without the flag may have no such
// slot or a stale one. Slots not read keep their defaults, so two undefined values compare equal.
Observed observe(SV *sv)
{
    const U32 f = SvFLAGS(sv) & CARRIED;
    Observed o{f, "", 0, 0.0, nullptr};
    // The length comes from SvCUR and not from a terminator, so a wrong length in the copy shows
    // up as a difference.
    if (f & SVp_POK)
        o.pv.assign(SvPVX(sv), SvCUR(sv));
    // An unsigned source is read through the signed slot as well: UV_MAX appears as -1, and
    // SVf_IVisUV in the flags tells it apart from a real -1.
    if (f & SVp_IOK)
        o.iv = SvIVX(sv);
    if (f & SVp_NOK)
        o.nv = SvNVX(sv);
    if (f & SVf_ROK)
        o.rv = SvRV(sv);
    return o;
}

// Runs 11 sources against 8 destinations, 88 assignments in all. The sources are not mortal, so
// their buffers may not be stolen and each one can serve every destination.
TEST_F(Assign, EverySourceIntoEveryDestination)
{
    SV *referent = newSVpvs("target");
    SV *const sources[] = {
        Tarq_newSV(0),
        Tarq_newSViv(-42),
        Tarq_newSVuv(UV_MAX),
        Tarq_newSVnv(1.5),
        newSVpvs("text"),
        newSVpvs("17"),   // becomes string and integer below
        newSVpvs("2.25"), // string, integer and double
        newSVpvs("magic"),
        Tarq_newRV(referent),
        Tarq_newSVpvn_flags("\xc3\xa9t\xc3\xa9", 6, SVf_UTF8),
        newSVpvs(""),
    };
    (void)SvIV(sources[5]);
    (void)SvNV(sources[6]);
    Tarq_sv_magic(sources[7], nullptr, '~', nullptr, 0);  // a PVMG with inert magic
    SV *const old_referent = newSVpvs("old");
    // Factories rather than values, because each pair needs a fresh destination. All take the old
    // referent so they share one signature, but only the reference factory uses it.
    SV *(*const destinations[])(SV *) = {
        [](SV *) { return Tarq_newSV(0); },
        [](SV *) { return Tarq_newSViv(7); },
        [](SV *) { return Tarq_newSVnv(-0.5); },
        [](SV *) { return newSVpvs("previous contents"); },
        [](SV *) {
            SV *sv = newSVpvs("xxxyyy");
            // Chopping three bytes leaves "yyy" with the buffer start moved forward, a state the
            // assignment has to undo.
            Tarq_sv_chop(sv, SvPVX(sv) + 3);  // with a front cut
            return sv;
        },
        [](SV *old) { return Tarq_newRV(old); },
        [](SV *) { return Tarq_newSVpvn_share("key", 3, 0); },
        [](SV *) {
            SV *sv = newSVpvs("mg");
            Tarq_sv_magic(sv, nullptr, '~', nullptr, 0);
            return sv;
        },
    };
    for (size_t si = 0; si < sizeof sources / sizeof sources[0]; si++) {
        SV *const src = sources[si];
        // Taken once before the inner loop, so damage done to the source by one destination is
        // also seen by the following ones.
        const Observed want = observe(src);
        for (size_t di = 0; di < sizeof destinations / sizeof destinations[0]; di++) {
            SV *dst = destinations[di](old_referent);
            // Counted after the destination exists, so for the reference factory this already
            // includes the destination's own hold: 2, against 1 for the others.
            const U32 old_count = SvREFCNT(old_referent);
            const U32 ref_count = SvREFCNT(referent);
            EXPECT_EQ("", assign(dst, src));
            EXPECT_EQ(want, observe(dst)) << "source " << si << " into destination " << di;
            EXPECT_EQ(want, observe(src)) << "the source is untouched: " << si << "/" << di;
            // Shared keys start out read-only and the chopped string starts with an offset;
            // neither state may outlive the new value.
            EXPECT_FALSE(SvREADONLY(dst) || SvOOK(dst)) << si << "/" << di;
            if (SvROK(src)) {
                // The test and the source hold one count each, so the copy raises the referent
                // from 2 to 3.
                EXPECT_EQ(ref_count + 1, SvREFCNT(referent)) << di;
            }
            SvREFCNT_dec(dst);
            // Flushes the temporaries so that a release queued by the assignment has happened
            // before the counts are compared.
            EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
            // Index 5 is the reference factory, so this number must follow any reordering of the
            // destinations table. There the count drops from 2 back to 1.
            if (di == 5)
                EXPECT_EQ(old_count - 1, SvREFCNT(old_referent)) << "the old referent was let go: " << si;
            else
                EXPECT_EQ(old_count, SvREFCNT(old_referent));
        }
    }
    for (SV *sv : sources)
        SvREFCNT_dec(sv);
    SvREFCNT_dec(referent);
    SvREFCNT_dec(old_referent);
}

TEST_F(Assign, NumbersKeepTheDestinationKindLow)
{
    SV *d = newSVpvs("a string");
    SV *i = Tarq_newSViv(5);
    assign(d, i);
    // Only the integer flags may remain; a leftover string flag would let the old text "a string"
    // be read as the current value.
    EXPECT_EQ(SVf_IOK | SVp_IOK, SvFLAGS(d) & (SVf_OK | SVf_UTF8));
    SvREFCNT_dec(d);
    const struct {
        SV *dst;
        SV *src;
        // Body type expected afterwards. An empty destination takes the source's kind and an
        // integer given a double becomes SVt_NV, but a double given an integer needs both slots
        // and ends as SVt_PVNV.
        svtype kind;
    } cases[] = {
        {Tarq_newSV(0), Tarq_newSViv(1), SVt_IV},
        {Tarq_newSV(0), Tarq_newSVnv(1.5), SVt_NV},
        {Tarq_newSViv(3), Tarq_newSVnv(1.5), SVt_NV},
        {Tarq_newSV(0), newSVpvs("s"), SVt_PV},
        {Tarq_newSVnv(2.5), Tarq_newSViv(1), SVt_PVNV},
    };
    for (const auto &c : cases) {
        assign(c.dst, c.src);
        EXPECT_EQ(c.kind, SvTYPE(c.dst));
        SvREFCNT_dec(c.dst);
        SvREFCNT_dec(c.src);
    }
    SvREFCNT_dec(i);
}

TEST_F(Assign, SelfAssignmentChangesNothing)
{
    SV *sv = newSVpvs("same");
    char *const buf = SvPVX(sv);
    assign(sv, sv);
    // Comparing addresses catches a needless reallocation that would leave the text identical.
    EXPECT_EQ(buf, SvPVX(sv));
    EXPECT_STREQ("same", SvPVX(sv));
    SvREFCNT_dec(sv);
}

TEST_F(Assign, MortalStringsAreStolenUnlessForbidden)
{
    SV *d = Tarq_newSV(0);
    // A mortal with a single count is about to die, so its buffer can move instead of being
    // copied. The emptied source still belongs to the temporaries, hence no release here.
    SV *m = Tarq_sv_2mortal(newSVpvs("moving"));
    char *const buf = SvPVX(m);
    assign(d, m);
    EXPECT_EQ(buf, SvPVX(d));
    EXPECT_STREQ("moving", SvPVX(d));
    EXPECT_FALSE(SvOK(m));
    EXPECT_EQ(nullptr, SvPVX(m));

    SV *m2 = Tarq_sv_2mortal(newSVpvs("copied"));
    assign(d, m2, SV_GMAGIC | SV_NOSTEAL);
    EXPECT_NE(SvPVX(m2), SvPVX(d));
    EXPECT_STREQ("copied", SvPVX(m2));
    EXPECT_STREQ("copied", SvPVX(d));

    // A value still referenced elsewhere is copied, too.
    SV *m3 = Tarq_sv_2mortal(newSVpvs("shared"));
    // The second count belongs to the test and is dropped below; the first stays with the
    // temporaries.
    SvREFCNT_inc_simple_void_NN(m3);
    assign(d, m3);
    EXPECT_STREQ("shared", SvPVX(m3));
    SvREFCNT_dec(m3);
    SvREFCNT_dec(d);
}

TEST_F(Assign, HashKeyStringsAreSharedWhenAllowed)
{
    SV *key = Tarq_newSVpvn_share("shared key", 10, 0);
    SV *d = Tarq_newSV(0);
    assign(d, key);
    EXPECT_EQ(SvPVX(key), SvPVX(d));
    // Read-only together with fake marks a buffer borrowed from the shared key table, as opposed
    // to a true constant.
    EXPECT_TRUE(SvREADONLY(d) && SvFAKE(d));
    // A write gives the destination its own copy first.
    EXPECT_EQ(0, tq_catch([d] { Tarq_sv_catpvn_flags(d, "!", 1, 0); }));
    EXPECT_NE(SvPVX(key), SvPVX(d));
    EXPECT_STREQ("shared key!", SvPVX(d));
    EXPECT_STREQ("shared key", SvPVX(key));
    // Without the flag, or into a magical value, the bytes are copied.
    assign(d, key, SV_GMAGIC);
    // The destination owned "shared key!" after the write above, so this checks that it receives a
    // copy and does not go back to sharing.
    EXPECT_NE(SvPVX(key), SvPVX(d));
    EXPECT_FALSE(SvREADONLY(d));
    SV *mg = Tarq_newSV(0);
    Tarq_sv_magic(mg, nullptr, '~', nullptr, 0);
    // The default flags do allow sharing, as the first assignment showed, so here it is the magic
    // on the destination that forces the copy.
    assign(mg, key);
    EXPECT_NE(SvPVX(key), SvPVX(mg));
    EXPECT_FALSE(SvREADONLY(mg));
    SvREFCNT_dec(mg);
    SvREFCNT_dec(d);
    SvREFCNT_dec(key);
}

// The message depends on which side is the container: "Bizarre copy" for a source, "Cannot copy
// to" for a destination. The last row shows that even an undefined value is refused by a hash.
TEST_F(Assign, ContainersCannotBeCopied)
{
    const struct {
        svtype dst, src;
        const char *message;
    } cases[] = {
        {SVt_NULL, SVt_PVAV, "Bizarre copy of ARRAY"},
        {SVt_NULL, SVt_PVHV, "Bizarre copy of HASH"},
        {SVt_PVAV, SVt_IV, "Cannot copy to ARRAY"},
        {SVt_PVHV, SVt_PV, "Cannot copy to HASH"},
        {SVt_PVHV, SVt_NULL, "Cannot copy to HASH"},
    };
    for (const auto &c : cases) {
        SV *d = Tarq_newSV_type(c.dst);
        SV *s = c.src == SVt_IV ? Tarq_newSViv(1) : c.src == SVt_PV ? newSVpvs("x") : Tarq_newSV_type(c.src);
        std::string err;
        // Status 2 is what the catcher reports for a die, where 0 means a normal return. The call
        // bypasses assign() because the death itself is the expected result.
        EXPECT_EQ(2, tq_catch_stderr([=] { Tarq_sv_setsv_flags(d, s, SV_GMAGIC); }, &err));
        EXPECT_EQ(0u, err.find(c.message)) << err;
        SvREFCNT_dec(d);
        SvREFCNT_dec(s);
    }
    // A read-only destination dies before anything changes.
    SV *ro = newSVpvs("fixed");
    // Set without the fake bit, so this is a real constant and not a shared key that a write could
    // detach.
    SvREADONLY_on(ro);
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([ro] { Tarq_sv_setsv_flags(ro, &TQ_sv_yes, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Modification of a read-only value attempted"));
    EXPECT_STREQ("fixed", SvPVX(ro));
    SvREADONLY_off(ro);
    SvREFCNT_dec(ro);
}

TEST_F(Assign, VersionStringMagicTravelsWithTheString)
{
    SV *v = newSVpvs("\x01\x02");
    Tarq_sv_magic(v, nullptr, 'V', "v1.2", 4);
    SV *d = Tarq_newSV(0);
    assign(d, v);
    const MAGIC *mg = Tarq_mg_find(d, 'V');
    ASSERT_NE(nullptr, mg);
    // The value is the two bytes 1 and 2, while the magic keeps the literal as written, "v1.2".
    // Its explicit length is used, so no terminator is assumed.
    EXPECT_EQ(std::string("v1.2"), std::string(mg->mg_ptr, (size_t)mg->mg_len));
    EXPECT_STREQ("VSTRING", Tarq_sv_reftype(d, 0));
    // A plain value assigned over it drops the record.
    assign(d, &TQ_sv_yes);
    EXPECT_EQ(nullptr, Tarq_mg_find(d, 'V'));
    SvREFCNT_dec(d);
    SvREFCNT_dec(v);
}

// ---------------------------------------------------------------- globs

TEST_F(Assign, GlobIntoScalarMakesAGlobCopy)
{
    GV *foo = glob("foo");
    GV *bar = glob("bar");
    SV *x = newSVpvs("was a string");
    assign(x, (SV *)foo);
    // The fake bit marks a copy that can turn back into an ordinary scalar, unlike a glob living
    // in a stash.
    EXPECT_TRUE(isGV_with_GP(x) && SvFAKE(x));
    EXPECT_EQ(GvGP(foo), GvGP((GV *)x));
    // One count for foo itself and one for the copy, which shares the GP instead of duplicating
    // it. Re-aliasing to bar below brings it back to 1.
    EXPECT_EQ(2u, GvREFCNT(foo));
    STRLEN len;
    const char *name = nullptr;
    EXPECT_EQ(0, tq_catch([&] { name = Tarq_sv_2pv_flags(x, &len, 0); }));
    EXPECT_STREQ("*main::foo", name);
    // Another glob re-aliases it; a string turns it back into a scalar.
    assign(x, (SV *)bar);
    EXPECT_EQ(GvGP(bar), GvGP((GV *)x));
    EXPECT_EQ(1u, GvREFCNT(foo));
    EXPECT_EQ(0, tq_catch([x] { Tarq_sv_setpvn(x, "plain", 5); }));
    EXPECT_FALSE(isGV_with_GP(x));
    EXPECT_STREQ("plain", SvPVX(x));
    EXPECT_EQ(1u, GvREFCNT(bar));
    // A glob copy read as a value gives the full name.
    SV *y = Tarq_newSV(0);
    assign(y, (SV *)foo);
    SV *z = newSVpvs("");
    // Upgraded to SVt_PVLV, the destination takes the glob's name as text, whereas the plain
    // scalar y became a glob copy.
    Tarq_sv_upgrade(z, SVt_PVLV);
    assign(z, y);
    EXPECT_STREQ("*main::foo", SvPVX(z));
    SvREFCNT_dec(z);
    SvREFCNT_dec(y);
    SvREFCNT_dec(x);
}

TEST_F(Assign, GlobToGlobAliasesEverySlot)
{
    GV *foo = glob("foo");
    GV *bar = glob("bar");
    SV *s = Tarq_newSViv(9);
    // Fills foo's scalar slot first, so that the aliasing can be observed through bar.
    assign((SV *)foo, Tarq_sv_2mortal(Tarq_newRV(s)));
    assign((SV *)bar, (SV *)foo);
    EXPECT_EQ(GvGP(foo), GvGP(bar));
    EXPECT_EQ(s, GvSV(bar));
    EXPECT_TRUE(GvMULTI(bar));
    // Through a reference to a glob, and by name.
    GV *baz = glob("baz");
    assign((SV *)baz, Tarq_sv_2mortal(Tarq_newRV((SV *)foo)));
    EXPECT_EQ(GvGP(foo), GvGP(baz));
    GV *qux = glob("qux");
    assign((SV *)qux, Tarq_sv_2mortal(newSVpvs("foo")));
    EXPECT_EQ(GvGP(foo), GvGP(qux));
    // foo, bar, baz and qux now share a single GP, one count each.
    EXPECT_EQ(4u, GvREFCNT(foo));
    SvREFCNT_dec(s);
}

TEST_F(Assign, ReferenceIntoGlobFillsTheSlotOfItsKind)
{
    GV *foo = glob("foo");
    SV *s = newSVpvs("scalar");
    AV *a = (AV *)Tarq_newSV_type(SVt_PVAV);
    HV *h = (HV *)Tarq_newSV_type(SVt_PVHV);
    SV *ref_s = Tarq_sv_2mortal(Tarq_newRV(s));
    SV *ref_a = Tarq_sv_2mortal(Tarq_newRV((SV *)a));
    SV *ref_h = Tarq_sv_2mortal(Tarq_newRV((SV *)h));
    // From another package, the imported bits are set.
    HV *other = stash("Other");
    // The imported bits depend on the current package differing from the glob's own, so the
    // current op is moved to Other and put back before the same-package checks.
    cop.stash = other;
    assign((SV *)foo, ref_s);
    assign((SV *)foo, ref_a);
    assign((SV *)foo, ref_h);
    cop.stash = TQ_defstash;
    EXPECT_EQ(s, GvSV(foo));
    EXPECT_EQ(a, GvAV(foo));
    EXPECT_EQ(h, GvHV(foo));
    // The mask includes the code bit although no sub was assigned, which proves that it stays
    // clear.
    EXPECT_EQ(GVf_IMPORTED_SV | GVf_IMPORTED_AV | GVf_IMPORTED_HV,
              GvFLAGS(foo) & (GVf_IMPORTED_SV | GVf_IMPORTED_AV | GVf_IMPORTED_HV | GVf_IMPORTED_CV));
    EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    // With the mortal reference gone, the remaining counts are the test's own and the one held by
    // foo's slot.
    EXPECT_EQ(2u, SvREFCNT(s));
    // Replacing a slot releases what it held; the same package imports
    // nothing.
    GV *bar = glob("bar");
    SV *s2 = Tarq_newSViv(2);
    assign((SV *)foo, Tarq_sv_2mortal(Tarq_newRV(s2)));
    assign((SV *)bar, Tarq_sv_2mortal(Tarq_newRV(s2)));
    EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    // Putting s2 into foo gave up the slot's count, leaving only the test's.
    EXPECT_EQ(1u, SvREFCNT(s));
    EXPECT_EQ(s2, GvSV(foo));
    EXPECT_EQ(0, GvFLAGS(bar) & GVf_IMPORTED_SV);
    // A glob assigned a reference to itself is only marked.
    assign((SV *)bar, Tarq_sv_2mortal(Tarq_newRV((SV *)bar)));
    EXPECT_TRUE(GvMULTI(bar));
    EXPECT_EQ(s2, GvSV(bar));
    SvREFCNT_dec(s);
    SvREFCNT_dec(s2);
    SvREFCNT_dec((SV *)a);
    SvREFCNT_dec((SV *)h);
}

TEST_F(Assign, UndefinedValueIntoGlobWarnsAndKeepsIt)
{
    GV *foo = glob("foo");
    GP *const gp = GvGP(foo);
    const std::string err = assign((SV *)foo, &TQ_sv_undef);
    EXPECT_EQ(0u, err.find("Undefined value assigned to typeglob")) << err;
    // The same GP pointer shows that the glob kept its contents and was not given an empty
    // replacement.
    EXPECT_EQ(gp, GvGP(foo));
    EXPECT_TRUE(isGV_with_GP(foo));
    cop.warnings = pWARN_NONE;
    EXPECT_EQ("", assign((SV *)foo, &TQ_sv_undef));
}

} // namespace

namespace {

// Gives the subs a body, so that replacing one counts as a redefinition. The tests never call it.
void xs_noop(CV *) {}

class AssignCode : public StashTest {
protected:
    // The catcher returns only a status, so the sub comes back through a captured reference. If
    // creation dies, the expectation fails and null is returned.
    CV *xsub(const char *name)
    {
        CV *cv = nullptr;
        EXPECT_EQ(0, tq_catch([&cv, name] { cv = Tarq_newXS(name, xs_noop, "test"); }));
        return cv;
    }
    // The new sub takes over one count of value, so a caller that shares a value between subs must
    // add a count for each further one.
    CV *constsub(const char *name, SV *value)
    {
        CV *cv = nullptr;
        EXPECT_EQ(0, tq_catch([&cv, name, value] { cv = Tarq_newCONSTSUB(TQ_defstash, name, value); }));
        return cv;
    }
};

TEST_F(AssignCode, ReplacingASubWithABodyWarns)
{
    xsub("main::foo");
    CV *bar = xsub("main::bar");
    GV *foo = glob("foo");
    SV *ref = Tarq_sv_2mortal(Tarq_newRV((SV *)bar));
    EXPECT_EQ(0u, assign((SV *)foo, ref).find("Subroutine main::foo redefined"));
    EXPECT_EQ(bar, GvCV(foo));
    EXPECT_TRUE(GvFLAGS(foo) & GVf_ASSUMECV);
    // Assigning the same sub again says nothing; so does a disabled category.
    EXPECT_EQ("", assign((SV *)foo, ref));
    xsub("main::baz");
    cop.warnings = pWARN_NONE;
    EXPECT_EQ("", assign((SV *)glob("baz"), ref));
}

TEST_F(AssignCode, ConstantSubs)
{
    SV *const value = Tarq_newSViv(1);
    constsub("one", value);
    // Both one and uno wrap the very same SV, which is what makes them identical constants below.
    constsub("uno", SvREFCNT_inc(value));
    constsub("two", Tarq_newSViv(2));
    GV *one = glob("one");
    // The identical constant replaces it silently.
    EXPECT_EQ("", assign((SV *)one, Tarq_sv_2mortal(Tarq_newRV((SV *)GvCV(glob("uno"))))));
    // Another value is reported even with the category off.
    cop.warnings = pWARN_NONE;
    // By now the slot of one holds uno's sub, still with the value 1, so this changes 1 to 2. The
    // report must come through although pWARN_NONE is set.
    EXPECT_EQ(0u, assign((SV *)one, Tarq_sv_2mortal(Tarq_newRV((SV *)GvCV(glob("two")))))
                      .find("Constant subroutine main::one redefined"));
}

TEST_F(AssignCode, AnArrayAssignedToIsaBecomesTheInheritanceList)
{
    HV *const base = stash("Base");
    (void)base;
    GV *isa = nullptr;
    // Asserted rather than expected, because the rest of the test would use a null glob. The name
    // is 12 bytes long, and SVt_PVAV asks for the array slot.
    ASSERT_EQ(0, tq_catch([&isa] { isa = Tarq_gv_fetchpvn_flags("Derived::ISA", 12, GV_ADD, SVt_PVAV); }));
    AV *parents = (AV *)Tarq_newSV_type(SVt_PVAV);
    Tarq_av_push(parents, newSVpvs("Base"));
    // The reference takes over the array's only count, so once the mortal dies the glob's slot is
    // the sole owner and the test must not release parents.
    EXPECT_EQ("", assign((SV *)isa, Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)parents))));
    EXPECT_EQ(parents, GvAV(isa));
    const MAGIC *mg = Tarq_mg_find((SV *)parents, 'I');
    ASSERT_NE(nullptr, mg);
    // The magic object points back to the glob, which ties a later change to the array to the
    // package whose inheritance it affects.
    EXPECT_EQ((SV *)isa, mg->mg_obj);
}

} // namespace
