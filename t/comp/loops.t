# requires: programs loops
# Every loop form with its exits, labels and loop variables.
$i = 0;
while ($i < 3) { print "while $i\n"; $i++; }
$i = 0;
until ($i == 2) { print "until $i\n"; $i++; }
$j = 0;
$j++ while $j < 5;
print "modifier $j\n";
$n = 0;
do { $n++ } until $n >= 3;
print "do-until $n\n";
# A do block runs once before its first test, true or not.
$n = 10;
do { $n++ } until $n > 5;
do { $n++ } while $n < 5;
do { $n++ } until ($n > 5 and $n > 0);
print "do-once $n\n";
for ($k = 0; $k < 2; $k++) { print "c-style $k\n"; }
foreach $x (1, 2, 3) { print "package var $x\n"; }
print "restored ", defined($x) ? "no" : "yes", "\n";
for my $y (1 .. 3) { print "range $y\n"; }
@list = (4, 5);
for (@list) { $_ *= 10; }
print "aliased @list\n";
{ print "bare\n"; last; print "never\n"; }
OUTER: for my $a (1 .. 3) {
    for my $b (1 .. 3) {
        next OUTER if $b == 2;
        print "pair $a$b\n";
    }
}
$m = 0;
while (1) { $m++; last if $m == 4; }
print "last at $m\n";
$r = 0;
for my $z (1 .. 2) { $r++; redo if $r == 1; print "redo $z $r\n"; }
$c = 0;
while ($c < 3) { next if $c == 1; print "cont body $c\n"; } continue { $c++; }
while (0) { print "never\n" }
# a condition that is constantly true for until (a bareword is a string)
until (e) { print "never\n" }
until (e) { print "never\n" } continue { print "never\n" }
print "done\n";
