# requires: programs tie
# `return;`, `return $lexical` and `return CONSTANT` in each context, out
# of the sub's own body and out of blocks, loops, evals and sort blocks
# inside it; the value comes back as a copy, tied and overloaded values
# keep their behaviour, and lexicals are freed after the value is taken.
require "./t/lib/test.tqk";

# A return that ends a sub's body is compiled as its last value; these
# return from the middle (`return ... if $on`).
my $on = 1;
sub ctx { return wantarray ? "list" : defined(wantarray) ? "scalar" : "void" }
sub lex { my $v = shift; my $c = ctx(); return $v if $on; "not reached" }
sub cst { return 42 if $on; "not reached" }
sub str { return "text" if $on; "not reached" }
sub none { return if $on; "not reached" }
sub none_if { my $x = shift; return if $x; "fell through" }

my @cases = (
    [scalar(lex(5)), 5, "a lexical in scalar context"],
    [join(",", lex(5)), "5", "a lexical in list context"],
    [scalar(cst()), 42, "a constant in scalar context"],
    [join(",", cst(), str()), "42,text", "constants in list context"],
    [defined(scalar(none())) ? "def" : "undef", "undef", "nothing in scalar context is undef"],
    [scalar(my @e = none()), 0, "nothing in list context is the empty list"],
    [join(",", map { defined($_) ? $_ : "u" } none_if(1), none_if(0)), "fell through", "return if, both ways"],
    [join(",", 1, lex(2), 3, cst(), 4), "1,2,3,42,4", "between other values on the stack"],
);
is("$_->[0]", "$_->[1]", $_->[2]) for @cases;
lex(9);
cst();
is(join("", map { ctx() } 1), "list", "the context reaches the callee");

# Copies: changing the result changes neither the lexical nor the constant.
my $kept = "k";
sub give_kept { return $kept if $on; "not reached" }
my $got = give_kept();
$got .= "!";
my $c = cst();
$c++;
is("$kept $got $c " . cst(), "k k! 43 42", "results are copies");

# Out of nested blocks and loops: the general way, same results.
sub in_loop { my $n = shift; for my $i (1 .. 10) { my $x = $i * $n; return $x if $i == 3 } return -1 }
sub in_block { my $v = shift; { my $w = "$v$v"; return $w } }
sub in_eval { my $v = shift; my $r = eval { return $v if $on; 1 }; return "eval gave $r" }
sub in_while { my $n = 0; while (1) { return $n if ++$n > 4 } }
sub in_do { my $v = shift; my $r = do { return $v if !$on; $v }; return $r if $on; "not reached" }
is(join(",", in_loop(2), in_block("a"), in_eval("e"), in_while(), in_do("d")), "6,aa,eval gave e,5,d",
   "return out of loops, blocks, evals and do blocks");
my @sorted = sort { my $r = $a <=> $b; return $r if $on; 0 } 3, 1, 2;
is("@sorted", "1 2 3", "return in a sort block");

# Recursion with the result of each level.
sub down { my ($n, $acc) = @_; return $acc if $n == 0; my $r = down($n - 1, $acc . $n); return $r if $on; 0 }
is(down(5, ""), "54321", "recursive returns of lexicals");

# Through &name; and goto &sub.
sub target { my $v = shift; return $v if $on; "not reached" }
sub amp { &target }
sub jump { goto &target }
is(join(",", amp("a"), jump("g"), scalar(jump("s"))), "a,g,s", "&name; and goto &sub");

# A tied lexical is fetched once; an overloaded object comes back as itself.
package Counted;
sub TIESCALAR { my $n = 0; return bless \$n }
sub FETCH { my $s = shift; return "fetch" . ++$$s }
package Obj;
my @gone;
sub new { my ($class, $n) = @_; return bless { n => $n }, $class }
sub DESTROY { push @gone, $_[0]{n} }
use overload '""' => sub { "Obj(" . $_[0]{n} . ")" };
package main;
{
    tie my $t, "Counted";
    sub give_tied { return $t if $on; "not reached" }
    my $v = give_tied();
    my @l = give_tied();
    is("$v @l", "fetch1 fetch2", "a tied lexical is fetched once a return");
}
sub give_obj { my $o = Obj->new(shift); return $o if $on; "not reached" }
sub drop_obj { my $o = Obj->new(shift); my $keep = Obj->new("tmp"); return if $on; "not reached" }
{
    my $o = give_obj(1);
    is("$o", "Obj(1)", "an object returned from its lexical");
    is("@gone", "", "and still alive");
    drop_obj(2);
    is(join(",", sort @gone), "2,tmp", "lexicals of a bare return are freed at once");
}
is(join(",", sort @gone), "1,2,tmp", "the returned object goes with its last holder");

# Closures: the returned value is the captured variable's at return time.
sub make { my $n = shift; return sub { $n++; return $n if $on; 0 } }
my $f = make(10);
$f->();
is($f->(), 12, "return of a captured lexical");

# `return $lexical if A < B` through each way the comparison is made
# (two lexicals, an integer constant, a constant of another kind) and
# each condition (if, unless, ?: as the last value), in each context and
# out of a loop, against the same sub with the comparison kept apart.
{
    my @conds = ('$a < $b', '$a < 3', '$a < 2.5', '!($a >= $b)');
    my @shapes = ('return $v if COND; "no"', 'return $v unless !(COND); "no"', 'for my $i (1) { return $v if COND } "no"');
    for my $cond (@conds) {
        for my $shape (@shapes) {
            (my $body = $shape) =~ s/COND/$cond/;
            my $fast = eval "sub { my (\$v, \$a, \$b) = \@_; $body }" or die $@;
            (my $kept = $body) =~ s/\Q$cond\E/\$t/;
            my $slow = eval "sub { my (\$v, \$a, \$b) = \@_; my \$t = ($cond); $kept }" or die $@;
            for my $args ([7, 1, 5], [8, 4, 3], ["s", 2, 9], [undef, 0, 1], [9223372036854775807, 1, 2]) {
                my $want = join("|", map { defined($_) ? $_ : "u" } scalar($slow->(@$args)), $slow->(@$args));
                my $got = join("|", map { defined($_) ? $_ : "u" } scalar($fast->(@$args)), $fast->(@$args));
                $fast->(@$args);
                is($got, $want, "$body with (" . join(",", map { defined($_) ? $_ : "u" } @$args) . ")");
            }
        }
    }
}

# A light sub's quick return puts its value where the call's first
# argument was pushed, without testing the stack's room again: calls made
# with the stack filled to every depth across its growth (which moves it
# in the moving-stack build), returning by `return $x if`, by the last
# value and after `my $x = shift;`, in list and scalar context.
{
    sub edge_ret { my ($v, $w) = @_; return $v if $v >= $w; -1 }
    sub edge_last { my ($v) = @_; $v }
    sub edge_shift { my $v = shift; return $v if $v >= 0; -1 }
    my $bad = "";
    for my $k (0 .. 300) {
        my @r = ((7) x $k, edge_ret($k, 0), edge_last($k), edge_shift($k), scalar(edge_ret($k, 0)));
        $bad .= " $k" unless @r == $k + 4 && "@r[-4 .. -1]" eq "$k $k $k $k" && !grep { $_ != 7 } @r[0 .. $k - 1];
    }
    is($bad, "", "light returns with the stack filled to each depth");
}

done_testing();
