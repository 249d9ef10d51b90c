# requires: programs loops arrays
# given, when, default, continue and break; when inside foreach; the
# errors of the constructs used out of place.
BEGIN { $^H |= 0x20000; $^H{feature_switch} = 1; }    # as the feature pragma does
require "./t/lib/test.tqk";

sub classify {
    my $r = "";
    given ($_[0]) {
        when (!defined) { $r = "undef" }
        when (3) { $r = "three"; continue }
        when ([1, 3, 5]) { $r .= "+odd" }
        when ("abc") { $r = "abc" }
        when ($_ > 100) { $r = "big" }
        default { $r = "other $_" }
    }
    return $r;
}
my $u;
my @cases = ([3, "three+odd"], [5, "+odd"], ["abc", "abc"], [500, "big"], [7, "other 7"], [$u, "undef"]);
for my $c (@cases) {
    is(classify($c->[0]), $c->[1], "given " . (defined $c->[0] ? $c->[0] : "undef"));
}

my @r;
for (1 .. 5) {
    when (2) { $r[@r] = "two" }
    when ([3, 4]) { $r[@r] = "34" }
    default { $r[@r] = $_ }
}
is("@r", "1 two 34 34 5", "when in a foreach goes on with the next item");

my $s = "";
given (5) { $s .= "a"; break; $s .= "b"; }
is($s, "a", "break leaves the given block");
$s = "";
given (1) { when (1) { $s .= "x"; for my $i (1 .. 3) { $s .= $i; last if $i == 2 } $s .= "y" } }
is($s, "x12y", "a loop inside when");
$s = "";
my %h = (k => 1);
given (%h) { when (["x", "k"]) { $s = "hash topic" } }
is($s, "hash topic", "a hash topic is matched by reference");
my $t = "outer";
given ("inner") { $t = $_ }
is($t, "inner", "the topic inside given");

eval { continue; };
is($@, "Can't \"continue\" outside a when block at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "continue outside when");
eval { break; };
is($@, "Can't \"break\" outside a given block at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "break outside given");
eval { for (1) { break } };
is($@, "Can't \"break\" in a loop topicalizer at " . __FILE__ . " line " . (__LINE__ - 1) . ".\n", "break in foreach");
sub lonely_when { when (1) { } }
eval { local $_ = 1; lonely_when() }; my $line = __LINE__ - 1;
is($@, "Can't use when() outside a topicalizer at " . __FILE__ . " line $line.\n", "when outside both");

done_testing();
