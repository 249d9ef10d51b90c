/* Format pictures: the input is a picture and, after NUL bytes, values
 * for its fields (a fixed list of numbers, long texts, a wide character,
 * infinities and undef follows them).  The picture is run by formline
 * twice (the second run takes the program compiled into the picture's
 * value the first time), as bytes, upgraded to UTF-8 with its values,
 * decoded from UTF-8 where it is valid, with an accumulator already
 * holding a wide character, under `use bytes`, and with a line-break set
 * without spaces.  The values are copies: the `^` fields chop what they
 * print off their value.  A run must give what the run before it gave,
 * and the upgraded picture and values what the bytes gave (the same
 * characters): one that does not aborts, so the fuzzer keeps it like a
 * crash.
 *
 * A `~~` line runs again for as long as it prints something, with its
 * arguments evaluated again each time: a field that never empties (a
 * plain `@` field, or one beside a `^` field on the line) repeats it
 * without end, which is what the picture asks for.  So the arguments
 * begin with a call that dies on the 400th evaluation (the longest
 * fixed value, 300 characters, fills a one-character `^` field in 300
 * passes). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
my @fixed = (42, -3.25, "a text of several words to be broken over lines, with-some-hyphens and more",
             1234567.891, -0.0, 9**20, "\x{263A}wide \x{10FFFF} words", undef, 9**9**9, -9**9**9,
             "line one\nline two\n\nline four\r\n", "0 but true", 1e-5, "  leading", "x" x 300);
my $runs;
sub FUZZ::bound { die "endless repeat\n" if ++$runs >= 400; return }
sub FUZZ::broken { print STDERR "formline: $_[0]\n"; kill 'ABRT', $$ }
# The accumulator (and the error) of each of the two runs.
sub FUZZ::run {
    my ($picture, $values, $start) = @_;
    my @out;
    for (1, 2) {
        my @v = (@$values, @fixed);
        $runs = 0;
        $^A = $start;
        my $ok = eval { formline $picture, FUZZ::bound(), @v; 1 };
        push @out, $ok ? $^A : "died: $@";
    }
    # (the refusal of a `~~` line with a numeric field comes when the
    # picture is compiled, and it stays compiled)
    FUZZ::broken('a second run differs')
        unless $out[0] eq $out[1] || $out[0] =~ /^died: Repeated format line will never terminate \(/;
    return $out[0];
}
sub FUZZ::one {
    my ($picture, @values) = split /\0/, $_[0], -1;
    return unless defined $picture;
    my $bytes = FUZZ::run($picture, \@values, '');
    my $up = $picture;
    utf8::upgrade($up);
    my @up = @values;
    utf8::upgrade($_) for @up;
    FUZZ::broken('the upgraded picture differs') unless FUZZ::run($up, \@up, '') eq $bytes;
    my $wide = $picture;
    utf8::decode($wide);
    my @wide = @values;
    utf8::decode($_) for @wide;
    FUZZ::run($wide, \@wide, '');
    FUZZ::run($picture, \@wide, "\x{263A}");
    {
        use bytes;
        FUZZ::run($wide, \@values, '');
    }
    {
        local $: = "-\n";
        FUZZ::run($picture, \@values, '');
    }
    $^A = '';
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
