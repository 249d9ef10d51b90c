# requires: programs loops
# .= appending: strings with and without room, values with a number form,
# UTF-8 on either side, appending a string to itself, read-only and tied
# left sides.
require "./t/lib/test.tqk";

my ($s, @parts) = ('');
for my $i (1 .. 300) {
    my $p = 'x' x ($i % 7) . $i;
    $s .= $p;
    push @parts, $p;
}
is($s, join('', @parts), 'appends with and without room in the buffer');
is(length($s), length(join '', @parts), 'and the length follows');

my $n = "12";
my $sum = $n + 1;
$n .= "3";
is($n + 0, 123, 'a string that was read as a number is read again after an append');
my $i = 5;
$i .= "x";
is($i, "5x", 'an integer takes an appended string');
my $f = 0.5;
$f .= "1";
is($f, "0.51", 'and a double');

my $u = "caf";
$u .= "\x{e9}\x{263a}";
is(length($u), 5, 'a wide right side upgrades the left');
my $b = "\x{263a}";
$b .= "\x{e9}";
ok($b eq "\x{263a}\x{e9}" && length($b) == 2 ? 1 : 0, 'a byte right side appended to a UTF-8 left');

my $self = "ab";
$self .= $self;
$self .= $self;
is($self, "abababab", 'a string appended to itself');

my $rv = "r";
my $obj = [];
$rv .= $obj;
ok($rv =~ /^rARRAY\(0x[0-9a-f]+\)$/ ? 1 : 0, 'a reference appends its text');

ok(!eval { for my $c ("const") { $c .= "x" } 1 } && $@ =~ /read-only/ ? 1 : 0, 'a read-only left side dies');

{
    package Log;
    sub TIESCALAR { my $v = $_[1]; bless \$v }
    sub FETCH { ${$_[0]} }
    sub STORE { ${$_[0]} = "[$_[1]]" }
}
tie my $t, 'Log', 'a';
$t .= 'b';
is($t, '[ab]', 'a tied left side is fetched and stored');

done_testing();
