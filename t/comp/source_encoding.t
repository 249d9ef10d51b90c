# requires: string-ops loops
# A source encoding decodes the bodies of quoted strings: the encoding set
# in ${^ENCODING} at compile time turns the byte 0xA4 into the euro sign,
# and every other byte into the character of the same code.
BEGIN {
    package EuroEnc;
    sub _map {
        my ($s) = @_;
        local ${^ENCODING};    # this code itself runs without the encoding
        my $out = "";
        for my $i (0 .. length($s) - 1) {
            my $c = substr($s, $i, 1);
            $out .= ord($c) == 0xA4 ? chr(0x20AC) : chr(ord($c));
        }
        utf8::upgrade($out);
        return $out;
    }
    sub decode { return _map($_[1]) }
    sub cat_decode {
        my ($self, undef, $src, $pos, $trm) = @_;
        my $at  = index($src, $trm, $pos);
        my $end = $at < 0 ? length($src) : $at + length($trm);
        $_[1] .= _map(substr($src, $pos, $end - $pos));
        $_[3] = $end;
        return $at >= 0;
    }
    ${^ENCODING} = bless {}, "EuroEnc";
}
require "./t/lib/test.tqk";
plan(4);
my $a = q{¤ and {¤}};
my $b = q(x\)¤);
is(length($a), 9, "the body is decoded to characters");
is(ord(substr($a, 0, 1)), 0x20AC, "the encoding's mapping applies");
is(substr($a, 6), "{" . chr(0x20AC) . "}", "nested brackets stay in the text");
is($b, "x)" . chr(0x20AC), "an escaped delimiter loses its backslash");
