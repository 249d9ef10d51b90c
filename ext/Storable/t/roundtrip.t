# requires: programs modules loops patterns tie
# Storable round trips: every kind of value through each of the three
# ways (native image, network image, deep copy), sharing and cycles,
# weak references, overloading, ties, restricted hashes, UTF-8 keys,
# canonical order, files and handles, and a context left dirty.
require "./t/lib/test.tqk";
use Storable qw(store nstore retrieve freeze nfreeze thaw dclone lock_store lock_nstore lock_retrieve
                store_fd nstore_fd fd_retrieve);
use Scalar::Util qw(weaken isweak blessed refaddr);
use Hash::Util qw(lock_keys lock_hash legal_keys);

# A canonical text of a structure, naming repeated references by their
# first path, so that sharing shows.
sub shape {
    my ($v, $seen, $path) = @_;
    return 'undef' unless defined $v;
    return "'$v'" unless ref $v;
    my $id = refaddr($v);
    return "<$seen->{$id}>" if exists $seen->{$id};
    $seen->{$id} = $path;
    my $b = blessed($v) ? blessed($v) . '=' : '';
    my $w = isweak($_[0]) ? 'weak ' : '';
    if (Scalar::Util::reftype($v) eq 'ARRAY') {
        my $i = 0;
        return "$w${b}[" . join(',', map { shape($v->[$_], $seen, $path . "[$_]") } 0 .. $#$v) . ']';
    }
    if (Scalar::Util::reftype($v) eq 'HASH') {
        return "$w${b}{" . join(',', map { "$_=>" . shape($v->{$_}, $seen, $path . "{$_}") } sort keys %$v) . '}';
    }
    if (Scalar::Util::reftype($v) eq 'REF' || Scalar::Util::reftype($v) eq 'SCALAR') {
        return "$w$b\\" . shape($$v, $seen, $path . '$');
    }
    return Scalar::Util::reftype($v);
}
sub sh { shape($_[0], {}, 'r') }

my @cyc; $cyc[0] = \@cyc;
my $sh = {k => 1};
my $weak = [$sh, $sh]; weaken($weak->[1]);
my $lone = [{k => 2}, [7]]; push @$lone, @$lone; weaken($lone->[2]); weaken($lone->[3]);
my @hole; $hole[3] = 'x';
my $scalar_ref_ref = \\'deep';
my @cases = (
    [\42, 'integer'],
    [\-7, 'negative byte'],
    [\123456789012, 'large integer'],
    [\-3.25, 'double'],
    [\1e300, 'big double'],
    [\'text', 'string'],
    [\('y' x 70000), 'long string'],
    [\"caf\x{e9}\x{263A}", 'utf8 string'],
    [\undef, 'undef'],
    [[1, [2, [3, {four => 4}]], undef, ''], 'nested'],
    [\@hole, 'array with holes'],
    [{'' => 'empty key', "k\x{e9}" => 1}, 'odd keys'],
    [[map { {"k$_" => $_, "k${_}\0" => "v$_", '' => $_ % 3} } 1 .. 300], 'many small hashes with varied keys'],
    [{map { ("key$_" => [$_]) } 1 .. 40}, 'a hash of many keys'],
    [\@cyc, 'cycle'],
    [[$sh, $sh, {again => $sh}], 'shared hash'],
    [$weak, 'weak reference'],
    [$lone, 'weak references to a hash and an array of one owner'],
    [bless({list => bless([1], 'Inner')}, 'Outer'), 'blessed'],
    [bless(\(my $bs = 'val'), 'Sc'), 'blessed scalar'],
    [$scalar_ref_ref, 'reference to reference'],
    [[\!!1, \!!0], 'immortal true and false'],
);
plan(3 * scalar(@cases) + 32);

for my $c (@cases) {
    my ($v, $name) = @$c;
    my $want = sh($v);
    is(sh(thaw(freeze($v))), $want, "native: $name");
    is(sh(thaw(nfreeze($v))), $want, "network: $name");
    is(sh(dclone($v)), $want, "dclone: $name");
}

# dclone shares nothing with its argument.
my $orig = {a => [1, 2], b => {c => [3]}};
my $copy = dclone($orig);
my %addr;
my @walk = ($orig);
while (my $x = shift @walk) { $addr{refaddr($x)} = 1; push @walk, grep { ref } (ref $x eq 'HASH' ? values %$x : @$x); }
my $overlap = 0;
@walk = ($copy);
while (my $x = shift @walk) { $overlap++ if $addr{refaddr($x)}; push @walk, grep { ref } (ref $x eq 'HASH' ? values %$x : @$x); }
is($overlap, 0, 'dclone shares no reference with its argument');
ok(!eval { dclone(1); 1 } && $@ =~ /^Not a reference/ ? 1 : 0, 'dclone of a non-reference');
ok(!eval { freeze('x'); 1 } && $@ =~ /^Not a reference at \Q$0\E line \d+/ ? 1 : 0, 'freeze of a non-reference, reported at the caller');
ok(!eval { nfreeze(\1, 2); Storable::store('x', 'f'); 1 } && $@ =~ /^Not a reference at \Q$0\E line \d+/ ? 1 : 0, 'store of a non-reference, reported at the caller');

'hello' =~ /(ell)/;
is(${thaw(freeze(\$1))}, 'ell', 'a value with get magic is written as it reads');

# Numbers keep their kind natively; a network image keeps 15 digits.
is(${thaw(freeze(\0.1))} == 0.1 ? 1 : 0, 1, 'a native double is exact');
is(${thaw(nfreeze(\(1/3)))}, '0.333333333333333', 'a network double has 15 significant digits');

# Overloading comes back, and the class is loaded when it must be.
package Ov;
use overload '""' => sub { 'Ov:' . $_[0]{v} }, fallback => 1;
package main;
is('' . dclone(bless {v => 5}, 'Ov'), 'Ov:5', 'an overloaded root');
is('' . thaw(freeze([bless {v => 6}, 'Ov']))->[0], 'Ov:6', 'an overloaded element');
$INC{'Nx.tqk'} = 1;  # a class whose module loads and installs no overloading
my $img = freeze([bless {}, 'Ov']);
$img =~ s/Ov/Nx/;
ok(!eval { thaw($img); 1 } && $@ =~ /^Cannot restore overloading on HASH\(0x[0-9a-f]+\) \(package Nx\) \(even after a "require Nx;"\)/ ? 1 : 0,
   'overloading that cannot be restored');

# Ties come back tied to a copy of their object.
package TH;
sub TIEHASH { bless {d => {}}, shift } sub FETCH { $_[0]{d}{$_[1]} } sub STORE { $_[0]{d}{$_[1]} = $_[2] }
sub FIRSTKEY { my @k = sort keys %{$_[0]{d}}; $k[0] }
sub NEXTKEY { my @k = sort keys %{$_[0]{d}}; for (0 .. $#k) { return $k[$_ + 1] if $k[$_] eq $_[1] } undef }
package TA;
sub TIEARRAY { bless {d => []}, shift } sub FETCH { $_[0]{d}[$_[1]] } sub STORE { $_[0]{d}[$_[1]] = $_[2] }
sub FETCHSIZE { scalar @{$_[0]{d}} } sub STORESIZE { }
package TS;
sub TIESCALAR { my $v = $_[1]; bless \$v, $_[0] } sub FETCH { ${$_[0]} } sub STORE { ${$_[0]} = $_[1] }
package main;
tie my %th, 'TH'; $th{a} = 1;
tie my @ta, 'TA'; $ta[0] = 5;
tie my $ts, 'TS', 7;
my $t = thaw(freeze([\%th, \@ta, \$ts]));
is(join(' ', ref(tied(%{$t->[0]})), $t->[0]{a}, ref(tied(@{$t->[1]})), $t->[1][0], ref(tied(${$t->[2]})), ${$t->[2]}),
   'TH 1 TA 5 TS 7', 'tied hash, array and scalar');
ok(tied(%{$t->[0]}) != tied(%th) ? 1 : 0, 'the tie object is a copy');
is(${dclone(\$th{a})}, 1, 'dclone of a tied element fetches it');
my $elems = thaw(nfreeze([\$th{a}, \$ta[0]]));
is("${$elems->[0]} ${$elems->[1]}", '1 5', 'references to tied elements fetch through the copied tie object');

# Restricted hashes.
my %r = (a => 1, b => 2);
lock_keys(%r);
delete $r{b};
my $rc = thaw(nfreeze(\%r));
ok(Internals::SvREADONLY(%$rc) && join(',', sort(legal_keys(%$rc))) eq 'a,b' && !exists $rc->{b} ? 1 : 0,
   'a restricted hash keeps its allowed keys');
ok(!eval { $rc->{z} = 1; 1 } ? 1 : 0, 'and refuses others');
my %e;
lock_keys(%e);
ok(Internals::SvREADONLY(%{dclone(\%e)}) ? 1 : 0, 'an empty restricted hash stays restricted');
my %lv = (v => 1);
lock_hash(%lv);
my $lc = thaw(freeze(\%lv));
ok(!eval { $lc->{v} = 2; 1 } ? 1 : 0, 'a locked value stays read-only');

# UTF-8 keys: a key whose characters are all below 256 comes back as
# the same characters.
my %u = ("\x{263A}" => 1, "caf\x{e9}" => 2);
my $uc = thaw(nfreeze(\%u));
is(join(',', map { sprintf('%vx', $_) } sort keys %$uc), '63.61.66.e9,263a', 'UTF-8 keys');

# A hash stored inside its own each loop, which deletes as it goes,
# keeps the loop's place.
my %it = map { $_ => $_ } 1 .. 20;
my $steps = 0;
while (my ($k) = each %it) { delete $it{$k}; freeze(\%it); last if ++$steps > 100; }
is("$steps " . scalar(keys %it), '20 0', 'each goes on after a store of its hash');

# Canonical order.
{
    local $Storable::canonical = 1;
    my (%h1, %h2);
    $h1{$_} = 1 for 'a' .. 'p';
    $h2{$_} = 1 for reverse 'a' .. 'p';
    is(freeze(\%h1), freeze(\%h2), 'canonical images of equal hashes are equal');
}

# Files and handles.
my $file = "/tmp/tq_storable_rt_$$";
ok(store({k => [1]}, $file) && retrieve($file)->{k}[0] == 1 && !Storable::last_op_in_netorder() ? 1 : 0, 'store, retrieve');
ok(nstore([2], $file) && retrieve($file)->[0] == 2 && Storable::last_op_in_netorder() ? 1 : 0,
   'nstore, retrieve; last_op_in_netorder');
ok(lock_store([3], $file) && lock_retrieve($file)->[0] == 3 && lock_nstore([4], $file) && lock_retrieve($file)->[0] == 4 ? 1 : 0,
   'the locking forms');
open(my $out, '>', $file) or die;
store_fd([5], $out);
nstore_fd({six => 6}, $out);
close $out;
open(my $in, '<', $file) or die;
my $r1 = fd_retrieve($in);
my $r2 = fd_retrieve($in);
close $in;
is("$r1->[0] $r2->{six}", '5 6', 'two images on one handle');
open($in, '<', $file) or die;
is(Storable::pstore($in, [1]), 0, 'pstore on a handle without an output stream fails');
close $in;
my $before = freeze([1]);
ok(!defined(Storable::pretrieve($in)) ? 1 : 0, 'pretrieve on a closed handle fails instead of reading the last buffer');
ok(!eval { retrieve("$file.none"); 1 } && $@ =~ /^can't open \S+: No such file/ ? 1 : 0, 'retrieve of a missing file');
unlink $file;

# A store that dies leaves the next operation working.
ok(!eval { freeze([sub { 1 }]); 1 } && $@ =~ /^Can't store CODE items/ ? 1 : 0, 'a code reference cannot be stored');
is(${thaw(freeze(\'fine'))}, 'fine', 'the next operation works');
is(Storable::is_storing() . Storable::is_retrieving(), '00', 'no operation runs');
{
    my @w;
    local $SIG{__WARN__} = sub { push @w, @_ };
    local $Storable::forgive_me = 1;
    my $f = thaw(freeze([sub { 1 }]));
    ok(${$f->[0]} =~ /^You lost CODE\(0x[0-9a-f]+\)$/ && $w[0] =~ /^Can't store item CODE\(0x/ ? 1 : 0,
       'forgive_me: a warning and a string');
}
