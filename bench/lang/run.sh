#!/usr/bin/env bash
# Runs each language benchmark once with the interpreter of the build tree
# and prints its checksum line and its wall-clock time.
cd "$(dirname "${BASH_SOURCE[0]}")/../.." || exit 1
for script in bench/lang/*.tq; do
    start=$(date +%s.%N)
    out=$(./tarq "$script") || { echo "$script failed"; exit 1; }
    end=$(date +%s.%N)
    printf '%-24s %-32s %6.2f s\n' "$script" "$out" "$(echo "$end - $start" | bc)"
done
