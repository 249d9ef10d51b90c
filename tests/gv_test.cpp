// Globs and stashes: the symbol lookup, special names, shared parts, names.
#include <cstring>
#include <string>

#include "tq_test.h"
#include "op.h"

namespace {

// A main stash holding "main::" for itself, and a run-time statement whose
// package is Alpha (so that the default package is visible).
class Globs : public TqTest {
protected:
    // Builds by hand the smallest symbol table the lookups need. The order matters: TQ_defstash
    // has to exist before its own "main::" entry can be made, and both before Tarq_gv_stashpvn can
    // hang Alpha below them.
    void SetUp() override
    {
        TqTest::SetUp();
        ASSERT_EQ(0, tq_catch([this] {
                      TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
                      Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
                      SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
                      Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
                      maingv = (GV *)*svp;
                      // The main stash reaches itself through this slot, as a counted reference.
                      // That is a cycle, so dropping TQ_defstash alone would not free it; TearDown
                      // takes this reference out first.
                      GvHV(maingv) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
                      alpha = Tarq_gv_stashpvn("Alpha", 5, GV_ADD);
                  }));
        // Zeroing leaves cop.filegv null, so TearDown has a defined pointer to release even when
        // no test step set it.
        memset(&cop, 0, sizeof cop);
        cop.stash = alpha;
        TQ_curcop = &cop;
    }
    // Undoes SetUp in reverse: first the statement pointer, then the reference the main stash
    // holds on itself, then the stash, and last the signal tables.
    void TearDown() override
    {
        // TQ_curcop points into the fixture object, which is destroyed after the test, so the
        // global must not keep the address.
        TQ_curcop = nullptr;
        // As in global destruction: the classes being freed need not be
        // told that their inheritance changed.
        const U8 dirty = TQ_dirty;
        TQ_dirty = 1;
        EXPECT_EQ(0, tq_catch([this] {
                      SvREFCNT_dec((SV *)cop.filegv);  // the used-only-once check sets it
                      cop.filegv = nullptr;
                      HV *self = GvHV(maingv);
                      // The slot is emptied before the count is dropped. Otherwise maingv, which
                      // is freed along with the stash, would give up the same reference a second
                      // time.
                      GvHV(maingv) = nullptr;
                      SvREFCNT_dec((SV *)self);
                      HV *stash = TQ_defstash;
                      // The global is cleared before the last release, so that code running while
                      // the stash is torn down does not find a half-freed table through it.
                      TQ_defstash = nullptr;
                      SvREFCNT_dec((SV *)stash);
                  }));
        TQ_dirty = dirty;
        // Comes after the main stash was released, so a signal hash made by a test is gone before
        // its tables are.
        EXPECT_EQ(0, tq_catch([] { Tarq_free_signal_tables(); }));
        // The symbol tables make values (stashes, slots) the test does not
        // free one by one; destroying the main stash frees them all.
        TqTest::TearDown();
    }
    // Looks a name up inside tq_catch. A lookup that dies is reported as a failure and yields
    // nullptr instead of ending the run, so callers check the result before using it. The length
    // comes from strlen, so a name with an embedded NUL cannot be tested this way.
    GV *fetch(const char *name, I32 flags, svtype type)
    {
        GV *gv = nullptr;
        EXPECT_EQ(0, tq_catch([&gv, name, flags, type] {
                      gv = Tarq_gv_fetchpvn_flags(name, strlen(name), flags, type);
                  }))
            << name;
        return gv;
    }
    // Gives "(none)" for a glob without a stash and for a stash without a name, because building a
    // std::string from a null pointer is undefined.
    static std::string stash_name(const GV *gv)
    {
        const HV *st = GvSTASH(gv);
        return st && HvNAME_get(st) ? HvNAME_get(st) : "(none)";
    }
    static std::string glob_name(const GV *gv) { return std::string(GvNAME(gv), (size_t)GvNAMELEN(gv)); }
    GV *maingv = nullptr;
    HV *alpha = nullptr;
    // A member rather than a local of SetUp, since TQ_curcop points at it for the whole test.
    COP cop;
};

TEST_F(Globs, NameFormsResolveToTheirStashAndGlob)
{
    // The control-character names are split into two literals because a \x escape takes in every
    // hex digit that follows: unsplit, the A of "ARNING_BITS" would become part of the character
    // code.
    const struct {
        const char *name;
        const char *stash;
        const char *glob;
    } cases[] = {
        {"x", "Alpha", "x"},               // the statement's package
        {"::x", "main", "x"},              // leading separator keeps main
        {"'x", "main", "x"},
        {"x'", "Alpha", "x'"},             // an apostrophe at the end is no separator
        {"main::y", "main", "y"},
        {"*main::z", "main", "z"},         // a leading * before a letter is skipped
        {"Alpha::Beta::gamma", "Alpha::Beta", "gamma"},
        {"Alpha'delta", "Alpha", "delta"},
        {"Alpha:::gamma", "Alpha", ":gamma"},
        {"STDIN", "main", "STDIN"},        // forced into main
        {"ENV", "main", "ENV"},
        {"_", "main", "_"},
        {"INCX", "Alpha", "INCX"},         // only the exact names
        {"/", "main", "/"},                // punctuation
        {"12", "main", "12"},              // digits
        {"\x17" "ARNING_BITS", "main", "\x17" "ARNING_BITS"},
    };
    for (const auto &c : cases) {
        GV *gv = fetch(c.name, GV_ADD, SVt_PV);
        ASSERT_NE(nullptr, gv) << c.name;
        EXPECT_TRUE(isGV_with_GP(gv)) << c.name;
        EXPECT_EQ(c.stash, stash_name(gv)) << c.name;
        EXPECT_EQ(c.glob, glob_name(gv)) << c.name;
        // The second lookup passes no GV_ADD, so getting the same pointer shows that the first one
        // entered the glob under the stash and name just checked.
        EXPECT_EQ(gv, fetch(c.name, 0, SVt_PV)) << c.name << ": found again";
    }
    // The nested stash is the hash slot of "Beta::" in Alpha.
    GV *beta = fetch("Alpha::Beta::", 0, SVt_PVHV);
    ASSERT_NE(nullptr, beta);
    EXPECT_EQ("Beta::", glob_name(beta));
    EXPECT_EQ(GvSTASH(fetch("Alpha::Beta::gamma", 0, SVt_PV)), GvHV(beta));
    // "::" alone is the glob of main.
    EXPECT_EQ(maingv, fetch("::", 0, SVt_PV));
}

TEST_F(Globs, LookupWithoutAddingFindsNothingNew)
{
    EXPECT_EQ(nullptr, fetch("nothere", 0, SVt_PV));
    EXPECT_EQ(nullptr, fetch("Nowhere::x", 0, SVt_PV));
    // Follows the failed lookup of "Nowhere::x" on purpose: a lookup without GV_ADD must not leave
    // the package behind either.
    EXPECT_EQ(nullptr, Tarq_gv_stashpvn("Nowhere", 7, 0));
    HV *st = nullptr;
    // One call makes both levels, and the inner stash carries the full path as its name, not just
    // "Delta".
    ASSERT_EQ(0, tq_catch([&st] { st = Tarq_gv_stashpvn("Gamma::Delta", 12, GV_ADD); }));
    ASSERT_NE(nullptr, st);
    EXPECT_STREQ("Gamma::Delta", HvNAME_get(st));
    EXPECT_EQ(st, Tarq_gv_stashpv("Gamma::Delta", 0));
    // A non-glob entry is returned as it stands with GV_NOADD_NOINIT.
    SV *plain = Tarq_newSViv(3);
    // The stash owns the value from here on, which is why the test does not release it.
    Tarq_hv_store(alpha, "plain", 5, plain, 0);
    EXPECT_EQ((GV *)plain, fetch("Alpha::plain", GV_NOADD_NOINIT, SVt_PV));
    // Still a plain integer: the lookup did not turn the entry into a glob.
    EXPECT_EQ(SVt_IV, SvTYPE(plain));
}

TEST_F(Globs, SpecialNamesGetScalarMagic)
{
    // listed: what Tarq_is_gv_magical_sv says of the name (its list
    // leaves out "0" and ^UTF8CACHE).
    const struct {
        const char *name;
        bool magic;
        bool readonly;
        bool listed;
    } cases[] = {
        {"/", true, false, true},       {"0", true, false, false},        {"123", true, false, true},
        {"1a", false, false, false},    {"a1", false, false, false},      {"\x14" "AINT", true, true, true},
        {"\x13", true, true, true},      {"\x15" "TF8CACHE", true, false, false}, {"\x15" "NICODE", true, true, true},
        {"!", true, false, true},       {"\x0F" "PENX", false, false, false},
    };
    // The near misses show that the whole name counts: "123" gets magic while "1a" does not. The
    // listed column is compared outside the magic branch, so that it is also checked for names
    // that get none.
    for (const auto &c : cases) {
        GV *gv = fetch(c.name, GV_ADD, SVt_PV);
        ASSERT_NE(nullptr, gv) << c.name;
        SV *sv = GvSV(gv);
        // A glob may have no scalar at all, which counts as having no magic here.
        MAGIC *mg = sv ? Tarq_mg_find(sv, '\0') : nullptr;
        EXPECT_EQ(c.magic, mg != nullptr) << c.name;
        if (mg) {
            EXPECT_EQ(&TQ_vtbl_sv, mg->mg_virtual);
            EXPECT_EQ((SV *)gv, mg->mg_obj) << "the glob, without a counted reference";
            // The glob owns the scalar, and the scalar's magic points back to the glob. If that
            // pointer were counted, the two would keep each other alive.
            EXPECT_FALSE(mg->mg_flags & MGf_REFCOUNTED);
            EXPECT_EQ(std::string(c.name), std::string(mg->mg_ptr, (size_t)mg->mg_len));
            EXPECT_EQ(c.readonly, SvREADONLY(sv) != 0) << c.name;
        }
        EXPECT_EQ(c.listed, Tarq_is_gv_magical_sv(Tarq_sv_2mortal(Tarq_newSVpvn(c.name, strlen(c.name))), 0))
            << c.name;
    }
}

TEST_F(Globs, SpecialNamesWithValuesAndContainers)
{
    GV *semi = fetch(";", GV_ADD, SVt_PV);
    EXPECT_STREQ("\034", SvPV_nolen(GvSV(semi)));
    EXPECT_EQ(nullptr, Tarq_mg_find(GvSV(semi), '\0'));
    GV *colon = fetch(":", GV_ADD, SVt_PV);
    EXPECT_EQ(0, strcmp(" \n-", SvPVX(GvSV(colon))));
    GV *ff = fetch("\x0C", GV_ADD, SVt_PV);
    EXPECT_STREQ("\f", SvPV_nolen(GvSV(ff)));
    GV *plus = fetch("+", GV_ADD, SVt_PV);
    ASSERT_NE(nullptr, GvAV(plus));
    // "+" and "-" both get 'D' magic on their arrays and differ in mg_obj: the array itself for
    // "+", null for "-".
    MAGIC *d = Tarq_mg_find((SV *)GvAV(plus), 'D');
    ASSERT_NE(nullptr, d);
    EXPECT_EQ((SV *)GvAV(plus), d->mg_obj);
    EXPECT_TRUE(SvREADONLY(GvAV(plus)));
    EXPECT_TRUE(SvREADONLY(GvSV(plus)));
    GV *minus = fetch("-", GV_ADD, SVt_PV);
    EXPECT_EQ(nullptr, Tarq_mg_find((SV *)GvAV(minus), 'D')->mg_obj);
    EXPECT_FALSE(SvREADONLY(GvSV(minus)));
    GV *isa = fetch("Alpha::ISA", GV_ADD, SVt_PVAV);
    ASSERT_NE(nullptr, GvAV(isa));
    MAGIC *i = Tarq_mg_find((SV *)GvAV(isa), 'I');
    ASSERT_NE(nullptr, i);
    EXPECT_EQ((SV *)isa, i->mg_obj);
    // The multi mark keeps a name out of the used-only-once report, which NamesUsedOnlyOnce tests.
    EXPECT_TRUE(GvMULTI(isa));
    GV *ovl = fetch("Alpha::OVERLOAD", GV_ADD, SVt_PVHV);
    MAGIC *a = Tarq_mg_find((SV *)GvHV(ovl), 'A');
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(&TQ_vtbl_amagic, a->mg_virtual);
    a->mg_virtual = nullptr;  // its handler is not needed to free it
    GV *argv = fetch("ARGV", GV_ADD, SVt_PVAV);
    ASSERT_NE(nullptr, GvIOp(argv));
    // Both low bits must be set; the mask lets the other flags have any value.
    EXPECT_EQ(0x03, IoFLAGS(GvIOp(argv)) & 0x03);
    // '&' asked as an array gets nothing.
    GV *amp = fetch("&", GV_ADD, SVt_PVAV);
    EXPECT_EQ(nullptr, GvSV(amp));
}

// (Runs once @ISA's set magic exists: the pushes run it.)
TEST_F(Globs, DISABLED_AnytieIsaGetsItsClassesOnlyWhenAddedAsMulti)
{
    GV *plain = fetch("Anytie::ISA", GV_ADD, SVt_PVAV);
    // AvFILLp is the highest index, so -1 is an empty array, and the 4 expected further down means
    // five classes.
    EXPECT_EQ(-1, AvFILLp(GvAV(plain)));
    // A second package with the same setup, looked up as if seen twice.
    ASSERT_EQ(0, tq_catch([this] {
                  HV *anytie = Tarq_gv_stashpvn("Anytie", 6, 0);
                  // Removes the glob so that the next lookup has to add it afresh, this time with
                  // GV_ADDMULTI.
                  Tarq_hv_delete(anytie, "ISA", 3, G_DISCARD);
              }));
    GV *multi = fetch("Anytie::ISA", GV_ADDMULTI, SVt_PVAV);
    AV *av = GvAV(multi);
    ASSERT_EQ(4, AvFILLp(av));
    const char *want[] = {"Keytie", "Berktie", "Vaultie", "Pagetie", "Elmtie"};
    for (int k = 0; k < 5; k++) {
        EXPECT_STREQ(want[k], SvPV_nolen(AvARRAY(av)[k]));
        EXPECT_NE(nullptr, Tarq_gv_stashpv(want[k], 0)) << want[k];
    }
}

TEST_F(Globs, SignalHashIsMadeWithItsTables)
{
    Tarq_init_signal_tables();
    GV *sig = fetch("SIG", GV_ADD, SVt_PVHV);
    ASSERT_NE(nullptr, GvHV(sig));
    EXPECT_NE(nullptr, Tarq_mg_find((SV *)GvHV(sig), 'S'));
    ASSERT_NE(nullptr, TQ_psig_name);
    ASSERT_NE(nullptr, TQ_psig_ptr);
    // Fetched without the create flag, so the entries for the signal names must have been put
    // there when the hash was made.
    EXPECT_NE(nullptr, Tarq_hv_fetch(GvHV(sig), "INT", 3, 0));
    EXPECT_NE(nullptr, Tarq_hv_fetch(GvHV(sig), "HUP", 3, 0));
}

TEST_F(Globs, SharedPartSurvivesUntilItsLastSharer)
{
    GV *a = fetch("shared_a", GV_ADD, SVt_PV);
    GV *b = fetch("shared_b", GV_ADD, SVt_PV);
    SV *val = nullptr;
    ASSERT_EQ(0, tq_catch([a, b, &val] {
                  Tarq_sv_setiv(GvSVn(a), 42);
                  val = GvSV(a);
                  // b's own part is released first, because GvGP_set just overwrites the pointer.
                  // Tarq_gp_ref then raises the count of a's part from 1 to 2.
                  Tarq_gp_free(b);
                  GvGP_set(b, Tarq_gp_ref(GvGP(a)));
              }));
    EXPECT_EQ(GvGP(a), GvGP(b));
    EXPECT_EQ(2u, GvREFCNT(a));
    EXPECT_EQ(val, GvSV(b));
    // Takes the count from 2 to 1: a loses its pointer, while the part and its scalar live on
    // through b.
    ASSERT_EQ(0, tq_catch([a] { Tarq_gp_free(a); }));
    EXPECT_EQ(nullptr, GvGP(a));
    EXPECT_EQ(1u, GvREFCNT(b));
    EXPECT_EQ(42, SvIVX(GvSV(b)));
    EXPECT_EQ(nullptr, GvEGV(b)) << "the part was made for a, which let it go";
    ASSERT_EQ(0, tq_catch([b] { Tarq_gp_free(b); }));
    EXPECT_EQ(nullptr, GvGP(b));
    // The test holds no count on val, so the scalar goes together with the part when b, the last
    // sharer, lets go.
    EXPECT_TRUE(SvIS_FREED(val));
    // Give both globs a part again so that the stash can be freed.
    GvGP_set(a, Tarq_newGP(a));
    GvGP_set(b, Tarq_newGP(b));
}

TEST_F(Globs, FullNames)
{
    // The leading "::" is needed: a bare "x" would land in Alpha, the package of the current
    // statement.
    GV *x = fetch("::x", GV_ADD, SVt_PV);
    GV *g = fetch("Alpha::Beta::g", GV_ADD, SVt_PV);
    SV *out = Tarq_sv_2mortal(Tarq_newSV_type(SVt_NULL));
    const struct {
        GV *gv;
        const char *prefix;
        bool keepmain;
        const char *want;
    } cases[] = {
        {x, nullptr, false, "x"},
        {x, nullptr, true, "main::x"},
        {x, "*", true, "*main::x"},
        {g, "*", false, "*Alpha::Beta::g"},
    };
    // Every case writes into the same value, so the name must replace the old contents rather than
    // be appended. The keepmain flag matters just for globs in main: g shows its package although
    // the flag is false.
    for (const auto &c : cases) {
        ASSERT_EQ(0, tq_catch([&c, out] { Tarq_gv_fullname4(out, c.gv, c.prefix, c.keepmain); }));
        EXPECT_STREQ(c.want, SvPV_nolen(out));
    }
    HV *anon = (HV *)Tarq_newSV_type(SVt_PVHV);
    // Tarq_gv_init records the stash in the glob but does not enter the glob in that hash, so the
    // test owns lone and can free the stash before it.
    GV *lone = (GV *)Tarq_newSV_type(SVt_NULL);
    ASSERT_EQ(0, tq_catch([anon, lone, out] {
                  Tarq_gv_init(lone, anon, "name", 4, 0);
                  Tarq_gv_efullname4(out, lone, nullptr, true);
              }));
    EXPECT_STREQ("__ANON__::name", SvPV_nolen(out));
    // The stash going first leaves the glob without one.
    ASSERT_EQ(0, tq_catch([anon] { SvREFCNT_dec((SV *)anon); }));
    EXPECT_EQ(nullptr, GvSTASH(lone));
    ASSERT_EQ(0, tq_catch([lone, out] {
                  Tarq_gv_fullname4(out, lone, nullptr, true);
                  SvREFCNT_dec((SV *)lone);
              }));
    // out still held "__ANON__::name" from the call before; for a glob without a stash it is reset
    // to undefined.
    EXPECT_FALSE(SvOK(out));
}

TEST_F(Globs, GeneratedAndFileGlobs)
{
    GV *g0 = nullptr, *g1 = nullptr, *file = nullptr;
    // The counter is global and may have moved already, so the expected names are worked out from
    // its present value: a start of 7 gives _GEN_7 and _GEN_8.
    const IV start = TQ_gensym;
    ASSERT_EQ(0, tq_catch([&] {
                  g0 = Tarq_newGVgen("Alpha");
                  g1 = Tarq_newGVgen("Alpha");
                  file = Tarq_gv_fetchfile("lib/Some.tq");
              }));
    EXPECT_EQ("_GEN_" + std::to_string(start), glob_name(g0));
    EXPECT_EQ("_GEN_" + std::to_string(start + 1), glob_name(g1));
    EXPECT_EQ("Alpha", stash_name(g0));
    EXPECT_EQ("_<lib/Some.tq", glob_name(file));
    EXPECT_EQ("main", stash_name(file));
    EXPECT_STREQ("lib/Some.tq", SvPV_nolen(GvSV(file)));
    EXPECT_EQ(file, Tarq_gv_fetchfile("lib/Some.tq"));
}

TEST_F(Globs, SlotsByTypeAndBadSymbols)
{
    GV *gv = fetch("slots", GV_ADD, SVt_PVAV);
    EXPECT_NE(nullptr, GvAV(gv));
    EXPECT_EQ(nullptr, GvSV(gv)) << "the scalar is made on demand only";
    EXPECT_EQ(nullptr, GvHV(gv));
    // Asking for another type adds that slot to the existing glob, so gv from the first lookup
    // sees the new hash.
    fetch("slots", GV_ADD, SVt_PVHV);
    EXPECT_NE(nullptr, GvHV(gv));
    fetch("slots", GV_ADD, SVt_PVCV);
    EXPECT_EQ(nullptr, GvSV(gv));
    SV *notglob = Tarq_newSViv(1);
    const struct {
        svtype type;
        const char *word;
    } cases[] = {{SVt_PVHV, "hash"}, {SVt_PVAV, "array"}, {SVt_PV, "scalar"}, {SVt_PVIO, "filehandle"}};
    for (const auto &c : cases) {
        std::string err;
        // 2 is what the catch helper returns when the call dies. The word in the message depends
        // on the slot type asked for.
        EXPECT_EQ(2, tq_catch_stderr([notglob, &c] { Tarq_gv_add_by_type((GV *)notglob, c.type); }, &err));
        EXPECT_NE(std::string::npos, err.find(std::string("Bad symbol for ") + c.word)) << err;
    }
    EXPECT_EQ(0, tq_catch([notglob] { SvREFCNT_dec(notglob); }));
}

TEST_F(Globs, StrictVariablesAllowWhatIsDeclared)
{
    // Makes the lookups run as at compile time, where TQ_curstash, set below, supplies the package
    // instead of the statement's stash.
    TQ_curcop = &TQ_compiling;
    // These globals outlive the test and are put back at its end. The checks in between are all
    // EXPECT, since a failing ASSERT would return early and skip that.
    const U32 hints = TQ_hints;
    HV *curstash = TQ_curstash;
    TQ_hints |= 0x400;
    TQ_curstash = alpha;
    // The sort variables, subs, globs and handles pass; an imported
    // scalar passes; a name without package is not looked up without
    // adding.
    EXPECT_NE(nullptr, fetch("a", GV_ADD, SVt_PV));
    EXPECT_NE(nullptr, fetch("b", GV_ADD, SVt_PV));
    EXPECT_NE(nullptr, fetch("somesub", GV_ADD, SVt_PVCV));
    EXPECT_NE(nullptr, fetch("FH", GV_ADD, SVt_PVIO));
    EXPECT_NE(nullptr, fetch("Alpha::qualified", GV_ADD, SVt_PV));
    GV *imp = fetch("imported", GV_ADD, SVt_PVCV);
    // The glob was made through a sub lookup, which strictness lets pass; this flag alone is what
    // then lets the scalar of the same name through.
    GvFLAGS(imp) |= GVf_IMPORTED_SV;
    EXPECT_EQ(imp, fetch("imported", GV_ADD, SVt_PV));
    // Without GV_ADD an undeclared name simply yields null; fetch would report a failure if the
    // lookup died.
    EXPECT_EQ(nullptr, fetch("undeclared", 0, SVt_PVAV));
    TQ_hints = hints;
    TQ_curstash = curstash;
    TQ_curcop = &cop;
}

TEST_F(Globs, WeakStashLinkIsClearedWhenTheStashGoes)
{
    HV *st = (HV *)Tarq_newSV_type(SVt_PVHV);
    GV *a = (GV *)Tarq_newSV_type(SVt_NULL);
    GV *b = (GV *)Tarq_newSV_type(SVt_NULL);
    ASSERT_EQ(0, tq_catch([=] {
                  Tarq_gv_init(a, st, "a", 1, 0);
                  Tarq_gv_init(b, st, "b", 1, 0);
                  // a goes while the stash is alive and has to be taken off its list; otherwise
                  // freeing the stash would write to a freed glob when it clears the remaining
                  // links.
                  SvREFCNT_dec((SV *)a);  // leaves the stash's list
                  SvREFCNT_dec((SV *)st);
              }));
    EXPECT_EQ(nullptr, GvSTASH(b));
    EXPECT_EQ(0, tq_catch([b] { SvREFCNT_dec((SV *)b); }));
}

}  // namespace

