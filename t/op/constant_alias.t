# requires: programs loops
# A constant reached through an alias ($_[0], foreach, map) cannot be
# changed, whatever its shape: a word before => and __PACKAGE__ are
# shared key strings, and must stay as read-only as any other constant
# (a write used to change the constant for every later run).  Copies of
# them stay writable, and they keep working as hash keys.
require "./t/lib/test.tqk";

sub app { $_[0] .= "x"; $_[0] }
my @cases = (
    [ 'word before =>', sub { app(a => 1) } ],
    [ 'string',         sub { app("a") } ],
    [ 'number',         sub { app(7) } ],
    [ 'qw',             sub { app(qw(a b)) } ],
    [ 'folded',         sub { app("a" . "b") } ],
    [ '__PACKAGE__',    sub { app(__PACKAGE__) } ],
    [ 'foreach',        sub { for (a => 1) { $_ .= "x" } } ],
    [ 'map',            sub { my @r = map { $_ .= "x" } (a => 1) } ],
);
for my $c (@cases) {
    for my $run (1 .. 2) {
        my $ok = eval { $c->[1]->(); 1 } ? 1 : 0;
        my $e = $@;
        ok(!$ok && $e =~ /^Modification of a read-only value attempted/ ? 1 : 0, "$c->[0] dies, run $run");
    }
}
sub show { $_[0] }
is(join(",", map { show(a => 1) . show(__PACKAGE__) } 1 .. 2), "amain,amain", "the constants are unchanged");

# copies are writable; the constants still read as numbers and keys
sub cat { my $x = shift; $x .= "z"; $x }
is(cat(a => 1) . cat(a => 1), "azaz", "a copy of a word before => is writable");
my $c = (a => 1)[0]; $c .= "y";
is($c, "ay", "a list element copied out is writable");
sub num { $_[0] + 1 }
is(num("10" => 1) . num(a => 1), "111", "numeric use of a shared constant");
my %h = (a => 1, b => 2); my $hr = { a => 3 };
is(join(",", map { "$_=$h{$_}" } sort keys %h) . " $hr->{a}", "a=1,b=2 3", "hash keys");
for (keys %h) { $_ .= "x" }
is(join(",", sort keys %h), "a,b", "keys from a hash are copies");
package Foo; sub new { bless {}, shift } package main;
is(ref(Foo->new), "Foo", "class name");
done_testing();
