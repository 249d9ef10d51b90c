#!/usr/bin/env bash
# Line-reading benchmark: a 1,000,000-line CSV file read with
#     while (<$fh>) { chomp; ... }
# against a C loop of getline and newline removal over the same file.
# Prints both times (best of three) and their ratio.
#   usage: bench/readline_csv.sh [path-to-tarq]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tarq=${1:-$top/build/bin/tarq}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/data.csv" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1000000):
        f.write(f"{i},name{i % 977},{i * 7 % 100003},{i % 13}.{i % 100:02d},some text field\n")
PY

cat > "$work/raw.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
int main(int argc, char **argv)
{
    FILE *f = fopen(argv[1], "r");
    char *line = NULL;
    size_t cap = 0;
    ssize_t n;
    long count = 0, bytes = 0;
    while ((n = getline(&line, &cap, f)) > 0) {
        if (line[n - 1] == '\n')
            line[--n] = '\0';
        count++;
        bytes += n;
    }
    printf("%ld %ld\n", count, bytes);
    free(line);
    fclose(f);
    return 0;
}
C
cc -O2 -o "$work/raw" "$work/raw.c"

# The script form the interpreter can run: a loop with chomp when loops
# and chomp are there, else the statement-modifier reader loop.
if "$tarq" -e 'my $x = "a\n"; chomp($x); my $i = 0; while ($i < 1) { $i++ }' >/dev/null 2>&1; then
    script='open(my $fh, "<", $ARGV[0]) or die; my $n = 0; while (<$fh>) { chomp; $n++ } print "$n\n";'
else
    script='open(FH, "<", $ARGV[0]) or die; my $n = 0; $n++ while <FH>; print "$n\n";'
fi

best() {
    local best=
    for _ in 1 2 3; do
        local s e t
        s=$(date +%s.%N)
        "$@" >/dev/null
        e=$(date +%s.%N)
        t=$(echo "$e - $s" | bc)
        if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
raw=$(best "$work/raw" "$work/data.csv")
tq=$(best "$tarq" -e "$script" "$work/data.csv")
printf 'raw C getline loop: %.3f s\n' "$raw"
printf 'tarq while (<$fh>): %.3f s\n' "$tq"
printf 'ratio: %.2f\n' "$(echo "$tq / $raw" | bc -l)"
