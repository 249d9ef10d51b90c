// Version objects (parsing, the grammar's refusals, the output forms and
// the comparison) and the built-in UNIVERSAL functions that use them.
#include "class_fixture.h"

namespace {

// Fixture for version objects. Such an object is a reference to a hash: its "version" entry refers
// to an array of integers, and entries such as "original", "qv", "alpha" and "vinf" stand beside
// it. parse makes an object, and components, entry and form turn its parts into text, so that the
// tables can compare strings.
class Versions : public ClassTest {
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        saved_dowarn = TQ_dowarn;
    }
    void TearDown() override
    {
        // Puts back what a test set. This also covers a test that an ASSERT leaves early, so a
        // test may change TQ_dowarn without restoring it.
        TQ_dowarn = saved_dowarn;
        ClassTest::TearDown();
    }
    // A mortal version object parsed from text (qv as given), or NULL when
    // parsing died (the message in *err).
    SV *parse(const char *text, bool qv = false, std::string *err = nullptr)
    {
        SV *sv = nullptr;
        std::string e;
        int code = tq_catch_stderr(
            [&sv, text, qv] {
                // The value is made mortal before it is parsed. If Tarq_upg_version dies, the
                // value is still on the temporaries stack and is freed with the others.
                sv = Tarq_sv_2mortal(Tarq_newSVpv(text, 0));
                (void)Tarq_upg_version(sv, qv);
            },
            &e);
        // The text is handed over on success as well, because a parse that succeeds may have
        // written warnings that the test wants to see.
        if (err)
            *err = e;
        return code ? nullptr : sv;
    }
    // ver must be a reference to a hash; nothing is checked here, so a null result of parse must
    // be caught before this is called.
    static HV *hash(SV *ver) { return (HV *)SvRV(ver); }
    static std::string components(SV *ver)
    {
        // The 7 is the length of "version", and the final 0 asks for no new entry. The result is
        // used unchecked, so the object must have its components.
        SV **svp = Tarq_hv_fetch(hash(ver), "version", 7, 0);
        AV *av = (AV *)SvRV(*svp);
        std::string out;
        // AvFILLp is the last index, not the count, hence the <=. Components 1, 230 and 100 come
        // out as "1,230,100".
        for (SSize_t i = 0; i <= AvFILLp(av); i++)
            out += (i ? "," : "") + std::to_string((long)SvIV(AvARRAY(av)[i]));
        return out;
    }
    static std::string entry(SV *ver, const char *key)
    {
        SV **svp = Tarq_hv_fetch(hash(ver), key, (I32)strlen(key), 0);
        // A missing entry reads as "-", which keeps it apart from an entry that holds 0 or an
        // empty string.
        if (!svp)
            return "-";
        return SvPOK(*svp) ? SvPVX(*svp) : std::to_string((long)SvIV(*svp));
    }
    // A form of a version ("numify", "normal", "stringify") as text.
    std::string form(SV *(*fn)(SV *), SV *ver)
    {
        std::string out;
        // out lives outside the jump frame and is captured by reference, so a croak in fn skips no
        // destructor. The value fn returns belongs to the caller and is released here once its
        // text is copied.
        EXPECT_EQ(0, tq_catch([&out, fn, ver] {
                      SV *s = fn(ver);
                      out = SvPOK(s) ? SvPVX(s) : "<undef>";
                      SvREFCNT_dec(s);
                  }));
        return out;
    }
    U8 saved_dowarn = 0;
};

