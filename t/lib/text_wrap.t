# requires: modules
# Text::Tabs, Text::Wrap and Text::Abbrev: tabs expanded and put back
# (the results of the expand and unexpand -a commands), lines filled as
# python3's textwrap fills them where the rules agree, the cut of words
# longer than a line, newlines and separators, fill's paragraphs, and the
# abbreviation table.
require "./t/lib/test.tqk";
use Text::Tabs;
use Text::Wrap qw(wrap fill $columns $huge);
use Text::Abbrev;

sub esc { my $s = shift; $s =~ s/\t/\\t/g; $s =~ s/\n/\\n/g; $s }

my @expand = (
    # text, tab stops of 8, of 4
    ["a\tb", "a       b", "a   b"],
    ["\t\tx", "                x", "        x"],
    ["abcdefgh\ty", "abcdefgh        y", "abcdefgh    y"],
    ["abc\t\tdef\tg", "abc             def     g", "abc     def g"],
    ["x\ty\nzz\tw", "x       y\nzz      w", "x   y\nzz  w"],
    ["", "", ""],
);
for my $c (@expand) {
    my ($text, $t8, $t4) = @$c;
    my $got8 = expand($text);
    local $Text::Tabs::tabstop = 4;
    is(esc($got8) . ' ' . esc(expand($text)), esc($t8) . ' ' . esc($t4), 'expand "' . esc($text) . '"');
}
my @unexpand = (
    ["a       b", "a\tb", "a\t\tb"],
    ["ab  cd  e       f", "ab  cd\te\tf", "ab\tcd\te\t\tf"],
    ["abcdefg h", "abcdefg h", "abcdefg h"],
    ["abcdef  h", "abcdef\th", "abcdef\th"],
    ["  x", "  x", "  x"],
    # Where the command differs: one space before a stop stays a space
    # also when more follow it, and a tab of the text that one space
    # would replace is that space.
    ["abc     ", "abc\t", "abc \t"],
    ["\t  a   b", "\t  a   b", "\t  a   b"],
    ["        \n  a\tb  c", "\t\n  a\tb  c", "\t\t\n  a b  c"],
);
for my $c (@unexpand) {
    my ($text, $t8, $t4) = @$c;
    my $got8 = unexpand($text);
    local $Text::Tabs::tabstop = 4;
    is(esc($got8) . ' ' . esc(unexpand($text)), esc($t8) . ' ' . esc($t4), 'unexpand "' . esc($text) . '"');
}
is(join('|', map { esc($_) } expand("a\tb", "\tc")), 'a       b|        c', 'expand of a list gives a list');

# As python3's textwrap.wrap(text, width = columns - 1) fills them.
my $text = 'Tarq reads a program, compiles it to a tree of operations and runs the tree; '
    . 'modules written in the language live beside those compiled to machine code.';
my @fills = (
    [30, '', '', "Tarq reads a program,\ncompiles it to a tree of\noperations and runs the tree;\nmodules written in the\nlanguage live beside those\ncompiled to machine code."],
    [41, '* ', '  ', "* Tarq reads a program, compiles it to a\n  tree of operations and runs the tree;\n  modules written in the language live\n  beside those compiled to machine code."],
    [24, '    ', '', "    Tarq reads a\nprogram, compiles it to\na tree of operations\nand runs the tree;\nmodules written in the\nlanguage live beside\nthose compiled to\nmachine code."],
);
for my $c (@fills) {
    my ($cols, $ip, $xp, $want) = @$c;
    local $Text::Wrap::columns = $cols;
    is(wrap($ip, $xp, $text), $want, "wrap at $cols columns, indents '$ip' and '$xp'");
    my @words = split ' ', $text;
    is(wrap($ip, $xp, @words), $want, 'the same from a list of words');
}

