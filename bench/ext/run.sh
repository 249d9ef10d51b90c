#!/usr/bin/env bash
# Runs each module workload NAME.tq beside its python3 twin NAME.py,
# interleaved, and prints the median wall times and the ratio
# tarq/python3 (lower is better).  Both must print the same text.
#   bench/ext/run.sh [-n RUNS] [NAME ...]      (default: every pair here)
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
tarq=${TARQ:-$top/build/bin/tarq}
runs=5
if [ "${1:-}" = "-n" ]; then runs=$2; shift 2; fi
here="$top/bench/ext"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for f in "$here"/*.tq; do names+=("$(basename "$f" .tq)"); done
fi
for n in "${names[@]}"; do
    python3 - "$tarq" "$here/$n.tq" "$here/$n.py" "$runs" "$n" <<'PY'
import statistics, subprocess, sys, time
tarq, tq, py, runs, name = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
def run(cmd):
    t = time.perf_counter()
    out = subprocess.run(cmd, capture_output=True, check=True).stdout
    return time.perf_counter() - t, out
ta, tp = [], []
for _ in range(runs):
    a, oa = run([tarq, tq]); ta.append(a)
    b, ob = run(["python3", py]); tp.append(b)
    if oa != ob:
        sys.exit("%s: outputs differ:\n%r\n%r" % (name, oa[:200], ob[:200]))
ma, mp = statistics.median(ta), statistics.median(tp)
print("%-24s tarq %7.3fs  python3 %7.3fs  ratio %.2f" % (name, ma, mp, ma / mp))
PY
done
