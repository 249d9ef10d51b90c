# requires: filesys
# stat and lstat, the stat cache and the handle _.
require "./t/lib/test.tqk";
plan(24);

my $dir = "t/op/tmp-stat-$$";
mkdir($dir) or die "mkdir $dir: $!";
my $f = "$dir/file";
open(my $fh, ">", $f) or die "open: $!";
print $fh "0123456789";
close($fh);
utime(1000000, 2000000, $f);

my @s = stat($f);
is(scalar(@s), 13, "stat gives 13 values");
is($s[7], 10, "size");
is($s[2] & 0170000, 0100000, "mode has the regular-file type");
is($s[3], 1, "one link");
is($s[4], $<, "owner is this user");
is($s[8], 1000000, "access time");
is($s[9], 2000000, "modification time");
ok($s[11] > 0, "block size");

my @l = lstat($f);
is(join(",", @l), join(",", @s), "lstat of a plain file equals its stat");

# _ answers from the cache without a system call.
stat($f);
unlink($f);
ok(-e _, "-e _ still true after the file is gone");
is(scalar(@{[stat(_)]}), 13, "stat _ returns the cached values");
is((stat(_))[7], 10, "cached size");
ok(!-e $f, "the file is gone");
is(scalar(@{[stat(_)]}), 0, "stat _ after a failed stat is the empty list");

# Scalar context: true or the empty string, never a count.
mkdir("$dir/d");
my $t = stat("$dir/d");
is($t, 1, "scalar stat of an existing name is true");
my $n = stat("$dir/none");
is($n, "", "scalar stat of a missing name is the empty string");

# lstat of _ needs an lstat before it.
stat("$dir/d");
ok(!eval { lstat(_); 1 }, "lstat _ after a stat dies");
is($@, "The stat preceding lstat() wasn't an lstat at $0 line " . (__LINE__ - 1) . ".\n", "its message");
symlink("d", "$dir/link");
my @ls = lstat("$dir/link");
ok(-l _, "-l _ after an lstat of a link");
is(scalar(@{[lstat(_)]}), 13, "lstat _ after an lstat reuses the cache");
ok(!eval { stat("$dir/d"); -l _; 1 }, "-l _ after a stat dies");
is($@, "The stat preceding -l _ wasn't an lstat at $0 line " . (__LINE__ - 1) . ".\n", "its message");

# A handle: stat of an open handle, lstat of a bareword handle warns.
open(H, "<", $0) or die "open $0: $!";
my @w;
local $SIG{__WARN__} = sub { push @w, $_[0] };
use warnings;
my @hs = lstat(H);
is($w[0], "lstat() on filehandle H at $0 line " . (__LINE__ - 1) . ".\n", "lstat of a bareword handle warns with its name");
is($hs[7], (stat($0))[7], "and gives the status of the open file");
close(H);

unlink("$dir/link");
rmdir("$dir/d");
rmdir($dir);
