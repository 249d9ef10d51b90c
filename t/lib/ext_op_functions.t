# requires: inc list-ops modules
# Op functions of an extension: a wrapped entry of the op table and a
# custom op run, get the op they run, and die and warn as core's own do.
BEGIN {
    unshift @INC, substr($^X, 0, rindex($^X, '/')) . '/../lib/test';
}
use TestExt;
require "./t/lib/test.tqk";

plan(9);

TestExt::wrap_negate(1);
my @warned;
local $SIG{__WARN__} = sub { push @warned, $_[0] };
my $got = eval q{
    use warnings;
    my ($n, $u, @r) = (3);
    push @r, -$n for 1 .. 4;        # the run loop
    sub neg { my $x = shift; return -$x }
    push @r, neg(5), neg(neg(6));   # inside calls, and the op after a return
    my $v = -$u;                    # a warning naming the op's variable
    eval { my $o = bless {}, 'Dies'; my $w = -$o };
    join ',', @r, $@;
};
TestExt::wrap_negate(0);
is($got, "-3,-3,-3,-3,-5,6,negating dies\n", 'the wrapped op function runs where the op is');
is(TestExt::negate_runs(), '9 0', 'and gets its own op each time');
is(scalar @warned, 1, 'one warning');
ok($warned[0] =~ /^Use of uninitialized value \$u in negation \(-\) at \(eval \d+\) line 7\.$/,
   'the warning names the op and its variable');
my $after = eval q{ my $n = 2; -$n };
is("$after " . TestExt::negate_runs(), '-2 9 0', 'ops compiled after it is put back do not run it');

is(TestExt::run_custom(21), 42, 'a custom op gets its op');
is(TestExt::run_custom(5) + TestExt::run_custom(6), 22, 'each time');
eval { TestExt::run_custom(0) };
ok($@ =~ /^custom op custom died at /, 'a custom op dies naming itself');
is(TestExt::run_custom(1), 2, 'and runs again after');

package Dies;
use overload 'neg' => sub { die "negating dies\n" }, fallback => 1;
