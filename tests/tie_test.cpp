// Tied variables: each access of a tied scalar, element or aggregate
// becomes one method call on the tie object, with the key or index.
#include "class_fixture.h"

namespace {

// Log shared by the methods of a test: xs_tie appends to it, and a test empties it by writing 0 to
// its first byte. The expected strings therefore also prove the order of the calls and that no
// extra one happened.
char g_calls[1024];
IV g_size = 3;

// Logs "NAME(args)" and answers: FETCH a string, FETCHSIZE g_size, the
// key methods their own name.
template <const char *Name>
void xs_tie(CV *)
{
    SV **sp = TQ_stack_sp;
    // POPMARK gives the slot below the arguments, so mark[1] is the tie object and the arguments
    // to log start at mark[2]. For a store to element 4, mark[2] is "4" and mark[3] is "v", which
    // logs "STORE(4,v)".
    SV **mark = TQ_stack_base + POPMARK;
    size_t n = strlen(g_calls);
    // snprintf returns the length it wanted to write, so n can pass the end of the log when it is
    // full. Each later write tests n first, because sizeof g_calls - n would otherwise wrap to a
    // huge size.
    n += (size_t)snprintf(g_calls + n, sizeof g_calls - n, "%s(", Name);
    for (SV **p = mark + 2; p <= sp && n < sizeof g_calls; p++)
        n += (size_t)snprintf(g_calls + n, sizeof g_calls - n, "%s%s", p == mark + 2 ? "" : ",",
                              SvOK(*p) ? SvPV_nolen(*p) : "undef");
    if (n < sizeof g_calls)
        snprintf(g_calls + n, sizeof g_calls - n, ")");
    SV *result;
    if (strcmp(Name, "FETCHSIZE") == 0)
        result = Tarq_sv_2mortal(Tarq_newSViv(g_size));
    else if (strcmp(Name, "FIRSTKEY") == 0)
        result = &TQ_sv_undef;
    else
        result = Tarq_sv_2mortal(Tarq_newSVpv(Name, 0));
    // The result takes the object's slot and the stack is cut to it, so a call leaves exactly one
    // value whatever number of arguments came in.
    mark[1] = result;
    TQ_stack_sp = mark + 1;
}

// Named arrays with static storage are needed here, since a string literal cannot be a template
// argument. Each one gives xs_tie an instantiation of its own with its own name to log.
constexpr char kFetch[] = "FETCH", kStore[] = "STORE", kSize[] = "FETCHSIZE", kClear[] = "CLEAR",
               kDelete[] = "DELETE", kExists[] = "EXISTS", kFirst[] = "FIRSTKEY", kNext[] = "NEXTKEY";

class Tie : public ClassTest {
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        g_calls[0] = 0;
        g_size = 3;
        stash("Tied");
        define("Tied::FETCH", xs_tie<kFetch>);
        define("Tied::STORE", xs_tie<kStore>);
        define("Tied::FETCHSIZE", xs_tie<kSize>);
        define("Tied::CLEAR", xs_tie<kClear>);
        define("Tied::DELETE", xs_tie<kDelete>);
        define("Tied::EXISTS", xs_tie<kExists>);
        define("Tied::FIRSTKEY", xs_tie<kFirst>);
        define("Tied::NEXTKEY", xs_tie<kNext>);
        ASSERT_EQ(0, tq_catch([this] {
                      // placeholder
                      obj = Tarq_newRV_noinc(Tarq_newSViv(0));
                      (void)Tarq_sv_bless(obj, Tarq_gv_stashpv("Tied", 0));
                  }));
    }
    void TearDown() override
    {
        EXPECT_EQ(0, tq_catch([this] { SvREFCNT_dec(obj); }));
        ClassTest::TearDown();
    }
    SV *obj = nullptr;
};

TEST_F(Tie, ScalarFetchAndStoreCounts)
{
    SV *sv = nullptr;
    ASSERT_EQ(0, tq_catch([&sv, this] {
                  sv = Tarq_sv_2mortal(Tarq_newSV(0));
                  // Magic 'q' ties the scalar itself. Setting the string changes just the local
                  // value; STORE is called by mg_set. Its return value is dropped, so the scalar
                  // still holds "new" at the end and not "STORE".
                  Tarq_sv_magic(sv, obj, 'q', nullptr, 0);
                  Tarq_mg_get(sv);
                  Tarq_mg_get(sv);
                  Tarq_sv_setpv(sv, "new");
                  Tarq_mg_set(sv);
              }));
    // A scalar's methods get neither key nor index.
    EXPECT_STREQ("FETCH()FETCH()STORE(new)", g_calls);
    EXPECT_STREQ("new", SvPVX(sv));
}

