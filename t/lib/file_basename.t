# requires: modules
# File::Basename: fileparse with suffix patterns, basename and dirname
# with the shell commands' rules for trailing slashes, the root and
# suffixes that are the whole name.
require "./t/lib/test.tqk";
use File::Basename;

my @parse = (
    # path, suffixes, name, dir, suffix
    ['/usr/lib/libc.so.6', [qr/\.so.*/], 'libc', '/usr/lib/', '.so.6'],
    ['c.tar.gz', ['\.gz', '\.tar'], 'c', './', '.tar.gz'],
    ['a/b/', [], '', 'a/b/', ''],
    ['/', [], '', '/', ''],
    ['name', ['\.x'], 'name', './', ''],
    ["dir/new\nline", [], "new\nline", 'dir/', ''],
);
for my $c (@parse) {
    my ($path, $suf, @want) = @$c;
    (my $label = $path) =~ s/\n/\\n/g;
    is(join('|', fileparse($path, @$suf)), join('|', @want), "fileparse $label");
}
is(scalar(fileparse('/a/b.c', '\.c')), 'b', 'fileparse in scalar context gives the name');

my @names = (
    # path, suffixes, basename, dirname
    ['/usr/local/bin/prog', [], 'prog', '/usr/local/bin'],
    ['/usr/local/bin/', [], 'bin', '/usr/local'],
    ['/usr//', [], 'usr', '/'],
    ['prog.pl', ['.pl'], 'prog', '.'],
    ['.pl', ['.pl'], '.pl', '.'],
    ['a.b.c', ['.c', '.b'], 'a', '.'],
    ['x.*', ['.*'], 'x', '.'],
    ['/', [], '/', '/'],
    ['dir/', [], 'dir', '.'],
    ['//x', [], 'x', '/'],
);
for my $c (@names) {
    my ($path, $suf, $base, $dir) = @$c;
    is(basename($path, @$suf) . ' ' . dirname($path), "$base $dir", "basename and dirname of '$path'");
}
is(fileparse_set_fstype(), 'Unix', 'the file system type is Unix');
ok(!eval { fileparse(undef); 1 } && $@ =~ /need a valid pathname/ ? 1 : 0, 'an undefined path dies');
done_testing();
