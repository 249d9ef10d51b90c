# requires: programs loops tie modules
# Counting into a hash element in void context ($h{K}++, ++$h{K},
# $h{K} += N): every kind of value against the same step on a plain
# scalar, the integer edge, warnings, and the hashes (tied, environment,
# restricted) and keys (UTF-8, integers, substrings) the short way must
# leave alone or get right.
require "./t/lib/test.tqk";
use warnings;
use Hash::Util qw(lock_keys lock_hash unlock_hash);

my @warn;
$SIG{__WARN__} = sub { my $w = shift; $w =~ s/ at .*? line \d+\.\n\z//; push @warn, $w };
sub like { ok($_[0] =~ $_[1] ? 1 : 0, $_[2]) }
sub Test::shown { my $v = shift; return defined $v ? "$v" : "undef" }

my $max = 9223372036854775807;
my $ref = \my $scalar;
# [name, initial value ("missing": no entry)]
my @init = (
    ["missing"], ["undef", undef], ["zero", 0], ["41", 41], ["-1", -1], ["string 9", "9"], ["a9", "a9"],
    ["Az", "Az"], ["zz", "zz"], ["empty", ""], ["space 12", " 12"], ["12abc", "12abc"], ["double", 1.5],
    ["negative double", -0.5], ["max-1", $max - 1], ["max", $max], ["unsigned", 18446744073709551614],
    ["max as string", "9223372036854775807"], ["reference", $ref],
);
our %P;
my %h;
my $r = {};
my $k = "k";
my @forms = ("ELEM++", "++ELEM", "ELEM += 5", "ELEM += -3");
for my $pair (['$h{k}', '%h'], ['$h{$k}', '%h'], ['$r->{k}', '%$r'], ['$r->{$k}', '%$r'], ['$P{$k}', '%P']) {
    my ($elem, $hash) = @$pair;
    for my $form (@forms) {
        (my $code = $form) =~ s/ELEM/$elem/;
        (my $plain = $form) =~ s/ELEM/\$g/;
        my $step = eval "sub { $code; return }" or die $@;
        my $general = eval "sub { my \$g = shift; $plain; return \$g }" or die $@;
        for my $c (@init) {
            my ($name, @v) = @$c;
            eval "$hash = ()";
            eval "$elem = \$v[0]" if @v;
            @warn = ();
            $step->();
            my @got = @warn;
            @warn = ();
            my $want = $general->(@v ? $v[0] : undef);
            my $got = eval $elem;
            is(Test::shown($got), Test::shown($want), "$code on $name");
            is("@got", "@warn", "$code on $name: warnings");
        }
    }
}

# The edges spelled out, so that both roads cannot be wrong together.
%h = (a9 => "a9", zz => "zz", max => $max, near => $max - 1, s => "a9");
$h{$_}++ for qw(a9 zz max near new);
$h{s} += 5;
is("$h{a9} $h{zz} $h{max} $h{near} $h{new} $h{s}", "b0 aaa 9223372036854775808 $max 1 5", "edge values");
is(scalar(@warn), 1, "one warning for a non-numeric addition");
like($warn[0], qr/^Argument "a9" isn't numeric in addition \(\+\)/, "its text");

{
    use integer;
    my %i = (a => 1);
    $i{a}++;
    ++$i{b};
    is("$i{a} $i{b}", "2 1", "integer increments");
}

# A tied hash sees a FETCH and a STORE for each step.
{
    package Counter;
    sub TIEHASH { bless {log => []}, shift }
    sub FETCH { push @{$_[0]{log}}, "FETCH $_[1]"; $_[0]{v}{$_[1]} }
    sub STORE { push @{$_[0]{log}}, "STORE $_[1] $_[2]"; $_[0]{v}{$_[1]} = $_[2] }
}
my $tie = tie my %t, "Counter";
$t{a}++;
++$t{a};
$t{a} += 3;
is(join(",", @{$tie->{log}}), "FETCH a,STORE a 1,FETCH a,STORE a 2,FETCH a,STORE a 5", "tied hash");

# The environment: a child sees the count.
delete $ENV{TQ_STEP_COUNT};
$ENV{TQ_STEP_COUNT}++ for 1 .. 3;
$ENV{TQ_STEP_COUNT} += 4;
is(`echo \$TQ_STEP_COUNT`, "7\n", "environment");

# Restricted hashes: an allowed key counts, a disallowed one dies, a
# locked value is read-only.
my %lk = (a => 1);
lock_keys(%lk, "a", "b");
$lk{a}++;
$lk{b}++;
is("$lk{a} $lk{b}", "2 1", "restricted hash, allowed keys");
for my $code ('$lk{c}++', '++$lk{c}', '$lk{c} += 2') {
    my $ok = eval "$code; 1" ? 1 : 0;
    my $err = $@;
    is($ok, 0, "$code dies");
    like($err, qr/^Attempt to access disallowed key 'c' in a restricted hash/, "$code: message");
}
lock_hash(%lk);
my $ro = eval { $lk{a}++; 1 } ? 1 : 0;
like($ro ? "" : $@, qr/^Modification of a read-only value attempted/, "locked value");
unlock_hash(%lk);

# A key in UTF-8 counts with the same key in bytes; a wide one apart.
my $u = "caf\xe9";
utf8::upgrade($u);
for my $first (0, 1) {
    my %uk;
    $uk{$first ? $u : "caf\xe9"}++;
    $uk{$first ? "caf\xe9" : $u}++;
    $uk{"caf\xe9"} += 2;
    $uk{"caf\x{e9}\x{100}"}++;
    is(join(",", map { length($_) . "=$uk{$_}" } sort keys %uk), "4=4,5=1", "UTF-8 and byte keys, UTF-8 " . ($first ? "first" : "second"));
}

# Integer keys, substrings, and counts that match a count made apart.
my $seq = "GATTACAGATTACATTAG" x 7;
for my $len (1, 2, 5) {
    my (%c, %d);
    $c{substr($seq, $_, $len)}++ for 0 .. length($seq) - $len;
    for my $i (0 .. length($seq) - $len) { my $s = substr($seq, $i, $len); $d{$s} = ($d{$s} // 0) + 1 }
    is(join(",", map { "$_=$c{$_}" } sort keys %c), join(",", map { "$_=$d{$_}" } sort keys %d), "substrings of $len");
}
# A substring as the key, read where it lies: each range against the same
# element in a context that uses its value.
for my $c (["GATTACA", 2, 3], ["GATTACA", -3, 2], ["GATTACA", 5, 10], ["GATTACA", 7, 1], ["GATTACA", 8, 1],
    ["GATTACA", 2], ["GATTACA", 1, -2], ["GATTACA", "2", 3], ["GATTACA", 2.5, 1], ["caf\x{e9}\x{100}x", 2, 2],
    [12345, 1, 2]) {
    my ($s, $p, @l) = @$c;
    my (%c, %d, @w);
    for (1, 2) {
        @warn = ();
        if (@l) { $c{substr($s, $p, $l[0])}++; $c{substr($s, $p, $l[0])} += 3 }
        else { $c{substr($s, $p)}++; $c{substr($s, $p)} += 3 }
        push @w, "@warn";
        @warn = ();
        my $v = @l ? $d{substr($s, $p, $l[0])}++ : $d{substr($s, $p)}++;
        $v = @l ? ($d{substr($s, $p, $l[0])} += 3) : ($d{substr($s, $p)} += 3);
        push @w, "@warn";
    }
    my $name = "substr(" . join(", ", $s, $p, @l) . ")";
    is(join(",", map { "$_=$c{$_}" } sort keys %c), join(",", map { "$_=$d{$_}" } sort keys %d), "$name as a key");
    is("@w[0, 2]", "@w[1, 3]", "$name as a key: warnings");
}
my %n;
$n{$_ % 3}++ for 1 .. 10;
$n{1.5} += 2;
is(join(",", map { "$_=$n{$_}" } sort keys %n), "0=3,1=4,1.5=2,2=3", "number keys");

# The counted value is the element itself: references taken before see it.
my %al = (a => 1);
my $elem = \$al{a};
$al{a}++;
$al{a} += 10;
is($$elem, 12, "the element is counted where it lies");
done_testing();
