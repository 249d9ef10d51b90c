# "in" takes the whole arithmetic, concatenation or unary term before it:
# x + 1 in a is (x + 1) in a, "a" "b" in a is ("a" "b") in a, !y in a is
# (!y) in a
BEGIN { a[3]; a["ab"]; a["1"]; a[-1]; a[6]; x = 2; y = 5
  print (x + 1 in a), ("a" "b" in a), (!y in a), (!z in a), (-1 in a), (2 * 3 in a), (x in a)
  if ("ab" in a && !("q" in a)) print "and"; b[1, 2]; if ((1, 2) in b) print "pair" }
{ c[$1]++ } END { for (k in c) n++; print n, ($1 "" in c), (NR - 1 in c) }
