# requires: programs
# Strings copied into lexicals that held strings before (and so keep a
# buffer): through `my (...) = @_`, `my $x = shift`, `my $x = EXPR` and
# plain assignment, each sub called again and again with strings that fit
# the buffer and strings that do not, UTF-8 and bytes in turn, after
# numbers, and the copy changed afterwards without reaching its source.
require "./t/lib/test.tqk";
use utf8;

sub bind_args { my ($a, $b) = @_; $a .= "+"; return "$a|$b|" . length($a) . (utf8::is_utf8($a) ? "u" : "b") }
sub shifted { my $s = shift; return $s . ":" . length($s) }
sub assigned { my $t; $t = $_[0]; my $u = $_[0]; return "$t=$u" }

my @inputs = ("ab", "longer string here", "", "café", "naïve and more, longer still", "xy", 42, 3.5, "tail");
my (@bound, @shifted, @assigned);
for my $in (@inputs) {
    push @bound, bind_args($in, "k");
    push @shifted, shifted($in);
    push @assigned, assigned($in);
}
is(join(",", @bound),
   "ab+|k|3b,longer string here+|k|19b,+|k|1b,café+|k|5u,naïve and more, longer still+|k|29u,xy+|k|3b,42+|k|3b,3.5+|k|4b,tail+|k|5b",
   "my (...) = \@_ over strings of every length and form");
is(join(",", @shifted), "ab:2,longer string here:18,:0,café:4,naïve and more, longer still:28,xy:2,42:2,3.5:3,tail:4", "my \$x = shift");
is(join(",", @assigned),
   "ab=ab,longer string here=longer string here,=,café=café,naïve and more, longer still=naïve and more, longer still,xy=xy,42=42,3.5=3.5,tail=tail",
   "assignment into a lexical");
my $src = "source";
my $copy;
for (1 .. 2) { $copy = $src; $copy =~ tr/a-z/A-Z/; }
is("$src $copy", "source SOURCE", "a copy changed does not change its source");
my $num = "10";
my $n2;
$n2 = $num + 0;
$n2 = $num;
is($n2 + 1 . " " . $n2, "11 10", "a string that was a number before");
done_testing();
