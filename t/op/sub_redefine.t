# requires: programs
# Redefining a sub whose old body is the last holder of ops naming its
# glob: the glob must stay in its stash with the new sub in it.  (The
# program itself names the sub only in strings, so that no op of its own
# holds the glob.)
require "./t/lib/test.tqk";

no warnings 'redefine';
no strict 'refs';
my $name = 'named_in_eval';
eval q{ sub named_in_eval { 1 } sub { named_in_eval() } };
eval q{ sub named_in_eval { 2 } };
is($@, '', 'the redefinition compiles');
ok(exists $main::{$name} ? 1 : 0, 'the glob is still in its stash');
is(eval { &$name() }, 2, 'the new body is called');
eval q{ sub named_in_eval { 3 } };
is(eval { &$name() }, 3, 'and can be redefined again');

done_testing();
