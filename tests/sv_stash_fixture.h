// A fixture with a main stash (holding "main::" for itself) and a
// run-time statement of package main with every warning enabled, for tests
// of values that touch globs, classes and warnings.
#ifndef TARQ_TESTS_SV_STASH_FIXTURE_H
#define TARQ_TESTS_SV_STASH_FIXTURE_H

#include <cstring>
#include <string>

#include "tq_test.h"

class StashTest : public TqTest {
protected:
    void SetUp() override
    {
        TqTest::SetUp();
        ASSERT_EQ(0, tq_catch([this] {
                      TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
                      Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
                      SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
                      Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
                      maingv = (GV *)*svp;
                      GvHV(maingv) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
                  }));
        memset(&cop, 0, sizeof cop);
        cop.stash = TQ_defstash;
        cop.warnings = pWARN_ALL;
        TQ_curcop = &cop;
        isarev_at_start = TQ_isarev;
    }
    void TearDown() override
    {
        TQ_curcop = nullptr;
        const U8 dirty = TQ_dirty;
        TQ_dirty = 1;
        EXPECT_EQ(0, tq_catch([this] {
                      Tarq_free_tmps();
                      SvREFCNT_dec((SV *)cop.filegv);
                      cop.filegv = nullptr;
                      HV *self = GvHV(maingv);
                      GvHV(maingv) = nullptr;
                      SvREFCNT_dec((SV *)self);
                      HV *stash = TQ_defstash;
                      TQ_defstash = nullptr;
                      SvREFCNT_dec((SV *)stash);
                      // The reverse inheritance index is made by the first
                      // inheritance change.
                      if (!isarev_at_start && TQ_isarev) {
                          SvREFCNT_dec((SV *)TQ_isarev);
                          TQ_isarev = nullptr;
                      }
                  }));
        TQ_dirty = dirty;
        EXPECT_EQ(0, tq_catch([] { Tarq_free_signal_tables(); }));
        TqTest::TearDown();
    }
    // The glob of a name in main (created).
    GV *glob(const char *name)
    {
        GV *gv = nullptr;
        EXPECT_EQ(0, tq_catch([&gv, name] { gv = Tarq_gv_fetchpvn_flags(name, strlen(name), GV_ADD, SVt_PV); }));
        return gv;
    }
    HV *stash(const char *name)
    {
        HV *st = nullptr;
        EXPECT_EQ(0, tq_catch([&st, name] { st = Tarq_gv_stashpvn(name, (U32)strlen(name), GV_ADD); }));
        return st;
    }
    // Assignment with the flags of plain assignment, inside a jump frame;
    // returns what went to standard error.
    std::string assign(SV *dsv, SV *ssv, I32 flags = SV_GMAGIC | SV_COW_SHARED_HASH_KEYS | SV_COW_OTHER_PVS)
    {
        std::string err;
        EXPECT_EQ(0, tq_catch_stderr([=] { Tarq_sv_setsv_flags(dsv, ssv, flags); }, &err));
        return err;
    }
    GV *maingv = nullptr;
    HV *isarev_at_start = nullptr;
    COP cop;
};

#endif
