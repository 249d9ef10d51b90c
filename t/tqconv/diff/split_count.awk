# split as a value is the count of the pieces, in print and printf too
BEGIN { print split("a b c", x), split("p:q", y, ":"); printf "%d %s\n", split("1 2 3 4", w), "end" }
