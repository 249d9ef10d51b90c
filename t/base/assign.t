# requires: programs
# Scalar assignment and concatenation, package and lexical variables.
$x = "abc";
print $x, "\n";
$y = $x . "def";
print $y, "\n";
$x .= "!";
print $x, "\n";
$a = $b = "both";
print $a, " ", $b, "\n";
my $m = "lexical";
my $n = $m . " " . $x;
print $n, "\n";
$z = 5;
$z = $z . $z;
print $z, "\n";
$u = "u" . 1 . 2.5;
print $u, "\n";
