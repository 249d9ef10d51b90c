{
	a = $1 + $2 * $3 - $4 / 2 % 3
	b = -a ^ 2 ^ 3
	c = (a + b) * 2
	d = "x" a b "y"
	e += 1; f -= 2; g *= 3; h /= 4; k %= 5; m ^= 2
	n++; --p; q = r++ + ++s
	t = a < b ? "lt" : "ge"
	if (u == v) print "same"
	if (a == 2) print "two"
	if (w < "m") print "early"
	if (a in arr) delete arr[a]
	z = +a
	print a b, c, d
	print (a + b) * 2
}
{ a = b / c; d = (a) / 2; e = a[1] / 3; if (/x/) print }
