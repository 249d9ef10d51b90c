# requires: programs modules loops filesys tie
# The tie modules over key/value databases side by side: the same hash
# operations and DBM filters on Pagetie (sdbm), Keytie (ndbm), Elmtie
# (old dbm) and Vaultie (gdbm).
require "./t/lib/test.tqk";
use Fcntl;
use Pagetie;
use Keytie;
use Elmtie;
use Vaultie;

my $dir = "/tmp/tq_dbmtie_$$";
mkdir $dir or die "mkdir: $!";

# the open flags that create, and that open for writing
my %create = (Vaultie => GDBM_WRCREAT);
my %write = (Vaultie => GDBM_WRITER);

foreach my $class ('Pagetie', 'Keytie', 'Elmtie', 'Vaultie') {
    my $file = "$dir/$class";
    my %h;
    my $db = tie(%h, $class, $file, $create{$class} // (O_RDWR | O_CREAT), 0640);
    ok($db && ref($db) eq $class, "$class: tie creates the database") or diag("$!");

    # stores, fetches, replaces, deletes, keys
    my %want = map { ("key$_" => "value $_" x ($_ % 7)) } 1 .. 300;
    $want{''} = 'the empty key';
    $want{"bin\0key\xff"} = "bin\0value";
    $h{$_} = $want{$_} foreach keys %want;
    $h{key1} = 'replaced';
    $want{key1} = 'replaced';
    $h{undefined} = undef;
    $want{undefined} = '';
    delete $h{key2};
    delete $want{key2};
    my $bad = grep { !defined($h{$_}) || $h{$_} ne $want{$_} } keys %want;
    is($bad, 0, "$class: every value reads back");
    is(join(',', sort keys %h), join(',', sort keys %want), "$class: keys walks every key once");
    ok(!defined($h{key2}) && !defined($h{nothere}), "$class: deleted and absent keys read undef");

    # filters: the store-key filter changes what reaches the database, not
    # the program's variable; fetch filters see undef for a missing key
    is($db->filter_store_key(sub { $_ = "k:$_" }), undef, "$class: the first filter_store_key returns undef");
    $db->filter_fetch_key(sub { s/^k:// });
    $db->filter_store_value(sub { $_ = uc $_ });
    my @seen;
    $db->filter_fetch_value(sub { push @seen, defined($_) ? $_ : 'undef'; $_ = "<$_>" if defined $_ });
    my $k = 'mixed';
    $h{$k} = 'Case';
    ok($k eq 'mixed' && $h{mixed} eq '<CASE>', "$class: the filters run on store and fetch");
    ok(!defined($h{missing}) && $seen[-1] eq 'undef', "$class: a fetch filter sees undef for a missing key");
    my $prev = $db->filter_fetch_value(undef);
    ok(ref($prev) eq 'CODE' && $h{mixed} eq 'CASE' && !defined($db->filter_fetch_value(undef)),
       "$class: undef removes a filter and returns it");
    # gdbm finds the next key through the previous one, which goes back
    # through the store-key filter: keys stored before that filter was set
    # end its walk, so only the other databases list every key here
    ok(scalar(grep({ $_ eq 'mixed' } keys %h)), "$class: filter_fetch_key runs on the keys") if $class ne 'Vaultie';
    ok($h{mixed} eq 'CASE', "$class: a fetch through both key filters");

    # recursion: reading the hash inside a filter of the same object
    $db->filter_fetch_value(sub { my $x = $h{other} });
    eval { my $v = $h{mixed} };
    ok($@ =~ /^recursion detected in filter_store_key/, "$class: recursion names the store-key filter") or diag($@);
    $db->filter_store_key(undef);
    eval { my $v = $h{'k:mixed'} };
    ok($@ =~ /^recursion detected in filter_fetch_value/, "$class: and then the fetch-value filter") or diag($@);
    $db->filter_fetch_value(undef);
    is($h{'k:mixed'}, 'CASE', "$class: the object works again");
    $db->filter_fetch_key(undef);
    $db->filter_store_value(undef);

    # a store in insert mode under an existing key dies and keeps the value
    eval { $db->STORE('key3', 'new', 0) };
    ok($@ =~ /store returned 1, errno \d+, key "key3"/ && $h{key3} eq $want{key3},
       "$class: insert mode keeps the old value") unless $class eq 'Elmtie';
    undef $db;
    untie %h;

    # the data is there after reopening
    $db = tie(%h, $class, $file, $write{$class} // O_RDWR, 0640);
    is($h{key300}, $want{key300}, "$class: the data survives untie and tie");
    undef $db;
    untie %h;
}

# The types of the tie object are checked.
foreach my $class ('Pagetie', 'Keytie', 'Elmtie', 'Vaultie') {
    no strict 'refs';
    eval { &{"${class}::FETCH"}(bless({}, 'Other'), 'k') };
    ok($@ =~ /^${class}::FETCH: db is not of type $class/, "$class: the object check");
}

system('rm', '-rf', $dir);
done_testing();
