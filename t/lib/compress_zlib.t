# requires: modules io
# Compress::Zlib, IO::Compress::Gzip and IO::Uncompress::Gunzip: data
# made by the gzip command and by python3's zlib read back, round trips
# through files, scalars and handles, streams of several members, data
# that is not gzip, damaged and cut data, lines, read and getc through
# the handle, gzopen and the stream interface.
require "./t/lib/test.tqk";
use Compress::Zlib;
use IO::Compress::Gzip qw(gzip $GzipError);
use IO::Uncompress::Gunzip qw(gunzip $GunzipError);
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);
sub unhex { pack 'H*', $_[0] }
# gzip -n -9 of "first line\nsecond line\n\nafter a blank\n"
my $from_gzip = unhex('1f8b08000000000002034bcb2c2a2e51c8c9cc4be52a4e4dcecf4b81b0b912d34a528b141215927212f3b2b900663ded2e26000000');
my $text = "first line\nsecond line\n\nafter a blank\n";
# two members: "one\n", then "two\n"
my $two = unhex('1f8b0800000000000003cbcf4be502009fa817f8040000001f8b08000000000000032b29cfe702007408179604000000');
# python3: zlib.compress(b"zlib data " * 5)
my $from_python = unhex('789cabcac94c5248492c4954a822920500cb7911b8');

is(memGunzip($from_gzip), $text, 'memGunzip of what the gzip command made');
my $out;
ok(gunzip(\$from_gzip => \$out) && $out eq $text ? 1 : 0, 'gunzip from scalar to scalar');
is(uncompress($from_python), 'zlib data ' x 5, 'uncompress of what python3 made');
is(crc32('hello') . ' ' . adler32('hello'), '907060870 103547413', 'crc32 and adler32 as python3 has them');
ok(gunzip(\$two => \my $first) && gunzip(\$two => \my $both, MultiStream => 1) ? 1 : 0, 'two members');
is("$first|$both", "one\n|one\ntwo\n", 'the first alone, or all with MultiStream');
my $plain;
ok(gunzip(\'not gzip at all' => \$plain) && $plain eq 'not gzip at all' ? 1 : 0, 'data that is not gzip goes through as it is');
ok(!gunzip(\'not gzip', => \my $no, Transparent => 0) && $GunzipError eq 'Header Error: Bad Magic' ? 1 : 0, 'unless Transparent is off');
my $cut = substr($from_gzip, 0, 30);
ok(!gunzip(\$cut => \my $c) && $GunzipError eq 'unexpected end of file' ? 1 : 0, 'cut data is an error');
my $bad = $from_gzip;
substr($bad, 12, 4) = "\xff\xff\xff\xff";
ok(!gunzip(\$bad => \my $b) && $GunzipError =~ /^inflation failed/ ? 1 : 0, 'damaged data is an error');
ok(!defined memGunzip($cut) && !defined uncompress('junk') ? 1 : 0, 'memGunzip and uncompress give undef for bad data');
ok(!gunzip("$dir/missing.gz" => \my $m) && $GunzipError =~ /^cannot open file '.*missing\.gz': No such file or directory/ ? 1 : 0,
   'a missing file');

# round trips
my $big = join('', map { "line $_ of the file\n" } 1 .. 5000);
ok(gzip(\$big => "$dir/big.gz", Level => 9) ? 1 : 0, 'gzip from scalar to file');
is(memGunzip(do { open(my $f, '<', "$dir/big.gz") or die; binmode $f; local $/; <$f> }), $big, 'and back');
my $z = IO::Uncompress::Gunzip->new("$dir/big.gz") or die $GunzipError;
my $count = 0;
my $last;
while (my $l = <$z>) { $count++; $last = $l }
is("$count $. $last", "5000 5000 line 5000 of the file\n", 'the handle reads lines, with $.');
ok($z->eof && $z->close ? 1 : 0, 'then eof, and close');
open(my $gzfh, '<', "$dir/big.gz") or die;
$z = IO::Uncompress::Gunzip->new($gzfh);
my $buf = 'keep:';
my $n = $z->read($buf, 10, 5);
is("$n $buf" . $z->getc, '10 keep:line 1 of t', 'read with an offset, then getc');
my @rest = <$z>;
is(scalar(@rest) . ' ' . $rest[0], "5000 he file\n", 'readline in list context gives the rest');
{
    my $p = IO::Uncompress::Gunzip->new(\$from_gzip);
    local $/ = '';
    my @paras = <$p>;
    is(join('|', @paras), "first line\nsecond line\n\n|after a blank\n", 'paragraph mode');
}
my $w = IO::Compress::Gzip->new("$dir/w.gz") or die $GzipError;
print $w "printed\n";
printf $w "%03d\n", 7;
$w->write('written', 4);
is($w->tell, 16, 'tell counts the bytes taken');
$w->close;
is(memGunzip(do { open(my $f, '<', "$dir/w.gz") or die; binmode $f; local $/; <$f> }), "printed\n007\nwrit", 'print, printf and write through the handle');
{
    my $gz = IO::Compress::Gzip->new(\my $mem);
    print $gz 'gone out of scope';
}
ok(1, 'a handle going out of scope is finished');
my ($g1, $g2);
ok(gzip(\'abc' => \$g1) && gzip(\'def' => \$g1, Append => 1) && gunzip(\$g1 => \$g2, MultiStream => 1) && $g2 eq 'abcdef' ? 1 : 0,
   'Append adds a member');

