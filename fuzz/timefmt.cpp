/* Time formats: the input's first 36 bytes are nine 32-bit fields of a
 * broken-down time (seconds to the daylight flag, out of range as they
 * come), the rest a strftime format and, after a NUL, a text and a format
 * for strptime.  The fields go through POSIX's strftime, mktime and
 * Time::Piece's normalisation; the text is parsed by Time::Piece and the
 * time it gives formatted again. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use POSIX ();
use Time::Piece ();
sub FUZZ::one {
    my $in = $_[0];
    return unless length $in >= 36;
    my @f = unpack 'l<9', $in;
    my ($fmt, $text, $tfmt) = split /\0/, substr($in, 36), 3;
    $fmt = '' unless defined $fmt;
    my @r;
    @r = eval { POSIX::strftime($fmt, @f) };
    @r = eval { POSIX::strftime($fmt, @f[0 .. 5]) };
    @r = eval { POSIX::mktime(@f) };
    @r = eval { &Time::Piece::_mini_mktime(@f[0 .. 5]) };
    my $wide = $fmt;
    utf8::decode($wide);
    @r = eval { POSIX::strftime($wide, @f) };
    if (defined $text && defined $tfmt) {
        my $t = eval { Time::Piece->strptime($text, $tfmt) };
        @r = eval { ($t->strftime($fmt), $t->epoch, $t->julian_day, $t->datetime) } if $t;
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
