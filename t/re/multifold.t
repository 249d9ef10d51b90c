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

# byte subject, byte pattern: the native rules (the sharp s has no case
# partner and does not stand for ss)
my $bytes = 'ss';
is($bytes =~ /^[\x{df}x]$/i ? 1 : 0, 0, 'byte ss against a byte sharp s class');
is("\x{df}" =~ /^[\x{df}x]$/i ? 1 : 0, 1, 'the sharp s itself');

done_testing();
