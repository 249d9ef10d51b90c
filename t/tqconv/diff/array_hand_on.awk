# a function's argument that it only hands on to another function taking
# an array is an array too: the array reaches the inner function, through
# a chain defined in any order, and a local array filled that way is fresh
# at each call
function show(a,   k, s) { for (k = 1; k <= 3; k++) s = s "[" a[k] "]"; return s }
function twice(d) { return hand(d) hand(d) }
function hand(c) { return "<" show(c) ">" }
function fill(a) { a[1] = "one"; a[2] = "two" }
function count(a,   k, n) { for (k in a) n++; return n + 0 }
function fresh(   tmp) { fill(tmp); return count(tmp) }
BEGIN { split("x y z", s); h[1] = "p"; print hand(s), twice(h), show(s); print fresh(), fresh(); fill(g); print twice(g) }
