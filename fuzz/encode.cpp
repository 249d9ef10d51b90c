/* The Encode decoders: the input's first byte picks the check mode, the
 * second one of the encodings Encode and Encode::Unicode carry; the rest
 * is decoded from it (and as UTF-8), and what came out encoded back. */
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
    return unless length $in >= 2;
    my $check = $checks[ord($in) % @checks];
    my $name = $encodings[ord(substr $in, 1, 1) % @encodings];
    $in = substr $in, 2;
    my $bytes = $in;
    my $chars = eval { Encode::decode($name, $bytes, $check) };
    my $back = defined $chars ? eval { Encode::encode($name, $chars, $check) } : undef;
    my $u = $in;
    eval { Encode::decode_utf8($u, $check) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
