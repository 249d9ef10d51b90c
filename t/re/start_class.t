# requires: patterns
require "./t/lib/test.tqk";

# Where matches may start: start classes over UTF-8 and folded text, the
# bytes pragma, alternations of literals, and patterns that could try
# every position.

my @cases = (
    # [ subject, pattern, "start-end" or 'no', what ]
    [ "a\x{3c2}x", qr/\x{3a3}x/i, '1-3', 'a folded start finds the final sigma' ],
    [ "a\x{3c3}X", qr/\x{3a3}x/i, '1-3', 'and the small sigma' ],
    [ "x\x{212a}", qr/k/i, '1-2', 'the Kelvin sign folds to k' ],
    [ "xss", qr/[\x{df}]/i, 'no', 'in byte text a sharp s class does not fold to ss' ],
    [ "xSs\x{100}", qr/[\x{df}]/i, '1-3', 'and at Ss in a UTF-8 subject' ],
    [ "xx\x{df}\x{100}", qr/ss/i, '2-3', 'ss finds the sharp s' ],
    [ "xxbarfoo", qr/foo|bar/, '2-5', 'the leftmost word of an alternation' ],
    [ "xxBARfoo", qr/foo|bar/i, '2-5', 'the leftmost word, folded' ],
    [ "des \x{e9}t\x{e9}s", qr/(?:\x{e9}t\x{e9}|hiver)s/, '4-8', 'words with Latin-1 letters' ],
    [ "a\x{100}\x{101}b", qr/(?:\x{101}|\x{100})b/, '2-4', 'words with wide characters' ],
    [ "zz\x{100}xyz", qr/x(?:y|yz)$/, '3-6', 'a substring after a wide character' ],
    [ "ab" x 50 . "c", qr/(?:ab)+c/, '0-101', 'a long run before the end' ],
    [ "bcac ", qr/(?=_*)[ab].{2,}?\W/, '0-5', 'a lookahead that can match nothing does not narrow the start' ],
    [ "xba", qr/(?=b)./, '1-2', 'one that must match a character does' ],
    # a folded class of characters above 255 keeps its fold in the start class
    [ "\x{100}\x{100}", qr/^[\x{101}]+$/i, '0-2', 'a folded wide class, anchored at both ends' ],
    [ "\x{3a3}\x{3a3}", qr/^[\x{3c3}]+$/i, '0-2', 'capital sigmas for a small sigma class' ],
    [ "\x{391}\x{392}", qr/^[\x{3b1}-\x{3b3}]+$/i, '0-2', 'capitals for a folded wide range' ],
    [ "x\x{100}", qr/x?[\x{101}]$/i, '0-2', 'a folded wide class after an optional literal' ],
);
for my $c (@cases) {
    my ($s, $re, $want, $what) = @$c;
    my $got = $s =~ $re ? "$-[0]-$+[0]" : 'no';
    is($got, $want, $what);
}

# the bytes pragma: the subject is read as bytes by every part of the match
my $u = "\x{e9}t\x{e9}";
utf8::upgrade($u);
{
    use bytes;
    is($u =~ /t\xC3/ ? "$-[0]" : 'no', '2', 'a byte of a UTF-8 subject under the bytes pragma');
    is($u =~ /^\xC3\xA9t/ ? 'yes' : 'no', 'yes', 'an anchored byte sequence');
}

# alternations of literals give the same results as branches
my @words = qw(a ab abc b bc ba c cab);
my @subjects = ('xabcab', 'cba', 'bcabc', 'zzz', 'abab');
my ($same, $all) = (0, 0);
for my $n (2 .. 4) {
    for my $i (0 .. $#words - $n) {
        my $alt = join '|', @words[$i .. $i + $n - 1];
        for my $tail ('', 'c', '$', 'b+') {
            my $p = "(?:$alt)$tail";
            ${^RE_TRIE_MAXBUF} = 65536;
            my $trie = qr/$p/;
            ${^RE_TRIE_MAXBUF} = -1;
            my $branches = qr/$p/;
            ${^RE_TRIE_MAXBUF} = 65536;
            for my $s (@subjects) {
                my $x = $s =~ $trie ? "$-[0]-$+[0]" : 'no';
                my $y = $s =~ $branches ? "$-[0]-$+[0]" : 'no';
                $all++;
                if ($x eq $y) { $same++ } else { diag("/$p/ on $s: $x with a trie, $y without") }
            }
        }
    }
}
is($same, $all, 'tries and branches agree');

# the same for alternations of ASCII words of a byte pattern under /i,
# over byte and UTF-8 subjects: the folds a UTF-8 subject brings (the
# Kelvin sign, long s, sharp s, dotted capital I, the st ligature) must
# match as they do without a trie, and //g must find the same list
my @fwords = qw(Ss k st ab ABC ss sS KS i ba);
my @fsubjects = ("xSSab", "abcKS", "zz", "\x{df}ab", "a\x{df}\x{100}", "x\x{212a}s\x{17f}",
                 "\x{df}s", "\x{fb06}x", "\x{130}ba", "bA\x{e9}ST", "s\x{17f}\x{212a}S");
($same, $all) = (0, 0);
for my $n (2 .. 4) {
    for my $i (0 .. $#fwords - $n) {
        my $alt = join '|', @fwords[$i .. $i + $n - 1];
        for my $shape ("(?:$alt)", "($alt)", "x?(?:$alt)b?", "(?:$alt)\$", "(?:$alt|)s") {
            ${^RE_TRIE_MAXBUF} = 65536;
            my $trie = qr/$shape/i;
            ${^RE_TRIE_MAXBUF} = -1;
            my $branches = qr/$shape/i;
            ${^RE_TRIE_MAXBUF} = 65536;
            for my $s (@fsubjects) {
                my $x = join ',', map { defined($_) ? $_ : 'u' } ($s =~ $trie ? "$-[0]-$+[0]" : 'no'), $1;
                my $y = join ',', map { defined($_) ? $_ : 'u' } ($s =~ $branches ? "$-[0]-$+[0]" : 'no'), $1;
                $x .= ' ' . join ',', map { defined($_) ? $_ : 'u' } $s =~ /$trie/g;
                $y .= ' ' . join ',', map { defined($_) ? $_ : 'u' } $s =~ /$branches/g;
                $all++;
                if ($x eq $y) { $same++ } else { diag("/$shape/i on $s: $x with a trie, $y without") }
            }
        }
    }
}
is($same, $all, 'folded tries of ASCII words and branches agree');
{
    # a word with a byte above 127 keeps its branches
    my $s = "x\x{c9}T\x{100}";
    ok($s =~ /(?:\x{e9}t|zz)/i && "$-[0]-$+[0]" eq '1-3' ? 1 : 0, 'a Latin-1 word folds over a UTF-8 subject');
}

# a pattern with nested loops and no way to match returns quickly
my $t = time;
ok(!("a" x 30 =~ /(a*)*b/) ? 1 : 0, '(a*)*b on 30 letters a');
ok(time - $t < 5 ? 1 : 0, 'and quickly');

done_testing();
