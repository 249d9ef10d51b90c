# exit in BEGIN skips the records and runs END, whose status stands; NR
# before any record is 0; split with an empty separator gives the
# characters.
BEGIN { n = split("abc", ch, ""); print n, ch[1] ch[n], NR
  if (n == 3) { print "leaving"; exit 4 }
  print "not reached" }
{ print "no record is read" }
END { print "end", NR }
