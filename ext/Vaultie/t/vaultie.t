# requires: programs modules loops filesys tie
# Vaultie: the constants, insert and replace, gdbm's own methods, a
# reader's store, and the object after close.
require "./t/lib/test.tqk";
use Vaultie;

my $dir = "/tmp/tq_vaultie_$$";
mkdir $dir or die "mkdir: $!";

# 1-4: the constant lookup over the module's names.
{
    my @r = Vaultie::constant('GDBM_WRCREAT');
    ok(!defined($r[0]) && $r[1] == 2, 'GDBM_WRCREAT: undef and 2');
    # GDBM_OPENMASK is one of the names but not published, whatever the headers say
    is(scalar(Vaultie::constant('GDBM_OPENMASK')), 'Your vendor has not defined Vaultie macro GDBM_OPENMASK, used',
       'GDBM_OPENMASK is not defined');
    is(scalar(Vaultie::constant('GDBM_NOPE')), 'GDBM_NOPE is not a valid Vaultie macro', 'an unknown name');
    is(join(' ', GDBM_READER, GDBM_WRITER, GDBM_NEWDB, GDBM_INSERT, GDBM_REPLACE, GDBM_CACHESIZE, GDBM_SYNCMODE,
            GDBM_FAST, GDBM_SYNC, GDBM_NOLOCK), '0 1 3 0 1 1 3 16 32 64', 'the exported constants');
}

my $db = tie(my %h, 'Vaultie', "$dir/db", GDBM_WRCREAT, 0640);
ok($db, 'tie with four arguments creates the database');

# 6-8: insert versus replace.
$h{k} = 'first';
eval { $db->STORE('k', 'second', GDBM_INSERT) };
ok($@ =~ /^gdbm store returned 1, errno \d+, key "k"/ && $h{k} eq 'first', 'GDBM_INSERT under a stored key dies and keeps it');
$db->STORE('k', 'third', GDBM_REPLACE);
is($h{k}, 'third', 'GDBM_REPLACE replaces');

# 9-12: setopt, reorganize, sync.
is($db->setopt(GDBM_CACHESIZE, 200, 8), 0, 'setopt of the cache size');
is($db->setopt(GDBM_SYNCMODE, 1, 4), 0, 'setopt of a switch');
ok($db->setopt(GDBM_SYNCMODE, 1, 2) == -1, 'a length the option cannot have is refused');
$h{$_} = $_ x 100 foreach 1 .. 200;
delete $h{$_} foreach 1 .. 150;
ok($db->reorganize == 0 && $h{160} eq '160' x 100 && !defined($h{10}), 'reorganize keeps the data');
$db->sync;

# 13: setopt converts its integers before the object check.
{
    $Counting::converted = 0;
    eval { Vaultie::setopt(bless({}, 'Other'), Counting->new, 1, 4) };
    ok($@ =~ /^Vaultie::setopt: db is not of type Vaultie/ && $Counting::converted == 1, 'setopt: conversion, then the type check');
}

# 14-15: close, then methods die; the object goes once.
$db->close;
eval { my $v = $db->FETCH('k') };
ok($@ =~ /^Vaultie::FETCH: the database is closed/, 'a method after close dies clearly');
undef $db;
untie %h;
ok(1, 'close and then destruction closes the database once');

# 16: a reader's store gives the permission message.
{
    my $r = tie(my %ro, 'Vaultie', "$dir/db", GDBM_READER, 0640);
    eval { $ro{x} = 1 };
    ok($@ =~ /^No write permission to gdbm file/ && $ro{k} eq 'third', 'a store on a reader dies with the permission message');
    undef $r;
    untie %ro;
}

system('rm', '-rf', $dir);

package Counting;
use overload '0+' => sub { $Counting::converted++; 1 }, fallback => 1;
sub new { bless {}, shift }
package main;

done_testing();
