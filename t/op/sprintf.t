# sprintf over a table of formats (the engine's own tests cover its
# corners; these check the operator's glue: arguments, UTF-8, lists).
require "./t/lib/test.tqk";

my @cases = (
    ["%d", 42, "42"],
    ["%5d|", -42, "  -42|"],
    ["%-5d|", 42, "42   |"],
    ["%05d", 42, "00042"],
    ["%+d", 42, "+42"],
    ["%x %X %o %b", 255, 255, 255, 255, "ff FF 377 11111111"],
    ["%#x %#o %#b", 255, 255, 255, "0xff 0377 0b11111111"],
    ["%.2f", 3.14159, "3.14"],
    ["%e", 1234.5, "1.234500e+03"],
    ["%g", 0.0001, "0.0001"],
    ["%g", 1e20, "1e+20"],
    ["%s-%s", "a", "b", "a-b"],
    ["%3s|%-3s|", "a", "b", "  a|b  |"],
    ["%.2s", "abc", "ab"],
    ["%c%c", 65, 66, "AB"],
    ["%%", "%"],
    ["%u", -1, "18446744073709551615"],
    ["%lld %qd", 9223372036854775807, -9223372036854775808, "9223372036854775807 -9223372036854775808"],
    ["%vd", "\x{1}\x{16}\x{14d}", "1.22.333"],
    ["%2\$s %1\$s", "a", "b", "b a"],
    ["%*d", 4, 7, "   7"],
    ["%.*f", 1, 2.25, "2.2"],
    ["%s", 1.5, "1.5"],
    ["[%s]", "", "[]"],
);
plan(scalar(@cases) + 13);
run_cases(0);

# Walks the table by recursion (one case per level).
sub run_cases {
    my $i = $_[0];
    if ($i < scalar(@cases)) {
        my @c = @{$cases[$i]};
        my $want = pop @c;
        my $fmt = shift @c;
        is(sprintf($fmt, @c), $want, "sprintf('$fmt')");
        run_cases($i + 1);
    }
}

my @list = ("%s+%s", 1, 2);
is(sprintf($list[0], $list[1], $list[2]), "1+2", "format and values from array elements");
my $wide = sprintf("%s|%s", "\x{263a}", "x");
is(length($wide), 3, "a UTF-8 argument makes the result characters");
is(sprintf("\x{263a}%d", 5), "\x{263a}5", "a UTF-8 format");
is(sprintf("%c", 0x263a), "\x{263a}", "%c of a wide character");
is(sprintf("abc"), "abc", "a format without conversions");
# the width of %c counts the character, not the bytes of its UTF-8 form
for my $c (["%2c|", 0x263a, " \x{263a}|"], ["%-3c|", 0x263a, "\x{263a}  |"], ["\x{100}%3c", 0xe9, "\x{100}  \xe9"]) {
    is(sprintf($c->[0], $c->[1]), $c->[2], "width of %c: " . join('.', map { sprintf '%x', ord } split //, $c->[2]));
}
# a byte format with Latin-1 text where the result has become UTF-8: every
# later piece of text is upgraded too (an invalid conversion's text as well)
for my $c (["caf\xE9 %s, caf\xE9", "\x{263a}", "caf\xE9 \x{263a}, caf\xE9"], ["%c\xE9%d\xE9", 0x100, 1, "\x{100}\xE91\xE9"],
           ["%s%\xE9\xE9", "\x{263a}", "\x{263a}%\xE9\xE9"]) {
    my ($fmt, @args) = @$c;
    my $want = pop @args;
    local $SIG{__WARN__} = sub { };
    my $got = sprintf($fmt, @args);
    ok($got eq $want && utf8::valid($got), "Latin-1 text after a wide piece: " . join('.', map { sprintf '%x', ord } split //, $want));
}
# Long results are built with spare room, not moved at every field.
my $v = sprintf('%vd', '1.22.333' x 200000);
is(length($v) . " " . substr($v, 0, 12), "4799999 49.46.50.50.", "%vd of 1,600,000 characters");
is(length(sprintf('%d,' x 200000, (7) x 200000)), 400000, '200,000 conversions');
