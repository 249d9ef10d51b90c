# requires: programs modules
# Scalar::Util: the predicates over every kind of value.
require "./t/lib/test.tqk";
use Scalar::Util qw(blessed reftype refaddr dualvar looks_like_number readonly isweak weaken tainted
                    isvstring set_prototype openhandle);

my $obj = bless {}, 'Some::Class';
my $code = sub { 1 };
# [value, blessed, reftype, looks_like_number (true/false)]
my @kinds = (
    [1,                  undef,         undef,    1, 'a number'],
    ['1e5',              undef,         undef,    1, 'a numeric string'],
    ['abc',              undef,         undef,    0, 'a string'],
    [undef,              undef,         undef,    0, 'undef'],
    [\1,                 undef,         'SCALAR', 0, 'a scalar reference'],
    [[1],                undef,         'ARRAY',  0, 'an array reference'],
    [$obj,               'Some::Class', 'HASH',   0, 'an object'],
    [$code,              undef,         'CODE',   0, 'a code reference'],
    [\*STDOUT,           undef,         'GLOB',   0, 'a glob reference'],
    [bless([], 'main'),  'main',        'ARRAY',  0, 'an object of main'],
);
plan(3 * @kinds + 13);
for my $k (@kinds) {
    is(blessed($k->[0]), $k->[1], "blessed: $k->[4]");
    is(reftype($k->[0]), $k->[2], "reftype: $k->[4]");
    is(looks_like_number($k->[0]) ? 1 : 0, $k->[3], "looks_like_number: $k->[4]");
}

ok(refaddr($obj) == refaddr($obj) && refaddr($obj) > 0 && !defined(refaddr('x')), 'refaddr');
my $d = dualvar(5, 'five');
ok($d == 5 && $d eq 'five', 'dualvar reads both ways');
is(readonly(1), 134217728, 'readonly of a constant is the flag bit');
my $plain = 1;
is(readonly($plain), 0, 'readonly of a variable');
my $target = [];
my $weak = $target;
weaken($weak);
my $copy = $weak;
ok(isweak($weak) && !isweak($copy), 'weaken, and a copy is strong');
undef $target;
undef $copy;
ok(!defined $weak, 'a weak reference goes with its referent');
ok(isvstring(v1.2.3) && !isvstring('1.2.3'), 'isvstring');
is(tainted('x'), 0, 'tainted without taint checks');
sub proto_me { 1 }
set_prototype(\&proto_me, '$$');
is(prototype(\&proto_me), '$$', 'set_prototype sets');
set_prototype(\&proto_me, undef);
ok(!defined prototype(\&proto_me), 'set_prototype with undef removes');
ok(!eval { &set_prototype([], '$'); 1 } && $@ =~ /^set_prototype: not a subroutine reference/ ? 1 : 0, 'set_prototype refuses non-code');
ok(defined(openhandle(\*STDOUT)) && !defined(openhandle(\*NOSUCH)) && !defined(openhandle('x')), 'openhandle');
ok(!eval { &Scalar::Util::blessed(); 1 } && $@ =~ /^Usage: Scalar::Util::blessed\(sv\)/ ? 1 : 0, 'usage message');
