# exit in a function: called from BEGIN the main loop is skipped and END
# runs, from the main loop END runs, from END the program ends; the last
# status given stands
function check(x) { if (x) exit x; return 1 }
BEGIN { check(0); print "begin goes on" }
{ print NR, $1; if (NR == 2) check(7) }
END { print "end", NR; check(9); print "not reached" }
