# requires: modules io programs
# autodie and Fatal: built-ins that die when they fail, in the lexical
# scope asked for (and no further), the exception's fields and text,
# handles (lexical, bare, in memory) still opened as usual, failures that
# are not false results (unlink of several files, read, fork, system),
# no autodie, and Fatal for a whole package.
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);
my $line;
sub plain_open { return open(my $fh, '<', "$dir/missing") ? 'opened' : 'false' }

{
    use autodie;
    ok(!eval { open(my $fh, '<', "$dir/missing"); 1 } ? 1 : 0, 'a failed open dies');
    $line = __LINE__ - 1;
    my $e = $@;
    ok(ref $e && $e->isa('autodie::exception') ? 1 : 0, 'with an autodie::exception');
    is("$e", "Can't open '$dir/missing' for reading: 'No such file or directory' at $0 line $line\n", 'which reads as the message');
    is(join('|', $e->function, $e->errno, $e->line, $e->file, $e->package, scalar(@{ $e->args })),
       "CORE::open|No such file or directory|$line|$0|main|3", 'its fields');
    is(join('', map { $e->matches($_) } qw(open CORE::open :io :file :filesys close)), '111100', 'matches names and tags');
    my @texts = (
        [sub { open(FH, ">>$dir/no/such") }, "Can't open '$dir/no/such' for appending: 'No such file or directory'"],
        [sub { mkdir("$dir/a/b", 0750) }, "Can't mkdir('$dir/a/b', 0750): No such file or directory"],
        [sub { chdir("$dir/nowhere") }, "Can't chdir('$dir/nowhere'): No such file or directory"],
        [sub { rename("$dir/x", "$dir/y") }, "Can't rename('$dir/x', '$dir/y'): No such file or directory"],
    );
    for my $t (@texts) {
        my ($code, $want) = @$t;
        ok(!eval { $code->(); 1 } && index("$@", "$want at ") == 0 ? 1 : 0, "message: $want") or diag("got: $@");
    }

    open(my $out, '>', "$dir/f");
    print $out "abcdef\n";
    close($out);
    open(IN, '<', "$dir/f");
    my $n = read(IN, my $buf, 3);
    is("$n $buf", '3 abc', 'what succeeds works as usual: a bare handle, read into a buffer');
    close(IN);
    ok(!eval { close(IN); 1 } && $@ =~ /^Can't close\('IN'\): Bad file descriptor at / ? 1 : 0, 'closing it twice dies');
    my $mem = "in memory\n";
    open(my $m, '<', \$mem);
    is(scalar(<$m>), "in memory\n", 'an in-memory file');
    $_ = "$dir/f";
    ok(eval { unlink; 1 } && !-e "$dir/f" ? 1 : 0, 'unlink of $_');
    open(my $g, '>', "$dir/g");
    close($g);
    ok(!eval { unlink("$dir/g", "$dir/missing"); 1 } && !-e "$dir/g" ? 1 : 0, 'unlink doing fewer files than named dies, after doing what it can');
    my $pid = fork;
    exit 0 if $pid == 0;
    waitpid($pid, 0);
    ok($pid > 0 ? 1 : 0, 'fork: the child (0) is no failure');
    is(plain_open(), 'false', 'a sub written outside the scope keeps plain results');
    {
        no autodie;
        is(open(my $fh, '<', "$dir/missing") ? 'opened' : 'false', 'false', 'no autodie turns it off');
        no autodie qw(open);
    }
    ok(!eval { opendir(my $d, "$dir/missing"); 1 } ? 1 : 0, 'and the outer scope has it again');
}
is(open(my $fh, '<', "$dir/missing") ? 'opened' : 'false', 'false', 'after the block: plain results');
{
    use autodie qw(system);
    ok(eval { system($^X, '-e', 'exit 0'); 1 } ? 1 : 0, 'system that succeeds');
    ok(!eval { system($^X, '-e', 'exit 3'); 1 } && $@ =~ /^"\Q$^X\E -e exit 3" unexpectedly returned exit value 3 at / ? 1 : 0,
       'system returning a status dies with it');
    ok(eval { open(my $x, '<', "$dir/missing") or 1 } ? 1 : 0, 'only what was asked for');
}
ok(!eval q{use autodie qw(:nonesuch); 1} && $@ =~ /^Unknown tag ':nonesuch'/ ? 1 : 0, 'an unknown tag dies');

package WithFatal;
use Fatal qw(chdir);
sub go { chdir($_[0]) }
package main;
ok(!eval { WithFatal::go("$dir/nowhere"); 1 } && $@ =~ /^Can't chdir\('\Q$dir\E\/nowhere'\): / ? 1 : 0,
   'Fatal: the whole package, in any scope');
done_testing();
