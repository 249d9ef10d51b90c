# FNR counts the records of the current file; the END part sees the last
# file's count.
FNR == 1 { print "first", FILENAME }
{ last = $1 ":" FNR }
END { print last, FNR, NR }
