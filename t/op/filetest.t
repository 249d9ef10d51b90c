# requires: filesys
# The file tests: types, sizes, permissions, stacking, -T/-B, -t.
require "./t/lib/test.tqk";
plan(26);

my $dir = "t/op/tmp-filetest-$$";
mkdir($dir) or die "mkdir $dir: $!";
sub mkfile { open(my $fh, ">", $_[0]) or die "open $_[0]: $!"; print $fh $_[1]; close($fh); }
my $f = "$dir/plain";
mkfile($f, "some text\n");
mkfile("$dir/empty", "");
symlink("plain", "$dir/link");

# [test result, expected, name]: undef for a missing file.
my $u;
my @cases = (
    [-e $f, 1, "-e on a file"],
    [-f $f, 1, "-f on a file"],
    [-d $f, "", "-d on a file"],
    [-d $dir, 1, "-d on a directory"],
    [-s $f, 10, "-s gives the size"],
    [-s "$dir/empty", 0, "-s of an empty file is 0"],
    [-z "$dir/empty", 1, "-z of an empty file"],
    [-e "$dir/missing", $u, "-e of a missing file is undef"],
    [-s "$dir/missing", $u, "-s of a missing file is undef"],
    [-l "$dir/link", 1, "-l on a symbolic link"],
    [-l $f, "", "-l on a plain file"],
    [-f "$dir/link", 1, "-f follows the link"],
    [-O $f, 1, "-O: owned by the real user"],
    [-p $f, "", "-p on a plain file"],
);
for my $c (@cases) { is($c->[0], $c->[1], $c->[2]); }

ok(-M $f < 0.01 && -M $f > -1, "-M of a new file is a small age");

# Permissions as the owner: the owner bits decide even when others may.
chmod(0044, $f);
if ($> == 0) {
    ok(-r $f, "root may read any file");
    ok(!-x $f, "root may not execute a file without execute bits");
} else {
    ok(!-r $f, "the owner without the owner read bit is refused");
    ok(!-x $f, "no execute bit");
}
chmod(0700, $f);
ok(-r $f && -w $f && -x $f, "-r -w -x with mode 0700");

# Stacked tests: the inner test stats, the outer answers from the cache.
ok(-f -w -x $f, "-f -w -x");
chmod(0600, $f);
is(-f -x $f, "", "a false inner test is the stacked result");
is(-d -e $f, "", "-d -e on a file");

# -T and -B on crafted files.
mkfile("$dir/bin", "abc\0def");
mkfile("$dir/hi", "\x80" x 100 . "a" x 300);
ok(-B "$dir/bin" && !-T "$dir/bin", "a NUL byte makes a file binary");
ok(-T "$dir/hi", "a third odd bytes is still text");
ok(-T "$dir/empty" && -B "$dir/empty", "an empty file is both text and binary");
ok(!-T $dir, "a directory is not text");
is(-t "zz-no-such-handle", $u, "-t with a name that is no handle");

unlink("$dir/link", $f, "$dir/empty", "$dir/bin", "$dir/hi");
rmdir($dir);
