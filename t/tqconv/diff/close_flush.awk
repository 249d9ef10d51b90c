# stderr too
# close gives 0, or -1 for a name not open; fflush writes what is waiting;
# "-" is standard input.
BEGIN {
  r = getline line < "-"; print "stdin", r, "[" line "]"
  print "out1"; print "err1" | "cat 1>&2"; fflush(); print "out2"
  print "closed", close("cat 1>&2"), close("never opened")
  fflush(); print "err2" > "/dev/stderr"; fflush(); print "err3" > "/dev/stderr"; print "out3"
}
