// Copying a 200 MB text file: through buffered handles of the default stack,
// reading lines in place with the fast-gets calls (get_ptr, get_cnt,
// set_ptrcnt) as the record reader does and writing each line, against a
// plain 64 KB read/write loop on the same file in the same run.
//
//   build/bin/bench_tarqio_bench
//
// The layered copy runs twice: with the default 4096-byte buffers, and with
// 64 KB buffers set in the buffering records before first use (the size an
// extension may give a record), which matches the plain loop's block size.
// The ratios of the best times are printed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarq/tarq.h"

namespace {

constexpr size_t kFileSize = 200u << 20;

std::string g_src, g_dst;
// The fastest of the repetitions of each copy: the machine is shared, and
// the best time is the one least disturbed by others.
double g_plain_s = 1e9;
double g_plain4k_s = 1e9;
double g_layered_s[2] = {1e9, 1e9};

void keep_best(double *best, double t)
{
    if (t < *best)
        *best = t;
}

// Writes the source file once: lines of 1 to 160 bytes, newline-terminated.
void make_source()
{
    if (!g_src.empty())
        return;
    const char *tmp = getenv("TMPDIR");
    std::string dir = tmp && *tmp ? tmp : "/tmp";
    g_src = dir + "/tarqio_bench_src." + std::to_string(getpid());
    g_dst = dir + "/tarqio_bench_dst." + std::to_string(getpid());
    int fd = open(g_src.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        perror(g_src.c_str());
        exit(1);
    }
    std::string chunk;
    unsigned seed = 12345;
    while (chunk.size() < (1u << 20)) {
        seed = seed * 1103515245u + 12345u;
        size_t len = 1 + (seed >> 16) % 160;
        for (size_t i = 0; i + 1 < len; i++)
            chunk.push_back((char)('a' + (i + seed) % 26));
        chunk.push_back('\n');
    }
    for (size_t done = 0; done < kFileSize; done += chunk.size())
        if (write(fd, chunk.data(), chunk.size()) != (ssize_t)chunk.size()) {
            perror("write");
            exit(1);
        }
    close(fd);
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The plain loop; range(0) is the block size.  The 64 KB loop is the
// reference; the 4 KB loop shows what the system calls of a 4096-byte
// buffer cost by themselves.
void BM_PlainReadWrite(benchmark::State &state)
{
    make_source();
    static char buf[64 << 10];
    const size_t block = (size_t)state.range(0);
    for (auto _ : state) {
        double t0 = now();
        int in = open(g_src.c_str(), O_RDONLY);
        int out = open(g_dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ssize_t n;
        size_t total = 0;
        while ((n = read(in, buf, block)) > 0) {
            if (write(out, buf, (size_t)n) != n)
                state.SkipWithError("short write");
            total += (size_t)n;
        }
        close(in);
        close(out);
        keep_best(block == sizeof buf ? &g_plain_s : &g_plain4k_s, now() - t0);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

void BM_LayeredLines(benchmark::State &state)
{
    make_source();
    const int big = (int)state.range(0);
    for (auto _ : state) {
        double t0 = now();
        TarqIO *in = TarqIO_fdopen(open(g_src.c_str(), O_RDONLY), "r");
        TarqIO *out = TarqIO_fdopen(open(g_dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), "w");
        if (!in || !out || !TarqIO_fast_gets(in) || strcmp((*in)->table->name, "tarqio") != 0) {
            state.SkipWithError("cannot open through the default stack");
            break;
        }
        if (big) {
            TarqIOSelf(in, TarqIOBuf)->buffer_size = 64 << 10;
            TarqIOSelf(out, TarqIOBuf)->buffer_size = 64 << 10;
        }
        size_t lines = 0;
        for (;;) {
            SSize_t cnt = Tarq_TarqIO_get_cnt(in);
            if (cnt <= 0) {
                if (Tarq_TarqIO_fill(in) != 0)
                    break;
                continue;
            }
            STDCHAR *ptr = Tarq_TarqIO_get_ptr(in);
            const STDCHAR *nl = (const STDCHAR *)memchr(ptr, '\n', (size_t)cnt);
            // A line that runs past the buffer is written in pieces, as the
            // record reader appends them.
            SSize_t len = nl ? nl - ptr + 1 : cnt;
            Tarq_TarqIO_write(out, ptr, (Size_t)len);
            Tarq_TarqIO_set_ptrcnt(in, ptr + len, cnt - len);
            lines += nl != nullptr;
        }
        Tarq_TarqIO_close(in);
        Tarq_TarqIO_close(out);
        keep_best(&g_layered_s[big], now() - t0);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

BENCHMARK(BM_PlainReadWrite)->Arg(64 << 10)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LayeredLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_plain_s < 1e9) {
        printf("plain 64K read/write loop: %.3f s (best)\n", g_plain_s);
        if (g_plain4k_s < 1e9)
            printf("plain 4K read/write loop: %.3f s, ratio %.2f\n", g_plain4k_s, g_plain4k_s / g_plain_s);
        static const char *const what[] = {"4096-byte buffers", "64 KB buffers"};
        for (int i = 0; i < 2; i++)
            if (g_layered_s[i] < 1e9)
                printf("layered line copy, %s: %.3f s, ratio %.2f\n", what[i], g_layered_s[i],
                       g_layered_s[i] / g_plain_s);
    }
    if (!g_src.empty()) {
        unlink(g_src.c_str());
        unlink(g_dst.c_str());
    }
    return 0;
}
