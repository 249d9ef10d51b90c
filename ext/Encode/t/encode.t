# requires: programs modules loops patterns
# Encode: the built-in tables under every check value, fallbacks, output
# growth, cat_decode, the UTF-8 codec and the UTF-8 flag functions.
require "./t/lib/test.tqk";
use Encode qw(:all);

# The bytes of a string as hex, its characters as code points.
sub hexs { join(' ', map { sprintf('%02x', $_) } unpack('C*', $_[0])) }
sub cps { join(' ', map { sprintf('%x', ord $_) } split(//, $_[0])) }

my $CB = sub { sprintf('<%X>', $_[0]) };
my $SMILE = "\x{263a}";

# encoding, direction, input, check, output, source afterwards, message
# (a die or a warning, matched at the start)
my @cases = (
    ['ascii', 'decode', "A\xE9", 0,           "A\x{fffd}", "A\xE9", ''],
    ['ascii', 'decode', "A\xE9", FB_TARQQQ,   'A\xE9',     "A\xE9", ''],
    ['ascii', 'decode', "A\xE9", FB_HTMLCREF, 'A\xE9',     "A\xE9", ''],
    ['ascii', 'decode', "A\xE9", FB_XMLCREF,  'A\xE9',     "A\xE9", ''],
    ['ascii', 'decode', "A\xE9B", FB_QUIET,   'A',         "\xE9B", ''],
    ['ascii', 'decode', "A\xE9", FB_WARN,     'A',         "\xE9",  'ascii "\xE9" does not map to Unicode'],
    ['ascii', 'decode', "A\xE9", FB_CROAK,    undef,       "A\xE9", 'ascii "\xE9" does not map to Unicode'],
    ['ascii', 'decode', "A\xE9", LEAVE_SRC,   "A\x{fffd}", "A\xE9", ''],
    ['ascii', 'decode', "A\xE9", RETURN_ON_ERR | LEAVE_SRC, 'A', "A\xE9", ''],
    ['ascii', 'decode', "A\xE9", $CB,         'A<E9>',     "A\xE9", ''],
    ['ascii', 'decode', "ab", FB_QUIET,       'ab',        '',      ''],
    ['ascii', 'encode', "caf\xE9", 0,         'caf?',      "caf\xE9", ''],
    ['ascii-ctrl', 'decode', "\t\x01A", 0,    "\t\x01\x{fffd}", "\t\x01A", ''],
    ['iso-8859-1', 'decode', "caf\xE9", FB_CROAK, "caf\x{e9}", '', ''],
    ['iso-8859-1', 'encode', "a${SMILE}b", 0,           'a?b',         "a${SMILE}b", ''],
    ['iso-8859-1', 'encode', "a${SMILE}b", FB_HTMLCREF, 'a&#9786;b',   "a${SMILE}b", ''],
    ['iso-8859-1', 'encode', "a${SMILE}b", FB_XMLCREF,  'a&#x263a;b',  "a${SMILE}b", ''],
    ['iso-8859-1', 'encode', "a${SMILE}b", FB_TARQQQ,   'a\x{263a}b',  "a${SMILE}b", ''],
    ['iso-8859-1', 'encode', "a${SMILE}b", FB_QUIET,    'a',           "${SMILE}b",  ''],
    ['iso-8859-1', 'encode', "a${SMILE}b", FB_WARN,     'a',           "${SMILE}b",  '"\x{263a}" does not map to iso-8859-1'],
    ['iso-8859-1', 'encode', "a${SMILE}b", FB_CROAK,    undef,         "a${SMILE}b", '"\x{263a}" does not map to iso-8859-1'],
    ['iso-8859-1', 'encode', "a${SMILE}b", $CB,         'a<263A>b',    "a${SMILE}b", ''],
    ['iso-8859-1', 'encode', "\x{e9}\x{ff}", FB_CROAK,  "\xE9\xFF",    '',           ''],
    ['null', 'decode', "\0", 0,               "\x{fffd}",  "\0",    ''],
    ['null', 'encode', "x", FB_QUIET,         '',          'x',     ''],
    ['utf8', 'decode', "\xE9", 0,             "\x{fffd}",  "\xE9",  ''],
    ['utf8', 'decode', "\xE9", FB_HTMLCREF,   '&#233;',    "\xE9",  ''],
    ['utf8', 'decode', "\xE9", FB_XMLCREF,    '&#xe9;',    "\xE9",  ''],
    ['utf8', 'decode', "\xE9", FB_TARQQQ,     '\xE9',      "\xE9",  ''],
    ['utf8', 'decode', "\xE9", $CB,           '<E9>',      "\xE9",  ''],
    ['utf8', 'decode', "a\xFFb", FB_QUIET,    'a',         "\xFFb", ''],
    ['utf8', 'decode', "\xFF", FB_CROAK,      undef,       "\xFF",  'utf8 "\xFF" does not map to Unicode'],
    ['utf8', 'decode', "a\xE2\x98", 0,        "a\x{fffd}\x{fffd}", "a\xE2\x98", ''],
    ['utf8', 'decode', "a\xE2\x98", STOP_AT_PARTIAL, 'a', "\xE2\x98", ''],
    ['utf8', 'decode', "\xC0\x80", 0,         "\x{fffd}\x{fffd}", "\xC0\x80", ''],
    ['utf8', 'decode', "\xED\xA0\x80", FB_TARQQQ, "\x{d800}", "\xED\xA0\x80", ''],
    ['UTF-8', 'decode', "\xED\xA0\x80", FB_TARQQQ, '\x{D800}', "\xED\xA0\x80", ''],
    ['utf8', 'decode', "\xF4\x90\x80\x80", 0, "\x{110000}", "\xF4\x90\x80\x80", ''],
    ['UTF-8', 'decode', "\xF4\x90\x80\x80", FB_TARQQQ, '\x{110000}', "\xF4\x90\x80\x80", ''],
    ['UTF-8', 'decode', "\xEF\xBF\xBF", FB_QUIET, '', "\xEF\xBF\xBF", ''],
    ['UTF-8', 'decode', "caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80", FB_CROAK,
        "caf\x{e9} \x{263a} \x{1f600}", '', ''],
    ['utf8', 'encode', "A\xE9", 0,            "A\xC3\xA9", "A\xE9", ''],
    ['utf8', 'encode', "A${SMILE}", FB_QUIET, "A\xE2\x98\xBA", '', ''],
);
plan(3 * @cases + 39);

foreach my $c (@cases) {
    my ($name, $dir, $in, $check, $want, $rest, $msg) = @$c;
    my $src = $in;
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    my $label = sprintf('%s %s %s check %s', $dir, $name, hexs($in), ref $check ? 'sub' : $check);
    my $out = eval { $dir eq 'decode' ? decode($name, $src, $check) : encode($name, $src, $check) };
    my $err = $@;
    if (defined $want) {
        is($dir eq 'decode' ? cps($out) : hexs($out), $dir eq 'decode' ? cps($want) : hexs($want), "$label: result");
    } else {
        ok(!defined $out && $err ne '', "$label: dies");
    }
    is(hexs(Encode::is_utf8($src) ? Encode::encode_utf8($src) : $src),
       hexs(Encode::is_utf8($rest) ? Encode::encode_utf8($rest) : $rest), "$label: source");
    my $said = $err ne '' ? $err : @warned ? $warned[0] : '';
    ok($msg eq '' ? $said eq '' : index($said, $msg) == 0, "$label: message") or diag("said: $said");
}

# Names and objects.
is(find_encoding('latin1')->name, 'iso-8859-1', 'latin1 is an alias of iso-8859-1');
is(find_encoding('ISO-8859-1')->name, 'iso-8859-1', 'names are found without regard to case');
is(find_encoding('UTF-8')->name, 'utf-8-strict', 'UTF-8 is the strict codec');
is(find_encoding('utf8')->name, 'utf8', 'utf8 the lax one');
is(find_encoding('US-ascii')->name, 'ascii', 'us-ascii is ascii');
is(find_encoding('no-such-thing'), undef, 'an unknown name gives undef');
ok(!eval { encode('no-such-thing', 'x'); 1 } && $@ =~ /^Unknown encoding 'no-such-thing'/, 'and encode dies of it');
is(ref find_encoding('ascii'), 'Encode::XS', 'tables are Encode::XS objects');
is(find_encoding('ascii')->mime_name, 'US-ASCII', 'mime_name');
ok(find_encoding('UTF-8')->{strict_utf8} && !find_encoding('utf8')->{strict_utf8}, 'utf8 objects say whether they are strict');
ok((grep { $_ eq 'iso-8859-1' } encodings()) && (grep { $_ eq 'null' } encodings()), 'encodings lists the built-in tables');
is(FB_TARQQQ + FB_HTMLCREF + FB_XMLCREF + FB_WARN, 264 + 520 + 1032 + 6, 'the check constants');

# Output growth: Latin-1 doubles when decoded, and a long string grows the
# result many times over.
my $long = "\xE9" x 100000;
my $dec = decode('iso-8859-1', $long);
is(length($dec), 100000, 'a long decode converts everything');
ok($dec eq "\x{e9}" x 100000, 'and converts it right');
is(encode('iso-8859-1', $dec), $long, 'and encodes back');

# cat_decode stops after the terminator and moves the offset past it.
{
    my $dst = 'x';
    my $off = 1;
    my $found = find_encoding('iso-8859-1')->cat_decode($dst, "_ab\xE9\ncd", $off, "\n");
    ok($found, 'cat_decode finds the terminator');
    is(cps($dst), cps("xab\x{e9}\n"), 'and appends up to it');
    is($off, 5, 'and moves the offset past it');
    $found = find_encoding('ascii')->cat_decode($dst, "_ab\xE9\ncd", $off, "\n");
    ok(!$found && $dst =~ /cd\z/ && $off == 7, 'without one it converts the rest');
}

# The table methods take their record only from an Encode::XS object.
{
    my @bad;
    for my $obj (undef, 'ascii', 5, \5, [], sub { 1 }, *STDOUT, \*STDOUT, bless(\(my $n = 5), 'Other'),
                 bless(\(my $z = 0), 'Encode::XS')) {
        for my $m (qw(name mime_name decode encode)) {
            my $ok = eval { no strict 'refs'; &{"Encode::XS::$m"}($obj, $m =~ /code/ ? ('x') : ()); 1 };
            push @bad, "$m(" . ($obj // 'undef') . "): " . ($ok ? 'lived' : $@)
                unless !$ok && $@ =~ /^Encode::XS::$m: obj is not of type Encode::XS at /;
        }
    }
    is(join('; ', @bad), '', 'anything but a table object dies');
}

# The UTF-8 codec: a renewed object leaves a cut-off character in the
# source for the next chunk; from_to recodes in place.
{
    my $r = find_encoding('utf8')->renew;
    ok($r->renewed, 'renew gives a renewed object');
    my $chunk = "a\xE2\x98";
    is(cps($r->decode($chunk, FB_QUIET)), '61', 'a renewed decoder stops at a cut-off character');
    is(hexs($chunk), 'e2 98', 'and leaves it in the source');
    $chunk .= "\xBA";
    is(cps($r->decode($chunk, FB_QUIET)), '263a', 'which the next chunk completes');
    my $data = "caf\xE9";
    is(from_to($data, 'latin1', 'utf8'), 5, 'from_to gives the new length');
    is(hexs($data), '63 61 66 c3 a9', 'and recodes in place');
    is(hexs(encode_utf8("A\xE9")), '41 c3 a9', 'encode_utf8 of bytes reads them as Latin-1');
    is(cps(decode_utf8("\xE2\x98\xBA")), '263a', 'decode_utf8');
    my $lax = decode('utf8', "\xED\xA0\x80");
    is(encode('UTF-8', $lax, FB_TARQQQ), '\x{D800}', 'the strict encoder escapes a surrogate');
    is(hexs(encode('utf8', $lax)), 'ed a0 80', 'the lax one copies it');
}

# The UTF-8 flag functions.
{
    my $s = "\x{263a}";
    is(_utf8_on($s), 536870912, '_utf8_on gives the flag bit when it was on');
    is(_utf8_off($s), 536870912, '_utf8_off too');
    is(_utf8_off($s), 0, 'and 0 when it was off');
    my $n = 42;
    is(_utf8_on($n), undef, 'a number without a string gives undef');
    my $wide = "\x{100}";
    is(Encode::_utf8_to_bytes($wide), 0, '_utf8_to_bytes refuses a character above 0xFF');
    ok(is_utf8($wide) && $wide eq "\x{100}", 'and leaves the string alone');
    my $narrow = decode('iso-8859-1', "\xE9");
    is(Encode::_utf8_to_bytes($narrow), 1, 'and converts one below it');
    my $bad = "\xE9";
    _utf8_on($bad);
    ok(is_utf8($bad) && !is_utf8($bad, 1), 'is_utf8 with check looks at the bytes');
}
{
    # The check's FETCH empties the array whose element is the source.
    package EmptyEB; sub TIESCALAR { bless [] } sub FETCH { @main::eb = (); push my @j, map { "q$_" x 12 } 1 .. 20; 0 }
    package main;
    our @eb = ("caf\xc3\xa9 " x 8);
    tie my $check, 'EmptyEB';
    is(find_encoding("utf8")->decode($eb[0], $check), "caf\x{e9} " x 8, 'decode, the check\'s FETCH frees the source');
}
