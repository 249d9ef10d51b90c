# requires: modules io
# IO::Compress::Deflate, IO::Uncompress::Inflate and
# IO::Uncompress::AnyUncompress: zlib streams made by python3 read, ours
# made and read back, each reader on the other formats, and errors.
require "./t/lib/test.tqk";
use IO::Compress::Deflate qw(deflate $DeflateError);
use IO::Uncompress::Inflate qw(inflate $InflateError);
use IO::Uncompress::AnyUncompress qw(anyuncompress $AnyUncompressError);
use IO::Compress::Gzip qw(gzip);
use File::Temp qw(tempdir);

# python3: zlib.compress(b"zlib data " * 5)
my $py = pack('H*', '789cabcac94c5248492c4954a822920500cb7911b8');
my ($out, $z, $back, $g, $any1, $any2, $plain);
ok(inflate(\$py => \$out) && $out eq 'zlib data ' x 5 ? 1 : 0, 'inflate of what python3 made');
my $text = join('', map { "line $_\n" } 1 .. 2000);
ok(deflate(\$text => \$z, Level => 9) ? 1 : 0, 'deflate');
is(sprintf('%02x', ord $z), '78', 'a zlib header');
ok(inflate(\$z => \$back) && $back eq $text ? 1 : 0, 'and back');
gzip(\$text => \$g);
ok(anyuncompress(\$g => \$any1) && anyuncompress(\$z => \$any2) && anyuncompress(\'plain' => \$plain) ? 1 : 0, 'anyuncompress takes each');
is(join('|', $any1 eq $text, $any2 eq $text, $plain), '1|1|plain', 'gzip, zlib and plain data');
my $dir = tempdir(CLEANUP => 1);
my $w = IO::Compress::Deflate->new("$dir/f.z") or die $DeflateError;
print $w "first\nsecond\n";
$w->close;
my $r = IO::Uncompress::Inflate->new("$dir/f.z") or die $InflateError;
is(join('|', <$r>), "first\n|second\n", 'through the handles');
my $cut = substr($z, 0, 10);
ok(!inflate(\$cut => \my $c) && $InflateError eq 'unexpected end of file' ? 1 : 0, 'cut data: $InflateError');
ok(!anyuncompress("$dir/missing" => \my $m) && $AnyUncompressError =~ /^cannot open file/ ? 1 : 0, 'a missing file: $AnyUncompressError');
done_testing();
