BEGIN { n = split("a:b:c:d", p, ":"); for (i = 1; i <= n; i++) print i, p[i] }
