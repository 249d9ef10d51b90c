# requires: programs arrays modules
# Copies of plain values on their short roads: strings into new and used
# variables (lengths around the small-block sizes, UTF-8, strings that are
# numbers too, shared key strings), a reference assigned over a reference
# (when the old target dies, weak references), and method calls through a
# call site's cache (objects and class names alternating at one site).
require "./t/lib/test.tqk";
use Scalar::Util qw(weaken isweak);

# Strings of lengths on both sides of each block size, copied into a new
# variable, a variable holding a longer one and one holding a number;
# every copy is its own value afterwards.
my @got;
for my $n (0, 1, 7, 8, 23, 24, 25, 31, 32, 39, 40, 47, 48, 55, 56, 63, 64, 65, 200) {
    my $s = "x" x $n;
    my $new = $s;
    my $long = "y" x 300;
    $long = $s;
    my $num = 42;
    $num = $s;
    $new .= "a";
    $long .= "b";
    $num .= "c";
    push @got, $n if length($s) != $n || $new ne $s . "a" || $long ne $s . "b" || $num ne $s . "c";
}
is("@got", "", "string copies of every length are separate values");

my $u = "\x{263a}\x{e9}abc";
my $uc = $u;
is(length($uc) . " " . ($uc eq $u ? 1 : 0) . " " . (utf8::is_utf8($uc) ? 1 : 0), "5 1 1", "a UTF-8 string copy keeps its characters");
my $b8 = "\xe9";
my $bc = $b8;
is(length($bc) . (utf8::is_utf8($bc) ? 1 : 0), "10", "a byte string copy stays bytes");

{
    no warnings;
    my $d = "12abc";
    my $n = $d + 1;
    my $c = $d;
    is(($c + 0) . " $c", "12 12abc", "a string that was used as a number copies both");
    my $f = "2.5";
    $n = $f * 2;
    my $fc = $f;
    $fc .= "0";
    is("$f " . ($f + 0) . " $fc", "2.5 2.5 2.50", "a copy of a decimal string that was read as a number");
    my $i = 17;
    my $is = "$i";
    my $ic = $i;
    $ic .= "";
    is("$ic $is " . ($i + 1), "17 17 18", "an integer read as a string copied");
}

my %h = (alpha => 1, beta => 2);
my @k = sort keys %h;
my $kc = $k[0];
$kc .= "!";
$k[1] =~ s/b/B/;
is("$kc @k " . join(",", sort keys %h), "alpha! alpha Beta alpha,beta", "copies of hash keys changed leave the keys alone");
my %copy;
$copy{$_} = $_ for keys %h;
$copy{alpha} .= "x";
is(join(",", map { "$_=$copy{$_}" } sort keys %copy), "alpha=alphax,beta=beta", "keys copied into values");

# A reference over a reference: the old target lives to the end of the
# statement, as before, and nothing else changes.
my @log;
package Obj;
sub new { bless { n => $_[1] }, $_[0] }
sub DESTROY { push @log, "D$_[0]{n}" }
package main;
my $x = Obj->new(1);
my $y = Obj->new(2);
($x = $y), push(@log, "same");
push @log, "next";
is("@log", "same D1 next", "the target a reference held alone dies at the end of the statement");
@log = ();
my $z = Obj->new(3);
my $keep = $z;
$z = $y;
push @log, "after";
is("@log $keep->{n} $z->{n}", "after 3 2", "a target held elsewhere lives on");
$z = $z;
$x = $y;
is("$z->{n} $x->{n} @log", "2 2 after", "a reference assigned over itself and over an equal one");
@log = ();
my $w = Obj->new(4);
my $strong = $w;
weaken($w);
$w = $y;
is((isweak($w) ? 1 : 0) . " $w->{n}", "0 2", "a reference assigned over a weak one is strong");
undef $strong;
is("@log", "D4", "the weakly held target dies with its last strong reference");
@log = ();
my ($p, $q) = (Obj->new(5), Obj->new(6));
($p, $q) = ($q, $p);
is("$p->{n} $q->{n} @log", "6 5 ", "swapping two references");
undef $p;
undef $q;
undef $x;
undef $y;
undef $z;
undef $w;
is(join(" ", sort @log), "D2 D5 D6", "each target dies once");

