# the truth of a value from the input: a number other than 0 when it
# looks like one ("0.0", " 0 ", "00", "-0", "0e5" are false), else any
# text but ""; a string constant is true unless empty ("0" too)
$1 { a++ } !$1 { b++ }
{ v = $1; if (v) c++; if ($1 && $2) d++; s = "0"; if (s) e++; t = ""; if (!t) f++
  printf "%s", (v ? "t" : "f"); while ($1) { g++; break } }
END { print ""; print a, b, c, d, e, f, g }
