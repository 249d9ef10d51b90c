# index and rindex: start positions, empty needles, UTF-8 on either side.
require "./t/lib/test.tqk";
plan(17);

my $s = "abc";
is(index($s, ""), 0, "empty needle at the start");
is(rindex($s, ""), 3, "empty needle from the right at the end");
is(index($s, "c", 10), -1, "start past the end finds nothing");
is(index($s, "", 10), 3, "empty needle past the end is clipped to the end");
is(index($s, "a", -5), 0, "negative start is clipped to 0");
is(index("abcabc", "bc", 2), 4, "search starts at the position");
is(rindex("abcabc", "abc", 2), 0, "rindex: last match starting at or before the position");
is(rindex("abcabc", "abc"), 3, "rindex without a position");
is(rindex("abcabc", "c", -1), -1, "rindex before the start");
is(index("ab" x 3, "ba"), 1, "match in the middle");
is(index(12345, 34), 2, "numbers are searched as strings");

my $u = "\x{263a}x\x{e9}y";
is(index($u, "y"), 3, "positions in a UTF-8 string are characters");
is(rindex($u, "\x{e9}"), 2, "rindex in characters");
is(index($u, "x", 1), 1, "a start position in characters");
is(index("a\x{e9}b", "b"), 2, "byte string");
my $n = "\x{e9}b";
utf8::upgrade($n);
is(index("a\x{e9}b", $n), 1, "UTF-8 needle found in a byte string");
is(index("abc\x{e9}", "\x{263a}"), -1, "a wide needle never occurs in bytes");
