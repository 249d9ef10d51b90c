# requires: unicode-tables
# Case mapping of UTF-8 strings through the Unicode tables.
require "./t/lib/test.tqk";
plan(8);

is(uc("\x{101}b\x{3b1}"), "\x{100}B\x{391}", "uc maps every character");
is(lc("\x{100}B\x{391}"), "\x{101}b\x{3b1}", "lc maps every character");
my $s = "stra\x{df}e\x{263a}";
is(uc($s), "STRASSE\x{263a}", "uc of sharp s in a UTF-8 string is SS");
is(length(uc($s)), 8, "the result grows by one character");
is(ucfirst("\x{df}x\x{100}"), "Ssx\x{100}", "ucfirst uses the title case");
is(lcfirst("\x{100}\x{100}"), "\x{101}\x{100}", "lcfirst changes the first character only");
is(ucfirst("\x{1c6}\x{100}"), "\x{1c5}\x{100}", "title case differs from upper case");
is(uc("\x{e9}\x{100}"), "\x{c9}\x{100}", "Latin-1 characters of a UTF-8 string map");
