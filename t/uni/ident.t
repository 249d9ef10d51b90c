# requires: utf8-idents
# Identifiers beyond ASCII under "use utf8": the tokenizer asks the Unicode
# tables which characters may start and continue a name.
use utf8;
require "./t/lib/test.tqk";
plan(3);
my $café = 3;
my $αβγ = 4;
sub naïve { return $_[0] * 2 }
is($café + $αβγ, 7, "lexicals with accented and Greek names");
is(naïve(21), 42, "a sub with an accented name");
is(ref(\&main::naïve), "CODE", "its name lives in the symbol table");
