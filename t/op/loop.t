# requires: programs loops
# Loops at run time: the loop controls with and without labels, foreach
# aliasing and loop variables, arrays with holes, reversed and lazy
# ranges up to the integer limits, string ranges, and the errors.
require "./t/lib/test.tqk";

# next, last and redo, innermost and labelled.
my $s = "";
OUTER: for my $i (1 .. 3) {
    for my $j (1 .. 3) {
        next OUTER if $j == 2;
        $s .= "$i$j ";
    }
}
is($s, "11 21 31 ", "next LABEL continues the outer loop");
$s = "";
OUTER: for my $i (1 .. 3) {
    for my $j (1 .. 3) {
        last OUTER if $i == 2;
        $s .= "$i$j ";
    }
}
is($s, "11 12 13 ", "last LABEL leaves both loops");
$s = "";
for my $i (1 .. 10) { last if $i > 4; next if $i == 2; $s .= $i; }
is($s, "134", "last and next without a label");
my $n = 0;
$s = "";
for my $i (1 .. 3) { $n++; redo if $n == 2; $s .= "$i:$n "; }
is($s, "1:1 2:3 3:4 ", "redo reruns the body without advancing");
$n = 0;
{ $n++; redo if $n < 3; }
is($n, 3, "redo in a bare block");
$n = 0;
{ $n++; last; $n = 99; }
is($n, 1, "last leaves a bare block");
$n = 0;
my $c = "";
while ($n < 5) { $n++; next if $n % 2; $c .= $n; } continue { $c .= "," }
is($c, ",2,,4,,", "continue block runs after next");
$n = 0;
$c = "";
until ($n >= 3) { $n++; $c .= $n; }
is($c, "123", "until");
$c = "";
W: while (1) { for my $k (1 .. 5) { $c .= $k; last W if $k == 3; } }
is($c, "123", "last LABEL out of a while from a foreach");
$c = "";
for (my $i = 0; $i < 3; $i++) { next if $i == 1; $c .= $i; }
is($c, "02", "next in a C-style loop runs the step");

# A loop control inside a sub reaches the caller's loop.
sub skip_it { next }
$c = "";
for my $i (1 .. 3) { skip_it() if $i == 2; $c .= $i; }
is($c, "13", "next from a called sub");
sub leave_it { last LOOP }
$c = "";
LOOP: for my $i (1 .. 3) { for my $j (1 .. 2) { leave_it() if $i == 2; $c .= "$i$j"; } }
is($c, "1112", "last LABEL from a called sub");

# Nested loops in a recursive sub keep their own iteration state.
sub walk {
    my $d = $_[0];
    my $r = "";
    for my $i (1 .. 2) { $r .= $d . $i; $r .= "(" . walk($d - 1) . ")" if $d > 1; }
    return $r;
}
is(walk(2), "21(1112)22(1112)", "recursion inside foreach");

# Aliasing and the loop variable.
my @a = (1, 2, 3);
for (@a) { $_ *= 2 }
is("@a", "2 4 6", "the topic aliases the elements");
for my $e (@a) { $e++ }
is("@a", "3 5 7", "a lexical loop variable aliases too");
my $x = "kept";
for $x (1 .. 2) { }
is($x, "kept", "a lexical loop variable is restored");
my @h;
$h[2] = "c";
$c = "";
for my $e (@h) { $c .= defined($e) ? $e : "u" }
is($c, "uuc", "holes read as undef");
for my $e (@h) { $e = "f" unless defined $e }
is("@h", "f f c", "assigning to a hole creates the element");
my @grow = (1);
$c = "";
for my $e (@grow) { $c .= $e; $grow[@grow] = $e + 1 if $e < 4 }
is($c, "1234", "elements pushed during the loop are visited");

# Reversed iteration.
$c = "";
for my $e (reverse @a) { $c .= "$e " }
is($c, "7 5 3 ", "reverse over an array");
$c = "";
for my $e (reverse 1 .. 4) { $c .= $e }
is($c, "4321", "reverse over a range");
my @empty;
$c = "none";
for my $e (reverse @empty) { $c = "ran" }
is($c, "none", "reverse over an empty array runs zero times");
for my $e (reverse @a) { $e = 0 }
is("@a", "0 0 0", "reverse still aliases");
# A reversed list whose last item ends in a branch (a range counted at
# run time, ?:, ||, &&): the loop runs once over it and goes on after it.
{
    my ($n, $t, $f) = (3, 1, 0);
    my @cases = (
        [sub { my @r; push @r, $_ for reverse 0 .. $n; "@r" }, "3 2 1 0", "a range to a variable"],
        [sub { my @r; push @r, $_ for reverse 9, 1 .. $n; "@r" }, "3 2 1 9", "a range after an item"],
        [sub { my @r; for my $i (reverse 0 .. $n - 2) { for my $j (reverse 0 .. $i) { push @r, "$i$j" } } "@r" }, "11 10 00", "nested"],
        [sub { my @r; push @r, $_ for reverse($t ? (1, 2) : 3); "@r" }, "2 1", "?:"],
        [sub { my @r; push @r, $_ for reverse 7, $f || 5, $t && 6; "@r" }, "6 5 7", "|| and &&"],
    );
    for my $c (@cases) {
        my ($code, $want, $name) = @$c;
        is($code->(), $want, "reverse over $name");
    }
}

