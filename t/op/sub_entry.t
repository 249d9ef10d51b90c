# requires: programs
# The first statement of a sub's body: its line in warnings, dies and
# caller(), the arguments' leaving the stack, and a deep-recursion warning
# (reported at the calling line) whose handler grows the stack before the
# body starts.
require "./t/lib/test.tqk";
use warnings;

my @warn;
local $SIG{__WARN__} = sub { push @warn, $_[0] };

sub first_warns { my $x = $_[0] + 1; return $x }
my $line = __LINE__ + 1;
my $r = first_warns(undef);
is($r, 1, "the first statement runs");
ok(($warn[0] // "") =~ /in addition \(\+\) at \S+ line \Q${\($line - 2)}\E\.$/ ? 1 : 0,
   "a warning of the first statement has its line");

sub first_dies { die "stop\n" if $_[0]; 1 }
ok(!eval { first_dies(1); 1 } && $@ eq "stop\n" ? 1 : 0, "a die in the first statement");
sub first_line { my @c = caller(0); return (__LINE__, $c[2]) }
my ($inner, $outer) = first_line();
is("$inner $outer", (__LINE__ - 2) . " " . (__LINE__ - 1), "caller() and __LINE__ in the first statement");

# The statement after a first statement that binds the arguments
# (`my $x = shift;`, `my (...) = @_;`): its line in warnings, dies and
# caller(), for arguments of every kind.
sub line_of { return (caller(0))[2] }
sub after_shift {
    my $x = shift;
    return (__LINE__, line_of(), $x . "");
}
sub after_list {
    my ($x, $y) = @_;
    return (__LINE__, line_of(), $x . $y);
}
sub after_warn {
    my $x = shift;
    return ($x + 1, __LINE__);
}
sub after_die {
    my $x = shift;
    die "$x:" . __LINE__;
}
our @elems = (1, [2], "s");
my (@lines, @want);
for my $arg (5, $elems[0], $elems[1], "str", $elems[2]) {
    my @s = after_shift($arg);
    my @l = after_list($arg, 1);
    push @lines, "$s[1] $l[1]";
    push @want, "$s[0] $l[0]";
}
is("@lines", "@want", "caller() in the second statement gives its line");
@warn = ();
my (undef, $wline) = after_warn(undef);
after_warn($elems[5]);
is(join(",", map { /line (\d+)\.$/ ? $1 : "?" } @warn), "$wline,$wline", "a warning there has its line");
my @died;
for my $arg (3, $elems[0]) {
    eval { after_die($arg) };
    push @died, $@ =~ /^(\d+):(\d+) at \S+ line (\d+)\.$/ && $2 == $3 ? $1 : $@;
}
is("@died", "3 1", "a die there has its line");

# The arguments are gone from the stack once the body starts: results of
# calls in a list sit where they belong.
sub two { 2 }
sub echo { $_[0] }
is(join(",", 1, two(9, 9, 9), echo(3, 8), 4), "1,2,3,4", "calls in a list");

# A deep recursion warning whose handler grows the stack.
@warn = ();
{
    local $SIG{__WARN__} = sub { my @big = (1) x 50000; push @warn, $_[0] . scalar(@big) };
    sub deep { my ($n, $tag) = @_; return $n ? deep($n - 1, $tag) : "$tag:done" }
    $line = __LINE__ + 1;
    is(deep(120, "t"), "t:done", "the arguments survive the handler");
}
is(scalar(@warn), 1, "one warning");
ok(($warn[0] // "") =~ /^Deep recursion on subroutine "main::deep" at \S+ line \Q${\($line - 2)}\E\.\n50000$/ ? 1 : 0,
   "at the calling line");

done_testing();
