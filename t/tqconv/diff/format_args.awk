# With a literal format, "%s" of arithmetic is converted as awk converts it
# (CONVFMT) and "%c" of a string is its first character; a decimal literal
# is printed in OFMT.
BEGIN {
  printf "%s %s %c%c %5s|%-3c|%*s|\n", 100 / 3, 2 ^ 0.5, "hello", 65, 1 / 4, "xyz", 4, 1 / 8
  s = sprintf("%s:%c", 10 / 3, "q"); print s; print 3.14159265358979
  OFMT = "%.2f"; print 2.71828, 10
}
