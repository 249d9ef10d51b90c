# requires: patterns
require "./t/lib/test.tqk";

# Characters whose case fold is several characters (sharp s and its
# capital, ligatures, Greek letters with iota subscript or dialytika and
# tonos, dotted capital I, n preceded by apostrophe) in and out of
# bracketed classes under /i.  Whenever the subject or the pattern is
# UTF-8 the full folds decide, with or without unicode_strings.

my @cases = (
    # [ subject, pattern text, "start-end" or 'no' ]
    [ "\x{1e9e}",          '[\x{df}x]',          '0-1' ],
    [ "\x{1e9e}",          '^[\x{df}]$',         '0-1' ],
    [ "a\x{1e9e}b",        'a[x\x{df}]b',        '0-3' ],
    [ "\x{df}",            '[\x{1e9e}]',         '0-1' ],
    [ "\x{df}\x{100}",     '^[\x{1e9e}y]',       '0-1' ],
    [ "xSs\x{100}",        '[\x{df}x]',          '0-1' ],
    [ "xSs\x{100}",        '[\x{df}y]',          '1-3' ],
    [ "ss",                '^[\x{1e9e}]$',       '0-2' ],
    [ "sS",                '^[\x{1e9e}x]$',      '0-2' ],
    [ "s\x{17f}",          '^[\x{1e9e}x]$',      '0-2' ],
    [ "\x{1fbc}",          '[\x{1fb3}]',         '0-1' ],
    [ "\x{1fb3}",          '[\x{1fbc}x]',        '0-1' ],
    [ "\x{3b1}\x{399}",    '^[\x{1fbc}]$',       '0-2' ],
    [ "\x{1fd3}",          '[\x{390}x]',         '0-1' ],
    [ "\x{390}",           '[\x{1fd3}]',         '0-1' ],
    [ "I\x{307}",          '^[\x{130}]$',        '0-2' ],
    [ "\x{2bc}N",          '^[\x{149}]$',        '0-2' ],
    [ "\x{fb06}",          '[\x{fb05}]',         '0-1' ],
    [ "x\x{fb00}",         '[\x{fb00}]',         '1-2' ],
    [ "FF\x{100}",         '^[\x{fb00}]',        '0-2' ],
    [ "\x{fb03}",          '^[\x{fb00}]$',       'no' ],
    [ "\x{1e9e}",          '[^\x{df}]',          'no' ],
    [ "\x{df}",            '[^\x{1e9e}]',        'no' ],
    # outside classes
    [ "x\x{df}y",          'x\x{1e9e}y',         '0-3' ],
    [ "\x{df}\x{df}",      '^\x{1e9e}SS$',       '0-2' ],
    [ "\x{1e9e}",          'ss',                 '0-1' ],
    [ "\x{1fbc}",          '\x{1fb3}',           '0-1' ],
    # alternations of literals (a trie): the shortest word is measured in
    # what it can match, a sharp s for "ss"
    [ "\x{df}",            '\x{1e9e}|abc',       '0-1' ],
    [ "x\x{df}",           'x(?:\x{1e9e}|abc)',  '0-2' ],
    [ "\x{df}\x{df}",      '^(?:\x{1e9e}\x{1e9e}|\x{1e9e}sx)$', '0-2' ],
    [ "\x{390}",           '^(?:\x{3b9}\x{308}\x{301}|abc)$', '0-1' ],
    [ "\x{1e9e}",          '^(?:ss|abc)$',        '0-1' ],
);

sub run_table {
    my ($label, $prefix) = @_;
    for my $c (@cases) {
        my ($s, $p, $want) = @$c;
        my $re = eval "$prefix qr/$p/i" or die $@;
        my $got = $s =~ $re ? "$-[0]-$+[0]" : 'no';
        my $shown = join '', map { $_ < 128 ? chr : sprintf '\x{%x}', $_ } unpack 'W*', $s;
        is($got, $want, "$label: \"$shown\" =~ /$p/i");
    }
}
run_table('plain', '');
run_table('unicode_strings', "use feature 'unicode_strings';");

