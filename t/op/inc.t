# Decrement and the post-increment and post-decrement operators.
require "./t/lib/test.tqk";
plan(18);

my $x = 5;
is($x++, 5, "post-increment returns the old value");
is($x, 6, "and increments");
is($x--, 6, "post-decrement returns the old value");
is($x, 5, "and decrements");
is(--$x, 4, "pre-decrement returns the new value");
my $u;
my $r = $u++;
ok(defined($r) && $r == 0, "post-increment of undef returns 0");
is($u, 1, "and leaves 1");
my $d;
ok(!defined($d--), "post-decrement of undef returns undef");
is($d, -1, "and leaves -1");
my $max = 9223372036854775807;
$max++;
is($max, "9223372036854775808", "increment past the largest signed integer stays exact");
my $min = -9223372036854775808;
$min--;
is($min, "-9.22337203685478e+18", "decrement past the smallest signed integer becomes a float");
my $str = "aa";
$str++;
is($str, "ab", "string increment");
my $z = "Az";
is($z++, "Az", "post-increment of a string returns the old string");
is($z, "Ba", "and carries");
my $sd = "ab";
$sd--;
is($sd, -1, "decrement of a string works on its number");
my $f = 1.5;
$f--;
is($f, 0.5, "decrement of a float");
my $n = "12";
my $old = $n++;
is($old . ":" . $n, "12:13", "numeric string increments as a number");
sub incr_arg { $_[0]++ }
ok(!eval { incr_arg(1); 1 } && index($@, "Modification of a read-only value attempted") == 0,
   "increment of a read-only value dies");
