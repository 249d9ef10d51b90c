# Anonymous subs and closures: each call of the enclosing sub makes a new
# closure with its own captured variables; the captured variable is shared
# with the enclosing scope, not copied.
require "./t/lib/test.tqk";
plan(9);

my $plain = sub { return 40 + $_[0] };
is($plain->(2), "42", "an anonymous sub takes arguments");
is(ref($plain), "CODE", "it is a code reference");

my $seen = 5;
my $peek = sub { return $seen };
$seen = 6;
is($peek->(), "6", "a closure sees later changes of the captured variable");
my $poke = sub { $seen = $_[0] };
$poke->(9);
is($seen, "9", "and changes made through it reach the enclosing scope");

sub counter {
    my $n = $_[0];
    return sub { my $old = $n; $n = $n + 1; return $old };
}
my $c1 = counter(10);
my $c2 = counter(20);
$c1->();
$c1->();
is($c1->(), "12", "each closure keeps its own copy of the sub's lexical");
is($c2->(), "20", "a second closure starts from its own value");

sub adder {
    my $base = $_[0];
    return sub {
        my $step = $_[0];
        return sub { return $base + $step + $_[0] };
    };
}
is(adder(100)->(20)->(3), "123", "closures nest, capturing every level");

my $fact;
$fact = sub { return $_[0] <= 1 ? 1 : $_[0] * $fact->($_[0] - 1) };
is($fact->(10), "3628800", "a closure can call itself through a variable");

my $same = counter(1);
ok($same != counter(1), "every call returns a new code value");
