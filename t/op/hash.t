# requires: programs loops list-ops
# Hashes: anonymous hashes, a hash in boolean and scalar context, exists
# on hashes, arrays and subs, and duplicate and odd key lists.
require "./t/lib/test.tqk";

my %e;
ok(!%e, "an empty hash is false");
ok(!scalar(%e), "and false in scalar context");
my %h = (a => 1);
ok(!!%h, "a hash with a key is true");
ok(scalar(%h), "and true in scalar context");
delete $h{a};
ok(!%h, "false again once its key is deleted");
ok(!(%h && 1), "in a logical expression");

my $r = { x => 1, y => [2, 3], x => 4 };
is(ref $r, "HASH", "{...} makes a hash reference");
is($r->{x}, 4, "a later duplicate key wins");
is(scalar(keys %$r), 2, "duplicates count once");
is($r->{y}[1], 3, "nested values");

my @w;
my $odd_line;
{
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    local $^W = 1;
    $odd_line = __LINE__; my $odd = { x => 1, "k" };
    ok(exists $odd->{k}, "an odd list keeps its last key");
    ok(!defined $odd->{k}, "with an undefined value");
}
is(scalar(@w), 1, "and warns once");
is($w[0], "Odd number of elements in anonymous hash at " . __FILE__ . " line $odd_line.\n", "with the odd-list message");

my $src = "v";
my $h2 = { k => $src };
$src = "changed";
is($h2->{k}, "v", "values are copies");

# exists
my $undef;
my %x = (u => $undef);
ok(exists $x{u}, "exists: a key holding undef");
ok(!exists $x{nope}, "exists: a missing key");
ok(!exists $x{a}{b}, "exists on a nested element");
ok(exists $x{a}, "vivifies the intermediate hash");
my @arr = (1);
$arr[3] = 4;
ok(exists $arr[0] && exists $arr[3], "exists on set array elements");
ok(!exists $arr[1], "not on an empty slot");
ok(!exists $arr[9], "nor past the end");
ok(exists $arr[-1], "negative subscripts count from the end");
sub declared;
sub defined_sub { 1 }
ok(exists &declared, "exists &name for a declared sub");
ok(exists &defined_sub, "and for a defined one");
ok(!exists &never_mentioned, "not for an unknown name");
ok(!defined &declared, "a declared sub is not defined");

# Hash in list context and assignment round trip.
my %copy = %{ { map { $_ => $_ x 2 } qw(a b c) } };
is(join(",", map { "$_$copy{$_}" } sort keys %copy), "aaa,bbb,ccc", "a hash in list context");

# Constant keys and values of anonymous hashes, whatever their place.
sub pair { return ("mid", "dle") }
my $anon = { one => "1", "01" => "v", pair(), "\x{263a}" => "wide", num => 10, "last" };
is(join(",", map { "$_=" . (defined $anon->{$_} ? $anon->{$_} : "undef") } sort keys %$anon),
   "01=v,last=undef,mid=dle,num=10,one=1,\x{263a}=wide", "keys and values in place");
ok(exists $anon->{"0" . "1"} && exists $anon->{"\x{263a}"}, "the keys match computed ones");
my @built = map { { name => "n$_", tag => "t" } } 1 .. 3;
$built[0]{tag} .= "!";
is(join(",", map { "$_->{name}$_->{tag}" } @built), "n1t!,n2t,n3t", "each hash has its own values");
done_testing();
