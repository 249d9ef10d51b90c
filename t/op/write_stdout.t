# requires: formats
# write to STDOUT: without STDOUT_TOP the format "top" heads each page,
# pages after the first start with $^L, and a record longer than the
# page left (with no header to restart) warns.
use warnings;
our ($name, $qty);
format top =
Name    Qty  page @<
$%
------------
.
format STDOUT =
@<<<<<< @>>>
$name,  $qty
.
format BIG =
@*
"a\nb\nc\nd\ne\nf\ng"
.
$= = 4;
for (["apples", 3], ["pears", 12], ["figs", 7]) {
    ($name, $qty) = @$_;
    write;
}
print "page $%, $- left\n";
$~ = "BIG";
$- = 99;
write;
print "$- left\n";
$~ = "MISSING";
write;
