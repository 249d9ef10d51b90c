# requires: programs
# Line directives near the end of the line counter's range: the count
# stops at the last line number there is, so that messages keep their
# place instead of losing it when the number would wrap.
require "./t/lib/test.tqk";

my @cases = (
    # directive's number, the lines of the three warnings after it
    [ '4294967293', '4294967293 4294967294 4294967294' ],
    [ '4294967294', '4294967294 4294967294 4294967294' ],
    [ '4294967295', '4294967294 4294967294 4294967294' ],
    [ '99999999999999999999', '4294967294 4294967294 4294967294' ],
    [ '7', '7 8 10' ],
);
for my $c (@cases) {
    my ($n, $want) = @$c;
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    eval "#line $n \"far.tq\"\nwarn 'a';\nwarn 'b';\n\nwarn 'c'; die 'd'\n";
    push @w, $@;
    my @lines = map { /^[abcd] at far\.tq line (\d+)\.$/ ? $1 : "none($_)" } @w;
    is("@lines[0 .. 2]", $want, "#line $n: the warnings' places");
    is($lines[3], (split ' ', $want)[2], "#line $n: the die's place");
}

# A here-document and a multi-line string at the end of the range.
my @w;
local $SIG{__WARN__} = sub { push @w, $_[0] };
eval "#line 4294967293 \"far.tq\"\nmy \$s = <<E;\na\nb\nE\nwarn 'a'; my \$t = \"x\ny\nz\"; warn 'b';\n";
is(join(' ', map { /line (\d+)\.$/ ? $1 : 'none' } @w), '4294967294 4294967294', 'after a here-document and a string');
done_testing();
