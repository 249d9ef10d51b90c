# getline gives 1 for a record, 0 at the end and -1 for a file that cannot
# be opened; printed, it is the status alone.
BEGIN { f = "no-such-dir/no-such-file"; print "missing:", (getline x < f)
  n = 0; while ((getline line < "data.txt") > 0) n++; print "read", n, "then", (getline line < "data.txt")
  close("data.txt"); print (getline < "data.txt"), $1 }
