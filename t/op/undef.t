# The undef operator on scalars, arrays, hashes, subs and globs.
require "./t/lib/test.tqk";
plan(10);

ok(!defined(undef), "undef without an argument");
my $s = "value";
ok(!defined(undef($s)), "undef returns undef");
ok(!defined($s), "and undefines the scalar");
my $n = 42;
undef $n;
ok(!defined($n), "a number too");
my $r = \$n;
undef $r;
ok(!defined($r), "a reference is dropped");
my @a = (1, 2, 3);
undef @a;
is(scalar(@a), 0, "undef of an array empties it");
my %h = (a => 1);
undef %h;
is(scalar(keys %h), 0, "undef of a hash empties it");
$h{b} = 2;
is($h{b}, 2, "the hash is usable again");

sub undef_arg { undef $_[0] }
ok(!eval { undef_arg("const"); 1 } && index($@, "Modification of a read-only value attempted") == 0,
   "undef of a read-only value dies");
my $t = "x";
$t = undef;
is(length($t), undef, "length of undef is undef");
