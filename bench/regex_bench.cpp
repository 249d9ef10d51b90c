// The matcher on a 10 MB text: every match of \b(\w+)@(\w+)\.com\b,
// found the way a global match finds them (each search starting where
// the last match ended), through the built-in engine's table; and the
// same search by python3's re module on the same text, timed inside
// python3, in the same run.  Counters: matches found by each, the best
// processor time of each in seconds, and tarq's time over python3's.
// Each runs twice: as compiled, and with every start position tried (no
// start-position search, start-class scan or substring-guided starts).
// A second pattern with a long literal prefix shows the substring search
// skipping through the text.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <time.h>
#include <string>

#include "tarq/tarq.h"
#include "pending.h"
#include "regcomp.h"

namespace {

const char *const PATTERN = "\\b(\\w+)@(\\w+)\\.com\\b";

// A deterministic text of words, numbers, punctuation and addresses.
std::string make_text(size_t size)
{
    static const char *const words[] = {"the",   "matcher", "of",    "patterns", "runs",  "over", "text",
                                        "mail",  "to",      "write", "server",   "local", "host", "a",
                                        "quick", "brown",   "fox",   "jumps",    "over",  "lazy", "dog"};
    static const char *const hosts[] = {"example", "mailhost", "corp", "site"};
    static const char *const tails[] = {".com", ".org", ".com.", ".net", ".com"};
    std::string t;
    t.reserve(size + 64);
    unsigned long x = 12345;
    auto next = [&x]() {
        x = x * 6364136223846793005UL + 1442695040888963407UL;
        return (unsigned)(x >> 33);
    };
    while (t.size() < size) {
        const unsigned r = next() % 100;
        if (r < 6) {
            t += words[next() % 21];
            t += std::to_string(next() % 100);
            t += "@";
            t += hosts[next() % 4];
            t += tails[next() % 5];
        } else if (r < 10) {
            t += std::to_string(next() % 100000);
        } else {
            t += words[next() % 21];
        }
        const unsigned p = next() % 20;
        t += p == 0 ? ", " : p == 1 ? ".\n" : p == 2 ? "; " : " ";
    }
    t.resize(size);
    return t;
}

struct Setup {
    TarqInterpreter *my_tarq;
    std::string text;
    std::string path;
    Setup()
    {
        my_tarq = tarq_alloc();
        tarq_construct(my_tarq);
        text = make_text(10 * 1000 * 1000);
        char name[] = "/tmp/tarq_regex_benchXXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            if (write(fd, text.data(), text.size()) != (ssize_t)text.size())
                name[0] = 0;
            close(fd);
        }
        path = name;
    }
    ~Setup()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

Setup &setup()
{
    static Setup *s = new Setup;
    return *s;
}

// All matches of the compiled pattern in the subject value.
long count_matches(REGEXP *rx, SV *subj)
{
    char *const beg = SvPVX(subj);
    char *const end = beg + SvCUR(subj);
    char *s = beg;
    long n = 0;
    while (s <= end && TQ_core_reg_engine.exec(rx, s, end, beg, 0, subj, NULL, 0)) {
        n++;
        const regexp_paren_pair *o = RX_OFFS(rx);
        char *e = beg + o[0].end;
        s = e > s ? e : s + 1;
    }
    return n;
}

// The processor time of this process, in seconds: the machine may be
// shared, so both sides are timed by the processor time they use.
double cpu_seconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// python3's best processor time of three runs of the same search over the
// same file, in seconds (negative when python3 could not run).
double python_seconds(const std::string &path, const char *pattern, long *count)
{
    std::string cmd = std::string("python3 -c '\n"
                                  "import re, sys, time\n"
                                  "t = open(sys.argv[1], \"rb\").read().decode(\"latin-1\")\n"
                                  "r = re.compile(r\"") +
                      pattern +
                      "\", re.ASCII)\n"
                      "b = 1e30\n"
                      "for i in range(3):\n"
                      "    s = time.process_time()\n"
                      "    n = sum(1 for _ in r.finditer(t))\n"
                      "    b = min(b, time.process_time() - s)\n"
                      "print(n, b)\n"
                      "' " +
                      path;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    double secs = -1;
    if (fscanf(p, "%ld %lf", count, &secs) != 2)
        secs = -1;
    pclose(p);
    return secs;
}

// The search of one pattern over the text, with the fast start
// (range 0) or every start tried (range 1), and python3's time for it.
void run_pattern(benchmark::State &state, const char *pattern, const char *py_pattern)
{
    Setup &su = setup();
    TQ_reg_plain_start = state.range(0) != 0;
    SV *pat = Tarq_newSVpvn(pattern, strlen(pattern));
    REGEXP *rx = TQ_core_reg_engine.compile(pat, 0);
    SV *subj = Tarq_newSVpvn(su.text.data(), su.text.size());
    long n = 0;
    double best = 1e30;
    for (auto _ : state) {
        const double t0 = cpu_seconds();
        n = count_matches(rx, subj);
        const double d = cpu_seconds() - t0;
        benchmark::DoNotOptimize(n);
        if (d < best)
            best = d;
    }
    TQ_reg_plain_start = false;
    long py_n = -1;
    double py = python_seconds(su.path, py_pattern, &py_n);
    state.counters["matches"] = (double)n;
    state.counters["python3_matches"] = (double)py_n;
    state.counters["python3_s"] = py;
    state.counters["tarq_s"] = best;
    state.counters["tarq_over_python3"] = py > 0 ? best / py : -1;
    Tarq_sv_free(subj);
    Tarq_sv_free(rx);
    Tarq_sv_free(pat);
}
void BM_EmailPattern(benchmark::State &state) { run_pattern(state, PATTERN, "\\b(\\w+)@(\\w+)\\.com\\b"); }
BENCHMARK(BM_EmailPattern)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// A literal prefix of 24 bytes that never occurs in the text, then more.
const char *const LONG_PREFIX = "unterminated_string_here(\\d+)";
void BM_LongLiteralPrefix(benchmark::State &state)
{
    run_pattern(state, LONG_PREFIX, "unterminated_string_here(\\d+)");
}
BENCHMARK(BM_LongLiteralPrefix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