TEST_F(Versions, ParsingTable)
{
    const struct {
        const char *text;
        bool qv;
        // A dotted version keeps its numbers and is filled up to three parts: "v1.2" gives 1,2,0.
        // A decimal one has its fraction cut into groups of three digits, padded on the right:
        // "1.2345" gives 234 and 500. An underscore does not split the digits: "1.02_03" is read
        // as 0203, giving 020 and 300, so 20 and 300.
        const char *components;
        // The text is mostly kept as written, but qv puts a "v" before "1.2", "undef" becomes "0"
        // and leading spaces are dropped.
        const char *original;
        const char *is_qv;
        const char *alpha;
    } cases[] = {
        {"1.2.3", false, "1,2,3", "1.2.3", "1", "-"},
        {"v1.2", false, "1,2,0", "v1.2", "1", "-"},
        {"1.2", true, "1,2,0", "v1.2", "1", "-"},
        {"1.23", false, "1,230", "1.23", "-", "-"},
        {"1.2345", false, "1,234,500", "1.2345", "-", "-"},
        {"1.23_01", false, "1,230,100", "1.23_01", "-", "1"},
        {"1.02_03", false, "1,20,300", "1.02_03", "-", "1"},
        {"undef", false, "0", "0", "-", "-"},
        {"1.", false, "1,0", "1.", "-", "-"},
        {".5", false, "0,500", ".5", "-", "-"},
        {"  7", false, "7", "7", "-", "-"},
        {"v1.2_3", false, "1,2,3", "v1.2_3", "1", "1"},
    };
    for (const auto &c : cases) {
        SV *v = parse(c.text, c.qv);
        ASSERT_NE(nullptr, v) << c.text;
        EXPECT_EQ(c.components, components(v)) << c.text;
        EXPECT_EQ(c.original, entry(v, "original")) << c.text;
        EXPECT_EQ(c.is_qv, entry(v, "qv")) << c.text;
        EXPECT_EQ(c.alpha, entry(v, "alpha")) << c.text;
        // Parsing also blesses the hash into the package "version".
        EXPECT_STREQ("version", HvNAME_get(SvSTASH(SvRV(v)))) << c.text;
    }
}

