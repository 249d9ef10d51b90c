# requires: programs arrays
# A hash assigned an odd list warns once and gets the last key with an
# undefined value; a single array reference warns that it is one.
my %h = (a => 1, "b");
print exists $h{b} ? "b exists" : "no b", ", ", defined $h{b} ? "defined" : "undef", "\n";
my %r = ([1, 2]);
print scalar(keys %r), " key\n";
my %e = ();
print scalar(keys %e), " keys\n";
