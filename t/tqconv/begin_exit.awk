BEGIN { if (ARGC < 2) { print "usage"; exit 2 }
  print "run" }
