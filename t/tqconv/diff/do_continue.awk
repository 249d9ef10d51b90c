# continue in a do loop goes on to its test; break leaves it; the empty
# pattern matches at every position.
BEGIN { i = 0; do { i++; if (i == 2) continue; if (i > 4) break; printf "%d ", i } while (i < 10); print "i=" i
  t = "abc"; n = gsub(//, "-", t); print n, t }
