# getline at the end of a file leaves its variable (or the record) as it
# was; a literal file that does not exist gives -1 when it is read, not
# when the program starts; reading a file leaves NR the count of the main
# input.
NR == 1 { while ((r = (getline line < "data.txt")) > 0) n++
  print "read", n, "status", r, "last", line
  r = getline line < "data.txt"; print "again", r, line
  print "missing", (getline x < "no-such-file"), "x=" x
  print "NR", NR, "FNR", FNR }
NR == 2 { r = getline; print "next", r, $0, NR; r = getline; print "end", r, $0, NR }
END { print "records", NR; r = getline v; print "eof", r, "v=" v }
