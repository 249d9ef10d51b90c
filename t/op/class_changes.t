# requires: programs sub-refs
# What bless and freeing remember of a class (no overloading, no
# destructor anywhere in its method order) follows the class as it
# changes: a destructor or AUTOLOAD defined later, in the class or in a
# parent, a parent added to @ISA, a destructor removed, overloading added,
# and objects re-blessed between classes with and without a destructor.
require "./t/lib/test.tqk";
our @log;

# Each case: a class made fresh, three objects of it made and freed
# before the change (so that its answers are known), the change, then one
# more object made and freed; the log says which destructors ran before
# and after the change.
my @cases = (
    [ "a destructor defined in the class",
      sub { eval q{ sub C1::DESTROY { push @main::log, "C1" } 1 } or die $@ }, "C1", "|C1" ],
    [ "a destructor glob-assigned",
      sub { no strict 'refs'; *{"C2::DESTROY"} = sub { push @log, "C2" } }, "C2", "|C2" ],
    [ "a destructor defined in a parent",
      sub { eval q{ sub P3::DESTROY { push @main::log, "P3:" . ref $_[0] } 1 } or die $@ }, "C3", "|P3:C3", ["P3"] ],
    [ "a parent with a destructor added to \@ISA",
      sub { eval q{ sub P4::DESTROY { push @main::log, "P4" } 1 } or die $@; @C4::ISA = ("P4") }, "C4", "|P4" ],
    [ "AUTOLOAD defined later",
      sub { eval q{ sub C5::AUTOLOAD { push @main::log, $C5::AUTOLOAD } 1 } or die $@ }, "C5", "|C5::DESTROY" ],
    [ "a destructor deleted",
      sub { delete $C6::{DESTROY} }, "C6", "C6,C6,C6|", [], sub { eval q{ sub C6::DESTROY { push @main::log, "C6" } 1 } or die $@ } ],
);
for my $c (@cases) {
    my ($name, $change, $class, $want, $isa, $setup) = @$c;
    { no strict 'refs'; @{"${class}::ISA"} = @$isa if $isa; }
    $setup->() if $setup;
    @log = ();
    bless({}, $class) for 1 .. 3;
    my $before = join ",", @log;
    @log = ();
    $change->();
    { my $o = bless {}, $class; }
    is("$before|" . join(",", @log), $want, $name);
}

# Overloading added after objects were blessed without it.
package Ov;
sub new { bless { v => $_[1] }, $_[0] }
package main;
my $plain = Ov->new(1);
ok("$plain" =~ /^Ov=HASH\(0x[0-9a-f]+\)$/ ? 1 : 0, "no overloading yet");
eval q{ package Ov; use overload '""' => sub { "ov" . $_[0]{v} }, fallback => 1; 1 } or die $@;
is("" . Ov->new(2), "ov2", "an object blessed after overloading was added uses it");

# Re-blessing between a class without a destructor and one with it.
package WithD;
sub DESTROY { push @main::log, "WithD" }
package main;
@log = ();
{ my $o = bless {}, "NoD"; bless $o, "WithD"; }
{ my $o = bless {}, "WithD"; bless $o, "NoD"; }
is(join(",", @log), "WithD", "a re-blessed object is destroyed as its last class says");
done_testing();
