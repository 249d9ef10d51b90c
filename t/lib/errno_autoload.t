# requires: io loops list-ops tie modules
# %! loads Errno by itself, whether it is named in code or in a string.
require "./t/lib/test.tqk";
plan(3);
$! = 2;
my $in_string = "$!{ENOENT}";
is($in_string, 2, 'an element of %! interpolated in a string');
ok(exists $INC{'Errno.tqk'}, 'Errno was loaded for it');
$! = 2;
is($!{ENOENT}, 2, 'and the element in code');
