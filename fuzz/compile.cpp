/* The compiler: each input is a program text, compiled in a compilation
 * unit of its own and thrown away without running (BEGIN blocks and `use`
 * are freed unrun, see TQ_compile_only).  Warnings are swallowed.
 *
 * Since no `use` runs, a program's pragmas would never take effect: an
 * input that names `use strict`, `use warnings`, `use feature` or
 * `use utf8` anywhere is compiled under that pragma from its first line
 * (the string eval of a sub declared under it), so that strict's errors,
 * the feature keywords and source in UTF-8 are reached too.
 *
 * A program only compiled still defines its named subs, and the compiler
 * calls some subs as it goes: a property a sub In... or Is... defines, a
 * package's attribute handlers (both found through UNIVERSAL::can, which
 * answers nothing while an input compiles), and the library's own subs,
 * which an input may redefine.  So that no input runs code of an earlier
 * one, and each replays alone as it ran, what an input added to the
 * symbol tables (names, packages) is deleted after it and the subs it
 * redefined are put back.  The target's own subs are held from C, and
 * the ones they call are lexical, so an input that redefines one of
 * their names changes nothing the target runs.
 *
 * And whatever still runs: once the target's program has been compiled,
 * the op functions of the built-ins that change the system or the process
 * (files, processes, signals, sockets, shared memory, exit, loading
 * files) are replaced by one that dies, in the op table that ops copy
 * theirs from when they are made.  So every such op an input makes, in
 * any spelling (`CORE::unlink` as well as `unlink`), is compiled through
 * its own check and refuses to run, while the library loaded before
 * keeps its own.
 *
 * Built with TQ_FUZZ_QUOTED this is the quoted target: the input's first
 * byte picks a quoting construct (here-documents of every kind, a qq
 * string, a pattern, a substitution's replacement, a POD block) and the
 * rest is its body, so that the mutations work on what the lexer scans
 * inside quotes (escapes, interpolated expressions, terminators) rather
 * than on the program around it. */
#include "harness.h"

#include "tarq/tarq.h"

#include <stdlib.h>
#include <string.h>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
my @pragmas = ('use strict;', 'use warnings;', 'use feature qw(switch say state unicode_strings);', 'use utf8;');
for my $set (0 .. 2**@pragmas - 1) {
    my $use = join ' ', map { $set & 1 << $_ ? $pragmas[$_] : () } 0 .. $#pragmas;
    eval "sub FUZZ::compile$set { local *UNIVERSAL::can = sub { return }; $use eval \$_[0] } 1" or die $@;
}
# The modules the compiler loads as it needs them are loaded now: while an
# input compiles, a load would only compile them (and the names they
# define would go with the input).
"\x{100}" =~ /\p{Lu}/;
eval "require $_; 1" for qw(attributes charnames Carp File::Glob Errno Vuz::Odez::EvuzaDuvudev);
# What the symbol tables hold now: for each package (by address) its
# names, and the sub of each glob that has one.
my (%names, %code, $know, $forget);
my $glob_of = sub { my $g = \$_[0]->{$_[1]}; return ref $g eq 'GLOB' ? $g : undef };
$know = sub {
    my ($table) = @_;
    return if $names{0 + $table};
    $names{0 + $table} = {map { $_ => 1 } keys %$table};
    for my $name (keys %$table) {
        my $glob = $glob_of->($table, $name) or next;
        $code{0 + $glob} = [$glob, *{$glob}{CODE}] if defined *{$glob}{CODE};
        if ($name =~ /::\z/ and my $package = *{$glob}{HASH}) { $know->($package) }
    }
};
$forget = sub {
    my ($table) = @_;
    my $had = $names{0 + $table};
    for my $name (keys %$table) {
        if (!$had->{$name}) { delete $table->{$name}; next }
        next unless $name =~ /::\z/;
        my $glob = $glob_of->($table, $name) or next;
        my $package = *{$glob}{HASH};
        $forget->($package) if $package && $names{0 + $package} && $package != $table;
    }
};
my $restore = sub {
    for (values %code) {
        my ($glob, $sub) = @$_;
        no warnings;
        *$glob = $sub unless (*{$glob}{CODE} // 0) == $sub;
    }
};
sub FUZZ::tidy {
    $forget->(\%main::);
    $restore->();
}
$know->(\%main::);
)TQ";

