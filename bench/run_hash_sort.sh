#!/usr/bin/env bash
# Times bench/hash_sort.tqk against its python3 twin in one run and prints
# the ratio (tarq time / python3 time; lower is better).  The twin sorts
# with a comparison function, as the script does; since tarq runs
# { $a <=> $b } as its built-in numeric sort, a second line compares with
# python3's plain sorted() as well.
#   bench/run_hash_sort.sh [path/to/tarq]
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tarq=${1:-$top/build/bin/tarq}
t0=$(date +%s.%N)
a=$("$tarq" "$top/bench/hash_sort.tqk") || exit 1
t1=$(date +%s.%N)
b=$(python3 "$top/bench/hash_sort.py") || exit 1
t2=$(date +%s.%N)
c=$(python3 "$top/bench/hash_sort.py" plain) || exit 1
t3=$(date +%s.%N)
[ "$a" = "$b" ] || { echo "outputs differ: '$a' vs '$b'"; exit 1; }
[ "$a" = "$c" ] || { echo "outputs differ: '$a' vs '$c'"; exit 1; }
python3 - "$t0" "$t1" "$t2" "$t3" <<'PY'
import sys
t0, t1, t2, t3 = map(float, sys.argv[1:])
ta, tp, tq = t1 - t0, t2 - t1, t3 - t2
print("tarq %.2fs  python3 %.2fs  ratio %.2f" % (ta, tp, ta / tp))
print("tarq %.2fs  python3 with plain sorted() %.2fs  ratio %.2f" % (ta, tq, ta / tq))
PY
