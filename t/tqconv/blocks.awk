BEGIN { first = 1 }
END { print "end one" }
BEGIN { second = 2 }
END { if (total == 0) print "none" }
END { print total }