/* The op functions of the built-ins an input's code may not run. */
static const int S_refused[] = {
    OP_SYSTEM, OP_EXEC, OP_FORK, OP_WAIT, OP_WAITPID, OP_KILL, OP_EXIT, OP_DUMP, OP_ALARM, OP_SLEEP,
    OP_SSELECT, OP_BACKTICK, OP_SYSCALL, OP_SETPGRP, OP_SETPRIORITY, OP_UMASK, OP_CHDIR, OP_CHROOT,
    OP_OPEN, OP_SYSOPEN, OP_PIPE_OP, OP_DBMOPEN, OP_IOCTL, OP_FCNTL, OP_FLOCK, OP_UNLINK, OP_RMDIR,
    OP_RENAME, OP_LINK, OP_SYMLINK, OP_MKDIR, OP_CHMOD, OP_CHOWN, OP_UTIME, OP_TRUNCATE, OP_SOCKET,
    OP_SOCKPAIR, OP_BIND, OP_CONNECT, OP_LISTEN, OP_ACCEPT, OP_SEND, OP_SHUTDOWN, OP_SSOCKOPT,
    OP_MSGGET, OP_MSGCTL, OP_MSGSND, OP_MSGRCV, OP_SEMGET, OP_SEMCTL, OP_SEMOP, OP_SHMGET, OP_SHMCTL,
    OP_SHMREAD, OP_SHMWRITE, OP_REQUIRE, OP_DOFILE,
};

static OP *S_pp_refused(OP *op)
{
    Tarq_croak("%s: not while fuzzing\n", OP_NAME(TQ_op));
    return nullptr;
}

static const char *const S_names[] = {"use strict", "use warnings", "use feature", "use utf8"};
static void *S_compile[1u << (sizeof S_names / sizeof *S_names)];
static void *S_tidy;

#ifdef TQ_FUZZ_QUOTED
/* The text before and after the body, for each construct. */
static const char *const S_wraps[][2] = {
    {"print <<\"EOT\";\n", "\nEOT\n"},
    {"print <<~EOT;\n", "\n  EOT\n"},
    {"print <<EOT . <<'TWO' . lc <<\"\";\n", "\nEOT\nraw $x @y\nTWO\nlast\n\n"},
    {"print lc(<<`CMD`), f(<<E);\n", "\nCMD\nsecond\nE\n"},
    {"s/x/<<E/e;\n", "\nE\n"},
    {"my $s = qq{", "};\n"},
    {"my $s = \"", "\";\n"},
    {"my $r = qr{", "}x;\n"},
    {"/", "/;\n"},
    {"s{a}{", "}ge;\n"},
    {"tr/", "/x/;\n"},
    {"=pod\n\n", "\n\n=cut\nprint 1;\n"},
};
#endif

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tq_fuzz_start(S_program);
    for (unsigned set = 0; set < sizeof S_compile / sizeof *S_compile; set++) {
        char sub[32];
        snprintf(sub, sizeof sub, "FUZZ::compile%u", set);
        S_compile[set] = tq_fuzz_hold(sub);
    }
    S_tidy = tq_fuzz_hold("FUZZ::tidy");
    for (const int type : S_refused)
        TQ_ppaddr[type] = S_pp_refused;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > TQ_FUZZ_MAX_INPUT)
        return 0;
#ifdef TQ_FUZZ_QUOTED
    if (size == 0)
        return 0;
    const char *const *const wrap = S_wraps[data[0] % (sizeof S_wraps / sizeof *S_wraps)];
    const size_t before = strlen(wrap[0]), after = strlen(wrap[1]);
    uint8_t *const text = (uint8_t *)malloc(before + size - 1 + after);
    memcpy(text, wrap[0], before);
    memcpy(text + before, data + 1, size - 1);
    memcpy(text + before + size - 1, wrap[1], after);
    data = text;
    size = before + size - 1 + after;
#endif
    unsigned set = 0;
    for (unsigned i = 0; i < sizeof S_names / sizeof *S_names; i++)
        if (memmem(data, size, S_names[i], strlen(S_names[i])))
            set |= 1u << i;
    /* (the sub's body runs; only the eval's program does not) */
    TQ_compile_only = true;
    tq_fuzz_call_held(S_compile[set], data, size);
    TQ_compile_only = false;
    tq_fuzz_call_held(S_tidy, data, 0);
#ifdef TQ_FUZZ_QUOTED
    free(text);
#endif
    return 0;
}
