# a name read from and then written to (or the other way) is two files
# to awk: the read does not stop the write; close closes both
BEGIN { "echo $$" | getline pid; f = "/tmp/tqconv_modes_" pid
  printf "line1\nline2\n" > f; close(f)
  while ((getline x < f) > 0) n++; print "read", n
  print "line3" >> f; close(f)
  while ((getline x < f) > 0) m++; print "read", m, x; print "closed", close(f)
  system("rm -f " f) }
