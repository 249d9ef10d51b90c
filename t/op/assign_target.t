# requires: programs loops tie
require "./t/lib/test.tqk";

# A long string that an op made in its target just now, assigned to a
# plain string variable, trades buffers with it: the variable holds the
# value, and the op's next run (into the variable's old buffer) gives
# its own value, whatever the lengths of the two.

my $base = join '', map { chr(65 + $_ % 26) } 1 .. 2000;
my (@got, @want);
for my $i (1 .. 6) {
    my $len = $i % 2 ? 300 * $i : 40;
    my $s = substr($base, 0, $len);
    my $r = reverse $s;                 # a short one stays a copy
    my $c = $s . $i . $s;
    my $j = join('-', $s, $i);
    push @got, join '|', length($r), substr($r, 0, 3), length($c), substr($c, $len, 2), length($j), substr($j, -2);
    push @want, join '|', $len, scalar reverse(substr($s, -3)), 2 * $len + 1, substr("$i$s", 0, 2), $len + 2,
        "-$i";
    $r .= 'x';                          # the variable's buffer is its own
    $c =~ tr/A-Z/a-z/;
}
is(join(',', @got), join(',', @want), 'values of long and short runs in turn');

# the same variable assigned again and again, keeping each value apart
my @keep;
my $v = '';
for my $n (300, 900, 300, 5000) {
    $v = 'v' x $n . 'end';
    push @keep, $v;
    $v .= 'more';
}
is(join(',', map { length } @keep), '303,903,303,5003', 'kept copies of a reassigned variable');
is($keep[3], 'v' x 5000 . 'end', 'the last one whole');

# one op's value going to a different variable on each run, each kept
my @vars = ('old' x 200) x 2;
$vars[$_] = ('w' x 400) . $_ for 0 .. 3;
is(join(',', map { length($_) . substr($_, -1) } @vars), '4010,4011,4012,4013', 'values given to several variables');

# UTF-8 and byte values in turn through the same op
my @u;
for my $w ("\x{263a}", 'b', "\x{e9}") {
    my $t = $w x 400;
    push @u, join ':', length($t), utf8::is_utf8($t) ? 1 : 0, $t eq $w x 400 ? 1 : 0;
}
is(join(',', @u), '400:1:1,400:0:1,400:0:1', 'the UTF-8 flag goes with each value');

# chains, a tied variable, a reference in the variable
my $x = my $y = 'q' x 500;
is(length($x) . length($y), '500500', 'a chain of assignments');
{
    package Store;
    sub TIESCALAR { bless { v => undef, n => 0 }, shift }
    sub STORE { $_[0]{n}++; $_[0]{v} = $_[1] }
    sub FETCH { $_[0]{v} }
}
tie my $tied, 'Store';
$tied = 'z' x 600;
is(tied($tied)->{n} . ':' . length($tied), '1:600', 'a tied variable is stored to');
my $ref = [1];
$ref = 'r' x 700;
is(length($ref), 700, 'a reference replaced by a long string');

# variables of every kind below a string's: the integer or double in the
# head is no buffer to trade (each kind, then the same op run again)
my $long = 'm' x 300;
my @kinds;
for my $round (1 .. 2) {
    my ($u, $z, $i, $neg, $max, $d, $nz) = (undef, 0, 7, -1, 9223372036854775807, 1.5, 0.0);
    $_ = $long . $round for $u, $z, $i, $neg, $max, $d, $nz;
    my $w = 12;
    $w = $long x 2;
    my $k = 3;
    $k = join '', $long, $k;
    push @kinds, join ',', map { length($_) . substr($_, -1) } $u, $z, $i, $neg, $max, $d, $nz, $w, $k;
}
is(join(' ', @kinds), join(' ', map { join ',', ("301$_") x 7, '600m', '3013' } 1, 2),
   'integers, doubles and undef replaced by long strings');

done_testing();
