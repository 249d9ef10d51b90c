# requires: feature-pragma modules
# %^H in nested compilation scopes: each scope starts with a copy of the
# outer hints, changes to the copy (assigning, deleting, switching
# features off) reach only the inner code, and the outer ones come back
# when the scope ends.
require "./t/lib/test.tqk";
plan(8);

# The hints of the statement that called this sub.
sub caller_hints { my $h = (caller(0))[10]; return $h ? $h : {}; }
my (%at, %run);

use feature "say";
{
    no feature "say";
    BEGIN { $at{block} = $^H{feature_say} ? 'on' : 'off' }
}
BEGIN { $at{after_block} = $^H{feature_say} ? 'on' : 'off' }
is("$at{block} $at{after_block}", 'off on', 'no feature in a bare block ends with the block');

sub without_say { no feature "say"; BEGIN { $at{sub} = $^H{feature_say} ? 'on' : 'off' } 1 }
BEGIN { $at{after_sub} = $^H{feature_say} ? 'on' : 'off' }
is("$at{sub} $at{after_sub}", 'off on', 'no feature in a sub body ends with the body');

{ use 5.012; BEGIN { $at{version} = $^H{feature_say} ? 'on' : 'off' } }
is($at{version}, 'on', 'use VERSION in a block that inherited hints');

BEGIN { $^H{tq_key} = 'outer' }
{
    BEGIN { delete $^H{tq_key} }
    $run{deleted} = exists caller_hints()->{tq_key} ? 'kept' : 'gone';
    BEGIN { $^H{tq_other} = 'inner' }
    $run{added} = caller_hints()->{tq_other};
}
$run{restored} = caller_hints()->{tq_key};
$run{other} = exists caller_hints()->{tq_other} ? 'kept' : 'gone';
is("$run{deleted} $run{added}", 'gone inner', 'a deleted and an added key, seen at run time inside');
is("$run{restored} $run{other}", 'outer gone', 'and outside the block the outer hints again');

# A string eval compiles under a copy of the hints of its statement.
my $r = eval q{ { no feature "say"; } BEGIN { delete $^H{tq_key}; $^H{tq_eval} = 1 } caller_hints()->{tq_eval} };
is($r, 1, 'an eval changing its copy of the hints') or diag($@);
is(caller_hints()->{tq_key}, 'outer', 'leaves the hints of the code around it');
say "ok 8 - say still a keyword after all that";
