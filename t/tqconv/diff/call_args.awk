# Any condition in a subscript or a call's argument (a comparison, a match,
# a bare pattern tested on the record); an array filled through a parameter
# is an array for length().
function fill(arr, n,   i) { for (i = 1; i <= n; i++) arr[i] = i * i; return n }
function show(x, y) { return "<" x "," y ">" }
{ print show(1 < 2, $1 ~ /^a/), show(/b/), show($1 > "b" ? "late" : "early")
  seen[$1 > "b"]++ }
END { fill(sq, 4); print length(sq), sq[4]; for (k in seen) print "key", k, seen[k] | "sort"; close("sort") }
