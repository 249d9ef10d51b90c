# requires: programs modules loops patterns io readline
# The table modules: known characters of each family, every mapping of
# every table both ways (against the mappings the tables were built from),
# the replacement characters, the names no table carries, malformed
# input through the check values, and a file read and written through an
# :encoding layer of a double-byte set.
require "./t/lib/test.tqk";
use Encode qw(:all);

sub hexs { join(' ', map { sprintf('%02x', $_) } unpack('C*', $_[0])) }
sub cps { join(' ', map { sprintf('%x', ord $_) } split(//, $_[0])) }

my @modules = qw(Byte JP CN KR TW Symbol EBCDIC);
my %versions = (Byte => '2.04', JP => '2.04', CN => '2.03', KR => '2.03', TW => '2.03',
                Symbol => '2.02', EBCDIC => '2.02');

# Every mapping, from the files the build writes next to the tables:
# name => [[bytes, characters, encodes back], ...].
my $maps = $^X;
$maps =~ s{/bin/[^/]+\z}{/test-data/encode};
my (%map, @names);
foreach my $module (@modules) {
    open(my $fh, '<', "$maps/$module.txt") or die "$maps/$module.txt: $!";
    while (my $line = <$fh>) {
        my ($name, $code, $cps, $how) = split(' ', $line);
        push @names, $name unless $map{$name};
        push @{$map{$name}}, [pack('H*', $code), join('', map { chr hex } split(/\+/, $cps)), $how eq 'e'];
    }
    close $fh;
}

# name, bytes, the characters they decode to (and encode back from)
my @samples = (
    ['cp1252',      "\x80",             "\x{20ac}"],
    ['koi8-r',      "\xC1",             "\x{430}"],
    ['iso-8859-2',  "\xA1",             "\x{104}"],
    ['euc-jp',      "\xA4\xA2",         "\x{3042}"],
    ['euc-jp',      "\x8F\xB0\xA1",     "\x{4e02}"],
    ['euc-jp',      "\x8E\xB1",         "\x{ff71}"],
    ['shiftjis',    "\x82\xA0",         "\x{3042}"],
    ['cp932',       "\x82\xA0",         "\x{3042}"],
    ['jis0208-raw', "\x24\x22",         "\x{3042}"],
    ['jis0212-raw', "\x30\x21",         "\x{4e02}"],
    ['big5-eten',   "\xA4\x40",         "\x{4e00}"],
    ['cp950',       "\xA4\x40",         "\x{4e00}"],
    ['big5-hkscs',  "\xA4\x40",         "\x{4e00}"],
    ['euc-kr',      "\xB0\xA1",         "\x{ac00}"],
    ['cp949',       "\xB0\xA1",         "\x{ac00}"],
    ['ksc5601-raw', "\x30\x21",         "\x{ac00}"],
    ['johab',       "\x88\x61",         "\x{ac00}"],
    ['euc-cn',      "\xB0\xA1",         "\x{554a}"],
    ['cp936',       "\xB0\xA1",         "\x{554a}"],
    ['gb2312-raw',  "\x30\x21",         "\x{554a}"],
    ['cp37',        "\xC1\x81\xF0",     "Aa0"],
    ['cp1047',      "\x15\xAD",         "\x{85}["],
    ['AdobeSymbol', "\x61\x22",         "\x{3b1}\x{2200}"],
    ['dingbats',    "\x21",             "\x{2701}"],
);

# The replacement written for a character the set cannot represent.
my %replacement = (cp424 => "\x6F", (map { $_ => "\x6F" } qw(cp1026 cp1047 cp37 cp500 cp875)),
                   'gb2312-raw' => "\x23\x3F", 'ksc5601-raw' => "\x23\x3F",
                   'jis0208-raw' => "\x21\x29", 'jis0212-raw' => "\x22\x44");

# Names of sets that no table carries.
my @unknown = qw(MacArabic MacCroatian MacFarsi MacHebrew MacRomanian MacRumanian MacThai koi8-f
                 MacJapanese gb12345-raw iso-ir-165 MacChineseSimp MacKorean MacChineseTrad
                 MacDingbats MacSymbol posix-bc);

# name, bytes, check, characters, source afterwards, message (at the start)
my @malformed = (
    ['euc-jp',     "a\xA4",     0,          'a',        "a\xA4",  ''],
    ['euc-jp',     "a\xA4",     FB_QUIET,   'a',        "\xA4",   ''],
    ['euc-jp',     "a\x8F\xB0", FB_QUIET,   'a',        "\x8F\xB0", ''],
    ['shiftjis',   "\x82 ",     0,          "\x{fffd} ", "\x82 ", ''],
    ['shiftjis',   "\x82 ",     FB_TARQQQ,  '\x82 ',    "\x82 ",  ''],
    ['big5-eten',  "\xA4\x40\xFF", FB_QUIET, "\x{4e00}", "\xFF",  ''],
    ['euc-kr',     "\xB0\x20",  FB_CROAK,   undef,      "\xB0\x20", 'euc-kr "\xB0" does not map to Unicode'],
    ['cp1253',     "\xAA",      FB_WARN,    '',         "\xAA",   'cp1253 "\xAA" does not map to Unicode'],
);

# Sets whose long texts get a bad byte or character in the middle.
my @long = qw(cp1252 euc-jp big5-eten shiftjis cp875 iso-8859-3);

plan(@samples * 2 + @names * 3 + 2 * @unknown + 3 * @malformed + @modules + 7 * @long + 10);

foreach my $module (@modules) {
    my $loaded = eval "require Encode::$module; 1";
    is($loaded && ${"Encode::${module}::VERSION"}, $versions{$module}, "Encode::$module loads, version $versions{$module}");
}

foreach my $s (@samples) {
    my ($name, $bytes, $chars) = @$s;
    is(cps(decode($name, $bytes)), cps($chars), "$name decodes " . hexs($bytes));
    is(hexs(encode($name, $chars)), hexs($bytes), "$name encodes " . cps($chars));
}

# Decoding all of a table's byte sequences at once gives all their
# characters; encoding the characters that encode back gives their bytes.
foreach my $name (@names) {
    my $entries = $map{$name};
    my $enc = find_encoding($name);
    is($enc && $enc->name, $name, "$name is registered");
    my $bytes = join('', map { $_->[0] } @$entries);
    my $want = join('', map { $_->[1] } @$entries);
    my $got = eval { decode($name, $bytes, FB_CROAK) } // '';
    ok($got eq $want, "$name decodes its " . @$entries . " sequences") or do {
        foreach my $e (@$entries) {
            my $one = decode($name, $e->[0]);
            next if $one eq $e->[1];
            diag(hexs($e->[0]) . ' gives ' . cps($one) . ', not ' . cps($e->[1]));
            last;
        }
    };
    my @back = grep { $_->[2] } @$entries;
    my $chars = join('', map { $_->[1] } @back);
    ok((eval { encode($name, $chars, FB_CROAK) } // '') eq join('', map { $_->[0] } @back),
       "$name encodes " . @back . " characters back") or do {
        foreach my $e (@back) {
            my $one = encode($name, $e->[1]);
            next if $one eq $e->[0];
            diag(cps($e->[1]) . ' gives ' . hexs($one) . ', not ' . hexs($e->[0]));
            last;
        }
    };
}

# U+10FFFD is in no table: each writes its replacement for it.
my @wrong;
foreach my $name (@names) {
    my $want = exists $replacement{$name} ? $replacement{$name} : '?';
    my $got = encode($name, "\x{10fffd}");
    push @wrong, "$name: " . hexs($got) if $got ne $want;
}
is(join(', ', @wrong), '', 'every table writes its replacement for an unmappable character');
is(scalar(@names), 82, 'the tables carry 82 encodings');

foreach my $name (@unknown) {
    is(find_encoding($name), undef, "$name is not known");
    my $err = eval { decode($name, 'x'); 1 } ? '' : $@;
    ok(index($err, "Unknown encoding '$name'") == 0, "decoding with $name dies of an unknown encoding");
}

foreach my $c (@malformed) {
    my ($name, $in, $check, $want, $rest, $msg) = @$c;
    my $src = $in;
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    my $label = sprintf('decode %s %s check %s', $name, hexs($in), $check);
    my $out = eval { decode($name, $src, $check) };
    my $err = $@;
    if (defined $want) {
        is(cps($out), cps($want), "$label: result");
    } else {
        ok(!defined $out && $err ne '', "$label: dies");
    }
    is(hexs($src), hexs($rest), "$label: source");
    my $said = $err ne '' ? $err : @warned ? $warned[0] : '';
    ok($msg eq '' ? $said eq '' : index($said, $msg) == 0, "$label: message") or diag("said: $said");
}

# A bad byte or character between two long runs of good text, under the
# check values: what comes before and after converts as it does alone.
foreach my $name (@long) {
    my @e = grep { $_->[2] } @{$map{$name}};
    my @pick = map { $e[$_ * @e / 61] } 0 .. 60;
    my $chars = join('', map { ($_ % 3 ? '' : 'ab c') . $pick[$_][1] } 0 .. $#pick);
    my $bytes = encode($name, $chars, FB_CROAK | LEAVE_SRC);
    my %first = map { (substr($_->[0], 0, 1) => 1) } @{$map{$name}};
    my ($bad) = grep { !$first{$_} } map { chr } reverse 0x80 .. 0xFF;
    my ($cut) = map { substr($_->[0], 0, 1) } grep { length($_->[0]) > 1 } @pick;
    $cut //= '';
    my $src = $bytes . $bad . $bytes;
    is(decode($name, $src), "$chars\x{fffd}$chars", "$name decodes a bad byte in long text to U+FFFD");
    is(decode($name, $src, FB_TARQQQ | LEAVE_SRC), $chars . sprintf('\\x%02X', ord $bad) . $chars, 'or to its escape');
    my $out = decode($name, $src, FB_QUIET);
    ok($out eq $chars && $src eq $bad . $bytes, 'or stops before it, the rest left in the source');
    $src = $bytes . $cut;
    $out = decode($name, $src, FB_QUIET);
    ok($out eq $chars && $src eq $cut, 'a character cut off at the end is left in the source');
    my $rep = exists $replacement{$name} ? $replacement{$name} : '?';
    $src = "$chars\x{10fffd}$chars";
    is(hexs(encode($name, $src)), hexs($bytes . $rep . $bytes), "$name encodes long text with its replacement");
    is(encode($name, $src, FB_XMLCREF | LEAVE_SRC), "$bytes&#x10fffd;$bytes", 'or a character reference');
    $out = encode($name, $src, FB_QUIET);
    ok($out eq $bytes && $src eq "\x{10fffd}$chars", 'or stops before it, the rest left in the source');
}

# Encoding: a character the set lacks, under the check values.
is(encode('cp1252', "a\x{263a}", FB_XMLCREF), 'a&#x263a;', 'cp1252 writes a character reference for U+263A');
my $err = eval { encode('shiftjis', "\x{263a}", FB_CROAK); 1 } ? '' : $@;
ok(index($err, '"\x{263a}" does not map to shiftjis') == 0, 'and shiftjis dies of it under FB_CROAK');
my $src = "\x{3042}\x{263a}\x{3044}";
is(hexs(encode('euc-jp', $src, FB_QUIET)), 'a4 a2', 'euc-jp stops before it under FB_QUIET');
is(cps($src), '263a 3044', 'and leaves the rest in the source');

is(join(' ', map { find_encoding($_)->mime_name } qw(cp1252 shiftjis iso-8859-15 cp37 big5-eten)),
   'windows-1252 Shift_JIS ISO-8859-15 IBM037 Big5', 'the MIME names of table encodings');

# Through the :encoding layer: double-byte characters cut by the layer's
# chunks are put together again.
{
    my $file = "/tmp/tq_tables_$$";
    my $text = join('', map { "\x{3042}\x{6f22}\x{5b57}" x ($_ % 50) . "$_\n" } 1 .. 2000);
    open(my $w, '>:encoding(shiftjis)', $file) or die "$file: $!";
    print $w $text;
    close $w;
    open(my $raw, '<', $file) or die;
    binmode($raw);
    my $bytes = do { local $/; <$raw> };
    close $raw;
    ok($bytes eq encode('shiftjis', $text), 'a shiftjis layer writes what encode gives');
    open(my $r, '<:encoding(shiftjis)', $file) or die;
    my @lines = <$r>;
    close $r;
    unlink $file;
    is(scalar(@lines), 2000, 'and reads the lines back');
    ok(join('', @lines) eq $text, 'with every character whole');
}
