# requires: programs modules loops
# Text::Soundex: codes of the classic examples, letters of one code in a
# row and across separators, names without letters and $nocode, letters
# outside A to Z in byte and UTF-8 strings, several names at once.
require "./t/lib/test.tqk";
use Text::Soundex;

my @codes = (
    [Euler => 'E460'], [Ellery => 'E460'], [Gauss => 'G200'], [Ghosh => 'G200'],
    [Hilbert => 'H416'], [Heilbronn => 'H416'], [Knuth => 'K530'], [Kant => 'K530'],
    [Lloyd => 'L300'], [Ladd => 'L300'], [Lukasiewicz => 'L222'], [Lissajous => 'L222'],
    [Pfister => 'P236'], [Tymczak => 'T522'], [Ashcraft => 'A226'], [Gutierrez => 'G362'],
    [knuth => 'K530'], [Lee => 'L000'], [Bb => 'B000'], [Bab => 'B100'], ['B-B' => 'B000'],
    ['B1B' => 'B000'], ["  o'hara" => 'O600'], ["\xe9lan" => 'L500'],
);
plan(@codes + 7);
is(soundex($_->[0]), $_->[1], "soundex of '$_->[0]'") foreach @codes;

ok(!defined(soundex('')), 'an empty name has no code');
ok(!defined(soundex('123 -!')), 'nor has one without letters');
{
    local $Text::Soundex::nocode = 'Z000';
    is(soundex('42'), 'Z000', '$nocode is the result then');
}
my $wide = "\x{416}\x{e9}ones";
is(soundex($wide), 'O520', 'characters outside A to Z are skipped whole in a UTF-8 string');
my $up = "\xe9lan";
utf8::upgrade($up);
is(soundex($up), 'L500', 'a Latin-1 letter stored as UTF-8 has no code either');
is(join(',', map { defined($_) ? $_ : 'undef' } soundex('Knuth', '', 'Lloyd')), 'K530,undef,L300', 'several names give as many codes');
is(scalar(soundex('Knuth', 'Lloyd')), 'K530', 'in scalar context the first code');
