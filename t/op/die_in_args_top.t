# requires: programs
# A die out of subs called for other ops' arguments at the top of the
# program, with lexicals and objects alive around them: the program ends
# with the message and status 255, nothing more (the catcher used to
# clear the program's lexicals and free its ops through the pad of the
# sub the die came out of).
my @r = (1, 2);
my %h = (k => 1);
my $s = "text" x 4;
package Obj; sub new { bless { v => [1 .. 3] }, shift } sub m { main::f() }
package main;
my $o = Obj->new;
my @more = map { $_ * 2 } 1 .. 8;
my ($a1, $a2, $a3, $a4, $a5, $a6) = (1 .. 6);
sub f { die "dead\n" }
push @r, join(",", sort(f(), @more)), [ f() ], { a => $o->m };
