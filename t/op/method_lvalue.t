# requires: programs
# Method calls in places that modify their result: an lvalue method is
# assigned to, stepped and aliased (named and computed names, with and
# without arguments, on classes and objects), and a method that is not an
# lvalue sub, a missing method or an undefined invocant die with their
# own messages there.
require "./t/lib/test.tqk";

package Counter;
our $v;
sub new { bless {}, shift }
sub slot :lvalue { $v }
sub keyed :lvalue { my ($self, $k) = @_; $self->{$k} }
sub plain { 3 }
package main;

my $o = Counter->new;
my $m = 'slot';
my @cases = (
    ['Counter->slot = 5; $Counter::v',              '5'],
    ['$o->slot = 6; $Counter::v',                   '6'],
    ['$o->slot(1, 2) = 7; $Counter::v',             '7'],
    ['$o->slot = 1; $o->slot += 2; $Counter::v',    '3'],
    ['$o->slot = 1; $o->slot++; $Counter::v',       '2'],
    ['$o->$m = 8; $Counter::v',                     '8'],
    ['Counter->$m(0) = 9; $Counter::v',             '9'],
    ['$o->keyed("a") = "x"; $o->{a}',               'x'],
    ['$_ = 4 for $o->slot; $Counter::v',            '4'],
    ['$Counter::v = "a\n"; chomp($o->slot); $Counter::v', 'a'],
    ['$Counter::v = 1; undef($o->slot); defined $Counter::v ? "def" : "undef"', 'undef'],
    ['Counter->plain = 1',                          "died: Can't modify non-lvalue subroutine call"],
    ['$o->plain(1) = 1',                            "died: Can't modify non-lvalue subroutine call"],
    ['undef(Counter->plain(1))',                    "died: Can't modify non-lvalue subroutine call"],
    ['chomp($o->plain)',                            "died: Can't modify non-lvalue subroutine call"],
    ['undef(Counter->missing(1))',                  q{died: Can't locate object method "missing" via package "Counter"}],
    ['Nowhere->slot = 1',                           q{died: Can't locate object method "slot" via package "Nowhere"}],
    ['my $u; $u->slot(1) = 1',                      q{died: Can't call method "slot" on an undefined value}],
);
for my $c (@cases) {
    my $got = eval $c->[0];
    unless (defined $got) {
        ($got = "died: $@") =~ s/ (?:\(perhaps|at \(eval).*//s;
    }
    is($got, $c->[1], $c->[0]);
}
done_testing();
