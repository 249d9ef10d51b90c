# requires: programs tie warnings
# `return $lexical if COMPARISON` (and unless), whose comparison's op goes
# on at once into the return's quick way: every comparison, against a
# lexical and against a constant, at the integer edges and with values
# that are not plain integers, through calls of every kind and in every
# context, with values to return that the quick return does not take,
# with save entries and lexicals to clear at the leave, and with a die
# part way.  Each result is checked against the same sub written with the
# test apart from the return.
require "./t/lib/test.tqk";
use warnings;

my $max = 9223372036854775807;
my $min = -$max - 1;
my $nan = 9**9**9 - 9**9**9;
my @pairs = ([1, 2], [2, 1], [2, 2], [-1, 0], [$min, $max], [$max, $min], [$max, $max], [$min, $min],
             [18446744073709551615, -1], [-1, 18446744073709551615], [18446744073709551615, $max],
             [1.5, 1], [1, 1.5], ["10", 9], ["9", "10"], [" 3", 3], [2.0, 2], [-0.0, 0], [$nan, 1],
             [1, $nan], [$nan, $nan]);
my @ops = ('<', '<=', '>', '>=', '==', '!=');
# The fused form and its twin, the test kept apart from the return; the
# values returned: a plain integer, a string, a reference, undef.
my @forms = (
    ['if', 'sub { my ($l, $r, $v) = @_; return $v if $l OP $r; -1 }',
     'sub { my ($l, $r, $v) = @_; my $t = $l OP $r; if ($t) { return $v } -1 }'],
    ['unless', 'sub { my ($l, $r, $v) = @_; return $v unless $l OP $r; -1 }',
     'sub { my ($l, $r, $v) = @_; my $t = $l OP $r; if (!$t) { return $v } -1 }'],
    ['constant', 'sub { my ($l, $r, $v) = @_; return $v if $l OP 2; -1 }',
     'sub { my ($l, $r, $v) = @_; my $t = $l OP 2; if ($t) { return $v } -1 }'],
    ['constant edge', 'sub { my ($l, $r, $v) = @_; return $v unless $l OP -9223372036854775808; -1 }',
     'sub { my ($l, $r, $v) = @_; my $t = $l OP -9223372036854775808; if (!$t) { return $v } -1 }'],
);
my @values = (7, "str", [3], undef);
my ($bad, $n) = (0, 0);
for my $op (@ops) {
    for my $form (@forms) {
        my ($fused, $apart) = map { (my $s = $_) =~ s/OP/$op/; eval $s or die $@ } @$form[1, 2];
        # each call made three times, so that the sites learn their entries
        for my $round (1 .. 3) {
            for my $p (@pairs) {
                for my $v (@values) {
                    my @args = (@$p, $v);
                    my $want = $apart->(@args);
                    my @got = (scalar($fused->(@args)), [$fused->(@args)], scalar(&$fused(@args)));
                    $fused->(@args);
                    my $w = defined $want ? "$want" : "undef";
                    for my $g ($got[0], @{ $got[1] } == 1 ? $got[1][0] : "list of " . @{ $got[1] }, $got[2]) {
                        $n++;
                        next if (defined $g ? "$g" : "undef") eq $w;
                        $bad++;
                        diag("$p->[0] $op $p->[1] in $form->[0], returning " . (defined $v ? $v : "undef")
                             . ": got " . (defined $g ? $g : "undef") . ", want $w");
                    }
                }
            }
        }
    }
}
is($bad, 0, "every comparison, operand and value ($n cases)");

# A sub written once, called from fixed sites (which make its calls light)
# and from elsewhere: a recursion whose leaves return a lexical, its
# results written out.
sub tak { my ($x, $y, $z) = @_; return $z if $y >= $x; return tak(tak($x - 1, $y, $z), tak($y - 1, $z, $x), tak($z - 1, $x, $y)) }
my @tak = (tak(18, 12, 6), tak(12, 8, 4), tak(6, 6, 6), tak(1, 2, 3), tak(3, 2, 1));
is("@tak", "7 5 6 3 2", "a recursion whose leaves return a lexical");
sub lesser { my ($x, $y) = @_; return $x if $y >= $x; $y }
my @sorted = sort { lesser($a, $b) == $a ? -1 : 1 } 3, 1, 5, 2;
is("@sorted", "1 2 3 5", "called from a sort block");
my $method = bless {}, "Tak";
sub Tak::pick { my ($self, $x, $y) = @_; return $x if $y >= $x; $y }
is(join(",", map { $method->pick(@$_) } [1, 2], [2, 1], [3, 3]), "1,1,3", "a method");
my $eval = eval { tak(9, 3, 1) };
is($eval, tak(9, 3, 1), "inside an eval");

