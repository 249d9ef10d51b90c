# requires: patterns
require "./t/lib/test.tqk";

# A bracketed class of a byte pattern under /i against a UTF-8 subject
# folds by the Unicode rules: its Latin-1 members match their Latin-1
# partners, and characters from 256 up that fold into the class (the Kelvin
# sign, the long s, the Angstrom sign, Y with diaeresis) or out of it (the
# micro sign's Greek mu) match too.  A byte subject keeps the byte rules:
# ASCII folds only.  Each case runs matched, repeated, inverted and as a
# start class, in both the UTF-8 and the byte form of the subject where
# the subject has one.

my @cases = (
    # [ class, subject (UTF-8), matches? ]
    [ '[a-z]',          "\x{212a}", 1 ],
    [ '[A-Z]',          "\x{212a}", 1 ],
    [ '[j-l]',          "\x{212a}", 1 ],
    [ '[a-j]',          "\x{212a}", 0 ],
    [ '[a-z]',          "\x{17f}",  1 ],
    [ '[r-t]',          "\x{17f}",  1 ],
    [ '[a-r]',          "\x{17f}",  0 ],
    [ "[\xe0-\xe5]",    "\x{212b}", 1 ],
    [ "[\xc5\xd0]",     "\x{212b}", 1 ],
    [ "[\xf0-\xff]",    "\x{178}",  1 ],
    [ "[\xb5x]",        "\x{3bc}",  1 ],
    [ "[\xb5x]",        "\x{39c}",  1 ],
    [ '[a-z]',          "\x{100}",  0 ],
    [ "[\xe0-\xe5]",    "\xc5",     1 ],
    [ "[\xc0-\xc5]",    "\xe5",     1 ],
    [ "[\xc0-\xde]",    "\xf7",     0 ],
    [ "[\xe0-\xfe]",    "\xd7",     0 ],
    [ "[\xdf]",         "\x{1e9e}", 1 ],
);

for my $c (@cases) {
    my ($class, $subject, $want) = @$c;
    my $name = sprintf('%vx against %s', $subject, join '', map { ord($_) > 126 ? sprintf('\x{%x}', ord) : $_ } split //, $class);
    my $u = $subject;
    utf8::upgrade($u);
    is(($u =~ /$class/i ? 1 : 0), $want, "$name, UTF-8");
    is(("x$u-$u" =~ /^x(?:$class)-$class\z/i ? 1 : 0), $want, "$name, anchored");
    is(("$u$u$u" =~ /^(?:$class)+\z/i ? 1 : 0), $want, "$name, repeated");
    (my $inv = $class) =~ s/^\[/[^/;
    is(($u =~ /$inv/i ? 1 : 0), 1 - $want, "$name, inverted");
    is(scalar(() = ("-$u-$u" =~ /$class/gi)), $want ? 2 : 0, "$name, //g as a start class");
    if (!utf8::is_utf8($subject) || ord($subject) < 256) {
        my $b = $subject;
        utf8::downgrade($b);
        # byte rules: only members equal to the byte, or its ASCII partner
        my $byte = ($b =~ /$class/ ? 1 : 0);
        is(($b =~ /$class/i ? 1 : 0), $byte, "$name, byte subject folds ASCII only");
    }
}

# Under a locale the folds stop at 255: the Kelvin sign is no k there.
{
    use locale;
    my $k = "\x{212a}";
    is(($k =~ /[a-z]/i ? 1 : 0), 0, 'no Unicode fold across 255 under a locale');
}

# The byte form of a folded class still finds its ASCII partners.
is(join('|', "Hello World hello" =~ /[a-z]+/gi), 'Hello|World|hello', 'byte subject, ASCII partners');
is(join('|', split /[^a-z]+/i, "ab, CD;e\x{212a}f"), "ab|CD|e\x{212a}f", 'split on an inverted folded class');

done_testing();
