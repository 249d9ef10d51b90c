# requires: programs
# use VERSION and no VERSION against the running version, with the
# suggestion for a version written like 5.6.
eval "use 5.006; 1" or print "use 5.006 failed: $@";
print "old enough\n";
eval "use 5.020; 1"; print $@;
eval "use 5.6; 1"; print $@;
eval "use 5.6.1; 1"; print $@;
eval "no 5.006; 1"; print $@;
eval "no 6; 1" and print "no 6 is fine\n";
$ok = require 5.010;
print "require 5.010\n" if $ok;
