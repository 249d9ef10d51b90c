# vec: reading and storing bit fields of every width, growing the string.
require "./t/lib/test.tqk";
plan(30);

my $bits = "\x{A5}\x{0F}";    # 10100101 00001111
is(vec($bits, 0, 1) . vec($bits, 1, 1) . vec($bits, 2, 1) . vec($bits, 7, 1), "1011",
   "width 1 counts from the least significant bit");
is(vec($bits, 8, 1) . vec($bits, 12, 1), "10", "width 1 in the second byte");
is(vec($bits, 0, 2) . "," . vec($bits, 3, 2), "1,2", "width 2");
is(vec($bits, 0, 4) . "," . vec($bits, 1, 4) . "," . vec($bits, 2, 4), "5,10,15", "width 4");
is(vec($bits, 1, 8), 15, "width 8");
is(vec("abc", 0, 16), 0x6162, "width 16 is most significant byte first");
is(vec("abc", 1, 16), 0x6300, "missing bytes read as 0");
is(vec("abcd", 0, 32), 0x61626364, "width 32");
is(vec("abc", 0, 32), 0x61626300, "width 32 past the end");
is(vec("abcdefgh", 0, 64), "7017280452245743464", "width 64");
is(vec("abcdefghi", 1, 64), 0x6900000000000000, "width 64 past the end");
is(vec("abc", 5, 8), 0, "past the end reads 0");
is(vec("abc", -1, 8), 0, "a negative offset reads 0");
is(vec("abc", 0, 128), 0, "widths above 64 read 0");

my $e = "";
vec($e, 0, 1) = 1;
is(unpack("H*", $e), "01", "storing bit 0 of an empty string");
my $f = "";
vec($f, 3, 4) = 15;
is(unpack("H*", $f), "00f0", "storing a nybble grows the string with zeros");
my $g = "";
vec($g, 1, 16) = 0x4142;
is($g, "\0\0AB", "width 16 store");
vec($g, 0, 32) = 0x61626364;
is($g, "abcd", "width 32 store over existing bytes");
my $h = "";
vec($h, 0, 64) = 0x0102030405060708;
is(unpack("H*", $h), "0102030405060708", "width 64 store");
my $k = "\xFF";
vec($k, 1, 2) = 0;
is(unpack("H*", $k), "f3", "a store keeps the other bits of the byte");
vec($k, 0, 8) = 0x1234;
is(unpack("H*", $k), "34", "only the low bits of the value are stored");
my $m = "x";
vec($m, 3, 128) = 5;
is(length($m), 64, "a store wider than 64 bits only extends the string");

my $p = "\x{100}";
is(vec($p, 0, 8), 0xC4, "a string with wide characters is read as its UTF-8 bytes");
my $q = "\x{e9}";
utf8::upgrade($q);
vec($q, 1, 8) = 0x41;
is($q, "\x{e9}A", "a store downgrades a UTF-8 string first");

ok(!eval { vec("abc", 0, 3); 1 }, "width 3 dies");
is(substr($@, 0, 29), "Illegal number of bits in vec", "with its message");
ok(!eval { my $x = ""; vec($x, -1, 8) = 1; 1 }, "storing at a negative offset dies");
is(substr($@, 0, 40), "Negative offset to vec in lvalue context", "with its message");
ok(!eval { vec("abc", 0, 0); 1 }, "width 0 dies");
my $r = \vec($e, 2, 1);
$$r = 1;
is(unpack("H*", $e), "05", "a store through a reference to the proxy");
