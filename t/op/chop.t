# chop and chomp: one value, lists, arrays and hashes, the modes of $/.
require "./t/lib/test.tqk";
plan(26);

my $s = "abc";
is(chop($s), "c", "chop returns the removed character");
is($s, "ab", "and removes it");
my $e = "";
is(chop($e), "", "chop of the empty string returns the empty string");
is($e, "", "and leaves it empty");
my $n = 125;
chop($n);
is($n + 1, 13, "chop of a number works on its string");
my $u = "a\x{263a}";
is(chop($u), "\x{263a}", "chop of a UTF-8 string removes one whole character");
is(length($u), 1, "leaving the rest");
my ($x, $y) = ("xy", "zw");
is(chop($x, $y), "w", "chop of a list returns the last character removed");
is($x . $y, "xz", "and chops every item");
my @a = ("ab", "cd");
chop(@a);
is("@a", "a c", "chop of an array chops every element");
sub chop_arg { chop($_[0]) }
ok(!eval { chop_arg("const"); 1 } && index($@, "Modification of a read-only value attempted") == 0,
   "chop of a read-only value dies");

my $l = "line\n";
is(chomp($l), 1, "chomp removes a newline");
is($l, "line", "from the end");
my $nl = "line";
is(chomp($nl), 0, "nothing to remove gives 0");
my @b = ("a\n", "b\n", "c");
is(chomp(@b), 2, "chomp of an array returns the total removed");
is("@b", "a b c", "and chomps every element");
my %h = (k => "v\n");
chomp(%h);
is($h{k}, "v", "chomp of a hash chomps its values");

$/ = "\r\n";
my $crlf = "line\r\n";
is(chomp($crlf), 2, "a two-byte separator is removed whole");
is($crlf, "line", "leaving the line");
my $half = "line\n";
is(chomp($half), 0, "a partial separator is not removed");
$/ = undef;
my $w = "all\n";
is(chomp($w), 0, "whole-file mode removes nothing");
$/ = "";
my $p = "x\n\n\n";
is(chomp($p), 3, "paragraph mode removes every trailing newline");
is($p, "x", "leaving the paragraph");
my $q = "x";
is(chomp($q), 0, "paragraph mode without a newline removes nothing");
$/ = \4;
my $r = "abc\n";
is(chomp($r), 0, "fixed-record mode removes nothing");
$/ = "\x{263a}";
my $v = "ab\x{263a}";
is(chomp($v), 1, "a UTF-8 separator counts in characters");
