// The fixture of the object-system tests: a main stash of their own, a
// fresh reverse inheritance index and algorithm registry, classes made by
// name with parents pushed onto their @ISA, and subs defined in them.
//
// Code values cannot be freed by the tests (freeing one needs the
// compiler), so every sub made here keeps an extra reference and is
// counted as an expected survivor by the leak check.
#ifndef TARQ_TESTS_CLASS_FIXTURE_H
#define TARQ_TESTS_CLASS_FIXTURE_H

#include <cstring>
#include <string>
#include <vector>

#include "scope_fixture.h"
#include "tq_test.h"

class ClassTest : public TqTest {
protected:
    void SetUp() override
    {
        // Methods run on stacks of their own, as in a constructed
        // interpreter.
        if (!TQ_curstackinfo)
            tq::init_stacks_once();
        // Nested run levels, once made, stay for reuse: make a few before
        // counting values.
        for (int i = 0; i < 3; i++)
            Tarq_push_stackinfo(TARQSI_OVERLOAD);
        for (int i = 0; i < 3; i++)
            Tarq_pop_stackinfo();
        TqTest::SetUp();
        check_leaks = false;
        saved_isarev = TQ_isarev;
        saved_mros = TQ_registered_mros;
        saved_subgen = TQ_sub_generation;
        saved_curcop = TQ_curcop;
        TQ_isarev = nullptr;
        ASSERT_EQ(0, tq_catch([] {
                      TQ_registered_mros = (HV *)Tarq_newSV_type(SVt_PVHV);
                      TQ_defstash = (HV *)Tarq_newSV_type(SVt_PVHV);
                      Tarq_hv_name_set(TQ_defstash, "main", 4, 0);
                      SV **svp = Tarq_hv_fetch(TQ_defstash, "main::", 6, 1);
                      Tarq_gv_init((GV *)*svp, TQ_defstash, "main::", 6, 1);
                      GvHV((GV *)*svp) = (HV *)SvREFCNT_inc((SV *)TQ_defstash);
                  }));
        memset(&cop, 0, sizeof cop);
        cop.stash = TQ_defstash;
        TQ_curcop = &cop;
    }
    void TearDown() override
    {
        // Temporaries (objects among them) go while their classes exist.
        EXPECT_EQ(0, tq_catch([] { Tarq_free_tmps(); }));
        TQ_curcop = saved_curcop;
        const U8 dirty = TQ_dirty;
        TQ_dirty = 1;
        EXPECT_EQ(0, tq_catch([] {
                      GV *maingv = (GV *)*Tarq_hv_fetch(TQ_defstash, "main::", 6, 0);
                      HV *self = GvHV(maingv);
                      GvHV(maingv) = nullptr;
                      SvREFCNT_dec((SV *)self);
                      HV *stash = TQ_defstash;
                      TQ_defstash = nullptr;
                      SvREFCNT_dec((SV *)stash);
                      SvREFCNT_dec((SV *)TQ_isarev);
                      SvREFCNT_dec((SV *)TQ_registered_mros);
                  }));
        TQ_dirty = dirty;
        TQ_isarev = saved_isarev;
        TQ_registered_mros = saved_mros;
        TQ_sub_generation = saved_subgen;
        IV survivors = 0;
        for (CV *cv : cvs)
            survivors += SvREFCNT(cv) == 1 ? 1 : 0;
        if (check_class_leaks) {
            EXPECT_EQ((IV)cvs.size(), survivors) << "a sub lost or kept references";
        }
        const IV expected = sv_count_at_start + (IV)cvs.size();
        TqTest::TearDown();
        if (check_class_leaks) {
            EXPECT_EQ(expected, TQ_sv_count) << "values leaked by the test";
        }
    }
    HV *stash(const char *name)
    {
        HV *st = nullptr;
        EXPECT_EQ(0, tq_catch([&st, name] { st = Tarq_gv_stashpv(name, GV_ADD); }));
        return st;
    }
    // Appends parents to the class's @ISA, one push (and one change) each.
    void inherit(const char *cls, std::vector<const char *> parents)
    {
        std::string isa = std::string(cls) + "::ISA";
        for (const char *p : parents) {
            const char *name = isa.c_str();
            EXPECT_EQ(0, tq_catch([name, p] {
                          AV *av = GvAVn(Tarq_gv_fetchpv(name, GV_ADD, SVt_PVAV));
                          Tarq_av_push(av, Tarq_newSVpv(p, 0));
                          // The element's magic counts a reference to its
                          // array, a loop only the final sweep breaks.
                          Tarq_sv_unmagic(AvARRAY(av)[AvFILLp(av)], 'i');
                      }))
                << cls << " isa " << p;
        }
    }
    // Defines Class::name as a sub (a body that never runs, or a compiled
    // function when xsub is given; no body at all when stub), telling the
    // class as a definition does.
    CV *define(const char *full, XSUB xsub = nullptr, bool stub = false)
    {
        CV *cv = nullptr;
        EXPECT_EQ(0, tq_catch([&cv, full, xsub, stub] {
                      GV *gv = Tarq_gv_fetchpv(full, GV_ADD, SVt_PVCV);
                      cv = (CV *)Tarq_newSV_type(SVt_PVCV);
                      if (xsub) {
                          CvFLAGS(cv) |= CVf_ISXSUB;
                          CvXSUB(cv) = xsub;
                      } else if (!stub) {
                          CvROOT(cv) = &body_op;
                      }
                      CvGV(cv) = gv;
                      CvSTASH(cv) = GvSTASH(gv);
                      SvREFCNT_dec((SV *)GvCV(gv));
                      GvCV(gv) = (CV *)SvREFCNT_inc((SV *)cv);
                      GvCVGEN(gv) = 0;
                      Tarq_mro_method_changed_in(GvSTASH(gv));
                  }))
            << full;
        cvs.push_back(cv);
        return cv;
    }
    static inline OP body_op{};
    std::vector<CV *> cvs;
    // Off for a test whose class served a method call on an object: the
    // class then keeps references that these checks cannot account for.
    bool check_class_leaks = true;
    HV *saved_isarev = nullptr, *saved_mros = nullptr;
    U32 saved_subgen = 0;
    COP *saved_curcop = nullptr;
    COP cop;
};

#endif
