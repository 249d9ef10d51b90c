# requires: programs
# Copying a string value into a new value (a new hash element, a new
# lexical): the copy has the source's string, its integer when it has one,
# its UTF-8 flag, and its own buffer.
require "./t/lib/test.tqk";

no warnings;
my $uv = 18446744073709551615;
my $n12 = "12abc";
my $num = $n12 + 0;
my @cases = (
    # name, source, its string, its number
    [ "byte string", "abc", "abc", 0 ],
    [ "integer that was interpolated", do { my $i = 4711; my $s = "k$i"; $i }, "4711", 4711 ],
    [ "negative integer", do { my $i = -5; my $s = "$i"; $i }, "-5", -5 ],
    [ "unsigned integer", do { my $s = "$uv"; $uv }, "18446744073709551615", 18446744073709551615 ],
    [ "string read as a number", $n12, "12abc", 12 ],
    [ "UTF-8 string", "\x{263a}x", "\x{263a}x", 0 ],
    [ "empty string", "", "", 0 ],
    [ "longer string", "x" x 100, "x" x 100, 0 ],
);
my %h;
for my $c (@cases) {
    my ($name, $src, $str, $nv) = @$c;
    $h{$name} = $src;
    my $copy = $h{$name};
    is($copy, $str, "$name: the string");
    ok($copy == $nv ? 1 : 0, "$name: the number");
    is(length($copy), length($str), "$name: the length in characters");
    $h{$name} .= "!";
    is($src, $str, "$name: the source is not changed by appending to the copy");
}
my $i = 7;
my $k = "v$i";
my %g = (a => 1);
$g{b} = $i;
$i++;
is("$g{b} $i", "7 8", "an interpolated loop counter copied, then incremented");
done_testing();
