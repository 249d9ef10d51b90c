# requires: sub-refs glob-refs
# undef of a sub keeps its name; undef of a constant sub warns; undef of
# a glob gives it a fresh body.
require "./t/lib/test.tqk";
plan(7);

sub foo { "foo" }
undef &foo;
ok(!defined(&foo), "undef of a sub leaves it undefined");
ok(!eval { foo(); 1 }, "calling it dies");
ok(index($@, "Undefined subroutine &main::foo called") == 0, "and the sub keeps its name");
my $w = "";
$SIG{__WARN__} = sub { $w .= $_[0] };
$^W = 1;
sub PI () { 3 }
undef &PI;
ok(index($w, "Constant subroutine PI undefined") == 0, "undef of a constant sub warns");
$main::g = "scalar";
@main::g = (1);
undef *g;
ok(!defined($main::g), "undef of a glob gives it a fresh scalar");
is(scalar(@main::g), 0, "and drops its array");
$main::g = "again";
is($main::g, "again", "the glob is usable again");
