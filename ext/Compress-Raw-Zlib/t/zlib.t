# requires: programs modules loops filesys
# Compress::Raw::Zlib: round trips under the buffer rules, the peers'
# decompressors, dictionaries, flush modes, status values, checksums,
# bad input and the scan stream that continues a gzip file.
require "./t/lib/test.tqk";
use Compress::Raw::Zlib;

my $dir = "/tmp/tq_zlib_$$";
mkdir $dir or die "mkdir: $!";

sub slurp { my ($f) = @_; open(my $fh, '<', $f) or die "$f: $!"; binmode $fh; local $/; my $d = <$fh>; close $fh; return $d; }
sub spew { my ($f, $d) = @_; open(my $fh, '>', $f) or die "$f: $!"; binmode $fh; print $fh $d; close $fh; }

# Test data: text, and bytes from a fixed linear congruential sequence.
my $text = join('', map { "line $_ of the text, with some words repeated\n" } 1 .. 3000);
my $seed = 12345;
my $random = pack('C*', map { $seed = ($seed * 1103515245 + 12345) % 2147483648; $seed >> 16 & 255 } 1 .. 50000);

# Compresses $data in chunks of $chunk bytes with an appending stream.
sub compress_chunks {
    my ($data, $chunk, @opts) = @_;
    my ($d, $st) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, @opts);
    die "new: $st" unless $d;
    my $out = '';
    for (my $i = 0; $i < length($data); $i += $chunk) {
        my $st = $d->deflate(substr($data, $i, $chunk), $out);
        die "deflate: $st" if $st != Z_OK;
    }
    $st = $d->flush($out);
    die "flush: $st" if $st != Z_OK;
    return ($out, $d);
}

# 1-16: round trips for several settings, decompressed here in one call and
# in small chunks, and by python3's zlib.
my @settings = (
    ['default', []],
    ['level 9', [-Level => 9]],
    ['level 1, filtered', [-Level => 1, -Strategy => Z_FILTERED]],
    ['huffman only', [-Strategy => Z_HUFFMAN_ONLY]],
    ['raw', [-WindowBits => -(MAX_WBITS)]],
    ['gzip', [-WindowBits => 16 + MAX_WBITS]],
    ['memlevel 1, bufsize 1', [-MemLevel => 1, -Bufsize => 1]],
    ['rle', [-Strategy => Z_RLE]],
);
foreach my $s (@settings) {
    my ($name, $opts) = @$s;
    my %o = @$opts;
    my $wbits = defined $o{-WindowBits} ? $o{-WindowBits} : MAX_WBITS;
    my $data = $text . $random;
    my ($z) = compress_chunks($data, 7777, @$opts);
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $wbits, -Bufsize => 100);
    my $copy = $z;
    my $back;
    my $st = $i->inflate($copy, $back);
    my $whole = $st == Z_STREAM_END && $back eq $data && $copy eq '';
    ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $wbits, -AppendOutput => 1);
    my ($out, $last) = ('', -99);
    for (my $k = 0; $k < length($z); $k += 333) {
        my $piece = substr($z, $k, 333);
        $last = $i->inflate($piece, $out);
        last if $last != Z_OK;
    }
    ok($whole && $last == Z_STREAM_END && $out eq $data, "$name: round trip whole and in chunks");
    spew("$dir/z", $z);
    my $py = `python3 -c "import sys,zlib; d=zlib.decompress(open(sys.argv[1],'rb').read(), $wbits); sys.stdout.write(str(len(d)) + ' ' + str(zlib.crc32(d)))" $dir/z`;
    is($py, length($data) . ' ' . crc32($data), "$name: python3 zlib reads it");
}

# 17: gzip reads the gzip form.
{
    my ($z) = compress_chunks($text, 1000, -WindowBits => 16 + MAX_WBITS);
    spew("$dir/t.gz", $z);
    is(scalar(`gzip -dc $dir/t.gz`), $text, 'gzip -dc reads the gzip stream');
}

