# Trees of plain arrays still alive at the end of the program (held by
# package variables) are taken apart by global destruction: every object
# they hold is destroyed once, after END blocks have run.
package Leaf;
sub DESTROY { print "gone\n" }
package main;
sub build { my $d = shift; return $d ? [build($d - 1), [], build($d - 1), bless({}, "Leaf")] : [[]]; }
our $tree = build(3);
our @forest = (build(2), [[[bless({}, "Leaf")]]]);
our %by_name = (deep => [[[[[build(1)]]]]]);
END { print "end\n" }
