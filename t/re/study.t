# requires: patterns
require "./t/lib/test.tqk";

# What the study of a pattern leaves: the literal substrings every match
# must contain (re::regmust gives the anchored and the floating one), and
# matches that the minimum length, the substrings and the start class must
# not lose.

require re;
require DaviVavere;
DaviVavere::bootstrap('re', $re::VERSION);

sub show_must {
    my ($an, $fl) = re::regmust($_[0]);
    for ($an, $fl) {
        $_ = '-' unless $_;
        s/\n\z/\$/;    # a substring that must end the string
    }
    return "$an|$fl";
}

my @must = (
    # [ pattern, "anchored|floating" ('-' for none, '$' for an end anchor) ]
    [ qr/xyz/,      'xyz|-' ],
    [ qr/x(y)z/,    'xyz|-' ],
    [ qr/xy+z/,     'xy|yz' ],
    [ qr/x{3}y/,    'xxxy|-' ],
    [ qr/foo$/,     'foo$|-' ],
    [ qr/xy.zw$/,   'zw$|-' ],
    [ qr/xy.zw/,    'xy|-' ],
    [ qr/a.*bcd/,   'a|bcd' ],
    [ qr/\d+abc/,   '-|abc' ],
    [ qr/(?:ab)+/,  'ab|-' ],
    [ qr/x?/,       '-|-' ],
    [ qr/a|b/,      '-|-' ],
    [ qr/ab(?=cd)/, 'ab|-' ],
);
for my $c (@must) {
    is(show_must($c->[0]), $c->[1], "substrings of $c->[0]");
}
is(re::regmust("xyz"), undef, 'regmust of a plain string');

# Matches whose start the study narrows: each must be found all the same.
# A pattern of characters (its text upgraded).
sub wide_qr { my ($p, $f) = @_; utf8::upgrade($p); return $f ? qr/(?$f)$p/ : qr/$p/ }

my @match = (
    # [ subject, pattern, $& or 'no' ]
    # a trie whose word goes on after it, then a literal after the group:
    # the second study does not join that literal to the word's own
    # (which wrote over the branch the trie names)
    [ "x\xf8",          wide_qr("(?:\xa7^\xa7\xf8|)\xf8"),     "\xf8" ],
    [ "a\n\xa7\xf8\xf8", wide_qr("(?:\n^\xa7\xf8|)\xf8", 'm'), "\n\xa7\xf8\xf8" ],
    [ "aaab",         qr/a*ab/,          'aaab' ],
    [ "xaab",         qr/a*ab/,          'aab' ],
    [ "xxzz xyyz",    qr/xy+z/,          'xyyz' ],
    [ "zzxyz",        qr/x?y/,           'xy' ],
    [ "zzyq",         qr/x?y/,           'y' ],
    [ "abc\n",        qr/abc$/,          'abc' ],
    [ "abc\nd",       qr/abc$/,          'no' ],
    [ "ab\nabc",      qr/^abc/m,         'abc' ],
    [ "xxxxy",        qr/x{3}y/,         'xxxy' ],
    [ "q" x 5 . "r",  qr/(?:qq){2}r/,    'qqqqr' ],
    [ "a1b22c",       qr/\d\d/,          '22' ],
    [ "foo bar",      qr/\bbar/,         'bar' ],
    [ "xaby",         qr/(?<=xa|za)b/,   'b' ],
    [ "b",            qr/(*ACCEPT)a/,    '' ],
    [ "abab",         qr/(ab)+$/,        'abab' ],
    [ "aXbxc",        qr/x(?i)c/,        'xc' ],
    [ "ABC",          qr/b(?=C)/i,       'B' ],
    [ "--ab--",       qr/(?:ab|cd)+/,    'ab' ],
    [ "cde",          qr/(?:ab|cd)e/,    'cde' ],
    [ "-bar",         qr/foo|bar|baz/,   'bar' ],
    [ "foobaz",       qr/foobar|foobaz/, 'foobaz' ],
    [ "x\x{100}y",    qr/\x{100}y/,      "\x{100}y" ],
    [ "\x{100}ab",    qr/a?b/,           'ab' ],
    [ "short",        qr/longer/,        'no' ],
    [ "aaa",          qr/a{4}/,          'no' ],
);
for my $c (@match) {
    my ($s, $re, $want) = @$c;
    my $got = $s =~ $re ? $& : 'no';
    (my $name = $s) =~ s/\n/\\n/g;
    $name =~ s/([^\x00-\x7f])/sprintf('\\x{%x}', ord $1)/ge;
    (my $pat = "$re") =~ s/([^\x00-\x7f])/sprintf('\\x{%x}', ord $1)/ge;
    is($got, $want, "$pat on '$name'");
}

# A studied subject is searched through the study's index: the same
# matches, for every strategy that looks for a substring (the check, the
# guided tries, the last place of a floating one, repeated /g matches).
my @studied = (
    @match,
    [ "xxxxhello worldyyy", qr/world/,   'world' ],
    [ "xxabcdbcdq",         qr/a.*bcd/,  'abcdbcd' ],
    [ "abcabcabx",          qr/abx/,     'abx' ],
    [ "ab\nab\n",           qr/ab$/,     'ab' ],
    [ "q1q2q3",             qr/\dq3/,    '2q3' ],
    [ "zzzz",               qr/zy/,      'no' ],
);
for my $c (@studied) {
    my ($s, $re, $want) = @$c;
    next if utf8::is_utf8($s);
    study $s;
    (my $name = $s) =~ s/\n/\\n/g;
    is($s =~ $re ? $& : 'no', $want, "$re on studied '$name'");
}
for my $c ([ 'abcabcabc', qr/bc/, 'bc bc bc' ], [ "a\nb\nc\n", qr/^\w$/m, 'a b c' ], [ 'xaxbxc', qr/x(.)/, 'a b c' ]) {
    my ($s, $re, $want) = @$c;
    study $s;
    is(join(' ', $s =~ /$re/g), $want, "every match of $re in a studied string");
}

my $tail = "xb\n";
study $tail;
my $count = $tail =~ s/b*$/Z/g;
is("$count $tail", "3 xZZ\nZ", 'an end anchor in a studied string: before the last newline and at the end');

# The index is what the search uses (the trace of the start-position
# search names the Boyer-Moore search only for a subject not studied).
sub search_trace {
    my ($study) = @_;
    my $prog = 'BEGIN { open(STDERR, ">&", \*STDOUT) } use re "debug"; BEGIN { ${^RE_DEBUG_FLAGS} = 0x100002 } '
             . 'my $s = "xx hello world"; ' . ($study ? 'study $s; ' : '') . 'print $s =~ /world/ ? "yes\n" : "no\n";';
    open(my $ph, '-|', $^X, '-e', $prog) or die "$^X: $!";
    my $out = join('', <$ph>);
    close($ph);
    return ($out =~ /^yes$/m ? 'yes' : 'no') . ' ' . ($out =~ /fbm_instr/ ? 'fbm' : 'index');
}
is(search_trace(0), 'yes fbm', 'a plain subject: Boyer-Moore');
is(search_trace(1), 'yes index', 'a studied subject: the index');

# The boot function checks the module's version.
my $err = eval { DaviVavere::bootstrap('re', '9.99'); 1 } ? '' : $@;
is(substr($err, 0, 49), 're object version 0.11 does not match bootstrap p', 'boot checks the version');

done_testing();
