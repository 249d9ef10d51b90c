# requires: programs modules
# Hash::Util::Keyguard: fields keyed by objects, entries that go with
# their objects, ids and the registry.
require "./t/lib/test.tqk";
use Hash::Util::Keyguard qw(fieldhash idhash id id_2obj register);
plan(18);

fieldhash my %name;
idhash my %plain_id;
my $old_id;
{
    my $obj = bless {}, 'Thing';
    my $alias = $obj;
    $name{$obj} = 'alpha';
    $plain_id{$obj} = 'beta';
    is($name{$alias}, 'alpha', 'another reference to the object finds the entry');
    is((keys %name)[0], id($obj), 'the stored key is the id');
    is(id($obj), 0 + $obj, 'the id is the address');
    ok(\(id($obj)) == \(id($alias)), 'id gives the same value each time');
    is(ref(id_2obj(id($obj))), 'Thing', 'id_2obj');
    is(scalar(my @f = Hash::Util::Keyguard::_active_fields($obj)), 1, '_active_fields');
    $old_id = id($obj);
}
is(scalar(keys %name), 0, 'the entry went with the object');
is(scalar(keys %plain_id), 1, 'an id-mode entry stays');
ok(!defined id_2obj($old_id), 'id_2obj of a dead object');

my $reader = [];
my $x = $name{$reader};
ok(!defined(id_2obj(id($reader))) && scalar(keys %{Hash::Util::Keyguard::_ob_reg()}) == 0,
   'a read does not register the object');
my $gone = delete $name{$reader};
ok(!defined id_2obj(id($reader)), 'a delete whose value is used does not register either');
delete $name{$reader};
ok(defined id_2obj(id($reader)), 'a delete in void context registers the object (its action has the store bit)');

fieldhash my %other;
{
    my $o = [];
    register($o, \%other, 'not a hash');
    $other{id($o)} = 1;
    ok(defined id_2obj(id($o)), 'register');
}
is(scalar(keys %other), 0, 'an entry stored under a registered id goes with the object');

is(id('plain'), 'plain', 'id of a string is the string');
ok(!eval { register('x'); 1 } && $@ =~ /^Attempt to register a non-ref/ ? 1 : 0, 'register of a non-reference');
is(Hash::Util::Keyguard::_keyguard({}, 3), 0, 'an unknown mode');
{
    no warnings 'redefine';
    local *Hash::Util::Keyguard::_ob_reg = sub { 1 };
    ok(!eval { Hash::Util::Keyguard::CLONE('Hash::Util::Keyguard'); 1 } && $@ =~ /^Can't get object registry hash/ ? 1 : 0,
       'a registry that is not a hash');
}
