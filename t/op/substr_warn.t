# substr's warnings: reading outside the string, a reference as an lvalue.
my $s = "abc";
my $x = substr($s, 4);
print defined($x) ? "defined\n" : "undef\n";
my $r = [];
substr($r, 0, 1) = "X";
print substr($r, 0, 7), "\n";
