# the remainder keeps the sign of the dividend and the fraction, also in
# the assignment form on a variable, an element and a field
{ r = $1 % $2; x = $1; x %= $2; a[NR] = $1; a[NR] %= $2; $3 %= 4; print r, x, a[NR], $3 }
END { print -7 % 3, 7 % -3, 5.5 % 2, -10 % 3.5 }
