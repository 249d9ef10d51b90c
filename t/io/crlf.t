# requires: io
# The :crlf layer from the language: CR LF pairs read as LF and LF written
# as CR LF, also when a pair is split by the end of a 4096-byte buffer, a
# CR that ends the file, and switching the translation off.
require "./t/lib/test.tqk";
plan(14);

my $dir = "t/io/tmp-crlf-$$";
system("mkdir", "-p", $dir);
my $f = "$dir/data";

sub spew { open(my $o, ">:raw", $f) or die "open: $!"; print $o $_[0]; close($o); }
sub slurp { open(my $i, "<:raw", $f) or die "open: $!"; local $/; my $s = <$i>; close($i); return $s; }
sub show { my $s = $_[0]; $s =~ s/\r/\\r/g; $s =~ s/\n/\\n/g; return $s; }

my $pad = "a" x 4095;    # the CR of the first pair is the buffer's last byte

# Reading line by line.
spew($pad . "\r\nb\r\r\nc\rd\r\n");
open(my $in, "<:crlf", $f) or die;
my @lines = <$in>;
close($in);
is(scalar(@lines), 3, "three lines");
is($lines[0], $pad . "\n", "a pair split by the buffer end reads as LF");
is(show($lines[1]), 'b\r\n', "CR CR LF keeps the first CR");
is(show($lines[2]), 'c\rd\n', "a lone CR is data");

# Reading blocks, and the position after a split pair.
open($in, "<:crlf", $f) or die;
my $buf;
is(read($in, $buf, 4096), 4096, "read counts translated bytes");
is(substr($buf, -1), "\n", "the split pair ends the block as LF");
is(tell($in), 4097, "tell gives the position in the file");
close($in);

# A CR that is the last byte of the file, at the buffer boundary.
spew($pad . "\r");
open($in, "<:crlf", $f) or die;
my $all = do { local $/; <$in> };
close($in);
is(show(substr($all, -2)), 'a\r', "a CR at the end of the data stays a CR");
is(length($all), 4096, "and nothing is lost");

# Writing: every LF goes out as CR LF, also across the buffer boundary.
open(my $out, ">:crlf", $f) or die;
print $out $pad, "\n", "b\n";
print $out "x" x 5000, "\n";
close($out);
my $raw = slurp();
is(length($raw), 4095 + 2 + 3 + 5000 + 2, "written size");
is(show(substr($raw, 4093, 7)), 'aa\r\nb\r\n', "the pair at the boundary is whole");
is(show(substr($raw, -3)), 'x\r\n', "the long line ends with a pair");

# binmode takes the translation off.
open($out, ">:crlf", $f) or die;
print $out "p\n";
binmode($out);
print $out "q\n";
close($out);
is(show(slurp()), 'p\r\nq\n', "binmode stops the translation");

# Reading a file without CRs through :crlf changes nothing.
spew("one\ntwo\n");
open($in, "<:crlf", $f) or die;
is(join("|", map { show($_) } <$in>), 'one\n|two\n', "plain LF lines pass");
close($in);

unlink($f);
rmdir($dir);
