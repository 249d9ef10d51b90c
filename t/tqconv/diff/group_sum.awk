{ s[$4] += $2 } END { for (k in s) print k, s[k] | "sort" }
