# stderr too
# Standard error is written at once; standard output is flushed when a
# command is started, as awk does it.  The command is closed at once: left
# open, its output races with the program's own at exit (awk's as well).
BEGIN {
  print "out1"; print "err1" > "/dev/stderr"; print "out2"
  print "err2" | "cat 1>&2"; close("cat 1>&2")
  print "out3"; printf "err3\n" > "/dev/stderr"; print "out4"
}
