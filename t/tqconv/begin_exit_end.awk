BEGIN { if (ARGC < 2) exit 2 }
END { print "end" }
