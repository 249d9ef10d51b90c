# requires: programs
# Numeric literals in every base, with underscores and exponents, up to
# the 64-bit limits; quoted constants with their escapes; here-documents.
print 0x10, " ", 0b101, " ", 017, " ", 1_000, " ", 0, "\n";
print 0xffffffff, " ", 0x100000000, "\n";
print 9223372036854775807, " ", 9223372036854775808, "\n";
print 18446744073709551615, " ", 18446744073709551616, "\n";
print 1e3, " ", 1.5, " ", .5, " ", 1E-2, " ", 12.5e1, "\n";
print q{x{y}z}, " ", q{x\}y}, " ", q(x\(y), " ", q/x\/y/, " ", q/x\ny/, "\n";
print 'a\\b\'c', " ", q#h#, "\n";
print "a\tb|\x41\x{42}\103|\e|\cA|\0|\%\@|", "\n";
$x = "v";
print "x=$x ${x}y\n";
print <<E . <<'F', <<"G";
e $x
E
f $x\n
F
g\t$x
G
print << "H";
h
H
print "end\n";