# 18-21: the status value is the number and the message; the accessor.
{
    my ($d, $st) = Compress::Raw::Zlib::Deflate->new();
    ok($st == Z_OK && "$st" eq '' && !$st, 'Z_OK status: 0, empty and false');
    my ($z) = compress_chunks($text, 100000);
    substr($z, -200, 20) = 'x' x 20;
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my $out;
    $st = $i->inflate($z, $out);
    ok($st == Z_DATA_ERROR && "$st" eq 'data error' && $st, 'corrupt data: -3, "data error", true');
    ok(length($out) > 1000 && substr($out, 0, 1000) eq substr($text, 0, 1000), 'the output before the error is kept');
    is($i->status, 4294967293, 'an inflate stream reports its status unsigned');
}

# 22-23: APPEND off: each call replaces the output; the totals count all.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new();
    my ($out, $all) = ('old', '');
    $d->deflate(substr($text, 0, 50000), $out);  $all .= $out;
    $d->deflate(substr($text, 50000), $out);     $all .= $out;
    $d->flush($out);                             $all .= $out;
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my ($copy, $back) = ($all);
    $i->inflate($copy, $back);
    ok($back eq $text, 'without AppendOutput the pieces make the stream');
    ok($d->compressedBytes == length($all) + 0 && $d->uncompressedBytes == length($text)
        && $d->total_in == length($text), 'compressedBytes, uncompressedBytes and total_in');
}

# 24-27: flush modes: a sync flush makes everything so far decodable and
# the stream goes on; the other modes keep it valid.
foreach my $mode (Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK) {
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1);
    my $z = '';
    $d->deflate('first half;', $z);
    $d->flush($z, $mode);
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my ($copy, $part) = ($z, '');
    $i->inflate($copy, $part);
    $d->deflate('second half', $z);
    $d->flush($z);
    my ($j) = Compress::Raw::Zlib::Inflate->new();
    my $back;
    my $st = $j->inflate($z, $back);
    ok($st == Z_STREAM_END && $back eq 'first half;second half'
        && ($mode != Z_SYNC_FLUSH || $part eq 'first half;'), "flush mode $mode keeps the stream going");
}

# 28-31: a preset dictionary; without it "need dictionary" and no output.
{
    my $dict = 'repeated words of the text';
    my ($d) = Compress::Raw::Zlib::Deflate->new(-Dictionary => $dict, -AppendOutput => 1);
    my $z = '';
    $d->deflate($text, $z);
    $d->flush($z);
    my ($i) = Compress::Raw::Zlib::Inflate->new(-Dictionary => $dict);
    my ($copy, $back) = ($z);
    is($i->inflate($copy, $back) + 0, Z_STREAM_END, 'with the dictionary: stream end');
    ok($back eq $text && $i->dict_adler == $d->dict_adler && $i->dict_adler == adler32($dict),
        'the data and the dictionary\'s Adler-32 on both sides');
    ($i) = Compress::Raw::Zlib::Inflate->new();
    ($copy, $back) = ($z, 'kept');
    my $st = $i->inflate($copy, $back);
    ok($st == Z_NEED_DICT && "$st" eq 'need dictionary', 'without it: need dictionary');
    is($back, '', 'and nothing is written');
}

# 32-35: LimitOutput: one zlib call each, the input keeps the rest.
{
    my ($z) = compress_chunks($random . $text, 100000);
    my ($i) = Compress::Raw::Zlib::Inflate->new(-LimitOutput => 1, -Bufsize => 4096, -AppendOutput => 1);
    my ($out, $calls, $st, $max) = ('', 0, 0, 0);
    my $copy = $z;
    while (1) {
        my $before = length($out);
        $st = $i->inflate($copy, $out);
        $calls++;
        $max = length($out) - $before if length($out) - $before > $max;
        last if $st != Z_OK && $st != Z_BUF_ERROR;
    }
    ok($st == Z_STREAM_END && $out eq $random . $text, 'LimitOutput: the whole stream in the end');
    ok($calls > 10 && $max <= 8192, "at most about one buffer per call ($calls calls, largest $max)");
    is($copy, '', 'the input is consumed');
    ok($i->crc32 == 0 && $i->adler32 == 0, 'checksums off stay 0');
}

