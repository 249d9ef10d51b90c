# requires: patterns
require "./t/lib/test.tqk";

# A bracketed class lists its wide characters and ranges in the order
# written; every one of them is a member, whatever block it falls in.

my @cases = (
    # [ subject, pattern, match? ]
    [ "\x{1234}", qr/[\x{2d00}\x{1234}]/,               1 ],
    [ "\x{1234}", qr/[\x{1240}\x{1234}]/,               1 ],
    [ "\x{1234}", qr/[\x{1300}-\x{1310}\x{1234}-\x{1236}]/, 1 ],
    [ "\x{1236}", qr/[\x{1300}-\x{1310}\x{1234}-\x{1236}]/, 1 ],
    [ "\x{1237}", qr/[\x{1300}-\x{1310}\x{1234}-\x{1236}]/, 0 ],
    [ "\x{1234}", qr/[\x{10a0}\x{1234}]/i,              1 ],
    [ "\x{2d00}", qr/[\x{1234}\x{10a0}]/i,              1 ],
    [ "\x{10a0}", qr/[\x{2d00}\x{100}]/i,               1 ],
    [ "\x{1234}", qr/[^\x{2d00}\x{1234}]/,              0 ],
);
for my $c (@cases) {
    my ($s, $re, $want) = @$c;
    is($s =~ $re ? 1 : 0, $want, sprintf('U+%04X against %s', ord $s, $re));
}

# a long class written from the top down
my $class = '[' . join('', map { chr } reverse 0x100 .. 0x2000) . ']';
my ($all, $in) = (0, 0);
for my $cp (0x100, 0x101, 0x1234, 0x1fff, 0x2000) {
    $all++;
    $in++ if chr($cp) =~ /$class/;
}
is($in, $all, 'every member of a class written in descending order');
ok(chr(0x2001) =~ /$class/ ? 0 : 1, 'and nothing past it');

done_testing();
