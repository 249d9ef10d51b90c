# requires: programs loops arrays tie
# Element access whose array and index are lexicals or an integer
# constant: $a[$i], $a[CONST], $r->[$i], $r->[CONST], read, assigned,
# incremented and aliased, with every index and container that is not the
# plain case (negative, past either end, holes, strings, fractions, undef,
# a tied index, tied and magical arrays, @_, references that are undefined,
# of another kind, overloaded, or a name).
require "./t/lib/test.tqk";

sub show { return join(",", map { defined $_ ? $_ : "u" } @_) }

# Reads: every shape gives what the index names, and creates nothing.
my @a = (10, 20, 30);
$a[5] = 60;
my $r = \@a;
my %got;
for my $i (0, 2, 3, 5, 6, -1, -3, -6, -7, 300, -300) {
    my @v = ($a[$i], $r->[$i]);
    push @{ $got{$i} }, show(@v);
}
my %const = (
    0 => [$a[0], $r->[0]],
    3 => [$a[3], $r->[3]],
    -1 => [$a[-1], $r->[-1]],
    -6 => [$a[-6], $r->[-6]],
    -7 => [$a[-7], $r->[-7]],
    300 => [$a[300], $r->[300]],
    -300 => [$a[-300], $r->[-300]],
);
is(show(map { $got{$_}[0] } 0, 2, 3, 5, 6, -1, -3, -6, -7, 300, -300),
   "10,10,30,30,u,u,60,60,u,u,60,60,u,u,10,10,u,u,u,u,u,u", "reads through lexical indexes");
is(join(" ", map { "$_=" . show(@{ $const{$_} }) } sort { $a <=> $b } keys %const),
   "-300=u,u -7=u,u -6=10,10 -1=60,60 0=10,10 3=u,u 300=u,u", "reads through constant indexes");
is(scalar(@a) . " " . show(@a), "6 10,20,30,u,u,60", "reads created nothing");

# Indexes that are not plain integers.
my @idx = ("1", "2abc", 1.9, -0.5, "-1", undef);
my @w;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*?) at / ? $1 : $_[0] };
    use warnings;
    is(show(map { my $i = $_; ($a[$i], $r->[$i]) } @idx), "20,20,30,30,20,20,10,10,60,60,10,10", "strings, fractions and undef as indexes");
}
is(scalar(grep { /isn't numeric/ } @w) . " " . scalar(grep { /uninitialized value \$i in array element/ } @w), "1 2",
   "their warnings, naming the index");
package Counter;
sub TIESCALAR { my $n = -1; return bless \$n }
sub FETCH { my $s = shift; return ++$$s }
package main;
tie my $ti, "Counter";
is(show($a[$ti], $a[$ti], $r->[$ti]), "10,20,30", "a tied index is fetched once per access");
untie $ti;

# Indexes written $i + CONST and $i - CONST: the sum names the element,
# whatever $i holds; one that overflows the integers names none.
my @sum;
for my $i (0, 1, 4, -1, -2, -9, 9223372036854775807, -9223372036854775807 - 1, "1", "1abc", 1.5, undef) {
    no warnings;
    my @v = ($a[$i + 1], $r->[$i + 1], $a[$i - 1], $r->[$i - 1], $a[$i + -2], $r->[$i - -2]);
    push @sum, show(@v);
}
is(join(" ", @sum), join(" ", "20,20,60,60,u,30", "30,30,10,10,60,u", "60,60,u,u,30,u", "10,10,u,u,u,20",
                          "60,60,u,u,30,10", "u,u,u,u,u,u", "u,u,u,u,u,u", "u,u,u,u,u,u",
                          "30,30,10,10,60,u", "30,30,10,10,60,u", "30,30,10,10,10,u", "20,20,60,60,u,30"),
   "reads at a lexical plus or minus a constant");
@w = ();
{
    local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*?) at / ? $1 : $_[0] };
    use warnings;
    my $none;
    my $v = $a[$none + 1];
    is(join("|", @w), "Use of uninitialized value \$none in addition (+)", "an undefined index warns as the sum does");
}
tie my $tsum, "Counter";
my @tv = ($a[$tsum + 1], $r->[$tsum - 1], $a[$tsum + 0]);
is(show(@tv), "20,10,30", "a tied index in a sum is fetched once per access");
untie $tsum;
{
    my @t = (1, 2, 3);
    my $tr = \@t;
    my $k = 1;
    $t[$k + 1] = "c";
    $tr->[$k - 1] .= "a";
    $t[$k + 4] = "f";
    $tr->[$k + 0]++;
    { local $t[$k + 1] = "L"; push @w, "@t[0..2]" }
    my @n = ([1, [2]], [3]);
    my $deep = $n[$k - 1][1][0];
    is(show(@t) . " $w[-1] $deep", "1a,3,c,u,u,f 1a 3 L 2", "stores, increments, local and nested elements at a sum");
}