TEST_F(Versions, NumbersBecomeTheirShortestText)
{
    const struct {
        // A number has no trailing zero to keep, so 1.10 reads as "1.1". 0.000001 is written out
        // without an exponent, and its six decimals form the groups 000 and 001.
        NV nv;
        const char *original;
        const char *components;
    } cases[] = {
        {1.10, "1.1", "1,100"},
        {2.0, "2", "2"},
        {0.000001, "0.000001", "0,0,1"},
        // Wider than any fixed small buffer: every digit is kept.
        {1e300, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SV *v = nullptr;
        ASSERT_EQ(0, tq_catch([&v, &c] {
                      v = Tarq_sv_2mortal(Tarq_newSVnv(c.nv));
                      (void)Tarq_upg_version(v, false);
                  }))
            << c.nv;
        // A null original marks the row that overflows, which has other entries to check.
        if (c.original) {
            EXPECT_EQ(c.original, entry(v, "original"));
            EXPECT_EQ(c.components, components(v));
        } else {
            // All 301 digits are read: the integer overflows.
            EXPECT_EQ("1", entry(v, "vinf"));
            EXPECT_EQ(std::to_string((long)I32_MAX), components(v));
        }
    }
}

TEST_F(Versions, StrictGrammarRefusals)
{
    // These are refusals of the strict grammar only in part of the rows: "1.2.3", "v1.2", ".5" and
    // "1." are all accepted by the lax parse in ParsingTable.
    const struct {
        const char *text;
        const char *message;  // NULL: accepted
    } cases[] = {
        {"1.2.3", "dotted-decimal versions must begin with 'v'"},
        {"v1.2", "dotted-decimal versions require at least three parts"},
        {"v1.2345.6", "maximum 3 digits between decimals"},
        {"1.2_3", "no underscores"},
        {"1._2", "fractional part required"},
        {".5", "0 before decimal required"},
        {"01.2", "no leading zeros"},
        {"1.", "fractional part required"},
        {"", "version required"},
        {"x", "non-numeric data"},
        {"v1.2.3", nullptr},
        {"1.23", nullptr},
        {"12345.6", nullptr},
    };
    for (const auto &c : cases) {
        const char *err = nullptr;
        // The scan does not die. It sets err and returns the start of the text on a refusal, and
        // returns the end of what it read on success. The null arguments are results this test
        // does not ask for.
        const char *end = Tarq_prescan_version(c.text, true, &err, nullptr, nullptr, nullptr, nullptr);
        if (c.message) {
            ASSERT_NE(nullptr, err) << c.text;
            EXPECT_EQ(std::string("Invalid version format (") + c.message + ")", err) << c.text;
            // Both sides are char pointers, so this compares addresses, not text.
            EXPECT_EQ(c.text, end);
        } else {
            EXPECT_EQ(nullptr, err) << c.text << ": " << err;
            EXPECT_EQ('\0', *end) << c.text;
        }
    }
    // Lax refusals die with the message.
    const struct {
        const char *text;
        const char *message;
    } lax[] = {
        {"1_2", "alpha without decimal"}, {"1.2__3", "misplaced underscore"}, {"1.2_3_4", "multiple underscores"},
        {"1.2_3.4", "underscores before decimal"}, {"abc", "non-numeric data"}, {"v", "at least three parts"},
    };
    for (const auto &c : lax) {
        std::string err;
        EXPECT_EQ(nullptr, parse(c.text, false, &err)) << c.text;
        EXPECT_NE(std::string::npos, err.find(c.message)) << c.text << ": " << err;
    }
}

TEST_F(Versions, OutputFormsAndComparison)
{
    const struct {
        const char *text;
        // numify pads each part after the first to three digits, so 1,2,3 gives 1.002003. normal
        // writes a "v" and at least three parts, except that an alpha version has "_" before its
        // last part. stringify returns the original text.
        const char *numify, *normal, *stringify;
    } forms[] = {
        {"v1.2.3", "1.002003", "v1.2.3", "v1.2.3"},
        {"1.23", "1.230", "v1.230.0", "1.23"},
        {"1", "1.000", "v1.0.0", "1"},
        {"1.23_01", "1.230_100", "v1.230_100", "1.23_01"},
    };
    for (const auto &c : forms) {
        SV *v = parse(c.text);
        ASSERT_NE(nullptr, v) << c.text;
        EXPECT_EQ(c.numify, form(Tarq_vnumify, v)) << c.text;
        EXPECT_EQ(c.normal, form(Tarq_vnormal, v)) << c.text;
        EXPECT_EQ(c.stringify, form(Tarq_vstringify, v)) << c.text;
    }
    const struct {
        const char *left, *right;
        // The components decide: "1.2" is 1,200 and so is above v1.2.0, which is 1,2,0. Missing
        // parts count as 0, so "1.2" equals "1.2000" (1,200,0). When the parts are equal, an alpha
        // version comes first: 1.23_01 is below 1.230100.
        int cmp;
    } cmps[] = {
        {"1.2", "v1.2.0", 1},      {"1.2", "1.200", 0},         {"1.2", "1.2000", 0},
        {"v1.2.0", "v1.2.0.0", 0}, {"1.23_01", "1.230100", -1}, {"v1.2.3", "v1.2.4", -1},
        {"v1.10.0", "v1.9.0", 1},  {"v1.2.0.1", "v1.2", 1},     {"1.230100", "1.23_01", 1},
    };
    for (const auto &c : cmps) {
        SV *l = parse(c.left), *r = parse(c.right);
        ASSERT_TRUE(l && r) << c.left << " " << c.right;
        // 2 is no result of a comparison, so a value left unset cannot pass.
        int got = 2;
        ASSERT_EQ(0, tq_catch([&got, l, r] { got = Tarq_vcmp(l, r); }));
        EXPECT_EQ(c.cmp, got) << c.left << " vs " << c.right;
    }
    // Anything but a version object is refused.
    std::string err;
    SV *plain = Tarq_sv_2mortal(Tarq_newSVpv("1.2", 0));
    // Tarq_vcmp does not parse its operands, while the built-in version::vcmp accepts a plain
    // string on the right.
    EXPECT_NE(0, tq_catch_stderr([plain] { (void)Tarq_vcmp(plain, plain); }, &err));
    EXPECT_NE(std::string::npos, err.find("Invalid version object"));
}

TEST_F(Versions, OverflowAndTrailingText)
{
    TQ_dowarn = WARN_FLAG_ON;
    std::string err;
    SV *big = parse("v1.99999999999999999999999.3", false, &err);
    ASSERT_NE(nullptr, big);
    EXPECT_NE(std::string::npos, err.find("Integer overflow in version")) << err;
    // After an overflow the original text is replaced, and "vinf" marks the object.
    EXPECT_EQ("v.Inf", entry(big, "original"));
    EXPECT_EQ("1", entry(big, "vinf"));
    // The part that overflowed is held at I32_MAX. The part after it is 0, not the 3 of the text.
    EXPECT_EQ("1," + std::to_string((long)I32_MAX) + ",0", components(big));

    // Reading stops at the space. What follows costs only a warning, and the object is made from
    // "1.2", that is 1,200.
    SV *trail = parse("1.2 3", false, &err);
    ASSERT_NE(nullptr, trail);
    EXPECT_EQ("1,200", components(trail));
    EXPECT_NE(std::string::npos, err.find("Version string '1.2 3' contains invalid data; ignoring: ' 3'")) << err;
}

TEST_F(Versions, CopiesAndVersionStrings)
{
    SV *v = parse("1.23_01");
    SV *copy = nullptr;
    ASSERT_EQ(0, tq_catch([&copy, v] { copy = Tarq_sv_2mortal(Tarq_new_version(v)); }));
    // The two references must lead to different hashes, so that a change to the copy cannot reach
    // the source.
    EXPECT_NE(SvRV(v), SvRV(copy));
    EXPECT_EQ("1,230,100", components(copy));
    EXPECT_EQ("1", entry(copy, "alpha"));
    EXPECT_EQ("1.23_01", entry(copy, "original"));

    // A version string's source text, with a "v" put in front of digits.
    SV *vstr = nullptr;
    ASSERT_EQ(0, tq_catch([&vstr] {
                  // The string itself holds the bytes 1, 2 and 3. Its magic of type 'V' carries
                  // the source text and its length, 5, and the version is made from that text.
                  SV *src = Tarq_sv_2mortal(Tarq_newSVpvn("\x01\x02\x03", 3));
                  Tarq_sv_magic(src, nullptr, 'V', "1.2.3", 5);
                  vstr = Tarq_sv_2mortal(Tarq_new_version(src));
              }));
    EXPECT_EQ("1,2,3", components(vstr));
    EXPECT_EQ("v1.2.3", entry(vstr, "original"));

    // Something blessed into version that is not one is no source.
    std::string err;
    EXPECT_NE(0, tq_catch_stderr(
                     [] {
                         // The hash is blessed but empty, so the class name alone is not enough to
                         // be copied. newRV_noinc hands the hash's only count to the reference,
                         // and freeing the mortal frees both.
                         SV *fake = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)Tarq_newSV_type(SVt_PVHV)));
                         (void)Tarq_sv_bless(fake, Tarq_gv_stashpv("version", GV_ADD));
                         (void)Tarq_sv_2mortal(Tarq_new_version(fake));
                     },
                     &err));
    EXPECT_NE(std::string::npos, err.find("Invalid version object")) << err;
}

