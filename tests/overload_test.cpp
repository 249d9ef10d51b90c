// Operator overloading: the per-class table, the fallback rules, the
// derived operations, nomethod, copying before mutation, the lexical
// switch-off and destructors found through the table.
#include "class_fixture.h"

namespace {

// What the methods were called with, one "name(arg,arg,swapped)" per call.
char g_log[2048];
// What the comparison methods answer.
IV g_cmp = 0;

// Appends to g_log instead of overwriting it, so successive calls build one string; a test that
// wants a fresh log first sets g_log[0] to 0. The arguments are the slots from mark + 1 up to and
// including sp.
void log_args(const char *tag, SV **mark, SV **sp)
{
    size_t n = strlen(g_log);
    // snprintf returns the length it wanted to write, so after truncation n can pass the buffer
    // size. Later writes therefore test n first, since sizeof g_log - n would wrap around.
    n += (size_t)snprintf(g_log + n, sizeof g_log - n, "%s(", tag);
    for (SV **p = mark + 1; p <= sp && n < sizeof g_log; p++) {
        SV *sv = *p;
        // A reference logs as "obj" whatever it points to, and undef is recognised by its address.
        // A false swapped flag comes out as empty text, which is why expected logs read
        // "add(obj,2,)".
        const char *text = SvROK(sv) ? "obj" : sv == &TQ_sv_undef ? "undef" : SvPOK(sv) ? SvPVX(sv) : nullptr;
        char num[32];
        if (!text) {
            snprintf(num, sizeof num, "%ld", (long)SvIV(sv));
            text = num;
        }
        n += (size_t)snprintf(g_log + n, sizeof g_log - n, "%s%s", p == mark + 1 ? "" : ",", text);
    }
    if (n < sizeof g_log)
        snprintf(g_log + n, sizeof g_log - n, ")");
}

// A method logging its arguments and returning result.
template <const char *Tag>
void xs_method(CV *)
{
    SV **sp = TQ_stack_sp;
    // POPMARK takes this call's mark off the mark stack, so it must run exactly once per call;
    // mark is the slot just below the first argument.
    SV **mark = TQ_stack_base + POPMARK;
    log_args(Tag, mark, sp);
    SV *result;
    // The tag's first letter selects the result, so kLt ("lt") is not treated as a comparison and
    // answers its own name, a true string.
    if (Tag[0] == '<' || Tag[0] == 'c')  // "<=>" and "cmp"
        result = Tarq_sv_2mortal(Tarq_newSViv(g_cmp));
    else
        result = Tarq_sv_2mortal(Tarq_newSVpv(Tag, 0));
    // The result replaces the first argument and the stack pointer stops on it, which returns
    // exactly one value. It is mortal, so nobody has to release it by hand.
    mark[1] = result;
    TQ_stack_sp = mark + 1;
}
// Returns an empty list by dropping the arguments. It only has to exist as code behind "()"
// entries and as the overload::nil placeholder.
void xs_nil(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    TQ_stack_sp = mark;
}
int g_destroyed = 0;
void xs_destroy(CV *)
{
    SV **mark = TQ_stack_base + POPMARK;
    g_destroyed++;
    TQ_stack_sp = mark;
}

// A string literal cannot be a template argument, so the tags are named arrays with static
// storage; each one gives xs_method a separate instantiation.
constexpr char kAdd[] = "add", kSub[] = "subtract", kNcmp[] = "<=>", kScmp[] = "cmp", kStr[] = "str",
               kNomethod[] = "nomethod", kLt[] = "lt", kNeg[] = "neg", kAddAss[] = "addass";

// klass builds a class, object makes an instance of it, and call dispatches one operation and
// turns the outcome into text that a test can compare. What the methods received is read from
// g_log.
class Overload : public ClassTest {
protected:
    void SetUp() override
    {
        // The logging globals outlive a single test, so they are reset here; otherwise an earlier
        // test's calls would show up in the next log.
        ClassTest::SetUp();
        g_log[0] = 0;
        g_cmp = 0;
        g_destroyed = 0;
    }
    // A class with the given methods (key, function) and, unless fallback
    // is NULL, the "()" entry whose scalar is the fallback ("undef", "0",
    // "1").
    HV *klass(const char *name, const char *fallback, std::vector<std::pair<const char *, XSUB>> methods)
    {
        HV *st = stash(name);
        if (fallback) {
            // The define has to come before the lookup below, which passes 0 rather than GV_ADD
            // and expects the glob to exist already.
            std::string key = std::string(name) + "::()";
            define(key.c_str(), xs_nil);
            const char *k = key.c_str();
            EXPECT_EQ(0, tq_catch([k, fallback] {
                          GV *gv = Tarq_gv_fetchpv(k, 0, SVt_PV);
                          SV *sv = GvSVn(gv);
                          // For "undef" the scalar is left untouched and so stays undefined; "0"
                          // and "1" are stored as integers.
                          if (strcmp(fallback, "undef") != 0)
                              Tarq_sv_setiv(sv, atoi(fallback));
                      }));
        }
        for (auto &m : methods)
            define((std::string(name) + "::" + m.first).c_str(), m.second);
        return st;
    }
    // A mortal reference to a new object of the class holding value.
    SV *object(HV *st, IV value)
    {
        SV *ref = nullptr;
        EXPECT_EQ(0, tq_catch([&ref, st, value] {
                      // Blesses by hand: the value is upgraded to a type that has room for a stash
                      // before the stash is set, and the object takes its own reference count on
                      // that stash.
                      SV *obj = Tarq_newSViv(value);
                      Tarq_sv_upgrade(obj, SVt_PVMG);
                      SvOBJECT_on(obj);
                      SvSTASH_set(obj, (HV *)SvREFCNT_inc((SV *)st));
                      TQ_sv_objcount++;
                      // Only a result of 1 marks the object for dispatch, so the methods that make
                      // a class overloaded must be defined before its first object is made. The
                      // flag goes on the referent, not on the reference.
                      if (Tarq_Gv_AMupdate(st, false) == 1)
                          SvFLAGS(obj) |= SVf_OVERLOAD;
                      // The reference takes over the object's only count, so the object goes away
                      // when the mortal reference is freed, unless a test holds another count.
                      ref = Tarq_sv_2mortal(Tarq_newRV_noinc(obj));
                  }));
        return ref;
    }
    // The result of a dispatch: "ordinary" for NULL, "died: message", or
    // the result's text.
    std::string call(SV *l, SV *r, int method, int flags)
    {
        SV *res = nullptr;
        std::string err;
        // A nonzero return means the dispatch died, and the captured message becomes the result.
        if (tq_catch_stderr([&res, l, r, method, flags] { res = Tarq_amagic_call(l, r, method, flags); }, &err))
            return "died: " + err;
        if (!res)
            return "ordinary";
        // The shared yes and no values are matched by address before any text is read. That keeps
        // a derived comparison ("yes") apart from a method's own integer 1 ("1").
        if (res == &TQ_sv_yes)
            return "yes";
        if (res == &TQ_sv_no)
            return "no";
        // This tests identity, not equality: "left" means the dispatch handed back the very
        // operand it was given.
        if (res == l)
            return "left";
        return SvPOK(res) ? SvPVX(res) : std::to_string((long)SvIV(res));
    }
    static SV *num(IV v) { return Tarq_sv_2mortal(Tarq_newSViv(v)); }
};

TEST_F(Overload, FallbackDecidesMissingOperations)
{
    const struct {
        const char *fallback;
        const char *subtract;
    } cases[] = {
        {"undef",
         "died: Operation \"-\": no method found,\n\tleft argument in overloaded package C,\n\tright argument has no "
         "overloaded magic"},
        {"0", "died: Operation \"-\": no method found"},
        {"1", "ordinary"},
    };
    int n = 0;
    for (const auto &c : cases) {
        std::string name = "C";
        // The first pass keeps the plain name and later ones become C2 and C3, so each fallback
        // gets its own class. The first expected message names package C.
        if (n++)
            name += std::to_string(n);
        HV *st = klass(name.c_str(), c.fallback, {{"(+", xs_method<kAdd>}});
        SV *a = object(st, 1);
        EXPECT_EQ("add", call(a, num(2), add_amg, 0)) << c.fallback;
        std::string got = call(a, num(2), subtr_amg, 0);
        // Only the start of the text is compared: find must return 0, and whatever follows the
        // expected prefix is ignored.
        EXPECT_EQ(0u, got.find(c.subtract)) << c.fallback << ": " << got;
    }
    // One entry per class, all from the additions: the three subtractions did not call the +
    // method under any fallback.
    EXPECT_STREQ("add(obj,2,)add(obj,2,)add(obj,2,)", g_log);

    // A class without the "()" entry overloads nothing: its objects are
    // not marked for dispatch.
    HV *plain = klass("Plain", nullptr, {{"(+", xs_method<kAdd>}});
    EXPECT_FALSE(SvAMAGIC(object(plain, 1)));
}

TEST_F(Overload, RightOperandAndSwappedArguments)
{
    HV *st = klass("R", "undef", {{"(-", xs_method<kSub>}});
    SV *obj = object(st, 5);
    // The object is the right operand of 7 - obj, yet the method receives it first; the 1 in the
    // log tells it that the operands were swapped.
    EXPECT_EQ("subtract", call(num(7), obj, subtr_amg, 0));
    EXPECT_STREQ("subtract(obj,7,1)", g_log);
    // The no-method message names both sides.
    std::string got = call(num(7), obj, add_amg, 0);
    EXPECT_NE(std::string::npos,
              got.find("Operation \"+\": no method found,\n\tleft argument has no overloaded magic,\n\tright "
                       "argument in overloaded package R"))
        << got;
}

TEST_F(Overload, ComparisonsComeFromTheThreeWayOperators)
{
    HV *st = klass("Cmp", "undef", {{"(<=>", xs_method<kNcmp>}});
    SV *a = object(st, 1);
    // The derived operations compare the answer of <=> with zero: -1 makes lt true and ge false.
    // ncmp calls the method directly, so its integer comes back unchanged.
    const struct {
        int method;
        IV cmp;
        const char *result;
    } cases[] = {
        {lt_amg, -1, "yes"}, {lt_amg, 0, "no"},  {le_amg, 0, "yes"}, {gt_amg, 1, "yes"},
        {ge_amg, -1, "no"},  {eq_amg, 0, "yes"}, {ne_amg, 0, "no"},  {ncmp_amg, 1, "1"},
    };
    for (const auto &c : cases) {
        g_cmp = c.cmp;
        EXPECT_EQ(c.result, call(a, num(3), c.method, 0)) << c.method << " with " << c.cmp;
    }
    // String comparisons need cmp, which this class lacks.
    EXPECT_EQ(0u, call(a, num(3), slt_amg, 0).find("died: Operation \"lt\": no method found"));

    HV *s = klass("Scmp", "undef", {{"(cmp", xs_method<kScmp>}});
    g_cmp = -1;
    EXPECT_EQ("yes", call(object(s, 1), num(3), slt_amg, 0));
    EXPECT_EQ("no", call(object(s, 1), num(3), seq_amg, 0));
}

TEST_F(Overload, ConversionsStandInForEachOther)
{
    HV *st = klass("Str", "undef", {{"(\"\"", xs_method<kStr>}});
    SV *a = object(st, 1);
    // The one string method also serves bool and numeric conversion, and "not" negates the truth
    // of "str". Array dereference returns the operand itself, while int and regexp leave the work
    // to the ordinary code.
    const struct {
        int method;
        const char *result;
    } cases[] = {
        {string_amg, "str"}, {bool__amg, "str"}, {numer_amg, "str"}, {not_amg, "no"},
        {to_av_amg, "left"}, {int_amg, "ordinary"}, {regexp_amg, "ordinary"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, call(a, &TQ_sv_undef, c.method, OVL_UNARY | OVL_NO_RIGHT)) << c.method;
    // Concatenation and repetition fall back to the string conversion.
    EXPECT_EQ("ordinary", call(a, num(3), concat_amg, 0));
    EXPECT_EQ("ordinary", call(a, num(3), repeat_amg, 0));
}

TEST_F(Overload, IncrementThroughAdditionCopiesASharedObject)
{
    HV *st = klass("Inc", "undef", {{"(+", xs_method<kAdd>}});
    // Without a copy constructor a shared plain object is copied by value.
    SV *a = object(st, 1);
    SV *referent = SvRV(a);
    // With a count of 2 the object may not be changed in place, which is what sends the increment
    // through the copying step. The matching decrement follows the checks.
    SvREFCNT_inc(referent);  // shared with someone else
    EXPECT_EQ("left", call(a, &TQ_sv_undef, inc_amg, OVL_UNARY | OVL_NO_RIGHT));
    EXPECT_STREQ("add(obj,1,undef)", g_log);
    // The result of + was stored back into the operand.
    EXPECT_TRUE(SvPOK(a));
    EXPECT_STREQ("add", SvPVX(a));
    SvREFCNT_dec(referent);

    // With the assignment variant, that one is called.
    g_log[0] = 0;
    HV *st2 = klass("Inc2", "undef", {{"(+=", xs_method<kAddAss>}});
    SV *b = object(st2, 1);
    // Here the method's own result is returned, not the operand as in the + case above.
    EXPECT_EQ("addass", call(b, &TQ_sv_undef, inc_amg, OVL_UNARY | OVL_NO_RIGHT));
    EXPECT_STREQ("addass(obj,1,undef)", g_log);
}

TEST_F(Overload, NomethodGetsTheOperationName)
{
    HV *st = klass("Nm", "undef", {{"(nomethod", xs_method<kNomethod>}});
    SV *a = object(st, 1);
    // The fourth argument is the operator's name. OVL_ASSIGN turns it into "+=" and makes the
    // swapped argument undef.
    EXPECT_EQ("nomethod", call(a, num(2), add_amg, OVL_ASSIGN));
    EXPECT_STREQ("nomethod(obj,2,undef,+=)", g_log);
    g_log[0] = 0;
    EXPECT_EQ("nomethod", call(num(2), a, mult_amg, 0));
    EXPECT_STREQ("nomethod(obj,2,1,*)", g_log);
}

TEST_F(Overload, AbsAndNegFromComparisonAndSubtraction)
{
    HV *st = klass("Abs", "undef", {{"(<", xs_method<kLt>}, {"(-", xs_method<kSub>}});
    SV *a = object(st, 1);
    // "(<" answers its tag, a true string: the object is "negative".
    EXPECT_EQ("subtract", call(a, &TQ_sv_undef, abs_amg, OVL_UNARY | OVL_NO_RIGHT));
    // First obj < 0 is asked, then 0 - obj is computed as a subtraction with swapped operands.
    EXPECT_STREQ("lt(obj,0,)subtract(obj,0,1)", g_log);
    g_log[0] = 0;
    EXPECT_EQ("subtract", call(a, &TQ_sv_undef, neg_amg, OVL_UNARY | OVL_NO_RIGHT));
    EXPECT_STREQ("subtract(obj,0,1)", g_log);

    HV *nst = klass("Abs2", "undef", {{"(<=>", xs_method<kNcmp>}, {"(neg", xs_method<kNeg>}});
    SV *b = object(nst, 1);
    // With 1 the object is not below zero, so abs returns the operand; with -1 it calls neg.
    g_cmp = 1;
    EXPECT_EQ("left", call(b, &TQ_sv_undef, abs_amg, OVL_UNARY | OVL_NO_RIGHT));
    g_cmp = -1;
    EXPECT_EQ("neg", call(b, &TQ_sv_undef, abs_amg, OVL_UNARY | OVL_NO_RIGHT));
}

TEST_F(Overload, LexicalSwitchOff)
{
    HV *st = klass("Off", "undef", {{"(+", xs_method<kAdd>}});
    SV *a = object(st, 1);
    // Bits count from the lowest bit of the first byte, so 0x40 in byte 3 is bit 3 * 8 + 6 = 30.
    // The length is given separately because the masks contain null bytes.
    const struct {
        const char *mask;  // NULL: the hint without a value
        size_t len;
        const char *result;
    } cases[] = {
        {nullptr, 0, "ordinary"},
        {"\0\0\0\x40", 4, "ordinary"},  // bit 30: addition
        {"\0\0\0\x80", 4, "add"},       // bit 31 only
        {"\0\0", 2, "add"},             // too short to reach bit 30
    };
    for (const auto &c : cases) {
        refcounted_he *chain = nullptr;
        ASSERT_EQ(0, tq_catch([&chain, &c] {
                      SV *key = Tarq_sv_2mortal(Tarq_newSVpv("overloading", 0));
                      SV *val = c.mask ? Tarq_sv_2mortal(Tarq_newSVpvn(c.mask, c.len)) : &TQ_sv_undef;
                      chain = Tarq_refcounted_he_new(nullptr, key, val);
                  }));
        cop.hints = 0x01000000;
        cop.hints_hash = chain;
        EXPECT_EQ(c.result, call(a, num(2), add_amg, 0)) << c.len;
        // The hints are cleared before the chain is freed, so cop is not left pointing at released
        // memory for the next pass.
        cop.hints = 0;
        cop.hints_hash = nullptr;
        Tarq_refcounted_he_free(chain);
    }
}

TEST_F(Overload, TablesAreRebuiltAfterChangesAndRunDestructors)
{
    HV *st = klass("T", "undef", {{"(-", xs_method<kSub>}});
    SV *a = object(st, 1);
    // The failing call comes first, to show that a table without + is in use before the method is
    // added.
    EXPECT_EQ(0u, call(a, num(2), add_amg, 0).find("died:"));
    // A method defined later is seen without rebuilding by hand.
    define("T::(+", xs_method<kAdd>);
    EXPECT_EQ("add", call(a, num(2), add_amg, 0));

    // The destructor is the table's last entry, also for classes that
    // overload nothing.
    HV *d = klass("D", nullptr, {{"DESTROY", xs_destroy}});
    CV *handler = nullptr;
    ASSERT_EQ(0, tq_catch([&handler, d] { handler = Tarq_gv_handler(d, DESTROY_amg); }));
    ASSERT_NE(nullptr, handler);
    SV *obj = object(d, 1);
    // obj is the mortal reference, not the object. The extra count carries it through
    // Tarq_free_tmps, and the later decrement frees the reference and with it the object. Mortals
    // made earlier, such as a, must not be used after that call.
    SvREFCNT_inc(obj);
    ASSERT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
    EXPECT_EQ(0, g_destroyed);
    ASSERT_EQ(0, tq_catch([obj] { SvREFCNT_dec(obj); }));
    EXPECT_EQ(1, g_destroyed);
    // Starts out non-null, so the null found afterwards must come from the lookup itself.
    CV *none = handler;
    HV *e = stash("E");
    ASSERT_EQ(0, tq_catch([&none, e] { none = Tarq_gv_handler(e, DESTROY_amg); }));
    EXPECT_EQ(nullptr, none);
}

TEST_F(Overload, MethodsGivenByName)
{
    // The overload module's nil placeholder: the glob's scalar names the
    // method to resolve in the class.
    HV *st = klass("ByName", "undef", {{"realadd", xs_method<kAdd>}});
    CV *nil = define("overload::nil", xs_nil);
    ASSERT_EQ(0, tq_catch([nil] {
                  GV *gv = Tarq_gv_fetchpv("ByName::(+", GV_ADD, SVt_PVCV);
                  // Both globs share one placeholder CV, and each slot holds its own count on it.
                  GvCV(gv) = (CV *)SvREFCNT_inc((SV *)nil);
                  Tarq_sv_setpv(GvSVn(gv), "realadd");
                  GV *bad = Tarq_gv_fetchpv("ByName::(-", GV_ADD, SVt_PVCV);
                  GvCV(bad) = (CV *)SvREFCNT_inc((SV *)nil);
                  Tarq_sv_setpv(GvSVn(bad), "nowhere");
                  // The slots were filled directly, not through define, so the change has to be
                  // announced or a cached table could still be used.
                  Tarq_mro_method_changed_in(GvSTASH(gv));
              }));
    std::string err;
    // With false an unresolvable name dies; with true, below, the same failure is reported as -1.
    EXPECT_NE(0, tq_catch_stderr([st] { (void)Tarq_Gv_AMupdate(st, false); }, &err));
    EXPECT_NE(std::string::npos,
              err.find("Can't resolve method \"nowhere\" overloading \"-\" in package \"ByName\""))
        << err;
    int r = 0;
    ASSERT_EQ(0, tq_catch([&r, st] { r = Tarq_Gv_AMupdate(st, true); }));
    EXPECT_EQ(-1, r);
    ASSERT_EQ(0, tq_catch([] {
                  GV *bad = Tarq_gv_fetchpv("ByName::(-", 0, SVt_PVCV);
                  Tarq_sv_setpv(GvSVn(bad), "realadd");
                  Tarq_mro_method_changed_in(GvSTASH(bad));
              }));
    // The object is made only now because object builds the table and expects that to succeed.
    // Subtraction answers "add", since "(-" now names realadd.
    EXPECT_EQ("add", call(object(st, 1), num(2), subtr_amg, 0));
}

}  // namespace
