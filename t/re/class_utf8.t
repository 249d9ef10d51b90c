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

done_testing();
