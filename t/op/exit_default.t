# requires: programs
# exit without an operand exits with status 0, even after a failed eval
# and with $! set.
eval { die "x\n" };
$! = 2;
eval "exit";
print "not reached\n";
