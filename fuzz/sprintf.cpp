/* The formatted-output engine: the input is a format, run over a fixed
 * list of values (integers, fractions, strings, a wide character,
 * infinities, undef), as bytes and upgraded to UTF-8, which must give the
 * same characters (a format that does not aborts, so the fuzzer keeps it
 * like a crash).  Formats with more than four digits in a row are
 * skipped (a width is a request for that much memory). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
my @args = (42, -3.25, "text", 1234567, -0.0, 9**20, "\x{263A}x", 255, "0 but true", undef,
            9**9**9, -9**9**9, "1.5e3", 0.1, "abc\x{FF}", 7);
sub FUZZ::one {
    my $format = $_[0];
    return if $format =~ /[0-9]{5}/;
    # copies: %n stores into its argument
    my @a = @args;
    my $s = sprintf $format, @a;
    utf8::upgrade(my $wide = $format);
    @a = @args;
    my $w = sprintf $wide, @a;
    if ($s ne $w) {
        print STDERR "sprintf: the upgraded format differs\n";
        kill 'ABRT', $$;
    }
    @a = reverse @args;
    $s = sprintf $format, @a;
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
