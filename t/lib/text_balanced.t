# requires: modules
# Text::Balanced: delimited pieces with escapes, bracketed pieces nested
# (with quotes inside, and the mismatches that fail), the quotes of the
# language with their parts, the three contexts and the text they leave,
# pos(), and extract_multiple with code, patterns and classes.
require "./t/lib/test.tqk";
use Text::Balanced qw(:ALL);

sub show { join('|', map { defined $_ ? $_ : 'U' } @_) }

my @cases = (
    # function, arguments, the list it gives
    [\&extract_delimited, [q{  "a\"b" rest}, q{"}], q{"a\"b"| rest|  }],
    [\&extract_delimited, [q{'x' y}], q{'x'| y|}],
    [\&extract_delimited, [q{/a\/b/ c}, '/'], q{/a\/b/| c|}],
    [\&extract_delimited, [q{|a%|b| c}, '|', '', '%'], q{|a%|b|| c|}],
    [\&extract_delimited, [q{x "y"}], q{U|x "y"|U}],
    [\&extract_delimited, [q{"open}], q{U|"open|U}],
    [\&extract_bracketed, ['(a (b) [c]) tail', '()[]'], '(a (b) [c])| tail|'],
    [\&extract_bracketed, ['  {a\}b} c'], '{a\}b}| c|  '],
    [\&extract_bracketed, [q!{ "}" }x!, q!{}"!], q!{ "}" }|x|!],
    [\&extract_bracketed, ['<a<b>> c', '<>'], '<a<b>>| c|'],
    [\&extract_bracketed, ['(a [b) c] x', '()[]'], 'U|(a [b) c] x|U'],
    [\&extract_bracketed, ['(a (b) c', '()'], 'U|(a (b) c|U'],
    [\&extract_bracketed, ['[a] b', '()'], 'U|[a] b|U'],
    [\&extract_quotelike, [q{ s{a}{b}gi rest}], q{s{a}{b}gi| rest| |s|{|a|}|{|b|}|gi}],
    [\&extract_quotelike, [q{tr/a-z/A-Z/ x}], q{tr/a-z/A-Z/| x||tr|/|a-z|/|/|A-Z|/|}],
    [\&extract_quotelike, [q{ /ab\/c/i; 1}], q{/ab\/c/i|; 1| ||/|ab\/c|/||||i}],
    [\&extract_quotelike, [q{qw(a (b) c)=}], q{qw(a (b) c)|=||qw|(|a (b) c|)||||}],
    [\&extract_quotelike, [q{'it''s'}], q{'it'|'s'|||'|it|'||||}],
    [\&extract_quotelike, [q{qq#x# y}], q{qq#x#| y||qq|#|x|#||||}],
    [\&extract_quotelike, [q{y => 1}], q{U|y => 1|U||||||||}],
);
for my $c (@cases) {
    my ($f, $args, $want) = @$c;
    is(show($f->(@$args)), $want, 'list context of ' . show(@$args));
}
my @mismatch = extract_bracketed('(a [b) c]', '()[]');
is($@, 'Mismatched closing bracket: expected "]" but found ")"', 'a mismatch says what it wanted');

my $text = q{ "one" "two" three};
my $first = extract_delimited($text);
is("$first|$text", q{"one"| "two" three}, 'scalar context takes the piece and its prefix out');
extract_delimited($text);
is($text, ' three', 'void context takes them out too');
my $none = extract_delimited($text);
ok(!defined $none && $text eq ' three' && $@ =~ /^Did not find opening delimiter/ ? 1 : 0, 'a failure leaves the text, and sets $@');
$_ = '[x] y';
my $b = extract_bracketed();
is("$b|$_|" . ($@ eq '' ? 'clear' : $@), '[x]| y|clear', 'the text defaults to $_; success clears $@');
my $p = 'skip (a) (b)';
pos($p) = 5;
is(show(extract_bracketed($p, '()')), '(a)| (b)|', 'extraction starts at pos()');

my @f = extract_multiple(q{a "b c" {d e} f}, [sub { extract_delimited($_[0], q{"}) }, sub { extract_bracketed($_[0], '{}') }]);
is(show(@f), 'a |"b c"| |{d e}| f', 'extract_multiple: the fields and the text between');
is(show(extract_multiple('a1b22c', [qr/(\d+)/])), 'a|1|b|22|c', 'a pattern: its first group');
is(join('|', map { ref($_) . ':' . $$_ } extract_multiple('a1b22c', [{ Num => qr/\d+/ }], undef, 1)), 'Num:1|Num:22',
   'a class for the fields; the unknown text left out');
is(show(extract_multiple('a1b22c', [qr/\d+/], 2)), 'a|1', 'at most MAX fields');
is(gen_delimited_pat(q{"}), q{(?:\"(?:[^\\\\\"]|\\\\.)*\")}, 'gen_delimited_pat');
ok('say "hi" now' =~ gen_delimited_pat(q{"}) && $& eq '"hi"' ? 1 : 0, 'which matches a delimited piece');
done_testing();
