# requires: patterns
require "./t/lib/test.tqk";

# match in scalar and list context, captures, /g
my @cases = (
    # [ text, list result joined by |, what ]
    [ join('|', "xabcx" =~ /a(b)(c)/), 'b|c', 'list context gives the groups' ],
    [ join('|', "a1b22c333" =~ /(\d+)/g), '1|22|333', 'list /g with a group' ],
    [ join('|', "a1b22c333" =~ /\d+/g), '1|22|333', 'list /g without groups gives whole matches' ],
    [ join('|', "ab12" =~ /(\w)(\d)/g), 'b|1', 'list /g with two groups' ],
    [ join('|', "abc" =~ /b/), '1', 'list context without groups gives true' ],
    [ scalar(() = "xyz" =~ /z(q)?/), '1', 'a group that did not take part is still returned' ],
    [ join('|', map { defined $_ ? $_ : 'u' } "xz" =~ /x(q)?(z)/), 'u|z', 'undef for a group that did not take part' ],
);
for my $c (@cases) { is($c->[0], $c->[1], $c->[2]); }

my $x = "foo bar";
ok(($x =~ /o b/) ? 1 : 0, 'scalar match true');
ok(($x !~ /zzz/) ? 1 : 0, '!~ of a failing match');
ok(!($x =~ /zzz/), 'scalar match false');
$_ = "topic";
ok(/op/ ? 1 : 0, 'match on $_');

# captures, @- and @+, nested scopes keep $1
"hello world" =~ /(w\w+)/;
is($1, 'world', '$1 after a match');
is($-[1], 6, '@- start of group 1');
is($+[1], 11, '@+ end of group 1');
is($&, 'world', '$& is the whole match');
{
    "inner" =~ /(nn)/;
    is($1, 'nn', 'inner block sees its own $1');
}
is($1, 'world', 'outer $1 restored after the block');
"zzz" =~ /(q)/;
is($1, 'world', 'a failing match keeps $1');

# pos, \G and failure
my $s = "aaa";
my @p;
while ($s =~ /a/g) { push @p, pos($s); }
is(join(',', @p), '1,2,3', 'pos after each scalar /g match');
ok(!defined pos($s), 'pos reset after the /g loop fails');
$s = "abcabc";
$s =~ /b/g;
is(pos($s), 2, 'pos after /g');
$s =~ /z/gc;
is(pos($s), 2, 'failing /gc keeps pos');
$s =~ /z/g;
ok(!defined pos($s), 'failing /g resets pos');
my $t = "112233x";
my @pairs;
while ($t =~ /\G(\d\d)/g) { push @pairs, $1; }
is(join(',', @pairs), '11,22,33', '\G loop');
my $e = "";
my $n = 0;
$n++ while $e =~ /x*/g;
is($n, 1, 'an empty match on an empty string is found once');
$e = "ab";
my @z = $e =~ /x*/g;
is(scalar(@z), 3, 'empty matches at each position');

# qr objects
my $re = qr/b+/i;
is(ref($re), 'Regexp', 'qr objects are blessed into Regexp');
is("$re", '(?i-xsm:b+)', 'qr stringifies with its flags');
ok("aBBc" =~ /a${re}c/ ? 1 : 0, 'qr interpolated into a bigger pattern');
ok("xBy" =~ $re ? 1 : 0, 'match against a qr object');
my $pat = "c.t";
ok("cat" =~ /$pat/ ? 1 : 0, 'run-time pattern from a string');
ok("cut" =~ /^$pat$/ ? 1 : 0, 'run-time pattern recompiled');
my @hits = grep { /^$pat$/ } qw(cat dog cot);
is(join(',', @hits), 'cat,cot', 'run-time pattern in a loop');

# Global matches that can match empty at the end of the subject: the
# scan must step past the end in character mode as it does for bytes.
for my $c (['ab', qr/$/, 1, '$'], ['ab', qr/\z/, 1, '\z'], ["a\nb\n", qr/$/m, 3, '$ with /m'],
           ['ab', qr/x*/, 3, 'x*'], ['', qr/$/, 1, '$ in an empty string']) {
    my ($subject, $re, $want, $name) = @$c;
    my $wide = $subject;
    utf8::upgrade($wide);
    my $bytes = () = $subject =~ /$re/g;
    my $chars = () = $wide =~ /$re/g;
    is("$bytes $chars", "$want $want", "//g by $name matches empty at the end, bytes and characters");
}

