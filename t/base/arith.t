# requires: programs
# Addition, numeric equality and increment, read through the conditional
# operator so that nothing else is needed.
print 1 + 2, "\n";
print 1 + 2 + 3 + 4, "\n";
print 2.5 + 0.25, "\n";
print 9223372036854775806 + 1, "\n";
print 9223372036854775807 + 1, "\n";
print "3" + "4", "\n";
print 1 == 1 ? "eq" : "ne", "\n";
print 1 == 2 ? "eq" : "ne", "\n";
print 1.0 == 1 ? "eq" : "ne", "\n";
print "10" == 10.0 ? "eq" : "ne", "\n";
$i = 5;
++$i;
print $i, "\n";
print ++$i, "\n";
$i++;
print $i, "\n";
$s = "aa";
++$s;
print $s, "\n";
$s = "Az";
++$s;
print $s, "\n";
$s = "zz";
++$s;
print $s, "\n";
$s = "a9";
++$s;
print $s, "\n";
$m = 9223372036854775807;
++$m;
print $m, "\n";
