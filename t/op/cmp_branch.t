# requires: programs tie
# A numeric comparison tested at once by a condition (?:, if/unless, and,
# or), of lexicals, constants and elements: every comparison against
# every kind of condition, at and around equality and at the 64-bit edges,
# with operands that are not plain integers (unsigned, doubles, strings,
# undef, tied, overloaded), and the value an `and` or `or` leaves when it
# is used as a value.
require "./t/lib/test.tqk";
use warnings;

my $max = 9223372036854775807;
my $min = -$max - 1;
my @pairs = ([1, 2], [2, 1], [2, 2], [-1, 0], [0, -1], [$min, $max], [$max, $min], [$max, $max],
             [18446744073709551615, -1], [-1, 18446744073709551615], [1.5, 1], [1, 1.5], ["10", 9],
             ["9", "10"], [2.0, 2], [1.5, 2.5], [2.5, 1.5], [0.1 + 0.2, 0.3], [-0.5, -0.5]);
# What each comparison gives, written out: less, equal, greater.
my %accept = ('<' => [1, 0, 0], '<=' => [1, 1, 0], '>' => [0, 0, 1], '>=' => [0, 1, 1],
              '==' => [0, 1, 0], '!=' => [1, 0, 1]);
my @forms = (
    ['?:', 'sub { my ($l, $r) = @_; $l OP $r ? "T" : "F" }'],
    ['if/else', 'sub { my ($l, $r) = @_; if ($l OP $r) { return "T" } else { return "F" } }'],
    ['if', 'sub { my ($l, $r) = @_; my $v = "F"; $v = "T" if $l OP $r; $v }'],
    ['unless', 'sub { my ($l, $r) = @_; my $v = "T"; $v = "F" unless $l OP $r; $v }'],
    ['and value', 'sub { my ($l, $r) = @_; my @v = ($l OP $r and "T"); $v[0] eq "" ? "F" : $v[0] }'],
    ['or value', 'sub { my ($l, $r) = @_; my @v = ($l OP $r or "F"); $v[0] eq "1" ? "T" : $v[0] }'],
    ['return if', 'sub { my ($l, $r) = @_; return "T" if $l OP $r; "F" }'],
    ['while', 'sub { my ($l, $r) = @_; my $n = 0; while ($l OP $r) { $n++; last } $n ? "T" : "F" }'],
    ['elements ?:', 'sub { my @p = @_; $p[0] OP $p[1] ? "T" : "F" }'],
    ['elements and', 'sub { my %h = (l => $_[0], r => $_[1]); my @v = ($h{l} OP $h{r} and "T"); $v[0] eq "" ? "F" : $v[0] }'],
    ['elements or', 'sub { my @p = @_; my @v = ($p[0] OP $p[1] or "F"); $v[0] eq "1" ? "T" : $v[0] }'],
    # the right side of && or || that a condition tests
    ['&& in while', 'sub { my @p = @_; my $k = 0; $k++ while $k < 1 && $p[0] OP $p[1]; $k ? "T" : "F" }'],
    ['middle of &&', 'sub { my ($l, $r) = @_; my ($t, $n) = (1, 0); $n++ while $t && $l OP $r && $n < 1; $n ? "T" : "F" }'],
    ['&& ?:', 'sub { my ($l, $r) = @_; my $t = 1; ($t && $l OP $r) ? "T" : "F" }'],
    ['|| if', 'sub { my ($l, $r) = @_; my $f = 0; if ($f || $l OP $r) { return "T" } "F" }'],
    ['&& then ||', 'sub { my ($l, $r) = @_; my $t = 1; ($t && $l OP $r) || return "F"; "T" }'],
    ['&& value', 'sub { my ($l, $r) = @_; my $t = 1; my @v = ($t && $l OP $r); $v[0] ? "T" : "F" }'],
    ['?: leaving', 'sub { my ($l, $r, $t, $f) = @_; $l OP $r ? $t : $f }'],
    ['return unless', 'sub { my ($l, $r) = @_; return "F" unless $l OP $r; "T" }'],
    ['and void', 'sub { my ($l, $r) = @_; my $v = "F"; $l OP $r and $v = "T"; $v }'],
    ['or void', 'sub { my ($l, $r) = @_; my $v = "T"; $l OP $r or $v = "F"; $v }'],
    ['elements and void', 'sub { my @p = @_; my $v = "F"; $p[0] OP $p[1] and $v = "T"; $v }'],
    ['elements or void', 'sub { my @p = @_; my $v = "T"; $p[0] OP $p[1] or $v = "F"; $v }'],
    ['elements unless', 'sub { my @p = @_; my $v = "T"; $v = "F" unless $p[0] OP $p[1]; $v }'],
    ['sums ?:', 'sub { my ($l, $r) = @_; my $z = 0; $l + $z OP $r - $z ? "T" : "F" }'],
);
my $bad = 0;
for my $op (sort keys %accept) {
    for my $form (@forms) {
        (my $src = $form->[1]) =~ s/OP/$op/;
        my $code = eval $src or die $@;
        for my $p (@pairs) {
            my ($l, $r) = @$p;
            my $c = $l < $r ? 0 : $l == $r ? 1 : 2;
            # the big unsigned value against -1 compares by value, not by bits
            my $want = $accept{$op}[$c] ? "T" : "F";
            my $got = $code->($l, $r, "T", "F");
            next if $got eq $want;
            $bad++;
            diag("$l $op $r in $form->[0]: got $got, want $want");
        }
    }
}
is($bad, 0, "every comparison in every condition");
{
    my $nan = 9**9**9 - 9**9**9;
    my $got = "";
    for my $op (sort keys %accept) {
        my $code = eval 'sub { my @p = @_; my $k = 0; $k++ while $k < 1 && $p[0] ' . $op . ' $p[1]; $k }' or die $@;
        $got .= $code->($nan, 1.5) . $code->(1.5, $nan);
    }
    is($got, "110000000000", "not a number fails every comparison but != (!=, <, <=, ==, >, >=)");
}