# gzopen and the stream interface
my $o = gzopen("$dir/o.gz", 'wb9') or die $gzerrno;
is($o->gzwrite("alpha\nbeta\n") . ' ' . $o->gzclose, '11 0', 'gzopen for writing: gzwrite and gzclose');
my $i = gzopen("$dir/o.gz", 'rb') or die $gzerrno;
my @lines;
while ($i->gzreadline(my $line) > 0) { push @lines, $line }
is(join('', @lines) . ($i->gzeof ? 'eof' : 'more'), "alpha\nbeta\neof", 'gzreadline to the end');
$i = gzopen("$dir/o.gz", 'rb');
my $chunk;
my $n1 = $i->gzread($chunk, 3);
my $c1 = $chunk;
my $n2 = $i->gzread($chunk);
is("$n1 $c1 $n2 $chunk", "3 alp 8 ha\nbeta\n", 'gzread');
ok(!gzopen("$dir/none.gz", 'rb') && $gzerrno =~ /^cannot open file/ ? 1 : 0, 'gzopen of a missing file gives undef, $gzerrno says why');
is($gzerrno + 0, Z_ERRNO, 'as a number, Z_ERRNO');

# gzerror and $gzerrno after reading to the end, and after a read failed
# on data cut off or damaged: the text, and the zlib status as number.
{
    my $gz = Compress::Zlib::memGzip('hello world ' x 100);
    my $len = length $gz;
    my $flip = sub { my $b = $gz; substr($b, $_[0], 1) ^= "\x55"; $b };
    for my $c ([$gz, 1200, 0, '', Z_STREAM_END, 'the whole stream'],
               [substr($gz, 0, $len - 4), 1200, -1, 'unexpected end of file', Z_BUF_ERROR, 'cut in the trailer'],
               [substr($gz, 0, 20), 9, -1, 'unexpected end of file', Z_BUF_ERROR, 'cut in the data'],
               [substr($gz, 0, 10), 0, -1, 'unexpected end of file', Z_BUF_ERROR, 'cut after the header'],
               [$flip->(12), 10, -1, 'inflation failed: data error', Z_DATA_ERROR, 'damaged data'],
               [$flip->($len - 6), 1200, -1, 'inflation failed: data error', Z_DATA_ERROR, 'damaged checksum']) {
        my ($data, $total, $last, $text, $st, $what) = @$c;
        open(my $fh, '<', \$data) or die;
        my $f = gzopen($fh, 'rb') or die $gzerrno;
        my ($buf, $n, $t) = ('', 0, 0);
        $t += $n while ($n = $f->gzread($buf, 100)) > 0;
        my $e = $f->gzerror;
        is(join('|', $t, $n, "$e", $e + 0, "$gzerrno", $gzerrno + 0), join('|', $total, $last, $text, $st, $text, $st),
           "gzread: $what");
    }
    my $data = substr($gz, 0, 20);
    open(my $fh, '<', \$data) or die;
    my $f = gzopen($fh, 'rb') or die $gzerrno;
    1 while $f->gzreadline(my $line) > 0;
    is(($f->gzerror + 0) . ' ' . ($gzerrno + 0), Z_BUF_ERROR . ' ' . Z_BUF_ERROR, 'gzreadline: cut in the data');
}
my ($d, $st) = deflateInit(-Level => 1);
my ($part, $s1) = $d->deflate('stream ' x 50);
my ($end, $s2) = $d->flush;
my ($inf) = inflateInit();
my $all = $part . $end . 'trailing';
my ($back, $s3) = $inf->inflate($all);
is(join('|', $s1 == Z_OK, $s3 == Z_STREAM_END, $back eq 'stream ' x 50, $all), '1|1|1|trailing', 'deflateInit and inflateInit; what follows the stream is left');
is(uncompress(compress(\$big)), $big, 'compress of a reference');

# An output that is the input (the same scalar, the same file by another
# name) would destroy it before it is read: refused, the input left whole.
{
    my $keep = "keep me\n";
    open(my $f, '>', "$dir/self") or die;
    print $f $keep;
    close $f;
    symlink("$dir/self", "$dir/alias") or die;
    gzip(\$keep => \my $packed) or die;
    my $s = $keep;
    my $p = $packed;
    my @cases = (
        [sub { gzip(\$s => \$s) },                   sub { $s },                'gzip of a scalar into itself'],
        [sub { gunzip(\$p => \$p) },                 sub { $p eq $packed ? $keep : $p }, 'gunzip of a scalar into itself'],
        [sub { gzip("$dir/self" => "$dir/self") },    sub { slurp("$dir/self") }, 'gzip of a file onto itself'],
        [sub { gzip("$dir/self" => "$dir/alias") },   sub { slurp("$dir/self") }, 'gzip of a file onto a link to it'],
        [sub { gunzip("$dir/self" => "$dir/self") },  sub { slurp("$dir/self") }, 'gunzip of a file onto itself'],
    );
    for my $c (@cases) {
        ($GzipError, $GunzipError) = ('', '');
        my $r = $c->[0]->();
        is((defined $r ? 'done' : 'undef') . '|' . $GzipError . $GunzipError . '|' . $c->[1]->(),
           "undef|input and output are the same|$keep", $c->[2]);
    }
}
sub slurp { open(my $f, '<', $_[0]) or return "missing: $!"; local $/; my $c = <$f>; $c }
done_testing();
