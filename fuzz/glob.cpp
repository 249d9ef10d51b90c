/* The glob pattern parser and matcher: the input's first byte picks the
 * flags (braces, quoting, case, marks, no-check and no-magic), the rest
 * is the pattern.  Patterns run in a small folder tree the target makes
 * at start-up; those that could leave it (a `/` or `~` that may begin a
 * word, an alternative or a quoted part: csh_glob splits the pattern into
 * words; two dots in a row once braces and quotes are taken away) are
 * skipped, so that the walk stays inside the tree.  Braces multiply:
 * c commas give up to 2**c alternatives, so patterns with more than 12
 * are skipped. */
#include "harness.h"

#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use File::Glob ();
my ($top, $home) = @ENV{qw(TQ_FUZZ_GLOB_TOP TQ_FUZZ_GLOB_HOME)};
# (the tree sits seven folders down and patterns have at most six
# slashes: `.?` matches `..`, and no pattern can climb out of the folder)
$top .= '/1/2/3/4/5/6/7';
{ my $p = ''; for (split m#/#, $top) { $p .= "$_/"; mkdir $p } }
chdir $top or die "$top: $!";
for my $d ('d', 'd/e', 'D', '{a,b}', 'sp ace') { mkdir $d }
for my $f ('a', 'ab', 'abc', 'B', '.hid', 'd/x', 'd/e/y.z', 'D/Q', '{a,b}/c', 'sp ace/t', '[x]', '*', 'a\\b') {
    open my $fh, '>', $f or next;
    close $fh;
}
chdir $home or die "$home: $!";
my @flags = map { File::Glob->can($_)->() }
    qw(GLOB_BRACE GLOB_NOCHECK GLOB_NOSORT GLOB_QUOTE GLOB_NOMAGIC GLOB_MARK GLOB_NOCASE GLOB_ALPHASORT);
sub FUZZ::one {
    my $in = $_[0];
    return unless length $in;
    my $bits = ord $in;
    my $pat = substr $in, 1;
    (my $plain = $pat) =~ tr/{},\\"'//d;
    return if $pat =~ m#(?:\A|[\s{},"'\\\0])[/~]# || $plain =~ /\.\./ || ($pat =~ tr#/##) > 6
        || ($pat =~ tr/,//) > 12;
    my $flags = 0;
    for my $i (0 .. $#flags) { $flags |= $flags[$i] if $bits & (1 << $i) }
    # (in the tree only while a pattern runs: the fuzzer reads its
    # inputs by names relative to where it started)
    chdir $top or die "$top: $!";
    eval {
        my @names = File::Glob::bsd_glob($pat, $flags);
        my @words = File::Glob::csh_glob($pat);
    };
    chdir $home or die "$home: $!";
}
)TQ";

// The folder tree the patterns walk, removed when the fuzzer exits.
static char S_top[4096];

static int S_remove(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

static void S_cleanup()
{
    if (chdir("/") == 0)
        nftw(S_top, S_remove, 16, FTW_DEPTH | FTW_PHYS);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = getenv("TMPDIR");
    snprintf(S_top, sizeof S_top, "%s/tq-fuzz-glob-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    static char home[4096];
    if (!mkdtemp(S_top) || !getcwd(home, sizeof home)) {
        perror("fuzz-glob: the folder tree");
        exit(1);
    }
    setenv("TQ_FUZZ_GLOB_TOP", S_top, 1);
    setenv("TQ_FUZZ_GLOB_HOME", home, 1);
    atexit(S_cleanup);
    tq_fuzz_start(S_program);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size <= 1024)
        tq_fuzz_call("FUZZ::one", data, size);
    return 0;
}
