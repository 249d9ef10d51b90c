# Naming an element creates it, as a statement or in a test; length() of
# an array counts its elements.
BEGIN {
  a["x"]; print ("x" in a) ? "x in" : "x not in"
  if (a["y"] == "") print "y empty", ("y" in a) ? "and created" : "not created"
  if (("z" in a) == 0) print "z only tested"
  b["p"] = 1; b["q"] = 2; n = split("u v w", c)
  print length(a), length(b), length(c), n
  delete b["p"]; delete c[2]; print length(b), length(c)
}
