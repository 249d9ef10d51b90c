# requires: patterns
require "./t/lib/test.tqk";

# Recursion into groups and into the whole pattern, and patterns returned
# by code blocks.

# The outcome of a block run in eval: 'lived' or the start of the error.
sub dies_with {
    my ($got, $re, $what) = @_;
    ok($got =~ $re ? 1 : 0, $what) or diag("got: $got");
}

my $bal = qr/^(\((?:[^()]++|(?1))*\))$/;
my @cases = (
    # [ subject, pattern, expected "$&|$1" or 'no', what ]
    [ "(a(b)c)", $bal, '(a(b)c)|(a(b)c)', '(?1) on nested parentheses' ],
    [ "((()))", $bal, '((()))|((()))', '(?1) three levels deep' ],
    [ "(()", $bal, 'no', '(?1) on unbalanced text' ],
    [ "(a)(b)", $bal, 'no', 'anchors of the outer match still hold' ],
    [ "x(a(b)c)y", qr/\((?:[^()]|(?R))*\)/, '(a(b)c)|', '(?R) recursion into the whole pattern' ],
    [ "xaabbx", qr/x(a(?1)?b)x/, 'xaabbx|aabb', 'optional recursion' ],
    [ "aaab", qr/^(a|a(?1))ab$/, 'aaab|aa', 'backtracking into a finished recursion' ],
    [ "=(1,(2,3))", qr/=(?<p>\((?:[^()]|(?&p))*\))/, '=(1,(2,3))|(1,(2,3))', '(?&name)' ],
    [ "ab", qr/(a)(?-1)?b/, 'ab|a', '(?-1) relative to the group before' ],
    [ "abab", qr/(?+1)(ab)/, 'abab|ab', '(?+1) to the group after' ],
    [ "aab", qr/^(a(?(R1)b|(?1)))/, 'aab|aab', '(?(R1)...) tells the recursion from the top level' ],
    [ "xyz", qr/(x)(?:(y)|(?1))(z)/, 'xyz|x', 'groups of the caller' ],
    [ "abcb", qr/^(a)(b|c(?2))/, 'ab|a', 'a recursion sets no group of the caller' ],
    # (?R) in alternatives of the whole pattern, which the optimiser turns
    # into a trie while the study that entered the recursion walks them
    [ "xaacbbx", qr/(?:a(?R)b|c)/, 'aacbb|', '(?R) inside a top-level group of alternatives' ],
    [ "abacad", qr/(?:ab(?R)|ac(?R)|ad)/, 'abacad|', '(?R) in alternatives with a common start' ],
    [ "aa", qr/(?:a(?R)|)/, 'aa|', '(?R) beside an empty alternative' ],
);
for my $c (@cases) {
    my ($s, $re, $want, $what) = @$c;
    my $got = $s =~ $re ? "$&|" . (defined $1 ? $1 : '') : 'no';
    is($got, $want, $what);
}

# palindromes: a group calling itself with a back reference around it
my @pal;
for my $w (qw(racecar abba abc a xyzzy)) { push @pal, $w if $w =~ /^((.)(?1)\2|.?)$/; }
is(join(',', @pal), 'racecar,abba,a', 'palindromes by recursion');

# recursion that cannot move
my @die = (
    [ sub { "aaa" =~ /((?1))/ }, 'Infinite recursion in regex', '(?1) inside group 1 at the same place' ],
    [ sub { "aaa" =~ /(?R)/ }, 'Infinite recursion in regex', '(?R) at the same place' ],
    [ sub { "aaa" =~ /x|(?R)/ }, 'Infinite recursion in regex', '(?R) in an alternative' ],
    [ sub { "ab" =~ /((?2))((?1))/ }, 'Pattern subroutine nesting without pos change exceeded limit in regex', 'two groups calling each other' ],
);
for my $c (@die) {
    my $ok = eval { $c->[0]->(); 1 };
    dies_with($ok ? 'lived' : $@, qr/^\Q$c->[1]\E/, $c->[2]);
}
ok(eval { "aaa" =~ /(a|b(?1))/; 1 } ? 1 : 0, 'a recursion after a character is no loop');
for my $n ('2147483647', '555555555555555555') {
    my $p = "x|(?|(?+$n)a)";
    my $ok = eval { qr/$p/; 1 };
    dies_with($ok ? 'lived' : $@, qr/^Reference to nonexistent group/, "(?+$n): a group too far on");
}

# (??{ }) patterns
my $inner = "b+";
my @pat = (
    [ "abbbc", qr/a(??{ $inner })c/, 'abbbc|', 'a pattern from a variable' ],
    [ "abbbc", qr/a((??{ "(b)+" }))c/, 'abbbc|bbb', 'groups of the returned pattern stay its own' ],
    [ "axc", qr/a(??{ qr{[xy]} })c/, 'axc|', 'a compiled pattern returned' ],
    [ "ac", qr/a(??{ "" })c/, 'ac|', 'an empty pattern returned' ],
    [ "abc", qr/a(??{ "x" })c|abc/, 'abc|', 'a returned pattern that fails backtracks' ],
    [ "\x{100}\x{101}", qr/^(??{ "\x{100}" })\x{101}$/, "\x{100}\x{101}|", 'a UTF-8 pattern returned' ],
);
for my $c (@pat) {
    my ($s, $re, $want, $what) = @$c;
    my $got = $s =~ $re ? "$&|" . (defined $1 ? $1 : '') : 'no';
    is($got, $want, $what);
}
our $paren;
$paren = qr/\((?:[^()]+|(??{ $paren }))*\)/;
is("x(a(b)c)y" =~ /($paren)/ ? $1 : 'no', '(a(b)c)', 'a pattern returning itself');

# the same unchanged variable is compiled once and reused
my $text = "b+";
my $runs = 0;
for (1 .. 3) { $runs++ if "abbb" =~ /a(??{ $text })$/; }
is($runs, 3, 'a variable returned again and again');
$text = "c";
ok("ac" =~ /a(??{ $text })/ ? 1 : 0, 'a changed variable is compiled anew');

# nesting without moving
my $loop;
$loop = qr/(??{ $loop })/;
my $ok = eval { "a" =~ $loop; 1 };
dies_with($ok ? 'lived' : $@, qr/^EVAL without pos change exceeded limit in regex/, 'a pattern returning itself without moving');

# code blocks in a returned pattern need the regex-eval hint
$ok = eval { "ab" =~ /a(??{ "b(?{ 1 })" })/; 1 };
dies_with($ok ? 'lived' : $@, qr/^Eval-group not allowed at runtime/, 'a returned pattern with a code block');
{
    use re 'eval';
    ok("ab" =~ /a(??{ "b(?{ 9 })" })/ ? 1 : 0, 'allowed under the regex-eval hint');
    is($^R, 9, '$^R from a code block of the returned pattern');
    my $n = 0;
    "aaa" =~ /(??{ "(??{ \$n++; 'x' })" })/;
    is($n, 4, 'a code block of a returned pattern sees the lexicals');
}

done_testing();
