# requires: programs modules loops sub-refs patterns
# Devel::Shimkit's value and reference tests: scores of the memory, pointer,
# type, shared-string and count checks, string constructors, unsigned
# helpers, direct slot access (refused for values without the slot),
# magic, and boolSV.
require "./t/lib/test.tqk";
use Devel::Shimkit;

sub show { return join(",", map { defined $_ ? "'$_'" : 'undef' } @_); }

my @cases = (
    # function, arguments, expected result (shown)
    ['checkmem', [], "'4'"],
    ['ptrtests', [], "'63'"],
    ['newSV_type', [], "'4'"],
    ['newSVpvn_share', [], "'6'"],
    ['SvREFCNT', [], join(",", ("'1'") x 14)],
    ['newRV_inc_REFCNT', [], "'1'"],
    ['newRV_noinc_REFCNT', [], "'1'"],
    ['newSVpvn', [], "'test','te','',undef,undef"],
    ['newSVpvn_flags', [], "'test','te','',undef,undef"],
    ['sv_2uv', [-1], "'18446744073709551615'"],
    ['sv_2uv', [42], "'42'"],
    ['sv_2uv', ["3.9"], "'3'"],
    ['SvUVx', [-1], "'18446744073709551615'"],
    ['SvUVx', ["17"], "'17'"],
    ['newSVuv', [-2], "'18446744073709551614'"],
    ['newSVuv', ["18446744073709551615"], "'18446744073709551615'"],
    ['sv_setuv', [7], "'7'"],
    ['TestSvPVX_const', ["abc"], "'43'"],
    ['TestSvPVX_const', ["abd"], "'-1'"],
    ['TestSvPVX_mutable', ["abc"], "'44'"],
    ['TestSvPVX_mutable', ["ab"], "'-1'"],
);

# boolSV takes the integer value, not the truth of the string.
my @bools = ([0, ''], ["0", ''], [5, 1], ["abc", ''], ["0.5", ''], [-1, 1]);

# Values without the slot the function writes or reads are refused.
my @refused = (
    ['TestSvUV_set', [\1, 5], qr/^TestSvUV_set: sv is not a scalar with an integer slot/],
    ['TestSvPVX_const', [\"abc"], qr/^TestSvPVX_const: sv is not a scalar with a string buffer/],
    ['TestSvPVX_const', [undef], qr/^TestSvPVX_const: sv is not a scalar with a string buffer/],
    ['TestSvPVX_mutable', [42], qr/^TestSvPVX_mutable: sv is not a scalar with a string buffer/],
    ['TestSvSTASH_set', [\1, 'main'], qr/^TestSvSTASH_set: sv is not a reference to a value with a stash slot/],
    ['TestSvSTASH_set', ["x", 'main'], qr/^TestSvSTASH_set: sv is not a reference/],
    ['TestSvSTASH_set', [bless({}, 'One'), 'No::Such::Pkg'], qr/^TestSvSTASH_set: no package No::Such::Pkg/],
);

plan(@cases + @bools + 2 * @refused + 12);

for my $c (@cases) {
    my ($name, $args, $want) = @$c;
    my $f = \&{"Devel::Shimkit::$name"};
    is(show($f->(@$args)), $want, "$name(" . join(", ", map { defined $_ ? $_ : 'undef' } @$args) . ")");
}

for my $b (@bools) {
    my $r = Devel::Shimkit::boolSV($b->[0]);
    is($r, $b->[1], "boolSV($b->[0])");
}

for my $r (@refused) {
    my ($name, $args, $re) = @$r;
    my $f = \&{"Devel::Shimkit::$name"};
    my $ok = eval { $f->(@$args); 1 };
    ok(!$ok, "$name refuses its argument");
    my $msg = $@;
    ok($msg =~ $re ? 1 : 0, "$name: the message") or diag("got: $msg");
}

my ($u) = Devel::Shimkit::newSVpvn_utf8();
ok(utf8::is_utf8($u) && $u eq "test" && length($u) == 4, 'newSVpvn_utf8: test, flagged UTF-8');

{
    my @w;
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    use warnings;
    my $r = Devel::Shimkit::sv_2uv("42abc");
    ok($r == 42 && @w == 1 && $w[0] =~ /isn't numeric/ ? 1 : 0, 'sv_2uv of 42abc: 42 and the numeric warning');
}

my $n = 5;
is(Devel::Shimkit::TestSvUV_set($n, 9) . ",$n", "42,9", 'TestSvUV_set writes the integer slot');
my $s = "abc";
$s .= "";
is(Devel::Shimkit::sv_magic_portable($s), 1, 'sv_magic keeps a zero-length name pointer as given');
ok(!Devel::Shimkit::SvVSTRING_mg($s), 'the magic is gone again afterwards');

package One;
package Two;
package main;
my $obj = bless [], 'One';
Devel::Shimkit::TestSvSTASH_set($obj, 'Two');
is(ref($obj), 'Two', 'TestSvSTASH_set moves an object to another package');
Devel::Shimkit::TestSvSTASH_set($obj, 'One');
is(ref($obj), 'One', 'and back');
my $plain = {};
Devel::Shimkit::TestSvSTASH_set($plain, 'No::Such::Pkg');
is(ref($plain), 'HASH', 'an unblessed referent keeps an empty stash slot');
Devel::Shimkit::TestSvSTASH_set($plain, 'Two');
is(ref($plain), 'HASH', 'the blessed flag is not touched');
ok(Devel::Shimkit::SvVSTRING_mg(v1.22.333) && !Devel::Shimkit::SvVSTRING_mg("1.22.333"),
   'v-string magic on a v-string literal only');

# Constants of the program are read-only: nothing writes into them.
ok(!eval { Devel::Shimkit::TestSvUV_set(1, 5); 1 } && $@ =~ /^Modification of a read-only value/ ? 1 : 0,
   'TestSvUV_set refuses a constant');
ok(!eval { Devel::Shimkit::sv_magic_portable(1); 1 } && $@ =~ /^Modification of a read-only value/ ? 1 : 0,
   'sv_magic on a constant dies with the magic message');
