# An element offset that no string can reach ends the process with the
# out-of-memory message, never writing out of bounds.
my $x = "";
vec($x, 1 << 61, 64) = 1;
print "not reached\n";
