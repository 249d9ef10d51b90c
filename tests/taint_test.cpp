// Taint checks: the violation report and the environment check before a
// command runs, on an %ENV built the way start-up builds it.
#include <string>

#include "sv_stash_fixture.h"

namespace {

class Taint : public StashTest {
protected:
    void SetUp() override
    {
        StashTest::SetUp();
        saved_envgv = TQ_envgv;
        TQ_tainting = true;
        TQ_taint_warn = true; // warnings: every check reports and goes on
    }
    void TearDown() override
    {
        TQ_tainting = TQ_taint_warn = TQ_tainted = false;
        if (TQ_envgv) {
            EXPECT_EQ(0, tq_catch([] { drop_env(TQ_envgv); }));
        }
        TQ_envgv = saved_envgv;
        StashTest::TearDown();
    }
    // %ENV with environment magic (unless `real` is false) and the given
    // entries; a tainted entry carries raised taint magic.
    void make_env(std::initializer_list<std::tuple<const char *, const char *, bool>> entries, bool real = true)
    {
        // A report leaves the expression tainted; new values must not be.
        TQ_tainted = false;
        GV *gv = glob("ENV");
        ASSERT_EQ(0, tq_catch([gv, real] {
                      drop_env(gv);
                      HV *hv = GvHVn(gv);
                      if (real)
                          Tarq_sv_magic((SV *)hv, nullptr, 'E', nullptr, 0);
                  }));
        for (const auto &[name, value, tainted] : entries) {
            const char *n = name, *v = value;
            const bool t = tainted;
            ASSERT_EQ(0, tq_catch([gv, n, v, t] {
                          SV *sv = Tarq_newSVpv(v, 0);
                          if (t) {
                              Tarq_sv_magic(sv, nullptr, 't', nullptr, 0);
                              Tarq_mg_find(sv, 't')->mg_len |= 1;
                          }
                          (void)Tarq_hv_store(GvHV(gv), n, (I32)strlen(n), sv, 0);
                      }));
        }
        TQ_envgv = gv;
    }
    // Frees the glob's hash without touching the process environment (a
    // hash with environment magic would empty it when cleared).
    static void drop_env(GV *gv)
    {
        HV *hv = GvHV(gv);
        if (!hv)
            return;
        Tarq_sv_unmagic((SV *)hv, 'E');
        GvHV(gv) = nullptr;
        SvREFCNT_dec((SV *)hv);
    }
    std::string check_env()
    {
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([] { Tarq_taint_env(); }, &err));
        return err;
    }
    GV *saved_envgv = nullptr;
};

TEST_F(Taint, ViolationsDieOrWarnWithTheReason)
{
    std::string err;
    TQ_tainted = false;
    TQ_taint_warn = false;
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_taint_proper(nullptr, "eval"); }, &err));
    EXPECT_EQ("", err);
    TQ_tainted = true;
    EXPECT_EQ(2, tq_catch_stderr([] { Tarq_taint_proper(nullptr, "eval"); }, &err));
    EXPECT_NE(std::string::npos, err.find("Insecure dependency in eval while running with -T switch")) << err;
    TQ_taint_warn = true;
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_taint_proper("Insecure %s%s", "EXEC"); }, &err));
    EXPECT_NE(std::string::npos, err.find("Insecure EXEC while running with -t switch")) << err;
    TQ_taint_warn = false;
    TQ_unsafe = true;
    EXPECT_EQ(0, tq_catch_stderr([] { Tarq_taint_proper(nullptr, "kill"); }, &err));
    EXPECT_NE(std::string::npos, err.find("Insecure dependency in kill while running with -T switch")) << err;
    TQ_unsafe = false;
}

TEST_F(Taint, EnvironmentChecks)
{
    const struct {
        const char *name, *value;
        bool tainted;
        const char *report; // nullptr: accepted
    } cases[] = {
        {"PATH", "/bin:/usr/bin", false, nullptr},
        {"PATH", "/bin:/usr/bin", true, "Insecure $ENV{PATH} while running with -t switch"},
        {"TERM", "xterm-256color", true, nullptr},
        {"TERM", "vt100+x.y_z", true, nullptr},
        {"TERM", "vt100;rm", true, "Insecure $ENV{TERM} while running with -t switch"},
        {"TERM", "a b", true, "Insecure $ENV{TERM} while running with -t switch"},
        {"TERM", "a b", false, nullptr},
        {"IFS", " ", true, "Insecure $ENV{IFS} while running with -t switch"},
        {"CDPATH", "/", true, "Insecure $ENV{CDPATH} while running with -t switch"},
        {"ENV", "/x", true, "Insecure $ENV{ENV} while running with -t switch"},
        {"BASH_ENV", "/x", true, "Insecure $ENV{BASH_ENV} while running with -t switch"},
        {"HOME", "/root", true, nullptr},
    };
    for (const auto &c : cases) {
        make_env({{c.name, c.value, c.tainted}});
        const std::string err = check_env();
        if (c.report)
            EXPECT_NE(std::string::npos, err.find(c.report)) << c.name << "=" << c.value << ": " << err;
        else
            EXPECT_EQ("", err) << c.name << "=" << c.value;
    }
}

// A hash that is not the process environment is reported first; under -t
// the element checks still run.
TEST_F(Taint, AliasedEnvironmentIsReportedFirst)
{
    make_env({{"IFS", " ", true}}, false);
    const std::string err = check_env();
    const size_t alias = err.find("%ENV is aliased to another variable while running with -t switch");
    const size_t ifs = err.find("Insecure $ENV{IFS}");
    ASSERT_NE(std::string::npos, alias) << err;
    ASSERT_NE(std::string::npos, ifs) << err;
    EXPECT_LT(alias, ifs);
}

} // namespace
