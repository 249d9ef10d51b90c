/* The pattern compiler and matcher: the input is a pattern, inline flags
 * and a subject, separated by NUL bytes.  The pattern is compiled and run
 * over the subject (one match, every match, substitution, split) as bytes,
 * then again with pattern and subject decoded as UTF-8 (both upgraded, so
 * that the engine's UTF-8 paths run even for ASCII).  Subjects are short:
 * a pattern may take time exponential in the subject by design.  The
 * matcher's loop cache keeps unbounded loops of unbounded loops in check,
 * but sub-pattern calls, back references and conditionals switch it off
 * and counted loops never use it, so for patterns with those (or with a
 * quantified group after a quantifier, a loop inside a loop) the subject
 * is shorter still: `^((.)(?1)\2?|.)$` takes about twice as long for
 * every two more repeated characters.  A sub-pattern call tries every
 * alternative and every loop of the group it calls again at each level it
 * recurses to, so such patterns get a subject shorter by the number of
 * alternatives and loops they have: `^((.)(?1)(.|||...)(?1)\2|.?)$` with 30
 * alternatives in its third group takes 18 times as long for every further
 * character (5 s at 5 characters without the sanitizers).  And a pattern
 * with q unbounded repeats in a row tries about n**(q+1) ways over n
 * characters (each start, each length of each repeat): the subject is
 * kept to n**(q+1) <= 2**28, about 128 characters for three repeats
 * (`[...]+(N|.*)\H(N|.*)\H...` over 200 took 30-40 s). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
sub FUZZ::one {
    my ($pat, $flags, $subject) = split /\0/, $_[0], 3;
    return unless defined $pat;
    $flags = '' unless defined $flags;
    $subject = '' unless defined $subject;
    return if length $subject > 256;
    return if length $subject > 16
        && ($pat =~ /\(\?(?:R|[-+]?\d|&|P>|\()|\\(?:[1-9]|g|k)|\)\{/ || $pat =~ /[*+?}].*\)[*+?{]/s);
    return if $pat =~ /\(\?(?:R|[-+]?\d|&|P>)/ && length($subject) * (1 + ($pat =~ tr/|*+{//)) > 32;
    my $repeats = ($pat =~ tr/*+//) + (() = $pat =~ /\{\d*,\}/g);
    return if length($subject) > 1 && ($repeats + 1) * log(length $subject) > 28 * log(2);
    $flags =~ tr/imsxnaul//cd;
    for my $utf8 (0, 1) {
        my ($p, $s) = ($pat, $subject);
        if ($utf8) {
            utf8::decode($p);
            utf8::decode($s);
            utf8::upgrade($p);
            utf8::upgrade($s);
        }
        my $re = eval { length $flags ? qr/(?$flags)$p/ : qr/$p/ };
        next unless $re;
        my @one = $s =~ $re;
        my @all = $s =~ /$re/g;
        my @named = (%+, %-);
        (my $t = $s) =~ s/$re/<$&>/g;
        my @parts = split $re, $s;
        my $i = $s =~ /$re/i;
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
