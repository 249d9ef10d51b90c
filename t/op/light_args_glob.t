# requires: programs
# A sub whose body names no @_ may leave the caller's @_ current while it
# runs; *_ reached as a value the body does not name (a reference to it,
# a copy of the glob, the main stash's element) must still lead to the
# sub's own @_, as it does in any other sub.
require "./t/lib/test.tqk";
no strict 'refs';

# (no $_ in these bodies: naming *_ that way makes @_ current at once)
sub via_ref   { my ($g) = @_; my @a = @{*$g}; return join ",", ref($a[0]), $a[1] }
sub via_shift { my $g = shift; my @a = @{*$g}; return join ",", @a }
sub via_elem  { my ($g) = @_; return scalar @{ *$g{ARRAY} } }
sub via_stash { my ($st) = @_; return scalar @{ *{ $st->{_} }{ARRAY} } }
sub via_copy  { my ($c, $x) = @_; my @a = @$c; return scalar(@a) . ",$a[1]" }
sub via_name  { my ($x) = @_; my $n = "_"; return scalar @{$n} }
sub outer     { my $code = shift; return $code->(@_) }

my @cases = (
    ['reference to *_',       sub { outer(sub { via_ref(\*_, "b") }, 1, 2, 3) },  'GLOB,b'],
    ['reference, bound by shift', sub { outer(sub { via_shift(\*_, "b") }, 1, 2, 3) }, 'b'],
    ['glob element ARRAY',    sub { outer(sub { via_elem(\*_, 2, 3) }, 1) },     3],
    ['main stash element',    sub { outer(sub { via_stash(\%main::) }, 1, 2) },  1],
    ['glob copy',             sub { outer(sub { via_copy(*_, 7) }, 1, 2, 3) },    '2,7'],
    ['symbolic name',         sub { outer(sub { via_name(5) }, 1, 2, 3) },        1],
);
for my $c (@cases) {
    is($c->[1]->(), $c->[2], $c->[0]);
}
# the caller's @_ is its own again after each call
sub keeps { my $r = via_ref(\*_, 9); return scalar(@_) . ":$r" }
is(keeps(1, 2), '2:GLOB,9', 'the caller keeps its @_');
done_testing();
