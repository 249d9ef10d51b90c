# requires: programs
# Short-circuit assignment, constant conditions decided at compile time,
# packages and a do-block that runs once.
$a ||= "a set";
$a ||= "not this";
print $a, "\n";
$b = 1;
$b &&= "b replaced";
print $b, "\n";
$c = 0;
$c //= "not this";
print $c, "\n";
$d //= "d set";
print $d, "\n";
if (0) { print "never\n" }
if (1) { print "always\n" } else { print "never\n" }
print "or kept\n" if 0 || 1;
print 1 || die, "\n";
package Alpha;
$v = "in Alpha";
package main;
print $Alpha::v, "\n";
do {
    package Beta;
    $w = "in Beta";
};
$w = "in main";
print $Beta::w, " ", $w, "\n";
do { print "once\n" } while 0;
$x = 2;
$y = $x == 2 ? "yes" : "no";
print $y, "\n";
