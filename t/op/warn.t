# requires: programs
# warn: the message and its location on standard error, the fallbacks on
# $@ and on the fixed text, and the result.
warn "a", "b";
warn "kept as it is\n";
warn 7;
warn;
warn "";
warn "", "";
eval { die "boom\n" };
warn;
print "\$@ keeps the mark: ", $@ eq "boom\n\t...caught" ? "yes" : "no", "\n";
eval { die "located" };
warn;
$r = warn "x\n";
print "result: ", $r, "\n";
$! = 0;
die "uncaught", "\n";
print "not reached\n";
