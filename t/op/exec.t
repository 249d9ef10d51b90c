# requires: io
# A failed exec warns and returns false; the program goes on.  A
# successful exec replaces the program (after flushing its output).
print "before\n";
my $r = exec("no-such-program-here", "arg");
print "returned ", ($r ? "true" : "false"), "\n";
$r = exec("   ");
print "white space: ", ($r ? "true" : "false"), "\n";
exec("echo", "replaced")
