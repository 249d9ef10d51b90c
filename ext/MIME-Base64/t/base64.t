# requires: programs modules loops patterns
# MIME::Base64: the RFC 4648 vectors, the 76-character lines, line ends,
# the lenient decoder and its warnings, and the checks on arguments.
require "./t/lib/test.tqk";
use MIME::Base64 qw(encode_base64 decode_base64 encoded_base64_length decoded_base64_length);

my @rfc = (['', ''], ['f', 'Zg=='], ['fo', 'Zm8='], ['foo', 'Zm9v'], ['foob', 'Zm9vYg=='],
           ['fooba', 'Zm9vYmE='], ['foobar', 'Zm9vYmFy']);
my $pattern = join('', map { chr(($_ * 37 + 11) & 255) } 0 .. 199);
my @decode = (
    # text, bytes, warnings under -w, name
    ["Zm9v\nYm Fy!", 'foobar', '', 'bytes outside the alphabet are skipped'],
    ['Zg==Zm9v', 'f', '', 'the first padded group ends the data'],
    ['Zm9vYmE=Zm9v', 'fooba', '', 'also after a single pad'],
    ['Zm9vYg', 'foob', 'Premature end of base64 data', 'no padding: two characters give a byte'],
    ['Zm9vYmE', 'fooba', 'Premature end of base64 data', 'three characters give two'],
    ['Zm9vY', 'foo', 'Premature end of base64 data', 'one character gives nothing'],
    ['Zm9v=Zm9', 'foo', 'Premature padding of base64 data', 'a group starting with a pad'],
    ['Zm9vZ===', 'foo', 'Premature padding of base64 data', 'a pad in second place'],
    ['Zm=', 'f', 'Premature end of base64 data', 'a short group ending in a pad'],
    ["\n \t", '', '', 'only ignored bytes'],
);
plan(2 * @rfc + @decode + 13);

foreach my $v (@rfc) {
    my $want = $v->[1] eq '' ? '' : "$v->[1]\n";
    is(encode_base64($v->[0]), $want, "encode '$v->[0]'");
    is(decode_base64($v->[1]), $v->[0], "decode '$v->[1]'");
}
is(encode_base64($pattern),
   "CzBVep/E6Q4zWH2ix+wRNluApcrvFDleg6jN8hc8YYar0PUaP2SJrtP4HUJnjLHW+yBFao+02f4j\nSG2St9wBJktwlbrfBClOc5i94gcsUXabwOUKL1R5nsPoDTJXfKHG6xA1Wn+kye4TOF2Cp8zxFjtg\nharP9Bk+Y4it0vccQWaLsNX6H0RpjrPY/SJHbJG22wAlSm+Uud4DKE1yl7zhBitQdZq/5AkuU3id\nwucMMVZ7oMXqDzRZfqPI7RI3XIGmy/AVOl+Eqc4=\n",
   'lines of 76 characters');
is(join(',', map { length } split(/\n/, encode_base64('x' x 57))), '76', '57 bytes make one line');
is(join(',', map { length } split(/\n/, encode_base64('x' x 58))), '76,4', '58 bytes make two');
is(encode_base64('x' x 60, ''), 'eHh4' x 20, 'an empty eol makes no line ends');
is(encode_base64('x' x 58, "\r\n"), ('eHh4' x 19) . "\r\neA==\r\n", 'eol is put after every line');
is(encode_base64('foo', undef), "Zm9v\n", 'an undefined eol is a newline');
is(decode_base64(encode_base64($pattern x 3)), $pattern x 3, 'a round trip');
is(encoded_base64_length($pattern) . ',' . decoded_base64_length(encode_base64($pattern)),
   length(encode_base64($pattern)) . ',200', 'the lengths without the work');

foreach my $c (@decode) {
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*?) at / ? $1 : $_[0] };
    local $^W = 1;
    my $got = decode_base64($c->[0]);
    is("$got|" . join('|', @w), "$c->[1]|$c->[2]", $c->[3]);
}
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    decode_base64('Zg');
    is(scalar(@w), 0, 'no warning without -w');
}
my $up = "caf\xe9";
utf8::upgrade($up);
is(encode_base64($up), "Y2Fm6Q==\n", 'a Latin-1 string stored as UTF-8 is encoded as bytes');
ok(!eval { encode_base64("\x{100}"); 1 } && $@ =~ /^Wide character/, 'a character above 255 dies');
ok(!eval { &MIME::Base64::decode_base64(); 1 } && $@ =~ /^Usage: MIME::Base64::decode_base64\(sv\)/,
   'the usage message');
ok(!eval { &MIME::Base64::encode_base64(); 1 } && $@ =~ /^Usage: MIME::Base64::encode_base64\(sv, \.\.\.\)/,
   'an encoder needs its argument');
