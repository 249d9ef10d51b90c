# requires: programs
# join puts its first argument between the others.
print join("-", "a", "b", "c"), "\n";
print join("", 1, 2, 3), "\n";
print join(", ", "one"), "\n";
print join("-"), "|\n";
$sep = "+";
print join($sep, 1, 2, 3), "\n";
$x = "x";
print join($x . $x, "a" . "b", 1 + 1), "\n";
$r = join(":", $sep, $x);
print $r, "\n";
