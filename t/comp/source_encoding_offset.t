# requires: string-ops
# The offset a source encoding's cat_decode hands back is checked before
# the lexer uses it: undefined, negative, behind where decoding started,
# standing still at a terminator it claims to have found, or past the end
# of the source, it is an error, never an index into the buffer.
require "./t/lib/test.tqk";

our $offset;    # what cat_decode reports: a code ref of (start, end of text)
BEGIN {
    package OffsetEnc;
    sub decode { return $_[1] }
    sub cat_decode {
        my ($self, undef, $src, $pos, $trm) = @_;
        my $at = index($src, $trm, $pos);
        my $end = $at < 0 ? length($src) : $at + length($trm);
        $_[1] .= substr($src, $pos, $end - $pos);
        $_[3] = $main::offset->($pos, $end);
        return $at >= 0;
    }
}

my @bad = (
    [ sub { undef }, 'undef', 'undefined' ],
    [ sub { -1 }, '-1', 'negative' ],
    [ sub { 1 }, '1', 'behind the start' ],
    [ sub { $_[0] }, '\d+', 'at the start though the terminator was found' ],
    [ sub { $_[1] + 1000 }, '\d+', 'past the end' ],
    [ sub { $_[1] - 0.5 }, '[\d.]+', 'not a whole number' ],
    [ sub { "far" }, 'far', 'not a number' ],
);
for my $c (@bad) {
    $offset = $c->[0];
    local ${^ENCODING} = bless {}, "OffsetEnc";
    my $ok = eval q{my $s = q{ab {c}}; 1};
    my $err = $@;
    ok(!$ok && $err =~ /^Offset $c->[1] from cat_decode is outside the source \(\d+ to \d+ expected\) at \(eval \d+\) line 1\.$/ ? 1 : 0,
       "an offset $c->[2] is refused") or diag("got: $err");
}

$offset = sub { $_[1] };
{
    local ${^ENCODING} = bless {}, "OffsetEnc";
    my $s = eval q{q{ab {c}} . q(d\)e)};
    is($s, "ab {c}d)e", "a decoder that reports where it stopped still works");
}
done_testing();
