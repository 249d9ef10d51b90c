# requires: modules
# fields: a class's fields, objects limited to them, fields inherited
# (not the private ones), and a name declared twice.
require "./t/lib/test.tqk";

package Dog;
use fields qw(name age _secret);
sub new { my $self = shift; $self = fields::new($self) unless ref $self; $self->{name} = 'rex'; $self->{_secret} = 1; $self }

package Puppy;
use base 'Dog';
use fields qw(toy);
sub new { my $self = fields::new(shift); $self->Dog::new; $self->{toy} = 'ball'; $self }

package main;
my $d = Dog->new;
is(join(',', ref $d, $d->{name}, sort keys %Dog::FIELDS), 'Dog,rex,_secret,age,name', 'fields::new: an object of the class with its fields');
ok(!eval { $d->{nmae} = 1; 1 } && $@ =~ /^Attempt to access disallowed key 'nmae' in a restricted hash/ ? 1 : 0,
   'a key that is no field dies');
ok(!eval { my $x = $d->{colour}; 1 } && $@ =~ /disallowed key 'colour'/ ? 1 : 0, 'reading one too');
$d->{age} = 3;
is($d->{age}, 3, 'a field holds a value');
my $p = Puppy->new;
is(join(',', $p->{name}, $p->{toy}, sort keys %Puppy::FIELDS), 'rex,ball,age,name,toy', 'a subclass gets the parent\'s fields, not the private one');
ok(eval { $p->{_secret} = 2; 1 } && !eval { $p->{other} = 1; 1 } ? 1 : 0, 'the object has room for it, for the parent\'s methods, and no more');
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    eval q{ package Twice; use fields qw(a); use fields qw(a b); 1 } or die $@;
}
is(join('', @warned) . join(',', sort keys %Twice::FIELDS), "Field name 'a' already in use\na,b", 'a name declared twice warns');
done_testing();
