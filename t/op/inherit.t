# requires: programs arrays
# Depth-first method resolution through @ISA, its cache following changes
# of @ISA, SUPER:: from the package a method is defined in, and AUTOLOAD
# found through inheritance.
package Base;
sub who { return "Base" }
sub hello { return "base hello" }
package Right;
sub who { return "Right" }
sub hello { my $self = shift; return "Right+" . $self->SUPER::hello() }
package Leaf;
sub AUTOLOAD { return "autoload $Leaf::AUTOLOAD" }
package main;
@Left::ISA = ("Base");
@Right::ISA = ("Base");
@Leaf::ISA = ("Left", "Right");
print Leaf->who, "\n";
print Leaf->hello, "\n";
print Leaf->isa("Right") ? "isa Right\n" : "not Right\n";
print Leaf->isa("Nowhere") ? "isa Nowhere\n" : "not Nowhere\n";
@Leaf::ISA = ("Right");
print Leaf->who, "\n";
print Leaf->hello, "\n";
print Leaf->isa("Left") ? "isa Left\n" : "not Left\n";
print Leaf->nothing_here, "\n";
print UNIVERSAL::isa([], "ARRAY") ? "array\n" : "no array\n";
print UNIVERSAL::isa({}, "ARRAY") ? "array\n" : "no array\n";
