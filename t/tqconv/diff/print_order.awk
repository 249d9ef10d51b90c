# print and printf show each item as it was when reached, though a later
# item changes it (match sets RSTART and RLENGTH, ++, a store, a call)
function bump() { g++; return g }
{ print match($1, /[aeiou]+/), RSTART, RLENGTH, match($1, /zzz/), RSTART, RLENGTH
  x = 1; print x, x++, x, (y = $2), y; g = 5; print g, bump(), g
  printf "%d %s %d %s\n", match($0, /b+/), RSTART, sub(/b/, "B"), $0 }
