# requires: programs tie modules
# x= repeats its left operand in place, wherever that operand lives.
require "./t/lib/test.tqk";

package Logged;
sub TIESCALAR { my ($c, $v) = @_; bless {v => $v, stores => 0}, $c }
sub FETCH { $_[0]{v} }
sub STORE { $_[0]{v} = $_[1]; $_[0]{stores}++ }

package Rep;
use overload 'x' => sub { Rep->new($_[0]{s} . "*$_[1]") }, '""' => sub { $_[0]{s} };
sub new { bless {s => $_[1]}, $_[0] }

package main;
my $lex = "ab";
our $pkg = "c";
my %h = (k => "d");
my @a = ("e");
my $u = "\x{263a}";
my $n = 7;
$lex x= 3;
$pkg x= 2;
$h{k} x= 2;
$a[0] x= 4;
$u x= 2;
$n x= 2;
my $z = "gone";
$z x= 0;
my $neg = "gone";
$neg x= -1;
# value after x=, expected, name
for my $c ([$lex, "ababab", "a lexical"], [$pkg, "cc", "a package variable"], [$h{k}, "dd", "a hash element"],
           [$a[0], "eeee", "an array element"], [$u, "\x{263a}\x{263a}", "a wide-character string"],
           [$n, "77", "a number becomes its string"], [$z, "", "zero times"], [$neg, "", "a negative count"]) {
    is($c->[0], $c->[1], "x= in place: $c->[2]");
}
is(length($u), 2, "the wide string keeps its characters");

tie my $t, 'Logged', "xy";
$t x= 2;
my $obj = tied $t;
is($obj->{v}, "xyxy", "a tied scalar is stored through STORE");
is($obj->{stores}, 1, "once");

my $r = Rep->new("q");
$r x= 3;
is(ref($r), "Rep", "an overloaded x serves x=");
is("$r", "q*3", "with the right operand");

my $s = "m";
my $v = ($s x= 2) . "!";
is($v, "mm!", "x= yields its left operand");
done_testing();
