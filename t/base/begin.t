# requires: programs
# BEGIN blocks run as soon as they are compiled, before the main program.
print "3 main: ", $early, "\n";
BEGIN { print "1 first BEGIN\n"; $early = "set at compile time" }
print "4 main again\n";
BEGIN { print "2 second BEGIN\n" }
