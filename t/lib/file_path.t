# requires: modules io
# File::Path: make_path and mkpath make what is missing, remove_tree and
# rmtree remove depth first without following symbolic links, errors die,
# warn or are collected.
require "./t/lib/test.tqk";
use File::Path qw(make_path remove_tree mkpath rmtree);

my $top = "t/lib/tmp-file-path-$$";
mkdir $top or die "$top: $!";
my @made = make_path("$top/a/b/c", "$top/x", { mode => 0750 });
is(join(' ', map { substr($_, length $top) } @made), '/a /a/b /a/b/c /x', 'make_path gives the folders it made, parents first');
ok(substr($made[0], 0, length $top) eq $top && -d "$top/a/b/c" && ((stat "$top/a/b")[2] & 0777) == (0750 & ~umask) ? 1 : 0, 'with the mode');
is(scalar(make_path("$top/a/b/c")), 0, 'nothing made the second time');
mkpath(["$top/old/style"], 0, 0700);
ok(-d "$top/old/style", 'mkpath with the older arguments');
open(my $f, '>', "$top/a/b/file") or die;
close $f;
mkdir "$top/outside";
open($f, '>', "$top/outside/keep") or die;
close $f;
symlink("../outside", "$top/a/link") or die;
my $n = remove_tree("$top/a", { result => \my $gone });
is($n . ' ' . join(' ', map { substr($_, length $top) } @$gone), '5 /a/b/c /a/b/file /a/b /a/link /a', 'remove_tree: depth first, counted, in the result list');
ok(-e "$top/outside/keep", 'a symbolic link is removed, not followed');
remove_tree("$top/old", { keep_root => 1 });
ok(-d "$top/old" && !-e "$top/old/style" ? 1 : 0, 'keep_root');
make_path('/proc/no/such', { error => \my $err });
ok(@$err == 1 && (keys %{ $err->[0] })[0] eq '/proc/no' ? 1 : 0, 'an error list instead of dying');
ok(!eval { make_path('/proc/no/such'); 1 } && $@ =~ m{^mkdir /proc/no: } ? 1 : 0, 'make_path dies without one');
rmtree($top);
ok(!-e $top, 'rmtree with one path');
done_testing();
