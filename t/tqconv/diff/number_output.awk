# Arithmetic printed or joined is written as an integer when it is one,
# else in OFMT (print) or CONVFMT (concatenation), "%.6g" by default; so is
# a variable that only arithmetic stores into.
BEGIN {
  print 100 / 3, 2 ^ 53, 2 ^ 62, 0.1 + 0.2, 1e16, 7 / 7, -1 / 8
  s = "third:" 1 / 3; print s, "x" 2 * 3
  OFMT = "%.2f"; print 3.14159 * 1, 10 / 4, 6 / 2
  CONVFMT = "%.3f"; t = "" 2 / 3; print t
  OFMT = CONVFMT = "%.6g"; sum += 10; n++; n++; n++; avg = sum / n
  print avg, "avg=" avg, n, unset "|"
}
