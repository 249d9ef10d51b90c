# requires: programs arrays
# One call site calling the same method name again and again sees every
# change that gives the call another answer: redefinition, glob assignment,
# local, deletion, @ISA, UNIVERSAL, AUTOLOAD, reblessing, and packages that
# are undefined or removed and made again.
require "./t/lib/test.tqk";

sub site { return $_[0]->m }
sub obj { return bless {}, $_[0] }

package A; sub m { "A" }
package B; our @ISA = ("A");
package C; sub m { "C" }
package main;
my $a = obj("A");
my $b = obj("B");
my @seen;
push @seen, site($a), site($a);
{ no warnings; eval 'package A; sub m { "A2" } 1' or die $@; }
push @seen, site($a);
{ no warnings; *A::m = sub { "A3" }; }
push @seen, site($a);
{
    no warnings;
    local *A::m = sub { "local" };
    push @seen, site($a);
}
push @seen, site($a);
is("@seen", "A A A2 A3 local A3", "redefinition, glob assignment and local");

@seen = ();
push @seen, site($b), site($b);
eval 'package B; sub m { "B" } 1' or die $@;
push @seen, site($b);
delete $B::{m};
push @seen, site($b);
@B::ISA = ("C");
push @seen, site($b);
is("@seen", "A3 A3 B A3 C", "inheritance: a new method, its deletion, a new \@ISA");

@seen = ();
delete $C::{m};
eval 'sub UNIVERSAL::m { "U" } 1' or die $@;
push @seen, site($b), site($a);
delete $UNIVERSAL::{m};
my $auto = 0;
eval 'package C; sub AUTOLOAD { our $AUTOLOAD; $auto++; return "auto $AUTOLOAD" } 1' or die $@;
push @seen, site($b), site($b);
is("@seen", "U A3 auto B::m auto B::m", "UNIVERSAL, then AUTOLOAD");
is($auto, 2, "AUTOLOAD runs on every call");

@seen = ();
my $o = obj("A");
push @seen, site($o);
bless $o, "C";
eval 'package C; sub m { "C2" } 1' or die $@;
push @seen, site($o);
bless $o, "A";
push @seen, site($o);
is("@seen", "A3 C2 A3", "a reblessed object");

package E; sub m { "E" }
package main;
my $e = obj("E");
@seen = (site($e));
undef %E::;
eval 'package E; sub m { "E2" } 1' or die $@;
push @seen, site(obj("E"));
delete $::{"F::"};
eval 'package F; sub m { "F" } 1' or die $@;
push @seen, site(obj("F"));
delete $::{"F::"};
eval 'package F; sub m { "F2" } 1' or die $@;
push @seen, site(obj("F"));
is("@seen", "E E2 F F2", "packages undefined or removed and made again");

# A class name as the invocant, and bless by a class name.
sub by_name { return $_[0]->m }
package J; sub m { "J" }
package main;
@seen = (by_name("J"), by_name("C"), by_name("J"), ref(obj("J")), ref(obj("C")));
undef %J::;
eval 'package J; sub m { "J2" } 1' or die $@;
push @seen, by_name("J"), obj("J")->m;
is("@seen", "J C2 J J C J2 J2", "class names at one call site, through an undefined package");
# Removing the package while compiled code still holds its table's glob
# (the %L:: below); the class name then names the package made again.
package L; sub m { "L" }
package main;
my $l_glob_user = sub { return scalar keys %L:: };
@seen = (by_name("L"), ref(obj("L")), L->m);
delete $::{"L::"};
eval 'package L; sub m { "L2" } 1' or die $@;
push @seen, by_name("L"), obj("L")->m, L->m, ref(bless [], "L") eq "L" && (bless [], "L")->m;
is("@seen", "L L L L2 L2 L2 L2", "class names after the package is deleted from main and made again");
package K; sub m { "K" }
package main;
@seen = (by_name("K"));
eval 'open(K, "<", $0) or die $!; 1' or die $@;
my $handle = eval { by_name("K"); 1 } ? "no error" : $@;
push @seen, $handle =~ /^Can't locate object method "m" via package "IO::File"/ ? "handle" : $handle;
is("@seen", "K handle", "a handle made with a class's name takes over its name");
# A sub deleted from its package while compiled code still holds its glob
# (the *M::m below keeps the glob, and with it the sub, alive): the call
# site finds the inherited method again.
package N; sub m { "N" }
package M; our @ISA = ("N");
package main;
my $m_obj = obj("M");
@seen = (site($m_obj));
{ my $v = "closure"; no warnings; *M::m = sub { $v }; }
push @seen, site($m_obj), site($m_obj);
delete $M::{m};
push @seen, site($m_obj);
is("@seen", "N closure closure N", "a sub deleted while its glob lives on");
# Changes further up the inheritance chain, changes of @ISA other than an
# assignment, whole globs, can, undefined subs, SUPER and the method order.
{
    no warnings;
    package Z1; sub m { "Z1" }
    package A1; our @ISA = ("Z1");
    package B1; our @ISA = ("A1");
    package Y1; sub m { "Y1" }
    package main;
    my $o = obj("B1");
    @seen = (site($o), site($o));
    eval 'package A1; sub m { "A1" } 1' or die $@;
    push @seen, site($o);
    @A1::ISA = ("Y1");
    undef *A1::m;
    push @seen, site($o);
    @A1::ISA = ();
    push @B1::ISA, "Z1";
    push @seen, site($o);
    { local @B1::ISA = ("Y1"); push @seen, site($o); }
    push @seen, site($o);
    *A1::m = *Y1::m;
    push @seen, site($o);
    *{"A1::m"} = sub { "sym" };
    push @seen, site($o), B1->can("m")->();
    *A1::m = sub { "glob" };
    push @seen, B1->can("m")->(), site($o);
    eval 'package A1; sub m { "named" } 1' or die $@;
    push @seen, site($o);
    is("@seen", "Z1 Z1 A1 Y1 Z1 Y1 Z1 Y1 sym sym glob glob named",
       "a method in the middle, a grandparent's \@ISA, push and local \@ISA, globs, can");
    undef &A1::m;
    my $err = eval { site($o); 1 } ? "no error" : $@;
    is($err =~ /^Undefined subroutine &\w+::m called/ ? 1 : 0, 1, "an undefined sub found as the method dies");
}
package P1; sub m { "P1" }
package P2; sub m { "P2" }
package K1; our @ISA = ("P1"); sub m { my $s = shift; "K1>" . $s->SUPER::m() }
package K2; our @ISA = ("K1");
package MA; sub m { "MA" }
package MB; our @ISA = ("MA");
package MC; our @ISA = ("MA"); sub m { "MC" }
package MD; our @ISA = ("MB", "MC");
package main;
@seen = (site(obj("K1")), site(obj("K2")));
@K1::ISA = ("P2");
push @seen, site(obj("K1")), site(obj("K2"));
is("@seen", "K1>P1 K1>P1 K1>P2 K1>P2", "SUPER follows its package's new \@ISA");
require mro;
my $md = obj("MD");
@seen = (site($md), site($md));
mro::set_mro("MD", "c3");
push @seen, site($md);
mro::set_mro("MD", "dfs");
push @seen, site($md);
is("@seen", "MA MA MC MA", "a change of the method order");
done_testing();
