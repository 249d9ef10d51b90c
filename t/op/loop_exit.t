# requires: programs loops
# Leaving a sub or an eval by a loop control warns once for every frame
# passed, naming the frame and the control.
sub skip { next }
sub stop { last OUTER }
for my $i (1 .. 2) { skip() if $i == 1; print "after skip $i\n"; }
OUTER: for my $i (1 .. 3) { eval { stop() if $i == 2; }; print "in $i\n"; }
for my $i (1 .. 2) { eval { redo if $i == 5; next }; print "never\n"; }
print "done\n";
