# requires: programs modules loops patterns
# Storable images byte for byte: headers, scalars of each form, containers,
# back-references, blessing, hook frames and flagged hashes; then what the
# reader makes of other versions, other layouts and damaged images.
require "./t/lib/test.tqk";
use Storable qw(freeze nfreeze thaw);
use Hash::Util qw(lock_hash lock_keys);

sub hx { join(' ', map { sprintf('%02X', ord) } split(//, $_[0])) }
sub unhx { my $h = shift; $h =~ s/\s+//g; pack('H*', $h) }

# The native header of this machine: byte order 12345678, int 4, long 8,
# pointer 8, double 8.
my $NATIVE = '04 07 08 31 32 33 34 35 36 37 38 04 08 08 08';
my $NET = '05 07';

package Foo;
sub STORABLE_freeze { return 'abc' }
sub STORABLE_thaw { $_[0]{frozen} = $_[2] }
package main;

my @a; $a[0] = \@a;
my $shared = 'x';
my @hole; $hole[2] = 1;
my %ro = (a => 1); lock_hash(%ro);
my %ph = (a => 1, b => 2); lock_keys(%ph); delete $ph{b};
my $n = 3.5;
my $s = '12'; my $used = $s + 0;

my @golden = (
    # [value, native body, network body, name]
    [\1, '08 81', '08 81', 'integer 1'],
    [\127, '08 FF', '08 FF', '127 is a byte'],
    [\-128, '08 00', '08 00', '-128 is a byte'],
    [\128, '06 80 00 00 00 00 00 00 00', '0A 03 31 32 38', '128: native integer, network string'],
    [\1000, '06 E8 03 00 00 00 00 00 00', '0A 04 31 30 30 30', '1000'],
    [\-129, '06 7F FF FF FF FF FF FF FF', '0A 04 2D 31 32 39', '-129'],
    [\18446744073709551615, '0A 14 31 38 34 34 36 37 34 34 30 37 33 37 30 39 35 35 31 36 31 35',
     '0A 14 31 38 34 34 36 37 34 34 30 37 33 37 30 39 35 35 31 36 31 35', 'an unsigned value above IV_MAX is a string'],
    [\$n, '07 00 00 00 00 00 00 0C 40', '0A 03 33 2E 35', '3.5: native double, network string'],
    [\'abc', '0A 03 61 62 63', '0A 03 61 62 63', 'a short string'],
    [\$s, '0A 02 31 32', '0A 02 31 32', 'a string used as a number stays a string'],
    [\('x' x 256), '01 00 01 00 00 ' . join(' ', ('78') x 256), '01 00 00 01 00 ' . join(' ', ('78') x 256),
     'a long string: the length in the image order'],
    [\"\x{263A}", '17 03 E2 98 BA', '17 03 E2 98 BA', 'a UTF-8 string'],
    [\'', '0A 00', '0A 00', 'the empty string'],
    [[undef], '02 01 00 00 00 05', '02 00 00 00 01 05', 'an undefined element'],
    [\@a, '02 01 00 00 00 04 00 00 00 00 00', '02 00 00 00 01 04 00 00 00 00 00',
     'a cycle: back-reference to tag 0, big-endian in both'],
    [[\$shared, \$shared], '02 02 00 00 00 04 0A 01 78 04 00 00 00 00 02',
     '02 00 00 00 02 04 0A 01 78 04 00 00 00 00 02', 'a shared scalar'],
    [\@hole, '02 03 00 00 00 0E 0E 08 81', '02 00 00 00 03 0E 0E 08 81', 'holes are the immortal undef'],
    [[\!!1, \!!1], '02 02 00 00 00 04 0F 04 00 00 00 00 02', '02 00 00 00 02 04 0F 04 00 00 00 00 02',
     'the immortal true value twice: one item and a back-reference'],
    [{a => 1}, '03 01 00 00 00 08 81 01 00 00 00 61', '03 00 00 00 01 08 81 00 00 00 01 61', 'a hash: value, then key'],
    [\%ro, '19 01 01 00 00 00 08 81 04 01 00 00 00 61', '19 01 00 00 00 01 08 81 04 00 00 00 01 61',
     'a restricted hash with a locked value'],
    [bless([], 'Bar'), '11 03 42 61 72 02 00 00 00 00', '11 03 42 61 72 02 00 00 00 00', 'a blessed array'],
    [[bless({}, 'Foo'), bless({}, 'Foo')],
     '02 02 00 00 00 04 13 02 03 46 6F 6F 03 61 62 63 04 13 22 00 03 61 62 63',
     '02 00 00 00 02 04 13 02 03 46 6F 6F 03 61 62 63 04 13 22 00 03 61 62 63',
     'hook frames: the class by name, then by index'],
);
plan(2 * scalar(@golden) + 37);

for my $g (@golden) {
    my ($v, $native, $net, $name) = @$g;
    is(hx(freeze($v)), "$NATIVE $native", "native: $name");
    is(hx(nfreeze($v)), "$NET $net", "network: $name");
}

my $ph = hx(substr(nfreeze(\%ph), 2));
ok($ph eq '19 01 00 00 00 02 08 81 00 00 00 00 01 61 0E 14 00 00 00 01 62'
   || $ph eq '19 01 00 00 00 02 0E 14 00 00 00 01 62 08 81 00 00 00 00 01 61' ? 1 : 0,
   'a deleted allowed key is a placeholder entry, locked as the immortal undef is (' . $ph . ')');

my $long = 'L' x 128;
is(hx(substr(nfreeze(bless([], $long)), 2, 6)), '11 80 00 00 00 80', 'a 128-byte class name takes 0x80 and a length');

# Hook frames: a class name of 255 bytes has a byte length, one of 256
# the large-class flag and a 4-byte length.
for my $len (255, 256) {
    my $cls = 'H' x $len;
    no strict 'refs';
    *{"${cls}::STORABLE_freeze"} = sub { 'f' };
}
is(hx(substr(nfreeze(bless {}, 'H' x 255), 2, 3)), '13 02 FF', 'a 255-byte hooked class name');
is(hx(substr(nfreeze(bless {}, 'H' x 256), 2, 6)), '13 06 00 00 01 00', 'a 256-byte hooked class name');

# Files: the magic comes first.
my $file = "/tmp/tq_storable_image_$$";
Storable::nstore([1], $file) or die;
open(my $fh, '<', $file) or die; binmode $fh; local $/; my $img = <$fh>; close $fh;
is(hx(substr($img, 0, 6)), '70 73 74 30 05 07', 'a network file starts with pst0 05 07');
Storable::store([1], $file) or die;
my $info = Storable::file_magic($file);
is("$info->{version} $info->{byteorder} $info->{longsize} $info->{ptrsize} $info->{nvsize}", '2.7 12345678 8 8 8',
   'file_magic of a native file');

# Versions and layouts.
my @bad = (
    ["\x06\x07\x08\x81", qr/^Storable binary image v3\.7 more recent than I am \(v2\.7\)/, 'a newer major'],
    ["\x05\x08\x08\x81", qr/^Storable binary image v2\.8 more recent than I am \(v2\.7\)/, 'a newer minor'],
    [unhx('04 07 04 31 32 33 34 04 04 04 08 08 81'), qr/^Byte order is not compatible/, 'a 32-bit big-endian image'],
    [unhx('04 07 08 31 32 33 34 35 36 37 38 04 04 08 08 08 81'), qr/^Long integer size is not compatible/, 'long size 4'],
    ["\x05\x07\x1D", qr/^Corrupted storable string \(binary v2\.7\)/, 'an undefined marker'],
    ["\x05", qr/^Magic number checking on storable string failed/, 'a header cut short'],
    ["\x05\x07\x00\x00\x00\x00\x07", qr/^Object #7 should have been retrieved already/, 'a back-reference ahead'],
    ["\x05\x07\x12\x03\x05", qr/^Class name #3 should have been seen already/, 'an unknown class index'],
    ["\x05\x07\x11\x06../bad\x05", qr/^Bad class name "\.\.\/bad"/, 'a class name that is no package name'],
    ["\x05\x07\x11\x00\x05", qr/^Bad class name ""/, 'an empty class name'],
    ["\x{100}", qr/^Frozen string corrupt - contains characters outside 0-255/, 'a wide character'],
    [5, qr/^Not a scalar string/, 'a number is no image'],
);
for my $b (@bad) {
    my ($in, $re, $name) = @$b;
    my $r = eval { thaw($in); 1 };
    my $err = $@;
    ok(!$r && $err =~ $re ? 1 : 0, $name) or diag($err);
}
{
    local $Storable::accept_future_minor = 1;
    is(${thaw("\x05\x08\x08\x81")}, 1, 'accept_future_minor admits a newer minor');
    my $err = eval { thaw("\x05\x08\x1D"); 1 } ? '' : $@;
    ok($err =~ /^Storable binary image v2\.8 contains data of type 29\. This Storable is v2\.7 and can only handle data types up to 28/ ? 1 : 0,
       'a newer minor with an unknown marker');
}

# Damaged images come back undef, and the next retrieval works.
my $cut = 0;
my $whole = nfreeze([1, 'two', {three => [3]}, \4.5]);
for my $len (0 .. length($whole) - 1) {
    my $r = eval { thaw(substr($whole, 0, $len)) };
    $cut++ if !defined $r;
}
is($cut, length($whole), 'every prefix of an image is undef or an error, never a structure');
my @neg = ("\x05\x07\x02\xFF\xFF\xFF\xFF", "\x05\x07\x01\x80\x00\x00\x00", "\x05\x07\x03\xFF\xFF\xFF\xF0\x05");
is(join(',', map { defined(thaw($_)) ? 'def' : 'undef' } @neg), 'undef,undef,undef', 'negative lengths are damage');
# lengths past the image's end claim no memory: a hash key, a string
my @long = ("\x05\x07\x03\x00\x00\x00\x01\x08\x81\x7F\xFF\xFF\xFFab", "\x05\x07\x0A\x7F\xFF\xFF\xFFab");
is(join(',', map { defined(thaw($_)) ? 'def' : 'undef' } @long), 'undef,undef', 'lengths past the end are damage');
is(${thaw("\x05\x07\x09\xFF\xFF\xFF\xFE")}, -2, 'a network integer is read');
my $wide = nfreeze(\"caf\x{e9}");
utf8::upgrade($wide);
is(${thaw($wide)}, "caf\x{e9}", 'a UTF-8 image string of characters below 256 is read as its bytes');

# Older layouts: major 1 (blessing records after each item, ended by X),
# major 0 (an old tag before each item, old arrays and hashes), and the
# old file magic.
my $m1 = thaw("\x03" . "\x02\x00\x00\x00\x01" . "\x08\x81X" . "b\x03FooX");
is(ref($m1) . " $m1->[0]", 'Foo 1', 'a major 1 image with a blessing record');
my $m0 = thaw("\x01" . "AAAA\x02\x00\x00\x00\x03" . "iBBBB\x08\x81X" . "I" . "iCCCC\x04AAAA\x00XX" . "X");
ok($m0->[0] == 1 && !defined($m0->[1]) && $m0->[2] == $m0 ? 1 : 0, 'a major 0 array: element, hole, reference back by old tag');
my $h0 = thaw("\x01" . "AAAA\x03\x00\x00\x00\x02" . "vBBBB\x08\x82X" . "k\x00\x00\x00\x01a" . "Vk\x00\x00\x00\x01b" . "X");
is(join(',', map { "$_=" . ($h0->{$_} // 'undef') } sort keys %$h0), 'a=2,b=undef', 'a major 0 hash');
open(my $oh, '>', $file) or die;
binmode $oh;
print $oh "tarq-store\x0812345678\x04\x08\x08" . "ZZZZ\x0A\x02hiX";
close $oh;
is(${Storable::retrieve($file)}, 'hi', 'the old file magic, oldest layout');
open($oh, '>', $file) or die;
print $oh "garbage-xx\x05";
close $oh;
ok(!eval { Storable::retrieve($file); 1 } && $@ =~ /^File is not a tarq storable/ ? 1 : 0, 'a file with neither magic');
# From a file, a container grows as its items arrive: a damaged count is
# not allocated at once.
for my $c (["\x02", 'array'], ["\x03", 'hash']) {
    my ($type, $what) = @$c;
    open($oh, '>', $file) or die;
    binmode $oh;
    print $oh "pst0\x05\x07" . $type . "\x7F\xFF\xFF\xFF" . "\x08\x81";
    close $oh;
    ok(!defined(eval { Storable::retrieve($file) }) ? 1 : 0, "a file $what of 2**31-1 items that holds one");
}
unlink $file;

# The context destructor frees only contexts.
Storable::Cxt::DESTROY(bless \(my $z = 12345), 'Storable::Cxt');
is(${thaw(nfreeze(\'alive'))}, 'alive', 'DESTROY of something that is no context frees nothing');

# What a damaged image made before the damage is freed, also when a die
# left the reader in the middle and when it refers to itself.
package Gone;
our $n = 0;
sub DESTROY { $n++ }
package main;
my $gone = "\x05\x07\x11\x04Gone\x02\x00\x00\x00\x02";
for my $c (["\x04\x00\x00\x00\x00\x00\x40", 'a cycle, then an unknown type (a die)'],
           ["\x04\x00\x00\x00\x00\x00", 'a cycle, then the end'],
           ["\x08\x81\x40", 'an item, then an unknown type'],
           ["\x04\x11\x04Gone\x03\x00\x00\x00\x01\x04\x00\x00\x00\x00\x00\x00\x00\x00\x01k", 'a cycle through a blessed hash, then the end']) {
    my ($rest, $name) = @$c;
    my $image = $gone . $rest;
    my @freed;
    for my $how ('thaw', 'file') {
        local $Gone::n = 0;
        my $r = $how eq 'thaw' ? eval { thaw($image) }
              : eval { my $f = "pst0$image"; open my $fh, '<', \$f or die; Storable::pretrieve($fh) };
        push @freed, defined $r ? 'def' : $Gone::n;
    }
    my $want = $rest =~ /\x11/ ? '2 2' : '1 1';
    is("@freed", $want, "damaged: $name");
}
