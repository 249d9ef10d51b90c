# requires: filesys
# The file-system operators: counts, results and errors.
require "./t/lib/test.tqk";
plan(22);

my $dir = "t/io/tmp-fs-$$";
ok(mkdir("$dir///"), "mkdir with trailing slashes");
ok(-d $dir, "made the directory of the trimmed name");
ok(!mkdir($dir), "mkdir of an existing directory fails");
is($! + 0, 17, "with EEXIST");
sub mkfile { open(my $fh, ">", $_[0]) or die "open $_[0]: $!"; print $fh "x"; close($fh); }
mkfile("$dir/a");
mkfile("$dir/b");

is(chmod(0640, "$dir/a", "$dir/none", "$dir/b"), 2, "chmod counts the files it changed");
is((stat("$dir/a"))[2] & 07777, 0640, "chmod set the mode");
is(chmod(0640), 0, "chmod with only a mode");
is(chown($<, $(), 0, "chown with only the ids");
is(chown(-1, -1, "$dir/a"), 1, "chown -1 -1 leaves the ids");

is(utime(1234, 5678, "$dir/a", "$dir/b"), 2, "utime on two files");
is(join(",", (stat("$dir/a"))[8, 9]), "1234,5678", "utime set both times");
my ($ua, $um);
utime($ua, $um, "$dir/a");
is((stat("$dir/a"))[9], 0, "undefined variables give the epoch");
my $long = "t" x 3000;
symlink($long, "$dir/long");
is(readlink("$dir/long"), $long, "readlink gives a long target whole");
unlink("$dir/long");

ok(rename("$dir/b", "$dir/c"), "rename");
ok(!-e "$dir/b" && -e "$dir/c", "the file moved");
ok(!rename("$dir/none", "$dir/d"), "rename of a missing file fails");
ok(link("$dir/a", "$dir/h"), "link");
is((stat("$dir/a"))[3], 2, "two links");
ok(symlink("a", "$dir/s"), "symlink");
is(readlink("$dir/s"), "a", "readlink gives the target");
ok(!defined(readlink("$dir/a")), "readlink of a plain file is undef");

is(unlink("$dir/a", "$dir/c", "$dir/h", "$dir/s", "$dir/none"), 4, "unlink counts the names removed");
rmdir($dir);
