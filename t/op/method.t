# requires: programs
# Method calls on package names: inherited lookup through UNIVERSAL, can
# and isa, AUTOLOAD with the full name, and the lookup failures.
package Foo;
sub bar { return "Foo::bar" }
package main;
print Foo->bar, "\n";
print Foo->can("bar") ? "can bar\n" : "cannot bar\n";
print Foo->can("baz") ? "can baz\n" : "cannot baz\n";
print Foo->isa("Foo") ? "isa Foo\n" : "not Foo\n";
print Foo->isa("Bar") ? "isa Bar\n" : "not Bar\n";
print UNIVERSAL::isa("Foo", "UNIVERSAL") ? "isa UNIVERSAL\n" : "not UNIVERSAL\n";
print defined(UNIVERSAL::isa($nothing, "Foo")) ? "defined\n" : "undef\n";
print defined(UNIVERSAL::isa("", "Foo")) ? "defined\n" : "undef\n";
sub UNIVERSAL::everywhere { return "everywhere" }
print Foo->everywhere, "\n";
sub AUTOLOAD { return "autoloaded $AUTOLOAD" }
print main->zork, "\n";
eval { Nowhere->method }; print $@;
eval { Foo->missing }; print $@;
eval { my $x = ""; $x->method }; print $@;
eval { UNIVERSAL::isa("Foo") }; print $@;
