#!/usr/bin/env bash
# Runs a workload of this folder with the interpreter of the build tree
# and with its python3 twin, checks that both computed the same results,
# and prints the ratio tarq/python3 of each timed line (lower is better).
#   bench/modules/run.sh digest|mime|dumper|encode|encode_tables|list_util|storable|normalize [path/to/tarq]
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
name=${1:-digest}
tarq=${2:-$here/../../build/bin/tarq}
tq=$("$tarq" "$here/$name.tqk") || { echo "$name.tqk failed"; exit 1; }
py=$(python3 "$here/$name.py") || { echo "$name.py failed"; exit 1; }
python3 - "$tq" "$py" <<'PY'
import sys
tq = [l.split() for l in sys.argv[1].splitlines()]
py = [l.split() for l in sys.argv[2].splitlines()]
for a, b in zip(tq, py):
    same = "" if a[0] == b[0] and a[2:] == b[2:] else "  RESULTS DIFFER"
    print("%-8s tarq %7.3fs  python3 %7.3fs  ratio %.2f%s" % (a[0], float(a[1]), float(b[1]), float(a[1]) / float(b[1]), same))
PY
