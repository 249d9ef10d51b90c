# requires: programs require string-compare
# The test library itself: its checks report what they find.
require "./t/lib/test.tqk";
plan(8);
ok(1, "ok with a true value");
is(1 + 1, 2, "is with numbers");
is("a" . "b", "ab", "is with strings");
is($undefined, undef, "is with undef on both sides");
isnt("x", "y", "isnt with different strings");
isnt(undef, "", "undef is not the empty string");
is(ok(1, "ok returns true"), 1, "ok returned 1");
