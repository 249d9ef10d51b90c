# requires: programs
# &&, ||, //, ?: and defined return the operand that decided.
print 0 || "or-right", "\n";
print "or-left" || "unused", "\n";
print 1 && "and-right", "\n";
print 0 && "unused", "|\n";
print $undef // "dor-right", "\n";
print 0 // "unused", "\n";
print "" // "unused", "|\n";
print defined $undef ? "defined" : "undefined", "\n";
print defined 0 ? "defined" : "undefined", "\n";
$set = "";
print defined($set) ? "defined" : "undefined", "\n";
print 1 ? "a" : 0 ? "b" : "c", "\n";
print 0 ? "a" : 0 ? "b" : "c", "\n";
print 0 ? "a" : 1 ? "b" : "c", "\n";
$t = 1 ? "first" : "second";
print $t, "\n";
$c = 0;
$c || ($c = "assigned");
print $c, "\n";
$d = "kept";
$d || ($d = "replaced");
print $d, "\n";
