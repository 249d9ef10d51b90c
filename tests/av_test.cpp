// Arrays: growth and its sizes (8-byte slots), negative indices, the
// spare front slots of shift and unshift, ownership and reification,
// deletion, and the read-only and size errors.
#include "tq_test.h"

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

class Av : public TqTest {
protected:
    // A new owning array of the integers given (values of count 1).
    static AV *make(std::initializer_list<IV> ivs)
    {
        AV *av = newAV();
        for (IV iv : ivs)
            Tarq_av_push(av, Tarq_newSViv(iv));
        return av;
    }
    // The elements as integers, -1 for an undef slot, a missing element or
    // an undefined value.
    static std::vector<IV> contents(AV *av)
    {
        std::vector<IV> out;
        for (SSize_t i = 0; i <= AvFILLp(av); i++) {
            SV *sv = AvARRAY(av)[i];
            out.push_back(sv && sv != &TQ_sv_undef && SvIOK(sv) ? SvIVX(sv) : -1);
        }
        return out;
    }
    static SSize_t front(AV *av) { return AvARRAY(av) - AvALLOC(av); }
};

using Ivs = std::vector<IV>;

TEST_F(Av, GrowthFollowsTheBlockSizes)
{
    // First store: exactly the slots asked for, at least four.
    AV *av = newAV();
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_EQ(AvARRAY(av), nullptr);
    Tarq_av_store(av, 0, Tarq_newSViv(0));
    EXPECT_EQ(AvMAX(av), 3);
    EXPECT_EQ(AvFILLp(av), 0);
    // Index 4: a maximum of 4 + 3/5 = 4 needs 40 bytes; the smallest power
    // of two with 16 bytes to spare above that is 64, which holds 6 slots.
    Tarq_av_store(av, 4, Tarq_newSViv(4));
    EXPECT_EQ(AvMAX(av), 5);
    EXPECT_EQ(AvFILLp(av), 4);
    EXPECT_EQ(contents(av), (Ivs{0, -1, -1, -1, 4}));
    // Slots above the fill hold undef in an owning array.
    EXPECT_EQ(AvARRAY(av)[5], &TQ_sv_undef);
    SvREFCNT_dec((SV *)av);

    av = newAV();
    Tarq_av_store(av, 1000, Tarq_newSViv(1));
    EXPECT_EQ(AvMAX(av), 1000);
    // 1001 + 1000/5 = 1201: 1202 slots, 9616 bytes, so a 16384-byte
    // block less 16: 2046 slots.
    Tarq_av_store(av, 1001, Tarq_newSViv(2));
    EXPECT_EQ(AvMAX(av), 2045);
    EXPECT_EQ(AvFILLp(av), 1001);
    for (SSize_t i = 0; i <= AvMAX(av); i++)
        ASSERT_NE(AvARRAY(av)[i], nullptr) << i;
    SvREFCNT_dec((SV *)av);
}

// 150 slots with 100 of them in front after shifting: MAX 49.
static AV *shifted_array()
{
    AV *av = newAV();
    Tarq_av_extend(av, 149);
    for (IV i = 0; i < 150; i++)
        Tarq_av_push(av, Tarq_newSViv(i));
    for (int i = 0; i < 100; i++)
        SvREFCNT_dec(Tarq_av_shift(av));
    return av;
}