# Stores, increments and aliases.
my @s = (1, 2, 3);
my $sr = \@s;
my ($zero, $one, $far, $neg) = (0, 1, 4, -1);
$s[$zero] = "a";
$sr->[$one] = "b";
$s[$far] = "e";
++$s[$neg];
$sr->[-1] .= "!";
$s[2] += 10;
$sr->[2]++;
is(show(@s), "a,b,14,u,f!", "assignment, append, += and ++ through every shape");
$sr->[7] = "h";
$s[400] = "z";
is(scalar(@s) . " $s[7] $s[-1]", "401 h z", "stores past the end extend");
for my $e ($s[$zero], $sr->[$one]) { $e = uc $e }
is("$s[0]$s[1]", "AB", "foreach aliases the elements");
my $ref_elem = \$sr->[$zero];
$$ref_elem = "via ref";
is($s[0], "via ref", "a reference to an element is the element");
my $before = -500;
for my $code ('$s[$before] = 1', '$sr->[$before] = 1', '$s[-500] = 1', '$sr->[-500] = 1') {
    my $ok = eval "$code; 1";
    is($ok ? "stored" : $@ =~ /^(.*?) at /s ? $1 : $@, "Modification of non-creatable array value attempted, subscript -500", "$code dies");
}

# A plain assignment into an existing element, of every kind of value into
# every kind of element, through each index shape: the element is the
# assignment's value and what it held is let go at once.
{
    package Noisy;
    my @gone;
    sub new { return bless [$_[1]] }
    sub DESTROY { push @gone, $_[0][0] }
    sub gone { my $g = join(",", @gone); @gone = (); return $g }
    package main;
    my $k = 1;
    my @cases = (
        # old element, new value (each made afresh), what the element shows after
        [sub { 5 }, sub { 7 }, "7"], [sub { "str" }, sub { -3 }, "-3"],
        [sub { 2.5 }, sub { 9223372036854775807 }, "9223372036854775807"], [sub { undef }, sub { "text" }, "text"],
        [sub { 1 }, sub { 0.25 }, "0.25"], [sub { [1] }, sub { 4 }, "4"], [sub { 4 }, sub { [2, 3] }, "ARRAY:2,3"],
        [sub { Noisy->new("a") }, sub { Noisy->new("b") }, "Noisy:b"], [sub { 7 }, sub { undef }, "u"],
    );
    my (@seen, @order);
    for my $c (@cases) {
        for my $shape (0 .. 3) {
            my @t = (0, $c->[0]->(), 0);
            my $tr = \@t;
            my $v = $c->[1]->();
            my $res = $shape == 0 ? \($t[$k] = $v) : $shape == 1 ? \($t[1] = $v) : $shape == 2 ? \($t[$k + 0] = $v) : \($tr->[$k] = $v);
            push @order, Noisy::gone();
            my $e = $t[1];
            my $got = ref($e) eq "ARRAY" ? "ARRAY:" . join(",", @$e) : ref($e) ? ref($e) . ":$e->[0]" : defined $e ? $e : "u";
            push @seen, $got unless $got eq $c->[2] && $res == \$t[1];
            undef $v;
            undef $e;
        }
        push @order, Noisy::gone();
    }
    is(join(" ", @seen), "", "assignments of every kind of value, each the element itself as the result");
    is(join("|", grep { length } @order), "a|b,a|b,a|b,a|b", "the replaced object is freed at once, the stored one with its array");
    my @t = (1, 2, 3);
    $t[$k] = $t[$k];
    $t[$k - 1] = $t[2];
    my $n = ($t[$k] = 8) + 1;
    is("@t $n", "3 8 3 9", "self-assignment, another element as the value, the assignment as a value");
    tie my $ts, "Holder", 4;
    my @m = (1, 2);
    my $stored;
    { package Spy; sub TIESCALAR { return bless [] } sub FETCH { return "f" } sub STORE { $stored = $_[1] } }
    tie $m[$k], "Spy";
    $m[$k] = 6;
    is("$stored $m[1]", "6 f", "an element with set magic gets the store");
    my @ro = (1, 2);
    Internals::SvREADONLY($ro[$k], 1);
    my $ok = eval { $ro[$k] = 3; 1 } ? "stored" : $@ =~ /^(Modification of a read-only value attempted) at / ? $1 : $@;
    is("$ok $ro[1]", "Modification of a read-only value attempted 2", "a read-only element dies");
    my @gap = (1);
    $gap[$k + 1] = 3;
    is(show(@gap), "1,u,3", "a store past the end extends the array");
}

