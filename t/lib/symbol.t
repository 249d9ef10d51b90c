# requires: loops modules list-ops io
# Symbol and SelectSaver.
require "./t/lib/test.tqk";
use Symbol qw(gensym qualify qualify_to_ref delete_package);
use SelectSaver;

my $g1 = gensym;
my $g2 = gensym;
package Other;
our $in_other = Symbol::qualify('name');
package main;

{
    no strict;
    $Doomed::x = 1;
    @Doomed::y = (1);
    sub Doomed::f { 1 }
}
delete_package('Doomed');

my @cases = (
    [ref $g1, 'GLOB', 'gensym gives a glob reference'],
    [$g1 == $g2 ? 1 : 0, 0, 'each gensym is a new glob'],
    [qualify('x'), 'main::x', 'a name in the caller'],
    [qualify('x', 'Pkg'), 'Pkg::x', 'a name in a given package'],
    [qualify('A::x', 'Pkg'), 'A::x', 'a qualified name stays'],
    [qualify('STDERR', 'Pkg'), 'main::STDERR', 'the global handles live in main'],
    [qualify('ENV', 'Pkg'), 'main::ENV', 'so does ENV'],
    [qualify('_', 'Pkg'), 'main::_', 'and a name that is not a word'],
    [$Other::in_other, 'Other::name', 'the caller is the package of the call'],
    [qualify_to_ref('y', 'Pkg') == \*Pkg::y ? 1 : 0, 1, 'qualify_to_ref'],
    [defined &Doomed::f ? 1 : 0, 0, 'delete_package removes the subs'],
    [exists $main::{'Doomed::'} ? 1 : 0, 0, 'and the stash'],
);

# SelectSaver: the default output handle while the saver lives.
my $before = select;
{
    my $saver = SelectSaver->new('STDERR');
    push @cases, [select(), 'main::STDERR', 'SelectSaver selects the handle'];
}
push @cases, [select(), $before, 'and selects the old one when it goes'];

plan(scalar @cases);
is($_->[0], $_->[1], $_->[2]) foreach @cases;
