// Hash insert and fetch against std::unordered_map<std::string, int>: a
// million distinct short string keys are inserted into an empty table and
// then fetched again, in one run.  The hash stores integer values made
// once up front, so the figures are those of the table, not of making
// values.  Run: build/bench/bench_hv_bench (or wherever the build puts it).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "tarq/tarq.h"

namespace {

constexpr size_t N = 1000000;

const std::vector<std::string> &keys()
{
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        v.reserve(N);
        for (size_t i = 0; i < N; i++)
            v.push_back("key" + std::to_string(i));
        return v;
    }();
    return k;
}

void init_once()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    Newx(TQ_tmps_stack, 128, SV *);
    TQ_tmps_max = 128;
    TQ_strtab = (HV *)Tarq_newSV_type(SVt_PVHV);
    HvSHAREKEYS_off(TQ_strtab);
    Tarq_hv_ksplit(TQ_strtab, 512);
}

void BM_tarq_insert(benchmark::State &state)
{
    init_once();
    const auto &k = keys();
    for (auto _ : state) {
        HV *hv = (HV *)Tarq_newSV_type(SVt_PVHV);
        for (size_t i = 0; i < N; i++)
            Tarq_hv_store(hv, k[i].data(), (I32)k[i].size(), &TQ_sv_yes, 0);
        state.PauseTiming();
        SvREFCNT_dec((SV *)hv);
        state.ResumeTiming();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * N));
}

void BM_std_insert(benchmark::State &state)
{
    const auto &k = keys();
    for (auto _ : state) {
        auto *m = new std::unordered_map<std::string, int>;
        for (size_t i = 0; i < N; i++)
            (*m)[k[i]] = 1;
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * N));
}

// The fetch benchmarks build their table once, on first use: the library
// calls a benchmark more than once, and a table rebuilt over the freed
// remains of the previous one measures the allocator's history instead.
void BM_tarq_fetch(benchmark::State &state)
{
    init_once();
    const auto &k = keys();
    static HV *const hv = [&] {
        HV *h = (HV *)Tarq_newSV_type(SVt_PVHV);
        for (size_t i = 0; i < N; i++)
            Tarq_hv_store(h, k[i].data(), (I32)k[i].size(), &TQ_sv_yes, 0);
        return h;
    }();
    size_t found = 0;
    for (auto _ : state)
        for (size_t i = 0; i < N; i++)
            found += Tarq_hv_fetch(hv, k[i].data(), (I32)k[i].size(), 0) != nullptr;
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed((int64_t)(state.iterations() * N));
}

void BM_std_fetch(benchmark::State &state)
{
    const auto &k = keys();
    static const auto *const m = [&] {
        auto *mm = new std::unordered_map<std::string, int>;
        for (size_t i = 0; i < N; i++)
            (*mm)[k[i]] = 1;
        return mm;
    }();
    size_t found = 0;
    for (auto _ : state)
        for (size_t i = 0; i < N; i++)
            found += m->find(k[i]) != m->end();
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed((int64_t)(state.iterations() * N));
}

} // namespace

// The fetch benchmarks run first, each on a table built in fresh memory;
// the insert benchmarks then build and free their tables repeatedly.
BENCHMARK(BM_tarq_fetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_fetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tarq_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_std_insert)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
