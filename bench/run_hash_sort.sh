#!/usr/bin/env bash
# Times bench/hash_sort.tqk against its python3 twin in one run and prints
# the ratio (tarq time / python3 time; lower is better).
#   bench/run_hash_sort.sh [path/to/tarq]
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tarq=${1:-$top/build/bin/tarq}
t0=$(date +%s.%N)
a=$("$tarq" "$top/bench/hash_sort.tqk") || exit 1
t1=$(date +%s.%N)
b=$(python3 "$top/bench/hash_sort.py") || exit 1
t2=$(date +%s.%N)
[ "$a" = "$b" ] || { echo "outputs differ: '$a' vs '$b'"; exit 1; }
python3 - "$t0" "$t1" "$t2" <<'PY'
import sys
t0, t1, t2 = map(float, sys.argv[1:])
ta, tp = t1 - t0, t2 - t1
print("tarq %.2fs  python3 %.2fs  ratio %.2f" % (ta, tp, ta / tp))
PY