// The built-in functions, called as the language calls them.
class Builtins : public Versions {
protected:
    void SetUp() override
    {
        Versions::SetUp();
        // call looks the functions up by name, so they have to be defined before a test body runs.
        ASSERT_EQ(0, tq_catch([] { Tarq_boot_core_UNIVERSAL(); }));
    }
    // Calls the function with the arguments in scalar context: the result
    // as text ("undef", "yes", "no" for the immortals) or "died: ...".
    std::string call(const char *fn, std::vector<SV *> args)
    {
        std::string out, err;
        int code = tq_catch_stderr(
            [&out, fn, &args] {
                SV **sp = TQ_stack_sp;
                PUSHMARK(sp);
                // Room for all arguments is made before the first push, because PUSHs does not
                // check for it.
                EXTEND(sp, (SSize_t)args.size());
                for (SV *a : args)
                    PUSHs(a);
                PUTBACK;
                I32 n = Tarq_call_sv((SV *)Tarq_get_cv(fn, 0), G_SCALAR);
                // The callee moves the stack pointer and may have caused the stack to be
                // reallocated, so the local copy is read anew.
                sp = TQ_stack_sp;
                // Taking the result off and storing the pointer back leaves the stack level for
                // the next call.
                SV *r = n ? *sp-- : &TQ_sv_undef;
                TQ_stack_sp = sp;
                // The immortals are known by address and must be tested before the text is taken.
                // This is what tells a function returning TQ_sv_yes ("yes") from one returning an
                // ordinary 1 ("1"), as version::is_qv and version::boolean do.
                out = r == &TQ_sv_undef ? "undef"
                      : r == &TQ_sv_yes ? "yes"
                      : r == &TQ_sv_no  ? "no"
                      : SvROK(r)        ? "ref"
                                        : SvPV_nolen(r);
            },
            &err);
        return code ? "died: " + err : out;
    }
    static SV *str(const char *s) { return Tarq_sv_2mortal(Tarq_newSVpv(s, 0)); }
};

