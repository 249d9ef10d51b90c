# requires: patterns
# %+ and %-, and the re package's functions.
require "./t/lib/test.tqk";

sub show { my $v = shift; defined $v ? (ref $v ? '[' . join(',', map { defined $_ ? $_ : 'u' } @$v) . ']' : $v) : 'u' }

# Outside any successful match everything answers undef.
is(show($+{a}), 'u', 'no match: FETCH of %+');
is(show(re::regname('a')), 'u', 'no match: regname');
is(show(re::regnames_count()), 'u', 'no match: regnames_count');
is(show(scalar(re::regnames())), 'u', 'no match: regnames');

ok(scalar("2026-12-27" =~ /(?<y>\d+)-(?<m>\d+)-(?<d>\d+)(?<t>T\d+)?/), 'the named match');
my @cases = (
    # [ got, expected, what ]
    [ $+{y}, '2026', '%+ by name' ],
    [ show($+{t}), 'u', '%+ of a group that did not take part' ],
    [ show($-{t}), '[u]', '%- of a group that did not take part' ],
    [ show($-{m}), '[12]', '%- holds a list' ],
    [ exists $+{t} ? 1 : 0, 0, 'exists in %+ needs a defined capture' ],
    [ exists $-{t} ? 1 : 0, 1, 'exists in %- needs only the name' ],
    [ exists $+{zz} ? 1 : 0, 0, 'exists of an unknown name' ],
    [ join(',', sort keys %+), 'd,m,y', 'keys of %+' ],
    [ join(',', sort keys %-), 'd,m,t,y', 'keys of %-' ],
    [ scalar(%+), 3, '%+ in scalar context' ],
    [ scalar(%-), 4, '%- in scalar context' ],
    [ re::regname('d'), '27', 'regname' ],
    [ show(re::regname('d', 1)), '[27]', 'regname with all' ],
    [ show(re::regname('nope')), 'u', 'regname of an unknown name' ],
    [ re::regnames_count(), 4, 'regnames_count counts every name' ],
    [ join(',', sort(re::regnames())), 'd,m,y', 'regnames: names that captured' ],
    [ join(',', sort(re::regnames(1))), 'd,m,t,y', 'regnames with all' ],
    [ join(',', Vuz::Odez::EvuzaDuvudev::flags()), '256,512', 'the view flags' ],
);
is($_->[0], $_->[1], $_->[2]) for @cases;

# A name used twice: %+ takes the leftmost defined capture, %- all of them.
"b" =~ /(?<x>a)|(?<x>b)/;
is($+{x}, 'b', 'duplicate name: the defined one');
is(show($-{x}), '[u,b]', 'duplicate name: every capture');

# The match in scope: an inner block's match does not leak out.
"k=v" =~ /(?<k>\w)=/;
{
    "q" =~ /(?<k>q)/;
    is($+{k}, 'q', 'inner match in its block');
}
is($+{k}, 'k', 'outer match after the block');

# The hashes are read-only.
for my $code ('$+{k} = 1', 'delete $+{k}', '%+ = ()', '$-{k} = 1') {
    ok(!eval "$code; 1" && $@ =~ /^Modification of a read-only value attempted/, "read-only: $code");
}

# re::is_regexp and re::regexp_pattern
my $re = qr/a b/ix;
ok(re::is_regexp($re), 'is_regexp of a pattern');
ok(!re::is_regexp("$re"), 'is_regexp of its string form');
ok(!re::is_regexp(undef), 'is_regexp of undef');
my @p = re::regexp_pattern($re);
is(join('|', @p), 'a b|ix', 'regexp_pattern in list context');
is(join('|', re::regexp_pattern(qr/x/msixp)), 'x|msixp', 'regexp_pattern: every modifier, in order');
is(scalar(re::regexp_pattern($re)), "$re", 'regexp_pattern in scalar context');
my @none = re::regexp_pattern("abc");
is(scalar(@none) . show($none[0]), '1u', 'regexp_pattern of a string in list context');
is(scalar(re::regexp_pattern("abc")), '', 'regexp_pattern of a string in scalar context');

# Argument counts
for my $c (['re::is_regexp()', 'sv'], ['re::regname()', 'name[, all ]'], ['re::regnames(1, 2)', '[all]'],
           ['re::regnames_count(1)', ''], ['re::regexp_pattern()', 'sv']) {
    my ($code, $usage) = @$c;
    (my $name = $code) =~ s/\(.*//;
    eval "&$name(" . substr($code, length($name) + 1);
    ok(index($@, "Usage: $name($usage)") == 0, "usage of $name");
}

done_testing();
