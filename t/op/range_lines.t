# requires: programs loops readline
# A flip-flop with constant ends compares them with the line number of
# the handle read last.
require "./t/lib/test.tqk";

open(IN, "<", "t/op/data/six_lines.txt") || die "no data: $!";
my $got = "";
while (my $line = <IN>) {
    my $v = (2 .. 4);
    $got .= "[$v]";
}
close(IN);
is($got, "[][1][2][3E0][][]", "lines 2 to 4");
open(IN, "<", "t/op/data/six_lines.txt") || die "no data: $!";
$got = "";
while (<IN>) { $got .= $. if 3 ... 3 }
close(IN);
is($got, "3456", "three dots do not test the end on the starting line");
done_testing();
