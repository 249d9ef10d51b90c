# requires: patterns
require "./t/lib/test.tqk";

my @cases = (
    # [ subject, sub doing the substitution, expected text, expected count ]
    [ 'aXbXc', sub { $_[0] =~ s/X/-/g }, 'a-b-c', 2, 's///g' ],
    [ 'aXbXc', sub { $_[0] =~ s/X/-/ }, 'a-bXc', 1, 's/// once' ],
    [ 'aaa', sub { $_[0] =~ s/a*/-/g }, '--', 2, 'no second empty match at the same place' ],
    [ 'abc', sub { $_[0] =~ s/(.)/$1$1/g }, 'aabbcc', 3, 'replacement with match variables' ],
    [ 'abc', sub { $_[0] =~ s/(.)/'<' . $1 . '>'/ge }, '<a><b><c>', 3, 's///ge' ],
    [ 'abc', sub { $_[0] =~ s/b/xyz/ }, 'axyzc', 1, 'longer replacement' ],
    [ 'abc', sub { $_[0] =~ s/q/z/ }, 'abc', '', 'no match leaves the string' ],
    [ 'a.b.c', sub { $_[0] =~ s/\./::/g }, 'a::b::c', 2, 'growing replacement, global' ],
    [ 'abc', sub { $_[0] =~ s/x*/-/g }, '-a-b-c-', 4, 'empty matches everywhere' ],
    [ 'hello', sub { $_[0] =~ s/l/pos($_[0])/ge }, 'he23o', 2, 'pos inside the replacement is the match start' ],
    [ '2 3', sub { $_[0] =~ s/(\d)/$1*2/ge }, '4 6', 2, '/e computes' ],
    [ 'ab', sub { $_[0] =~ s/(a)(b)/$2$1/ }, 'ba', 1, 'swap groups' ],
    # constructs with a replacement of their own inside the code of the
    # pattern or of the replacement: each keeps its replacement
    [ 'x1x', sub { my $t = 'a'; $_[0] =~ s/@{[ $t =~ s{a}{b} ]}/$t/ }, 'xbx', 1, 'a substitution in the pattern' ],
    [ 'x1x', sub { my $t = 'b'; $_[0] =~ s/@{[ $t =~ tr{b}{c} ]}/[$t]/ }, 'x[c]x', 1, 'a transliteration in the pattern' ],
    [ 'abc', sub { $_[0] =~ s/(b)/my $u = $1; $u =~ s{b}{<B>}; $u/e }, 'a<B>c', 1, 'a substitution in s///e' ],
    [ 'abcb', sub { $_[0] =~ s/(b)/"<@{[ do { (my $u = $1) =~ s,b,B,; $u } ]}>"/ge }, 'a<B>c<B>', 2,
      'a substitution in a string in s///e' ],
);
for my $c (@cases) {
    my $str = $c->[0];
    my $r = $c->[1]->($str);
    is($str, $c->[2], "$c->[4]: text");
    is($r, $c->[3], "$c->[4]: count");
}

my $y = "Q";
my $v = "abc";
$v =~ s/b/$y/;
is($v, 'aQc', 'replacement with a variable');
$_ = "hello";
s/l/L/g;
is($_, 'heLLo', 's/// on $_');
my $num = 1234;
$num =~ s/2/x/;
is($num, '1x34', 's/// on a number');
(my $copy = "keep") =~ s/e/E/g;
is($copy, 'kEEp', 's/// on a copy in one statement');
"zz" =~ /(z)/;
my $w = "abc";
$w =~ s/b/[$1]/;
is($w, 'a[]c', 'replacement sees $1 of its own match');
"hello world" =~ /(o)/;
my $lp = "foo";
$lp =~ s//0/;
is($lp, 'f0o', 'empty pattern means the last successful pattern');
# the last successful pattern is a match, whose op has no replacement:
# the replacement run is still this substitution's own
"hello world" =~ /(o)/;
my @empty = ("foo", "foo");
$empty[0] =~ s//<$&>/;
$empty[1] =~ s//[$1]/g;
is("@empty", 'f<o>o f[o][o]', 'empty pattern with a replacement that is no constant');

my $ok = eval { my $r = \"const"; $$r =~ s/c/k/; 1 };
ok($@ =~ /^Modification of a read-only value attempted/ ? 1 : 0, 's/// on a read-only value dies');
my $loop = "x";
eval { $loop =~ s/x*/$loop .= "x"; "y"/ge; };
ok(1, 'changing the target inside the replacement does not crash');

# After a computed replacement the match variables read the last match in
# the text as it was, whose buffer the target no longer holds.
for my $c (['xabbyabz', qr/(b+)/, "xaBByaBz", "xabbya|b|z|b"], ['xaby', qr/(b)/, "xaBy", "xa|b|y|b"],
           ['long ' x 3000 . 'tail', qr/(a)(i)/, 'long ' x 3000 . 'tAIl', "|ai|l|i"]) {
    my ($text, $re, $want, $vars) = @$c;
    $text =~ s/$re/uc $&/ge;
    my $pre = length($`) > 20 ? "" : $`;
    is("$text " . join("|", $pre, $&, $', $+), "$want $vars", "match variables after s///ge");
}

done_testing();
