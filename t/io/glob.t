# requires: io
# File-name expansion: wildcards, braces, names without wildcards,
# unmatched patterns, scalar-context iteration.  The expansion never
# runs a shell: metacharacters in a pattern are only pattern text.
require "./t/lib/test.tqk";
plan(9);

my $dir = "t/io/tmp-glob-$$";
system("mkdir", "-p", $dir);
sub touch { open(TOUCH, ">", "$dir/$_[0]"); close(TOUCH); }
touch("a.c");
touch("b.c");
touch("c.h");

is(join(" ", glob("$dir/*.c")), "$dir/a.c $dir/b.c", "a wildcard, sorted");
is(join(" ", <$dir/*.c $dir/*.h>), "$dir/a.c $dir/b.c $dir/c.h", "several words");
is(join(" ", glob("$dir/{c,a}.?")), "$dir/c.h $dir/a.c", "braces keep their order");
is(join(" ", glob("$dir/x{1,2}")), "$dir/x1 $dir/x2", "names without wildcards stand even when missing");
is(join(" ", glob("$dir/*.none")), "", "an unmatched wildcard gives nothing");

my $first = glob("$dir/*.c");
is($first, "$dir/a.c", "scalar context: the first name");

# A pattern that would run a command in a shell only names files.
my @none = glob("$dir/`touch $dir/pwned`");
open(CHECK, "<", "$dir/pwned");
ok(!defined(fileno(CHECK)), "backquotes in a pattern run nothing");
my @words = glob("$dir/\$(touch x)");
is(join("|", @words) . (-e "x" ? " ran" : ""), "$dir/\$(touch|x)", "neither does \$( ): its words are only names");

# The default expansion is installed under a name of its own: a program
# that globs under -w is not told that name is used only once.
my $warned = `$^X -we 'my \@g = glob("*.none"); my \@h = <*.none>' 2>&1`;
is($warned, "", "glob under -w: no warning about the expansion's name");

system("rm", "-rf", $dir);
