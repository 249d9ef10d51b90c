# requires: patterns
require "./t/lib/test.tqk";

# Code blocks in patterns: what they see, $^R, conditions, and what a
# backtrack or a die undoes.

sub dies_with {
    my ($got, $re, $what) = @_;
    ok($got =~ $re ? 1 : 0, $what) or diag("got: $got");
}

# $^R: the value of the last block on the path that matched
my @r = (
    [ sub { "ab" =~ /a(?{ 42 })b/ }, 42, 'the value of a block' ],
    [ sub { "ab" =~ /a(?{ 5 })b(?{ $^R + 1 })/ }, 6, 'a block sees the value of the one before' ],
    [ sub { "ac" =~ /a(?:(?{ 1 })b|(?{ 2 })c)/ }, 2, 'a block of a failed alternative is undone' ],
    [ sub { "aaa" =~ /^(?:a(?{ $^R + 1 }))*$/ }, 3, 'a block in a loop counts its iterations' ],
    [ sub { "aab" =~ /^(?:a(?{ $^R . "x" }))*ab/ }, 'x', 'iterations given back are undone' ],
);
for my $c (@r) {
    $^R = '';
    $c->[0]->();
    is($^R, $c->[1], $c->[2]);
}

# what a block sees while the match runs
my @seen;
"xaby" =~ /a(?{ push @seen, $_, pos(), $& })b/;
is(join('|', @seen), 'xaby|2|a', '$_ is the subject, pos() and $& the match so far');
@seen = ();
"abc" =~ /(a)(b)(?{ push @seen, "$1$2" })c/;
is(join('|', @seen), 'ab', 'the groups so far');
@seen = ();
"aXbY" =~ /(\w)(?{ push @seen, $1 })[A-Z]/;
is(join('|', @seen), 'a', 'a block runs once per try that reaches it');
my $count = 0;
"aaaa" =~ /a*(?{ $count++ })\d/;
ok($count >= 10 ? 1 : 0, 'a block runs again at each backtrack') or diag("count $count");

# conditions
my @cond;
for my $s (qw(1a 2b 1b)) {
    push @cond, $s =~ /^(\d)(?(?{ $1 == 1 })a|b)$/ ? "$s:y" : "$s:n";
}
is(join(' ', @cond), '1a:y 2b:y 1b:n', '(?(?{ ... })yes|no)');

# local in a block is undone when the match backtracks past it
our $l = 'outer';
my @l;
"ab" =~ /(?:a(?{ local $l = 'in a' })x|a(?{ push @l, $l })b)/;
is(join('|', @l), 'outer', 'local of a failed alternative is undone');

# a die inside a block leaves pos(), $_ and the last match as they were
my $subj = "hello";
pos($subj) = 2;
$_ = 'topic';
"zz" =~ /(z)/;
my $ok = eval { $subj =~ /l(?{ die "out\n" })/; 1 };
is($ok ? 'lived' : $@, "out\n", 'a die leaves the match');
is(pos($subj), 2, 'pos() is back');
is($_, 'topic', '$_ is back');
is($1, 'z', 'the last successful match is back');

# run-time patterns need the regex-eval hint
my $code = '(?{ 1 })';
$ok = eval { "x" =~ /x$code/; 1 };
dies_with($ok ? 'lived' : $@, qr/^Eval-group not allowed at runtime, use re 'eval'/, 'a run-time code block');
my $qr = qr/x(?{ 7 })/;
ok(eval { "x" =~ /^$qr$/; 1 } ? 1 : 0, 'an interpolated compiled pattern brings its code block');
is($^R, 7, 'and its block runs');
{
    use re 'eval';
    my $n = 3;
    my $c2 = '(?{ $n * 2 })';
    "x" =~ /x$c2/;
    is($^R, 6, 'under the hint a run-time block sees the lexicals');
}

done_testing();