# An element as the right operand of + - *: every pair of kinds of value,
# through each index shape and form, gives what the same op gives on two
# plain scalars (the element's own value copied out first).
{
    my @vals = (3, -7, 0, 9223372036854775807, -9223372036854775807 - 1, 4611686018427387904, 2.5, -0.75,
                4.0, 1e300, "12", "3.5", "x1", undef);
    my (@diff, @seen);
    my $k = 1;
    no warnings;
    for my $x (@vals) {
        for my $y (@vals) {
            my @e = (0, $y, 0);
            my $er = \@e;
            my $c = $y;
            my @want = ($x + $c, $x - $c, $x * $c);
            my @got = ($x + $e[$k], $x - $e[$k], $x * $e[$k], $x + $e[1], $x - $er->[$k], $x * $er->[$k - 0],
                       $x + $er->[1], $x - $e[$k + 0]);
            my @w = @want[0, 1, 2, 0, 1, 2, 0, 1];
            my ($s, $d, $m) = ($x, $x, $x);
            $s += $e[$k];
            $d -= $er->[$k];
            $m *= $e[1];
            my ($s2, $d2, $m2) = ($x, $x, $x);
            $s2 += $c;
            $d2 -= $c;
            $m2 *= $c;
            push @got, $s, $d, $m;
            push @w, $s2, $d2, $m2;
            my $g = join(",", map { defined $_ ? $_ : "u" } @got);
            my $t = join(",", map { defined $_ ? $_ : "u" } @w);
            push @diff, (defined $x ? $x : "u") . " op " . (defined $y ? $y : "u") . ": $g vs $t" if $g ne $t;
        }
    }
    is(join("; ", @diff), "", "the element as right operand against plain scalars");
    my @a = (2, 5, 0.5);
    my $r = \@a;
    my $t = 10;
    my $n = ($t - $a[$k]) * ($t + $r->[2]);
    $a[$k] -= $a[$k];
    $r->[0] *= $r->[0];
    is("$n @a", "52.5 4 0 0.5", "in a larger expression, and an element with itself");
    my @u = (1, undef);
    my @w;
    {
        use warnings;
        local $SIG{__WARN__} = sub { push @w, $_[0] =~ /^(.*?) at / ? $1 : $_[0] };
        my $v = $t - $u[$k];
    }
    is(join("|", @w), "Use of uninitialized value \$u[1] in subtraction (-)", "an undefined element warns naming itself");
    package Count;
    my $fetched = 0;
    sub TIESCALAR { my $v = $_[1]; return bless \$v }
    sub FETCH { $fetched++; return ${ $_[0] } }
    package main;
    my @tm = (1, 2);
    tie $tm[$k], "Count", 40;
    my $sum = $t + $tm[$k];
    is("$sum $fetched", "50 1", "a tied element is fetched once");
    package Money;
    use overload '-' => sub { my ($l, $r, $swap) = @_; return "minus(" . ($swap ? "$r,$l->[0]" : "$l->[0],$r") . ")" },
                 '+' => sub { return "plus" }, '*' => sub { return "times" }, fallback => 1;
    package main;
    my @o = (0, bless([7], "Money"));
    is(join(" ", $t - $o[$k], $t + $o[$k], $t * $o[1]), "minus(10,7) plus times", "an overloaded element");
}

# delete, exists, local.
my @d = (1, 2, 3, 4);
my $dr = \@d;
my $two = 2;
ok(exists $d[$two] && exists $dr->[-1] && !exists $d[$far], "exists");
is(delete $dr->[$two], 3, "delete gives the value");
ok(!exists $d[$two] && !defined $d[$two], "and leaves a hole that reads undef");
our @pkg = (1, 2, 3);
sub peek_pkg { return "@pkg" }
sub with_local { my $i = 1; local $pkg[$i] = "L"; return peek_pkg() }
is(with_local() . " / " . peek_pkg(), "1 L 3 / 1 2 3", "local on an element through a lexical index");

# @_ aliases the caller's values.
sub bump { my $i = 0; $_[$i]++; $_[1] .= "x"; return $_[$i] }
my ($p, $q) = (5, "y");
is(bump($p, $q) . " $p $q", "6 6 yx", "elements of \@_ are the arguments");

