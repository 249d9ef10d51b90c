# Braces and square brackets nest up to 10000 levels; one more is a compile
# error with its own message, not a crash.  Parentheses have no such limit.
require "./t/lib/test.tqk";

my $limit = 10000;
my @kinds = (
    [ "blocks", sub { ("{ " x $_[0]) . "7;" . (" }" x $_[0]) } ],
    [ "if blocks", sub { ('if ($v) { ' x $_[0]) . "7;" . (" }" x $_[0]) } ],
    [ "do blocks", sub { ("do { " x $_[0]) . '$v' . (" }" x $_[0]) } ],
    [ "anonymous subs", sub { "my \$f = " . ("sub { " x $_[0]) . "7" . (" }" x $_[0]) . "; 7" } ],
    [ "anonymous arrays", sub { "my \$r = " . ("[" x $_[0]) . '$v' . ("]" x $_[0]) . "; 7" } ],
    [ "anonymous hashes", sub { "my \$r = " . ("+{ a => " x $_[0]) . '$v' . (" }" x $_[0]) . "; 7" } ],
);
my $v = 7;
for my $k (@kinds) {
    my ($what, $make) = @$k;
    my $got = eval $make->($limit);
    is($got, 7, "$limit levels of $what compile and run") or diag($@);
    $got = eval $make->($limit + 1);
    ok($@ =~ /^Too deeply nested brackets and braces \(the limit is $limit levels\) at \(eval \d+\) line 1\.\n\z/ ? 1 : 0,
       "one more level of $what is refused") or diag("got: $@");
}

my $n = 100000;
is(eval(("(" x $n) . "1" . (")" x $n)), 1, "$n nested parentheses");
is(eval(("(1+" x $n) . "1" . (")" x $n)), $n + 1, "$n nested additions");
# Long chains nest each link in the last operand of the one before: the
# compile walks them without a C call per link, in time that grows with the
# chain, not its square.
my $x = 5;
my @chains = (
    [ "elsif branches", 'if ($x == 0) { 0 } ' . join('', map { "elsif (\$x == $_) { $_ } " } 1 .. $n - 1) . 'else { -1 }', 5 ],
    [ "?: in the false branch", join('', map { "\$x == $_ ? $_ : " } 0 .. $n - 1) . '-1', 5 ],
    [ "?: in the true branch", join('', map { "\$x != $_ ? " } 0 .. $n - 1) . '-1' . join('', map { " : $_" } reverse 0 .. $n - 1), 5 ],
    [ "&& operators", join(' && ', map { "\$x != $_" } 0 .. $n - 1) . ' && 9', '' ],
    [ "|| operators", join(' || ', map { "\$x == $_" } 0 .. $n - 1) . ' || 9', 1 ],
);
for my $c (@chains) {
    my ($what, $code, $want) = @$c;
    is(eval $code, $want, "$n $what") or diag($@);
}
# A chain of subscripts is walked for autovivification without a C call
# per link; each link makes the container its subscript asks for.
my $links = 3000;
my $path = join('', map { $_ % 2 ? "{k$_}" : "[1]" } 0 .. $links - 1);
my $auto;
is(eval "\$auto->$path = 7; \$auto->$path", 7, "$links chained subscripts autovivify") or diag($@);
my ($node, $kinds) = ($auto, '');
for my $i (0 .. 5) { $kinds .= ref($node) . ' '; $node = $i % 2 ? $node->{"k$i"} : $node->[1] }
is($kinds, 'ARRAY HASH ARRAY HASH ARRAY HASH ', "each link's container");
# A long chain is walked once per link, not once per link and every link
# under it, and its run order is threaded without a C call per level.
$links = 200000;
$path = '[0]{k}' x ($links / 2);
undef $auto;
is(eval "\$auto->$path = 7; \$auto->$path", 7, "$links chained subscripts") or diag($@);
ok(eval("exists \$auto->$path\{x}") ? 0 : 1, "exists at the end of the chain") or diag($@);
($node, $kinds) = ($auto, 0);
while (ref $node) { $node = ref $node eq 'HASH' ? $node->{k} : $node->[0]; $kinds++ }
is("$kinds $node", "$links 7", "each link made, the value at the end");
sub down { return $_[0] ? down($_[0] - 1) + 1 : 0 }
is(down(1000000), 1000000, "deep recursion");
done_testing();