TEST_F(Builtins, IsaAndCan)
{
    stash("Base");
    stash("Kid");
    inherit("Kid", {"Base"});
    define("Base::hello");
    SV *aref = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)Tarq_newAV()));
    const struct {
        const char *fn;
        SV *a;
        const char *b;
        // isa answers "undef" when the invocant is undefined or empty, and "no" when it is usable
        // but not of that kind. An unblessed reference is matched by its type, so the array is an
        // "ARRAY".
        const char *result;
    } cases[] = {
        {"UNIVERSAL::isa", aref, "ARRAY", "yes"},
        {"UNIVERSAL::isa", aref, "HASH", "no"},
        {"UNIVERSAL::isa", &TQ_sv_undef, "ARRAY", "undef"},
        {"UNIVERSAL::isa", str(""), "ARRAY", "undef"},
        {"UNIVERSAL::isa", str("Kid"), "Base", "yes"},
        {"UNIVERSAL::isa", str("Kid"), "main::Base", "yes"},
        {"UNIVERSAL::isa", str("Kid"), "UNIVERSAL", "yes"},
        {"UNIVERSAL::isa", str("Base"), "Kid", "no"},
        {"UNIVERSAL::isa", str("Nowhere"), "Nowhere", "no"},
        {"UNIVERSAL::can", str("Kid"), "hello", "ref"},
        {"UNIVERSAL::can", str("Kid"), "nope", "undef"},
        {"UNIVERSAL::can", aref, "hello", "undef"},
        {"UNIVERSAL::DOES", str("Kid"), "Kid", "yes"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, call(c.fn, {c.a, str(c.b)})) << c.fn << " " << c.b;
    // After a push onto @ISA the new parent counts.
    stash("Late");
    // Asked once before the change, so that an answer kept from this call would show up as a wrong
    // one below.
    EXPECT_EQ("no", call("UNIVERSAL::isa", {str("Kid"), str("Late")}));
    inherit("Kid", {"Late"});
    EXPECT_EQ("yes", call("UNIVERSAL::isa", {str("Kid"), str("Late")}));

    // A find result of 0 means that the text begins with the message; whatever follows it is not
    // compared.
    EXPECT_EQ(0u, call("UNIVERSAL::isa", {aref}).find("died: Usage: UNIVERSAL::isa(reference, kind)"));
    EXPECT_EQ(0u, call("UNIVERSAL::can", {}).find("died: Usage: UNIVERSAL::can(object-ref, method)"));
    EXPECT_EQ(0u, call("UNIVERSAL::DOES", {aref}).find("died: Usage: invocant->DOES(kind)"));
}

TEST_F(Builtins, VersionMethod)
{
    stash("Foo");
    // The version is stored as a number, so 1.10 shows as "1.1" in the results, with the
    // components 1,100.
    ASSERT_EQ(0, tq_catch([] { Tarq_sv_setnv(GvSVn(Tarq_gv_fetchpv("Foo::VERSION", GV_ADD, SVt_PV)), 1.10); }));
    stash("Bare");
    const struct {
        std::vector<SV *> args;
        // A failed check writes both versions in the style of the one required: "2" gives the
        // decimal "1.1", while "v1.200.0" turns the same version into "v1.100.0". 1.05 passes
        // because 1,50 is below 1,100.
        const char *result;
    } cases[] = {
        {{str("Foo")}, "1.1"},
        {{str("Foo"), str("1.05")}, "1.1"},
        {{str("Foo"), str("2")}, "died: Foo version 2 required--this is only version 1.1"},
        {{str("Foo"), str("v1.200.0")}, "died: Foo version v1.200.0 required--this is only version v1.100.0"},
        {{str("Bare")}, "undef"},
        {{str("Bare"), str("1")}, "died: Bare does not define $Bare::VERSION--version check failed"},
        {{str("Ghost"), str("1")}, "died: Ghost defines neither package nor VERSION--version check failed"},
    };
    for (const auto &c : cases) {
        std::string got = call("UNIVERSAL::VERSION", c.args);
        EXPECT_EQ(0u, got.find(c.result)) << got;
    }
    SV *aref = Tarq_sv_2mortal(Tarq_newRV_noinc((SV *)Tarq_newAV()));
    EXPECT_EQ(0u, call("UNIVERSAL::VERSION", {aref}).find("died: Cannot find version of an unblessed reference"));
}

