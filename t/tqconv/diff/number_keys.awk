# a number used as a key is its CONVFMT text (an integer stays one), in
# stores, reads, "in" and for-in
BEGIN { a[1/3] = 1; a[0.1 + 0.2] = 2; a[2 * 3] = 3; x = 10 / 4; a[x] = 4
  for (k in a) print k, a[k] | "sort"; close("sort")
  CONVFMT = "%.2f"; b[1/3]; for (k in b) print k; print ((1/3) in b), (0.33 in b), b[2/6] "" }
