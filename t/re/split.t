# requires: patterns
require "./t/lib/test.tqk";

sub show { join('|', map { defined $_ ? $_ : 'u' } @_) }

my @cases = (
    [ show(split(/,/, 'x,y,z,,,')), 'x|y|z', 'trailing empty fields removed' ],
    [ show(split(/,/, 'x,y,z,,,', -1)), 'x|y|z|||', 'limit -1 keeps them' ],
    [ show(split(/,/, 'x,y,z,,,', 2)), 'x|y,z,,,', 'limit 2' ],
    [ show(split(/,/, 'x,y,', 5)), 'x|y|', 'positive limit keeps trailing empty fields' ],
    [ show(split(/,/, 'xyz', 1)), 'xyz', 'limit 1 is the whole string' ],
    [ show(split(' ', '  x y  z ')), 'x|y|z', 'single space skips leading white space' ],
    [ show(split(/\s+/, ' x y')), '|x|y', '/\s+/ keeps the empty first field' ],
    [ show(split(/ /, ' x y')), '|x|y', '/ / keeps the empty first field' ],
    [ show(split(//, 'xyz')), 'x|y|z', 'empty pattern splits characters' ],
    [ show(split(//, 'xyz', 2)), 'x|yz', 'empty pattern with a limit' ],
    [ show(split(/^/, "a\nb\nc")), "a\n|b\n|c", '/^/ splits lines' ],
    [ show(split(/(,)/, 'x,y')), 'x|,|y', 'captures are returned' ],
    [ show(split(/(-)|(,)/, 'x,y')), 'x|u|,|y', 'a group that did not take part is undef' ],
    [ show(split(/q*/, 'xyz')), 'x|y|z', 'empty matches at the current position are skipped' ],
    [ show(split(/,/, '')), '', 'the empty string gives the empty list' ],
    [ show(split(/b/, 'abc')), 'a|c', 'one literal character' ],
    [ show(split(/ab/, 'xabyabz')), 'x|y|z', 'a literal string' ],
    [ show(split(/,/, ',a')), '|a', 'leading empty field kept' ],
    [ show(split(/,/, 'a,b,,', -9223372036854775807 - 1)), 'a|b||', 'the most negative limit is no limit' ],
    [ show(split(//, 'abc', -9223372036854775807 - 1)), show(split(//, 'abc', -1)), 'also for single characters' ],
    [ show(split(' ', ' a b ', -9223372036854775807 - 1)), 'a|b|', 'and white space' ],
    [ show(split(/(,)/, 'a,b', 9223372036854775807)), 'a|,|b', 'the largest limit' ],
);
for my $c (@cases) { is($c->[0], $c->[1], $c->[2]); }

my $n = split(/,/, 'x,y,,');
is($n, 2, 'scalar split counts the fields');
my $e = split(/,/, '');
is($e, 0, 'scalar split of the empty string');
our @arr = split(/,/, 'p,q');
is(scalar(@arr), 2, 'split into a package array');
my $cnt = (@arr = split(/,/, 'r,s,t'));
is($cnt, 3, 'assignment of split in scalar context');
is("@arr", 'r s t', 'array holds the fields');
@arr = split(/,/, $arr[1] . ',w');
is("@arr", 's w', 'splitting an element of the target array');
$_ = "d e f";
my @d = split;
is(scalar(@d), 3, 'split with no arguments splits $_ on white space');
my $sep = ",";
is(show(split($sep, 'a,b')), 'a|b', 'run-time pattern');
my $sp = " ";
is(show(split($sp, ' a b')), 'a|b', 'run-time single space is the white-space mode');

done_testing();
