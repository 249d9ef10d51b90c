# requires: programs strict
# Package scalars dereferenced through the arrow: the reference is made
# when the scalar is undefined (also in a read, and under local), and sort
# blocks read the elements of $a and $b.
require "./t/lib/test.tqk";

our ($p, $q, $r, $s, $t, $w);
$p->{a}{b} = 1;
$q->[2] = 5;
my $v = $r->{x};
my $v2 = $w->[1]{z};
my $inner;
{ local $s; $s->{k} = 1; $inner = ref $s; }
${$t}{k} = 2;
is(join(',', ref $p, $p->{a}{b}, ref $q, scalar(@$q)), 'HASH,1,ARRAY,3', 'stores make the references');
is(join(',', ref $r, ref $w, ref $w->[1]), 'HASH,ARRAY,HASH', 'reads through the arrow make them too');
is(join(',', $inner, defined $s ? 'defined' : 'undef'), 'HASH,undef', 'a local one is made and put back');
is(join(',', ref $t, $t->{k}), 'HASH,2', 'the block form');
my @l = sort { $a->{n} <=> $b->{n} || $b->{s} cmp $a->{s} } map { { n => $_ % 3, s => "x$_" } } 1 .. 7;
is(join(' ', map { $_->{s} } @l), 'x6 x3 x7 x4 x1 x5 x2', 'sort blocks read elements of $a and $b');
our $num = 7;
ok(eval { $num->[0]; 1 } ? 1 : 0, 'a defined non-reference is a name without strict refs');
{
    use strict 'refs';
    our $str = "name";
    ok(!eval { my $x = $str->{k}; 1 } && $@ =~ /as a HASH ref while "strict refs"/ ? 1 : 0, 'and dies under strict refs');
}
done_testing();