TEST_F(Av, ExtendReclaimsFrontSlotsFirst)
{
    AV *av = shifted_array();
    ASSERT_EQ(AvMAX(av), 49);
    ASSERT_EQ(front(av), 100);
    SV **block = AvALLOC(av);
    // 60 <= 149 - 10: the elements move to the front, no new block.
    Tarq_av_extend(av, 60);
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(AvARRAY(av), block);
    EXPECT_EQ(AvMAX(av), 149);
    EXPECT_EQ(AvFILLp(av), 49);
    EXPECT_EQ(SvIVX(AvARRAY(av)[0]), 100);
    EXPECT_EQ(SvIVX(AvARRAY(av)[49]), 149);
    for (SSize_t i = 50; i <= 149; i++)
        ASSERT_EQ(AvARRAY(av)[i], &TQ_sv_undef) << i;
    SvREFCNT_dec((SV *)av);

    // 145 > 139: reallocated for 145 + 149 = 294, i.e. 295 slots of 8
    // bytes in a 4096-byte block: 510 slots.
    av = shifted_array();
    Tarq_av_extend(av, 145);
    EXPECT_EQ(AvMAX(av), 509);
    EXPECT_EQ(front(av), 0);
    EXPECT_EQ(SvIVX(AvARRAY(av)[0]), 100);
    EXPECT_EQ(SvIVX(AvARRAY(av)[49]), 149);
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, ExtendBeyondTheLargestBlockDies)
{
    for (SSize_t key : {SSize_t_MAX, SSize_t_MAX / 2, SSize_t_MAX / (SSize_t)sizeof(SV *)}) {
        AV *av = make({1, 2});
        std::string err;
        int code = tq_catch_stderr([av, key] { Tarq_av_extend(av, key); }, &err);
        EXPECT_EQ(code, 2) << key;
        EXPECT_EQ(err, "Out of memory during array extend.\n");
        EXPECT_EQ(AvFILLp(av), 1); // untouched
        SvREFCNT_dec((SV *)av);
    }
    AV *av = newAV(); // no block yet
    std::string err;
    EXPECT_EQ(tq_catch_stderr([av] { Tarq_av_extend(av, SSize_t_MAX); }, &err), 2);
    EXPECT_EQ(err, "Out of memory during array extend.\n");
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, FetchAndStoreWithNegativeIndices)
{
    AV *empty = newAV();
    EXPECT_EQ(Tarq_av_fetch(empty, -1, 0), nullptr);
    EXPECT_EQ(Tarq_av_fetch(empty, -1, 1), nullptr);
    SV *val = Tarq_newSViv(7);
    EXPECT_EQ(Tarq_av_store(empty, -1, val), nullptr);
    EXPECT_EQ(AvFILLp(empty), -1);
    SvREFCNT_dec(val); // not taken over
    SvREFCNT_dec((SV *)empty);

    AV *av = make({10, 20, 30});
    struct {
        SSize_t key;
        IV expect; // -2: NULL
    } cases[] = {{0, 10}, {2, 30}, {3, -2}, {-1, 30}, {-3, 10}, {-4, -2}, {IV_MIN + 1, -2}};
    for (const auto &c : cases) {
        SV **svp = Tarq_av_fetch(av, c.key, 0);
        if (c.expect == -2) {
            EXPECT_EQ(svp, nullptr) << c.key;
        } else {
            ASSERT_TRUE(svp && *svp) << c.key;
        }
        if (svp) {
            EXPECT_EQ(SvIVX(*svp), c.expect) << c.key;
        }
    }
    SV **svp = Tarq_av_store(av, -1, Tarq_newSViv(33));
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(svp, &AvARRAY(av)[2]);
    EXPECT_EQ(contents(av), (Ivs{10, 20, 33}));
    // An lvalue fetch beyond the end creates the element (undefined).
    svp = Tarq_av_fetch(av, 5, 1);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(AvFILLp(av), 5);
    EXPECT_FALSE(SvOK(*svp));
    EXPECT_EQ(contents(av)[4], -1);
    // An lvalue fetch of an undef slot fills it.
    svp = Tarq_av_fetch(av, 3, 1);
    ASSERT_NE(svp, nullptr);
    EXPECT_NE(*svp, &TQ_sv_undef);
    // A NULL value stores undef.
    Tarq_av_store(av, 0, nullptr);
    EXPECT_EQ(AvARRAY(av)[0], &TQ_sv_undef);
    EXPECT_EQ(Tarq_av_fetch(av, 0, 0), nullptr);
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, StoreReplacesAndReleasesTheOldElement)
{
    AV *av = make({1});
    SV *old = AvARRAY(av)[0];
    SvREFCNT_inc_simple_void_NN(old);
    Tarq_av_store(av, 0, Tarq_newSViv(2));
    EXPECT_EQ(SvREFCNT(old), 1u); // the array's reference is gone
    SvREFCNT_dec(old);
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, PushPopShift)
{
    AV *av = newAV();
    EXPECT_EQ(Tarq_av_pop(av), &TQ_sv_undef);
    EXPECT_EQ(Tarq_av_shift(av), &TQ_sv_undef);
    for (IV i = 1; i <= 5; i++)
        Tarq_av_push(av, Tarq_newSViv(i));
    EXPECT_EQ(Tarq_av_len(av), 4);
    SV *sv = Tarq_av_pop(av);
    EXPECT_EQ(SvIVX(sv), 5);
    EXPECT_EQ(SvREFCNT(sv), 1u); // the array's reference passed to us
    SvREFCNT_dec(sv);
    sv = Tarq_av_shift(av);
    EXPECT_EQ(SvIVX(sv), 1);
    SvREFCNT_dec(sv);
    // shift only moves the window; the slot left behind holds undef.
    EXPECT_EQ(front(av), 1);
    EXPECT_EQ(AvALLOC(av)[0], &TQ_sv_undef);
    EXPECT_EQ(contents(av), (Ivs{2, 3, 4}));
    EXPECT_EQ(AvMAX(av), 4); // 6 slots less the one in front
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, UnshiftKeepsSpareFrontSlots)
{
    // Three onto (1, 2): (undef, undef, undef, 1, 2) with one spare slot
    // in front for the next unshift.
    AV *av = make({1, 2});
    Tarq_av_unshift(av, 3);
    EXPECT_EQ(contents(av), (Ivs{-1, -1, -1, 1, 2}));
    EXPECT_EQ(front(av), 1);
    EXPECT_EQ(AvALLOC(av)[0], &TQ_sv_undef);
    SV **block = AvALLOC(av);
    // The spare slot is used before anything moves.
    Tarq_av_unshift(av, 1);
    EXPECT_EQ(AvALLOC(av), block);
    EXPECT_EQ(front(av), 0);
    EXPECT_EQ(contents(av), (Ivs{-1, -1, -1, -1, 1, 2}));
    Tarq_av_store(av, 0, Tarq_newSViv(9));
    EXPECT_EQ(contents(av), (Ivs{9, -1, -1, -1, 1, 2}));

    // Shifting off and unshifting back reuses the same slots.
    for (int i = 0; i < 4; i++)
        SvREFCNT_dec(Tarq_av_shift(av));
    EXPECT_EQ(front(av), 4);
    Tarq_av_unshift(av, 2);
    EXPECT_EQ(front(av), 2);
    EXPECT_EQ(contents(av), (Ivs{-1, -1, 1, 2}));
    Tarq_av_unshift(av, 0);
    Tarq_av_unshift(av, -5);
    EXPECT_EQ(contents(av), (Ivs{-1, -1, 1, 2}));
    SvREFCNT_dec((SV *)av);

    // Onto an empty array: no slide.
    av = newAV();
    Tarq_av_unshift(av, 2);
    EXPECT_EQ(contents(av), (Ivs{-1, -1}));
    EXPECT_EQ(front(av), 0);
    SvREFCNT_dec((SV *)av);

    std::string err;
    av = make({1});
    EXPECT_EQ(tq_catch_stderr([av] { Tarq_av_unshift(av, SSize_t_MAX); }, &err), 2);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(contents(av), (Ivs{1}));
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, CreateAndPushOrUnshift)
{
    AV *av = nullptr;
    Tarq_av_create_and_push(&av, Tarq_newSViv(2));
    ASSERT_NE(av, nullptr);
    SV **svp = Tarq_av_create_and_unshift_one(&av, Tarq_newSViv(1));
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIVX(*svp), 1);
    EXPECT_EQ(contents(av), (Ivs{1, 2}));
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, FillGrowsAndShrinks)
{
    AV *av = make({1, 2, 3, 4});
    SV *kept = AvARRAY(av)[3];
    SvREFCNT_inc_simple_void_NN(kept);
    Tarq_av_fill(av, 1);
    EXPECT_EQ(contents(av), (Ivs{1, 2}));
    EXPECT_EQ(AvARRAY(av)[3], &TQ_sv_undef);
    EXPECT_EQ(SvREFCNT(kept), 1u);
    SvREFCNT_dec(kept);
    Tarq_av_fill(av, 10);
    EXPECT_EQ(AvFILLp(av), 10);
    EXPECT_EQ(contents(av)[10], -1);
    Tarq_av_fill(av, -7);
    EXPECT_EQ(AvFILLp(av), -1);
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, DeleteAndExists)
{
    AV *av = make({1, 2, 3});
    SV *sv = Tarq_av_delete(av, 1, 0);
    ASSERT_NE(sv, nullptr);
    EXPECT_EQ(SvIVX(sv), 2);
    EXPECT_TRUE(SvTEMP(sv)); // mortal: the array owned it
    EXPECT_FALSE(Tarq_av_exists(av, 1));
    EXPECT_TRUE(Tarq_av_exists(av, 2));
    EXPECT_TRUE(Tarq_av_exists(av, -1));
    EXPECT_EQ(AvFILLp(av), 2);
    // Deleting the last drops it and the deleted one before it.
    EXPECT_EQ(Tarq_av_delete(av, 2, G_DISCARD), nullptr);
    EXPECT_EQ(AvFILLp(av), 0);
    EXPECT_EQ(Tarq_av_delete(av, 5, 0), nullptr);
    EXPECT_EQ(Tarq_av_delete(av, -5, 0), nullptr);
    EXPECT_FALSE(Tarq_av_exists(av, 5));
    EXPECT_FALSE(Tarq_av_exists(av, -2));
    EXPECT_EQ(Tarq_av_delete(av, -1, G_DISCARD), nullptr);
    EXPECT_EQ(AvFILLp(av), -1);
    SvREFCNT_dec((SV *)av);
}

