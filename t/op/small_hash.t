# requires: programs tie modules
# Small hashes made and freed many times: anonymous hashes with constant
# keys (repeated keys, keys mixed with computed ones, UTF-8 keys, enough
# keys to grow), reused bucket arrays starting empty, listing a hash (the
# order each gives, the iterator reset), shared keys outliving the hashes
# that used them, and destructors run while a hash is emptied.
require "./t/lib/test.tqk";
use utf8;

my $h = { a => 1, b => 2, a => 3 };
is(join(",", map { "$_=$h->{$_}" } sort keys %$h), "a=3,b=2", "a repeated constant key keeps the last value");
my $k = "a";
$h = { a => 1, $k => 2, "b" => 3, $k . "" => 4 };
is(join(",", map { "$_=$h->{$_}" } sort keys %$h), "a=4,b=3", "constant and computed spellings of one key");
sub mk { return "v$_[0]" }
$h = { a => mk(1), b => mk(1), c => $k };
$h->{a} .= "x";
$h->{c} .= "y";
is("$h->{a} $h->{b} $h->{c} $k", "v1x v1 ay a", "values from calls and variables are separate values");
$h = { (mk(2)) x 2 };
$h->{v2} .= "z";
is(join(",", %$h), "v2,v2z", "one temporary as both key and value");
$h = { "é" => 1, "\x{263a}" => 2 };
is($h->{"\xe9"} . $h->{"\x{263a}"} . scalar(keys %$h), "122", "UTF-8 constant keys, one downgraded to bytes");
$h = { k01 => 1, k02 => 2, k03 => 3, k04 => 4, k05 => 5, k06 => 6, k07 => 7, k08 => 8, k09 => 9, k10 => 10,
       k11 => 11, k12 => 12, k13 => 13, k14 => 14, k15 => 15, k16 => 16, k17 => 17, k18 => 18 };
my $sum = 0;
$sum += $h->{$_} for keys %$h;
is(scalar(keys %$h) . " $sum " . $h->{k18}, "18 171 18", "a literal with more keys than buckets grows");

# Arrays given back by freed hashes start empty.
my @seen;
for my $i (1 .. 50) {
    my $big = { map { ("x$_" => $_) } 1 .. ($i % 7) };
    my $one = { only => $i };
    push @seen, scalar(keys %$one) . join("", keys %$one);
}
is(scalar(grep { $_ ne "1only" } @seen), 0, "a new hash holds only its own keys");
my $n = 0;
for (1 .. 3) {
    my $t = { p => 1, q => 2, r => 3 };
    while (my ($kk) = each %$t) { $n++ }
}
is($n, 9, "each over small hashes that reuse arrays");

# A key's shared record lives as long as some hash still uses it.
my @keep = map { { "shared$_" => $_ } } 1 .. 5;
for (1 .. 20) { my $tmp = { shared3 => 0, other => 1 } }
is(join(",", map { keys %$_ } @keep), "shared1,shared2,shared3,shared4,shared5", "keys of live hashes survive");
undef @keep;
my $again = { shared3 => 33 };
is(join(",", %$again), "shared3,33", "a key made again after its last user went");

# Listing a hash gives the order each gives, and starts each over.
my %ord = map { ("k$_" => $_) } 1 .. 20;
my @flat = %ord;
my @each;
while (my ($kk, $vv) = each %ord) { push @each, $kk, $vv }
is("@flat", "@each", "a hash listed in the order each gives");
is(join(" ", keys %ord) . "|" . join(" ", values %ord),
   join(" ", @flat[grep { !($_ % 2) } 0 .. 39]) . "|" . join(" ", @flat[grep { $_ % 2 } 0 .. 39]), "keys and values");
my ($first) = each %ord;
my ($second) = each %ord;
my @again = %ord;
my ($restart) = each %ord;
is($restart, $first, "listing resets the iterator");
keys %ord;
($first) = each %ord;
delete $ord{$first};
@again = %ord;
is(scalar(@again) . (grep({ $_ eq $first } @again) ? " kept" : ""), "38", "the entry each stood on, deleted, is gone");

