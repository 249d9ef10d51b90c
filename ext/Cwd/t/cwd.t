# requires: programs modules io loops filesys patterns
# Cwd: the current directory and the canonical form of paths, with
# symbolic links followed (chains up to 21 links, loops refused).
require "./t/lib/test.tqk";
use Cwd qw(getcwd cwd fastcwd abs_path realpath);
use Errno qw(ELOOP);

my $dir = "/tmp/tq_cwd_$$";
mkdir $dir or die "mkdir $dir: $!";
mkdir "$dir/sub" or die;
symlink("sub", "$dir/rel") or die "symlink: $!";
symlink("$dir/sub", "$dir/abs") or die;
symlink("loop2", "$dir/loop1") or die;
symlink("loop1", "$dir/loop2") or die;
# link0 -> sub; linkN -> link(N-1)
symlink("sub", "$dir/link0") or die;
symlink("link" . ($_ - 1), "$dir/link$_") or die for 1 .. 21;

my @cases = (
    ['/', '/', 'the root'],
    ['/..', '/', 'the root and ..'],
    ["$dir//sub/./", "$dir/sub", 'doubled slashes, . and a trailing slash'],
    ["$dir/sub/..", $dir, '.. removes a component'],
    ["$dir/rel", "$dir/sub", 'a link to a relative target'],
    ["$dir/abs/../rel", "$dir/sub", 'a link to an absolute target, then more'],
    ["$dir/missing", "$dir/missing", 'a last component that does not exist'],
    ["$dir/link20", "$dir/sub", 'a chain of 21 links'],
);
plan(@cases + 8);
is(abs_path($_->[0]), $_->[1], $_->[2]) for @cases;

ok(!defined abs_path("$dir/missing/more"), 'a missing component before the last gives undef');
$! = 0;
ok(!defined abs_path("$dir/link21") && $! == ELOOP, 'a chain of 22 links gives ELOOP');
$! = 0;
ok(!defined abs_path("$dir/loop1") && $! == ELOOP, 'a loop of links gives ELOOP');

chdir "$dir/sub" or die;
is(getcwd(), "$dir/sub", 'getcwd after chdir');
is(cwd() . fastcwd(), "$dir/sub$dir/sub", 'cwd and fastcwd agree');
is(abs_path("../rel"), "$dir/sub", 'a relative path resolves against the current directory');
is(abs_path(), "$dir/sub", 'and no argument means the current directory');
ok(!eval { Cwd::fastcwd(1); 1 } && $@ =~ /^Usage: Cwd::fastcwd\(\)/, 'fastcwd takes no arguments');
chdir "/";

unlink map { "$dir/$_" } qw(rel abs loop1 loop2), map { "link$_" } 0 .. 21;
rmdir "$dir/sub";
rmdir $dir;