TEST_F(Av, MakeCopiesClearKeepsUndefFreesStorage)
{
    SV *src[3] = {Tarq_newSViv(5), Tarq_newSViv(6), Tarq_newSViv(5)};
    AV *av = Tarq_av_make(3, src);
    EXPECT_EQ(AvMAX(av), 2);
    EXPECT_EQ(contents(av), (Ivs{5, 6, 5}));
    EXPECT_NE(AvARRAY(av)[0], src[0]);
    EXPECT_EQ(SvREFCNT(src[0]), 1u);
    for (SV *s : src)
        SvREFCNT_dec(s);
    SV **block = AvALLOC(av);
    SvREFCNT_dec(Tarq_av_shift(av));
    Tarq_av_clear(av);
    EXPECT_EQ(AvFILLp(av), -1);
    EXPECT_EQ(AvALLOC(av), block); // storage kept, front slots given back
    EXPECT_EQ(AvARRAY(av), block);
    EXPECT_EQ(AvMAX(av), 2);
    Tarq_av_push(av, Tarq_newSViv(1));
    Tarq_av_undef(av);
    EXPECT_EQ(AvALLOC(av), nullptr);
    EXPECT_EQ(AvARRAY(av), nullptr);
    EXPECT_EQ(AvMAX(av), -1);
    EXPECT_EQ(AvFILLp(av), -1);
    Tarq_av_clear(av); // nothing to clear
    SvREFCNT_dec((SV *)av);

    av = Tarq_av_make(0, nullptr);
    EXPECT_EQ(AvMAX(av), -1);
    SvREFCNT_dec((SV *)av);
}

