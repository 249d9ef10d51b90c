# The string forms of &, | and ^: unequal lengths, bytes and characters,
# the assignment forms.
require "./t/lib/test.tqk";
plan(16);

is('AD' | '  ', "ad", "or of equal lengths");
is('AD' & 'a', "A", "and is as long as the shorter operand");
is('a' ^ 'AD', "\x{20}D", "xor keeps the tail of the longer operand");
is('AB' | 'a', "aB", "or keeps the tail of the longer operand");
is("" & "abc", "", "and with the empty string");
is("abc" ^ "", "abc", "xor with the empty string");
my $long = "x" x 40;
is($long ^ (" " x 40), "X" x 40, "long operands");

my $s = "AB";
$s |= "  c";
is($s, "abc", "|= on a string grows it");
$s &= "\x{7F}\x{5F}";
is($s, "aB", "&= truncates it to the shorter length");
my $u;
$u ^= "ab";
is($u, "ab", "^= on undef starts from the empty string");

my $w = "\x{100}a" | "\x{01}\x{20}";
is($w, "\x{101}a", "or of a UTF-8 operand works on characters");
is(length($w), 2, "giving characters");
is("\x{7FF}a" ^ "a\x{7FF}", "\x{79E}\x{79E}", "xor whose characters are longer than the longer operand");
is(("\x{100}\x{FF}" & "\x{1FF}"), "\x{100}", "and of characters stops at the shorter");
is("\x{e9}" | "\x{100}\x{300}", "\x{1e9}\x{300}", "a byte operand is taken as characters");
my $t = "\x{300}";
$t ^= "\x{300}\x{300}";
is($t, "\0\x{300}", "^= with characters");
