# requires: programs modules
# Hashes that grow past tens of thousands of keys stop sharing their keys
# with other hashes and keep records of their own: lookups, stores,
# increments, deletes and iteration on both sides of that change, keys that
# travel from such a hash into others and outlive it, UTF-8 keys (kept as
# characters or stored downgraded), restricted and localised elements,
# destructors and weak references of the values.
require "./t/lib/test.tqk";
use utf8;
use Scalar::Util qw(weaken);
use Hash::Util ();

my $N = 20_000;

# Stores, fetches, exists and deletes, before and after the hash grows.
my %h;
my @early;
for my $i (1 .. $N) {
    $h{"k$i"} = $i;
    push @early, $h{"k" . int($i / 2 + 1)} if $i % 5000 == 0;
}
is(join(",", @early), "2501,5001,7501,10001", "fetches while growing");
is(scalar(keys %h), $N, "every key counted");
my $bad = 0;
for my $i (1 .. $N) { $bad++ unless $h{"k$i"} == $i }
is($bad, 0, "every value found under its key");
ok(!exists $h{"k0"} && exists $h{"k$N"} && !exists $h{"k" . ($N + 1)}, "exists after the growth");
is(delete($h{k7}) . "," . (exists $h{k7} ? 1 : 0) . "," . scalar(keys %h), "7,0," . ($N - 1), "delete");
$h{k7} = "back";
is($h{k7} . "," . scalar(keys %h), "back,$N", "a deleted key stored again");
$h{k9} .= "x";
$h{k10}++;
$h{k11} += 5;
is("$h{k9} $h{k10} $h{k11}", "9x 11 16", "existing values changed in place");

# Counting with ++ and += on computed and substring keys (fused lookups).
my $seq = join "", map { ("A", "C", "G", "T")[($_ * 7919 + ($_ >> 3)) % 4] } 1 .. 60_000;
my (%c1, %c2, %c3);
for my $i (0 .. length($seq) - 8) {
    $c1{substr($seq, $i, 8)}++;
    my $k = substr($seq, $i, 8);
    $c2{$k} += 2;
    $c3{"$k"} = ($c3{"$k"} // 0) + 1;
}
my %want;
my @all = sort map { substr($seq, $_, 8) } 0 .. length($seq) - 8;
for (my $i = 0; $i < @all;) {
    my $j = $i;
    $j++ while $j < @all && $all[$j] eq $all[$i];
    $want{$all[$i]} = $j - $i;
    $i = $j;
}
my $diff = 0;
for my $k (keys %want) {
    $diff++ unless $c1{$k} == $want{$k} && $c2{$k} == 2 * $want{$k} && $c3{$k} == $want{$k};
}
is(scalar(keys %c1) . " " . scalar(keys %c2) . " " . scalar(keys %c3) . " $diff",
   scalar(keys %want) . " " . scalar(keys %want) . " " . scalar(keys %want) . " 0", "counts of substrings");

# Iteration: keys, values and each agree; deleting the current entry.
my @k = keys %h;
my @v = values %h;
my $pairs = 0;
while (my ($kk, $vv) = each %h) { $pairs++ if $h{$kk} eq $vv && $kk eq $k[$pairs] && $vv eq $v[$pairs] }
is($pairs, $N, "each walks keys and values in their order");
my %d = map { ("d$_" => $_) } 1 .. $N;
my $seen = 0;
while (my ($kk) = each %d) {
    $seen++;
    delete $d{$kk} if $kk =~ /[02468]$/;
}
is("$seen " . scalar(keys %d), "$N " . ($N / 2), "deleting the current key while iterating");
is(join(",", sort { $a <=> $b } map { substr($_, 1) } grep { /^d1\d$/ } keys %d), "11,13,15,17,19", "the others are left");
# The hash grows past the change while the entry an iteration stands on
# is deleted but not yet freed.
my %g = map { ("g$_" => $_) } 1 .. 100;
my ($cur) = each %g;
delete $g{$cur};
$g{"n$_"} = $_ for 1 .. $N;
my $rest = 0;
$rest++ while each %g;
undef %g;
my %again = map { ("g$_" => $_) } 1 .. 100;
is(($rest <= $N + 99 ? "ok" : $rest) . " " . join(",", map { $again{"g$_"} } 1, 50, 100), "ok 1,50,100", "growing while an iteration stands on a deleted entry");

# Keys leave the hash: into other hashes (small and large), arrays and
# strings, and live on after the hash is gone.
my %big = map { ("key$_" => $_) } 1 .. $N;
$big{$_} = "again" for map { "key$_" } 1 .. 100;
my @ks = sort keys %big;
my $joined = join ",", @ks;
my %small;
$small{$_} = 1 for @ks[0 .. 9];
my %other;
$other{$_} = $big{$_} for keys %big;
my ($first) = grep { $_ eq "key123" } keys %big;
undef %big;
is(join(",", (sort keys %small)[0, 9]), "key1,key10005", "keys copied into a small hash");
my %refill = map { ("kez$_" => $_) } 1 .. $N;
is(scalar(keys %other) . " " . $other{key999} . " " . $first . " " . $ks[-1], "$N 999 key123 key9999", "keys outlive their hash");
ok(join(",", @ks) eq $joined, "and keep their bytes when its records are used again");
$first .= "!";
is($first . " " . scalar(grep { $_ eq "key123" } @ks), "key123! 1", "a key taken out is a value of its own");
%big = (a => 1);
$big{b} = 2;
is(join(",", map { "$_=$big{$_}" } sort keys %big), "a=1,b=2", "the emptied hash used again");

# UTF-8 keys: characters beyond bytes, and characters stored as bytes.
my %u;
for my $i (1 .. $N) {
    $u{"\x{263a}$i"} = $i;
    $u{"é$i"} = -$i;
}
my $e = "\xe9" . "77";
is($u{"\x{263a}77"} . " " . $u{"é77"} . " " . $u{$e} . " " . scalar(keys %u), "77 -77 -77 " . (2 * $N), "UTF-8 lookups");
my ($smile) = grep { /^\x{263a}5$/ } keys %u;
my ($acute) = grep { /^é5$/ } keys %u;
is(length($smile) . length($acute) . (utf8::is_utf8($smile) ? 1 : 0), "221", "UTF-8 keys come back as characters");
$u{$e} = "bytes";
is($u{"é77"}, "bytes", "a byte key reaches the key stored from characters");

# Restricted and localised elements.
{
    my %r = map { ("r$_" => $_) } 1 .. $N;
    Hash::Util::lock_keys(%r);
    $r{r5} = "five";
    ok(!eval { $r{nope} = 1; 1 } && $@ =~ /disallowed key 'nope'/, "a restricted large hash refuses a new key");
    is($r{r5}, "five", "and takes a store to an existing one");
    Hash::Util::unlock_keys(%r);
}
{
    local $h{k3} = "local";
    local $h{newkey} = "n";
    is("$h{k3} $h{newkey}", "local n", "local on elements");
}
is($h{k3} . " " . (exists $h{newkey} ? "kept" : "gone"), "3 gone", "local elements restored");

# Values: destructors run as the hash goes, weak references notice.
my $destroyed = 0;
{
    package Counted;
    sub new { return bless {}, shift }
    sub DESTROY { $destroyed++ }
}
my $weak;
{
    my %objs = map { ("o$_" => Counted->new) } 1 .. $N;
    $weak = $objs{o42};
    weaken($weak);
    delete $objs{o1};
    is($destroyed, 1, "a deleted value is destroyed at once");
}
is($destroyed . " " . (defined $weak ? "alive" : "undef"), "$N undef", "every value destroyed with its hash");

done_testing();
