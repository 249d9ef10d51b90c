# requires: modules io programs
# Digest (algorithms by name, as python3's hashlib gives their digests),
# Digest::base and Digest::file, and IPC::Cmd (can_run, run with the
# output caught apart and together, the status, a timeout, a command
# that cannot start).
require "./t/lib/test.tqk";
use Digest;
use Digest::file qw(digest_file_hex digest_file_base64);
use IPC::Cmd qw(can_run run);
use File::Temp qw(tempdir);

my @algs = (
    ['MD5', '900150983cd24fb0d6963f7d28e17f72'],
    ['SHA-1', 'a9993e364706816aba3e25717850c26c9cd0d89d'],
    ['sha256', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['SHA-384', 'cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7'],
);
for my $a (@algs) {
    my ($name, $hex) = @$a;
    my $d = Digest->new($name);
    $d->add('ab');
    $d->add('c');
    is($d->hexdigest, $hex, "Digest->new('$name')");
}
is(Digest->SHA(256)->add('abc')->b64digest, 'ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0', 'Digest->SHA(256) and b64digest');
ok(!eval { Digest->new('NoSuchDigest'); 1 } && $@ =~ /^Can't locate Digest\/NoSuchDigest\.tqk/ ? 1 : 0, 'an algorithm without a class dies');
my $dir = tempdir(CLEANUP => 1);
open(my $fh, '>', "$dir/abc") or die;
print $fh 'abc';
close $fh;
is(digest_file_hex("$dir/abc", 'SHA-224') . ' ' . digest_file_base64("$dir/abc", 'MD5'),
   '23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7 kAFQmDzST7DWlj99KOF/cg', 'Digest::file');

{
    package Toy::Digest;    # the sum of the bytes, as a digest of one byte
    our @ISA = ('Digest::base');
    require Digest::base;
    sub new { my $s = 0; bless \$s, shift }
    sub add { my $self = shift; $$self += $_ for map { unpack 'C*', $_ } @_; $self }
    sub digest { my $self = shift; my $d = chr($$self % 256); $$self = 0; $d }
}
my $toy = Toy::Digest->new;
open(my $in, '<', "$dir/abc") or die;
$toy->addfile($in);
$toy->add_bits('00000001');
is($toy->hexdigest, sprintf('%02x', (97 + 98 + 99 + 1) % 256), 'Digest::base: addfile, add_bits and hexdigest for a class of its own');

my $sh = can_run('sh');
ok(defined $sh && $sh =~ m{/sh\z} && -x $sh && !defined can_run('no-such-program-here') ? 1 : 0, 'can_run along PATH');
is(can_run($^X), $^X, 'can_run of a name with a slash');
my ($ok, $err, $all, $out, $errs) = run(command => [$^X, '-e', '$| = 1; print "o1\n"; print STDERR "e1\n"; exit 3']);
is(join('|', $ok, join('', @$out), join('', @$errs), join('', sort @$all)), "0|o1\n|e1\n|e1\no1\n", 'run: output and errors apart and together');
like_text($err, qr/ exited with value 3\z/, 'the error names the exit value');
my $buf;
ok(run(command => 'echo one; echo two', buffer => \$buf) && $buf eq "one\ntwo\n" ? 1 : 0, 'a string through the shell; buffer; true in scalar context');
my @slow = run(command => [$^X, '-e', 'sleep 30'], timeout => 1);
is("$slow[0] $slow[1]", "0 Command '$^X -e sleep 30' aborted by alarm after 1 seconds", 'a timeout kills the command');
my @none = run(command => ["$dir/no-such-program"]);
is("$none[0] $none[1]", "0 open3: exec of $dir/no-such-program failed: No such file or directory", 'a command that cannot start');
done_testing();

sub like_text { my ($got, $re, $name) = @_; ok(defined $got && $got =~ $re ? 1 : 0, $name) or diag("got: $got") }
