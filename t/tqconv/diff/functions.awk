function fact(n) { if (n <= 1) return 1; return n * fact(n - 1) }
BEGIN { for (i = 1; i <= 6; i++) print i, fact(i) }