// A non-owning array points at values it does not count; changing it
// makes it owning first when it is marked for that.
TEST_F(Av, ReifyTakesReferences)
{
    SV *a = Tarq_newSViv(1);
    SV *b = Tarq_newSViv(2);
    AV *av = newAV();
    AvREIFY_only(av);
    Tarq_av_extend(av, 3);
    AvARRAY(av)[0] = a;
    AvARRAY(av)[1] = b;
    AvFILLp(av) = 1;
    // Storing reifies: both elements gain a reference.
    Tarq_av_store(av, 2, Tarq_newSViv(3));
    EXPECT_TRUE(AvREAL(av));
    EXPECT_FALSE(AvREIFY(av));
    EXPECT_EQ(SvREFCNT(a), 2u);
    EXPECT_EQ(SvREFCNT(b), 2u);
    SvREFCNT_dec((SV *)av);
    EXPECT_EQ(SvREFCNT(a), 1u);
    EXPECT_EQ(SvREFCNT(b), 1u);

    // Without REIFY, a non-owning array never counts its elements.
    av = newAV();
    AvREAL_off(av);
    Tarq_av_push(av, a);
    Tarq_av_push(av, b);
    SV *popped = Tarq_av_pop(av);
    EXPECT_EQ(popped, b);
    EXPECT_EQ(Tarq_av_delete(av, 0, G_DISCARD), nullptr);
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec((SV *)av);
    EXPECT_EQ(SvREFCNT(a), 1u);
    SvREFCNT_dec(a);
    SvREFCNT_dec(b);
}

