# requires: io
# With @ARGV empty, eof() opens standard input as "-" before any read,
# and <> reads it.
print eof() ? "at end\n" : "data waiting\n";
print "ARGV=$ARGV\n";
print "got: $_" while <>;
print eof() ? "at end\n" : "more\n";
print "line $.\n";
