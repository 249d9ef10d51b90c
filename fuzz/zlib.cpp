/* zlib's compressed streams: the input is inflated as a zlib stream, a
 * raw deflate stream, a gzip stream and either, whole and (with
 * LimitOutput) in small steps, then resynchronised and scanned.  A
 * stream may expand a thousandfold; inputs are short enough for that. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Compress::Raw::Zlib;
sub FUZZ::one {
    for my $wbits (MAX_WBITS, -MAX_WBITS, 16 + MAX_WBITS, 32 + MAX_WBITS) {
        my ($i, $status) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $wbits, -Bufsize => 64);
        next unless $i;
        my $in = $_[0];
        my $out;
        $status = $i->inflate($in, $out);
        my @info = ($i->total_in, $i->total_out, $i->crc32, $i->adler32, $i->msg);
        ($i) = Compress::Raw::Zlib::Inflate->new(-WindowBits => $wbits, -LimitOutput => 1,
                                                  -AppendOutput => 1, -Bufsize => 16);
        $in = $_[0];
        $out = '';
        for (1 .. 64) {
            $status = $i->inflate($in, $out);
            last if $status != Z_OK && $status != Z_BUF_ERROR || !length $in;
        }
        $in = $_[0];
        $status = $i->inflateSync($in);
        my ($scan) = Compress::Raw::Zlib::InflateScan->new(-WindowBits => -MAX_WBITS);
        $in = $_[0];
        $status = $scan->scan($in) if $scan;
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", TQ_FUZZ_MAX_INPUT)
