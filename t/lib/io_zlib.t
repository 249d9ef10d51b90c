# requires: modules io
# IO::Zlib: a gzip file written and read through the object and through
# a tied bare handle, lines, read and eof, appending, and failures.
require "./t/lib/test.tqk";
use IO::Zlib;
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);
my $fh = IO::Zlib->new("$dir/a.gz", 'wb9');
ok($fh && $fh->opened ? 1 : 0, 'opened for writing');
print $fh "one\n";
$fh->printf("%s\n", 'two');
$fh->close;
open(my $raw, '<', "$dir/a.gz") or die;
binmode $raw;
read($raw, my $magic, 2);
close $raw;
is(unpack('H4', $magic), '1f8b', 'the file is gzip');
my $in = IO::Zlib->new("$dir/a.gz", 'rb') or die;
is(join('|', <$in>), "one\n|two\n", 'lines read back');
ok($in->eof ? 1 : 0, 'then eof');
$in->close;
tie *OUT, 'IO::Zlib', "$dir/a.gz", 'ab';
print OUT "three\n";
close OUT;
untie *OUT;
tie *IN, 'IO::Zlib', "$dir/a.gz", 'rb';
my @all;
{
    local $/;
    @all = <IN>;
}
close IN;
untie *IN;
is(join('', @all), "one\ntwo\nthree\n", 'a tied handle; appending adds a member, read with the first');
my $z = IO::Zlib->new;
my $buf;
ok($z->open("$dir/a.gz", 'rb') && $z->read($buf, 5) == 5 && $buf eq "one\nt" && $z->getc eq 'w' ? 1 : 0, 'new then open; read and getc');
ok(!IO::Zlib->new("$dir/missing.gz", 'rb') && !IO::Zlib->new("$dir/x.gz", 'zz') ? 1 : 0, 'a missing file or a bad mode: undef');
done_testing();
