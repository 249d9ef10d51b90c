# system() runs its command through the shell and gives the exit status
# (256 + the signal for a command killed); output written before it comes
# first.
BEGIN {
  print "before"
  r = system("echo from-shell"); print "echo", r
  print "exit 3", system("exit 3")
  print "false", system("false"), "true", system("true")
  print "status 300", system("exit 300")
  print "killed", system("kill -9 $$")
}
