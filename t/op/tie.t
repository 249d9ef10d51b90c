# requires: io
# tie, tied and untie on scalars, arrays and hashes: constructors,
# objects as the class operand, self-ties, UNTIE and the warning about
# references still held.
require "./t/lib/test.tqk";
plan(20);

package Counter;
sub TIESCALAR { my ($class, $start) = @_; my $n = $start; return bless \$n, ref($class) || $class }
sub FETCH { my $self = shift; return ++$$self }
sub STORE { my ($self, $v) = @_; $$self = $v }

package Self;
sub TIESCALAR { my ($class, $var) = @_; return bless $var, $class }
sub TIEARRAY { my ($class, $var) = @_; return bless $var, $class }
sub FETCH { return "self" }
sub UNTIE { $main::untie_arg = ref($_[0]) }

package Plain;
sub TIEHASH { return bless {}, $_[0] }

package main;
my $c;
my $obj = tie $c, "Counter", 10;
is(ref($obj), "Counter", "tie returns the constructor's object");
my $v = $c;
is($v, 11, "FETCH");
$v = $c;
is($v, 12, "FETCH again");
$c = 0;
$v = $c;
is($v, 1, "STORE");
is(ref(tied($c)), "Counter", "tied gives the object");

my $d;
tie $d, $obj, 5;
$v = $d;
is($v, 6, "an object as the class operand calls its constructor");

my $r = eval { tie my %h, "No::Such::Class"; 1 };
is($@, "Can't locate object method \"TIEHASH\" via package \"No::Such::Class\" at t/op/tie.t line 40.\n",
   "a class without a package dies");

my $s;
tie $s, "Self", \$s;
is($s, "self", "a scalar tied to itself");
untie $s;
is($untie_arg, "Self", "UNTIE of a self-tie gets a reference to the scalar");

my @a;
$r = eval { tie @a, "Self", \@a; 1 };
is($@, "Self-ties of arrays and hashes are not supported at t/op/tie.t line 51.\n", "self-tie of an array dies");

my %h;
tie %h, "Plain";
ok(defined(tied(%h)), "tied hash");
untie %h;
ok(!defined(tied(%h)), "untie removes it");
ok(!defined(tied($NONE)), "tied of an untied variable is undef");
ok(untie($c), "untie returns true");

# The operator's result lands in the variable, which is untied afterwards
# (the method's untie is not ignored, and no later access calls it).
our $u;
for my $c (["FETCH", sub { $u .= "x" }, "fx", "F"],
           ["FETCH", sub { $u = $u . "y" }, "fy", "F"],
           ["FETCH", sub { $u x= 3 }, "fff", "F"],
           ["FETCH", sub { $u += 2 }, 2, "F"],
           ["STORE", sub { $u .= "x" }, "fx", "FS"],
           ["STORE", sub { $u = 7 }, 7, "S"]) {
    my ($when, $op, $want, $calls) = @$c;
    tie $u, "Leaves", $when;
    @Leaves::log = ();
    $op->();
    my $got = $u;
    is($got . " " . join("", @Leaves::log) . " " . (defined(tied($u)) ? "tied" : "untied"),
       "$want $calls untied", "$when unties during an update to $want");
}

# Methods that untie their own variable while they run, using their
# object after the untie.
package Leaves;
our @log;
sub TIESCALAR { my ($class, $when) = @_; return bless { when => $when, v => "f" }, $class }
sub FETCH { my $self = $_[0]; untie $main::u if $self->{when} eq "FETCH"; push @log, "F"; $_[0]{v} }
sub STORE { my $self = $_[0]; untie $main::u if $self->{when} eq "STORE"; push @log, "S"; $_[0]{v} = $_[1] }
