# requires: programs loops arrays
# Method calls on objects and classes: inheritance and SUPER::, AUTOLOAD,
# DESTROY at scope end, indirect objects, computed names and code
# references, can and DOES, the caches, and the invocant errors.
require "./t/lib/test.tqk";

package Animal;
sub new { my ($class, %args) = @_; return bless { name => $args{name}, log => $args{log} }, $class }
sub speak { my $self = shift; return $self->{name} . " says " . $self->sound }
sub sound { return "..." }
sub DESTROY { my $self = shift; ${ $self->{log} } .= "[$self->{name}]" if $self->{log} }
package Dog;
our @ISA = ("Animal");
sub sound { return "woof" }
sub speak { my $self = shift; return "Dog: " . $self->SUPER::speak() }
package Puppy;
our @ISA = ("Dog");
sub AUTOLOAD { our $AUTOLOAD; return "auto $AUTOLOAD(" . scalar(@_) . ")" }
package main;

my $d = Dog->new(name => "Rex");
is($d->speak, "Dog: Rex says woof", "SUPER:: reaches the parent, which calls back down");
my $p = new Puppy(name => "Bit");
is(ref($p), "Puppy", "an indirect object call");
is($p->speak, "Dog: Bit says woof", "two levels of inheritance");
is($p->wag(1, 2), "auto Puppy::wag(3)", "AUTOLOAD gets the full name and the arguments");
is(Puppy->can("sound")->(), "woof", "can finds an inherited method");
ok(!defined(Dog->can("nope")), "can answers undef for a missing one");
ok($d->DOES("Animal"), "DOES through the inheritance");
ok(!$d->DOES("Cat"), "DOES for an unrelated class");
my $name = "speak";
is($d->$name(), "Dog: Rex says woof", "a computed method name");
my $code = sub { "code on " . ref($_[0]) . " with " . $_[1] };
is($d->$code("x"), "code on Dog with x", "a code reference is called directly");
is([]->$code("y"), "code on ARRAY with y", "even on an unblessed invocant");
my $class = "Dog";
is($class->new(name => "Dyn")->speak, "Dog: Dyn says woof", "a class name in a variable");
is(Dog::->sound, "woof", "a class name with a trailing ::");

# DESTROY runs when the last reference goes.
my $log = "";
{ my $tmp = Animal->new(name => "Tmp", log => \$log); }
is($log, "[Tmp]", "at the end of the scope");
my $kept = Animal->new(name => "Kept", log => \$log);
my $other = $kept;
$kept = 1;
is($log, "[Tmp]", "not while another reference lives");
$other = 2;
is($log, "[Tmp][Kept]", "when the last one goes");

# The caches follow redefinition and new packages.
package Base2; sub who { "base" }
package Kid2; our @ISA = ("Base2");
package main;
is(Kid2->who, "base", "an inherited method");
eval 'package Kid2; sub who { "kid" } 1' or die $@;
is(Kid2->who, "kid", "a new definition in the class wins over the cached one");
eval 'package Base2; sub who { "base again" } 1' or die $@;
is(Base2->who, "base again", "a redefinition is seen");
package Other2; sub who { "other" }
package Kid3; our @ISA = ("Base2");
package main;
is(Kid3->who, "base again", "a cached inherited method");
@Kid3::ISA = ("Other2");
is(Kid3->who, "other", "a new \@ISA is followed");
eval { Later->hello }; dies_at($@, "Can't locate object method \"hello\" via package \"Later\" (perhaps you forgot to load \"Later\"?)", __LINE__, "a package that does not exist yet");
eval 'package Later; sub hello { "hello" } 1' or die $@;
is(Later->hello, "hello", "found once the package is defined");

# Invocants that cannot have methods.
my %log;
for my $row (["", "Can't call method \"m\" without a package or object reference"],
             [$log{none}, "Can't call method \"m\" on an undefined value"],
             [[1], "Can't call method \"m\" on unblessed reference"],
             ["-x", "Can't call method \"m\" without a package or object reference"]) {
    my $inv = $row->[0];
    eval { $inv->m }; dies_at($@, $row->[1], __LINE__, "invocant " . (defined $inv ? "'$inv'" : "undef"));
}
eval { [1]->DOES("x") }; dies_at($@, "Can't call method \"DOES\" on unblessed reference", __LINE__, "DOES names itself");
eval { Dog->nosuch }; dies_at($@, "Can't locate object method \"nosuch\" via package \"Dog\"", __LINE__, "a missing method");

# A die message from a line of this file.
sub dies_at {
    my ($got, $want, $line, $name) = @_;
    return is($got, "$want at " . __FILE__ . " line $line.\n", $name);
}

done_testing();
