/* The Base64 and quoted-printable decoders: the input is decoded by both
 * (as bytes; a wide-character input must die, not be misread), the
 * decoded lengths computed, and what came out encoded again. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use MIME::Base64 qw(encode_base64 decode_base64 encoded_base64_length decoded_base64_length);
use MIME::QuotedPrint qw(encode_qp decode_qp);
sub FUZZ::one {
    my $in = $_[0];
    my $bytes = decode_base64($in);
    my $n = decoded_base64_length($in);
    my $back = encode_base64($bytes, "\n");
    $n = encoded_base64_length($bytes, "");
    my $qp = decode_qp($in);
    $back = encode_qp($qp);
    $back = encode_qp($in, "\r\n", 1);
    my $wide = $in;
    utf8::decode($wide);
    eval { decode_base64($wide) };
    eval { decode_qp($wide) };
    eval { encode_base64($wide) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", TQ_FUZZ_MAX_INPUT)
