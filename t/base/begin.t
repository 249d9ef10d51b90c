# requires: programs
# BEGIN blocks run as soon as they are compiled, before the main program.
print "3 main: ", $early, "\n";
BEGIN { print "1 first BEGIN\n"; $early = "set at compile time" }
print "4 main again\n";
BEGIN { print "2 second BEGIN\n" }
# A constant sub named after a phase is that phase's block: it runs (or
# is queued) like any other, and nothing is left of it for the program.
sub BEGIN () { 0 }
sub UNITCHECK () { 1 }
print "5 constant phase blocks: ", defined &BEGIN || defined &UNITCHECK ? "kept" : "gone", "\n";