# Undefined and non-numeric operands warn with their names, as before; a
# tied operand is fetched once and a tied value at each return.
{
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    sub pick_if { my ($u, $x, $v) = @_; return $v if $u >= $x; "no" }
    sub pick_const { my ($u, $v) = @_; return $v unless $u < 5; "no" }
    my @r = (pick_if(undef, 0, "yes"), pick_if("abc", 1, "yes"), pick_const(undef, "yes"), pick_if(1, undef, "yes"));
    is("@r", "yes no no yes", "undef and a word compared");
    is(scalar(@warn), 4, "four warnings");
    ok(($warn[0] // "") =~ qr/^Use of uninitialized value \$u in numeric ge \(>=\)/, "undef on the left");
    ok(($warn[1] // "") =~ qr/^Argument "abc" isn't numeric in numeric ge \(>=\)/, "a word");
    ok(($warn[2] // "") =~ qr/^Use of uninitialized value \$u in numeric lt \(<\)/, "undef against a constant");
    ok(($warn[3] // "") =~ qr/^Use of uninitialized value \$x in numeric ge \(>=\)/, "undef on the right");
}
{
    package Counted;
    sub TIESCALAR { my $n = 0; return bless \$n }
    sub FETCH { my $s = shift; return ++$$s }
    package Dying;
    sub TIESCALAR { return bless [] }
    sub FETCH { die "fetched\n" }
    package main;
    sub pick_tied { my ($x, $y) = @_; tie my $t, "Counted"; return $t if $x <= $y; 0 }
    is(join(",", map { pick_tied(1, 2) } 1 .. 3), "1,1,1", "a tied value returned");
    sub cmp_tied { my $y = shift; tie my $t, "Counted"; return $t if $t < $y; "ge" }
    is(join(",", map { cmp_tied($_) } 5, 1, 5), "2,ge,2", "a tied operand");
    sub pick_dying { my ($x, $y) = @_; tie my $t, "Dying"; return $t if $x <= $y; 0 }
    my @r;
    for (1 .. 3) { push @r, eval { pick_dying(1, 2) } // $@ }
    push @r, pick_dying(2, 1), tak(6, 3, 1);
    is(join("|", @r), "fetched\n|fetched\n|fetched\n|0|3", "a die part way, and calls after it");
}

# Save entries and lexicals that the leave clears: a local, an object
# whose destructor runs at the return (what it sees as against the sub
# written apart), an overloaded operand.
{
    our $g = "outer";
    my @log;
    package Guard;
    sub new { return bless { n => $_[1] } }
    sub DESTROY { push @log, "d$_[0]{n}:" . join(",", map { (caller($_))[3] // "none" } 0 .. 2) }
    package Big;
    use overload '>=' => sub { $main::seen .= "ge"; 1 }, '""' => sub { "Big" };
    package main;
    our $seen = "";
    sub with_local { my ($x, $y) = @_; local $g = "inner"; my $v = $g; return $v if $y >= $x; "no" }
    my @r = map { (with_local(1, 2), $g) } 1 .. 3;
    is("@r", "inner outer inner outer inner outer", "a local given back");
    sub with_guard { my ($x, $y) = @_; my $k = Guard->new($x); return $x if $y >= $x; "no" }
    sub with_guard_apart { my ($x, $y) = @_; my $k = Guard->new($x); my $t = $y >= $x; if ($t) { return $x } "no" }
    my @fused = map { (with_guard($_, 2), @log) } 1 .. 3;
    @log = ();
    my @apart = map { (with_guard_apart($_, 2), @log) } 1 .. 3;
    s/_apart// for @apart;
    is("@fused", "@apart", "a destructor at the return");
    ok(@fused > 3 && $fused[0] eq "1" && $fused[1] =~ /^d1:/ ? 1 : 0, "the destructor ran: @fused");
    my $big = bless {}, "Big";
    my $two = 2;
    sub pick_big { my ($b, $x) = @_; return $x if $b >= $x; "no" }
    is(pick_big($big, $two) . " $seen", "2 ge", "an overloaded operand");
}

# Under `use integer` the comparison is the integer one.
{
    use integer;
    sub pick_int { my ($x, $y, $v) = @_; return $v if $x >= $y; "no" }
    is(join(",", pick_int(2.7, 2.2, "a"), pick_int(-1, 18446744073709551615, "b"), pick_int(1.9, 2, "c")),
       "a,b,no", "use integer");
}

done_testing();
