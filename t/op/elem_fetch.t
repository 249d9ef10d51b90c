# requires: programs sub-refs tie modules
# Element fetches through references, the shapes method bodies use
# ($_[0]{key}, $self->{key}, $h{a}{b}): vivifying an undefined value,
# aliasing @_, tied and magical values, a %{} overload.
require "./t/lib/test.tqk";

sub set_key { $_[0]{k} = "set" }
sub get_key { $_[0]{k} }
sub last_arg { $_[-1]{v} }
my $u;
set_key($u);
is(ref($u) . ":" . $u->{k}, "HASH:set", "an undefined argument is made a hash through \@_");
is(get_key({k => "got"}) . "," . last_arg(1, {v => "neg"}), "got,neg", "element of \@_, then a constant key");
my $missing = get_key({});
ok(!defined $missing, "a missing key reads undef");

my %h = (a => undef, n => 3, s => "x");
$h{a}{b} = 1;
$h{n}++;
is(ref($h{a}) . ":" . $h{a}{b} . ":" . $h{n}, "HASH:1:4", "an undefined value is vivified, a defined one updated in place");
my $err = eval { use strict; my $x = $h{s}{t}; 1 } ? "" : $@;
is($err =~ /^Can't use string \("x"\) as a HASH ref/ ? 1 : 0, 1, "a defined non-reference is not vivified");
my @a = (undef, [5]);
$a[0][1] = 2;
is(scalar(@{ $a[0] }) . ":" . $a[1][0], "2:5", "array elements vivify and dereference the same way");

package Counted;
my $fetches = 0;
sub TIEHASH { bless { k => "tied" } }
sub FETCH { $fetches++; $_[0]{ $_[1] } }
sub TIESCALAR { bless [] }
package main;
tie my %t, "Counted";
my $tr = \%t;
is($tr->{k} . $tr->{k} . ":$fetches", "tiedtied:2", "a tied hash fetches each time");
my %mg;
tie $mg{k}, "Counted";
{
    no strict;
    *Counted::FETCH = sub { $fetches++; "scalar" };
}
$fetches = 0;
is($mg{k} . $mg{k} . ":$fetches", "scalarscalar:2", "so does a tied value of a plain hash");

package Over;
use overload '%{}' => sub { $Over::other }, fallback => 1;
package main;
$Over::other = {k => "overloaded"};
my $o = bless {k => "inner"}, "Over";
is($o->{k}, "overloaded", "a %{} overload is called for an element");
# A constant index that leads to a dereference: the element is made a
# reference of the kind the dereference wants, also on a read.
sub read_hash { $_[0]{x} }
sub read_array { $_[1][2] }
my ($vh, $va1, $va2);
read_hash($vh);
read_array($va1, $va2);
is(ref($vh) . "," . ref($va2) . "," . (defined $va1 ? "def" : "undef"), "HASH,ARRAY,undef", "arguments vivified by reads");
is(read_hash({x => 42}) . (defined(read_hash()) ? "def" : "undef"), "42undef", "a defined argument, and none at all");
our @pkg;
my @lex;
my $r1 = $pkg[0]{x};
my $r2 = $lex[3]{x};
my $r3 = $lex[4][1];
is(scalar(@pkg) . ref($pkg[0]) . scalar(@lex) . ref($lex[3]) . ref($lex[4]), "1HASH5HASHARRAY", "package and lexical arrays");
package TiedElems;
sub TIEARRAY { bless { a => [] }, $_[0] }
sub FETCH { $_[0]{a}[$_[1]] }
sub STORE { $_[0]{a}[$_[1]] = $_[2] }
sub FETCHSIZE { scalar @{ $_[0]{a} } }
sub STORESIZE { }
package main;
tie my @te, "TiedElems";
my $r4 = $te[0]{x};
is(ref($te[0]), "HASH", "a tied array's element is stored back as a reference");
# Constant elements of @_ and of package arrays: present, missing, deleted,
# the undefined value itself, and stores through them.
our @pk = (10, 20, 30);
delete $pk[1];
sub first_two { return (defined $_[0] ? $_[0] : "u") . (defined $_[1] ? $_[1] : "u") . scalar(@_) }
is(join(" ", $pk[0], (defined $pk[1] ? 1 : 0), $pk[2], scalar(@pk), first_two(undef), first_two(5), first_two()),
   "10 0 30 3 uu1 5u1 uu0", "constant elements present, deleted and missing");
sub set_args { $_[0] = "s0"; $_[1] = "s1"; return scalar(@_) }
my ($v0, @one) = (1, 2);
my $n = set_args($v0);
is("$v0 $n @one", "s0 2 2", "stores through \$_[0] reach the caller, past the end only \@_");
# $r->{KEY} with a constant key, each case through a reference: the
# plain answers, and every kind of hash or reference that takes the
# general way (tied values, magic on the reference, symbolic names,
# restricted hashes, vivifying and localised elements).
package TiedRef;
sub TIESCALAR { bless [$_[1]] }
sub FETCH { $_[0][0] }
package main;
our %named = (k => "named");
use Hash::Util ();
my %locked = (k => "locked");
Hash::Util::lock_keys(%locked);
my $lr = \%locked;
my $pr = { k => "plain", u => undef, n => 1 };
my $mr = \%mg;
tie my $tied_ref, "TiedRef", { k => "via magic" };
my @ref_cases = (
    [ "present",               sub { $pr->{k} },                          "plain" ],
    [ "missing",               sub { defined $pr->{none} ? "def" : "undef" }, "undef" ],
    [ "undefined value",       sub { defined $pr->{u} ? "def" : "undef" }, "undef" ],
    [ "tied value",            sub { $mr->{k} },                          "scalar" ],
    [ "reference with magic",  sub { $tied_ref->{k} }, "via magic" ],
    [ "symbolic name",         sub { no strict 'refs'; my $n = "named"; $n->{k} }, "named" ],
    [ "restricted, present",   sub { $lr->{k} },                          "locked" ],
    [ "restricted, disallowed", sub { eval { my $x = $lr->{nope}; 1 } ? "read" : ($@ =~ /^Attempt to access disallowed key 'nope' in a restricted hash/ ? "croaked" : $@) }, "croaked" ],
    [ "increment in place",    sub { $pr->{n}++; $pr->{n} },              "2" ],
    [ "vivified by a store",   sub { $pr->{v}{w} = 1; ref($pr->{v}) },    "HASH" ],
    [ "vivified by a read",    sub { my $x = $pr->{u}{w}; ref($pr->{u}) }, "HASH" ],
    [ "localised",             sub { { local $pr->{k} = "local"; } $pr->{k} }, "plain" ],
);
is(join(",", map { $_->[1]->() } @ref_cases), join(",", map { $_->[2] } @ref_cases), "constant keys through references");
done_testing();