# 36-41: crc32 and adler32 against python3; combine; initial values.
{
    my ($a, $b) = (substr($text, 0, 1000), $random);
    spew("$dir/a", $a);
    spew("$dir/b", $b);
    my $py = `python3 -c "import sys,zlib; a=open(sys.argv[1],'rb').read(); b=open(sys.argv[2],'rb').read(); print(zlib.crc32(a), zlib.adler32(a), zlib.crc32(a+b), zlib.adler32(a+b))" $dir/a $dir/b`;
    chomp $py;
    is(join(' ', crc32($a), adler32($a), crc32($b, crc32($a)), adler32($b, adler32($a))), $py,
       'crc32 and adler32, also continued, agree with python3');
    is(crc32_combine(crc32($a), crc32($b), length($b)) . ' ' . adler32_combine(adler32($a), adler32($b), length($b)),
       join(' ', (split / /, $py)[2, 3]), 'the _combine functions join two checksums');
    # A second piece of 4 GiB of zero bytes (the checksums of the real
    # join from python3's zlib); 2**64 - 1 bytes, a multiple of the order
    # of the CRC's step, leave the first CRC as it is (taken above the
    # largest file offset, the length used to make the walk endless).
    is(crc32_combine(222957957, 3523407757, 4294967296) . ' ' . adler32_combine(436929629, 14745601, 4294967296),
       '1339937331 4025812061', 'the _combine functions with a piece of 4 GiB');
    is(join(' ', map { crc32_combine(12345, 678, $_) } 18446744073709551615, -1), (12345 ^ 678) . ' ' . (12345 ^ 678),
       'and with a length of 2**64 - 1');
    is(crc32('') . ' ' . adler32(''), '0 1', 'of nothing: 0 and 1');
    is(crc32('abc', undef), crc32('abc'), 'an undefined start is the initial value');
    my ($d) = Compress::Raw::Zlib::Deflate->new(-CRC32 => 1, -ADLER32 => 1);
    my $o;
    $d->deflate($a, $o);
    ok($d->crc32 == crc32($a) && $d->adler32 == adler32($a), 'a stream keeps both checksums of its input');
    my ($i) = Compress::Raw::Zlib::Inflate->new(-CRC32 => 1);
    my ($z) = compress_chunks($b, 4096);
    my $back;
    $i->inflate($z, $back);
    is($i->crc32, crc32($b), 'and of its output when decompressing');
}

# 42-47: the buffer rules.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new();
    my $out;
    my @cases = (
        [sub { $d->deflate([1], $out) }, qr/^deflate: buffer parameter is not a SCALAR reference/],
        [sub { my $r = \'x'; $d->deflate(\$r, $out) }, qr/^deflate: buffer parameter is a reference to a reference/],
        [sub { $d->flush({}) }, qr/^flush: buffer parameter is not a SCALAR reference/],
        [sub { $d->deflate('x', 'literal') }, qr/^deflate: buffer parameter is read-only/],
        [sub { $d->deflate("\x{100}", $out) }, qr/^Wide character in Compress::Raw::Zlib::Deflate::deflate input parameter/],
        [sub { Compress::Raw::Zlib::Deflate->new(-Levle => 1) }, qr/unknown option '-Levle'/],
    );
    foreach my $c (@cases) {
        eval { $c->[0]->() };
        ok($@ =~ $c->[1], "dies: $c->[1]") or diag($@);
    }
}

# 48-51: references followed once, undefined buffers, numbers, UTF-8 output.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1);
    my $out = 42;
    $d->deflate(\'through a reference', \$out);
    $d->flush(\$out);
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my $back;
    $i->inflate($out, $back);
    is($back, 'through a reference', 'references to input and output; a number output becomes empty first');
    my ($e) = Compress::Raw::Zlib::Deflate->new();
    my ($u, $z);
    ok($e->deflate($u, $z) == Z_OK && $z eq '', 'an undefined input reads as empty');
    my ($j) = Compress::Raw::Zlib::Inflate->new(-AppendOutput => 1);
    my $wide = "caf\x{e9} ";
    utf8::upgrade($wide);
    my ($zz) = compress_chunks("cr\x{e8}me", 10);
    $j->inflate($zz, $wide);
    ok($wide eq "caf\x{e9} cr\x{e8}me" && utf8::is_utf8($wide), 'a UTF-8 output is appended to and stays UTF-8');
    ok($j->set_Append(0) && !$j->set_Append(1), 'set_Append returns the previous mode');
}

