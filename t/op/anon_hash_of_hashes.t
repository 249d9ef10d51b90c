# requires: programs tie
# { %a, %b }: an anonymous hash made of lexical hashes holds copies of
# their values under their keys, a later hash's value winning, with the
# same keys, values and order as storing the listed pairs one by one; tied
# hashes, values with magic, UTF-8 keys, empty hashes and the iterator of
# a hash being listed behave as listing them does.
require "./t/lib/test.tqk";

package TiedH;
our @calls;
sub TIEHASH { bless { k => "tv", x => "tx" } }
sub FETCH { push @calls, "FETCH $_[1]"; $_[0]{$_[1]} }
sub FIRSTKEY { my @k = sort keys %{ $_[0] }; $k[0] }
sub NEXTKEY { my @k = sort keys %{ $_[0] }; for my $i (0 .. $#k - 1) { return $k[$i + 1] if $k[$i] eq $_[1] } undef }
package TiedS;
sub TIESCALAR { bless [0] }
sub FETCH { "fetched" . ++$_[0][0] }
package main;

sub listing { my %h = @_; return join ",", map { "$_=" . (defined $h{$_} ? $h{$_} : "u") } sort keys %h }
sub shown { my $r = shift; return join ",", map { "$_=" . (defined $r->{$_} ? $r->{$_} : "u") } sort keys %$r }

my %a = (size => 1, weight => 2, colour => "red", none => undef);
my %b = (size => 5, name => "x");
my %e;
my %u = ("\x{263a}" => "smile", "caf\x{e9}" => "latin");
utf8::upgrade(my $up = "na\x{ef}ve");
$u{$up} = "upgraded";
my %many = map { ("k$_" => $_) } 1 .. 40;
my $r;

# each: the two ways of making it, the pairs and the key order compared
my @cases = (
    [ "two hashes, the later value winning", sub { +{ %a, %b } }, sub { my @l = (%a, %b); +{ @l } } ],
    [ "one hash",                            sub { +{ %b } },      sub { my @l = %b; +{ @l } } ],
    [ "empty hashes",                        sub { +{ %e, %e } },  sub { +{} } ],
    [ "UTF-8 and upgraded keys",             sub { +{ %u, %a } },  sub { my @l = (%u, %a); +{ @l } } ],
    [ "enough keys to grow",                 sub { +{ %many, %b, %many } }, sub { my @l = (%many, %b, %many); +{ @l } } ],
);
for my $c (@cases) {
    my ($name, $fast, $slow) = @$c;
    my ($x, $y) = ($fast->(), $slow->());
    is(shown($x) . "|" . join(",", keys %$x), shown($y) . "|" . join(",", keys %$y), $name);
}

$r = { %a, %b };
$r->{size} .= "+";
$r->{new} = 1;
is(listing(%a) . " " . listing(%b), "colour=red,none=u,size=1,weight=2 name=x,size=5", "the sources are left as they were");

my $obj = bless [], "Held";
my $freed = 0;
sub Held::DESTROY { $freed++ }
{
    my %o = (obj => $obj, list => [1, 2]);
    my $c = { %o, %o };
    is(ref($c->{obj}) . " " . ($c->{obj} == $obj ? "same" : "other") . " " . ($c->{list} == $o{list} ? "same" : "other"),
       "Held same same", "references are copied, not what they point to");
}
undef $obj;
is($freed, 1, "a referenced object outlives the copies and goes once");

tie my %t, "TiedH";
@TiedH::calls = ();
$r = { %b, %t };
is(shown($r) . " " . join(";", @TiedH::calls), "k=tv,name=x,size=5,x=tx FETCH k;FETCH x", "a tied hash is listed through its methods");

my %m = (plain => 1);
tie $m{magic}, "TiedS";
$r = { %m, %b };
is(shown($r), "magic=fetched1,name=x,plain=1,size=5", "a value with magic is read once");
# plain values met before the one with magic, over an earlier hash's
my %mm = map { ("k$_" => "m$_") } 1 .. 12;
tie $mm{k6}, "TiedS";
my %early = (k1 => "e1", k12 => "e12", z => "ez");
$r = { %early, %mm };
is(shown($r), join(",", map({ "k$_=" . ($_ == 6 ? "fetched1" : "m$_") } sort { "k$a" cmp "k$b" } 1 .. 12), "z=ez"),
   "pairs stored before a value with magic is met, and after");

my %it = (p => 1, q => 2, s => 3);
my ($first) = each %it;
each %it;
$r = { %it };
my ($again) = each %it;
is($again, $first, "listing a hash resets its iterator");
done_testing();
