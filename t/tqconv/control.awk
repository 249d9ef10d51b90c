{
	if (x) y = 1
	if (x) { y = 1 } else y = 2
	if (x) y = 1; else if (z) y = 2; else y = 3
	while (i < 10) { i++; if (i == 5) break; if (i == 3) continue }
	do { j++ } while (j < 3);
	for (k = 0; k < 10; k++) sum += k
	for (;;) { break }
	for (key in seen) print key, seen[key]
	n = split($0, f)
	for (m in f) print f[m]
	if (NF > 5) next
	if (NF > 9) exit 2
}
END { print sum; exit 1 }
{ for (i = 0; i < n; i++) x++ }
