# requires: programs
# if, elsif, else and unless, with statement modifiers.
$x = 2;
if ($x == 1) { print "not ok 1\n" } else { print "ok 1\n" }
if ($x == 2) { print "ok 2\n" } else { print "not ok 2\n" }
if ($x == 1) { print "not ok 3\n" } elsif ($x == 2) { print "ok 3\n" } else { print "not ok 3\n" }
if ($x == 1) { print "not ok 4\n" } elsif ($x == 3) { print "not ok 4\n" } else { print "ok 4\n" }
unless ($x == 1) { print "ok 5\n" }
unless ($x == 2) { print "not ok 6\n" }
print "ok 6\n";
print "ok 7\n" if $x == 2;
print "not ok 8\n" if $x == 3;
print "ok 8\n" unless $x == 3;
if ($x == 2) {
    $y = "inner";
    if ($y) { print "ok 9\n" }
}
if (0) { print "not ok 10\n" }
print "ok 10\n";
if ("0.0") { print "ok 11\n" } else { print "not ok 11\n" }
if ("") { print "not ok 12\n" } else { print "ok 12\n" }
