# requires: programs
# The debugger's hooks, switched on by $^P at compile time: DB::DB before
# each statement while $DB::single is set (not again inside itself),
# DB::sub for each call with $DB::sub naming the sub, and caller passing
# over DB::sub's frame.
BEGIN { $^P = 0x73f; }
package DB;
sub DB { my @c = caller; push @DB::seen, $c[2]; }
sub sub { push @DB::calls, $DB::sub; return &$DB::sub; }
package main;
sub f { @where = caller(0); return "f:" . $_[0]; }
$DB::single = 1;
$x = 1;
$y = f(2);
$DB::single = 0;
$z = 3;
print "lines: @DB::seen\n";
print "calls: @DB::calls\n";
print "result: $y, called from line $where[2] as $where[3]\n";
