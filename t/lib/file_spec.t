# requires: modules
# File::Spec on Unix names: canonpath's tidying, joining, splitting,
# relative and absolute names, and the same through File::Spec::Functions.
require "./t/lib/test.tqk";
use File::Spec;
use File::Spec::Functions qw(:ALL);

my @canon = (
    ['a//b', 'a/b'], ['./a/./b/', 'a/b'], ['/../../x', '/x'], ['/..', '/'], ['/', '/'],
    ['./', '.'], ['x/.', 'x'], ['a/../b', 'a/../b'], ['///', '/'], ['', ''],
);
is(join('|', map { File::Spec->canonpath($_->[0]) } @canon), join('|', map { $_->[1] } @canon), 'canonpath');
my @calls = (
    [sub { File::Spec->catfile('a', 'b/', 'c.txt') }, 'a/b/c.txt'],
    [sub { File::Spec->catfile('/', 'etc', 'hosts') }, '/etc/hosts'],
    [sub { File::Spec->catfile('name') }, 'name'],
    [sub { File::Spec->catdir('', 'usr', 'lib') }, '/usr/lib'],
    [sub { join ',', File::Spec->splitpath('/a/b/c.txt') }, ',/a/b/,c.txt'],
    [sub { join ',', File::Spec->splitpath('a/..') }, ',a/..,'],
    [sub { join ',', File::Spec->splitpath('a/b', 1) }, ',a/b,'],
    [sub { join ',', File::Spec->splitdir('/a/b/') }, ',a,b,'],
    [sub { File::Spec->catpath('', 'dir', 'file') }, 'dir/file'],
    [sub { File::Spec->abs2rel('/a/b/c', '/a/x') }, '../b/c'],
    [sub { File::Spec->abs2rel('/a/b', '/') }, 'a/b'],
    [sub { File::Spec->abs2rel('/', '/a/b') }, '../..'],
    [sub { File::Spec->abs2rel('/a//b/', '/a/b') }, '.'],
    [sub { File::Spec->rel2abs('x/../y', '/base/') }, '/base/x/../y'],
    [sub { File::Spec->rel2abs('/abs/./p') }, '/abs/p'],
    [sub { join ',', File::Spec->no_upwards('.', '..', 'a', '.b', '...') }, 'a,.b,...'],
    [sub { (File::Spec->file_name_is_absolute('/x') ? 1 : 0) . (File::Spec->file_name_is_absolute('x/') ? 1 : 0) }, '10'],
    [sub { local $ENV{PATH} = '/bin::/usr/bin'; join ',', File::Spec->path }, '/bin,.,/usr/bin'],
    [sub { join ' ', File::Spec->curdir, File::Spec->updir, File::Spec->rootdir, File::Spec->devnull }, '. .. / /dev/null'],
    [sub { catfile(catdir('a', 'b'), 'c') . ' ' . abs2rel('/p/q', '/p') }, 'a/b/c q'],
);
my $n = 0;
for my $c (@calls) {
    $n++;
    is($c->[0]->(), $c->[1], "call $n gives $c->[1]");
}
require Cwd;
is(File::Spec->rel2abs('sub'), Cwd::getcwd() . '/sub', 'rel2abs from the current folder');
is(File::Spec->abs2rel(Cwd::getcwd() . '/t/lib'), 't/lib', 'abs2rel to the current folder');
{
    local $ENV{TMPDIR} = '/nonexistent-folder';
    is(tmpdir(), '/tmp', 'tmpdir passes over a missing $TMPDIR');
}
done_testing();
