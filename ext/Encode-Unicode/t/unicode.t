# requires: programs modules loops patterns
# Encode::Unicode: UTF-16/32 and UCS-2 in both orders, byte-order marks,
# surrogates, cut-off input, and the messages of malformed input.
require "./t/lib/test.tqk";
use Encode qw(encode decode find_encoding FB_CROAK FB_QUIET LEAVE_SRC);

sub hexs { join(' ', map { sprintf('%02x', $_) } unpack('C*', $_[0])) }
sub unhex { my $h = shift; $h =~ s/ //g; pack('H*', $h) }
sub cps { join(' ', map { sprintf('%x', ord $_) } split(//, $_[0])) }

# Decoding: encoding, input bytes, check, code points out, bytes left in
# the source, start of the message (die or warning).
my @decode = (
    ['UTF-16',   'fe ff 00 41',       0, '41',          'fe ff 00 41', ''],
    ['UTF-16',   'ff fe 41 00',       0, '41',          'ff fe 41 00', ''],
    ['UTF-16',   '00 41',             0, undef,         '00 41',       'UTF-16:Unrecognised BOM 41'],
    ['UTF-16',   '00 41',             FB_QUIET, undef,  '00 41',       'UTF-16:Unrecognised BOM 41'],
    ['UTF-32',   '00 00 fe ff 00 01 f6 00', 0, '1f600', '00 00 fe ff 00 01 f6 00', ''],
    ['UTF-32',   'ff fe 00 00 41 00 00 00', 0, '41',    'ff fe 00 00 41 00 00 00', ''],
    ['UTF-16BE', 'd8 3d de 00',       0, '1f600',       'd8 3d de 00', ''],
    ['UTF-16LE', '3d d8 00 de',       FB_CROAK, '1f600', '',           ''],
    ['UTF-16BE', 'd8 3d 00 41',       0, 'fffd',        'd8 3d 00 41', ''],
    ['UTF-16BE', 'd8 3d 00 41',       1, undef,         'd8 3d 00 41', 'UTF-16BE:Malformed LO surrogate d83d'],
    ['UTF-16BE', 'de 00 00 41',       0, 'fffd 41',     'de 00 00 41', ''],
    ['UTF-16BE', 'de 00',             1, undef,         'de 00',       'UTF-16BE:Malformed HI surrogate de00'],
    ['UTF-16BE', '00 41 d8 3d',       FB_QUIET, '41',   'd8 3d',       ''],
    ['UTF-16BE', '00 41 d8 3d',       0, '41',          '00 41 d8 3d', ''],
    ['UCS-2BE',  'd8 3d de 00',       0, 'fffd',        'd8 3d de 00', ''],
    ['UCS-2BE',  'd8 3d de 00',       1, undef,         'd8 3d de 00', 'UCS-2BE:no surrogates allowed d83d'],
    ['UTF-32BE', '00 00 d8 00',       1, undef,         '00 00 d8 00', 'UTF-32BE:no surrogates allowed d800'],
    ['UTF-16BE', 'ff fe',             0, 'fffd',        'ff fe',       ''],
    ['UTF-16BE', 'ff fe',             1, undef,         'ff fe',       'UTF-16BE:Unicode character fffe is illegal'],
    ['UTF-16BE', 'fd d0',             0, 'fffd',        'fd d0',       ''],
    ['UTF-16LE', '41 00 42',          FB_QUIET, '41',   '42',          ''],
    ['UTF-16LE', '41 00 42',          6, '41',          '42',          'UTF-16LE:Partial character'],
    ['UTF-16LE', '41 00 42',          FB_QUIET | LEAVE_SRC, '41', '41 00 42', ''],
);

# Encoding: encoding, code points in, check, bytes out.
my @encode = (
    ['UTF-16',   '41',           0, 'fe ff 00 41'],
    ['UTF-32',   '41',           0, '00 00 fe ff 00 00 00 41'],
    ['UTF-32LE', '41',           0, '41 00 00 00'],
    ['UTF-16LE', '63 61 66 e9 263a', 0, '63 00 61 00 66 00 e9 00 3a 26'],
    ['UTF-16LE', '1f600',        0, '3d d8 00 de'],
    ['UTF-16BE', '1f600',        0, 'd8 3d de 00'],
    ['UTF-32BE', '1f600',        0, '00 01 f6 00'],
    ['UCS-2LE',  '1f600',        0, 'fd ff'],
    ['UCS-2BE',  '1f600',        1, undef, 'UCS-2BE:code point "\x{1f600}" too high'],
);
plan(3 * @decode + @encode + 13);

foreach my $c (@decode) {
    my ($name, $in, $check, $want, $rest, $msg) = @$c;
    my $src = unhex($in);
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    my $label = "decode $name $in check $check";
    my $out = eval { decode($name, $src, $check) };
    my $err = $@;
    if (defined $want) {
        is(cps($out), $want, "$label: result");
    } else {
        ok(!defined $out && $err ne '', "$label: dies");
    }
    is(hexs($src), $rest, "$label: source");
    my $said = $err ne '' ? $err : @warned ? $warned[0] : '';
    ok($msg eq '' ? $said eq '' : index($said, $msg) == 0, "$label: message") or diag("said: $said");
}

foreach my $c (@encode) {
    my ($name, $cps, $check, $want, $msg) = @$c;
    my $text = join('', map { chr(hex $_) } split(/ /, $cps));
    my $out = eval { encode($name, $text, $check) };
    if (defined $want) {
        is(hexs($out), $want, "encode $name $cps");
    } else {
        ok(!defined $out && index($@, $msg) == 0, "encode $name $cps dies") or diag("said: $@");
    }
}

# Renewed objects remember the byte order of the mark, so the next chunk
# of a stream is read without one.
my $r = find_encoding('UTF-16')->renew;
is(cps($r->decode(unhex('ff fe 41 00'))), '41', 'a renewed object reads the mark');
is($r->{endian}, 'v', 'and keeps the order it gave');
is(cps($r->decode(unhex('42 00'))), '42', 'so the next chunk needs none');
my $w = find_encoding('UTF-32')->renew;
is(hexs($w->encode('A')), '00 00 fe ff 00 00 00 41', 'a renewed encoder writes the mark once');
is(hexs($w->encode('B')), '00 00 00 42', 'and not again');
is(find_encoding('UTF-16')->{endian}, '', 'the registered object is left alone');

# A character split between chunks: the high surrogate waits in the
# source for its partner.
my $chunk = unhex('00 41 d8 3d');
my $first = find_encoding('UTF-16BE')->decode($chunk, FB_QUIET);
$chunk .= unhex('de 00');
is(cps($first) . ' ' . cps(find_encoding('UTF-16BE')->decode($chunk, FB_QUIET)), '41 1f600',
   'a pair split between chunks is decoded once both halves are there');

# A cut-off UTF-8 character at the end of the input when encoding.
my $cut = "A\xE2\x98";
Encode::_utf8_on($cut);
ok(!eval { find_encoding('UTF-16BE')->encode($cut, 1); 1 }
   && $@ =~ /^UTF-16BE:partial character is not allowed when CHECK = 0x1\b/, 'a cut-off character dies under check 1');
my $kept = $cut;
is(hexs(find_encoding('UTF-16BE')->encode($kept, 4)), '00 41', 'check 4 converts up to it');
Encode::_utf8_off($kept);
is(hexs($kept), 'e2 98', 'and keeps it in the source');

# Long input grows the result and round-trips.
my $long = join('', map { chr($_) } (0x20 .. 0x7e, 0xe9, 0x263a, 0x1f600)) x 3000;
my $u16 = encode('UTF-16LE', $long);
is(length($u16), 3000 * (96 + 1 + 2) * 2, 'a long string encodes');
ok(decode('UTF-16LE', $u16) eq $long, 'and decodes back');
ok(decode('UTF-32', encode('UTF-32', $long)) eq $long, 'through UTF-32 with a mark too');
