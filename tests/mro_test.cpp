// Method resolution order: depth-first linearisation, the ancestor set,
// cache invalidation through the reverse inheritance index, the algorithm
// registry.
#include <cstring>
#include <string>
#include <vector>

#include "class_fixture.h"

namespace {

// Builds small package trees, asks for their linearisation, and checks both the returned list and
// the bookkeeping in each stash's metadata. Tests create stashes, set parents through inherit,
// then call linear, which turns either a list or a croak into one string to compare. Computing the
// list also fills the ancestor set that in_isa reads, so linear has to run before in_isa can
// report a hit. Changes of @ISA or of methods are judged by generation counters compared with
// values saved just beforehand. The last test swaps in a resolver of its own to show that each
// algorithm keeps its own cached list.
class Mro : public ClassTest {
protected:
    // The linearisation as "A B C", or the croak message.
    std::string linear(HV *st)
    {
        std::string out, err;
        AV *av = nullptr;
        // The call may croak, so it runs inside the catcher, which gives a non-zero code and puts
        // the message in err. In that case av is still null, which is why the function returns
        // before the loop touches it.
        int code = tq_catch_stderr([&av, st] { av = Tarq_mro_get_linear_isa(st); }, &err);
        if (code)
            return "died: " + err;
        // AvFILLp is the highest index, not the count, hence <=. An empty array has -1 there and
        // gives an empty string.
        for (SSize_t i = 0; i <= AvFILLp(av); i++) {
            if (i)
                out += ' ';
            out += SvPVX(AvARRAY(av)[i]);
        }
        return out;
    }
    // Looks at the stored set without computing it. False means either that the name is absent or
    // that no set has been built, so a negative check has meaning only after linear has run.
    static bool in_isa(HV *st, const char *name)
    {
        HV *isa = HvMROMETA(st)->isa;
        return isa && Tarq_hv_exists(isa, name, (I32)strlen(name));
    }
};

TEST_F(Mro, DepthFirstOrderOfHierarchies)
{
    HV *leaf = stash("Leaf");
    stash("Left");
    stash("Right");
    stash("Base");
    inherit("Left", {"Base"});
    inherit("Right", {"Base"});
    inherit("Leaf", {"Left", "Right"});
    // Left's whole list (Left, Base) goes in before Right is looked at. When Right's list (Right,
    // Base) follows, Base is already present and is not repeated.
    EXPECT_EQ("Leaf Left Base Right", linear(leaf));
    // The set is wider than the list: it also answers for UNIVERSAL, which the string above lacks,
    // and for the class itself.
    EXPECT_TRUE(in_isa(leaf, "Base"));
    EXPECT_TRUE(in_isa(leaf, "UNIVERSAL"));
    EXPECT_TRUE(in_isa(leaf, "Leaf"));
    EXPECT_FALSE(in_isa(leaf, "main"));

    // A parent without a stash is only its name; later parents add names
    // not seen yet; UNIVERSAL never appears unless inherited explicitly.
    HV *solo = stash("Solo");
    // Ghost is given twice and counts at its first place. Left still has Base from the earlier
    // inherit, so it brings Base along after itself.
    inherit("Solo", {"Ghost", "Left", "Ghost"});
    EXPECT_EQ("Solo Ghost Left Base", linear(solo));
    EXPECT_TRUE(in_isa(solo, "Ghost"));
    HV *u = stash("Uni");
    inherit("Uni", {"UNIVERSAL", "Base"});
    EXPECT_EQ("Uni UNIVERSAL Base", linear(u));
}

TEST_F(Mro, LinearisationIsCachedAndReadOnly)
{
    HV *a = stash("Apple");
    stash("Fruit");
    inherit("Apple", {"Fruit"});
    AV *first = nullptr, *second = nullptr;
    ASSERT_EQ(0, tq_catch([&] {
                  first = Tarq_mro_get_linear_isa(a);
                  second = Tarq_mro_get_linear_isa(a);
              }));
    // Comparing pointers, not contents, shows that the second call returned the same array and not
    // an equal rebuilt one.
    EXPECT_EQ(first, second);
    EXPECT_TRUE(SvREADONLY(first));
    EXPECT_TRUE(SvREADONLY(HvMROMETA(a)->isa));
    // Names are shared key strings: the parent's element and the child's
    // copy point at the same bytes.
    HV *fruit = Tarq_gv_stashpv("Fruit", 0);
    AV *fl = nullptr;
    ASSERT_EQ(0, tq_catch([&] { fl = Tarq_mro_get_linear_isa(fruit); }));
    // Index 0 of a list is the class itself, so Fruit is element 0 of its own list and element 1
    // of Apple's. The comparison is between addresses, not text.
    EXPECT_EQ(SvPVX(AvARRAY(fl)[0]), SvPVX(AvARRAY(first)[1]));
}

TEST_F(Mro, CyclesAndAnonymousStashesDie)
{
    HV *l = stash("Ping");
    stash("Pong");
    inherit("Pong", {"Ping"});
    std::string err;
    // Closing the cycle already fails while the change is recorded.
    EXPECT_NE(0, tq_catch_stderr(
                     [] {
                         AV *av = GvAVn(Tarq_gv_fetchpv("Ping::ISA", GV_ADD, SVt_PVAV));
                         Tarq_av_push(av, Tarq_newSVpv("Pong", 0));
                     },
                     &err));
    // The expected text stops at the opening quote because either member of the cycle may be the
    // one named. The later check on linear allows for the same by ending in 'P, which fits both
    // Ping and Pong.
    EXPECT_NE(std::string::npos, err.find("Recursive inheritance detected in package '"));
    // The croak did not undo the push: Pong is still element 0, so the cycle remains for linear to
    // run into. Here its 'i' magic is taken off that element.
    ASSERT_EQ(0, tq_catch([] {
                  AV *av = GvAV(Tarq_gv_fetchpv("Ping::ISA", 0, SVt_PVAV));
                  Tarq_sv_unmagic(AvARRAY(av)[0], 'i');
              }));
    EXPECT_NE(std::string::npos, linear(l).find("Recursive inheritance detected in package 'P"));

    HV *anon = nullptr;
    ASSERT_EQ(0, tq_catch([&anon] { anon = (HV *)Tarq_newSV_type(SVt_PVHV); }));
    // Each entry point must refuse a hash that has no name. Lambdas without captures convert to
    // the plain function pointer type; the first case needs one because its function returns a
    // list where the pointer type returns void.
    const struct {
        void (*call)(HV *);
        const char *message;
    } cases[] = {
        {[](HV *h) { (void)Tarq_mro_get_linear_isa(h); }, "Can't linearize anonymous symbol table"},
        {Tarq_mro_isa_changed_in, "Can't call mro_isa_changed_in() on anonymous symbol table"},
        {Tarq_mro_method_changed_in, "Can't call mro_method_changed_in() on anonymous symbol table"},
    };
    for (const auto &c : cases) {
        auto call = c.call;
        EXPECT_NE(0, tq_catch_stderr([call, anon] { call(anon); }, &err));
        EXPECT_NE(std::string::npos, err.find(c.message)) << err;
    }
    // The test owns the single reference it got from creating the hash, so it drops it here, after
    // the last call that uses it.
    SvREFCNT_dec((SV *)anon);
}

TEST_F(Mro, IsaChangeReachesSubclasses)
{
    HV *leaf = stash("Leaf");
    HV *base = stash("Base");
    stash("Mid");
    stash("Extra");
    inherit("Mid", {"Base"});
    inherit("Leaf", {"Mid"});
    // Fills Leaf's caches first. Without this the null checks after the change to Base would prove
    // nothing.
    EXPECT_EQ("Leaf Mid Base", linear(leaf));
    EXPECT_FALSE(in_isa(leaf, "Extra"));
    // The reverse index knows both subclasses of Base.
    SV **rev = Tarq_hv_fetch(TQ_isarev, "Base", 4, 0);
    ASSERT_TRUE(rev && SvTYPE(*rev) == SVt_PVHV);
    EXPECT_TRUE(Tarq_hv_exists((HV *)*rev, "Mid", 3));
    EXPECT_TRUE(Tarq_hv_exists((HV *)*rev, "Leaf", 4));

    // Saved right before the change, since the inherit calls above may already have moved these
    // counters.
    const U32 leafgen = HvMROMETA(leaf)->cache_gen;
    const U32 basepkg = HvMROMETA(base)->pkg_gen;
    const U32 subgen = TQ_sub_generation;
    inherit("Base", {"Extra"});
    EXPECT_EQ(nullptr, HvMROMETA(leaf)->isa);
    EXPECT_EQ(nullptr, HvMROMETA(leaf)->mro_linear_current);
    EXPECT_GT(HvMROMETA(leaf)->cache_gen, leafgen);
    EXPECT_GT(HvMROMETA(base)->pkg_gen, basepkg);
    EXPECT_EQ(subgen, TQ_sub_generation);
    EXPECT_EQ("Leaf Mid Base Extra", linear(leaf));
    EXPECT_TRUE(in_isa(leaf, "Extra"));
    // Extra's reverse entry got Base and Base's subclasses.
    rev = Tarq_hv_fetch(TQ_isarev, "Extra", 5, 0);
    ASSERT_TRUE(rev && SvTYPE(*rev) == SVt_PVHV);
    for (const char *c : {"Base", "Mid", "Leaf"})
        EXPECT_TRUE(Tarq_hv_exists((HV *)*rev, c, (I32)strlen(c))) << c;

    // A changed @ISA of UNIVERSAL moves the global generation instead.
    stash("UNIVERSAL");
    inherit("UNIVERSAL", {"Extra"});
    // Still measured from the value saved before Base changed: that change left the counter alone,
    // so the difference of one belongs to UNIVERSAL.
    EXPECT_EQ(subgen + 1, TQ_sub_generation);
}

TEST_F(Mro, MethodChangeGenerations)
{
    HV *base = stash("Base");
    HV *kid = stash("Kid");
    HV *uni = stash("UNIVERSAL");
    HV *up = stash("Above");
    inherit("Kid", {"Base"});
    inherit("UNIVERSAL", {"Above"});
    // Taken after both inherit calls, because changing @ISA moves counters too and would blur the
    // exact +1 checks below.
    const U32 subgen = TQ_sub_generation;
    const U32 basegen = HvMROMETA(base)->cache_gen, kidgen = HvMROMETA(kid)->cache_gen;
    const U32 basepkg = HvMROMETA(base)->pkg_gen;

    ASSERT_EQ(0, tq_catch([base] { Tarq_mro_method_changed_in(base); }));
    // The changed class itself moves pkg_gen and keeps its cache_gen. The cache_gen bump goes to
    // the subclass Kid, whose cached lookups may have come from Base.
    EXPECT_EQ(basegen, HvMROMETA(base)->cache_gen);
    EXPECT_EQ(basepkg + 1, HvMROMETA(base)->pkg_gen);
    EXPECT_EQ(kidgen + 1, HvMROMETA(kid)->cache_gen);
    EXPECT_EQ(subgen, TQ_sub_generation);

    // UNIVERSAL and its ancestors bump only the global counter.
    for (HV *h : {uni, up}) {
        const U32 before = TQ_sub_generation;
        const U32 kidnow = HvMROMETA(kid)->cache_gen;
        ASSERT_EQ(0, tq_catch([h] { Tarq_mro_method_changed_in(h); }));
        EXPECT_EQ(before + 1, TQ_sub_generation);
        EXPECT_EQ(kidnow, HvMROMETA(kid)->cache_gen);
    }
}

// Resolver that yields the one-element list "fake" whatever the parents are, so its output can't
// be mistaken for the depth-first one. The first call stores the list as private data under the
// stash's current algorithm; later calls find it there and return it without building another.
AV *fake_resolve(HV *stash, U32)
{
    struct mro_meta *meta = HvMROMETA(stash);
    const struct mro_alg *which = meta->mro_which;
    SV *data = Tarq_mro_get_private_data(meta, which);
    if (data)
        return (AV *)data;
    AV *av = Tarq_newAV();
    Tarq_av_push(av, Tarq_newSVpv("fake", 0));
    return (AV *)Tarq_mro_set_private_data(meta, which, (SV *)av);
}

TEST_F(Mro, RegistryAndSwitchingAlgorithms)
{
    // Static, so the struct whose address is passed to the registry outlives this function.
    static const struct mro_alg fake = {fake_resolve, "fake", 4, 0, 0};
    HV *cls = stash("Cls");
    stash("Par");
    inherit("Cls", {"Par"});
    std::string err;
    // A new stash starts with the built-in algorithm; register it by name.
    ASSERT_EQ(0, tq_catch([cls] { Tarq_mro_register(HvMROMETA(cls)->mro_which); }));
    // Keeps the depth-first list from before the switch. Getting the same pointer back at the end
    // shows that it survived the time spent under the other algorithm.
    AV *dfs = nullptr;
    ASSERT_EQ(0, tq_catch([&] {
                  Tarq_mro_register(&fake);
                  dfs = Tarq_mro_get_linear_isa(cls);
              }));
    EXPECT_EQ("Cls Par", linear(cls));
    ASSERT_EQ(0, tq_catch([cls] {
                  // The algorithm is chosen by name, so it must have been registered first; an
                  // unknown name such as c4 below croaks. The name scalar is mortal and needs no
                  // explicit release.
                  Tarq_mro_set_mro(HvMROMETA(cls), Tarq_sv_2mortal(Tarq_newSVpv("fake", 0)));
              }));
    EXPECT_EQ("fake", linear(cls));
    // Set once lists of more than one algorithm have to be kept side by side.
    ASSERT_NE(nullptr, HvMROMETA(cls)->mro_linear_all);
    ASSERT_EQ(0, tq_catch([cls] {
                  Tarq_mro_set_mro(HvMROMETA(cls), Tarq_sv_2mortal(Tarq_newSVpv("dfs", 0)));
              }));
    AV *again = nullptr;
    ASSERT_EQ(0, tq_catch([&] { again = Tarq_mro_get_linear_isa(cls); }));
    EXPECT_EQ(dfs, again) << "switching back finds the cached list";

    EXPECT_NE(0, tq_catch_stderr(
                     [cls] { Tarq_mro_set_mro(HvMROMETA(cls), Tarq_sv_2mortal(Tarq_newSVpv("c4", 0))); }, &err));
    EXPECT_NE(std::string::npos, err.find("Invalid mro name: 'c4'")) << err;
}

}  // namespace
