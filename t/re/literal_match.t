# requires: patterns
# (No $& here: seeing it anywhere makes every match copy its subject,
# which takes the matches below off their byte-search path.)
require "./t/lib/test.tqk";

# m// of a literal, maybe anchored at the start: whether it matches, where,
# and what the matched text reads as.
sub where { return $_[0] ? join(' ', $-[0], $+[0], substr($_[1], $-[0], $+[0] - $-[0])) : 'no' }
my @cases = (
    # [ subject, code giving where(), expected, what ]
    [ 'foobar', sub { where(scalar($_[0] =~ /bar/), $_[0]) }, '3 6 bar', 'literal inside' ],
    [ 'barbar', sub { where(scalar($_[0] =~ /bar/), $_[0]) }, '0 3 bar', 'the first of two' ],
    [ 'foobar', sub { where(scalar($_[0] =~ /^foo/), $_[0]) }, '0 3 foo', 'anchored literal at the start' ],
    [ 'xfoo', sub { where(scalar($_[0] =~ /^foo/), $_[0]) }, 'no', 'anchored literal further on' ],
    [ "x\nfoo", sub { where(scalar($_[0] =~ /^foo/), $_[0]) }, 'no', 'no /m: not after a newline' ],
    [ "x\nfoo", sub { where(scalar($_[0] =~ /^foo/m), $_[0]) }, '2 5 foo', '/m: after a newline' ],
    [ "x\nfoo", sub { where(scalar($_[0] =~ /\Afoo/), $_[0]) }, 'no', '\A' ],
    [ 'fo', sub { where(scalar($_[0] =~ /^foo/), $_[0]) }, 'no', 'subject shorter than the literal' ],
    [ '', sub { where(scalar($_[0] =~ /a/), $_[0]) }, 'no', 'empty subject' ],
    [ "\x{e9}\x{100}bar", sub { where(scalar($_[0] =~ /bar/), $_[0]) }, "2 5 bar", 'UTF-8 subject: offsets in characters' ],
    [ "\x{100}bar", sub { where(scalar($_[0] =~ /^\x{100}b/), $_[0]) }, "0 2 \x{100}b", 'UTF-8 pattern' ],
    [ "a\x{e9}b", sub { where(scalar($_[0] =~ /\x{e9}/), $_[0]) }, "1 2 \x{e9}", 'Latin-1 literal, byte subject' ],
    [ "a\x{e9}\x{100}", sub { where(scalar($_[0] =~ /\x{e9}/), $_[0]) }, "1 2 \x{e9}", 'Latin-1 literal, UTF-8 subject' ],
    [ 'xFOO', sub { where(scalar($_[0] =~ /foo/i), $_[0]) }, '1 4 FOO', 'folded literal' ],
    [ 'a.b', sub { where(scalar($_[0] =~ /\./), $_[0]) }, '1 2 .', 'escaped literal' ],
    [ 'a1', sub { where(($_[0] =~ /\d/) ? 1 : 0, $_[0]) }, '1 2 1', 'a class' ],
);
for my $c (@cases) {
    is($c->[1]->($c->[0]), $c->[2], $c->[3]);
}

# A failing literal match leaves the groups of the last successful one;
# a successful one leaves none.
'k=v' =~ /(\w)=/;
my $after_fail = ('abc' =~ /zz/) ? 'matched' : "$1 $-[0] $+[0]";
is($after_fail, 'k 0 2', 'a failed literal match keeps $1, @- and @+');
'abc' =~ /b/;
is(defined $1 ? 'defined' : 'undef', 'undef', 'a literal match sets no group');
is("$-[0] $+[0] " . scalar(@-), '1 2 1', 'and @- holds only the whole match');

# Negation, list context and a number as the subject.
ok(('abc' !~ /zz/) ? 1 : 0, '!~ of a literal');
my @l = ('abc' =~ /b/);
is("@l", '1', 'list context without groups gives true');
is((12345 =~ /234/) ? 'y' : 'n', 'y', 'a number is matched as its string');

# //g of a literal: every match in list context, pos() in scalar context.
my @all = ('a-b--c' =~ /-/g);
is(scalar(@all) . " @all", '3 - - -', 'list //g of a literal');
my $str = 'a-b--c';
my @ends;
push @ends, pos($str) while $str =~ /-/g;
is("@ends " . (defined pos($str) ? 'set' : 'reset'), '2 4 5 reset', 'scalar //g of a literal: pos after each, reset at the end');
my @starts = ('foofoo' =~ /^foo/g);
is(scalar(@starts), 1, 'list //g of an anchored literal: only at the start');
my $gc = 'xyxy';
$gc =~ /y/g;
$gc =~ /q/gc;
is(pos($gc), 2, '//gc of a literal keeps pos when it fails');
my @wide = ("\x{100}-\x{101}-" =~ /-/g);
is(scalar(@wide), 2, 'list //g of a literal in a UTF-8 subject');
my $wpos = "\x{100}-\x{101}-";
$wpos =~ /-/g;
$wpos =~ /-/g;
is(pos($wpos), 4, 'pos in characters after //g in a UTF-8 subject');

# pos() is left alone by a match without /g.
my $p = 'aXbX';
$p =~ /X/g;
$p =~ /b/;
is(pos($p), 2, 'a literal match without /g keeps pos');
done_testing();
