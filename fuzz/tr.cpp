/* Transliteration: the input is a search list, a replacement list, flags
 * and a subject, separated by NUL bytes.  The lists are compiled as a tr
 * (and as a y, and as a counting tr with an empty replacement) between
 * delimiters that neither list holds, as bytes and decoded from UTF-8
 * where they are valid, and each compiled sub is run over the subject as
 * bytes and upgraded to UTF-8, which must give the same characters and
 * count (a subject that does not aborts, so the fuzzer keeps it like a
 * crash).  The lists are never interpolated, so the text compiled is the
 * tr alone: a list ending in a backslash escapes its delimiter and the tr
 * is left unterminated, which does not compile. */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
my @delims = split //, q{/!|#,:;%^&=~"'`@?.+-*};
sub FUZZ::broken { print STDERR "tr: $_[0]\n"; kill 'ABRT', $$ }
sub FUZZ::run {
    my ($op, $search, $repl, $flags, $subject) = @_;
    my ($d) = grep { index($search, $_) < 0 && index($repl, $_) < 0 } @delims;
    return unless defined $d;
    my $sub = eval "sub { \$_[0] =~ $op$d$search$d$repl$d$flags }" or return;
    my @seen;
    for my $wide (0, 1) {
        my $s = $subject;
        utf8::upgrade($s) if $wide;
        my @r = eval { $sub->($s) };
        push @seen, join "\0", $s, @r, $@;
        @r = eval { $sub->(my $t = "$s\x{263A}") };
    }
    FUZZ::broken("the upgraded subject differs: $op$d$search$d$repl$d$flags") unless $seen[0] eq $seen[1];
}
sub FUZZ::one {
    my ($search, $repl, $flags, $subject) = split /\0/, $_[0], 4;
    return unless defined $search;
    $repl = '' unless defined $repl;
    $flags = '' unless defined $flags;
    $subject = '' unless defined $subject;
    $flags =~ tr/cds//cd;
    for my $utf8 (0, 1) {
        my ($s, $r, $t) = ($search, $repl, $subject);
        if ($utf8) {
            utf8::decode($_) for $s, $r, $t;
        }
        FUZZ::run($utf8 ? 'y' : 'tr', $s, $r, $flags, $t);
        FUZZ::run('tr', $s, '', $flags, $t);
    }
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 4096)
