function fill(a, n,  i) { for (i = 1; i <= n; i++) a[i] = i * i; return n }
BEGIN { fill(sq, 5); for (i = 1; i <= 5; i++) s = s " " sq[i]; print s }