# Destructors of values: run once each, and one storing into the hash
# being emptied has its entries freed too.
our @log;
our %g;
package Noisy;
sub new { bless { n => $_[1] }, $_[0] }
sub DESTROY { push @main::log, $_[0]{n}; $main::g{late} = Noisy->new("late") if $_[0]{n} eq "g1" }
package main;
{ my $o = { a => Noisy->new("a1"), b => Noisy->new("b1") }; }
is(join(",", sort @log), "a1,b1", "values freed with their hash");
@log = ();
%g = (x => Noisy->new("g1"));
%g = ();
is(join(",", @log) . "|" . scalar(keys %g), "g1,late|0", "a destructor storing into the hash being cleared");
# The values of a hash are destroyed last bucket first, each chain from
# its head, whether the free takes the short walk or the general one (an
# iterator sends it down the general walk).  The orders are those of these
# keys under the fixed hash seed.
sub free_order {
    my ($iterate, $clear) = @_;
    @log = ();
    {
        my %fo = map { ("f$_" => Noisy->new($_)) } 1 .. 12;
        if ($iterate) { my $k = each %fo }
        %fo = () if $clear;
    }
    return "@log";
}
is(free_order(0, 1), "11 7 2 3 1 6 12 4 5 9 10 8", "destructors' order when a hash is cleared");
is(join("|", free_order(1, 1), free_order(0, 0), free_order(1, 0)), join("|", ("11 7 2 3 6 1 12 4 5 9 10 8") x 3),
   "destructors' order when a hash is freed or cleared after an iteration");
