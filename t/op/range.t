# requires: programs loops
# The range operator in list context (numbers and magic strings), the
# flip-flop in scalar context with two and three dots, and xor.
require "./t/lib/test.tqk";

my @r = (2 .. 5);
is("@r", "2 3 4 5", "a numeric range");
@r = (5 .. 2);
is(scalar(@r), 0, "a descending range is empty");
@r = (-2 .. 1);
is("@r", "-2 -1 0 1", "negative bounds");
@r = ("aa" .. "ad");
is("@r", "aa ab ac ad", "a string range");
@r = ("09" .. "11");
is("@r", "09 10 11", "a leading zero makes a string range");
@r = ("x" .. "ab");
is("@r", "x y z aa ab", "the increment carries");
@r = (1 .. "x");
is(scalar(@r), 0, "a number to a non-number counts numerically");
@r = ("b" .. "a");
is("@r", join(" ", "b" .. "z"), "a string range stops when longer than its end");
my $lo = 3;
my $hi = 6;
@r = ($lo .. $hi);
is("@r", "3 4 5 6", "bounds in variables");
@r = (9223372036854775806 .. 9223372036854775807);
is("@r", "9223372036854775806 9223372036854775807", "up to IV_MAX");
my $big = 1e19;
eval { @r = (1 .. $big) }; is($@, "Range iterator outside integer range at " . __FILE__ . " line " . __LINE__ . ".\n", "a bound beyond the integers dies");
my $max = 9223372036854775807;
eval { @r = (1 .. $max) }; is($@, "Out of memory during list extend at " . __FILE__ . " line " . __LINE__ . ".\n", "a list too long to hold dies before allocating");
@r = (1 .. 5000);
is(scalar(@r), 5000, "a long constant range");
is($r[4999], 5000, "its last value");
@r = ("aa" .. "zzz");
is(scalar(@r) . " $r[-1]", "18252 zzz", "a long constant string range");
# Constant ranges are built once at compile time up to a length and at
# run time past it; both give fresh values on each run and a reference
# to each element.
my @got;
for my $n (1, 2) {
    my @s = (1 .. 3);
    my @l = (1 .. 2000);
    $s[0]++;
    $l[-1]++;
    my @refs = (\(1 .. 3), \(1 .. 2000));
    push @got, "$s[0]/$l[-1]/" . scalar(@refs) . "/" . ref($refs[-1]);
}
is("@got", "2/2001/2003/SCALAR 2/2001/2003/SCALAR", "short and long constant ranges");
# A range that would never end is not built by the compiler.
my @never = ("x" .. "a range end longer than anything") if $lo > $hi;
is(scalar(@never), 0, "a string range to a long end compiles");

# The flip-flop: true from the left test through the right one.
my $out = "";
for my $i (1 .. 8) { $out .= (($i == 3) .. ($i == 5)) ? $i : "." }
is($out, "..345...", "two dots");
$out = "";
for my $i (1 .. 8) { my $v = (($i == 3) .. ($i == 5)); $out .= "[$v]" }
is($out, "[][][1][2][3E0][][][]", "the sequence numbers and the E0 end");
$out = "";
for my $i (1 .. 6) { my $v = (($i % 3 == 0) .. ($i % 3 == 0)); $out .= "[$v]" }
is($out, "[][][1E0][][][1E0]", "two dots test both ends at once");
$out = "";
for my $i (1 .. 6) { my $v = (($i % 3 == 0) ... ($i % 3 == 0)); $out .= "[$v]" }
is($out, "[][][1][2][3][4E0]", "three dots test the end from the next time");

# xor.
my @x;
my @left = (0, 1, 1, 0);
my @right = (0, 2, 0, "a");
for my $i (0 .. 3) {
    my $v = ($left[$i] xor $right[$i]);
    $x[@x] = $v ? "t" : "f";
}
is("@x", "f f t t", "xor is true when exactly one side is");

done_testing();
