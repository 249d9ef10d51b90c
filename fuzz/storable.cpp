/* Storable images: each input is read as a memory image (thaw) and again
 * as a file image through an in-memory handle; whatever comes back is
 * deep-copied and frozen again.  Images name classes, which retrieval
 * would load: the module search path is emptied once Storable is in, so
 * nothing is loaded for them, and code in images stays refused (the
 * module's default). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Storable ();
@INC = ();
sub FUZZ::one {
    my $image = $_[0];
    my $r = eval { Storable::thaw($image) };
    if (ref $r) {
        my $copy = eval { Storable::dclone($r) };
        my $again = eval { Storable::nfreeze($r) };
    }
    open my $fh, '<', \$image or return;
    $r = eval { Storable::fd_retrieve($fh) };
    my $info = eval { Storable::read_magic($image) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", TQ_FUZZ_MAX_INPUT)
