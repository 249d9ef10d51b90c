# requires: programs arrays
# Named calls whose arguments are a fixed number of single values
# (lexicals, constants, arithmetic): reached through branches, after a die
# or a warning handler in their arguments, to subs that bind their
# arguments and to every other kind of sub, and calls with elements as
# arguments, which are held while the sub runs.
require "./t/lib/test.tqk";
use warnings;
plan(35);

sub add2 { my ($x, $y) = @_; return $x + $y }
sub first { my $v = shift; return "$v/" . scalar(@_) }
sub raw { $_[0] . ":" . $_[1] }
sub ctx { return wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
my ($one, $two, $undef, $z) = (1, 2, undef, 0);

# A wrong count of marks shows as values lost or moved in the lists around
# the calls, so each call sits inside a list.
my @cases;
for my $c (0, 1) {
    push @cases,
        [join(",", "a", ($c ? add2($one, 10) : add2($two, 20)), "b"), $c ? "a,11,b" : "a,22,b", "?: picks a call ($c)"],
        [join(",", "a", ($c && add2($one, $c)), "b"), $c ? "a,2,b" : "a,0,b", "&& before a call ($c)"],
        [join(",", "a", ($c || first($two * 3, 1)), "b"), $c ? "a,1,b" : "a,6/1,b", "|| before a call ($c)"],
        [join(",", "a", ($undef // raw($c, $c - 1)), "b"), "a,$c:" . ($c - 1) . ",b", "// before a call ($c)"];
    my @r = (1);
    push @r, add2($c, 5) if $c;
    push @r, first("only") unless $c;
    push @cases, [join(",", @r), $c ? "1,6" : "1,only/0", "statement modifiers ($c)"];
}
my $sum = 0;
$sum += add2($_, $_ * 2) for 1 .. 100;
push @cases, [$sum, 15150, "many calls in a loop"];
push @cases, [join(",", raw($one, "x" . $two), raw(-$one, 7 % 3)), "1:x2,-1:1", "a sub reading \@_ itself"];
my @c = (ctx($one), scalar(ctx($one)));
push @cases, [join(",", @c), "list,scalar", "the call's context"];
push @cases, [join(",", add2(9223372036854775806, 1), add2(-9223372036854775807, -1)),
              "9223372036854775807,-9223372036854775808", "integers at the 64-bit edges"];
is($_->[0], $_->[1], $_->[2]) for @cases;

# A die in the arguments leaves no mark behind; the next calls see their
# own arguments only.
my $e = eval { add2($one / $z, 1); 1 } ? "" : $@;
ok($e =~ /^Illegal division by zero/ ? 1 : 0, "a die in the arguments");
is(join(",", "a", add2($one, $two), first($one), "b"), "a,3,1/0,b", "calls after the die");

# A warning handler runs between the arguments and the call, and makes
# calls of its own.
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, add2(100, scalar(@warned)) };
    no warnings "once";
    is(join(",", "a", add2($undef + 1, $two), "b"), "a,3,b", "a warning handler's calls in the arguments");
}
is("@warned", "100", "the handler ran once");

# Other kinds of sub behind the same call: undefined, AUTOLOADed,
# redefined, replaced through the glob, with a prototype, an extension's.
sub later;
ok(!eval { later($one) } && $@ =~ /^Undefined subroutine &main::later called/ ? 1 : 0, "an undefined sub");
package Auto;
our $AUTOLOAD;
sub AUTOLOAD { my ($x) = @_; return "$AUTOLOAD($x)" }
package main;
is(Auto::thing($two + 1), "Auto::thing(3)", "AUTOLOAD gets the arguments");
sub swap_me { my ($x) = @_; return "old $x" }
my @seen;
for my $i (1 .. 2) {
    push @seen, swap_me($i);
    no warnings "redefine";
    *swap_me = sub { my ($x) = @_; return "new $x" };
}
is("@seen", "old 1 new 2", "a sub replaced through its glob");
{
    no warnings "redefine";
    local *add2 = sub { "local @_" };
    is(add2($one, $two), "local 1 2", "a localised glob");
}
is(add2($one, $two), 3, "the glob back after local");
sub proto($$) { my ($p, $q) = @_; return "$p-$q" }
is(proto($one, $two * 2), "1-4", "a prototype");
ok(utf8::is_utf8("\x{100}" . $one) ? 1 : 0, "an extension's sub");
my @deep;
{
    local $SIG{__WARN__} = sub { push @deep, $_[0] };
    sub down { my ($n) = @_; return $n ? down($n - 1) + 1 : 0 }
    is(down(150), 150, "deep recursion");
}
ok(@deep == 1 && $deep[0] =~ /^Deep recursion on subroutine "main::down"/ ? 1 : 0, "its warning, once");

# Elements as arguments: copies in the lexicals, @_ aliasing them, and
# held while the sub empties their array.
my @arr = (5, 6, 7);
sub empties { my ($v) = @_; @arr = (); return "$v:$_[0]:" . scalar(@arr) }
is(empties($arr[0]), "5:5:0", "an element emptied from its array stays for \@_");
@arr = (5, 6, 7);
sub empties_shift { my $v = shift; @arr = (); return "$v:@_" }
is(empties_shift($arr[0], $arr[2]), "5:7", "the same with shift");
@arr = (1, 2);
sub bump_arg { my ($v) = @_; $_[0] += 10; return $v }
is(bump_arg($arr[1]) . "/@arr", "2/1 12", "\@_ aliases the element");
my %h = (k => [1, 2]);
sub refsum { my ($r, $n) = @_; return $r->[0] + $r->[1] + $n }
is(refsum($h{k}, $arr[0]), 4, "a reference and an integer from elements");
# Method calls of fixed arguments: class names and objects as invocants,
# accessors, AUTOLOAD, a missing method.
package Pt;
sub new { my ($class, $x, $y) = @_; return bless { x => $x, y => $y }, $class }
sub x { $_[0]{x} }
sub sum { my ($self, $n) = @_; return $self->{x} + $self->{y} + $n }
sub AUTOLOAD { our $AUTOLOAD; return if $AUTOLOAD =~ /DESTROY/; my ($self, $v) = @_; return "auto($v)" }
package main;
my @m;
for my $c (0, 1) {
    my $p = $c ? Pt->new($one, $two * 3) : Pt->new(-$one, 0);
    push @m, join(",", "a", ($c ? $p->sum($two) : $p->x), $p->x, ($c || $p->other($one . "o")), "b");
}
is(join(";", @m), "a,-1,-1,auto(1o),b;a,9,1,1,b", "method calls through branches");
my $ne = eval { Nope->new($one); 1 } ? "" : $@;
ok($ne =~ /^Can't locate object method "new" via package "Nope"/ ? 1 : 0, "a missing method");
is(join(",", "a", Pt->new($one, $one)->sum($z), "b"), "a,2,b", "calls after it");
our $pkg = 3;
my @mixed = map { ($_ ? add2($arr[0], $pkg) : add2($h{k}[1], $arr[-1])) } 0, 1;
is(join(",", "a", @mixed, "b"), "a,14,4,b", "elements and a package variable, through ?:");

