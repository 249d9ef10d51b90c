# requires: string-ops loops
# \N{NAME} through the charnames pragma, and the name lookups.
require "./t/lib/test.tqk";
plan(9);
use charnames ':full';

is("\N{GREEK SMALL LETTER ALPHA}", chr(0x3B1), "a full name");
is("x\N{WHITE SMILING FACE}y", "x" . chr(0x263A) . "y", "inside a longer string");
is("\N{LATIN SMALL LETTER E WITH ACUTE}", chr(0xE9), "a Latin-1 character");
is("\N{HANGUL SYLLABLE GAG}", chr(0xAC01), "a Hangul syllable by its jamo");
is("\N{CJK UNIFIED IDEOGRAPH-4E00}", chr(0x4E00), "an ideograph by its code");
is(charnames::viacode(0x263A), "WHITE SMILING FACE", "viacode");
is(charnames::viacode(0xD4DB), "HANGUL SYLLABLE PWILH", "viacode of a syllable");
is(charnames::vianame("GREEK CAPITAL LETTER OMEGA"), 0x3A9, "vianame");
eval q{ my $x = "\N{NO SUCH CHARACTER NAME}"; 1 };
ok(index($@, "Unknown charname 'NO SUCH CHARACTER NAME'") >= 0, "an unknown name is an error");
