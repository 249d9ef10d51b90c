# requires: programs modules io readline loops
# An encoding whose methods close the handle they serve: the operation
# that called them fails (the handle is closed) instead of going on with
# the layer's released values, whichever method does it, and later
# handles work.
require "./t/lib/test.tqk";
use Encode ();

package Closing;
our @ISA = ('Encode::Encoding');
our ($fh, $when) = (undef, '');
sub name { 'closing' }
sub renew { close $fh if $when eq 'renew'; $_[0] }
sub needs_lines { close $fh if $when eq 'needs_lines'; 0 }
sub decode {
    close $fh if $when eq 'decode';
    my $r = $_[1];
    $_[1] = '';
    $r;
}
sub encode {
    close $fh if $when eq 'encode';
    my $r = $_[1];
    $_[1] = '';
    $r;
}
package main;
Encode::define_encoding(bless({}, 'Closing'), 'closing');

my $file = "/tmp/tq_enc_close_$$";
END { unlink $file }
sub put { open(my $o, '>', $file) or die; binmode $o; print $o $_[0]; close $o }
put("line one\nline two\n");

for my $c (['decode', '<', sub { scalar readline($Closing::fh) }],
           ['decode', '<', sub { read($Closing::fh, my $b, 4) || undef }],
           ['decode', '<', sub { getc($Closing::fh) }],
           ['encode', '>', sub { print {$Closing::fh} "abc"; close($Closing::fh) || undef }],
           ['encode', '>', sub { print {$Closing::fh} "x" x 5000 or undef }],
           ['encode', '+<', sub { my $l = readline($Closing::fh); seek($Closing::fh, 0, 0) || undef }]) {
    my ($when, $mode, $op) = @$c;
    put("line one\nline two\n");
    $Closing::when = '';
    open($Closing::fh, "$mode:encoding(closing)", $file) or die "open $mode: $!";
    $Closing::when = $when;
    my $got = $op->();
    is(defined $got ? "[$got]" : 'undef', 'undef', "$when closing the handle ($mode)");
    ok(!defined(fileno($Closing::fh)), 'the handle is closed');
}

# while the layer is being pushed onto an open handle
for my $when ('renew', 'needs_lines') {
    open($Closing::fh, '<', $file) or die;
    $Closing::when = $when;
    ok(!binmode($Closing::fh, ':encoding(closing)'), "$when closing the handle: binmode fails");
    ok(!defined(fileno($Closing::fh)), 'the handle is closed');
}

# a code reference as check value that closes the handle, called for the
# odd byte at the end of UTF-16 input
put("a\0b");
{
    local $TarqIO::encoding::fallback = sub { close $Closing::fh; '?' };
    open($Closing::fh, '<:encoding(UTF-16LE)', $file) or die;
    my @got = readline($Closing::fh);
    ok(!defined(fileno($Closing::fh)), 'check value closing the handle');
}

$Closing::when = '';
put("after\n");
open(my $in, '<:encoding(closing)', $file) or die;
is(scalar(<$in>), "after\n", 'a later handle reads');
done_testing();
