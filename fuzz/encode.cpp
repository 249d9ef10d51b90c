/* The Encode decoders: the input's first byte picks the check mode, the
 * rest is decoded from every encoding Encode and Encode::Unicode carry,
 * and what came out encoded back to the same encoding. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Encode ();
use Encode::Unicode ();
my @encodings = Encode->encodings(':all');
my @checks = (Encode::FB_DEFAULT(), Encode::FB_CROAK(), Encode::FB_QUIET(), Encode::FB_WARN(),
              Encode::FB_TARQQQ(), Encode::FB_HTMLCREF(), Encode::FB_XMLCREF(),
              Encode::FB_CROAK() | Encode::LEAVE_SRC());
sub FUZZ::one {
    my $in = $_[0];
    return unless length $in;
    my $check = $checks[ord($in) % @checks];
    $in = substr $in, 1;
    for my $name (@encodings) {
        my $bytes = $in;
        my $chars = eval { Encode::decode($name, $bytes, $check) };
        next unless defined $chars;
        my $back = eval { Encode::encode($name, $chars, $check) };
    }
    my $u = $in;
    eval { Encode::decode_utf8($u, $check) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
