# A die inside code that the interpreter calls back from an operation (a
# tie method runs on a run level of its own) reaches the eval around the
# operation.
require "./t/lib/test.tqk";
plan(5);

package Dies;
sub TIESCALAR { return bless {}, $_[0] }
sub FETCH { die "fetch failed\n" }
sub STORE { my $r = eval { die "inner\n" }; $main::inner = $@; return 1 }
package main;

tie my $v, "Dies";
my $got = eval { my $copy = $v; 1 };
ok(!$got, "the eval around the fetch returns false");
is($@, "fetch failed\n", "and holds the error of the tie method");
my $r = eval { eval { my $copy = $v; 1 }; "outer went on" };
is($r, "outer went on", "the innermost eval catches it");
$v = 5;
is($main::inner, "inner\n", "an eval inside the tie method catches its own die");
is(eval { my $copy = $v; 1 } ? "no" : "again", "again", "the tie still works after an error");
