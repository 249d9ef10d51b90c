# A failed match sets RSTART to 0 and RLENGTH to -1; sub and gsub that
# replace nothing count 0.
{ if (match($0, /[0-9]+/)) print "at", RSTART, RLENGTH; else print "none", RSTART, RLENGTH
  s = $0; n = gsub(/[aeiou]/, "<&>", s); print n, s
  t = $0; print sub(/z/, "Z", t) + 0, sub(/z/, "Z", t), t
  u = $0; print gsub("q", "", u) }
