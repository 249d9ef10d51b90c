# requires: programs loops list-ops
# reverse: lists, strings in scalar context (characters kept whole), $_,
# and the in-place reversal of an array.
require "./t/lib/test.tqk";

is(join(",", reverse(1, 2, 3)), "3,2,1", "a list");
is(join(",", reverse()), "", "an empty list");
is(scalar(reverse("ab", "cd")), "dcba", "scalar context joins and reverses");
is(scalar(reverse("x")), "x", "one character");
$_ = "topic";
is(scalar(reverse()), "cipot", "scalar reverse of nothing reverses \$_");
my $u = "a\x{263a}b\x{e9}";
my $r = reverse $u;
is($r, "\x{e9}b\x{263a}a", "a UTF-8 string keeps its characters");
is(scalar(reverse(scalar reverse $u)), $u, "twice is the original");
my $n = 1234;
is(scalar(reverse $n), "4321", "a number as a string");

# In place, also over empty slots and with an odd or even count.
my @a = (1 .. 5);
@a = reverse @a;
is("@a", "5 4 3 2 1", "in place, odd count");
@a = (1 .. 4);
@a = reverse @a;
is("@a", "4 3 2 1", "in place, even count");
my @h;
$h[0] = "a";
$h[3] = "d";
@h = reverse @h;
is(join(",", map { defined $_ ? $_ : "u" } @h), "d,u,u,a", "in place over empty slots");
ok(!exists $h[1], "an empty slot stays empty");
my @copy = reverse @a;
is("@copy @a", "1 2 3 4 4 3 2 1", "a copy leaves the source alone");

# strings of every length around the word-at-a-time steps, bytes and
# UTF-8, against a reversal character by character
my $bad = 0;
for my $n (0 .. 40, 255, 1000, 1001) {
    my $s = join '', map { chr(33 + ($_ * 7) % 90) } 1 .. $n;
    my $u = join '', map { $_ % 5 ? chr(33 + ($_ * 7) % 90) : "\x{263a}" } 1 .. $n;
    for my $x ($s, $u) {
        my $want = join '', reverse split //, $x;
        $bad++ unless scalar(reverse $x) eq $want && length(reverse $x) == length $x;
    }
}
is($bad, 0, 'long and short strings reverse as their characters do');
done_testing();
