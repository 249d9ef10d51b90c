# requires: programs modules loops filesys
# Compress::Raw::Bzip2: round trips, the peers' decompressors, the status
# values, consume and limit modes, bad input and the constant lookup.
require "./t/lib/test.tqk";
use Compress::Raw::Bzip2;

my $dir = "/tmp/tq_bzip2_$$";
mkdir $dir or die "mkdir: $!";
sub spew { my ($f, $d) = @_; open(my $fh, '>', $f) or die "$f: $!"; binmode $fh; print $fh $d; close $fh; }
sub slurp { my ($f) = @_; open(my $fh, '<', $f) or die "$f: $!"; binmode $fh; local $/; my $d = <$fh>; close $fh; return $d; }

my $text = join('', map { "record $_: the quick brown fox\n" } 1 .. 20000);
my $seed = 7;
my $random = pack('C*', map { $seed = ($seed * 1103515245 + 12345) % 2147483648; $seed >> 16 & 255 } 1 .. 40000);

# Compresses in chunks with an appending stream; the stream and the data.
sub bz {
    my ($data, $chunk, @args) = @_;
    my ($c, $st) = Compress::Raw::Bzip2->new(1, @args);
    die "new: $st" unless $c;
    my $out = '';
    for (my $i = 0; $i < length($data); $i += $chunk) {
        $st = $c->bzdeflate(substr($data, $i, $chunk), $out);
        die "bzdeflate: $st" if $st != BZ_RUN_OK;
    }
    $st = $c->bzclose($out);
    die "bzclose: $st" if $st != BZ_STREAM_END;
    return ($out, $c);
}

# 1-6: round trips at several block sizes, read back here and by the peers.
foreach my $case ([1, 0], [9, 0], [5, 250]) {
    my ($block, $work) = @$case;
    my $data = $text . $random;
    my ($z, $c) = bz($data, 30000, $block, $work);
    my ($u) = Compress::Raw::Bunzip2->new(1, 1);
    my ($copy, $back) = ($z . 'tail', '');
    my $st = $u->bzinflate($copy, $back);
    ok($st == BZ_STREAM_END && "$st" eq 'End of Stream' && $back eq $data && $copy eq 'tail'
       && $c->compressedBytes == length($z) && $c->uncompressedBytes == length($data),
       "block size $block: one call, the bytes after the stream stay, the counters");
    spew("$dir/d.bz2", $z);
    my $py = `python3 -c "import sys,bz2,zlib; d=bz2.decompress(open(sys.argv[1],'rb').read()); print(len(d), zlib.crc32(d))" $dir/d.bz2`;
    spew("$dir/d", $data);
    ok(scalar(`bzip2 -dc $dir/d.bz2`) eq $data && $py =~ /^\Q${\ length($data)}\E /, "block size $block: bzip2 -dc and python3 bz2 read it");
}

# 7-9: decompression in chunks returns BZ_OK (false) until the end; what
# bzip2 wrote reads back.
{
    system("bzip2 -c $dir/d > $dir/e.bz2") == 0 or die "bzip2";
    my $z = slurp("$dir/e.bz2");
    my ($u) = Compress::Raw::Bunzip2->new(1, 1);
    my ($out, @st) = ('');
    for (my $i = 0; $i < length($z); $i += 1000) {
        my $piece = substr($z, $i, 1000);
        push @st, $u->bzinflate($piece, $out);
    }
    my $last = pop @st;
    ok(!grep({ $_ != BZ_OK || "$_" ne '' } @st), 'each chunk but the last: BZ_OK, the empty string');
    ok($last == BZ_STREAM_END && $out eq $text . $random, 'the last one: stream end, all data');
    is($u->uncompressedBytes, length($text . $random), 'uncompressedBytes');
}

# 10-12: limitOutput: one library call each; the input keeps the rest.
{
    my ($z) = bz($text, 100000);
    my ($u) = Compress::Raw::Bunzip2->new(1, 1, 0, 0, 1);
    my ($out, $calls, $st) = ('', 0);
    my $copy = $z;
    do { $st = $u->bzinflate($copy, $out); $calls++ } while ($st == BZ_OK && $calls < 100000);
    ok($st == BZ_STREAM_END && $out eq $text, 'limitOutput: all data in the end');
    ok($calls > 5, "in several calls ($calls)");
    is($copy, '', 'the input is consumed');
}

# 13-18: status values of failures.
{
    my (undef, $c) = bz('x', 1);
    my $out = '';
    my $st = $c->bzdeflate('more', $out);
    ok($st == BZ_SEQUENCE_ERROR && "$st" eq 'Sequence Error', 'bzdeflate after bzclose: sequence error');
    my ($bad, $st2) = Compress::Raw::Bzip2->new(1, 10);
    ok(!defined($bad) && $st2 == BZ_PARAM_ERROR && "$st2" eq 'Param Error', 'block size 10: no stream, param error');
    my ($u) = Compress::Raw::Bunzip2->new();
    my ($junk, $o) = ('not bzip2 data', 'kept');
    $st = $u->bzinflate($junk, $o);
    ok($st == BZ_DATA_ERROR_MAGIC && "$st" eq 'Magic Error' && $o eq 'kept' && $junk eq 'not bzip2 data',
       'not bzip2 data: magic error, both buffers untouched');
    my ($z) = bz($text, 100000);
    substr($z, 100, 10) = 'xxxxxxxxxx';
    ($u) = Compress::Raw::Bunzip2->new();
    $st = $u->bzinflate($z, $o);
    ok($st == BZ_DATA_ERROR && "$st" eq 'Data Error', 'corrupt data: data error');
    is($u->status, 4294967292, 'status reads the code unsigned');
    my ($c2) = Compress::Raw::Bzip2->new;
    my $e = '';
    ok($c2->bzdeflate('', $e) == BZ_OK && $e eq '', 'empty input: BZ_OK and nothing written');
}

