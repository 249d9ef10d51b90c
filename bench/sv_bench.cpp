// Benchmarks of the value core's hot paths, each beside the plain C++
// operation it competes with:
//   - creating and freeing a million integer values / malloc and free of a
//     million 24-byte blocks;
//   - appending one byte a million times / std::string::push_back;
//   - reading "12345" as an integer through the cached path.
// Built with everything, run by hand: build/bin/bench_sv_bench.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tarq/tarq.h"

namespace {

constexpr size_t kMillion = 1000000;

void BM_SvCreateFree(benchmark::State &state)
{
    std::vector<SV *> svs(kMillion);
    for (auto _ : state) {
        for (size_t i = 0; i < kMillion; i++)
            svs[i] = Tarq_newSViv((IV)i);
        for (size_t i = 0; i < kMillion; i++)
            SvREFCNT_dec(svs[i]);
        benchmark::DoNotOptimize(svs.data());
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kMillion));
}
BENCHMARK(BM_SvCreateFree)->Unit(benchmark::kMillisecond);

void BM_Malloc24Free(benchmark::State &state)
{
    std::vector<void *> blocks(kMillion);
    for (auto _ : state) {
        for (size_t i = 0; i < kMillion; i++) {
            blocks[i] = malloc(24);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (size_t i = 0; i < kMillion; i++)
            free(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kMillion));
}
BENCHMARK(BM_Malloc24Free)->Unit(benchmark::kMillisecond);

void BM_SvAppendByte(benchmark::State &state)
{
    for (auto _ : state) {
        SV *sv = Tarq_newSVpvn("", 0);
        for (size_t i = 0; i < kMillion; i++)
            Tarq_sv_catpvn_flags(sv, "x", 1, 0);
        benchmark::DoNotOptimize(SvPVX(sv));
        SvREFCNT_dec(sv);
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kMillion));
}
BENCHMARK(BM_SvAppendByte)->Unit(benchmark::kMillisecond);

void BM_StdStringPushBack(benchmark::State &state)
{
    for (auto _ : state) {
        std::string s;
        for (size_t i = 0; i < kMillion; i++)
            s.push_back('x');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kMillion));
}
BENCHMARK(BM_StdStringPushBack)->Unit(benchmark::kMillisecond);

void BM_SvIVCached(benchmark::State &state)
{
    SV *sv = Tarq_newSVpvn("12345", 5);
    (void)SvIV(sv);  // the first read caches the integer
    for (auto _ : state) {
        for (size_t i = 0; i < kMillion; i++) {
            benchmark::DoNotOptimize(sv);
            IV iv = SvIV(sv);
            benchmark::DoNotOptimize(iv);
        }
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * kMillion));
    SvREFCNT_dec(sv);
}
BENCHMARK(BM_SvIVCached)->Unit(benchmark::kMillisecond);

void BM_Sv2ivUncached(benchmark::State &state)
{
    for (auto _ : state) {
        SV *sv = Tarq_newSVpvn("12345", 5);
        IV iv = Tarq_sv_2iv_flags(sv, SV_GMAGIC);
        benchmark::DoNotOptimize(iv);
        SvREFCNT_dec(sv);
    }
}
BENCHMARK(BM_Sv2ivUncached);

}  // namespace

BENCHMARK_MAIN();
