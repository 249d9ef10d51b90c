# Assignments on the command line take effect where they stand: before the
# first file, between the files, and before END after the last one; a
# variable named like a word of the language is set too.
FNR == 1 { print "file", FILENAME, "pass", pass }
{ n[pass]++ }
END { print "end pass", pass, "x", x; for (p in n) print p, n[p] | "sort"; close("sort") }
