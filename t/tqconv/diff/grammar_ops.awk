# A return value that is a comparison under "?:", the "**" spellings of
# "^", keys of several subscripts tested with "in", and deleting a whole
# array.
function max(a, b) { return a < b ? b : a }
function min(a, b) { return a > b ? b : a }
BEGIN {
  print max(3, 5), min(3, 5), max("b", "a"), 2 ** 10, 2 ** 3 ** 2, -2 ** 2
  x = 3; x **= 2; y = 2; y ^= 3; print x, y
  m[1, "a"] = 1; m[2, "b"] = 2; i = 2; j = "b"
  print ((1, "a") in m), ((i, j) in m), ((j, i) in m)
  for (k in m) { split(k, part, SUBSEP); s += part[1] }
  print s
  delete m; n = 0; for (k in m) n++; print n, ((1, "a") in m)
  m["new"] = 1; for (k in m) print k
}
