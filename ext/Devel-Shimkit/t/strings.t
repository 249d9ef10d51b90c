# requires: programs modules loops sub-refs patterns tie
# Devel::Shimkit's string access and setter tests: every string-access
# variant on the test word and on another word, the literal-built values,
# the setters (on the caller's variable, set magic included), handing a
# buffer over, and renewing a buffer (a too small one is refused).
require "./t/lib/test.tqk";
use Devel::Shimkit;

# Variant, and its result for the test word "abc" and for "abd": the
# length (plus K when equal), K or 0 without a length, or -1 for a
# different word in the byte form.
my @access = (
    ['SvPVbyte', 3, -1], ['SvPV_nolen', 42, 0], ['SvPV_const', 43, 3], ['SvPV_mutable', 44, 3],
    ['SvPV_flags', 45, 3], ['SvPV_flags_const', 46, 3], ['SvPV_flags_const_nolen', 47, 0],
    ['SvPV_flags_mutable', 48, 3], ['SvPV_force', 49, 3], ['SvPV_force_nolen', 50, 0],
    ['SvPV_force_mutable', 51, 3], ['SvPV_force_nomg', 52, 3], ['SvPV_force_nomg_nolen', 53, 0],
    ['SvPV_force_flags', 54, 3], ['SvPV_force_flags_nolen', 55, 0], ['SvPV_force_flags_mutable', 56, 3],
    ['SvPV_nolen_const', 57, 0], ['SvPV_nomg', 58, 3], ['SvPV_nomg_const', 59, 3],
    ['SvPV_nomg_const_nolen', 60, 0],
);

# Setter, starting value, second argument, the variable afterwards.
my @setters = (
    ['sv_catpvs', "x", undef, "xsv_catpvs"],
    ['sv_setpvs', "x", undef, "sv_setpvs"],
    ['sv_catpv_mg', "x", "yz", "xyz"],
    ['sv_catpvn_mg', "x", "a\0b", "xa\0b"],
    ['sv_catsv_mg', "x", 12, "x12"],
    ['sv_setiv_mg', "x", "-42abc", -42],
    ['sv_setnv_mg', "x", "0.25", 0.25],
    ['sv_setpv_mg', 5, "a\0b", "a"],
    ['sv_setpvn_mg', 5, "a\0b", "a\0b"],
    ['sv_setsv_mg', "x", 3.5, 3.5],
    ['sv_setuv_mg', "x", -1, "18446744073709551615"],
    ['sv_usepvn_mg', "x", "handed over", "handed over"],
);

plan(2 * @access + @setters + 15);

for my $a (@access) {
    my ($name, $equal, $other) = @$a;
    my $f = \&{"Devel::Shimkit::$name"};
    my ($w1, $w2) = ("abc", "abd");
    is($f->($w1), $equal, "$name on the test word");
    is($f->($w2), $other, "$name on another word");
}

for my $s (@setters) {
    my ($name, $start, $arg, $want) = @$s;
    my $f = \&{"Devel::Shimkit::$name"};
    my $v = $start;
    defined $arg ? $f->($v, $arg) : $f->($v);
    is($v, $want, "$name");
}

my $n = 123;
is(Devel::Shimkit::SvPV_force($n) . ",$n", "3,123", 'SvPV_force of a number: its length, the string form kept');
my $two = "abc";
is(Devel::Shimkit::sv_usepvn_mg(my $dst = "", $two) // "", "", 'sv_usepvn_mg returns nothing');
is($dst . "," . $two, "abc,abc", 'sv_usepvn_mg: a copy, the source unchanged');
is(join(",", Devel::Shimkit::newSVpvs(), Devel::Shimkit::newSVpvs_flags()), "newSVpvs,newSVpvs_flags",
   'newSVpvs and newSVpvs_flags');

# Set magic runs once per setter.
package Counter;
sub TIESCALAR { my $v; return bless \$v, shift }
sub FETCH { return ${$_[0]} }
sub STORE { push @main::stored, $_[1]; ${$_[0]} = $_[1] }
package main;
our @stored;
tie my $tied, 'Counter';
Devel::Shimkit::sv_setiv_mg($tied, 7);
is(join(",", @stored), "7", 'sv_setiv_mg on a tied scalar stores once');
@stored = ();
Devel::Shimkit::sv_catpvn_mg($tied, "8");
is(join(",", @stored), "78", 'sv_catpvn_mg fetches, appends and stores');

# SvPV_renew: sv itself, the old and the new buffer size.
sub first_ref { return \$_[0]; }
my $r = "abc";
my @renew = Devel::Shimkit::SvPV_renew($r, 64, "hello");
ok($renew[1] >= 4 && $renew[2] == 64, 'SvPV_renew reports the old and the new size');
is($r, "hello", 'SvPV_renew copies the string into the new buffer');
${ first_ref(Devel::Shimkit::SvPV_renew($r, 80, "hello")) } .= "!";
is($r, "hello!", 'the first result is the variable itself');
ok(!eval { Devel::Shimkit::SvPV_renew($r, 6, "longer text"); 1 } && $@ =~ /^SvPV_renew: nlen 6 is too small/ ? 1 : 0,
   'a buffer too small for the string and its NUL is refused');
is($r, "hello!", 'and the variable is unchanged');
my $ref = [];
ok(!eval { Devel::Shimkit::SvPV_renew($ref, 64, "x"); 1 } && $@ =~ /^SvPV_renew: sv does not own a string buffer/ ? 1 : 0,
   'a reference is refused');

ok(!eval { Devel::Shimkit::SvPVbyte("\x{100}bc"); 1 } && $@ =~ /^Wide character/ ? 1 : 0,
   'SvPVbyte of a wide character dies');
ok(!eval { Devel::Shimkit::SvPV_force_nolen("abc"); 1 } && $@ =~ /^Modification of a read-only value/ ? 1 : 0,
   'forcing a constant dies');
ok(!eval { Devel::Shimkit::SvPV_force(*STDOUT); 1 } && $@ =~ /^Can't coerce GLOB to string/ ? 1 : 0,
   'forcing a glob dies');
