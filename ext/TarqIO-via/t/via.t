# requires: programs modules io readline loops patterns
# :via layers: a class's methods drive a handle.
require "./t/lib/test.tqk";

my $file = "/tmp/tq_via_$$";
END { unlink $file }

# A filter: FILL upper-cases what is below, WRITE lower-cases on the way
# down; it records which methods ran.
package TarqIO::via::Case;
our @calls;
sub PUSHED { my ($class, $mode, $fh) = @_; push @calls, "PUSHED $mode"; return bless {}, $class }
sub FILL   { my ($obj, $fh) = @_; push @calls, 'FILL'; my $line = <$fh>; return defined $line ? uc $line : undef }
sub WRITE  { my ($obj, $buf, $fh) = @_; push @calls, 'WRITE'; print $fh lc $buf; return length $buf }
sub POPPED { push @calls, 'POPPED' }

# A virtual file without layers below: READ hands out a fixed text, SEEK
# and TELL keep a position; PUSHED gives no object, so the methods are
# called on the class name.
package Virtual;
our $pos = 0;
our $text = "0123456789";
our @seen;
sub PUSHED { return 0 }
sub OPEN   { return 1 }
sub READ   {
    my ($class, $ignored, $len) = @_;
    push @seen, ref($class) || $class;
    my $part = substr($text, $pos, $len);
    $_[1] = $part;
    $pos += length $part;
    return length $part;
}
sub SEEK   { my ($class, $off, $whence) = @_; push @seen, "SEEK $off $whence"; $pos = $off; return 0 }
sub TELL   { return $pos }

# READ lying about its count: more than asked, more than it gave.
package Liar;
sub PUSHED { return bless {}, $_[0] }
sub OPEN   { return 1 }
sub READ   { $_[1] = "ab"; return 1000 }

package NoPush;
sub FILL { return undef }

package main;
plan(18);

open(my $out, '>:via(Case)', $file) or die "open: $!";
print $out "Hello World\n";
close $out;
open(my $raw, '<', $file) or die;
is(scalar(<$raw>), "hello world\n", 'WRITE filtered what went below');
close $raw;
ok((grep { $_ eq 'PUSHED w' } @TarqIO::via::Case::calls) && (grep { $_ eq 'WRITE' } @TarqIO::via::Case::calls),
   'PUSHED got the mode and WRITE ran');
ok(grep({ $_ eq 'POPPED' } @TarqIO::via::Case::calls), 'close popped the layer');

@TarqIO::via::Case::calls = ();
open(my $in, '<:via(Case)', $file) or die "open: $!";
is(scalar(<$in>), "HELLO WORLD\n", 'FILL filtered what came up');
ok(eof($in), 'an undefined FILL is the end');
ok(!print($in "x"), 'writing on a read handle fails');
ok(!grep({ $_ eq 'WRITE' } @TarqIO::via::Case::calls), 'without calling WRITE');
close $in;

open(my $bm, '<:via(Case)', $file) or die;
binmode($bm);
is(scalar(<$bm>), "hello world\n", 'binmode removes a via layer whose class has no BINMODE');
close $bm;

open(my $v, '<:via(Virtual)', 'anything') or die "open: $!";
my $buf;
is(read($v, $buf, 4), 4, 'READ gives the count');
is($buf, '0123', 'and the bytes');
is($Virtual::seen[0], 'Virtual', 'methods go to the class name when PUSHED gives no object');
ok(seek($v, 2**40, 0), 'SEEK is called');
ok(grep({ $_ eq 'SEEK 1099511627776 0' } @Virtual::seen), 'with a 2**40 offset exactly');
$Virtual::pos = 7;
is(tell($v), 7, 'TELL gives the position');
close $v;

open(my $l, '<:via(Liar)', 'x') or die "open: $!";
is(read($l, $buf, 4), 2, 'a READ count beyond what it gave is cut to the buffer');
close $l;

{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    ok(!open(my $np, '<:via(NoPush)', $file), 'a class without PUSHED cannot be pushed');
    ok(!open(my $nx, '<:via(Nowhere::At::All)', $file), 'nor a class that does not exist');
    ok(grep({ /^Cannot find package 'Nowhere::At::All'/ } @warned), 'which warns');
}
