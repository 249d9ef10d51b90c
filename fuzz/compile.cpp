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
 * redefined are put back.  The built-ins that change the system are
 * overridden for the inputs, as a guard for what still runs. */
#include "harness.h"

#include "tarq/tarq.h"

#include <string.h>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
BEGIN {
    for my $name (qw(system exec fork kill unlink rmdir rename link symlink mkdir chmod chown utime truncate
                     readpipe syscall open sysopen chdir chroot)) {
        no strict 'refs';
        *{"CORE::GLOBAL::$name"} = sub { die "$name: not while fuzzing\n" };
    }
}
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
my (%names, %code);
sub FUZZ::glob_of { my $g = \$_[0]->{$_[1]}; return ref $g eq 'GLOB' ? $g : undef }
sub FUZZ::know {
    my ($table) = @_;
    return if $names{0 + $table};
    $names{0 + $table} = {map { $_ => 1 } keys %$table};
    for my $name (keys %$table) {
        my $glob = FUZZ::glob_of($table, $name) or next;
        $code{0 + $glob} = [$glob, *{$glob}{CODE}] if defined *{$glob}{CODE};
        if ($name =~ /::\z/ and my $package = *{$glob}{HASH}) { FUZZ::know($package) }
    }
}
sub FUZZ::forget {
    my ($table) = @_;
    my $had = $names{0 + $table};
    for my $name (keys %$table) {
        if (!$had->{$name}) { delete $table->{$name}; next }
        next unless $name =~ /::\z/;
        my $glob = FUZZ::glob_of($table, $name) or next;
        my $package = *{$glob}{HASH};
        FUZZ::forget($package) if $package && $names{0 + $package} && $package != $table;
    }
}
sub FUZZ::restore {
    for (values %code) {
        my ($glob, $sub) = @$_;
        no warnings;
        *$glob = $sub unless (*{$glob}{CODE} // 0) == $sub;
    }
}
sub FUZZ::tidy {
    FUZZ::forget(\%main::);
    FUZZ::restore();
}
FUZZ::know(\%main::);
)TQ";

static const char *const S_names[] = {"use strict", "use warnings", "use feature", "use utf8"};

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tq_fuzz_start(S_program);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > TQ_FUZZ_MAX_INPUT)
        return 0;
    unsigned set = 0;
    for (unsigned i = 0; i < sizeof S_names / sizeof *S_names; i++)
        if (memmem(data, size, S_names[i], strlen(S_names[i])))
            set |= 1u << i;
    char sub[32];
    snprintf(sub, sizeof sub, "FUZZ::compile%u", set);
    /* (the sub's body runs; only the eval's program does not) */
    TQ_compile_only = true;
    tq_fuzz_call(sub, data, size);
    TQ_compile_only = false;
    tq_fuzz_call("FUZZ::tidy", data, 0);
    return 0;
}
