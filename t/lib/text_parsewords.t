# requires: modules
# Text::ParseWords: shellwords against a shell-like splitter's results,
# the fields of parse_line at the edges (empty fields, a delimiter ending
# the line, quotes kept, delimiters kept), what the quotes do with
# backslashes, and the empty result for a broken line.
require "./t/lib/test.tqk";
use Text::ParseWords;

sub show { join('|', map { defined $_ ? "<$_>" : 'undef' } @_) }

# These agree with python3's shlex.split.
my @shell = (
    [q{ls -l "my file" it\"s}, 'ls', '-l', 'my file', 'it"s'],
    [q{  a   b  }, 'a', 'b'],
    [q{a"b c"d}, 'ab cd'],
    [q{'x y' z}, 'x y', 'z'],
    [q{a\ b c}, 'a b', 'c'],
    [q{one "two \"three\"" four}, 'one', 'two "three"', 'four'],
    [q{x='a b'}, 'x=a b'],
    ['', ],
    [q{\\\\back}, '\\back'],
    [q{ "" '' e}, '', '', 'e'],
    ["a\n\tb \"c\nd\"", 'a', 'b', "c\nd"],
);
for my $c (@shell) {
    my ($line, @want) = @$c;
    (my $label = $line) =~ s/\n/\\n/g;
    $label =~ s/\t/\\t/g;
    is(show(shellwords($line)), show(@want), "shellwords q{$label}");
}
# Where these rules are their own: a backslash in double quotes takes any
# character; single quotes keep backslashes but are not ended by \'.
is(show(shellwords(q{"a\qb" 'c\d' 'e\'f'})), show('aqb', 'c\\d', "e\\'f"), 'backslashes in quotes');
{
    local $Text::ParseWords::TARQ_SINGLE_QUOTE = 1;
    is(show(shellwords(q{'e\'f\\\\g\h'})), show("e'f\\g\\h"), 'TARQ_SINGLE_QUOTE: \\\\ and \\\' in single quotes');
}
is(show(shellwords('a b', ' c "d e"')), show('a', 'b', 'c', 'd e'), 'several lines give one list');
$_ = 'from topic';
is(show(shellwords()), show('from', 'topic'), 'no arguments: $_');

my @lines = (
    # delimiter, keep, line, fields
    [',', 0, 'a,,b', 'a', '', 'b'],
    [',', 0, 'a,', 'a', undef],
    [',', 0, ',a', '', 'a'],
    [',', 0, q{a,"b,c",d}, 'a', 'b,c', 'd'],
    [',', 1, q{a,"b,c",'d',e\,f}, 'a', '"b,c"', "'d'", 'e\\,f'],
    [',\s*', 'delimiters', 'a, b,c', 'a', ', ', 'b', ',', 'c'],
    ['\s*[;|]\s*', 0, 'a ; b|"c;d"', 'a', 'b', 'c;d'],
    [':', 0, q{"a"'b'c:d}, 'abc', 'd'],
    ['\s+', 0, q{a "b}, ],
    ['\s+', 0, q{a b\\}, ],
    ['\s+', 0, q{'a}, ],
);
for my $c (@lines) {
    my ($delim, $keep, $line, @want) = @$c;
    is(show(parse_line($delim, $keep, $line)), show(@want), "parse_line /$delim/ keep $keep: q{$line}");
}

is(show(quotewords('\s+', 0, 'a b', '', 'c')), show('a', 'b', 'c'), 'quotewords joins the lines; an empty one adds nothing');
is(show(quotewords('\s+', 0, 'a b', 'c "d')), show(), 'one broken line empties the result');
my @nested = nested_quotewords(':', 0, 'a:b', 'c', q{"d:e":f});
is(join(' ', map { show(@$_) } @nested), '<a>|<b> <c> <d:e>|<f>', 'nested_quotewords: the fields of each line');
done_testing();