# 52-54: construction failures and parameter changes.
{
    my ($d, $st) = Compress::Raw::Zlib::Deflate->new(-Level => 10);
    ok(!defined($d) && $st == Z_STREAM_ERROR && "$st" eq 'stream error', 'level 10: no stream, stream error');
    my $one = Compress::Raw::Zlib::Deflate->new();
    is(ref($one), 'Compress::Raw::Zlib::deflateStream', 'scalar context: the object alone');
    ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, -Level => 1);
    my $z = '';
    $d->deflate(substr($text, 0, 60000), $z);
    my $pst = $d->deflateParams(-Level => 9, -Strategy => Z_FILTERED);
    $d->deflate(substr($text, 60000), $z);
    $d->flush($z);
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my $back;
    $i->inflate($z, $back);
    ok($pst == Z_OK && $d->get_Level == 9 && $d->get_Strategy == Z_FILTERED && $back eq $text,
       'deflateParams changes level and strategy mid-stream');
}

# 55-57: inflateSync skips to a full-flush point.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, -WindowBits => -(MAX_WBITS));
    my $z = '';
    $d->deflate('lost part ' x 50, $z);
    $d->flush($z, Z_FULL_FLUSH);
    $d->deflate('found part', $z);
    $d->flush($z);
    my $damaged = substr($z, 5);
    my ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => -(MAX_WBITS));
    is($i->inflateSync($damaged) + 0, Z_OK, 'inflateSync finds the flush point');
    my $back;
    is($i->inflate($damaged, $back) + 0, Z_STREAM_END, 'and decoding goes on from there');
    is($back, 'found part', 'with the data after it');
}

# 58-61: constants and package values.
{
    my @r = Compress::Raw::Zlib::constant('ZLIB_VERSION');
    ok(!defined($r[0]) && $r[1] eq ZLIB_VERSION && $r[1] =~ /^1\.\d+/, 'ZLIB_VERSION is the headers\' text');
    is(scalar(Compress::Raw::Zlib::constant('DEF_WBITS')), 'Your vendor has not defined Zlib macro DEF_WBITS, used', 'DEF_WBITS is not defined');
    is(scalar(Compress::Raw::Zlib::constant('Z_OKAY')), 'Z_OKAY is not a valid Zlib macro', 'an unknown name');
    ok($Compress::Raw::Zlib::gzip_os_code == 3 && Compress::Raw::Zlib::ZLIB_VERNUM() > 0x1230
       && Compress::Raw::Zlib::zlib_version() =~ /^1\./, 'gzip_os_code, ZLIB_VERNUM and zlib_version');
}

# 62-66: a scan stream reads a gzip file made by gzip; a compression
# stream continues it, and the result passes gzip -t.
{
    my $first = $text x 3;                 # more than the 32 KB window
    spew("$dir/s", $first);
    system("gzip -n -c $dir/s > $dir/s.gz") == 0 or die "gzip failed";
    my $gz = slurp("$dir/s.gz");
    my $raw = substr($gz, 10, length($gz) - 18);    # no header, no trailer
    my ($scan, $st) = Compress::Raw::Zlib::InflateScan->new(-WindowBits => -(MAX_WBITS), -CRC32 => 1);
    my $copy = $raw . 'after';
    $st = $scan->scan($copy);
    ok($st == Z_STREAM_END && "$st" eq 'stream end', 'the scan reaches the end of the stream');
    is($copy, 'after', 'the bytes after the compressed data are left in the buffer');
    ok($scan->crc32 == crc32($first) && $scan->uncompressedBytes == length($first), 'its checksum and count');
    my $end = $scan->getEndOffset;
    ok($end == length($raw) || $end == length($raw) - 1, "getEndOffset $end of " . length($raw));
    my $keep = substr($raw, 0, $end);
    my $byte = substr($keep, $scan->getLastBlockOffset, 1);
    $scan->resetLastBlockByte($byte);
    substr($keep, $scan->getLastBlockOffset, 1) = $byte;
    my ($d) = $scan->createDeflateStream(-WindowBits => -(MAX_WBITS), -CRC32 => 1, -AppendOutput => 1);
    my $more = "and some lines appended later\n" x 10;
    $d->deflate($more, $keep);
    $d->flush($keep);
    my $total = length($first) + length($more);
    spew("$dir/s2.gz", substr($gz, 0, 10) . $keep . pack('V V', $d->crc32, $total));
    ok(system("gzip -t $dir/s2.gz") == 0 && `gzip -dc $dir/s2.gz` eq $first . $more,
       'the continued file passes gzip -t and holds both parts');
}

