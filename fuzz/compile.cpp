/* The compiler: each input is a program text, compiled in a compilation
 * unit of its own and thrown away without running (BEGIN blocks and `use`
 * are freed unrun, see TQ_compile_only).  Warnings are swallowed.
 *
 * Since no `use` runs, a program's pragmas would never take effect: an
 * input that names `use strict`, `use warnings`, `use feature` or
 * `use utf8` anywhere is compiled under that pragma from its first line
 * (the string eval of a sub declared under it), so that strict's errors,
 * the feature keywords and source in UTF-8 are reached too. */
#include "harness.h"

#include "tarq/tarq.h"

#include <string.h>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
my @pragmas = ('use strict;', 'use warnings;', 'use feature qw(switch say state unicode_strings);', 'use utf8;');
for my $set (0 .. 2**@pragmas - 1) {
    my $use = join ' ', map { $set & 1 << $_ ? $pragmas[$_] : () } 0 .. $#pragmas;
    eval "sub FUZZ::compile$set { $use eval \$_[0] } 1" or die $@;
}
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
    return 0;
}
