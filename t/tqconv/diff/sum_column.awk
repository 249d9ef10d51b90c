{ s += $2 } END { print s, int(s / NR) }