# 67-68: a scan that cannot go on returns instead of looping: a stream
# that needs a dictionary, and data that is not compressed at all.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-Dictionary => 'some words', -AppendOutput => 1);
    my $z = '';
    $d->deflate($text, $z);
    $d->flush($z);
    my ($scan) = Compress::Raw::Zlib::InflateScan->new();
    is($scan->scan($z) + 0, Z_NEED_DICT, 'scan of a stream with a dictionary: need dictionary');
    ($scan) = Compress::Raw::Zlib::InflateScan->new(-WindowBits => -(MAX_WBITS));
    my $junk = "\xff" x 100;
    is($scan->scan($junk) + 0, Z_DATA_ERROR, 'scan of bytes that are no stream: data error');
}

# 69: the dump: one "0x" before each address, the flags spelled out.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new(-AppendOutput => 1, -CRC32 => 1);
    open(my $save, '>&', \*STDOUT) or die;
    open(STDOUT, '>', "$dir/dump") or die;
    $d->DispStream('here');
    open(STDOUT, '>&', $save) or die;
    my $dump = slurp("$dir/dump");
    ok($dump =~ /^DispStream 0x[0-9a-f]+- here \n/ && $dump !~ /0x0x/ && $dump =~ /\n           APPEND    Enabled\n/
       && $dump =~ /\n           CRC32     Enabled\n           ADLER32   Disabled\n/, 'DispStream') or diag($dump);
}

# 70-71: what is not a buffer or not a stream.  A glob (through a
# reference) or a handle is no output buffer, and the glob stays a working
# handle; a copy of a glob becomes a plain string.  A destructor called by hand on anything
# but a live stream frees nothing, and a second call on a stream neither.
{
    my ($d) = Compress::Raw::Zlib::Deflate->new();
    my @bad;
    for my $out (\*STDOUT, *STDERR{IO}) {
        push @bad, "$out lived" if eval { $d->deflate('abc', $out); 1 };
        push @bad, "$out: $@" if $@ && $@ !~ /^deflate: buffer parameter is not a SCALAR reference/;
    }
    my $g = *STDOUT;
    push @bad, "glob copy: $@" unless eval { $d->deflate('abc', $g); $d->flush($g); 1 };
    push @bad, 'STDOUT lost' unless defined fileno(STDOUT) && ref(\$g) eq 'SCALAR';
    is(join('; ', @bad), '', 'globs and handles as output');
    my ($i) = Compress::Raw::Zlib::Inflate->new();
    my ($s) = Compress::Raw::Zlib::InflateScan->new();
    my %objects = (deflateStream => $d, inflateStream => $i, inflateScanStream => $s);
    for my $cls (sort keys %objects) {
        my $destroy = \&{"Compress::Raw::Zlib::${cls}::DESTROY"};
        $destroy->($_) for \\1, \my $x, bless(\(my $n = 5), 'Other'), bless([], 'Other'), $objects{$cls}, $objects{$cls};
    }
    my $back = '';
    my @after = map { eval { $_->[0]->(); 1 } ? 'lived' : $@ =~ /^\S+: s was destroyed/ ? 'ok' : $@ }
        [sub { $d->deflate('x', $back) }], [sub { $i->inflate('x', $back) }], [sub { $i->crc32 }], [sub { $s->resetLastBlockByte($back) }];
    is("@after", 'ok ok ok ok', 'destructors called by hand free only live streams, and once');
}

system("rm", "-rf", $dir);
done_testing();