# A class that can match a multi-character fold as a whole also matches
# its one-character members: what follows decides which.  Each case runs
# with byte and UTF-8 subjects and patterns; the fifth column, when given,
# is the result for a byte subject against a byte pattern (the native
# rules: no multi-character folds).
my @ways = (
    # [ subject, pattern text, "start-end" or 'no', byte-byte result ]
    [ 'ss',          '^[\x{df}s]s$',            '0-2' ],
    [ 'sss',         '^[\x{df}s]s$',            '0-3', 'no' ],
    [ 'ss',          '^[\x{df}s]$',             '0-2', 'no' ],
    [ 'sSs',         '^[\x{df}x]+s$',           '0-3', 'no' ],
    [ 'ssxSS',       '^[\x{df}x]+$',            '0-5', 'no' ],
    [ 'ssss',        '^[\x{df}]{2}$',           '0-4', 'no' ],
    [ 'sssss',       '^[\x{df}]+$',             'no' ],
    [ 'ffi',         '^[\x{fb03}f]fi$',         '0-3' ],
    [ 'ffifi',       '^[\x{fb03}f]fi$',         '0-5' ],
    [ 'ffi',         '^[\x{fb00}\x{fb03}]i?$',  '0-3' ],
    [ 'xFfy',        'x[\x{fb00}y]y',           '0-4' ],
    # a negated class matches one character that is not a member
    [ 'ss',          '^[^\x{df}]',              '0-1' ],
    [ 'ss',          '^[^\x{df}x]{2}$',         '0-2' ],
    [ 'ss',          '^[^\x{df}]$',             'no' ],
    [ "\x{1e9e}",    '[^\x{df}]',               'no' ],
    [ 'ss',          '^[^\x{de}-\x{e0}]{2}$',   '0-2' ],
    # ranges: the folds of their characters, one or several characters
    [ 'ss',          '^[\x{de}-\x{e0}]$',       '0-2', 'no' ],
    [ "\x{1e9e}",    '^[\x{de}-\x{e0}]$',       '0-1' ],
    [ 'ss',          '^[\x{1e9d}-\x{1e9f}]$',   '0-2' ],
    [ "\x{df}",      '^[\x{1e9d}-\x{1e9f}]$',   '0-1' ],
    [ 'fF',          '^[\x{fb00}-\x{fb01}]$',   '0-2' ],
    [ 'Fi',          '^[\x{fb00}-\x{fb01}]$',   '0-2' ],
    [ "J\x{30c}",    '^[\x{1f0}-\x{1f1}]$',     '0-2' ],
    [ "\x{3c3}",     '[\x{3a3}-\x{3a4}]',       '0-1' ],
    [ "\x{3c2}",     '[\x{3a3}-\x{3a4}]',       '0-1' ],
    [ "\x{101}",     '[\x{fe}-\x{100}]',        '0-1' ],
    # a character whose fold is several characters is not the first of them
    [ "\x{1e9e}",    '[s\x{100}]',              'no' ],
    [ "\x{fb00}",    '^[f\x{100}]',             'no' ],
    # nor does a named class whose bitmap holds the sharp s stand for "ss"
    [ 'ss',          '^[\W\x{100}]$',           'no' ],
    # literals: a sharp s of a byte pattern can take "ss" of the subject
    [ 'assbxyz',     'a\x{df}b(?-i:xyz)',       '0-7', 'no' ],
    [ 'ssss',        '^(\x{df})+$',             '0-4', 'no' ],
    [ "a\x{df}xyz",  'ass(?-i:xyz)',            '0-5', 'no' ],
    # a lookbehind reads its own count of characters
    [ 'xssy',        '(?<=ss)y',                '3-4' ],
    [ 'abss',        '(?<=[\x{df}])',           'no' ],
    [ "ab\x{df}",    '(?<=[\x{df}])',           '3-3' ],
);
for my $c (@ways) {
    my ($s, $p, $want, $native) = @$c;
    my $shown = join '', map { $_ < 128 ? chr : sprintf '\x{%x}', $_ } unpack 'W*', $s;
    for my $mode ('bytes', 'utf8 subject', 'utf8 pattern', 'utf8 both') {
        my ($subj, $pat) = ($s, $p);
        utf8::upgrade($subj) if $mode eq 'utf8 subject' || $mode eq 'utf8 both';
        utf8::upgrade($pat)  if $mode eq 'utf8 pattern' || $mode eq 'utf8 both';
        next if $mode eq 'bytes' && !utf8::downgrade($subj, 1);
        my $w = $mode eq 'bytes' && defined $native ? $native : $want;
        my $got = $subj =~ /$pat/i ? "$-[0]-$+[0]" : 'no';
        is($got, $w, "$mode: \"$shown\" =~ /$p/i");
    }
}

# byte subject, byte pattern: the native rules (the sharp s has no case
# partner and does not stand for ss)
my $bytes = 'ss';
is($bytes =~ /^[\x{df}x]$/i ? 1 : 0, 0, 'byte ss against a byte sharp s class');
is("\x{df}" =~ /^[\x{df}x]$/i ? 1 : 0, 1, 'the sharp s itself');

done_testing();
