# requires: programs tie
# A reference held in a tied scalar, or in an element of a tied array or
# hash, is fetched once for each dereference through it (a vivifying one
# fetches and stores once).
require "./t/lib/test.tqk";

package Count;
our ($fetches, $stores) = (0, 0);
sub TIESCALAR { my ($c, $v) = @_; bless \$v, $c }
sub FETCH { $fetches++; ${ $_[0] } }
sub STORE { $stores++; ${ $_[0] } = $_[1] }
package CountH;
sub TIEHASH { bless {}, $_[0] }
sub FETCH { $Count::fetches++; $_[0]{$_[1]} }
sub STORE { $Count::stores++; $_[0]{$_[1]} = $_[2] }
package CountA;
sub TIEARRAY { bless [], $_[0] }
sub FETCH { $Count::fetches++; $_[0][$_[1]] }
sub STORE { $Count::stores++; $_[0][$_[1]] = $_[2] }
sub FETCHSIZE { scalar @{ $_[0] } }
sub STORESIZE { }
package Obj;
sub name { 'obj' }
package main;

tie my $h, 'Count', { k => 1, a => [5] };
tie my $a, 'Count', [1, 2, 3];
tie my $o, 'Count', bless({}, 'Obj');
tie my $u, 'Count', undef;
our $g;
tie $g, 'Count', { k => 'g' };
tie my %th, 'CountH';
tie my @ta, 'CountA';
$th{x} = { k => 'h' };
$ta[0] = [7, 8];
sub first_k { $_[0]{k} }
my @cases = (
    # [ code, result, fetches/stores ]
    [ sub { $h->{k} }, '1', '1/0' ],
    [ sub { $$h{k} }, '1', '1/0' ],
    [ sub { exists $h->{k} ? 'yes' : 'no' }, 'yes', '1/0' ],
    [ sub { $h->{a}[0] }, '5', '1/0' ],
    [ sub { scalar keys %$h }, '2', '1/0' ],
    [ sub { $h->{k} = 2 }, '2', '1/0' ],
    [ sub { $$a[0] }, '1', '1/0' ],
    [ sub { $a->[2] }, '3', '1/0' ],
    [ sub { "@$a" }, '1 2 3', '1/0' ],
    [ sub { $#$a }, '2', '1/0' ],
    [ sub { join ',', @$a[0, 1] }, '1,2', '1/0' ],
    [ sub { $o->name }, 'obj', '1/0' ],
    [ sub { $g->{k} }, 'g', '1/0' ],
    [ sub { first_k($h) }, '2', '1/0' ],
    [ sub { $u->{k} = 'new' }, 'new', '1/1' ],
    [ sub { $u->{k} }, 'new', '1/0' ],
    [ sub { $th{x}{k} }, 'h', '1/0' ],
    [ sub { $th{y}{k} = 'v' }, 'v', '1/1' ],
    [ sub { $th{y}{k} }, 'v', '1/0' ],
    [ sub { $ta[0][1] }, '8', '1/0' ],
    [ sub { $ta[2][0] = 9 }, '9', '1/1' ],
    [ sub { $ta[2][0] }, '9', '1/0' ],
);
my @got;
for my $c (@cases) {
    ($Count::fetches, $Count::stores) = (0, 0);
    my $r = $c->[0]->();
    push @got, "$r $Count::fetches/$Count::stores";
}
is(join('; ', @got), join('; ', map { "$_->[1] $_->[2]" } @cases), 'one fetch for each dereference');

done_testing();
