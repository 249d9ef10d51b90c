/* bzip2's compressed streams: the input is decompressed whole, with the
 * small-memory decoder, and in bounded steps (LimitOutput). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Compress::Raw::Bzip2;
sub FUZZ::one {
    for my $small (0, 1) {
        my ($b) = Compress::Raw::Bunzip2->new(1, 1, $small, 0, 0);
        next unless $b;
        my $in = $_[0];
        my $out = '';
        my $status = $b->bzinflate($in, $out);
    }
    my ($b) = Compress::Raw::Bunzip2->new(1, 1, 0, 0, 1);
    return unless $b;
    my $in = $_[0];
    my $out = '';
    for (1 .. 64) {
        my $status = $b->bzinflate($in, $out);
        last if $status != BZ_OK || !length $in;
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", TQ_FUZZ_MAX_INPUT)
