/* pack and unpack: the input is a template, a NUL byte and data.  The
 * data is unpacked by the template (as bytes and upgraded to UTF-8), what
 * came out packed again, and a fixed list of values packed.  Templates
 * with pointers (p, P: unpacking one reads the address the data names)
 * or with more than four digits (a count is a request for that much
 * memory) are skipped, and those with `.` are not packed (its position
 * comes from the values, as large as they are).  So are templates with a
 * count taken from the data (`/`) and a move back (X, @, .): a counted
 * group that moves back can read the same bytes again on every
 * repetition, giving values each time, for as many repetitions as the
 * data's count says (2**64 from a Q): what the template asks for.  And
 * a group counted a thousand times or more is skipped: its items are
 * made that many times over, each a warning when the values run out
 * (6000 repetitions of 75 items take 15 s under the sanitizers). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
sub FUZZ::one {
    my ($template, $data) = split /\0/, $_[0], 2;
    return unless defined $template;
    $data = '' unless defined $data;
    return if $template =~ /[pP]/ || ($template =~ tr/0-9//) > 4;
    return if $template =~ m{/} && $template =~ /[X\@.]/;
    return if $template =~ /\)[<>!]*\d{4}/;
    my @list = unpack $template, $data;
    utf8::upgrade(my $wide = $data);
    my @wide = unpack $template, $wide;
    return if $template =~ /\./;
    my $again = pack $template, @list;
    my $fixed = pack $template, 1, -1, 65.5, "text", "\x{263A}", 2**40, -2**63, 1e300, undef, "0 but true";
    my @back = unpack $template, $fixed;
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
