# requires: programs modules
# Optrix value objects: the class of each kind of value and what its
# accessors read, the special objects, and the refusal of objects that do
# not stand for a live structure made by the module.
require "./t/lib/test.tqk";
use Optrix qw(svref_2object class sv_undef sv_yes sv_no);

package Obj;
sub new { bless {}, shift }
package TS;
sub TIESCALAR { bless {}, shift }
sub FETCH { 7 }
sub STORE { }
package main;

sub named { 1 }
format STDOUT =
.
my $pviv = "12"; my $n = $pviv + 0;
my $utf8 = "\x{263a}x";

# [label, reference, class, {method => expected}]
my @kinds = (
    ['undefined',   \my $u,                   'NULL',   {SvTYPE => 0, POK => 0}],
    ['integer',     \(my $i = 42),            'IV',     {IV => 42, IVX => 42, UVX => 42, needs64bits => 0,
                                                         packiv => "\0\0\0\0\0\0\0\x2a", ROK => 0}],
    ['negative',    \(my $m = -1),            'IV',     {IV => -1, UVX => ~0, needs64bits => 0}],
    ['wide int',    \(my $w = 1 << 40),       'IV',     {IV => 1 << 40, needs64bits => 1}],
    ['double',      \(my $d = 1.5),           'NV',     {NV => 1.5, NVX => 1.5, SvTYPE => 3}],
    ['string',      \(my $s = "str"),         'PV',     {PV => 'str', PVX => 'str', CUR => 3, POK => 1024, PVBM => 'str'}],
    ['utf8 string', \$utf8,                   'PV',     {PV => "\x{263a}x", CUR => 4}],
    ['str and int', \$pviv,                   'PVIV',   {IV => 12, PV => '12'}],
    ['reference',   \(my $rv = \1),          'IV',     {ROK => 2048, SvTYPE => 2}],
    ['object',      \(my $o = Obj->new),      'IV',     {ROK => 2048}],
    ['pattern',     qr/ab+c/i,                'REGEXP', {precomp => 'ab+c'}],
    ['glob',        \*STDOUT,                 'GV',     {NAME => 'STDOUT', is_empty => '', isGV_with_GP => 1}],
    ['array',       [1, 2, 3],                'AV',     {FILL => 2, SvTYPE => 11}],
    ['hash',        {a => 1},                 'HV',     {KEYS => 1, RITER => -1, NAME => undef}],
    ['stash',       \%Obj::,                  'HV',     {NAME => 'Obj'}],
    ['code',        \&named,                  'CV',     {FILE => 'ext/Optrix/t/values.t', XSUB => 0, CONST => 0, DEPTH => 0}],
    ['format',      *STDOUT{FORMAT},          'FM',     {LINES => 0}],
    ['handle',      *STDOUT{IO},              'IO',     {IoTYPE => '>', LINES => 0, TOP_NAME => undef}],
    ['lvalue',      \substr(my $t = "abcdef", 1, 2), 'PVLV', {TYPE => 'x', TARGOFF => 1, TARGLEN => 2}],
    ['tied',        \(my $tied),              'PVMG',   {MAGICAL => 0xE00000 & (0x200000 | 0x400000 | 0x800000)}],
);
tie $tied, 'TS';

for my $k (@kinds) {
    my ($label, $ref, $class, $want) = @$k;
    my $obj = svref_2object($ref);
    is(class($obj), $class, "$label: class");
    for my $m (sort keys %$want) {
        my $got = $obj->$m;
        is($got, $want->{$m}, "$label: $m");
    }
}

# Values reached through other objects.
my $bless = svref_2object(\(my $b = bless \(my $bs = 3), 'Obj'))->RV;
is(class($bless), 'PVMG', 'the referent of an object is a PVMG');
is($bless->SvSTASH->NAME, 'Obj', 'its stash');
ok(utf8::is_utf8(svref_2object(\$utf8)->PV) ? 1 : 0, 'PV of a UTF-8 string is UTF-8');
ok(!defined(Optrix::PV::PV(svref_2object(\(my $int = 5)))) ? 1 : 0, 'PV of an integer-only value is undef');
is(svref_2object(\&named)->GV->NAME, 'named', 'a sub\'s glob');
is(svref_2object(\&named)->STASH->NAME, 'main', 'a sub\'s stash');
my $xs = svref_2object(\&Optrix::svref_2object);
ok($xs->XSUB != 0 && class($xs->START) eq 'NULL' && ${ $xs->START } == 0 && ${ $xs->ROOT } == 0 ? 1 : 0,
   'a compiled function: XSUB, null START and ROOT');
