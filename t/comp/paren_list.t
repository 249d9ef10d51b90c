# requires: programs
# A declaration of several variables needs parentheses.
my $x, $y;
my $p, $q = 1;
my ($r, $s);
my $t, foo();
local $u, $v;
($y, $q, $u, $v) = (); # each name used twice: no used-only-once warnings