@log = ();
my $w = { v => Noisy->new("w1") };
my $v = $w->{v};
undef $w;
is(scalar(@log) . $v->{n}, "0w1", "a value held elsewhere outlives its hash");
# Words quoted by => are shared key strings: as keys of a list assigned to
# a hash, as plain strings, copied and changed.
sub opts { my ($c, %o) = @_; return \%o }
my $o = opts("C", name => "n1", size => 3, name => "n2");
is(join(",", map { "$_=$o->{$_}" } sort keys %$o), "name=n2,size=3", "words before => as the keys of a hash");
my @words = (alpha => beta => "c");
$words[0] .= "!";
is("@words " . join("", alpha => 1), "alpha! beta c alpha1", "words before => as strings, one changed");
my $ro = eval { for (gamma => 1) { $_ .= "x" } 1 } ? 1 : 0;
is($ro . ($@ =~ /^Modification of a read-only value attempted/ ? 1 : 0), "01", "a word before => stays read-only");
{
    use utf8;
    my %u = (café => 1);
    my ($k) = keys %u;
    is(length($k) . (utf8::is_utf8($k) ? 1 : 0) . $u{"caf\x{e9}"}, "411", "a word with a non-ASCII letter keeps its form");
}
# Emptying a hash that is already empty: a plain one, a tied one (whose
# CLEAR still runs) and a restricted one (which stays restricted).
my %e = (a => 1);
delete $e{a};
%e = ();
$e{b} = 2;
is(join(",", %e), "b,2", "an emptied hash emptied again takes new keys");
package CountClear;
require Tie::Hash;
our @ISA = ("Tie::StdHash");
our $clears = 0;
sub CLEAR { $clears++; %{ $_[0] } = () }
package main;
tie my %t, "CountClear";
%t = ();
%t = ();
is($CountClear::clears, 2, "an empty tied hash is cleared through its CLEAR");
use Hash::Util qw(lock_keys);
my %r;
lock_keys(%r);
%r = ();
my $stored = eval { $r{x} = 1; 1 } ? 1 : 0;
is($stored . ($@ =~ /disallowed key 'x'/ ? 1 : 0), "01", "an empty restricted hash stays restricted");
{
    require Scalar::Util;
    my ($n, $ref, $un) = (5, [1], undef);
    my $w = $ref;
    Scalar::Util::weaken($w);
    my $c = { n => $n, r => $ref, u => $un, w => $w };
    $c->{n}++;
    undef $ref;
    is("$n $c->{n} " . (defined $c->{u} ? "def" : "undef") . " " . (Scalar::Util::isweak($c->{w}) ? "weak" : "strong") . " " . ($c->{r} == $c->{w} ? "same" : "other") . " " . scalar(@{ $c->{r} }),
       "5 6 undef strong same 1", "integers, references and undef copied from variables; a weak reference's copy is strong");
}
# Constant keys whose values are not one item each: the pairs move, and
# the hash is what storing the listed items in turn gives, order included.
sub none { return }
sub two { return ("p", "q") }
my @empty;
for my $case (
    [ sub { +{ a => none(), b => 1 } },      [ a => none(), b => 1 ] ],
    [ sub { +{ a => two(), b => 1 } },       [ a => two(), b => 1 ] ],
    [ sub { +{ a => @empty, b => 2, c => 3 } }, [ a => @empty, b => 2, c => 3 ] ],
    [ sub { +{ a => 1, b => two() } },       [ a => 1, b => two() ] ],
    [ sub { +{ a => none(), b => two() } },  [ a => none(), b => two() ] ],
    [ sub { +{ a => two(), b => none() } },  [ a => two(), b => none() ] ],
    [ sub { +{ map { ("m$_" => $_) } 1 .. 3 } }, [ map { ("m$_" => $_) } 1 .. 3 ] ],
    [ sub { +{ k01 => 1, k02 => 2, k03 => 3, k04 => 4, k05 => 5, k06 => 6, k07 => 7, k08 => 8, k09 => 9, k10 => 10, k11 => 11 } },
      [ map { (sprintf("k%02d", $_) => $_) } 1 .. 11 ] ],
) {
    my ($lit, $pairs) = @$case;
    my $got = $lit->();
    my $want = { map { $_ } @$pairs };
    is(join(",", %$got), join(",", %$want), "constant keys: " . join(" ", map { defined($_) ? $_ : "undef" } @$pairs));
}
package CountFetch;
sub TIESCALAR { my $v = $_[1]; bless \$v }
sub FETCH { $main::fetches++; ${ $_[0] } }
package main;
our $fetches = 0;
tie my $tv, "CountFetch", "tv";
my $th = { a => $tv, b => $tv };
is("$fetches $th->{a} $th->{b}", "2 tv tv", "a tied value under constant keys is fetched once per store");
# Constant keys whose values are all variables or constants are read
# from their places instead of the stack: each run makes its own copies,
# in order (a FETCH that changes a later variable is seen), whatever the
# variables hold, in a closure too.
package Side;
sub TIESCALAR { bless [] }
sub FETCH { $main::later = "changed"; "t" }
package main;
our $later;
{
    my @made;
    for my $i (1 .. 3) {
        my ($s, $f, $u, $r) = ("s$i" x 20, $i + 0.5, "\x{263a}$i", [$i]);
        my $d = "10"; my $dn = $d + 0;
        push @made, { i => $i, s => $s, f => $f, u => $u, r => $r, d => $d, c => "k", n => 7 };
        $made[-1]{i}++;
        $i == 3 or next;
        is(join(",", map { ref($_) ? "@$_" : $_ } @{ $made[-1] }{qw(i f u r d c n)}) . " " . length($made[-1]{s}),
           "4,3.5,\x{263a}3,3,10,k,7 40", "values of every kind from variables and constants");
    }
    is(join(",", map { $_->{i} } @made), "2,3,4", "each run makes its own hash and copies");
    my $n = 1;
    my $mk = sub { return { n => $n, m => $n } };
    my ($p, $q) = ($mk->(), do { $n = 2; $mk->() });
    is("$p->{n}$p->{m}$q->{n}$q->{m}", "1122", "variables of a closure");
    tie my $t, "Side";
    my $later_lex = "before";
    $later = "before";
    my $sh = { a => $t, b => $later_lex };
    is("$sh->{a} $sh->{b} $later", "t before changed", "a tied variable fetched in order");
    my %flat = %{ { a => $n, b => 1 } };
    is(join(",", map { "$_=$flat{$_}" } sort keys %flat), "a=2,b=1", "a hash of variables dereferenced at once");
    @log = ();
    { my $obj = Noisy->new("lex1"); my $keep = { o => $obj }; push @made, $keep; }
    is(scalar(@log) . $made[-1]{o}{n}, "0lex1", "an object in a variable is held by the hash");
    @made = ();
    is("@log", "lex1", "and freed with it");
}
done_testing();
