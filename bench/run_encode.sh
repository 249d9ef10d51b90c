#!/usr/bin/env bash
# Runs bench/encode.tqk and its python3 twin and prints, for each step,
# both times and the ratio (tarq / python3; lower is better).
#   bench/run_encode.sh [path/to/tarq]
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tarq=${1:-$top/build/bin/tarq}
a=$("$tarq" "$top/bench/encode.tqk") || exit 1
b=$(python3 "$top/bench/encode.py") || exit 1
[ "$(echo "$a" | head -1)" = "$(echo "$b" | head -1)" ] || { echo "sizes differ: '$a' vs '$b'"; exit 1; }
python3 - "$a" "$b" <<'PY'
import sys
def steps(out):
    return dict((l.split()[0], float(l.split()[1])) for l in out.splitlines()[1:])
ta, tp = steps(sys.argv[1]), steps(sys.argv[2])
for step in sorted(ta):
    print("%-15s tarq %.3fs  python3 %.3fs  ratio %.2f" % (step, ta[step], tp[step], ta[step] / tp[step]))
PY
