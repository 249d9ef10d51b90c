# requires: programs tie sub-refs modules
# Method calls of plain accessors (a body of `$_[0]{KEY}` alone) give what
# running the body gives, whatever the object: missing keys, copies not
# aliases, list context, tied and overloaded objects, tied values, other
# kinds of referent, restricted hashes, and accessors redefined later.
require "./t/lib/test.tqk";

package Acc;
sub new { my ($class, %a) = @_; return bless {%a}, $class }
sub x { $_[0]{x} }
sub y { $_[0]{y} }
package main;
# One call site in scalar and one in list context, each run twice per
# object (a call site's first call fills its cache, the second uses it).
sub gx { my @r; for (1 .. 2) { my $v = $_[0]->x; push @r, $v } return join ",", map { defined($_) ? $_ : "undef" } @r }
sub gxl { my @r; for (1 .. 2) { my @v = $_[0]->x; push @r, scalar(@v) . ":" . (defined($v[0]) ? $v[0] : "undef") } return "@r" }

my $o = Acc->new(x => 3, y => "why");
my @got;
push @got, $o->x, $o->y for 1 .. 2;
is("@got", "3 why 3 why", "values in list context, the same call sites again");
is($o->x + $o->x * 2, 9, "values in scalar context");
my $missing = Acc->new(y => 1);
is(gx($o) . "|" . gx($missing) . "|" . gxl($missing), "3,3|undef,undef|1:undef 1:undef", "a missing key gives undef");
is(exists $missing->{x} ? 1 : 0, 0, "and is not made");
my $v = $o->x;
$o->{x} = 4;
is("$v " . $o->x, "3 4", "the result is a copy");
my $r = \ $o->x;
$$r = 99;
is($o->{x}, 4, "a reference to the result does not reach the element");
my @objs = map { Acc->new(x => $_) } 1 .. 3;
is(join(",", map { $_->x } @objs), "1,2,3", "map over objects");
my $ref = [1, 2];
my $holder = Acc->new(x => $ref, y => undef);
ok($holder->x == $ref && !defined $holder->y ? 1 : 0, "a reference and undef as values");
$o->x for 1 .. 2;
is($o->x(5, 6), 4, "void context and extra arguments");
package AccSub; our @ISA = ("Acc"); sub y { "sub's own" } package main;
my $so = AccSub->new(x => "inherited", y => "not this");
is(join("|", gx($o), gx($so), gx($o), join(",", map { $_->y } $o, $so, $o)), "4,4|inherited,inherited|4,4|why,sub's own,why",
   "objects of a class and of its subclass taking turns at one call site");

# Objects and values the general path must handle.
package TiedH;
require Tie::Hash;
our @ISA = ("Tie::StdHash");
our $fetches = 0;
sub FETCH { $fetches++; $_[0]->SUPER::FETCH($_[1]) }
package main;
tie my %th, "TiedH";
%th = (x => "tx");
my $tied_obj = bless \%th, "Acc";
is(gx($tied_obj) . " " . gxl($tied_obj) . " " . $TiedH::fetches, "tx,tx 1:tx 1:tx 4", "a tied object's FETCH runs for each call");
package Counted;
sub TIESCALAR { my $v = $_[1]; bless \$v }
sub FETCH { $main::sfetch++; ${ $_[0] } }
package main;
our $sfetch = 0;
my $tv_obj = Acc->new;
tie $tv_obj->{x}, "Counted", "sv";
is(gx($tv_obj) . " " . gxl($tv_obj) . " " . $sfetch, "sv,sv 1:sv 1:sv 4", "a tied value is fetched for each call");
package Ovl;
our @ISA = ("Acc");
use overload '%{}' => sub { { x => "from overload" } }, fallback => 1;
package main;
is(gx(bless [], "Ovl") . " " . gx(bless { x => "own" }, "Ovl"), "from overload,from overload from overload,from overload",
   "an object overloading %{} goes through it");
my $arr = bless [], "Acc";
gx($o);
my $err = eval { gx($arr); 1 } ? "lived" : $@;
ok($err =~ /^Not a HASH reference/ ? 1 : 0, "an array object dies as the body does");
%Acc::Acc = (x => "symbolic");
is(gx("Acc"), "symbolic,symbolic", "a class name is a hash's name to the body (no strict refs there)");
use Hash::Util qw(lock_keys);
my ($locked, $allowed, $strict) = (Acc->new(x => 1), Acc->new(y => 2), Acc->new(y => 2));
lock_keys(%$locked);
lock_keys(%$allowed, "x", "y");
lock_keys(%$strict);
is(gx($locked) . " " . gx($allowed), "1,1 undef,undef", "restricted hashes");
my $dis = eval { gx($strict); 1 } ? "lived" : $@;
ok($dis =~ /disallowed key 'x'/ ? 1 : 0, "a key a restricted hash does not allow dies as the body does");

# A call on a lexical with no arguments is answered from the lexical
# itself: it gives what the call on $_[0] gives, for every kind of
# invocant (each site run twice); errors included.
sub lx { my $ob = shift; my @r; for (1 .. 2) { my $v = eval { $ob->x } // ($@ ? "died:" . ($@ =~ /^(.{0,30})/)[0] : "undef"); push @r, $v } return join ",", @r }
sub ax { my @r; for (1 .. 2) { my $v = eval { $_[0]->x } // ($@ ? "died:" . ($@ =~ /^(.{0,30})/)[0] : "undef"); push @r, $v } return join ",", @r }
tie my $tied_lex, "Counted", $o;
my @invs = ($o, $missing, $holder, $tied_obj, bless({ x => "own" }, "Ovl"), $arr, "Acc", $so, $locked, $allowed, {}, undef, 7);
is(join("|", map { lx($_) } @invs), join("|", map { ax($_) } @invs), "a lexical invocant of every kind");
my ($lt, $lc) = ("", "");
for (1 .. 2) { $lt .= $tied_lex->x; my @l = $o->x; $lc .= scalar(@l) . $l[0] }
is("$lt $lc", "44 1414", "a tied lexical invocant, list context");

# Accessors redefined, removed and inherited while call sites keep caches.
sub read_x { return $_[0]->x }
my $p = Acc->new(x => "px");
my @seq = (read_x($p), read_x($p));
{ no warnings "redefine"; *Acc::x = sub { "glob:" . $_[0]{x} }; }
push @seq, read_x($p);
eval q{ no warnings "redefine"; sub Acc::x { $_[0]{y} } 1 } or die $@;
$p->{y} = "py";
push @seq, read_x($p);
package AccKid;
our @ISA = ("Acc");
sub x { "kid" }
package main;
push @seq, read_x(bless { x => 1 }, "AccKid");
is("@seq", "px px glob:px py kid", "the call site follows the accessor as it changes");
read_x($p) for 1 .. 2;
undef &Acc::x;
my $undef_err = eval { read_x($p); 1 } ? "lived" : $@;
ok($undef_err =~ /^Undefined subroutine &Acc::x called/ ? 1 : 0, "an accessor undefined since dies as such");
done_testing();
