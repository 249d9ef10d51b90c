# requires: programs
# Strings of every length from 0 to 40 bytes copied the short ways: the
# two halves of a concatenation, an append, a copy into a new value, a
# number's string, a hash key and the key given back; each is checked
# byte for byte against the same string built one character at a time.
require "./t/lib/test.tqk";

sub built { my ($n, $c) = @_; my $s = ""; for my $i (1 .. $n) { $s = $s . chr(ord($c) + $i % 23) } return $s }

my $bad = "";
for my $n (0 .. 40) {
    my $x = built($n, "a");
    my $y = built(40 - $n, "A");
    my $cat = $x . $y;
    $bad .= " cat$n" unless length($cat) == 40 && substr($cat, 0, $n) eq $x && substr($cat, $n) eq $y;
    my $app = $x;
    $app .= $y;
    $bad .= " app$n" unless $app eq $cat;
    my $copy = $x;
    my %h = ($x => $n);
    my ($k) = keys %h;
    $bad .= " copy$n" unless $copy eq $x && length($copy) == $n && $k eq $x && $h{$copy} == $n;
    my $num = "1" x ($n > 18 ? 18 : $n);
    my $v = $num + 0;
    my $str = "" . $v;
    $bad .= " num$n" unless $n == 0 ? $str eq "0" : $str eq $num;
    my $m = -$v;
    $bad .= " neg$n" unless $n == 0 || "$m" eq "-$num";
}
is($bad, "", "every length copied whole");

# The bytes around a short copy are left alone.
$bad = "";
my $s = "0123456789abcdef0123456789";
for my $len (0 .. 17) {
    my $t = $s;
    substr($t, 3, $len) = built($len, "K");
    $bad .= " sub$len" unless substr($t, 0, 3) eq "012" && substr($t, 3 + $len) eq substr($s, 3 + $len);
}
is($bad, "", "neighbours untouched");

done_testing();
