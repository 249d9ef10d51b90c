# A die while compiling (in the lexer, an action or a check routine)
# abandons the parse: the ops and labels built so far are freed once each
# (the sanitizer build checks that nothing is left over or freed twice).
require "./t/lib/test.tqk";

for my $n (1 .. 3) {
    # each eval redefines the sub, which frees the code of the one before;
    # the block of the call already belongs to the sub made for it
    my $ok = eval "sub takes_block (&) { } takes_block { /x/; 1 } \x{9b}; 1";
    ok(!$ok && $@ =~ /^Unrecognized character \\x9B/ ? 1 : 0, "parse $n abandoned after a block argument");
}

my @cases = (
    # text, start of the error
    ['W: {', 'Missing right curly or square bracket'],
    ['W: 1 +', 'syntax error'],
    ['1 +; my @x = grep $_, 1, 2', 'syntax error'],
    ['delete $x', 'delete argument is not a HASH or ARRAY element or slice'],
    ['exists $x', 'exists argument is not a HASH or ARRAY element or a subroutine'],
    ['exists &f(1)', 'exists argument is not a subroutine name'],
    # dies inside an action or a check routine, holding the ops of the
    # statement so far
    ['my $x; print 1, (2, local $x)', "Can't localize lexical variable"],
    ['f(1, $[ = 1)', 'That use of $[ is unsupported'],
    ['my @a = map { $_ } 1, 2; use strict; @{"x"} + 1', "Can't use string (\"x\")"],
);
# The code of a substitution's replacement closing the brackets around
# it: the parse recovered with a pattern and no replacement, which the
# substitution's construction read past.
ok(!defined(eval "s//<<E/e\n\$x :y}b}}\@h{2qw(b)\nE\n") && $@ =~ /^syntax error/ ? 1 : 0,
   'a replacement whose code closes its brackets does not compile') or diag($@);

# A syntax error inside the code of a quote-like construct (an s///e
# replacement holding another substitution, an interpolated block, a
# subscript): recovery goes on, inside the construct or after it, and a
# later statement's error is reported as it is alone.  Recovering once
# popped the scopes that hold the nested quoting state and then read
# freed text.
my $later = "\n1 +;\n1";
my $alone = eval "1;$later" // $@;
$alone =~ s/\(eval \d+\)/(eval)/;
for my $c (
    # text, where each error before the later statement's is (the text
    # it is near, or "at EOF": a ';' in a string eval)
    ['my $s = "@{[ 1 + ]}"', '+ ]'],
    ['"@{[ 1 +]} @{[ 2 + ]}"', '+]', '+ ]'],
    ['qq{@{[ "@{[ 1 + ]}" ]}}', '+ ]'],
    ['"${\ 1 s/a/b/ }"', '1 s/a/b/'],
    ['"$x[1 s/a/b/] $y"', '1 s/a/b/'],
    ['"\U$x[1 +] \E$y"', '+]'],
    ['f("$x[1 + ]", 2)', '+ ]'],
    ['"$x[1 + 1]" 1', '"$x[1 + 1]" 1'],
    ['s{}{x s,a,b, }e', 'x s,a,b,'],
    ["s{}{U\ts,,,}e", "U\ts,,,"],
    ['s{}{s/b/c/ + }e', 'at EOF'],
    ['"$x{1 s/a/b/}" . tr/a-z/A-Z/ +', '1 s/a/b/'],
) {
    my ($text, @near) = @$c;
    my $ok = do { local $SIG{__WARN__} = sub { }; eval "$text;$later" };
    (my $got = $@) =~ s/\(eval \d+\)/(eval)/g;
    my $want = join('', map { 'syntax error at (eval) line 1, ' . (/^at / ? $_ : qq{near "$_"}) . "\n" } @near) . $alone;
    $want =~ s/\(eval \d+\)/(eval)/g;
    ok(!defined $ok && $got eq $want ? 1 : 0, "'$text': recovery goes on") or diag($got);
}
# Statements with errors inside an interpolated block give the messages
# they give outside quotes.
for my $code ('1 +; 2 +; 3', 'my $x = ; $y = 2 * ;', 'foo(; bar(1,)', 'if (1) { 2 + } 3') {
    my @got = map {
        eval "$_;$later";
        (my $e = $@) =~ s/\(eval \d+\)/(eval)/g;
        $e
    } qq{print "\@{[ do { $code } ]}"}, "print do { $code }";
    ok($got[0] ne '' && $got[0] eq $got[1] ? 1 : 0, "'$code' in a string: the errors outside quotes") or diag($got[0]);
}
# ... and when the code of an s///e replacement ends early (a stray
# bracket), the lexer says so once it gets there.
for my $text ('s{}{x s,a,b,]}e', "s{}{U\ts,,,]}e", 's{a}{s/b/c/ ]}e') {
    ok(!defined(eval "$text;$later") && $@ =~ /^Bad evalled substitution pattern at \(eval \d+\) line 1\.$/ ? 1 : 0,
       "'$text' does not compile") or diag($@);
}

for my $c (@cases) {
    my ($text, $error) = @$c;
    my $ok = eval "$text; 1";
    ok(!$ok && index($@, $error) == 0 ? 1 : 0, "'$text' does not compile") or diag($@);
}
{
    # modules the compiler loads: the glob of %! while the variable is
    # lexed, the tables of a transliteration of wide characters
    local @INC = ();
    for my $c (['$!{ENOENT}', 'Errno'], ['tr/\x{100}//', 'utf8']) {
        my ($text, $module) = @$c;
        my $ok = eval "$text; 1";
        ok(!$ok && index($@, "Can't locate $module.tqk") == 0 ? 1 : 0, "'$text' when $module cannot load") or diag($@);
    }
}

done_testing();