TEST_F(Builtins, VersionClassFunctions)
{
    SV *v = parse("1.2.3");
    const struct {
        const char *fn;
        std::vector<SV *> args;
        // A true third argument to version::vcmp swaps the operands, so 1.2.3 against 1.2.4
        // changes from -1 to 1.
        const char *result;
    } cases[] = {
        {"version::new", {str("version")}, "ref"},
        {"version::stringify", {v}, "1.2.3"},
        {"version::numify", {v}, "1.002003"},
        {"version::normal", {v}, "v1.2.3"},
        {"version::vcmp", {v, str("1.2.4")}, "-1"},
        {"version::vcmp", {v, str("1.2.4"), Tarq_sv_2mortal(Tarq_newSViv(1))}, "1"},
        {"version::vcmp", {v}, "1"},
        {"version::boolean", {v}, "1"},
        {"version::is_qv", {v}, "yes"},
        {"version::is_alpha", {v}, "no"},
        {"version::noop", {v}, "died: operation not supported with version object"},
        {"version::stringify", {str("1.2")}, "died: lobj is not of type version"},
        {"version::is_qv", {}, "died: Usage: version::is_qv(lobj)"},
    };
    for (const auto &c : cases) {
        std::string got = call(c.fn, c.args);
        EXPECT_EQ(0u, got.find(c.result)) << c.fn << ": " << got;
    }
}

TEST_F(Builtins, InternalsCheckTheirArgument)
{
    SV *sv = Tarq_sv_2mortal(Tarq_newSViv(1));
    // newRV takes a count of its own, so sv and ref can both be mortal.
    SV *ref = Tarq_sv_2mortal(Tarq_newRV(sv));
    // The reference passed in is left out: sv is held by its mortal and by ref, two counts, and
    // the answer is 1.
    EXPECT_EQ("1", call("Internals::SvREFCNT", {ref}));
    EXPECT_EQ("no", call("Internals::SvREADONLY", {ref}));
    // With a second argument the flag is set or cleared, and the new state is returned.
    EXPECT_EQ("yes", call("Internals::SvREADONLY", {ref, &TQ_sv_yes}));
    EXPECT_TRUE(SvREADONLY(sv));
    EXPECT_EQ("no", call("Internals::SvREADONLY", {ref, &TQ_sv_no}));
    // A call that bypasses the prototype with a plain value dies rather
    // than treating the value as a reference.
    const char *fns[] = {"Internals::SvREFCNT", "Internals::SvREADONLY", "Internals::hv_clear_placeholders"};
    for (const char *fn : fns)
        EXPECT_EQ(0u, call(fn, {str("plain")}).find("died: Internals::")) << fn;
    // A reference alone is not enough either: this one leads to a number, not to a hash.
    EXPECT_EQ(0u, call("Internals::hv_clear_placeholders", {ref}).find("died: Internals::"));
    EXPECT_EQ(0u, call("Internals::HvREHASH", {ref}).find("died: Internals::HvREHASH $hashref"));
    // The result is the new length in bytes: "A" stays one byte and 0xE9 becomes two, 3 in all.
    EXPECT_EQ("3", call("utf8::upgrade", {Tarq_sv_2mortal(Tarq_newSVpvn("A\xE9", 2))}));
    // The value is not marked as UTF-8, so its lone 0xFF is just a byte and counts as valid.
    EXPECT_EQ("yes", call("utf8::valid", {Tarq_sv_2mortal(Tarq_newSVpvn("\xFF", 1))}));
}

}  // namespace
