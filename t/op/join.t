# requires: string-ops tie
require "./t/lib/test.tqk";

# join: the pieces after the first are copied straight into the result
# when they and the delimiter are plain byte strings with room for them;
# every other piece is appended as before.  Each case is checked against
# the result built with the concatenation operator.

sub by_concat {
    my ($d, @p) = @_;
    my $r = @p ? shift @p : '';
    $r = $r . $d . $_ for @p;
    return $r;
}

{
    package Counted;
    sub TIESCALAR { my ($class, $v) = @_; return bless { v => $v, n => 0 }, $class }
    sub FETCH { my $s = shift; $s->{n}++; return $s->{v} }
}
tie my $tied, 'Counted', 'T';

my @pieces = map { "p$_" x ($_ % 7) } 1 .. 3000;
my @cases = (
    [ 'long byte pieces',        "\n",      @pieces ],
    [ 'empty delimiter',         '',        @pieces[0 .. 99] ],
    [ 'a UTF-8 piece midway',    ',',       'ab', 'c' x 300, "\x{263a}", 'd' x 300, 'e' ],
    [ 'a UTF-8 delimiter',       "\x{e9}\x{263a}", 'x', 'y' x 200, 'z' ],
    [ 'a Latin-1 piece',         '-',       'a' x 100, "\x{e9}", 'b' ],
    [ 'numbers and undef',       ':',       1, 2.5, -3, 'x' x 50, 0 ],
    [ 'a tied piece',            '+',       'a' x 80, $tied, 'b', $tied ],
);
for my $c (@cases) {
    my ($name, $d, @p) = @$c;
    no warnings 'uninitialized';
    is(join($d, @p), by_concat($d, @p), $name);
}
is(tied($tied)->{n} > 0 ? 1 : 0, 1, 'the tied piece was fetched');

# the target among the pieces, and a tied delimiter
my $x = 'ab' x 40;
my $want = $x . '-' . $x . '-c';
$x = join('-', $x, $x, 'c');
is($x, $want, 'the target is one of the pieces');
tie my $td, 'Counted', '/';
is(join($td, 'a' x 100, 'b', 'c'), ('a' x 100) . '/b/c', 'a tied delimiter');
my $u = join(',', 'a' x 300, 'b');
ok(!utf8::is_utf8($u) ? 1 : 0, 'byte pieces give a byte string');
ok(utf8::is_utf8(join(',', 'a' x 300, "\x{100}")) ? 1 : 0, 'a wide piece gives a UTF-8 string');

done_testing();
