# requires: programs modules loops io patterns
# A stream digested in chunks of uneven sizes and through addfile agrees
# with the system's own digest tools on the same file.
require "./t/lib/test.tqk";
use Digest::SHA;

my $file = "/tmp/tarq-shastream-$$";
open(my $fh, '>', $file) or die;
binmode($fh);
my $chunk = join('', map { chr(($_ * 131 + ($_ >> 8)) & 255) } 0 .. 65535);
print $fh $chunk x 200;    # 12.5 MiB
print $fh 'tail';
close($fh);

my @algs = ([1, 'sha1sum'], [256, 'sha256sum'], [512, 'sha512sum']);
plan(2 * @algs);
foreach my $c (@algs) {
    my ($alg, $tool) = @$c;
    my ($want) = split(' ', `$tool $file`);
    my $d = Digest::SHA->new($alg);
    open(my $in, '<', $file) or die;
    binmode($in);
    my ($buf, $size) = ('', 1);
    while (read($in, $buf, $size)) {
        $d->add($buf);
        $size = $size * 7 % 100003 + 1;
    }
    close($in);
    is($d->hexdigest, $want, "SHA-$alg in uneven chunks agrees with $tool");
    is(Digest::SHA->new($alg)->addfile($file)->hexdigest, $want, "SHA-$alg through addfile");
}
unlink($file);