use constant FIVE => 5;
my $const = svref_2object(\&FIVE);
ok($const->CONST == 0x400 && $const->XSUBANY->IV == 5 && $const->const_sv->IV == 5 ? 1 : 0, 'a constant sub');
my $gv = svref_2object(\*STDIN);
ok($gv->IO->IsSTD('stdin') && !$gv->IO->IsSTD('stdout') ? 1 : 0, 'IsSTD');
ok(!eval { $gv->IO->IsSTD('STDIN'); 1 } && $@ =~ /^Invalid value 'STDIN'/ ? 1 : 0, 'IsSTD of an unknown name');
is(class(svref_2object(\*nosuch)->IO), 'SPECIAL', 'a glob without a handle');
my @arr;
$arr[0] = 1;
$arr[2] = undef;
my $av = svref_2object(\@arr);
is(join(',', map { class($_) } $av->ARRAY), 'IV,SPECIAL,NULL', 'ARRAY: a missing element is the special object');
ok(class($av->ARRAYelt(-1)) eq 'SPECIAL' && class($av->ARRAYelt(3)) eq 'SPECIAL' && $av->ARRAYelt(0)->IV == 1 ? 1 : 0,
   'ARRAYelt out of range and in range');
is(scalar(my @none = svref_2object([])->ARRAY), 0, 'ARRAY of an empty array');
my %uh = ("\x{263a}" => 1);
my @pairs = svref_2object(\%uh)->ARRAY;
ok(@pairs == 2 && $pairs[0] eq "\xe2\x98\xba" && !utf8::is_utf8($pairs[0]) && $pairs[1]->IV == 1 ? 1 : 0,
   'HV::ARRAY gives a UTF-8 key as its bytes');

# A constant searched for by index is compiled into a search string: a
# glob kind without a glob's shared part, with its table when it is long
# enough to have one.
our @consts;
sub Optrix::OP::consts { push @consts, $_[0]->sv if $_[0]->name eq 'const' }
my $hay = '';
Optrix::walkoptree(svref_2object(sub { index($hay, 'hello') + index($hay, 'ab') })->ROOT, 'consts');
my ($long, $short) = @consts;
ok(class($long) eq 'GV' && !$long->isGV_with_GP && $long->is_empty && !defined($long->NAME) ? 1 : 0,
   'a search string is a GV kind without a GP');
is(length($long->PVBM), 5 + 257, 'PVBM: the string, its zero byte and the table');
ok(length(Optrix::BM::TABLE($long)) == 256 && Optrix::BM::USEFUL($long) == 100
   && substr('hello', Optrix::BM::PREVIOUS($long), 1) eq chr(Optrix::BM::RARE($long)) ? 1 : 0, 'the search fields');
is(length($short->PVBM), 2, 'a short search string has no table');
ok(!eval { Optrix::BM::TABLE($short); 1 } && $@ =~ /has no table/ ? 1 : 0, 'TABLE of a short search string');
ok(!eval { Optrix::BM::RARE(svref_2object(\"plain")); 1 } && $@ =~ /has no such field/ ? 1 : 0,
   'the search fields of a plain string');

# A restricted hash does not count its placeholders.
use Hash::Util qw(lock_keys);
my %locked = (a => 1, b => 2);
lock_keys(%locked);
delete $locked{b};
is(svref_2object(\%locked)->KEYS, 1, 'KEYS of a restricted hash with a deleted key');