namespace {

TEST_F(Globs, UnneededGlobsAreRemoved)
{
    // SVt_PVGV asks for the glob itself and fills no slot, which makes it a candidate for removal.
    GV *empty = fetch("Alpha::unused", GV_ADD, SVt_PVGV);
    GV *kept = fetch("Alpha::used", GV_ADD, SVt_PV);
    ASSERT_NE(nullptr, empty);
    ASSERT_EQ(0, tq_catch([empty, kept] {
                  Tarq_gv_try_downgrade(empty);
                  Tarq_gv_try_downgrade(kept);
              }));
    // Checked by name, because the pointer in empty may no longer be used once the glob has been
    // removed.
    EXPECT_EQ(nullptr, fetch("Alpha::unused", 0, SVt_PV));
    EXPECT_EQ(kept, fetch("Alpha::used", 0, SVt_PV)) << "it has a scalar";
}

TEST_F(Globs, NamesUsedOnlyOnce)
{
    const U8 dowarn = TQ_dowarn;
    // On just for the lookups and put back before Tarq_gv_check runs, so the report rests on the
    // multi marks the globs got while being looked up.
    TQ_dowarn = WARN_FLAG_ON;
    GV *lonely = fetch("Alpha::lonely", GV_ADD, SVt_PV);
    GV *twice = fetch("Alpha::twice", GV_ADD, SVt_PV);
    // The repeated lookup is what marks the glob as multi.
    fetch("Alpha::twice", GV_ADD, SVt_PV);
    TQ_dowarn = dowarn;
    EXPECT_FALSE(GvMULTI(lonely));
    EXPECT_TRUE(GvMULTI(twice));
    std::string err;
    // Starts at the main stash and must descend into Alpha to find the name.
    ASSERT_EQ(0, tq_catch_stderr([this] { Tarq_gv_check(TQ_defstash); }, &err));
    EXPECT_NE(std::string::npos, err.find("Name \"Alpha::lonely\" used only once: possible typo")) << err;
    EXPECT_EQ(std::string::npos, err.find("twice")) << err;
}

}  // namespace

namespace {

TEST_F(Globs, AReferenceToAnAggregateCannotBecomeAGlob)
{
    // The reference takes over the sole count of the new array, so releasing entry at the end
    // frees both. entry is never stored in the stash, which leaves that release to the test.
    SV *entry = Tarq_newRV_noinc(Tarq_newSV_type(SVt_PVAV));
    std::string err;
    EXPECT_EQ(2, tq_catch_stderr([entry] { Tarq_gv_init((GV *)entry, TQ_defstash, "aref", 4, 0); }, &err));
    EXPECT_NE(std::string::npos, err.find("Cannot convert a reference to ARRAY to typeglob")) << err;
    EXPECT_TRUE(SvROK(entry)) << "the value is left as it was";
    EXPECT_EQ(0, tq_catch([entry] { SvREFCNT_dec(entry); }));
}

}  // namespace
