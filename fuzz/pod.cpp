/* Documentation as text: the input's first byte picks the width, the
 * rest is a file read by Pod::Text (through an in-memory handle), as
 * bytes and decoded from UTF-8 where it is valid: headings, paragraphs,
 * verbatim blocks, lists, formatting codes and the text around them. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Pod::Text ();
sub FUZZ::one {
    my $in = $_[0];
    return unless length $in;
    my $width = 8 + (ord($in) & 63);
    my $pod = substr $in, 1;
    my $wide = $pod;
    utf8::decode($wide);
    for my $text ($pod, $wide) {
        my $parser = Pod::Text->new(width => $width);
        $parser->output_string(\my $out);
        open my $fh, '<', \$text or next;
        eval { $parser->parse_file($fh) };
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 8192)
