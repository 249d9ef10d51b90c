/* Text read as words, columns and tabs: the input is a line (its first
 * byte picks the column count, the tab stop and the wrap mode), split by
 * Text::ParseWords (shellwords, and parse_line with several delimiters and
 * each keep mode), wrapped and filled by Text::Wrap, and tab-expanded by
 * Text::Tabs, as bytes and decoded from UTF-8 where it is valid.  Fields
 * kept with their quotes and delimiters must join back to the line, and
 * expanding what unexpand gave must give the expanded line again (one
 * that does not aborts, so the fuzzer keeps it like a crash). */
#include "harness.h"

static const char S_program[] = R"TQ(
$SIG{__WARN__} = sub {};
use Text::ParseWords ();
use Text::Wrap ();
use Text::Tabs ();
sub FUZZ::broken { print STDERR "words: $_[0]\n"; kill 'ABRT', $$ }
sub FUZZ::run {
    my ($line) = @_;
    my @w = Text::ParseWords::shellwords($line);
    for my $delim ('\s+', ',', ':', '[;|]\s*') {
        for my $keep (0, 1) {
            my @f = Text::ParseWords::parse_line($delim, $keep, $line);
        }
        my @f = Text::ParseWords::parse_line($delim, 'delimiters', $line);
        my $back = join '', map { defined($_) ? $_ : '' } @f;
        FUZZ::broken("the fields of /$delim/ do not join back") if @f && $back ne $line;
        my @q = Text::ParseWords::quotewords($delim, 0, split /\n/, $line);
        my @n = Text::ParseWords::nested_quotewords($delim, 1, split /\n/, $line);
    }
    my @wrapped = (Text::Wrap::wrap('', '  ', $line), Text::Wrap::wrap("\t> ", '', split / /, $line),
                   Text::Wrap::fill('', '', $line));
    my $expanded = Text::Tabs::expand($line);
    FUZZ::broken('expanding the unexpanded line differs')
        unless Text::Tabs::expand(Text::Tabs::unexpand($expanded)) eq $expanded;
}
sub FUZZ::one {
    my $in = $_[0];
    return unless length $in;
    my $bits = ord $in;
    my $line = substr $in, 1;
    local $Text::Wrap::columns = 2 + ($bits & 31) * 3;
    local $Text::Wrap::huge = ('wrap', 'overflow', 'die', 'wrap')[$bits >> 6];
    local $Text::Tabs::tabstop = 1 + (($bits >> 5) & 1) * 7;
    local $Text::Wrap::tabstop = $Text::Tabs::tabstop;
    eval { FUZZ::run($line) };
    utf8::decode($line);
    eval { FUZZ::run($line) };
}
)TQ";

TQ_FUZZ_LANGUAGE_TARGET(S_program, "FUZZ::one", 2048)
