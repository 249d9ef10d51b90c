// Sorting value arrays with Tarq_sortsv_flags and a comparison in C: both
// algorithms in both directions, stability of the merge sort and of the
// stable quicksort, the comparison counts the merge sort's run detection
// promises, and small arrays left alone.
#include "tq_test.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Values are integers whose key is iv / 100: equal keys, distinct values,
// so the order among equals is visible.
int g_calls = 0;
I32 by_key(SV *a, SV *b)
{
    g_calls++;
    const IV x = SvIVX(a) / 100, y = SvIVX(b) / 100;
    return x < y ? -1 : x > y ? 1 : 0;
}

class Sort : public TqTest {
protected:
    std::vector<SV *> make(const std::vector<IV> &ivs)
    {
        std::vector<SV *> v;
        for (IV iv : ivs)
            v.push_back(Tarq_sv_2mortal(Tarq_newSViv(iv)));
        return v;
    }
    static std::vector<IV> ivs(const std::vector<SV *> &v)
    {
        std::vector<IV> out;
        for (SV *sv : v)
            out.push_back(SvIVX(sv));
        return out;
    }
    // The stable order of ivs by key, ascending or descending (equal keys
    // keep their input order either way).
    static std::vector<IV> stable(std::vector<IV> in, bool desc)
    {
        std::stable_sort(in.begin(), in.end(), [desc](IV a, IV b) { return desc ? a / 100 > b / 100 : a / 100 < b / 100; });
        return in;
    }
    std::vector<IV> sorted(const std::vector<IV> &in, U32 flags)
    {
        auto v = make(in);
        g_calls = 0;
        Tarq_sortsv_flags(v.data(), v.size(), by_key, flags);
        return ivs(v);
    }
};

// Inputs of many shapes and sizes, including the sizes around the
// stack-scratch limit and the quicksort's shuffle threshold.
std::vector<std::vector<IV>> inputs()
{
    std::vector<std::vector<IV>> out;
    std::mt19937 rng(7);
    for (size_t n : {2, 3, 5, 16, 17, 40, 199, 200, 201, 255, 256, 257, 1000, 5000}) {
        std::vector<IV> random, ordered, reversed, few_keys;
        for (size_t i = 0; i < n; i++) {
            random.push_back((IV)(rng() % 1000) * 100 + (IV)i % 100);
            ordered.push_back((IV)i * 100);
            reversed.push_back((IV)(n - i) * 100);
            few_keys.push_back((IV)(rng() % 3) * 100 + (IV)(i % 100));
        }
        out.push_back(random);
        out.push_back(ordered);
        out.push_back(reversed);
        out.push_back(few_keys);
    }
    return out;
}

TEST_F(Sort, MergeSortIsStableBothWays)
{
    for (const auto &in : inputs()) {
        EXPECT_EQ(sorted(in, 0), stable(in, false)) << in.size();
        EXPECT_EQ(sorted(in, SORTSV_DESC), stable(in, true)) << in.size();
    }
}

TEST_F(Sort, StableQuicksortKeepsInputOrderOfEquals)
{
    for (const auto &in : inputs()) {
        EXPECT_EQ(sorted(in, SORTSV_QSORT | SORTSV_STABLE), stable(in, false)) << in.size();
        EXPECT_EQ(sorted(in, SORTSV_QSORT | SORTSV_STABLE | SORTSV_DESC), stable(in, true)) << in.size();
    }
}

TEST_F(Sort, QuicksortOrdersByKey)
{
    for (const auto &in : inputs()) {
        for (U32 flags : {(U32)SORTSV_QSORT, (U32)(SORTSV_QSORT | SORTSV_DESC)}) {
            auto got = sorted(in, flags);
            auto want = stable(in, flags & SORTSV_DESC);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); i++)
                EXPECT_EQ(got[i] / 100, want[i] / 100) << in.size() << " at " << i;
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << "a permutation of the input";
        }
    }
}

TEST_F(Sort, OrderedInputCostsAboutOneComparisonPerElement)
{
    for (size_t n : {100, 1000, 10000}) {
        std::vector<IV> up, down;
        for (size_t i = 0; i < n; i++) {
            up.push_back((IV)i * 100);
            down.push_back((IV)(n - i) * 100);
        }
        EXPECT_EQ(sorted(up, 0), up);
        EXPECT_LE(g_calls, (int)(n + n / 8)) << "ascending " << n;
        std::vector<IV> rev(down.rbegin(), down.rend());
        EXPECT_EQ(sorted(down, 0), rev);
        EXPECT_LE(g_calls, (int)(n + n / 8)) << "descending " << n;
    }
}

TEST_F(Sort, FewerThanTwoElementsAreNotCompared)
{
    for (U32 flags : {0u, (U32)SORTSV_QSORT, (U32)(SORTSV_QSORT | SORTSV_STABLE), (U32)SORTSV_DESC}) {
        EXPECT_EQ(sorted({}, flags), std::vector<IV>{});
        EXPECT_EQ(sorted({500}, flags), std::vector<IV>{500});
        EXPECT_EQ(g_calls, 0);
    }
}

} // namespace
