# Copies of values are independent of their source; special variables
# show the interpreter's state.
$x = "ab";
$y = $x;
$y .= "c";
print "$x $y\n";
$n = 41;
$m = $n;
$m++;
print "$n $m\n";
$s = "zz";
$t = $s;
$t++;
print "$s $t\n";
$v = $never_set;
print defined($v) ? "defined\n" : "undefined\n";
$big = 18446744073709551615;
$copy = $big;
print "$copy\n";
$! = 2;
$e = $!;
print $e + 0, "\n";
$? = 74565;
print $?, "\n";
