# ++ on a variable or element that holds a string adds 1 to its number
# (the language would step "A" to "B", "007" to "008"); counters keep ++
function bump(v) { v++; return v }
{ x = $1; x++; y = $1; z = ++y; w = $1; old = w++
  a[$1] = $1; a[$1]++; n[$1]++; c++
  print x, z, old, w, a[$1], n[$1], c, bump($1) }
END { s = "zz"; s++; t = ""; for (i = 0; i < 3; i++) t = t i; print s, t }
