# requires: programs modules
# mro: C3 orders, their errors, next::method and the mro functions.
require "./t/lib/test.tqk";

package Top;    sub hello { 'Top' }
package Left;   our @ISA = ('Top');  sub hello { 'Left>' . $_[0]->next::method }
package Right;  our @ISA = ('Top');  sub hello { 'Right>' . $_[0]->next::method }
package Bottom; use mro 'c3'; our @ISA = ('Left', 'Right');
                sub hello { 'Bottom>' . $_[0]->next::method }
package X; our @ISA = ('P', 'Q');
package Y; our @ISA = ('Q', 'P');
package Z; our @ISA = ('X', 'Y');
package P; sub p { }
package Q; sub q { }
package Lone; our @ISA = ('NoSuchPackage');
package main;

# [class, expected C3 order, or expected error pattern]
my @orders = (
    ['Bottom', 'Bottom,Left,Right,Top'],
    ['Top',    'Top'],
    ['Lone',   'Lone,NoSuchPackage'],
    ['Z',      qr/^Inconsistent hierarchy during C3 merge of class 'Z':\n\tcurrent merge results \[\n\t\tZ,\n\t\tX,\n\t\tY,\n\t\]\n\tmerging failed on 'Q' at /],
);
plan(@orders + 17);
for my $o (@orders) {
    my $got = eval { join ',', @{mro::get_linear_isa($o->[0], 'c3')} };
    if (ref $o->[1]) {
        ok(!defined $got && $@ =~ $o->[1] ? 1 : 0, "c3 order of $o->[0] fails") or diag($@);
    } else {
        is($got, $o->[1], "c3 order of $o->[0]");
    }
}

is(join(',', @{mro::get_linear_isa('Bottom', 'dfs')}), 'Bottom,Left,Top,Right', 'dfs order beside it');
is(mro::get_mro('Bottom') . ' ' . mro::get_mro('Left') . ' ' . mro::get_mro('No::Class'), 'c3 dfs dfs', 'get_mro');
ok(!exists $::{'No::'}, 'get_mro creates no class');
is(Bottom->hello, 'Bottom>Left>Right>Top', 'next::method walks the C3 order');
is(Bottom->hello, 'Bottom>Left>Right>Top', 'and again from the cache');

package Solo; sub m1 { $_[0]->maybe::next::method // 'none' } sub m2 { defined($_[0]->next::can) ? 'can' : 'cannot' }
sub m3 { $_[0]->next::method } sub m4 { my $s = shift; my $f = sub { $s->next::method }; $f->() }
package SoloKid; our @ISA = ('Solo'); sub m4 { $_[0]->SUPER::m4() } sub m1 { 'kid>' . $_[0]->next::method }
package main;
is(Solo->m1 . ' ' . Solo->m2, 'none cannot', 'maybe::next::method and next::can with no next method');
ok(!eval { Solo->m3; 1 } && $@ =~ /^No next::method 'm3' found for Solo/ ? 1 : 0, 'next::method with none dies');
ok(!eval { Solo->m3; 1 } && $@ =~ /^No next::method 'm3' found for Solo/ ? 1 : 0, 'the failure is cached too');
is(SoloKid->m1, 'kid>none', 'an anonymous sub frame is skipped');
ok(!eval { next::method('Solo'); 1 } && $@ =~ /must be used in method context/ ? 1 : 0, 'outside a method');
ok(!eval { mro::_nextcan('Solo'); 1 } && $@ =~ /^Usage: mro::_nextcan/ ? 1 : 0, '_nextcan checks its arguments');

ok(!eval { push @{mro::get_linear_isa('Bottom')}, 'x'; 1 } && $@ =~ /^Modification of a read-only value/ ? 1 : 0,
   'the order is read-only');
ok(!eval { mro::get_linear_isa('Bottom', 'xyz'); 1 } && $@ =~ /^Invalid mro name: 'xyz'/ ? 1 : 0, 'an unknown algorithm');
is(join(',', sort @{mro::get_isarev('Top')}), 'Bottom,Left,Right', 'get_isarev');
ok(mro::is_universal('UNIVERSAL') && !mro::is_universal('Top'), 'is_universal');

# Recursion depth: a chain of 101 classes with stashes linearises, 102 do not.
{
    no strict 'refs';
    @{"Chain$_\::ISA"} = ('Chain' . ($_ + 1)) for 1 .. 102;
}
ok(!eval { mro::get_linear_isa('Chain1', 'c3'); 1 } && $@ =~ /^Recursive inheritance detected in package 'Chain102'/ ? 1 : 0,
   'a chain of 102 classes');
is(scalar(@{mro::get_linear_isa('Chain2', 'c3')}), 102, 'a chain of 101 classes (and the missing last one)');
