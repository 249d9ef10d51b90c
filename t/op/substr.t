# substr: positions from either end, clipping, replacement, lvalues.
require "./t/lib/test.tqk";
plan(32);

my $s = "abcdef";
is(substr($s, 0), "abcdef", "whole string");
is(substr($s, -2), "ef", "negative position counts from the end");
is(substr($s, 1, -2), "bcd", "negative length stops short of the end");
is(substr($s, 4, -3), "", "end before the start gives the empty string");
is(substr($s, -10, 8), "abcd", "start clipped to 0, end kept");
is(substr($s, 2, 100), "cdef", "length past the end is clipped");
is(substr($s, 6), "", "position at the end gives the empty string");
ok(!defined(substr($s, -10, 3)), "range wholly before the start fails");
ok(!defined(substr($s, 7)), "position past the end fails");
is($s, "abcdef", "reading leaves the string alone");

my $t = "abcd";
is(substr($t, 1, 2, "XYZ"), "bc", "four arguments return the old substring");
is($t, "aXYZd", "and replace it");
my $u;
is(substr($u, 0, 0, "XYZ"), "", "replacing into undef returns the empty string");
is($u, "XYZ", "and leaves the replacement");
my $v = "abcdef";
substr($v, -3) = "";
is($v, "abc", "lvalue assignment shrinks the string");
substr($v, 1, 1) = "0123456";
is($v, "a0123456c", "lvalue assignment grows the string");
my $w = "abcd";
my $r = \substr($w, 1, 2);
$$r = "Q";
is($w, "aQd", "assignment through a proxy");
$$r = "RS";
is($w, "aRSd", "a second assignment replaces the first one only");

ok(!eval { my $x = "abc"; substr($x, 4) = "z"; 1 }, "assigning outside the string dies");
like_msg($@, "substr outside of string", "with its message");
ok(!eval { my $x = "abc"; substr($x, 5, 1, "z"); 1 }, "replacing outside the string dies");

# Characters, not bytes, in a UTF-8 string.
my $c = "\x{e9}t\x{e9}x";
utf8::upgrade($c);
is(length($c), 4, "length counts characters");
is(substr($c, 2, 1), "\x{e9}", "substr takes characters");
substr($c, 1, 1) = "\x{e9}";
is($c, "\x{e9}\x{e9}\x{e9}x", "lvalue replaces characters");

is(length("abc") . length(""), "30", "length of plain and empty strings");

sub like_msg { ok(index($_[0], $_[1]) == 0, $_[2]); }

# An array base shifts positions (to the end of the file).
# reads of a plain byte string (the short way) agree with reads of the
# same characters held as UTF-8 (the general way), warnings included
{
    use warnings;
    my ($s, $u) = ("abcdef", "abcdef");
    utf8::upgrade($u);
    my ($bad, $warned_s, $warned_u) = (0, 0, 0);
    for my $pos (-8 .. 8) {
        for my $len (undef, -8 .. 8) {
            local $SIG{__WARN__} = sub { $warned_s++ };
            my $x = defined $len ? substr($s, $pos, $len) : substr($s, $pos);
            local $SIG{__WARN__} = sub { $warned_u++ };
            my $y = defined $len ? substr($u, $pos, $len) : substr($u, $pos);
            $bad++ if defined($x) != defined($y) || (defined $x && $x ne $y);
        }
    }
    is($bad, 0, 'every position and length reads the same from bytes and UTF-8');
    ok($warned_s > 0 && $warned_s == $warned_u ? 1 : 0, "and warns alike ($warned_s)");
    my $n = "4";
    is(substr("abcdef", $n) . substr("abcdef", 1.5, "2"), "efbc", 'a string or fractional position');
}

$[ = 1;
my $b = "abc";
is(substr($b, 1, 1), "a", "position 1 is the first with base 1");
is(substr($b, 0, 1), "", "position 0 means the end with base 1");
is(index($b, "a"), 1, "index counts from the base");
is(index($b, "z"), 0, "a failed index gives the base minus one");
