# stderr too
# Standard error is written at once; standard output is flushed when a
# command is started, as awk does it.
BEGIN {
  print "out1"; print "err1" > "/dev/stderr"; print "out2"
  print "err2" | "cat 1>&2"
  print "out3"; printf "err3\n" > "/dev/stderr"; print "out4"
}