TEST_F(Av, ReadOnlyArraysRefuseChanges)
{
    AV *av = make({1, 2});
    SvREADONLY_on(av);
    AV *empty = newAV();
    SvREADONLY_on(empty);
    SV *val = Tarq_newSViv(9);
    struct {
        const char *what;
        void (*op)(AV *, SV *);
        AV *on;
    } cases[] = {
        {"store at the end", [](AV *a, SV *v) { Tarq_av_store(a, 1, v); }, av},
        {"store beyond", [](AV *a, SV *v) { Tarq_av_store(a, 5, v); }, av},
        {"push", [](AV *a, SV *v) { Tarq_av_push(a, v); }, av},
        {"pop", [](AV *a, SV *) { Tarq_av_pop(a); }, av},
        {"pop of an empty array", [](AV *a, SV *) { Tarq_av_pop(a); }, empty},
        {"shift", [](AV *a, SV *) { Tarq_av_shift(a); }, av},
        {"unshift", [](AV *a, SV *) { Tarq_av_unshift(a, 1); }, av},
        {"clear", [](AV *a, SV *) { Tarq_av_clear(a); }, av},
        {"delete", [](AV *a, SV *) { Tarq_av_delete(a, 0, 0); }, av},
    };
    for (const auto &c : cases) {
        std::string err;
        auto op = c.op;
        AV *on = c.on;
        EXPECT_EQ(tq_catch_stderr([op, on, val] { op(on, val); }, &err), 2) << c.what;
        EXPECT_EQ(err, "Modification of a read-only value attempted.\n") << c.what;
    }
    EXPECT_EQ(contents(av), (Ivs{1, 2}));
    // A store below the last index is not checked.
    Tarq_av_store(av, 0, val);
    EXPECT_EQ(contents(av), (Ivs{9, 2}));
    SvREADONLY_off(av);
    SvREADONLY_off(empty);
    SvREFCNT_dec((SV *)av);
    SvREFCNT_dec((SV *)empty);
}

// The '@' magic holds $#array's value and the iterator; an array with it
// is not marked magical (its elements are read as a plain array's) and
// answers its own fill.
TEST_F(Av, AuxiliaryMagic)
{
    AV *av = make({1, 2, 3});
    SV **lenp = Tarq_av_arylen_p(av);
    ASSERT_NE(lenp, nullptr);
    EXPECT_EQ(*lenp, nullptr);
    EXPECT_FALSE(SvMAGICAL(av));
    EXPECT_EQ(Tarq_av_arylen_p(av), lenp); // attached once
    I32 *iter = Tarq_av_iter_p(av);
    *iter = 2;
    EXPECT_EQ(*Tarq_av_iter_p(av), 2);
    EXPECT_EQ(Tarq_av_len(av), 2);
    SV **svp = Tarq_av_fetch(av, -1, 0);
    ASSERT_NE(svp, nullptr);
    EXPECT_EQ(SvIVX(*svp), 3);
    Tarq_av_push(av, Tarq_newSViv(4));
    EXPECT_EQ(Tarq_av_len(av), 3);
    SvREFCNT_dec(Tarq_av_pop(av));
    EXPECT_TRUE(Tarq_av_exists(av, -1));
    SvREFCNT_dec((SV *)av);
}

