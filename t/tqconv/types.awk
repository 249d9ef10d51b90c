{
	x = a + b
	y = z
	w += v
	print p
	printf q
	if (x == q1) print "x numeric"
	if (y == q2) print "y unknown"
	if (v == q3) print "v numeric"
	if (z == q4) print "z unknown"
	if (p == q5) print "p numeric"
	if (q == q6) print "q unknown"
	if (half(x) == 1) print "half numeric"
}
function half(n) { return n / 2 }