# Magic records: the chain in order, and what the pointer names.
my $mg = "\x{100}abc";
my $len = length($mg);
pos($mg) = 1;
my @recs = svref_2object(\$mg)->MAGIC;
my @chain;
for (my $r = $recs[0]; defined $r; $r = $r->MOREMAGIC) { push @chain, $r->TYPE }
ok(@recs >= 2 && join(',', @chain) eq join(',', map { $_->TYPE } @recs) ? 1 : 0, 'MAGIC lists the chain in order');
my ($pos) = grep { $_->TYPE eq 'g' } @recs;
is($pos->LENGTH, 2, 'pos magic keeps the position (a byte offset)');
ok(!eval { $pos->REGEX; 1 } && $@ =~ /^REGEX is only meaningful on r-magic/ ? 1 : 0, 'REGEX of other magic');
ok(!eval { $pos->precomp; 1 } && $@ =~ /^precomp is only meaningful on r-magic/ ? 1 : 0, 'precomp of other magic');
tie my %th, 'TH';
my $eref = \$th{key};
my ($elem) = svref_2object($eref)->MAGIC;
ok($elem->LENGTH == -2 && class($elem->PTR) eq 'PV' && $elem->PTR->PV eq 'key' ? 1 : 0,
   'a record whose pointer is a value');

# An object reblessed into a program's own subclass keeps working.
@My::Array::ISA = ('Optrix::AV');
is(bless(svref_2object([1, 2]), 'My::Array')->FILL, 1, 'a subclass of an Optrix class');

# Special objects.
is(join(',', map { class($_) . $$_ } sv_undef(), sv_yes(), sv_no()), 'SPECIAL1,SPECIAL2,SPECIAL3', 'the immortals');
is(class(svref_2object(\undef)), 'SPECIAL', 'a reference to undef');

# Objects that are refused, and why.
my $obj = svref_2object(\(my $live = 1));
my @refused = (
    [sub { Optrix::IV::IV('text') },                          qr/^sv is not a reference/],
    [sub { Optrix::OP::name(1) },                             qr/^o is not a reference/],
    [sub { Optrix::MAGIC::TYPE(1) },                          qr/^mg is not a reference/],
    [sub { Optrix::CV::ROOT(1) },                             qr/^cv is not a reference/],
    [sub { Optrix::IV::IV() },                                qr/^Usage: Optrix::IV::IV\(sv\)/],
    [sub { bless(\(my $f = $$obj), 'Optrix::IV')->IV },       qr/^Optrix::IV::IV: sv is not an object made by Optrix \(forged object\)/],
    [sub { my $o = svref_2object(\$live); $$o = $$o + 8; $o->IV },
                                                              qr/^Optrix::IV::IV: sv is not an object made by Optrix \(forged object\)/],
    [sub { bless(svref_2object(\$live), 'Optrix::UNOP')->first },
                                                              qr/^Optrix::UNOP::first: o does not stand for a live op/],
    [sub { Optrix::SV::REFCNT(sv_undef()) },                  qr/^Optrix::SV::REFCNT: sv is a special object/],
    [sub { Optrix::IV::IVX(svref_2object(\"str")) },          qr/^Optrix::IV::IVX: sv stands for a value of kind Optrix::PV, which has no such field/],
    [sub { Optrix::SV::REFCNT(Optrix::main_root()) },          qr/^Optrix::SV::REFCNT: sv is not a value object/],
    [sub { Optrix::IV::RV($obj) },                            qr/^argument is not SvROK/],
    [sub { Optrix::svref_2object(1) },                         qr/^argument is not a reference/],
    [sub { my ($rec) = svref_2object(\$th{gone})->MAGIC; $rec->LENGTH },
                                                              qr/^Optrix::MAGIC::LENGTH: mg does not stand for a live magic record/],
    [sub { my $gone; { my $tmp = [1]; $gone = svref_2object($tmp) } $gone->FILL },
                                                              qr/^Optrix::AV::FILL: av does not stand for a live value \(stale object\)/],
);
for my $r (@refused) {
    my $died = eval { $r->[0]->(); 1 } ? 0 : ($@ =~ $r->[1] ? 1 : 0);
    ok($died, "refused: $r->[1]") or diag($@);
}

done_testing();

package TH;
sub TIEHASH { bless {}, shift }
sub FETCH { "v$_[1]" }
sub STORE { }