// A long random run of every operation against a model: the window over
// the block (front slots, slide, growth) must never lose, duplicate or leak
// an element.
TEST_F(Av, RandomOperationsMatchAModel)
{
    std::mt19937 rng(12345);
    std::deque<IV> model; // -1: undef
    AV *av = newAV();
    IV next = 1;
    for (int step = 0; step < 20000; step++) {
        int op = (int)(rng() % 9);
        switch (op) {
        case 0:
        case 1:
            Tarq_av_push(av, Tarq_newSViv(next));
            model.push_back(next++);
            break;
        case 2: {
            SV *sv = Tarq_av_pop(av);
            IV want = model.empty() ? -1 : model.back();
            if (!model.empty())
                model.pop_back();
            ASSERT_EQ(sv != &TQ_sv_undef && SvIOK(sv) ? SvIVX(sv) : -1, want) << step;
            SvREFCNT_dec(sv);
            break;
        }
        case 3: {
            SV *sv = Tarq_av_shift(av);
            IV want = model.empty() ? -1 : model.front();
            if (!model.empty())
                model.pop_front();
            ASSERT_EQ(sv != &TQ_sv_undef && SvIOK(sv) ? SvIVX(sv) : -1, want) << step;
            SvREFCNT_dec(sv);
            break;
        }
        case 4: {
            SSize_t n = (SSize_t)(rng() % 5);
            Tarq_av_unshift(av, n);
            for (SSize_t i = 0; i < n; i++)
                model.push_front(-1);
            if (n && rng() % 2) {
                Tarq_av_store(av, 0, Tarq_newSViv(next));
                model[0] = next++;
            }
            break;
        }
        case 5: {
            SSize_t key = (SSize_t)(rng() % 40) - 20;
            SSize_t at = key < 0 ? key + (SSize_t)model.size() : key;
            SV *val = Tarq_newSViv(next);
            SV **svp = Tarq_av_store(av, key, val);
            if (at < 0) {
                ASSERT_EQ(svp, nullptr);
                SvREFCNT_dec(val); // not stored: the value is still ours
                break;
            }
            while ((SSize_t)model.size() <= at)
                model.push_back(-1);
            model[(size_t)at] = next++;
            break;
        }
        case 6: {
            SSize_t fill = (SSize_t)(rng() % 30) - 2;
            Tarq_av_fill(av, fill);
            model.resize(fill < 0 ? 0 : (size_t)fill + 1, -1);
            break;
        }
        case 7: {
            if (model.empty())
                break;
            SSize_t key = (SSize_t)(rng() % model.size());
            Tarq_av_delete(av, key, G_DISCARD);
            model[(size_t)key] = -1;
            while (!model.empty() && model.back() == -1 && key == (SSize_t)model.size() - 1) {
                model.pop_back();
                key--;
            }
            break;
        }
        case 8:
            Tarq_av_extend(av, (SSize_t)(rng() % 200));
            break;
        }
        ASSERT_EQ(AvFILLp(av) + 1, (SSize_t)model.size()) << step;
        ASSERT_LE(AvFILLp(av), AvMAX(av));
        if (step % 97 == 0) {
            ASSERT_EQ(contents(av), std::vector<IV>(model.begin(), model.end())) << step;
            for (SSize_t i = AvFILLp(av) + 1; i <= AvMAX(av); i++)
                ASSERT_EQ(AvARRAY(av)[i], &TQ_sv_undef) << step;
            for (SV **p = AvALLOC(av); p < AvARRAY(av); p++)
                ASSERT_EQ(*p, &TQ_sv_undef) << step;
        }
    }
    SvREFCNT_dec((SV *)av);
}

} // namespace