# \C (one byte) over UTF-8 subjects: the start search cannot be guided by
# the substrings' character offsets; every start is tried.
for my $c (["\xff\x{9b}CCCCC", ''], ["a1\x{100}C1xC", '1xC'], ["\x{100}2\x{101}C", '']) {
    my ($subject, $want) = @$c;
    utf8::upgrade($subject);
    my ($got) = $subject =~ /(\pN\CC)/;
    is(defined $got ? $got : '', $want, '\C between a class and a literal in a UTF-8 subject');
}

# A lazy repeat that cannot start its continuation anywhere, tried at the
# end of a UTF-8 subject: the scan for a start steps past the end.
for my $re (qr/a*?b|c/, qr/.*?b|c/, qr/a{0,3}?b|c/) {
    my $s = "x";
    utf8::upgrade($s);
    is($s =~ $re ? 1 : 0, 0, "$re fails over a UTF-8 subject");
}

# A folded "ss" can match one sharp s: what follows it may start a
# character nearer.  With its offset counted from "ss" a start search over
# a subject shorter than that offset came back to the same start for ever,
# and a match ending in the sharp s was looked for at the wrong start.
for my $c (['d+x$$$$ss$', "abcd", 0], ['a+x$$ss$', "abc", 0], ['d+x$$$$ss$', "abc\n", 0],
           ['xss$', "xx\x{df}", 1], ['x+ss\w$', "xx\x{df}y", 1]) {
    my ($p, $s, $want) = @$c;
    my $re = $p;
    utf8::upgrade($re);
    my $bytes = $s =~ /$re/i ? 1 : 0;
    utf8::upgrade($s);
    my $chars = $s =~ /$re/i ? 1 : 0;
    is("$bytes $chars", "$want $want", "/$p/i in a UTF-8 pattern, byte and UTF-8 subjects");
}

# //g in list context with a \G after the pattern's start: the next try
# may start before the last match ended; a match that makes no progress
# ends the list (it was found again for ever).
{
    my @a = ("a" =~ /a|a\G/g);
    my $s = "xxab";
    pos($s) = 4;
    my @b = ($s =~ /ab\G/g);
    is(scalar(@a) . " @b", "1 ab", '//g with a \G after the start ends when it makes no progress');
}

# The same in scalar context, where the last match's end comes from pos():
# a /g loop went on for ever on the first match.  A match that makes no
# progress gives way to the next one that ends past it; pos() assigned by
# hand lets a match end there once.
for my $c (['a', 'a|a\G', undef, '1'], ['aXa', 'a|a\G', undef, '1 3'], ['aa', 'a\G', 1, '1'],
           ['abab', 'ab\G|b', 2, '2 4'], ['xax', 'x|\G', undef, '1 1 3 3'], ["\x{100}a\x{100}", '.|.\G', undef, '1 2 3']) {
    my ($s, $p, $start, $want) = @$c;
    pos($s) = $start;
    my @list = ($s =~ /$p/g);
    pos($s) = $start;
    my @pos;
    while ($s =~ /$p/g) { push @pos, pos($s); last if @pos > 10 }
    is(scalar(@list) . ": @pos", scalar(split / /, $want) . ": $want", "//g of /$p/ over " . length($s) . " characters from pos " . ($start // 'undef'));
}
{
    my $n = 0;
    while ("a" =~ /a|a\G/g) { last if ++$n > 10 }
    is($n, 1, 'a /g loop with a \G after the start over a constant subject');
}

# //g after an empty match: the next match must end past it, also when the
# try starts before it (a \G after the pattern's start) and a \K makes the
# match empty again at the same place (in list context that match was
# taken again for ever).  The list gives the matches a scalar //g loop
# finds, at the positions it records.
for my $c (['aa', '\B|a\G\K', '1'], ['aaa', '\B|a\G\K', '1 2'], ['abab', '(?<=a)|b\G\K', '1 3'],
           ['aaaa', '\B|aa\G\K', '1'], ['aa', '|a\G\K', '0'], ["a\x{100}a", '\B|.\G\K', '1 2']) {
    my ($s, $p, $want) = @$c;
    my @list = ($s =~ /$p/g);
    my @pos;
    while ($s =~ /$p/g) { push @pos, pos($s); last if @pos > 10 }
    is(scalar(@list) . ": @pos", scalar(split / /, $want) . ": $want", "//g of /$p/ over " . length($s) . " characters: list and scalar loop");
}

# A UTF-8 pattern whose floating substring is UTF-8 and whose anchored one
# (the empty string of an end anchor) is not: the start search over a
# UTF-8 subject makes the missing form too (it read a null substring).
{
    my ($p, $s) = ('((\w)\d$+)i', "\xa3li");
    utf8::upgrade($p);
    utf8::upgrade($s);
    is($s =~ /$p/ ? 1 : 0, 0, 'substrings of both forms over a UTF-8 subject');
}

done_testing();
