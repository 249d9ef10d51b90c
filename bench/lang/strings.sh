#!/usr/bin/env bash
# Runs the string-building benchmark with the interpreter of the build
# tree and with python3, and prints both times and their ratio.
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1
t0=$(date +%s.%N)
out_tq=$(./tarq bench/lang/strings.tq) || { echo "strings.tq failed"; exit 1; }
t1=$(date +%s.%N)
out_py=$(python3 bench/lang/strings.py) || { echo "strings.py failed"; exit 1; }
t2=$(date +%s.%N)
[ "$out_tq" = "$out_py" ] || echo "checksums differ: $out_tq / $out_py"
tq=$(echo "$t1 - $t0" | bc)
py=$(echo "$t2 - $t1" | bc)
printf 'tarq    %6.2f s  %s\npython3 %6.2f s  %s\nratio   %6.2f (tarq / python3)\n' "$tq" "$out_tq" "$py" "$out_py" \
    "$(echo "scale=4; $tq / $py" | bc)"
