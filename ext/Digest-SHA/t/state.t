# requires: programs modules loops io patterns
# The state text of Digest::SHA: its exact form, loading it back and
# continuing, the loader's tolerance (comments, blank lines, short lines)
# and its refusals, standard output and input, and write failures.
require "./t/lib/test.tqk";
use Digest::SHA qw(sha1_hex sha256_hex sha512_hex);

my $file = "/tmp/tarq-shastate-$$";
sub slurp { open(my $fh, '<', $_[0]) or return undef; local $/; my $t = <$fh>; close($fh); return $t }
sub spew { open(my $fh, '>', $file) or die; print $fh $_[0]; close($fh) }

my @iv = qw(6a09e667 bb67ae85 3c6ef372 a54ff53a 510e527f 9b05688c 1f83d9ab 5be0cd19);
my $text = "alg:256\nH:" . join(':', @iv) . "\nblock:61:62:63" . (':00' x 61)
    . "\nblockcnt:24\nlenhh:0\nlenhl:0\nlenlh:0\nlenll:24\n";

# The state text with one edit.
sub with(&) { local $_ = $text; $_[0]->(); return $_ }

my @load = (
    # text, digest of the loaded state after "def" (undef: not loaded), name
    ["# a comment\n\n" . join("\n\n# between\n", split(/\n/, $text)) . "\n", sha256_hex('abcdef'),
     'comment and blank lines between the lines'],
    [with { s/^alg:/alg / }, sha256_hex('abcdef'), 'a blank in place of the colon'],
    [with { s/^(H:\w+:\w+):.*$/$1/m }, sha256_hex('abcdef'), 'a short H line keeps the initial words'],
    [" # indented\n" . $text, undef, 'an indented comment is a wrong keyword'],
    [with { s/^alg:256/alg:300/ }, undef, 'an unknown algorithm'],
    [with { s/^blockcnt:24/blockcnt:512/m }, undef, 'blockcnt of a whole block'],
    [with { s/^alg:256/alg:/ }, undef, 'no algorithm value'],
    [with { s/lenll:24\n// }, undef, 'a missing last line'],
);
plan(@load + 10);

my $o = Digest::SHA->new(256);
$o->add('abc');
ok($o->dump($file), 'dump reports success');
is(slurp($file), $text, 'the state text');
my $l = Digest::SHA->load($file);
is($l->add('def')->hexdigest, sha256_hex('abcdef'), 'a loaded state continues the message');

foreach my $c (@load) {
    spew($c->[0]);
    my $s = Digest::SHA->load($file);
    is(defined($s) ? $s->add('def')->hexdigest : undef, $c->[1], $c->[2]);
}

# SHA-1 shows its three unused words as zeros; SHA-512 keeps 16 digits.
my $one = Digest::SHA->new(1);
$one->dump($file);
ok(slurp($file) =~ /^H:67452301:efcdab89:98badcfe:10325476:c3d2e1f0:00000000:00000000:00000000$/m,
   'the SHA-1 chaining words');
my $big = Digest::SHA->new(512);
$big->add('x' x 200);
$big->dump($file);
is(Digest::SHA->load($file)->add('yz')->hexdigest, sha512_hex('x' x 200 . 'yz'),
   'a SHA-512 state past its first block');

# An empty name is standard output and standard input.
open(my $saved, '>&', \*STDOUT) or die;
open(STDOUT, '>', $file) or die;
my $ok = $o->dump('');
open(STDOUT, '>&', $saved) or die;
ok($ok && slurp($file) eq $text, 'dump to standard output');
open(my $savedin, '<&', \*STDIN) or die;
open(STDIN, '<', $file) or die;
my $in = Digest::SHA->load;
open(STDIN, '<&', $savedin) or die;
is(defined($in) ? $in->add('def')->hexdigest : undef, sha256_hex('abcdef'), 'load from standard input');

ok(!$o->dump('/nonexistent-dir/state'), 'a file that cannot be opened');
ok(!$o->dump('/dev/full'), 'a write that fails is reported');
ok(!defined(Digest::SHA->load('/nonexistent-dir/state')), 'loading a missing file');
unlink($file);
