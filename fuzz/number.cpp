/* Number parsing and string-to-number conversion: the input is a string.
 * The parsers are called directly (classification, the decimal reader
 * over a NUL-terminated copy, the binary, octal and hexadecimal readers
 * with and without underscores and prefixes), then the language's
 * conversions run over it: numeric value, integer and unsigned value, the
 * numeric operators, hex, oct, the magic string increment, as bytes and
 * upgraded to UTF-8, and POSIX's strtod, strtol (in several bases) and
 * strtoul.  The bytes and the upgraded string are the same characters and
 * must give the same results, but for the unparsed lengths of the POSIX
 * calls, which count bytes (an input that does not aborts, so the fuzzer
 * keeps it like a crash). */
#include "harness.h"

#include "tarq/tarq.h"

#include <stdlib.h>
#include <string.h>

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use POSIX ();
sub FUZZ::one {
    my @v = ($_[0]);
    utf8::upgrade($v[1] = $_[0]);
    my @seen;
    for my $x (@v) {
        my @n = ($x + 0, $x * 1, int($x), -$x, abs($x), $x <=> 1, $x == 0, $x % 7, $x ** 1);
        { use integer; push @n, $x + 0; }
        my @h = (hex($x), oct($x), oct("0x$x"), oct("0b$x"), oct("0o$x"));
        my $s = sprintf "%d %u %s %g %x", $x, $x, $x + 0, $x, $x;
        my $inc = $x;
        $inc++;
        my $dec = $x;
        $dec--;
        my @c = (POSIX::strtod($x), POSIX::strtoul($x, 0), map { POSIX::strtol($x, $_) } 0, 2, 8, 10, 16, 36);
        @c = (scalar POSIX::strtod($x), scalar POSIX::strtoul($x, 0), map { scalar POSIX::strtol($x, $_) } 0, 2, 8, 10, 16, 36);
        push @seen, join "\0", map { defined($_) ? $_ : 'undef' } @n, @h, $s, $inc, $dec, @c;
    }
    if ($seen[0] ne $seen[1]) {
        print STDERR "number: the upgraded string differs\n";
        kill 'ABRT', $$;
    }
}
)TQ";

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    tq_fuzz_start(S_program);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const char *const s = (const char *)data;
    /* (the warnings of the conversions make temporaries: they go with
     * this input) */
    ENTER;
    SAVETMPS;
    UV uv;
    (void)Tarq_grok_number(s, size, &uv);
    const char *radix = s;
    (void)Tarq_grok_numeric_radix(&radix, s + size);
    char *const copy = (char *)malloc(size + 1);
    memcpy(copy, data, size);
    copy[size] = 0;
    NV nv;
    (void)Tarq_my_atof2(copy, &nv);
    (void)Tarq_my_atof(copy);
    free(copy);
    static const I32 scan_flags[] = {0, SCAN_ALLOW_UNDERSCORES, SCAN_NO_PREFIX | SCAN_SILENT_ILLEGAL_DIGIT,
                                     SCAN_ALLOW_UNDERSCORES | SCAN_SILENT_ILLEGAL_DIGIT};
    for (const I32 f : scan_flags) {
        STRLEN len = size;
        I32 flags = f;
        (void)Tarq_grok_hex(s, &len, &flags, &nv);
        len = size;
        flags = f;
        (void)Tarq_grok_oct(s, &len, &flags, &nv);
        len = size;
        flags = f;
        (void)Tarq_grok_bin(s, &len, &flags, &nv);
    }
    FREETMPS;
    LEAVE;
    tq_fuzz_call("FUZZ::one", data, size);
    return 0;
}
