# requires: programs
# exit: an eval does not catch it, END blocks still run, and the status
# is the operand's.
END { print "END runs\n"; }
print "before\n";
eval { exit 3; };
print "not reached\n";
