# requires: programs modules loops io patterns
# Digest::MD5: the RFC 1321 vectors and the padding boundaries, objects
# (pieces, addfile, reset, clone), bytes of wide strings, the method-call
# warnings, and the checks on objects and handles.
require "./t/lib/test.tqk";
use Digest::MD5 qw(md5 md5_hex md5_base64);

my @vectors = (
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    ['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789', 'd174ab98d277d9f5a5611c2c9f419d9f'],
    ['1234567890' x 8, '57edf4a22be3c955ac49da2e2107b67a'],
    ['x' x 55, '04364420e25c512fd958a70738aa8f72'],
    ['x' x 56, '668a72d5ba17f08e62dabcafad6db14b'],
    ['x' x 63, '7dc2ca208106a2f703567bdff99d8981'],
    ['x' x 64, 'c1bb4f81d892b2d57947682aeb252456'],
    ['x' x 65, '1bc932052302d074bdec39795fe00cf6'],
    ['x' x 119, 'ab347a5f68c8a443cfcddc633f12c24f'],
    ['x' x 120, 'fb98667f98096de92620b64f46e1c5b5'],
);
plan(2 * @vectors + 26);

my $file = "/tmp/tarq-md5-$$";
sub spew { open(my $fh, '>', $file) or die; binmode($fh); print $fh $_[0]; close($fh) }

foreach my $v (@vectors) {
    is(md5_hex($v->[0]), $v->[1], 'md5_hex of ' . length($v->[0]) . ' bytes');
    # The same input as single bytes, then through addfile after 3 bytes.
    my $o = Digest::MD5->new;
    $o->add($_) for split(//, $v->[0]);
    my $whole = $o->hexdigest;
    my $k = length($v->[0]) < 3 ? length($v->[0]) : 3;
    spew(substr($v->[0], $k));
    open(my $fh, '<', $file) or die;
    my $f = Digest::MD5->new->add(substr($v->[0], 0, $k))->addfile($fh);
    close($fh);
    is("$whole " . $f->hexdigest, "$v->[1] $v->[1]", '... in pieces and through addfile');
}
is(md5_hex(), 'd41d8cd98f00b204e9800998ecf8427e', 'no arguments');
is(md5_hex('a', 'bc'), md5_hex('abc'), 'arguments are joined');
is(md5_base64('abc'), 'kAFQmDzST7DWlj99KOF/cg', 'md5_base64 has 22 characters and no padding');
is(unpack('H*', md5('abc')), md5_hex('abc'), 'the raw form');

my $o = Digest::MD5->new;
$o->add('ab');
my $c = $o->clone;
is(ref($c), 'Digest::MD5', 'a clone has the class of its original');
is($o->add('c')->b64digest, md5_base64('abc'), 'b64digest');
is($o->hexdigest, md5_hex(''), 'digest starts a new message');
is($c->add('c')->hexdigest, md5_hex('abc'), 'the clone carries the input so far');
$o->add('junk');
is($o->reset->add('abc')->hexdigest, md5_hex('abc'), 'reset drops the input');
{
    package My::MD5;
    our @ISA = ('Digest::MD5');
}
is(ref(My::MD5->new->clone), 'My::MD5', 'objects of a subclass clone into it');

my $latin = "caf\xe9";
my $up = $latin;
utf8::upgrade($up);
is(md5_hex($up), md5_hex($latin), 'a Latin-1 string stored as UTF-8 gives the same digest');
ok(!eval { md5_hex("\x{100}"); 1 } && $@ =~ /^Wide character/, 'a character above 255 dies');

# Under -w, calls that look like method calls warn and still digest.
my @warned;
my $joined = md5_hex('Digest::MD5', 'abc');
my $r;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    local $^W = 1;
    $r = Digest::MD5->md5_hex('abc');
    Digest::MD5::md5($o);
    Digest::MD5::md5([]);
}
is($r, $joined, 'the class name is digested too');
is(join('|', map { /^(.*?) at / ? $1 : $_ } @warned),
   '&Digest::MD5::md5_hex function probably called as class method|'
   . '&Digest::MD5::md5 function probably called as method|'
   . '&Digest::MD5::md5 function called with reference argument', 'the warnings');

# Objects and handles are checked.
my $forged = bless \(my $x = 1234), 'Digest::MD5';
ok(!eval { $forged->add('x'); 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/, 'a blessed integer');
my $gone = Digest::MD5->new;
$gone->DESTROY;
ok(!eval { $gone->hexdigest; 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/, 'an object after DESTROY');
ok(!eval { Digest::MD5::add('Digest::MD5', 'x'); 1 } && $@ =~ /^Not a reference to a Digest::MD5 object/,
   'a class name is no object');
ok(!eval { Digest::MD5->new->addfile(); 1 } && $@ =~ /^Usage: Digest::MD5::addfile\(self, fh\)/, 'the usage message');
open(my $out, '>', $file) or die;
ok(!eval { Digest::MD5->new->addfile($out); 1 } && $@ =~ /^Reading from filehandle failed/, 'an output handle cannot be read');
close($out);
ok(!eval { Digest::MD5->new->addfile($out); 1 } && $@ =~ /^No filehandle passed/, 'a closed handle has no input');
if (open(my $dir, '<', '/')) {
    ok(!eval { Digest::MD5->new->addfile($dir); 1 } && $@ =~ /^Reading from filehandle failed/, 'a read error');
    ok(!eval { Digest::MD5->new->add('x')->addfile($dir); 1 } && $@ =~ /^Reading from filehandle failed/,
       'a read error at the first read, off a block boundary');
} else {
    ok(1, 'no readable directory handle here') for 1 .. 2;
}

# A stream in uneven chunks and through addfile agrees with md5sum.
my $chunk = join('', map { chr(($_ * 131 + ($_ >> 8)) & 255) } 0 .. 65535);
spew($chunk x 150 . 'tail');
my ($want) = split(' ', `md5sum $file`);
open(my $in, '<', $file) or die;
my ($buf, $size, $d) = ('', 1, Digest::MD5->new);
while (read($in, $buf, $size)) {
    $d->add($buf);
    $size = $size * 7 % 100003 + 1;
}
close($in);
is($d->hexdigest, $want, 'uneven chunks agree with md5sum');
open($in, '<', $file) or die;
is(Digest::MD5->new->addfile($in)->hexdigest, $want, 'addfile agrees with md5sum');
close($in);
unlink($file);

{
    # A tied argument whose FETCH empties the array the others came from.
    package ClearMD5;
    sub TIESCALAR { bless [$_[1]] }
    sub FETCH { @main::md = (); push my @j, map { "q$_" x 4 } 1 .. 20; $_[0][0] }
    package main;
    our @md;
    tie my $t, 'ClearMD5', 'zz';
    @md = map { "v$_" x 3 } 1 .. 3;
    is(Digest::MD5->new->add($md[0], $t, $md[2])->hexdigest, 'ada3513eeaab0155040af642ad5e41ed', 'add, a FETCH empties the array');
    @md = map { "v$_" x 3 } 1 .. 3;
    is(md5_hex($md[0], $t, $md[2]), 'ada3513eeaab0155040af642ad5e41ed', 'md5_hex, a FETCH empties the array');
}
