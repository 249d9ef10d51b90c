# requires: programs
# die: messages and their location, the fallbacks on $@ and on "Died",
# exception objects and PROPAGATE, and the __DIE__ hook.
require "./t/lib/test.tqk";
plan(22);

$f = __FILE__;

$r = eval { die "plain\n"; 1 };
ok(!defined $r, "a failed eval gives undef");
is($@, "plain\n", "a message ending in a newline is kept as it is");

eval { die "a", "b", 3 }; $l = __LINE__;
is($@, "ab3 at $f line $l.\n", "several operands are joined and located");

eval { die 42 }; $l = __LINE__;
is($@, "42 at $f line $l.\n", "a number operand gives its string");

eval { die }; $l = __LINE__;
is($@, "Died at $f line $l.\n", "no operands and an empty \$@ die with Died");

eval { die "" }; $l = __LINE__;
is($@, "Died at $f line $l.\n", "an empty string dies with Died");

eval { die "", "" }; $l = __LINE__;
is($@, "Died at $f line $l.\n", "several empty operands die with Died");

eval { eval { die "inner\n" }; die }; $l = __LINE__;
is($@, "inner\n\t...propagated at $f line $l.\n", "an empty die propagates the pending error");

eval { $@ = "set\n"; die "" }; $l = __LINE__;
is($@, "set\n\t...propagated at $f line $l.\n", "an empty string propagates too");

$ref = \"thing";
eval { die $ref };
ok(ref($@) eq "SCALAR" && $@ == $ref, "a reference is raised itself");

$obj = bless \$x, "Err";
eval { die $obj };
is(ref($@), "Err", "an object stays an object in \$@");

sub Err::PROPAGATE {
    my ($self, $file, $line) = @_;
    $Err::seen = ref($self) . " " . $file . " " . $line;
    return bless \$y, "Err2";
}
eval { $@ = $obj; die }; $l = __LINE__;
is($Err::seen, "Err $f $l", "PROPAGATE gets the object, the file and the line");
is(ref($@), "Err2", "and its result becomes the exception");

sub Dies::PROPAGATE { die "in PROPAGATE\n" }
$dobj = bless \$z, "Dies";
eval { $@ = $dobj; die };
ok(ref($@) eq "Dies" && $@ == $dobj, "a PROPAGATE that dies keeps the pending exception");

# An exception object with no PROPAGATE is raised as it is.
$plain = bless \$w, "NoProp";
eval { $@ = $plain; die "", "" };
ok(ref($@) eq "NoProp" && $@ == $plain, "an object without PROPAGATE is raised again unchanged");

eval { die "x\n" };
eval { 1 };
is($@, "", "a successful eval clears \$@ after a die");

# The __DIE__ hook sees the message with its location, may replace the
# error by dying itself (also from inside an eval that called it through
# a nested run level), and gets an exception object as it is.
$SIG{__DIE__} = sub { $seen = $_[0]; };
eval { die "hooked" }; $l = __LINE__;
is($seen, "hooked at $f line $l.\n", "the hook gets the located message");
is($@, $seen, "and the error goes on unchanged");
$SIG{__DIE__} = sub { die "replaced: $_[0]"; };
eval { die "first\n" };
is($@, "replaced: first\n", "a hook that dies replaces the error");
$SIG{__DIE__} = sub { $seen = ref($_[0]); };
eval { die $obj };
ok($seen eq "Err" && $@ == $obj, "an object reaches the hook and \$@ as it is");
$SIG{__DIE__} = sub { $depth++; die "again\n" if $depth < 5; };
$depth = 0;
eval { die "once\n" };
ok($depth == 1 && $@ eq "again\n", "the hook is not called for its own death");
$SIG{__DIE__} = "DEFAULT";
eval { die "plain again\n" };
is($@, "plain again\n", "a hook set back to DEFAULT is not called");