TEST_F(Tie, ElementsCarryTheirKeyOrIndex)
{
    SV *helem = nullptr, *aelem = nullptr;
    ASSERT_EQ(0, tq_catch([&helem, &aelem, this] {
                  helem = Tarq_sv_2mortal(Tarq_newSV(0));
                  Tarq_sv_magic(helem, obj, 'p', "k", 1);
                  aelem = Tarq_sv_2mortal(Tarq_newSV(0));
                  // With a null name the length argument carries the array index, here 4, while
                  // the hash element above passes its key "k" with its length 1.
                  Tarq_sv_magic(aelem, obj, 'p', nullptr, 4);
                  // A hash element is fetched once until assigned again; an
                  // array element every time.
                  Tarq_mg_get(helem);
                  // This second read leaves no trace in the log, which is why one FETCH(k) stands
                  // against two FETCH(4) below.
                  Tarq_mg_get(helem);
                  Tarq_mg_get(aelem);
                  Tarq_mg_get(aelem);
                  Tarq_sv_setpv(aelem, "v");
                  Tarq_mg_set(aelem);
              }));
    EXPECT_STREQ("FETCH(k)FETCH(4)FETCH(4)STORE(4,v)", g_calls);
    EXPECT_STREQ("FETCH", SvPVX(helem));
    g_calls[0] = 0;
    ASSERT_EQ(0, tq_catch([helem] {
                  (void)Tarq_magic_clearpack(helem, Tarq_mg_find(helem, 'p'));
                  (void)Tarq_magic_existspack(helem, Tarq_mg_find(helem, 'p'));
              }));
    EXPECT_STREQ("DELETE(k)EXISTS(k)", g_calls);
    // The answer of EXISTS is written into the element as its value, replacing what was fetched
    // before.
    EXPECT_STREQ("EXISTS", SvPVX(helem));
}

TEST_F(Tie, AggregatesAskForSizeClearAndKeys)
{
    AV *av = nullptr;
    HV *hv = nullptr;
    ASSERT_EQ(0, tq_catch([&av, &hv, this] {
                  av = (AV *)Tarq_sv_2mortal((SV *)Tarq_newAV());
                  Tarq_sv_magic((SV *)av, obj, 'P', nullptr, 0);
                  hv = (HV *)Tarq_sv_2mortal((SV *)Tarq_newSV_type(SVt_PVHV));
                  Tarq_sv_magic((SV *)hv, obj, 'P', nullptr, 0);
              }));
    const struct {
        IV size;
        SSize_t highest;
        bool dies;
    } cases[] = {{3, 2, false}, {0, -1, false}, {-1, 0, true}};
    for (const auto &c : cases) {
        g_size = c.size;
        // 99 matches no expected row, so a call that leaves got alone cannot pass by chance. The
        // size becomes the highest index by subtracting one: 3 gives 2, and an empty array gives
        // -1.
        SSize_t got = 99;
        std::string err;
        stackinfo *const si = TQ_curstackinfo;
        const I32 scope = TQ_scopestack_ix;
        int code = tq_catch_stderr([&got, av] { got = Tarq_mg_size((SV *)av); }, &err);
        // What an eval frame would unwind after the method died.
        while (TQ_curstackinfo != si)
            Tarq_pop_stackinfo();
        EXPECT_EQ(0, tq_catch([scope] {
                      while (TQ_scopestack_ix > scope)
                          Tarq_pop_scope();
                  }));
        if (c.dies) {
            EXPECT_NE(0, code);
            EXPECT_NE(std::string::npos, err.find("FETCHSIZE returned a negative value")) << err;
        } else {
            EXPECT_EQ(c.highest, got) << c.size;
        }
    }
    g_calls[0] = 0;
    SV *key = Tarq_sv_2mortal(Tarq_newSV(0));
    SV *scalar = nullptr;
    // The key starts undefined, which makes nextpack ask for FIRSTKEY; once it holds "a" the same
    // call asks for NEXTKEY(a). FIRSTKEY answers undef, so the hash counts as empty and scalarpack
    // returns the shared false value.
    ASSERT_EQ(0, tq_catch([av, hv, key, &scalar] {
                  Tarq_mg_clear((SV *)av);
                  MAGIC *mg = Tarq_mg_find((SV *)hv, 'P');
                  Tarq_magic_nextpack((SV *)hv, mg, key);
                  Tarq_sv_setpv(key, "a");
                  Tarq_magic_nextpack((SV *)hv, mg, key);
                  // Without a SCALAR method: whether FIRSTKEY finds a key.
                  scalar = Tarq_magic_scalarpack(hv, mg);
              }));
    EXPECT_STREQ("CLEAR()FIRSTKEY()NEXTKEY(a)FIRSTKEY()", g_calls);
    EXPECT_EQ(&TQ_sv_no, scalar);
}

}  // namespace
