# requires: programs modules
# Hash::Util: restricted hashes, their key listings and hv_store.
require "./t/lib/test.tqk";
use Hash::Util qw(lock_keys unlock_keys lock_hash unlock_hash lock_value unlock_value legal_keys hidden_keys
                  all_keys hv_store hash_locked hash_unlocked lock_keys_plus);
plan(22);

my %h = (x => 1, y => 2);
lock_keys(%h);
delete $h{y};
my (@keys, @hidden);
all_keys(%h, @keys, @hidden);
is("@keys|@hidden", 'x|y', 'all_keys: visible and hidden keys');
is(join(',', hidden_keys(%h)), 'y', 'hidden_keys');
is(join(',', sort(legal_keys(%h))), 'x,y', 'legal_keys');
ok(!eval { $h{z} = 1; 1 } && $@ =~ /^Attempt to access disallowed key 'z' in a restricted hash/ ? 1 : 0, 'a disallowed key');
ok(hash_locked(%h) && !hash_unlocked(%h), 'hash_locked');
ok(hv_store(%h, 'y', 5) && $h{y} == 5, 'hv_store into a hidden key makes it visible');
ok(!eval { hv_store(%h, 'w', 1); 1 } && $@ =~ /^Attempt to access disallowed key 'w'/ ? 1 : 0, 'hv_store of a disallowed key');
unlock_keys(%h);
$h{z} = 3;
is(join(',', sort keys %h), 'x,y,z', 'unlock_keys');

my %plain = (a => 1);
@keys = ('stale');
@hidden = ('stale');
all_keys(%plain, @keys, @hidden);
is("@keys|@hidden", 'a|', 'all_keys empties both arrays first; an ordinary hash has no hidden keys');
my @none = hidden_keys(%plain);
is(scalar(@none), 0, 'hidden_keys of an ordinary hash');

my $v = 10;
hv_store(%plain, 'b', $v);
$v = 11;
is($plain{b}, 11, 'hv_store stores the very value');

lock_keys(%plain, qw(a b c));
is(join(',', sort(legal_keys(%plain))), 'a,b,c', 'lock_keys with a key set');
ok(!eval { lock_keys(%plain, 'a'); 1 } && $@ =~ /^Hash has key 'b' which is not in the new key set/ ? 1 : 0, 'a key set missing a present key');
unlock_keys(%plain);
lock_keys_plus(%plain, 'd');
is(join(',', sort(legal_keys(%plain))), 'a,b,d', 'lock_keys_plus: the present keys and the new ones');
unlock_keys(%plain);

my %locked = (k => 'v');
lock_hash(%locked);
ok(!eval { $locked{k} = 'w'; 1 } && $@ =~ /^Modification of a read-only value attempted/ ? 1 : 0, 'lock_hash fixes the values');
unlock_hash(%locked);
$locked{k} = 'w';
lock_value(%locked, 'k');
ok(!eval { $locked{k} = 'x'; 1 }, 'lock_value');
unlock_value(%locked, 'k');
$locked{k} = 'x';
is($locked{k}, 'x', 'unlock_value');

ok(!eval { &Hash::Util::all_keys([], [], []); 1 } && $@ =~ /^First argument to all_keys\(\) must be an HASH reference/ ? 1 : 0,
   'all_keys checks its first argument');
ok(!eval { &Hash::Util::hv_store([], 'a', 1); 1 } && $@ =~ /^First argument to hv_store\(\) must be a hash reference/ ? 1 : 0,
   'hv_store checks its first argument');

for my $f (qw(hidden legal)) {
    my $code = \&{"Hash::Util::${f}_ref_keys"};
    ok(!eval { $code->([]); 1 } && $@ =~ /^First argument to ${f}_keys\(\) must be an HASH reference/ ? 1 : 0,
       "${f}_ref_keys names itself when its argument is no hash reference");
}
{
    my %lk = (a => 1, b => 2, c => 3);
    lock_keys(%lk);
    delete $lk{b};
    my @lk = %lk;
    is(scalar(@lk) . " " . join(",", sort keys %lk) . " " . join(",", sort { $a <=> $b } values %lk), "4 a,c 1,3",
       "a restricted hash lists no deleted key");
}
