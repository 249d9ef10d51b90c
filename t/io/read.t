# requires: io
# read, sysread and syswrite: offsets, padding, counts, UTF-8 handles and
# the errors of bad lengths and offsets.
require "./t/lib/test.tqk";
plan(21);

my $dir = "t/io/tmp-read-$$";
system("mkdir", "-p", $dir);
my $f = "$dir/data";

open(OUT, ">", $f);
print OUT "abcdefghijklmnop";
close(OUT);

open(IN, "<", $f);
my $buf = "xyzzy";
is(read(IN, $buf, 10, 20), 10, "read returns the count");
is(join(",", unpack("C*", $buf)),
   "120,121,122,122,121,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,97,98,99,100,101,102,103,104,105,106",
   "a gap past the end of the buffer is filled with NULs");
$buf = "0123456789";
is(read(IN, $buf, 3, -2), 3, "negative offset counts from the end");
is($buf, "01234567klm", "data placed at the offset, the rest cut");
my $r = eval { read(IN, $buf, 2, -100); 1 };
is($@, "Offset outside string at t/io/read.t line 24.\n", "offset before the start dies");
$r = eval { read(IN, $buf, -1); 1 };
ok(!$r, "negative length dies");
is(read(IN, $buf, 100), 3, "short read at the end");
is(read(IN, $buf, 10), 0, "0 at end of file");
close(IN);

open(OUT, ">", $f);
is(syswrite(OUT, "abcdef", 10, 2), 4, "syswrite cuts the length to what is left after the offset");
is(syswrite(OUT, "xyz", 1, -1), 1, "negative offset");
is(syswrite(OUT, "!"), 1, "length defaults to the data's");
close(OUT);
open(IN, "<", $f);
sysread(IN, $buf, 100);
is($buf, "cdefz!", "what syswrite wrote");
close(IN);
$r = eval { syswrite(STDOUT, "\x{263a}"); 1 };
is($@, "Wide character in syswrite at t/io/read.t line 41.\n", "a wide character cannot go to a byte handle");

# UTF-8 handles count characters.
open(OUT, ">:utf8", $f);
print OUT "\x{e9}t\x{e9}\x{20ac}Z";
close(OUT);
open(IN, "<:utf8", $f);
is(sysread(IN, $buf, 4), 4, "sysread counts characters on a UTF-8 handle");
is($buf, "\x{e9}t\x{e9}\x{20ac}", "and reads whole characters");
is(read(IN, $buf, 5, 1), 1, "read at end gives what is left");
is($buf, "\x{e9}Z", "appended at the character offset");
close(IN);
open(IN, "<", $f);
is(read(IN, $buf, 2), 2, "a byte handle counts bytes");
close(IN);

# A count that ends inside a character reads the rest of it (into a
# buffer that grows on the way).
my $chars = "ab\x{263a}cd\x{10000}e\x{e9}";
my $bytes = $chars;
utf8::encode($bytes);
my @got;
for my $n (1 .. length $chars) {
    open(my $in, "<:utf8", \$bytes) or die;
    read($in, my $part, $n);
    push @got, $part eq substr($chars, 0, $n) ? 1 : 0;
}
is("@got", join(' ', (1) x length $chars), "read of 1 to 8 characters over a UTF-8 handle");

# Offsets at the 64-bit edges: a negative one past the start dies, even
# the most negative integer (whose negation does not exist), for a byte or
# a character buffer; a too big one for syswrite dies too.
my $min = -9223372036854775807 - 1;
open(IN, "<", $f) or die;
open(UIN, "<:utf8", $f) or die;
my @bad;
for my $case (["read", sub { read(IN, my $b = "abc", 1, $_[0]) }],
              ["sysread", sub { sysread(IN, my $b = "abc", 1, $_[0]) }],
              ["read into characters", sub { read(UIN, my $b = "\x{263a}bc", 1, $_[0]) }],
              ["syswrite", sub { syswrite(STDOUT, "abc", 1, $_[0]) }]) {
    for my $off ($min, -9223372036854775807, -2**63, -4, ($case->[0] eq "syswrite" ? (9223372036854775807, 4) : ())) {
        my $died = eval { $case->[1]->($off); 1 } ? "lived" : $@ =~ /^Offset outside string/ ? "" : "died: $@";
        push @bad, "$case->[0] $off: $died" if $died ne "";
    }
}
close(IN);
close(UIN);
is(join("; ", @bad), "", "offsets outside the buffer die with the offset message");

# A read from a handle open only for output fails, and what is printed
# afterwards still reaches the file.
{
    no warnings;
    open(my $out, ">", $f) or die;
    my $r = read($out, my $b, 1);
    print $out "kept\n";
    close($out);
    open(my $in, "<", $f) or die;
    is((defined $r ? "read $r" : "undef") . " " . join("", <$in>), "undef kept\n", "output after a failed read is written");
}

system("rm", "-rf", $dir);