# Method calls through one call site.
package A1;
sub who { "A1" }
sub new { bless {}, shift }
package B1;
our @ISA = ("A1");
package C1;
sub who { "C1" }
package main;
sub call_who { return $_[0]->who }
my $oa = A1->new;
my $ob = B1->new;
my @who = map { call_who($_) } $oa, "A1", $oa, "A1", $ob, "B1", "C1", $oa;
is("@who", "A1 A1 A1 A1 A1 A1 C1 A1", "objects and class names alternating at one site");
{ no warnings; *A1::who = sub { "A1b" }; }
@who = map { call_who($_) } $oa, "A1", $ob;
bless $oa, "C1";
push @who, call_who($oa), call_who("A1");
is("@who", "A1b A1b A1b C1 A1b", "a redefinition and a reblessing seen at the site");
my $cn = "A1";
utf8::upgrade($cn);
is(call_who($cn) . " " . call_who("A1"), "A1b A1b", "a class name in UTF-8 form");
my $ok = eval { call_who("Nope1"); 1 } ? 1 : 0;
ok($@ =~ /^Can't locate object method "who" via package "Nope1"/ ? 1 : 0, "an unknown class still dies at that site");
is($ok, 0, "the unknown class's call did not return");

# `$x = $y`, `$x = CONST` and `$x = EXPR` into a lexical that exists:
# every kind of value over every kind of old value, the assignment being
# the variable itself as a value, set magic, read-only aliases.
{
    package Loud;
    my @gone;
    sub new { return bless [$_[1]] }
    sub DESTROY { push @gone, $_[0][0] }
    sub gone { my $g = join(",", @gone); @gone = (); return $g }
    package main;
    my @olds = (sub { 1 }, sub { "str" }, sub { 2.5 }, sub { undef }, sub { [1] }, sub { Loud->new("old") });
    my @news = (sub { 7 }, sub { -9223372036854775807 - 1 }, sub { "text" }, sub { 0.5 }, sub { undef },
                sub { [3] }, sub { Loud->new("new") });
    my @bad;
    for my $o (@olds) {
        for my $n (@news) {
            my $y = $n->();
            my $want = ref($y) ? ref($y) : defined $y ? $y : "u";
            my ($x1, $x2, $x3) = ($o->(), $o->(), $o->());
            my $r1 = \($x1 = $y);
            my $r3 = \($x3 = $n->());
            $x2 = $y;
            for my $got ([$x1, $r1 == \$x1], [$x2, 1], [$x3, $r3 == \$x3]) {
                my $g = ref($got->[0]) ? ref($got->[0]) : defined $got->[0] ? $got->[0] : "u";
                push @bad, "$g vs $want" if $g ne $want || !$got->[1];
            }
        }
    }
    is(join(" ", @bad), "", "every kind of value over every kind of old value, the variable as the result");
    Loud::gone();
    my ($a1, $a2, $nv) = (Loud->new("a"), Loud->new("b"), Loud->new("c"));
    my @freed;
    $a1 = $nv;
    push @freed, Loud::gone();
    $a2 = 5;
    push @freed, Loud::gone();
    undef $nv;
    push @freed, Loud::gone();
    $a1 = 1;
    push @freed, Loud::gone();
    is(join("|", @freed), "a|b||c", "an object is freed when the assignment lets go of its last reference");
    my ($p, $q) = (3, 4);
    $p = $p;
    $q = 5;
    my $s = ($p = $q) + 1;
    is("$p $q $s", "5 5 6", "self-assignment, a constant, the assignment as a value");
    my $stored = "";
    { package Rec; sub TIESCALAR { return bless [] } sub FETCH { return "f" } sub STORE { $stored .= "<$_[1]>" } }
    tie my $t, "Rec";
    my $c = 8;
    $t = $c;
    $t = 9;
    $t = $c + 1;
    is("$stored $t", "<8><9><9> f", "a tied variable gets each store");
    my @r;
    for my $alias (1) {
        push @r, eval { $alias = $c; 1 } ? "stored" : $@ =~ /^(Modification of a read-only value attempted) at / ? $1 : $@;
    }
    is("@r", "Modification of a read-only value attempted", "a read-only alias dies");
}

done_testing();
