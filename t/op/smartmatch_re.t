# requires: programs loops arrays patterns
# The smart match's pattern rows: a compiled pattern on either side of a
# hash, an array or a plain value, in when conditions too.
BEGIN { $^H |= 0x20000; $^H{feature_switch} = 1; }    # as the feature pragma does
require "./t/lib/test.tqk";

my %h = (apple => 1, berry => 2);
my @a = ("x", "abc", "y");
my $u;
my @rows = (
    [ ("abc" ~~ qr/b/), 1, "value ~~ pattern" ],
    [ ("xyz" ~~ qr/b/), 0, "value ~~ pattern, no match" ],
    [ (\@a ~~ qr/^ab/), 1, "array ~~ pattern: any element" ],
    [ (qr/^y$/ ~~ \@a), 1, "pattern ~~ array" ],
    [ (\%h ~~ qr/^ber/), 1, "hash ~~ pattern: any key" ],
    [ (qr/^cher/ ~~ \%h), 0, "pattern ~~ hash: no key" ],
    [ ($u ~~ qr/x/), 0, "undef ~~ pattern" ],
);
for my $row (@rows) {
    is($row->[0] ? 1 : 0, $row->[1], $row->[2]);
}
"a1b22" ~~ qr/(\d+)$/;
is($1, "22", "a successful match sets the capture variables");
my $got = "";
for ("start", "middle", "stop") {
    when (/^st/) { $got .= "[$_]" }
    default { $got .= "-" }
}
is($got, "[start]-[stop]", "a pattern as a when condition");
done_testing();
