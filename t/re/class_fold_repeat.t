# requires: patterns
require "./t/lib/test.tqk";

# A repeated class that can match a multi-character fold string (one
# holding the sharp s matches "ss" and its case forms) over UTF-8 text.
# Where no fold string leads past the run of single characters the loop
# is counted as a plain run; the cases put fold strings inside the run, at
# its end, across the continuation, under backtracking and in nested
# loops, each checked against the whole match, the groups and //g.

my @cases = (
    # [ pattern, subject, "start-end" of the first match and its groups, list //g joined by '|' ]
    [ '[a-z\x{df}]+',            "Stra\x{df}e1 MASSE \x{3a9}mega Gr\x{fc}\x{df}e", '0-6',           'Stra\x{df}e|MASSE|mega|Gr|\x{df}e' ],
    [ '[\x{df}]+',               "sss",                 '0-2',                 'ss' ],
    [ '[\x{df}x]+',              "xssx",                '0-4',                 'xssx' ],
    [ '^[a-z\x{df}]+sse$',       "Strasse",             '0-7',                 'Strasse' ],
    [ '^([a-z\x{df}]+)(ss?)e$',  "Strasse",             '0-7 Stras s',         'Stras|s' ],
    [ '^([a-z\x{df}]+)e$',       "MASSE",               '0-5 MASS',            'MASS' ],
    [ '^[\x{df}]+S$',            "SSS",                 '0-3',                 'SSS' ],
    [ '^[\x{df}a]+ss$',          "assss",               '0-5',                 'assss' ],
    [ '[a-z\x{df}]{3,}',         "ab ab",               'no',                  '' ],
    [ '[a-z\x{df}]{3,}',         "ab abc\x{df}d",       '3-8',                 'abc\x{df}d' ],
    [ '^[a-z\x{df}]+x',          "s\x{17f}sx",          '0-4',                 's\x{17f}sx' ],
    [ '^x[\x{df}]+x',            "xs\x{17f}x",          '0-4',                 'xs\x{17f}x' ],
    [ '^[\x{df}]*?s',            "ss",                  '0-1',                 's' ],
    [ '^(?:[a-z\x{df}]+ )*x$',   "Ma\x{df}e SS x",      '0-9',                 'Ma\x{df}e SS x' ],
    [ '([a-z\x{df}]*)(\d)',      "\x{3a9}Ss1 2",        '1-4 Ss 1',            'Ss|1||2' ],
    # a three-character fold string starting before the run's last
    # characters and ending past them
    [ '^[f\x{fb03}]+$',          "ffi",                 '0-3',                 'ffi' ],
    [ '^a[f\x{fb03}]+$',         "affi",                '0-4',                 'affi' ],
    [ '^[f\x{fb03}]+$',          "fffi",                '0-4',                 'fffi' ],
    [ '[f\x{fb03}]+',            "xffi",                '1-3',                 'ff' ],
);

# Shows a string with every character above 126 as \x{..}.
sub show { my $s = shift; $s =~ s/([^\x{20}-\x{7e}])/sprintf('\x{%x}', ord $1)/ge; $s }

for my $c (@cases) {
    my ($p, $subject, $first, $all) = @$c;
    my $u = $subject;
    utf8::upgrade($u);
    my $got = 'no';
    if ($u =~ /$p/i) {
        $got = "$-[0]-$+[0]";
        $got .= ' ' . join(' ', map { defined $_ ? $_ : 'undef' } $1, defined $2 ? $2 : ()) if defined $1;
    }
    is(show($got), $first, "$p over " . show($subject));
    is(show(join('|', $u =~ /$p/gi)), $all, "$p //g over " . show($subject));
}

# The loop's recursion limit still warns for a run past it, and only then.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    for my $n (16000, 20000) {
        my $s = ('aB' x $n) . "\x{100}";
        @warned = ();
        my @m = ($s =~ /[a-z\x{df}]+/gi);
        is(scalar(@m) . ' ' . length($m[0]), '1 ' . 2 * $n, "a run of " . 2 * $n);
        is(scalar(grep { /^Complex regular subexpression recursion limit \(32766\) exceeded/ } @warned),
           $n > 16383 ? 1 : 0, "the limit warning for a run of " . 2 * $n);
    }
}

done_testing();
