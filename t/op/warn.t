# requires: programs
# warn: the message and its location on standard error, the fallbacks on
# $@ and on the fixed text, the result, and the __WARN__ hook.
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
$SIG{__WARN__} = sub { print "hook: $_[0]"; };
warn "to the hook";
eval { die "from eval\n" };
warn;
$SIG{__WARN__} = sub { warn "inside the hook\n"; };
warn "outer";
delete $SIG{__WARN__};
warn "hook gone\n";
$! = 0;
die "uncaught", "\n";
print "not reached\n";
