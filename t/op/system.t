# requires: io
# system and backticks: exit codes and signals in $?, programs that do
# not exist, the direct run of simple commands and the shell for the rest.
require "./t/lib/test.tqk";
plan(20);

is(system("true"), 0, "a program that exits 0");
is(system("sh", "-c", "exit 3"), 768, "exit code 3 gives 768");
is($?, 768, "and sets \$?");
is(system("sh", "-c", 'kill -9 $$'), 9, "a child killed by signal 9 gives 9");
is(system("no-such-program-here"), -1, "a program that does not exist gives -1");
is($?, -1, "\$? is -1");
is($! + 0, 2, "errno ENOENT comes from the child");
is(system("   "), 65280, "a command of only white space runs nothing");

# Direct runs see their arguments unchanged; metacharacters go to the shell.
is(scalar(`echo a   b`), "a b\n", "a simple command is split at white space");
is(scalar(`echo 'a   b'`), "a   b\n", "quotes go through the shell");
is(scalar(`echo x; echo y`), "x\ny\n", "a semicolon goes through the shell");
is(scalar(`X=1 sh -c 'echo \$X'`), "1\n", "a leading assignment goes through the shell");
is(scalar(`sh -c 'echo err >&2' 2>&1`), "err\n", "a final 2>&1 joins standard error");

# The list form and the block form never use the shell.
open(SAVE, ">&STDOUT");
my $dir = "t/io/tmp-system-$$";
system("mkdir", "-p", $dir);
open(STDOUT, ">", "$dir/out");
system("echo", "a;b", '$HOME', "*");
system { "echo" } "ignored", "block form";
close(STDOUT);
open(STDOUT, ">&SAVE");
open(IN, "<", "$dir/out");
is(scalar(<IN>), "a;b \$HOME *\n", "the list form passes metacharacters as they are");
is(scalar(<IN>), "block form\n", "the block names the program");
close(IN);
system("rm", "-rf", $dir);

# Backticks by context.
my @lines = `printf 'a\\nb\\nc'`;
is(scalar(@lines), 3, "list context: one element per record");
is($lines[2], "c", "the last record without a newline");
`sh -c 'exit 2'`;
is($?, 512, "backticks set \$?");
my $none = `no-such-program-here`;
ok(!defined($none), "a command that cannot start gives undef");
is($?, -1, "and \$? -1");
