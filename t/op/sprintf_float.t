# requires: programs
# The floating-point conversions write their digits themselves; the C
# library's formatter, which the long double size (%L...) still takes, is
# the reference: every conversion, flag, width and precision on random
# values, ties, the extremes, infinities, not-a-numbers and negative zero.
require "./t/lib/test.tqk";

my @values = (0, -0.0, 0.125, 2.5, 0.5, 1.5, -2.5, 0.375, 1e-310, 5e-324, 1.7976931348623157e308,
              1e21, 1e-5, 123456789.125, 0.1, 1 / 3, -1 / 7, 9**9**9, -9**9**9, "nan" + 0, -("nan" + 0),
              999999.5, 9.9999995, 4503599627370497.5, 2**53, 2**64, 1e15, 1e16, 1e17);
srand(7);
for (1 .. 300) {
    my $m = rand() * 2 - 1;
    push @values, $m * 10**(int(rand(40)) - 20);
}
push @values, map { int(rand(2000)) / 8 } 1 .. 50;    # many exact ties

my @flags = ("", "-", "+", " ", "0", "-+", "+0", " 0");
my @widths = ("", "1", "8", "12", "30");
my @precs = ("", ".0", ".1", ".3", ".6", ".10", ".17", ".25");
my $bad = 0;
my $checked = 0;
for my $conv (qw(f e E g G)) {
    for my $flag (@flags) {
        for my $width (@widths) {
            for my $prec (@precs) {
                my $fast = "%$flag$width$prec$conv";
                my $ref = "%$flag$width${prec}L$conv";
                for my $v (@values) {
                    my ($got, $want) = (sprintf($fast, $v), sprintf($ref, $v));
                    $checked++;
                    next if $got eq $want;
                    is($got, $want, "$fast of $v") if $bad++ < 10;
                }
            }
        }
    }
}
is($bad, 0, "$checked conversions agree with the C library's");

# Several conversions in one format, and the simple forms.
is(sprintf("%08.3f|%.4e|%g|%.2f", 3.14159, 31415.9, 1 / 7, -2.675), "0003.142|3.1416e+04|0.142857|-2.67",
   "one format of several");
is(sprintf("%.2f", 0.125), "0.12", "a tie rounds to even");
is(sprintf("%.0f", 2.5), "2", "a tie at the point");
is(sprintf("%.3g", 2.5), "2.5", "%g drops trailing zeros");
is(sprintf("%#.3g", 2.5), "2.50", "%#g keeps them");
is(sprintf("%.1000f", 1) =~ tr/0//, 1000, "a long precision");
is(length(sprintf("%.60f", 1e300)), 362, "a long integer part");
is(sprintf("%e", -0.0), "-0.000000e+00", "negative zero keeps its sign");
is(sprintf("%5.1f|%-6.1f|", 9**9**9, -9**9**9), "  inf|-inf  |", "infinities are padded with spaces");
is(sprintf("%05.1f", 9**9**9), "  inf", "even with the 0 flag");

# Precisions past the last digit a double (or long double) can have are
# formatted shorter and padded with zeros: the C library's long double
# forms, and the long double past its own last digit against the double,
# are the references.
$bad = 0;
$checked = 0;
for my $c (['%.1099f', '%.1099Lf'], ['%.1101f', '%.1101Lf'], ['%+.1102e', '%+.1102Le'],
           ['%#.1101g', '%#.1101Lg'], ['%.1105G', '%.1105LG'], ['%-1300.1150f', '%-1300.1150Lf'],
           ['%01300.1150e', '%01300.1150Le'], ['% 1300.1150f', '% 1300.1150Lf'],
           ['%.16501f', '%.16501Lf'], ['%#.16600G', '%#.16600LG'], ['%017000.16600e', '%017000.16600Le'],
           ['%.16601g', '%.16601Lg'], ['%.200000f', '%.200000Lf']) {
    my ($fast, $ref) = @$c;
    for my $v (0, -0.0, 1 / 3, -2.5, 5e-324, 2.2250738585072014e-308, -1.7976931348623157e308, 0.1, 1e21,
               9**9**9, "nan" + 0) {
        my ($got, $want) = (sprintf($fast, $v), sprintf($ref, $v));
        $checked++;
        next if $got eq $want;
        is(substr($got, 0, 80) . ' (' . length($got) . ')', substr($want, 0, 80) . ' (' . length($want) . ')',
           "$fast of $v") if $bad++ < 10;
    }
}
is($bad, 0, "$checked conversions of long precisions agree");
done_testing();
