# requires: programs loops
# Strings read as numbers: plain digit strings up to and past the unsigned
# limit, digits with signs, spaces, a radix point, an exponent or other
# bytes around them, and whether each warns.  The string itself is left
# as it was, whatever its buffer looked like before.
require "./t/lib/test.tqk";

my $warned;
$SIG{__WARN__} = sub { $warned .= $_[0] =~ /isn't numeric/ ? "w" : "?" };
use warnings;

# string, its value in an integer sum, in a double product, the warnings
# (each of the two copies warns once)
my @cases = (
    ["0", "1", "0", ""],
    ["7", "8", "10.5", ""],
    ["007", "8", "10.5", ""],
    ["123456789012345678", "123456789012345679", "1.85185183518519e+17", ""],
    ["999999999999999999", "1000000000000000000", "1.5e+18", ""],
    ["9223372036854775807", "9223372036854775808", "1.38350580552822e+19", ""],
    ["9999999999999999999", "10000000000000000000", "1.5e+19", ""],
    ["0000000000000000001", "2", "1.5", ""],
    ["18446744073709551615", "1.84467440737096e+19", "2.76701161105643e+19", ""],
    ["18446744073709551616", "1.84467440737096e+19", "2.76701161105643e+19", ""],
    ["-12", "-11", "-18", ""],
    ["+12", "13", "18", ""],
    [" 12", "13", "18", ""],
    ["12\n", "13", "18", ""],
    ["12 ", "13", "18", ""],
    ["1.5", "2.5", "2.25", ""],
    ["1e3", "1001", "1500", ""],
    ["12a", "13", "18", "ww"],
    ["1_2", "2", "1.5", "ww"],
    ["", "1", "0", "ww"],
    ["0 but true", "1", "0", ""],
    ["\x{663}", "1", "0", "ww"],
);
for my $c (@cases) {
    my ($s, $sum, $product, $warns) = @$c;
    my ($a, $b) = ($s, $s);
    $warned = "";
    my $got = ($a + 1) . " " . ($b * 1.5);
    (my $name = $s) =~ s/\n/\\n/;
    is("$got $warned|$a|$b", "$sum $product $warns|$s|$s", "\"$name\" as a number");
}

# The number is cached beside the string: the second read agrees, and the
# string can still grow.  A string whose front was cut away first.
my $s = "xx4321";
$s =~ s/^xx//;
my $n = $s + 0;
is($n + $s, 8642, "a string with its front cut off, read twice");
$s .= "5";
is("$s " . ($s + 0), "43215 43215", "it still grows and reads anew");
my $w = "\x{100}";
$w = "99";
utf8::upgrade($w);
is(($w + 1) . " " . length($w) . " " . (utf8::is_utf8($w) ? 1 : 0), "100 2 1", "a UTF-8 digit string");
done_testing();
