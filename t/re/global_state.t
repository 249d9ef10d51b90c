# requires: patterns
require "./t/lib/test.tqk";

# s///g with a constant replacement: literal patterns are searched for
# byte-wise after the first match, everything else through the matcher.
my @subst = (
    # [ subject, code, expected text, expected count, what ]
    [ 'a-b-c-d', sub { $_[0] =~ s/-/+/g }, 'a+b+c+d', 3, 'one-byte literal' ],
    [ '-a-', sub { $_[0] =~ s/-/+/g }, '+a+', 2, 'literal at both ends' ],
    [ 'aaaa', sub { $_[0] =~ s/aa/b/g }, 'bb', 2, 'matches do not overlap' ],
    [ 'abababa', sub { $_[0] =~ s/aba/X/g }, 'XbX', 2, 'the search restarts after the match' ],
    [ 'abc', sub { $_[0] =~ s/-/+/g }, 'abc', '', 'no match' ],
    [ '', sub { $_[0] =~ s/-/+/g }, '', '', 'empty subject' ],
    [ 'a--b', sub { $_[0] =~ s/-//g }, 'ab', 2, 'empty replacement' ],
    [ '-' x 1000, sub { $_[0] =~ s/-/abc/g }, 'abc' x 1000, 1000, 'result longer than the subject' ],
    [ 'ab' x 500, sub { $_[0] =~ s/ab/x/g }, 'x' x 500, 500, 'result shorter than the subject' ],
    [ "\x{e9}-\x{fc}-\x{100}", sub { $_[0] =~ s/-/+/g }, "\x{e9}+\x{fc}+\x{100}", 2, 'ASCII literal, UTF-8 subject' ],
    [ "a\x{e9}b\x{100}\x{e9}", sub { $_[0] =~ s/\x{e9}/E/g }, "aEb\x{100}E", 2, 'Latin-1 literal, UTF-8 subject' ],
    [ "a\x{e9}b\x{e9}", sub { $_[0] =~ s/\x{e9}/E/g }, "aEbE", 2, 'Latin-1 literal, byte subject' ],
    [ 'x.y.z', sub { $_[0] =~ s/\./::/g }, 'x::y::z', 2, 'escaped literal' ],
    [ 'aXbxc', sub { $_[0] =~ s/x/-/gi }, 'a-b-c', 2, 'folded literal' ],
    [ 'a1b22', sub { $_[0] =~ s/\d+/#/g }, 'a#b#', 2, 'a class' ],
);
for my $c (@subst) {
    my $str = $c->[0];
    my $n = $c->[1]->($str);
    is($str, $c->[2], "$c->[4]: text");
    is($n, $c->[3], "$c->[4]: count");
}

# The last match after s///g: $&, @- and @+ describe it in the subject as
# it was before the substitution.
my $t = 'a-b-c';
$t =~ s/-/+/g;
is("$& $-[0] $+[0]", '- 3 4', 'literal s///g: $& and offsets of the last match');
$t = 'a--b---c';
$t =~ s/-+/+/g;
is("$& $-[0] $+[0]", '--- 4 7', 's///g through the matcher: the same');
(my $copy = 'x-y') =~ s/-/+/g;
is($copy, 'x+y', 'literal s///g on a copy made in the statement');

# The first match of a literal s/// is found by a byte search too: once,
# on a number (the target becomes a string and the search runs again),
# with a wide replacement into a byte target (upgraded, then again).
sub Test::after_subst { return "$_[0] $& $-[0] $+[0]"; }
my @first = (
    # [ subject, code, expected text, expected "count $& $-[0] $+[0]" ]
    [ 'a-b-c', sub { Test::after_subst($_[0] =~ s/-/+/) }, 'a+b-c', '1 - 1 2' ],
    [ 10, sub { Test::after_subst($_[0] =~ s/0/5/) }, '15', '1 0 1 2' ],
    [ 10.25, sub { Test::after_subst($_[0] =~ s/\./,/g) }, '10,25', '1 . 2 3' ],
    [ 'a-b', sub { Test::after_subst($_[0] =~ s/-/\x{100}/g) }, "a\x{100}b", '1 - 1 2' ],
    [ "\x{e9}-\x{100}", sub { Test::after_subst($_[0] =~ s/-/+/) }, "\x{e9}+\x{100}", '1 - 1 2' ],
);
for my $c (@first) {
    my $str = $c->[0];
    my $r = $c->[1]->($str);
    is("$str|$r", "$c->[2]|$c->[3]", "first literal match: $c->[2]");
}

# A failing rerun of the pattern of the last successful match keeps that
# match's groups: list //g ends on such a failure.
my @m = ('k1=v k2=v' =~ /(\w+)=/g);
is(join(',', @m) . " $1 $-[1] $+[0]", 'k1,k2 k2 5 8', 'list //g: groups of the last match stay');
my $few = 0;
$few++ while 'a1b2' =~ /(\d)/g;
is("$few $1", '2 2', 'scalar //g loop: $1 of the last match after the failing try');
my $many = join('', 'a' .. 'q');
my @all = (($many x 2) =~ /(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)(m)(n)(o)(p)(q)/g);
is(scalar(@all) . " $17 $-[17] $+[0]", "34 q 33 34", 'seventeen groups: the same');

# pos and \G across list and scalar //g
my $p = 'aaXbb';
$p =~ /a/g;
is(pos($p), 1, 'pos after a scalar //g');
my @g = ($p =~ /\Ga/g);
is(scalar(@g) . ' ' . (defined pos($p) ? pos($p) : 'undef'), '1 undef', 'list //g with \G starts at pos and resets it');
$p =~ /X/g;
my @rest = ($p =~ /\G(b)/gc);
is(scalar(@rest) . ' ' . pos($p), '2 5', 'list //gc keeps the end');
my @empty = ('abc' =~ /x*/g);
is(scalar(@empty), 4, 'list //g of empty matches: one at each place');
my @ov = ('aaaa' =~ /(?=(aa))/g);
is(join(',', @ov), 'aa,aa,aa', 'list //g of overlapping lookahead captures');

# Tied targets: one fetch, one store of the whole result.
package Rec;
sub TIESCALAR { my ($c, $v) = @_; return bless { v => $v, log => [] }, $c; }
sub FETCH { my $s = shift; push @{ $s->{log} }, 'F'; return $s->{v}; }
sub STORE { my ($s, $v) = @_; push @{ $s->{log} }, "S:$v"; $s->{v} = $v; }
package main;
my $tied;
my $obj = tie $tied, 'Rec', 'a-b-c';
my $n = ($tied =~ s/-/+/g);
is("$n " . join(' ', @{ $obj->{log} }), '2 F S:a+b+c', 'tied target of a literal s///g');
untie $tied;

# A target changed by the replacement code gets the result all the same.
my $e = 'a-b-c';
my $cnt = ($e =~ s/-/$e = 'zz'; '+'/ge);
is("$cnt $e", '2 a+b+c', 'target assigned inside /e');

done_testing();
