# requires: patterns
require "./t/lib/test.tqk";

# Bracketed classes against UTF-8 subjects, characters below 256 among
# wider ones: the answers a class learns for those characters are kept
# with it, so each pattern runs over several subjects and the same subject
# more than once, its characters met in different orders, in list //g,
# scalar //g, anchored and repeated forms.

my @cases = (
    # [ pattern, subject, matches joined by '|' ]
    [ qr/[a-z]+/i,            "Stra\x{df}e Gr\x{fc}\x{df}e caf\x{e9} MASSE \x{3a9}mega", 'Stra|e|Gr|e|caf|MASSE|mega' ],
    [ qr/[a-z\x{df}]+/i,      "Stra\x{df}e Gr\x{fc}\x{df}e caf\x{e9} MASSE \x{3a9}mega", 'Stra\x{df}e|Gr|\x{df}e|caf|MASSE|mega' ],
    [ qr/[^a-z ]+/i,          "ab\x{e9}\x{fc}CD1 x\x{3a9}\x{ff}",                     '\x{e9}\x{fc}|1|\x{3a9}\x{ff}' ],
    [ qr/[\x{e0}-\x{ff}]+/,   "x\x{c0}\x{e0}\x{ff}y\x{d7}\x{f7}",                       '\x{e0}\x{ff}|\x{f7}' ],
    [ qr/[\x{df}]+/i,         "ssS\x{df}sx\x{df}",                                     'ss|\x{df}|\x{df}' ],
    [ qr/[a-c]x|[d-f]y/i,     "zzDy ax \x{e9}fy",                                      'Dy|ax|fy' ],
    [ qr/[\x{a0}-\x{bf}\d]+/, "1\x{a9}2 \x{b5}\x{e9}\x{c0}\x{100}",                   '1\x{a9}2|\x{b5}' ],
);

# Shows a string with every character above 126 as \x{..}.
sub show { my $s = shift; $s =~ s/([^\x{20}-\x{7e}])/sprintf('\x{%x}', ord $1)/ge; $s }

for my $c (@cases) {
    my ($re, $subject, $want) = @$c;
    for my $round (1, 2) {
        for my $s ($subject, "\x{100}$subject", reverse($subject) . "\x{100}") {
            my $u = $s;
            utf8::upgrade($u);
            my @got = ($u =~ /$re/g);
            my @scalar;
            push @scalar, substr($u, $-[0], $+[0] - $-[0]) while $u =~ /$re/g;
            my $expect = $s eq $subject ? $want : undef;
            is(show(join('|', @got)), $expect, "$re over " . show($s) . ", round $round") if defined $expect;
            is(join('|', @scalar), join('|', @got), "$re scalar //g over " . show($s) . ", round $round");
        }
    }
}

# Without /i the byte and UTF-8 forms of a subject match alike.
my $b = "x\x{c0}\x{e0}y\x{ff}";
my $u = $b;
utf8::upgrade($u);
is(join('|', $u =~ /[\x{e0}-\x{ff}y]+/g), join('|', $b =~ /[\x{e0}-\x{ff}y]+/g), "byte and UTF-8 forms");

# Characters from 256 up to the surrogates are kept in a few places by
# their code, so a long subject of them has most of its answers learnt
# again: every class answers each character of the long subject as a
# class of its own (one more member far above the others, so nothing is
# kept for it yet) answers that character alone.
my @wide = (0x100 .. 0x24f, 0x370 .. 0x3ff, 0x1e00 .. 0x1eff, 0x2100 .. 0x214f, 0xfb00 .. 0xfb06, 0xd7ff);
my $all = join '', map { chr } @wide, reverse @wide;
for my $class ('[\x{100}-\x{17f}\x{3a9}]', '[a-z\x{df}\x{3b1}-\x{3c9}]', '[^\x{180}-\x{1ff}\x{1e00}-\x{1e7f}k]',
               '[\x{fb00}\x{1e9e}\x{2126}s]') {
    my $alone = '';
    for my $c (@wide, reverse @wide) {
        my $own = $class;
        $own =~ s/\]$/sprintf('\x{%x}]', 0xf0000 + $c)/e;
        $alone .= chr($c) =~ /^$own$/i ? 1 : 0;
    }
    my $scan = '';
    $scan .= $_ =~ /^$class$/i ? 1 : 0 for map { chr } @wide, reverse @wide;
    my $found = '0' x length $all;
    substr($found, $-[0], 1) = 1 while $all =~ /(?=$class)/gi;
    is($scan, $alone, "$class: each wide character alone, one pattern");
    is($found, $alone, "$class: over one long subject");
}

done_testing();
