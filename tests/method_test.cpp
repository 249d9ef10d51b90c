// Method lookup: the per-glob cache and its generations, UNIVERSAL,
// SUPER::, AUTOLOAD and $AUTOLOAD, and the lookup failures.
#include "class_fixture.h"

namespace {

void xs_nothing(CV *) {}

class Methods : public ClassTest {
protected:
    GV *meth(HV *st, const char *name, I32 level = 0)
    {
        GV *gv = nullptr;
        EXPECT_EQ(0, tq_catch([&gv, st, name, level] { gv = Tarq_gv_fetchmeth(st, name, strlen(name), level); }))
            << name;
        return gv;
    }
    GV *method(HV *st, const char *name, U32 flags)
    {
        GV *gv = nullptr;
        EXPECT_EQ(0, tq_catch([&gv, st, name, flags] { gv = Tarq_gv_fetchmethod_flags(st, name, flags); }))
            << name;
        return gv;
    }
    static std::string autoload_var(const char *pkg)
    {
        std::string name = std::string(pkg) + "::AUTOLOAD";
        GV *gv = Tarq_gv_fetchpv(name.c_str(), 0, SVt_PV);
        return gv && GvSV(gv) && SvPOK(GvSV(gv)) ? SvPVX(GvSV(gv)) : "<unset>";
    }
    static U32 stamp(HV *st) { return TQ_sub_generation + HvMROMETA(st)->cache_gen; }
};

TEST_F(Methods, InheritedMethodsAreCachedInTheClassGlob)
{
    HV *leaf = stash("Leaf");
    stash("Base");
    inherit("Leaf", {"Base"});
    CV *speak = define("Base::speak");

    GV *found = meth(leaf, "speak");
    ASSERT_NE(nullptr, found);
    EXPECT_EQ(speak, GvCV(found));
    EXPECT_EQ(Tarq_gv_stashpv("Base", 0), GvSTASH(found));
    // The class's own glob now holds the sub under the current stamp, and
    // the next lookup is answered from it.
    GV *cache = (GV *)*Tarq_hv_fetch(leaf, "speak", 5, 0);
    EXPECT_EQ(speak, GvCV(cache));
    EXPECT_EQ(stamp(leaf), GvCVGEN(cache));
    EXPECT_EQ(cache, meth(leaf, "speak"));

    // Overriding in the class makes the cache entry stale: the class's own
    // definition wins.
    CV *own = define("Leaf::speak");
    GV *again = meth(leaf, "speak");
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(own, GvCV(again));
    EXPECT_EQ(0u, GvCVGEN(again));

    // A method defined in an ancestor after a cached miss is found once its
    // definition moved the generations.
    EXPECT_EQ(nullptr, meth(leaf, "later"));
    GV *miss = (GV *)*Tarq_hv_fetch(leaf, "later", 5, 0);
    EXPECT_EQ(nullptr, GvCV(miss));
    EXPECT_EQ(stamp(leaf), GvCVGEN(miss));
    CV *later = define("Base::later");
    GV *now = meth(leaf, "later");
    ASSERT_NE(nullptr, now);
    EXPECT_EQ(later, GvCV(now));
}

TEST_F(Methods, UniversalAndLevels)
{
    HV *cls = stash("Cls");
    stash("UNIVERSAL");
    CV *u = define("UNIVERSAL::everywhere");
    const struct {
        I32 level;
        bool found;
        bool creates;
    } cases[] = {
        {0, true, true}, {-1, true, false}, {1, false, true}, {-2, false, false},
    };
    GV *gv = meth(cls, "everywhere");
    ASSERT_NE(nullptr, gv);
    EXPECT_EQ(u, GvCV(gv));
    for (const auto &c : cases) {
        HV *fresh = nullptr;
        char cname[32];
        snprintf(cname, sizeof cname, "Fresh%d", (int)(c.level + 10));
        fresh = stash(cname);
        GV *gv = meth(fresh, "everywhere", c.level);
        EXPECT_EQ(c.found, gv != nullptr) << "level " << c.level;
        EXPECT_EQ(c.creates, Tarq_hv_exists(fresh, "everywhere", 10)) << "level " << c.level;
    }
}

TEST_F(Methods, SuperSearchesTheCurrentPackagesAncestors)
{
    HV *kid = stash("Kid");
    stash("Mom");
    stash("Other");
    inherit("Kid", {"Mom"});
    CV *mom = define("Mom::hello");
    define("Kid::hello");
    define("Other::hello");
    cop.stash = kid;
    // The invocant's class does not matter: SUPER:: is the package's.
    GV *gv = method(Tarq_gv_stashpv("Other", 0), "SUPER::hello", 0);
    ASSERT_NE(nullptr, gv);
    EXPECT_EQ(mom, GvCV(gv));
    EXPECT_NE(nullptr, Tarq_gv_stashpv("Kid::SUPER", 0));
    // The explicit form, with the SUPER stash made on the way.
    cop.stash = TQ_defstash;
    SV *name = Tarq_sv_2mortal(Tarq_newSVpv("Kid", 0));
    gv = method((HV *)name, "Kid::SUPER::hello", 0);
    ASSERT_NE(nullptr, gv);
    EXPECT_EQ(mom, GvCV(gv));
    // Break the element-to-array loop of the made @ISA (see inherit).
    ASSERT_EQ(0, tq_catch([] {
                  AV *isa = GvAV(Tarq_gv_fetchpv("Kid::SUPER::ISA", 0, SVt_PVAV));
                  Tarq_sv_unmagic(AvARRAY(isa)[0], 'i');
              }));
}

TEST_F(Methods, ImportIsAlwaysThereAndMissingMethodsDie)
{
    HV *cls = stash("Cls");
    EXPECT_EQ((GV *)&TQ_sv_yes, method(cls, "import", 0));
    EXPECT_EQ((GV *)&TQ_sv_yes, method(cls, "unimport", 0));
    EXPECT_EQ(nullptr, method(cls, "nothing", 0));

    SV *nopkg = Tarq_sv_2mortal(Tarq_newSVpv("Not::Loaded", 0));
    const struct {
        HV *first;
        const char *name;
        const char *message;
    } cases[] = {
        {cls, "nothing", "Can't locate object method \"nothing\" via package \"Cls\""},
        {(HV *)nopkg, "nothing",
         "Can't locate object method \"nothing\" via package \"Not::Loaded\" (perhaps you forgot to load "
         "\"Not::Loaded\"?)"},
        {cls, "Ghost::m",
         "Can't locate object method \"m\" via package \"Ghost\" (perhaps you forgot to load \"Ghost\"?)"},
    };
    for (const auto &c : cases) {
        std::string err;
        HV *first = c.first;
        const char *name = c.name;
        EXPECT_NE(0, tq_catch_stderr([first, name] { (void)Tarq_gv_fetchmethod_flags(first, name, GV_CROAK); },
                                     &err));
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    }
}

TEST_F(Methods, AutoloadStandsInWithTheFullName)
{
    HV *cls = stash("Cls");
    stash("Base");
    inherit("Cls", {"Base"});
    CV *autoload = define("Base::AUTOLOAD");
    CV *stub = define("Cls::declared", nullptr, true);

    const struct {
        const char *name;
        const char *full;
    } cases[] = {{"missing", "Cls::missing"}, {"declared", "Cls::declared"}};
    for (const auto &c : cases) {
        GV *gv = method(cls, c.name, GV_AUTOLOAD);
        ASSERT_NE(nullptr, gv) << c.name;
        EXPECT_EQ(autoload, GvCV(gv)) << c.name;
        // $AUTOLOAD of the package the AUTOLOAD sub belongs to.
        EXPECT_EQ(c.full, autoload_var("Base"));
    }
    (void)stub;
    // Without the flag, a stub is returned as it is and nothing is missing
    // is autoloaded.
    GV *plain = method(cls, "declared", 0);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(stub, GvCV(plain));
    EXPECT_EQ(nullptr, method(cls, "missing2", 0));
    // AUTOLOAD itself never autoloads, and a fetchmeth fallback leaves the
    // empty glob for the caller.
    GV *slot = nullptr;
    ASSERT_EQ(0, tq_catch([&slot, cls] { slot = Tarq_gv_fetchmeth_autoload(cls, "other", 5, 0); }));
    ASSERT_NE(nullptr, slot);
    EXPECT_EQ(cls, GvSTASH(slot));
    EXPECT_EQ(nullptr, GvCV(slot));
    ASSERT_EQ(0, tq_catch([&slot] { slot = Tarq_gv_autoload4(nullptr, "AUTOLOAD", 8, 1); }));
    EXPECT_EQ(nullptr, slot);
}

TEST_F(Methods, InheritedAutoloadForAFunctionWarns)
{
    HV *cls = stash("Cls");
    stash("Base");
    inherit("Cls", {"Base"});
    define("Base::AUTOLOAD");
    std::string err;
    GV *gv = nullptr;
    EXPECT_EQ(0, tq_catch_stderr([&gv, cls] { gv = Tarq_gv_autoload4(cls, "func", 4, 0); }, &err));
    EXPECT_NE(nullptr, gv);
    EXPECT_NE(std::string::npos, err.find("Use of inherited AUTOLOAD for non-method Cls::func() is deprecated"))
        << err;
    EXPECT_EQ(0, tq_catch_stderr([&gv, cls] { gv = Tarq_gv_autoload4(cls, "meth", 4, 1); }, &err));
    EXPECT_EQ("", err);
}

TEST_F(Methods, CompiledAutoloadGetsTheNameInItsRecord)
{
    HV *cls = stash("Cls");
    CV *xs = define("Cls::AUTOLOAD", xs_nothing);
    // The name the caller passes may not outlive the call: the sub keeps
    // its own copy.
    char name[] = "transient";
    GV *gv = nullptr;
    ASSERT_EQ(0, tq_catch([&gv, cls, &name] { gv = Tarq_gv_autoload4(cls, name, strlen(name), 1); }));
    ASSERT_NE(nullptr, gv);
    memset(name, 'x', sizeof name - 1);
    EXPECT_EQ(cls, CvSTASH(xs));
    EXPECT_EQ(std::string("transient"), std::string(SvPVX(xs), SvCUR(xs)));
    EXPECT_EQ("<unset>", autoload_var("Cls"));
}

}  // namespace
