# requires: programs modules io readline loops patterns
# In-memory handles: open on a reference to a scalar for each mode, then
# a table of operations with the string and position they must leave.
require "./t/lib/test.tqk";

# errno of a bad argument on this system.
sub EINVAL () { 22 }

# Each case: the mode, the scalar's value before open, the operations
# (w TEXT: print, r N: read N bytes, s POS WHENCE: seek, l: read a line),
# the string expected afterwards, the position, and the text read.
my @cases = (
    ['<',  "hello\nworld\n", ['l', 'l'],            "hello\nworld\n", 12, "hello\nworld\n"],
    ['<',  "abcdef",         ['r 2', 's 1 1', 'r 9'], "abcdef",       6,  "abdef"],
    ['<',  "abc",            ['s -1 2', 'r 5'],     "abc",            3,  "c"],
    ['>',  "old text",       ['w new'],             "new",            3,  ""],
    ['>>', "old",            ['w +', 's 0 0', 'w !'], "old+!",        5,  ""],
    ['+<', "abcdef",         ['r 2', 's 0 1', 'w XY', 'r 1'], "abXYef", 5, "abe"],
    ['+<', "abc",            ['s 10 0', 'w Z'],     "abc\0\0\0\0\0\0\0Z", 11, ""],
    ['>',  undef,            ['s 2 0', 'w x'],      "\0\0x",          3,  ""],
    ['+>', "gone",           ['w hi', 's 0 0', 'r 9'], "hi",          2,  "hi"],
);
# Layers that sit at the bottom of a file's stack (:raw, :unix), alone or
# under others: the scalar's layer takes their place.
my @bottom_layers = (':raw', ':raw:utf8', ':raw:crlf', ':raw:bytes', ':unix', ':unix:crlf', ':raw:unix', ':unix:utf8');
plan(3 * @cases + 23 + 3 * @bottom_layers);

foreach my $c (@cases) {
    my ($mode, $init, $ops, $want, $wpos, $wread) = @$c;
    my $s = $init;
    my $name = "$mode " . join(',', @$ops);
    open(my $fh, $mode, \$s) or die "open $mode: $!";
    my $read = '';
    foreach my $op (@$ops) {
        my ($what, @a) = split(/ /, $op);
        if ($what eq 'w') { print $fh $a[0]; }
        elsif ($what eq 'r') { my $buf; read($fh, $buf, $a[0]); $read .= $buf; }
        elsif ($what eq 's') { seek($fh, $a[0], $a[1]); }
        elsif ($what eq 'l') { $read .= <$fh>; }
    }
    my $pos = tell($fh);
    close $fh;
    is($s, $want, "$name: string");
    is($pos, $wpos, "$name: position");
    is($read, $wread, "$name: read");
}

# Undefined scalars read as empty files and stay undefined until written.
my $u;
open(my $fh, '<', \$u) or die;
ok(eof($fh), 'an undefined scalar is an empty file');
is(scalar(<$fh>), undef, 'which gives no line');
close $fh;
ok(!defined $u, 'and stays undefined');

# The program shortens the string below the position: nothing more to read.
my $shrink = "abcdef";
open($fh, '<', \$shrink) or die;
my $got;
read($fh, $got, 4);
$shrink = "ab";
is(read($fh, $got, 4), 0, 'reading past a shortened string gives nothing');
close $fh;

# A duplicate starts where the original stands.
my $dsrc = "abcdef";
open(my $orig, '<', \$dsrc) or die;
my $two;
read($orig, $two, 2);
open(my $dup, '<&', $orig) or die "dup: $!";
my $rest;
read($dup, $rest, 10);
is($rest, "cdef", 'a duplicate reads on from the same position');
close $dup;
close $orig;

# A seek past the end grows nothing until something is written.
my $short = "abc";
open($fh, '+<', \$short) or die;
ok(seek($fh, 10, 0), 'seek past the end succeeds');
is(length($short), 3, 'and leaves the length alone');
is(tell($fh), 10, 'tell reports the new position');
close $fh;

# A negative position fails with EINVAL, is kept, and reads or writes
# nothing outside the string.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    my $t = "xyz";
    open($fh, '+<', \$t) or die;
    ok(!seek($fh, -5, 0), 'seek before the start fails');
    ok($! == EINVAL, 'with EINVAL');
    like_warning(\@warned, qr/^Offset outside string/, 'and warns');
    is(tell($fh), -5, 'tell reports the negative position');
    my $buf = 'unchanged';
    is(read($fh, $buf, 3), 0, 'a read there gives nothing');
    ok(!print($fh "Q"), 'a write there fails');
    is($t, "xyz", 'and the string is unchanged');
}

# Read-only scalars: reading works, writing fails with the warning.
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    use warnings;
    ok(open(my $ro, '<', \"constant\n"), 'a constant opens for reading');
    is(scalar(<$ro>), "constant\n", 'and reads');
    ok(!open(my $rw, '>', \"constant"), 'but not for writing');
    ok($! == EINVAL, 'with EINVAL');
    like_warning(\@warned, qr/^Modification of a read-only value attempted/, 'and the read-only warning');
    ok(!open(my $rp, '+<', \"constant"), 'nor for reading and writing');
}

# Writing bytes keeps the scalar's UTF-8 flag; the scalar outlives its
# variable while the handle is open.
{
    my $w = "\x{263a}";
    open(my $out, '>>', \$w) or die;
    print $out "!";
    close $out;
    ok(utf8::is_utf8($w), 'appending bytes keeps the UTF-8 flag');
}
my $keep;
{
    my $gone = "inner";
    open($keep, '<', \$gone) or die;
}
is(scalar(<$keep>), "inner", 'the handle keeps its scalar alive');

# :raw and :unix (alone or under other layers) open the scalar, not a
# file named after the reference.
for my $layers (@bottom_layers) {
    my $in = "line\n";
    my $ok = open(my $r, "<$layers", \$in);
    is($ok ? scalar(<$r>) : "open failed: $!", "line\n", "<$layers reads the scalar");
    my $out = "old";
    open(my $w, ">$layers", \$out) or die "open >$layers: $!";
    print $w "x\n";
    close $w;
    is($out, $layers =~ /crlf/ ? "x\r\n" : "x\n", ">$layers writes the scalar");
    my $stray = grep { /^SCALAR\(/ } glob('SCALAR*');
    is($stray, 0, "$layers makes no file");
}

sub like_warning {
    my ($warned, $re, $name) = @_;
    my $hit = grep { $_ =~ $re } @$warned;
    @$warned = ();
    ok($hit, $name);
}
