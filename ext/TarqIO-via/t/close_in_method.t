# requires: programs modules io readline loops
# A layer method that closes its own handle: the operation that called it
# fails (the handle is closed) instead of going on with the freed layers,
# with the via layer alone or under a buffering one, and later handles work.
require "./t/lib/test.tqk";

package Closer;
our $fh;
sub PUSHED { bless {}, $_[0] }
sub FILL { close $fh; return "data\n" }
package ReadCloser;
sub PUSHED { bless {}, $_[0] }
sub READ { close $Closer::fh; $_[1] = "data"; return 4 }
package main;

my $file = "/tmp/tq_via_close_$$";
END { unlink $file }
open(my $o, '>', $file) or die;
print $o "below\n";
close $o;

for my $c (['FILL', ':via(Closer)', sub { scalar readline($Closer::fh) }],
           ['FILL', ':via(Closer)', sub { getc($Closer::fh) }],
           ['READ', ':via(ReadCloser)', sub { read($Closer::fh, my $b, 10) || undef }],
           ['READ', ':via(ReadCloser):crlf', sub { scalar readline($Closer::fh) }]) {
    my ($method, $layers, $op) = @$c;
    open($Closer::fh, "<$layers", $file) or die "open $layers: $!";
    my $got = $op->();
    is(defined $got ? "[$got]" : 'undef', 'undef', "$method closing the handle under $layers");
    ok(!defined(fileno($Closer::fh)), 'the handle is closed');
}
open(my $in, '<', $file) or die;
is(scalar(<$in>), "below\n", 'a later handle reads');
done_testing();
