# requires: programs tie modules
# Hash elements as lvalues under computed keys: new and existing keys of
# plain hashes, and the hashes and keys that take the general way (tied,
# restricted, %ENV, a package's symbol table, UTF-8 keys, constant keys,
# elements localised or passed to a sub, elements made into containers).
require "./t/lib/test.tqk";
use utf8;
use Hash::Util ();

my %h;
my @k = map { "key$_" } 1 .. 3;
$h{$k[0]} = 1;
$h{$k[1]} = 2;
$h{$k[0]} .= "x";
$h{"$k[2]"} //= "d";
$h{$k[2]} //= "not this";
is(join(",", map { "$_=$h{$_}" } sort keys %h), "key1=1x,key2=2,key3=d", "new and existing keys");
my $r = \$h{"key" . 4};
$$r = "via ref";
is($h{key4}, "via ref", "a reference to a new element");

# Elements made into containers.
my %auto;
my $name = "list";
push @{$auto{$name}}, 1, 2;
$auto{"a" . "b"}{c} = 3;
$auto{ab}{d} = 4;
is(join(",", @{$auto{list}}) . " " . join(",", map { "$_=$auto{ab}{$_}" } sort keys %{$auto{ab}}), "1,2 c=3,d=4", "autovivified elements");

# An element passed to a sub is made only when the sub assigns to it.
my %d;
sub look { return defined $_[0] ? "def" : "undef" }
sub put { $_[0] = "set" }
my $dk = "deferred";
my $got = look($d{$dk});
is($got . " " . (exists $d{$dk} ? "made" : "not made"), "undef not made", "an element passed and only read");
put($d{$dk});
is($d{$dk}, "set", "an element passed and assigned");

# local on an element under a computed key.
my %l = (x1 => "old");
my $lk = "x" . 1;
my $nk = "x" . 2;
{
    local $l{$lk} = "new";
    local $l{$nk} = "temp";
    is("$l{x1} $l{x2}", "new temp", "localised elements");
}
is($l{x1} . " " . (exists $l{x2} ? "kept" : "gone"), "old gone", "restored after the block");

# Tied hashes see STORE and FETCH.
{
    package Logged;
    sub TIEHASH { return bless { log => [], h => {} }, shift }
    sub FETCH { push @{$_[0]{log}}, "F$_[1]"; return $_[0]{h}{$_[1]} }
    sub STORE { push @{$_[0]{log}}, "S$_[1]=$_[2]"; $_[0]{h}{$_[1]} = $_[2] }
    sub EXISTS { return exists $_[0]{h}{$_[1]} }
    sub DELETE { return delete $_[0]{h}{$_[1]} }
}
my $obj = tie my %t, "Logged";
my $tk = "t" . 1;
$t{$tk} = 5;
$t{$tk} .= "!";
is(join(" ", @{$obj->{log}}), "St1=5 Ft1 St1=5!", "a tied hash's methods run");

# A restricted hash refuses new keys and takes stores to its own.
my %rh = (a1 => 1);
Hash::Util::lock_keys(%rh);
my $ok = "a" . 1;
$rh{$ok} = 2;
my $bad = "b" . 1;
ok(!eval { $rh{$bad} = 3; 1 } && $@ =~ /^Attempt to access disallowed key 'b1' in a restricted hash/, "a restricted hash refuses a new key");
is($rh{a1} . " " . join(",", keys %rh), "2 a1", "and stores to an existing one");

# %ENV reaches the environment; a symbol table makes globs.
my $ek = "TQ_HELEM_" . "TEST";
$ENV{$ek} = "env value";
is(`printf %s "\$TQ_HELEM_TEST"`, "env value", "an element of %ENV set for a child");
my $gk = "helem_" . "glob";
$main::{$gk} = \"const";
ok(defined $main::{$gk}, "an element of a symbol table");

# UTF-8 keys, characters and bytes, reach the same entries.
my %u;
my $uk = "caf\x{e9}";
my $wide = "\x{263a}" . "x";
$u{$uk} = 1;
$u{"caf" . "é"} .= "+";
$u{$wide} = "w";
utf8::upgrade(my $up = $uk);
$u{$up} .= "u";
is(join(",", map { "$_=$u{$_}" } sort keys %u), "café=1+u,\x{263a}x=w", "UTF-8 and byte spellings of keys");

# Constant keys and keys that are numbers.
my %c;
$c{const} = 1;
$c{const} .= "c";
my $n = 42;
$c{$n} = "n";
$c{4 . 2} .= "s";
is(join(",", map { "$_=$c{$_}" } sort keys %c), "42=ns,const=1c", "constant and numeric keys");

done_testing();
