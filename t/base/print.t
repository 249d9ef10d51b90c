# requires: programs
# print writes strings and numbers as they are, with nothing between the
# items and nothing after the last.
print "strings\n";
print "a", "b", "c", "\n";
print 'single $x\n', "\n";
print 42, " ", 0 + "-7", " ", 0, "\n";
print 3.5, " ", 0.25, " ", 1e3, " ", 1.5e-3, "\n";
print 9223372036854775807, " ", 18446744073709551615, "\n";
print 1e15, " ", 1e16, " ", 123456789012345678, "\n";
print 0x1f, " ", 0b101, " ", 017, " ", 1_000_000, "\n";
print "tab\tnew\\line\n";
print "";
print "end\n";
