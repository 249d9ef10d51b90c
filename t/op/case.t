# uc, lc, ucfirst and lcfirst on bytes: ASCII, and Latin-1 under the
# Unicode-strings feature (hint 0x800).
require "./t/lib/test.tqk";
plan(24);

is(uc("hello, World 1"), "HELLO, WORLD 1", "uc of ASCII");
is(lc("HELLO, World 1"), "hello, world 1", "lc of ASCII");
is(ucfirst("abc"), "Abc", "ucfirst");
is(lcfirst("ABC"), "aBC", "lcfirst");
is(uc(""), "", "uc of the empty string");
is(ucfirst(""), "", "ucfirst of the empty string");
is(uc("\x{e9}"), "\x{e9}", "without the feature uc leaves Latin-1 letters alone");
is(lc("\x{c9}"), "\x{c9}", "and lc too");
is(ucfirst("\x{e9}a"), "\x{e9}a", "and ucfirst too");
my $k = "abc";
my $up = uc($k);
is($k, "abc", "the argument is not changed");
is(uc(lc("MiXeD")), "MIXED", "a temporary result converted again");
is(ucfirst(lc("WORLD")), "World", "ucfirst of a temporary");
is(uc(123), "123", "a number");

# Under the feature.
is(lc_f("\x{c9}\x{d7}A"), "\x{e9}\x{d7}a", "lc maps Latin-1 capitals but not the multiplication sign");
is(uc_f("\x{e9}\x{f7}a"), "\x{c9}\x{f7}A", "uc maps Latin-1 small letters but not the division sign");
is(uc_f("a\x{df}d"), "ASSD", "uc of sharp s is SS");
ok(!utf8::is_utf8(uc_f("a\x{df}d")), "and stays in bytes");
is(ucfirst_f("\x{df}a"), "Ssa", "ucfirst of sharp s is Ss");
my $y = uc_f("a\x{ff}\x{e9}");
is($y, "A\x{178}\x{c9}", "uc of y with diaeresis leaves Latin-1");
ok(utf8::is_utf8($y), "so the result is UTF-8");
is(ucfirst_f("\x{b5}a"), "\x{39c}a", "ucfirst of the micro sign");
is(uc_f("\x{b5}\x{df}\x{ff}"), "\x{39c}SS\x{178}", "every wide upper case after the switch");
is(lcfirst_f("\x{c0}B"), "\x{e0}B", "lcfirst under the feature");
is(uc_f("abc\x{e0}" x 3), "ABC\x{c0}" x 3, "a longer string");

sub uc_f { BEGIN { $^H |= 0x800 } return uc($_[0]); }
sub lc_f { BEGIN { $^H |= 0x800 } return lc($_[0]); }
sub ucfirst_f { BEGIN { $^H |= 0x800 } return ucfirst($_[0]); }
sub lcfirst_f { BEGIN { $^H |= 0x800 } return lcfirst($_[0]); }