# 19-20: without appendOut each call replaces the output.
{
    my ($c) = Compress::Raw::Bzip2->new(0);
    my ($out, $all) = ('old', '');
    $c->bzdeflate($text, $out);
    $all .= $out;
    $c->bzflush($out);
    $all .= $out;
    $c->bzclose($out);
    $all .= $out;
    my ($u) = Compress::Raw::Bunzip2->new(0, 0);
    my ($copy, $back) = ($all);
    is($u->bzinflate($copy, $back) + 0, BZ_STREAM_END, 'the replaced pieces make one stream');
    ok($back eq $text && $copy eq $all, 'without consume the input is kept');
}

# 21-25: buffer rules and UTF-8.
{
    my ($c) = Compress::Raw::Bzip2->new;
    my $out;
    my @cases = (
        [sub { $c->bzdeflate([], $out) }, qr/^deflate: buffer parameter is not a SCALAR reference/],
        [sub { $c->bzflush('lit') }, qr/^flush: buffer parameter is read-only/],
        [sub { $c->bzdeflate("\x{263a}", $out) }, qr/^Wide character in Compress::Raw::Bzip2::bzdeflate input parameter/],
        [sub { Compress::Raw::Bunzip2->new->bzinflate('abc', $out) },
         qr/^Compress::Raw::Bunzip2::bzinflate input parameter cannot be read-only when ConsumeInput is specified/],
        [sub { Compress::Raw::Bzip2::bzdeflate(bless({}, 'Other'), '', $out) },
         qr/^Compress::Raw::Bzip2::bzdeflate: s is not of type Compress::Raw::Bzip2/],
    );
    foreach my $t (@cases) {
        eval { $t->[0]->() };
        ok($@ =~ $t->[1], "dies: $t->[1]") or diag($@);
    }
}

# 26-29: the constant lookup.
{
    my @r = Compress::Raw::Bzip2::constant('BZ_RUN_OK');
    ok(@r == 2 && !defined($r[0]) && $r[1] == 1, 'BZ_RUN_OK: undef and 1');
    my @cases = (['BZ_RUN_OX', 'BZ_RUN_OX is not a valid Bzip2 macro'],
                 ['BZ_FXUSH_OK', 'BZ_FXUSH_OK is not a valid Bzip2 macro'],
                 ['', ' is not a valid Bzip2 macro']);
    is(scalar(Compress::Raw::Bzip2::constant($_->[0])), $_->[1], "constant('$_->[0]')") foreach @cases;
}

# 30: the library's version.
like_ok(Compress::Raw::Bzip2::bzlibversion(), qr/^1\./, 'bzlibversion');
sub like_ok { ok($_[0] =~ $_[1], $_[2]) }

system("rm", "-rf", $dir);
# What is not a buffer or not a stream: a glob (through a reference) is
# no output buffer and stays a working handle; destructors called by hand
# free only live streams, and once; a destroyed stream's methods die.
{
    my ($c) = Compress::Raw::Bzip2->new;
    my ($u) = Compress::Raw::Bunzip2->new(0, 0);
    my @bad;
    my $in = 'abc';
    for my $call ([sub { $c->bzdeflate('abc', \*STDOUT) }, 'deflate'], [sub { $u->bzinflate($in, \*STDOUT) }, 'bzinflate'],
                  [sub { $c->bzflush(*STDERR{IO}) }, 'flush']) {
        push @bad, "$call->[1] lived" if eval { $call->[0]->(); 1 };
        push @bad, "$call->[1]: $@" if $@ && $@ !~ /^$call->[1]: buffer parameter is not a SCALAR reference/;
    }
    push @bad, 'STDOUT lost' unless defined fileno(STDOUT) && print STDOUT '';
    is(join('; ', @bad), '', 'globs and handles as output');
    for my $obj ($c, $u) {
        my $destroy = ref($obj) . '::DESTROY';
        &$destroy($_) for \\1, \my $x, bless(\(my $n = 5), 'Other'), bless([], 'Other'), $obj, $obj;
    }
    my $out = '';
    my @after = map { eval { $_->(); 1 } ? 'lived' : $@ =~ /^\S+: s was destroyed/ ? 'ok' : $@ }
        sub { $c->bzdeflate('x', $out) }, sub { $u->bzinflate('x', $out) }, sub { $u->total_out_lo32 };
    is("@after", 'ok ok ok', 'destructors called by hand');
}

done_testing();
