#!/usr/bin/env bash
# Times bench/compress.tqk against its python3 twin: zlib and bzip2
# compression and decompression of text and random data (100 MB each by
# default; MB=N sets the size of each file), and prints the ratio
# tarq/python3 of each step and of the total (lower is better).  Both use
# the same libraries, so the ratio measures the binding.
#   bench/run_compress.sh [path/to/tarq]
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tarq=${1:-$top/build/bin/tarq}
mb=${MB:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work" "$mb" <<'PY'
import os, random, sys
work, mb = sys.argv[1], int(sys.argv[2])
n = mb * 1024 * 1024
words = ("the of and to in is that it for was on are as with his they at be this "
         "from have or by one had not but what all were when we there can an").split()
rnd = random.Random(1)
out, size = [], 0
while size < n:
    line = " ".join(rnd.choice(words) for _ in range(12)) + "\n"
    out.append(line)
    size += len(line)
with open(os.path.join(work, "text"), "w") as f:
    f.write("".join(out)[:n])
with open(os.path.join(work, "random"), "wb") as f:
    f.write(rnd.randbytes(n))
PY
"$tarq" -I"$top/build/lib" "$top/bench/compress.tqk" "$work/text" "$work/random" > "$work/tarq.out" || exit 1
python3 "$top/bench/compress.py" "$work/text" "$work/random" > "$work/py.out" || exit 1
python3 - "$work/tarq.out" "$work/py.out" <<'PY'
import sys
def read(p):
    return [l.split() for l in open(p)]
a, b = read(sys.argv[1]), read(sys.argv[2])
ta = tb = 0.0
for x, y in zip(a, b):
    assert x[0] == y[0] and x[1] == y[1]
    assert x[1].endswith("compress") or x[3] == y[3], (x, y)
    t1, t2 = float(x[2]), float(y[2])
    ta += t1
    tb += t2
    print("%-7s %-16s tarq %7.3fs  python3 %7.3fs  ratio %.2f" % (x[0], x[1], t1, t2, t1 / t2))
print("total                    tarq %7.3fs  python3 %7.3fs  ratio %.2f" % (ta, tb, ta / tb))
PY