my @consts = (
    [sub { my $n = shift; $n < 2 ? "T" : "F" }, [1, "T"], [2, "F"], [-5, "T"], [1.5, "T"], ["2", "F"]],
    [sub { my $n = shift; return "T" if $n >= -1; "F" }, [-1, "T"], [-2, "F"], [$min, "F"], [$max, "T"]],
    [sub { my $n = shift; $n == 0 or return "T"; "F" }, [0, "F"], [1, "T"], [0.0, "F"], ["0", "F"]],
    [sub { my $n = shift; $n != 3 and return "T"; "F" }, [3, "F"], [4, "T"], [3.5, "T"]],
);
for my $c (@consts) {
    my ($code, @cases) = @$c;
    is(join(",", map { $code->($_->[0]) } @cases), join(",", map { $_->[1] } @cases),
       "a constant operand: " . join(" ", map { $_->[0] } @cases));
}

# Against a constant written in the source: integers (whose test is the
# lexical's alone), at the 64-bit edges, and constants that are not plain
# integers, through every form above.
{
    my @k = ('2', '-1', '0', '9223372036854775807', '-9223372036854775807', '2.5', '"2"', '18446744073709551615',
             '1e20');
    my @lefts = (1, 2, 3, -1, -2, 0, 2.5, 2.0, "2", "3abc", $max, $min, 18446744073709551615, -0.0, 1e20);
    my ($bad, $n) = (0, 0);
    local $SIG{__WARN__} = sub { $_[0] =~ /isn't numeric/ or warn $_[0] };
    for my $op (sort keys %accept) {
        for my $form (@forms) {
            next if $form->[0] =~ /elements|&&|\|\|/;
            for my $k (@k) {
                (my $src = $form->[1]) =~ s/OP \$r/$op $k/;
                my $code = eval $src or die $@;
                my $kv = eval $k;
                for my $l (@lefts) {
                    my $want = $accept{$op}[($l <=> $kv) + 1] ? "T" : "F";
                    my $got = $code->($l, undef, "T", "F");
                    $n++;
                    next if $got eq $want;
                    $bad++;
                    diag("$l $op $k in $form->[0]: got $got, want $want");
                }
            }
        }
    }
    is($bad, 0, "every comparison with a constant in every condition ($n cases)");
}

# Warnings name the comparison, as before.
{
    my @warn;
    local $SIG{__WARN__} = sub { push @warn, $_[0] };
    my ($u, $w, $one) = (undef, "abc", 1);
    my $r = $u < $one ? 1 : 0;
    $r = 1 if $w == 0;
    $r = $u >= 0 ? 1 : 0;
    is(scalar(@warn), 3, "three warnings");
    ok(($warn[0] // "") =~ /^Use of uninitialized value \$u in numeric lt \(<\)/ ? 1 : 0, "undef: $warn[0]");
    ok(($warn[1] // "") =~ /^Argument "abc" isn't numeric in numeric eq \(==\)/ ? 1 : 0, "a word: $warn[1]");
    ok(($warn[2] // "") =~ /^Use of uninitialized value \$u in numeric ge \(>=\)/ ? 1 : 0,
       "undef against a constant: $warn[2]");
}

package Counted;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return ++$$s }
package Num;
use overload '<' => sub { $main::seen .= "lt($_[1]," . ($_[2] ? "swapped" : "in order") . ")"; 1 },
    '==' => sub { $main::seen .= "eq"; 0 }, '""' => sub { "Num" };
package main;
our $seen = "";
{
    tie my $t, "Counted";
    my $two = 2;
    my @got;
    for (1 .. 3) { push @got, $t < $two ? "lt" : "ge" }
    is("@got", "lt ge ge", "a tied operand is fetched once a test");
    push @got, ($t < 5 ? "lt" : "ge") for 1 .. 2;
    is("@got[3, 4]", "lt ge", "a tied operand against a constant");
    my $o = bless {}, "Num";
    my $three = 3;
    my $r = $o < $three ? "T" : "F";
    $r .= $three < $o ? "T" : "F";
    $r .= "x" unless $o == $three;
    is("$r $seen", "TTx lt(3,in order)lt(3,swapped)eq", "an overloaded operand");
    $seen = "";
    my @p = ($o, $three);
    $r = $p[0] < $p[1] ? "T" : "F";
    $r .= $p[1] < $p[0] ? "T" : "F";
    $r .= "x" unless $p[0] == $p[1];
    is("$r $seen", "TTx lt(3,in order)lt(3,swapped)eq", "an overloaded element");
}

# Recursion through a fused test and the values around it.
sub count_down { my ($n, $floor) = @_; return $n if $n <= $floor; return count_down($n - 1, $floor) }
is(count_down(50, 7), 7, "a recursive sub testing two lexicals");
sub depth { my $n = shift; $n > 0 ? 1 + depth($n - 1) : 0 }
is(depth(90), 90, "a recursive sub testing a constant");

done_testing();
