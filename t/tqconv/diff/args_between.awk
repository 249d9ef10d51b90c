# Assignments on the command line take effect where they stand: before the
# first file, between the files, and before END after the last one.
FNR == 1 { print "file", FILENAME, "pass", pass }
{ n[pass]++ }
END { print "end pass", pass; for (p in n) print p, n[p] | "sort"; close("sort") }
