# requires: programs modules loops patterns
# Digest::SHA: the standard's vectors, messages given as bit strings,
# the function and object interfaces, and the checks on state arguments.
require "./t/lib/test.tqk";
use Digest::SHA qw(:all);

my $m448 = 'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq';
my $m896 = 'abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu';
my @fips = (
    ['sha1', 'abc', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
    ['sha1', $m448, '84983e441c3bd26ebaae4aa1f95129e5e54670f1'],
    ['sha1', 'a' x 1000000, '34aa973cd4c4daa4f61eeb2bdbad27316534016f'],
    ['sha224', 'abc', '23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7'],
    ['sha224', $m448, '75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525'],
    ['sha224', 'a' x 1000000, '20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67'],
    ['sha256', 'abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['sha256', $m448, '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
    ['sha256', 'a' x 1000000, 'cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0'],
    ['sha384', 'abc', 'cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7'],
    ['sha384', $m896, '09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039'],
    ['sha384', 'a' x 1000000, '9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985'],
    ['sha512', 'abc', 'ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f'],
    ['sha512', $m896, '8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909'],
    ['sha512', 'a' x 1000000, 'e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b'],
);

# Bit messages: the first NBITS bits of a fixed byte pattern.
my $pattern = join('', map { chr(($_ * 37 + 11) & 255) } 0 .. 699);
my @bits = (
    [1, 5, '102feb957cec1703035e172d4bf4b5cec8ffbe30'],
    [1, 447, '9375a3f4a9e8174bd59d30b3e5dfd5e1275718fc'],
    [1, 448, 'ddc12942656468475970fa4fa49161f52ed138e4'],
    [1, 895, '1ebb58392899107490705830de78e8a2aca1daa4'],
    [1, 896, '28528b51ef6d26dc41f33652db6540d0f5c0f124'],
    [1, 4101, 'a668610758ae627b36f1b043e1f99e3c2235080d'],
    [224, 5, '32f7a1609adcf81c6cc150fe6161d383b40b41d9081b2c9f5e881060'],
    [224, 447, 'db41803b48dacb2deb05c66a7417da3f1e893e4ab6d61118f4cd863e'],
    [224, 448, 'f5b9574ed655e155c6990c76920bf76ebf5e97a7e059e971f43865c6'],
    [224, 895, '39da8092e91e7a737b7076a7245285f1ff7c4d57bbe13404d466fc4e'],
    [224, 896, '76ae46b7b85cc695d4cb5c2718b2618e6a515aa7ee12ded60deae13a'],
    [224, 4101, 'e8c5d955ce3ef1eaa456d9e24a5030697c9e7e9ddf87869a340b65ba'],
    [256, 5, '18a911498e1f684d15c187d035e0ab18e46f373cbe25469ddb808a33cef2c00b'],
    [256, 447, 'debb15d7c8a946e6ab159390ebec6b1a166ebd214c0516fcb13506d66ec7adad'],
    [256, 448, '31454ff48ef36af2f08fd511bdc37d9d5855ac23e992e5ff5445cb6b7674a674'],
    [256, 895, '6cdf946069032348f36b6be7c334ef62891d5936274370eb89bd41a34ae55766'],
    [256, 896, 'cec7a189fcea0a38f025f11208b1bd2b12ec291ff00ec5448a325c5c8db0c7ac'],
    [256, 4101, '9cb082a0f22ed1f70c919a955434980d781b292361e7abd408bb087412c9fcd0'],
    [384, 5, 'fc3630e60f9ac106c3b9bec2328775572e0b80383272a9cd18cdb83016978e7514e8e1c250f5ac30253523ec2cc2e645'],
    [384, 447, 'cd392a1e1afaadfb60632325bc6cfab6077623ae99add28da431f993b495a02b2e4e384f0cded641e2367584c815d115'],
    [384, 448, 'c1a6736be1fcc8891a626b08a10097fbf2fcce3acd19ec22154761c485f874ac8ca986a1c213b790ebb57adeb0008b52'],
    [384, 895, '8ce7363a4b091c607b1a5821a55a73223d234d39a5d1a7b98dee04aa87e2cd27d153109c9ce33342c4e82e0d5bbc9a67'],
    [384, 896, '76078618f7c580d9ca1f9990c2adb38a899f7feda86153dda507b72f1bbafb046ab835aa8d325a89a67e3deb81ad1ad5'],
    [384, 4101, '14c0ddaec6118a0c4eb99faabbf8424db74557def59e708b7f67ab3a6b2cb521a07d86d6fda20a26fa68724958235386'],
    [512, 5, '76e91eeaf70db5d7f1abc7832eef568421908d50fe2cbb9ec2e7f2ce381f2fa9c2c3072489ce7e68595b943a07e2dfc502ab1a0c523b4c3db20921e47f1ad6d2'],
    [512, 447, '61b30297b4c1d662d7ae2d7374d2359dc537e2f2fd0a33b29042e8adec23afdce0297d396bd8169e93da6ba38e1030abb1920af1f555776bbb5ec9dc4794a17c'],
    [512, 448, '78ade6b0c755effd2b093d02bbeb8354d57c3e0c36457f941b47e2b384bc0a279c4cdaae1f9968e47bfa1e94438c33af1253067677087890f35f944a6fb8693e'],
    [512, 895, 'f68fe1f169575909d7edecdafbb1400faa27a394fe06d59552e5137318955dad340a209c2f863c7ccc050a158b8b68ab507d66f50edd09f18a4d5b77c08ad307'],
    [512, 896, 'dfb715ca3478a894302ace39c42d1d6646e1044f2247a6274d8b42d155d2fdbe7017195e85cfba96bedc51f84c44638978a540039ff09c64cef6c0c5ccc8f7b6'],
    [512, 4101, 'dde9b2edf4e34f2fb65e0f64ae272deea320dcbbe327dab7dcb4c5d6de3bdcc3c1acc3aa89f94feed9c8cd7ffb210943a9b505650aa2a858bc189e2c6b282daa'],
);

# The same message bits written in pieces of these bit lengths.
sub pieces {
    my ($alg, $nbits, @lens) = @_;
    my $bitstr = unpack('B*', $pattern);
    my $s = Digest::SHA::shaopen($alg);
    my $pos = 0;
    while ($pos < $nbits) {
        my $n = @lens ? shift(@lens) : $nbits - $pos;
        $n = $nbits - $pos if $n > $nbits - $pos;
        Digest::SHA::shawrite(pack('B*', substr($bitstr, $pos, $n)), $n, $s);
        $pos += $n;
    }
    my $o = bless \$s, 'Digest::SHA';
    return $o->hexdigest;
}

plan(@fips + 2 * @bits + 29);

foreach my $c (@fips) {
    no strict 'refs';
    is(&{"$c->[0]_hex"}($c->[1]), $c->[2], "$c->[0] of " . length($c->[1]) . " bytes");
}
foreach my $c (@bits) {
    my ($alg, $nbits, $want) = @$c;
    my $o = Digest::SHA->new($alg);
    $o->add_bits(substr($pattern, 0, int(($nbits + 7) / 8)), $nbits);
    is($o->hexdigest, $want, "SHA-$alg of $nbits bits in one write");
    is(pieces($alg, $nbits, 1, 7, 13, 600, 3), $want, "SHA-$alg of $nbits bits in pieces");
}
# 4100 bits after one pending bit go through the realigning buffer in
# more than one round; single-bit writes give the same digest.
is(pieces(256, 4101, 1), pieces(256, 4101, (1) x 4101), 'a long write at an odd bit position');
is(pieces(512, 4101, 3), pieces(512, 4101, (1) x 4101), 'the same for SHA-512');

# The function interface: no arguments, several arguments, text forms.
is(sha256_hex(), 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855', 'sha256 of no arguments');
is(sha1_hex('a', 'b', 'c'), sha1_hex('abc'), 'arguments are joined');
is(sha1_base64('abc'), 'qZk+NkcGgWq6PiVxeFDCbJzQ2J0', 'sha1_base64 has 27 characters and no padding');
is(length(sha384_base64('abc')), 64, 'sha384_base64 has 64 characters');
is(unpack('H*', sha224('abc')), sha224_hex('abc'), 'the raw form');
is(sha1_hex("\x{100}"), sha1_hex("\xc4\x80"), 'a wide character is digested as its UTF-8 bytes');
my $latin = "caf\xe9";
my $upgraded = $latin;
utf8::upgrade($upgraded);
isnt(sha1_hex($upgraded), sha1_hex($latin), 'a Latin-1 string stored as UTF-8 digests differently');

# Objects.
my $o = Digest::SHA->new(256);
$o->add('a');
$o->add('b', 'c');
my $copy = $o->clone;
is($o->hexdigest, sha256_hex('abc'), 'add in pieces');
is($o->hexdigest, sha256_hex(''), 'a second digest is that of the empty message');
$copy->add('d');
is($copy->b64digest, sha256_base64('abcd'), 'a clone carries the input so far');
is(join(',', map { my $d = Digest::SHA->new($_); $d->algorithm . '/' . $d->hashsize } 1, 224, 256, 384, 512),
   '1/160,224/224,256/256,384/384,512/512', 'algorithm and hashsize');
is(Digest::SHA->new('sha384')->algorithm, 384, 'an algorithm given by name');
ok(!defined(Digest::SHA->new(333)), 'an unknown algorithm gives undef');
$o->add('junk');
$o->reset;
is($o->add('abc')->hexdigest, sha256_hex('abc'), 'reset drops the input');
$o->add('x');
$o->new(512);
is($o->add('abc')->hexdigest, sha512_hex('abc'), 'new on an object may change its algorithm');
is(Digest::SHA->new(1)->add_bits('011000010110001001100011')->hexdigest, sha1_hex('abc'), 'add_bits of a 0/1 string');

my $file = "/tmp/tarq-sha-$$";
open(my $fh, '>', $file) or die;
binmode($fh);
print $fh "line one\r\nline two\rend";
close($fh);
is(Digest::SHA->new(1)->addfile($file)->hexdigest, sha1_hex("line one\r\nline two\rend"), 'addfile of a named file');
is(Digest::SHA->new(1)->addfile($file, 'p')->hexdigest, sha1_hex("line one\nline two\nend"), 'addfile in portable mode');
open($fh, '<', $file) or die;
read($fh, my $skip, 5);
is(Digest::SHA->new(1)->addfile($fh)->hexdigest, sha1_hex("one\r\nline two\rend"), 'addfile of a handle reads from its position');
close($fh);
unlink($file);

# State arguments are checked before use.
my $forged = bless \(my $x = 1234), 'SHAPtr';
ok(!eval { Digest::SHA::shawrite('abc', 24, $forged); 1 } && $@ =~ /^Digest::SHA::shawrite: s is not of type SHAPtr/,
   'a blessed integer is not a state');
my $s = Digest::SHA::shaopen(1);
Digest::SHA::shaclose($s);
ok(!eval { Digest::SHA::sharewind($s); 1 } && $@ =~ /^Digest::SHA::sharewind: s is not of type SHAPtr/,
   'a closed state is gone');
my $d = Digest::SHA->new(1);
$d->DESTROY;
ok(!eval { $d->add('x'); 1 } && $@ =~ /^Digest::SHA::add: self is not of type Digest::SHA/,
   'an object after an explicit DESTROY');
ok(!eval { Digest::SHA::shawrite('ab', 17, Digest::SHA::shaopen(1)); 1 } && $@ =~ /exceeds the 16 bits of bitstr/,
   'bitcnt beyond the string');
ok(!eval { &Digest::SHA::shawrite('ab', 1); 1 } && $@ =~ /^Usage: Digest::SHA::shawrite\(bitstr, bitcnt, s\)/,
   'the usage message');
is(Digest::SHA::shawrite('', 0, Digest::SHA::shaopen(1)), 0, 'a write of no bits');

{
    # A tied argument whose FETCH empties the array the others came from.
    package ClearSHA;
    sub TIESCALAR { bless [$_[1]] }
    sub FETCH { @main::sd = (); push my @j, map { "q$_" x 4 } 1 .. 20; $_[0][0] }
    package main;
    our @sd;
    tie my $t, 'ClearSHA', 'zz';
    @sd = map { "v$_" x 3 } 1 .. 3;
    is(Digest::SHA->new(1)->add($sd[0], $t, $sd[2])->hexdigest, '293ab1c7cd8b88501f38173dde62cdf60ab75b82', 'add, a FETCH empties the array');
    @sd = map { "v$_" x 3 } 1 .. 3;
    is(sha1_hex($sd[0], $t, $sd[2]), '293ab1c7cd8b88501f38173dde62cdf60ab75b82', 'sha1_hex, a FETCH empties the array');
}