{
    local $Text::Wrap::columns = 10;
    my $long = 'ab supercalifragilistic cd';
    is(esc(wrap('', '', $long)), 'ab\nsupercali\nfragilist\nic cd', 'a word longer than a line is cut');
    local $Text::Wrap::huge = 'overflow';
    is(esc(wrap('', '', $long)), 'ab\nsupercalifragilistic\ncd', "\$huge 'overflow' keeps it whole");
    $Text::Wrap::huge = 'die';
    ok(!eval { wrap('', '', $long); 1 } && $@ =~ /^couldn't wrap 'ab supercalifragilistic cd'/ ? 1 : 0, "\$huge 'die' dies");
}
{
    local $Text::Wrap::columns = 20;
    is(esc(wrap('', '', "short line\nanother short one that goes past\n")), 'short line\nanother short one\nthat goes past\n',
       'a newline ends a line; a last newline stays');
    is(esc(wrap('> ', '> ', "a\n\nb   ")), '> a\n\n> b', 'an empty line stays empty; white space at the end goes');
    is(wrap('', '', 'a', 'b ', 'c'), 'a b c', 'the pieces are joined with one space');
    is(wrap('', '', 'a      b'), 'a      b', 'spaces inside a line stay');
    local $Text::Wrap::columns = 8;
    local $Text::Wrap::separator = '|';
    is(esc(wrap('', '', "aaa bbb ccc\nddd")), 'aaa bbb|ccc|ddd', '$separator joins every line');
    local $Text::Wrap::separator2 = '/';
    is(esc(wrap('', '', "aaa bbb ccc\nddd")), 'aaa bbb/ccc\nddd', '$separator2 joins the lines made; newlines stay');
}
is(esc(wrap("        ", '', "a\tb")), '\ta\tb', 'tabs come back, the indent\'s too');
{
    local $Text::Wrap::unexpand = 0;
    is(esc(wrap('', '', "a\tb")), 'a       b', 'not with $unexpand off');
    local $Text::Wrap::tabstop = 4;
    is(esc(wrap('', '', "a\tb")), 'a   b', '$tabstop');
}
{
    # Lines wider than a pattern's count can bound (32766): the lengths
    # python3's textwrap gives, a word that fits whole, and a cut word.
    local $Text::Wrap::columns = 40000;
    my @w = map { 'w' . ($_ % 97) } 1 .. 20000;
    is(join(' ', map { length } split /\n/, wrap('', '', "@w")), '39996 37933', 'lines wider than 32766 characters');
    is(length(wrap('', '', 'x' x 39999)), 39999, 'a text that fits is one line');
    is(join(' ', map { length } split /\n/, wrap('', '', 'x' x 50000)), '39999 10001', 'a word longer than such a line is cut');
}
{
    local $Text::Wrap::break = qr/[\s,]/;
    local $Text::Wrap::columns = 8;
    is(esc(wrap('', '', 'aaa,bbb,ccc')), 'aaa,bbb\nccc', 'a $break of its own');
}

is(esc(fill('', '', "one two\nthree\n\n  four   five")), 'one two three\n\nfour five', 'fill: paragraphs, white space squeezed');
is(esc(fill('  ', '', "one two\nthree\n\n  four five")), '  one two three\n  four five', 'one newline between them when the indents differ');

my %t = abbrev(qw(list load));
is(join(' ', map { "$_=$t{$_}" } sort keys %t), 'li=list lis=list list=list lo=load loa=load load=load', 'abbrev: l begins both');
%t = abbrev(qw(a ab abc));
is(join(' ', map { "$_=$t{$_}" } sort keys %t), 'a=a ab=ab abc=abc', 'a word maps to itself also when it begins another');
my %mine = (old => 1);
abbrev(\%mine, 'go');
is(join(' ', map { "$_=$mine{$_}" } sort keys %mine), 'g=go go=go', 'abbrev fills the hash given');
my $ref = abbrev('x');
is(ref($ref) . ' ' . $ref->{x}, 'HASH x', 'a reference in scalar context');
done_testing();
