function double(n) { return n * 2 }
function fill(arr, n,    i) {
	for (i = 1; i <= n; i++)
		arr[i] = double(i)
	return n
}
function greet(who) { print "hello", who }
BEGIN {
	fill(a, 3)
	if (double(2) == 4) print "four"
	greet("you")
}