# Containers that are not a plain array behind a plain reference.
package Ring;
sub TIEARRAY { return bless { n => 0, log => [] } }
sub FETCH { my ($s, $i) = @_; push @{ $s->{log} }, "F$i"; return "v$i" }
sub STORE { my ($s, $i, $v) = @_; push @{ $s->{log} }, "S$i=$v" }
sub FETCHSIZE { return 3 }
sub STORESIZE { }
package main;
my $tobj = tie my @tied, "Ring";
my $tr = \@tied;
my $tix = 1;
my $tv = $tied[$tix] . $tr->[2] . $tied[-1];
$tr->[$tix] = "w";
is("$tv " . join(" ", @{ $tobj->{log} }), "v1v2v2 F1 F2 F2 S1=w", "a tied array goes through FETCH and STORE");
untie @tied;

my $undef_ref;
my $rd = $undef_ref->[$one];
is(ref($undef_ref) . " " . scalar(@$undef_ref), "ARRAY 0", "reading through an undefined lexical makes it an empty array");
my $undef2;
$undef2->[$one] = 1;
is(show(@$undef2), "u,1", "storing through one fills the new array");
my $href = {};
my $err = eval { my $x = $href->[$one]; 1 } ? "" : $@;
is($err =~ /^Not an ARRAY reference at / ? 1 : 0, 1, "a hash reference dies");
$err = eval { my $x = $href->[0]; 1 } ? "" : $@;
is($err =~ /^Not an ARRAY reference at / ? 1 : 0, 1, "with a constant index too");
my $name = "pkg";
$err = eval { use strict; my $x = $name->[$one]; 1 } ? "" : $@;
is($err =~ /^Can't use string \("pkg"\) as an ARRAY ref while "strict refs" in use at / ? 1 : 0, 1, "a name under strict refs dies");
{
    no strict 'refs';
    is($name->[$one] . $name->[2], "23", "a name without strict refs is the package array");
}
my $obj = bless [7, 8], "Plain";
is($obj->[$one] . $obj->[0], "87", "a blessed array without overloading");
package Wrapped;
use overload '@{}' => sub { return $_[0]->{items} }, fallback => 1;
package main;
my $wrapped = bless { items => [4, 5, 6] }, "Wrapped";
is($wrapped->[$one] . $wrapped->[-1], "56", "\@{} overloading");
package Holder;
sub TIESCALAR { my $t = $_[1]; return bless \$t }
sub FETCH { my $s = shift; return $$s }
package main;
tie my $held, "Holder", [1, 2, 3];
is($held->[$one] . $held->[2], "23", "a reference with get magic");
my @holey;
$holey[2] = [9];
is($holey[$two][0] . (defined $holey[$one] ? "d" : "u"), "9u", "a chained dereference of a defined element, a hole beside it");
$holey[$one][3] = 1;
is(ref($holey[1]) . scalar(@{ $holey[1] }), "ARRAY4", "a chained store vivifies the hole");
{
    # dereferenced elements that exist: undefined ones vivify, references
    # are followed, a plain string is no reference under strict
    use strict;
    my @u = (undef, undef, [7], { k => 8 }, undef, "x");
    my $ur = \@u;
    my ($zero, $one, $two, $three, $four, $five) = (0 .. 5);
    $u[$zero]{k} = 1;
    $ur->[$one][2] = 3;
    my $v = $u[$two][0] . $ur->[$three]{k} . $u[$one + 1][0];
    push @{ $u[$four] }, 5;
    my $err = eval { my $z = $u[$five]{k}; 1 } ? "lived" : $@ =~ /^Can't use string \("x"\) as a HASH ref/ ? "strict" : $@;
    is(join(",", ref $u[0], $u[0]{k}, scalar(@{ $u[1] }), $u[1][2], $v, "@{ $u[4] }", $err), "HASH,1,3,3,787,5,strict",
       "dereferenced elements that exist");
}
# An element as the value of `||=`, `&&=` and `//=` (a one-operand
# assignment follows the element).
{
    my @e = (0, 5, 6);
    my $er = \@e;
    my ($i, $o, $n, $d, $c) = (2, 0, 1, undef, 0);
    $o ||= $e[$i];
    $n &&= $er->[$i];
    $d //= $e[1];
    $c ||= $er->[1] + 1;
    is(show($o, $n, $d, $c), "6,6,5,6", "an element assigned by ||= &&= //=");
}
done_testing();