# Integer ranges at the limits, without wrapping.
$c = "";
for my $i (9223372036854775805 .. 9223372036854775807) { $c .= "$i " }
is($c, "9223372036854775805 9223372036854775806 9223372036854775807 ", "up to IV_MAX and stop");
$c = "";
for my $i (-9223372036854775807 - 1 .. -9223372036854775806) { $c .= "$i " }
is($c, "-9223372036854775808 -9223372036854775807 -9223372036854775806 ", "from IV_MIN");
$n = 0;
for my $i (5 .. 1) { $n++ }
is($n, 0, "an empty range");
$n = 0;
for my $i (1 .. 1) { $n++ }
is($n, 1, "a one-element range");
$c = "";
for my $i (-2 .. 2) { $c .= $i }
is($c, "-2-1012", "through zero");
$c = "";
for my $i (1.7 .. 3.2) { $c .= $i }
is($c, "123", "float bounds are truncated");
eval { for my $i (9223372036854775808 .. 9223372036854775809) { } }; msg_is($@, "Range iterator outside integer range", __LINE__, "a bound above IV_MAX dies");
eval { for my $i (0 .. 1e19) { } }; msg_is($@, "Range iterator outside integer range", __LINE__, "a float bound above IV_MAX dies");
eval { for my $i (-1e19 .. 0) { } }; msg_is($@, "Range iterator outside integer range", __LINE__, "a bound below IV_MIN dies");
# A bound behind a tie counts as the same integer as a plain one, up to
# the edges of the integers (it used to be read as a double).
{
    package RangeTie;
    sub TIESCALAR { my ($class, $v) = @_; return bless \$v, $class }
    sub FETCH { return ${ $_[0] } }
}
for my $case ([9223372036854775805, 9223372036854775807], [-9223372036854775807 - 1, -9223372036854775806],
              [9223372036854775807, 9223372036854775807], [-2, 1]) {
    my ($lo, $hi) = @$case;
    tie my $tlo, "RangeTie", $lo;
    tie my $thi, "RangeTie", $hi;
    my ($plain, $tied, $list) = ("", "", "");
    for my $i ($lo .. $hi) { $plain .= "$i " }
    for my $i ($tlo .. $thi) { $tied .= "$i " }
    $list = join " ", $tlo .. $thi;
    is("$tied| $list", "$plain| " . join(" ", $lo .. $hi), "tied bounds $lo .. $hi");
}
my $lo = 3;
my $hi = 5;
$c = "";
for my $i ($lo .. $hi) { $hi = 10; $c .= $i }
is($c, "345", "the bounds are read once");

# String ranges.
$c = "";
for my $s2 ("p" .. "t") { $c .= $s2 }
is($c, "pqrst", "letters");
$c = "";
for my $s2 ("x" .. "ab") { $c .= "$s2 " }
is($c, "x y z aa ab ", "carrying into a longer string");
$n = 0;
for my $s2 ("pp" .. "q") { $n++ }
is($n, 0, "a start longer than the end gives nothing");
$c = "";
for my $s2 ("09" .. "11") { $c .= "$s2 " }
is($c, "09 10 11 ", "a leading zero counts as a string");
$c = "";
for my $s2 ("1" .. "3") { $c .= $s2 }
is($c, "123", "numeric strings count as numbers");

# The loop controls' errors.
eval { last; }; msg_is($@, "Can't \"last\" outside a loop block", __LINE__, "last outside a loop");
eval { next; }; msg_is($@, "Can't \"next\" outside a loop block", __LINE__, "next outside a loop");
eval { redo; }; msg_is($@, "Can't \"redo\" outside a loop block", __LINE__, "redo outside a loop");
eval { for my $i (1) { last NOSUCH } }; msg_is($@, "Label not found for \"last NOSUCH\"", __LINE__, "an unknown label");
eval { my $k = 0; do { $k++; last if $k > 1 } while ($k < 5); }; msg_is($@, "Can't \"last\" outside a loop block", __LINE__, "do-while is no loop");

# The value of a loop left by last is the statement's; the loop leaves
# the stack balanced for the code after it.
my @after = (1, 2);
for my $i (1 .. 3) { last }
is(scalar(@after), 2, "the stack is balanced after last");

# A die message from this file's line.
sub msg_is {
    my ($got, $want, $line, $name) = @_;
    return is($got, $want . " at " . __FILE__ . " line " . $line . ".\n", $name);
}

done_testing();
