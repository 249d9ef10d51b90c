{ if ($2 > 9) print $1, "big"; else print $1, "small" }
