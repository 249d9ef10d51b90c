# Output to /dev/stdout and /dev/stderr goes through the streams the
# program has, so that sending both to one file loses nothing.
{ print "line", NR > "/dev/stdout"; print "note", NR > "/dev/stderr"; print "log" >> "/dev/stderr" }
