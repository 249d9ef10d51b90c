# Without line actions the END part still sees the last record, its
# fields and NR.
END { print "last:", $0, NF, $1, NR }
