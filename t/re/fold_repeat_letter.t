# requires: patterns
# A repeated single letter under /i against a UTF-8 subject takes the
# characters from 256 up that fold to it, as the letter alone does: the
# Kelvin sign for k, the long s for s.  Each form of repeat, the
# backtracking into the run, the character after it and a byte subject.
require "./t/lib/test.tqk";

my ($K, $S) = ("\x{212a}", "\x{17f}");
my @cases = (
    # subject, pattern, matches, $& (or $1 when the pattern captures)
    ["kK${K}k",       '^k+$',        1, "kK${K}k"],
    ["kK${K}k",       '^K{4}$',      1, "kK${K}k"],
    ["${K}${K}",      '^k{2,3}$',    1, "${K}${K}"],
    ["${K}${K}${K}",  '^k{2}$',      0, ""],
    ["k${K}",         '^k*$',        1, "k${K}"],
    ["${K}k${K}x",    '^k+?x$',      1, "${K}k${K}x"],
    ["${K}k${K}",     '^(k+)k$',     1, "${K}k"],
    ["a${K}${K}b",    'a(k+)b',      1, "${K}${K}"],
    ["${K}${K}${K}",  '^(k*?)k$',    1, "${K}${K}"],
    ["aa${K}",        '^a*k$',       1, "aa${K}"],
    ["${K}",          '^a*k',        1, "${K}"],
    ["sS${S}s",       '^s+$',        1, "sS${S}s"],
    ["${S}${S}t",     '^(s+)t$',     1, "${S}${S}"],
    ["${S}${K}",      '^s+k+$',      1, "${S}${K}"],
    ["${K}${S}",      '^k+$',        0, ""],
    ["\x{100}kkk",    'k+',          1, "kkk"],
    ["x${K}",         '^x[k]+$',     1, "x${K}"],
    ["x${K}${K}",     '^x(?:k)+$',   1, "x${K}${K}"],
);
for my $c (@cases) {
    my ($subject, $pat, $want, $text) = @$c;
    my $name = join "", map { ord($_) > 126 ? sprintf('\x{%x}', ord($_)) : $_ } split //, "'$subject' =~ /$pat/i";
    my $got = $subject =~ /$pat/i ? 1 : 0;
    my $seen = !$got ? "" : defined $1 ? $1 : $&;
    is(sprintf("%d %vx", $got, $seen), sprintf("%d %vx", $want, $text), $name);
}

# //g counts the runs; the byte subject keeps its ASCII folds.
is(scalar(() = "k${K}-${K}-kk" =~ /k+/gi), 3, "//g over runs of k and the Kelvin sign");
is(join("|", "kKx" =~ /(k+)/gi), "kK", "a byte subject");
my $b = "SSs";
is(($b =~ /^s{3}$/i ? 1 : 0), 1, "a byte subject repeats its ASCII partners");

# Under a locale the folds stop at 255.
{
    use locale;
    is(("${K}" =~ /^k+$/i ? 1 : 0), 0, "no Kelvin sign for k under a locale");
}
done_testing();
