# requires: programs modules loops filesys tie
# Berktie: hash, btree and record-number databases, the direct methods
# with the R_* flags, the call-backs, the filters and the info objects.
require "./t/lib/test.tqk";
use Fcntl;
use Berktie;

my $dir = "/tmp/tq_berktie_$$";
mkdir $dir or die "mkdir: $!";
sub slurp { my ($f) = @_; open(my $fh, '<', $f) or die "$f: $!"; local $/; my $d = <$fh>; close $fh; return $d; }

ok($Berktie::db_version =~ /^\d+\.\d+$/ && $Berktie::db_ver =~ /^\d+\.\d{6}$/, "db_version $Berktie::db_version, db_ver $Berktie::db_ver");

# The hash and btree kinds round-trip, in a file and in memory.
foreach my $case (['hash', $DB_HASH, "$dir/h.db"], ['btree', $DB_BTREE, "$dir/b.db"], ['memory hash', $DB_HASH, undef]) {
    my ($name, $type, $file) = @$case;
    my $db = tie(my %h, 'Berktie', $file, O_RDWR | O_CREAT, 0640, $type);
    ok($db, "$name: tie") or diag($Berktie::Error);
    my %want = map { ("k$_" => "v$_" x ($_ % 5)) } 1 .. 500;
    $want{''} = 'empty key';
    $h{$_} = $want{$_} foreach keys %want;
    delete $h{k7};
    delete $want{k7};
    my $bad = grep { $h{$_} ne $want{$_} } keys %want;
    ok($bad == 0 && !exists($h{k7}) && exists($h{k8}), "$name: values, delete, exists");
    is(join(',', sort keys %h), join(',', sort keys %want), "$name: keys");
    is($db->fd == -1 ? 'none' : 'file', defined($file) ? 'file' : 'none', "$name: fd");
    undef $db;
    untie %h;
}

# The direct methods and their statuses.
{
    my $db = tie(my %h, 'Berktie', "$dir/m.db", O_RDWR | O_CREAT | O_TRUNC, 0640, $DB_BTREE);
    $h{$_} = "value $_" foreach qw(apple banana cherry date);
    my $v = 'untouched';
    is($db->get('nothere', $v), 1, 'get of a missing key gives 1');
    is($v, 'untouched', 'and leaves the value argument');
    ok($db->get('banana', $v) == 0 && $v eq 'value banana', 'get of a stored key');
    is($db->del('nothere'), 1, 'del of a missing key gives 1');
    is($db->DELETE('nothere'), -30988, 'DELETE of a missing key gives the library status');
    is($db->put('apple', 'new', R_NOOVERWRITE), 1, 'put with R_NOOVERWRITE of a stored key gives 1');
    is($h{apple}, 'value apple', 'and keeps the value');
    ok($db->put('fig', 'value fig') == 0 && $h{fig} eq 'value fig', 'put stores');
    my ($k, $val) = ('bz', '');
    ok($db->seq($k, $val, R_CURSOR) == 0 && $k eq 'cherry' && $val eq 'value cherry',
       'seq R_CURSOR: the smallest key not less than the given one');
    my @walk;
    for (my $st = $db->seq($k, $val, R_FIRST); $st == 0; $st = $db->seq($k, $val, R_NEXT)) { push @walk, $k }
    is(join(' ', @walk), 'apple banana cherry date fig', 'seq R_FIRST, R_NEXT in key order');
    @walk = ();
    for (my $st = $db->seq($k, $val, R_LAST); $st == 0; $st = $db->seq($k, $val, R_PREV)) { push @walk, $k }
    is(join(' ', @walk), 'fig date cherry banana apple', 'seq R_LAST, R_PREV backwards');
    $db->seq($k, $val, R_FIRST);
    is($db->seq($k, $val, R_PREV), 1, 'R_PREV before the first key: 1');
    my ($sk, $sv) = ('grape', 'value grape');
    ok($db->put($sk, $sv, R_SETCURSOR) == 0 && $db->seq($sk, $sv, R_NEXT) == 1, 'put R_SETCURSOR leaves the cursor on the new key');
    is($db->sync, 0, 'sync');
    my $fd = $db->fd;
    ok($fd > 2, "fd of a file database ($fd)");
}

# A compare call-back orders a btree; one that re-enters its own database
# dies with the recursion message and the record can no longer be used.
{
    my $calls = 0;
    my $info = Berktie::BTREEINFO->new;
    $info->{compare} = sub { $calls++; $_[1] cmp $_[0] };    # descending
    my $db = tie(my %h, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $info);
    $h{$_} = 1 foreach qw(b a d c);
    ok($calls > 0 && join('', keys %h) eq 'dcba', 'a compare sub orders the keys');
    my $other = tie(my %o, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $DB_HASH);
    $o{x} = 'y';
    my $info2 = Berktie::BTREEINFO->new;
    my $inner;
    $info2->{compare} = sub { $inner = $o{x}; $_[0] cmp $_[1] };
    my $db2 = tie(my %h2, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $info2);
    $h2{$_} = 1 foreach qw(q r);
    ok($inner eq 'y' && join('', keys %h2) eq 'qr', 'a compare sub may read another database');
    my $info3 = Berktie::BTREEINFO->new;
    my %h3;
    $info3->{compare} = sub { my $x = $h3{zz}; $_[0] cmp $_[1] };
    my $db3 = tie(%h3, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $info3);
    eval { $h3{a} = 1; $h3{b} = 2 };
    is($@, "Berktie btree_compare: recursion detected\n", 'a compare sub that re-enters: the recursion message');
    eval { my $x = $h3{a} };
    ok($@ =~ /can no longer be used/, 'the record is abandoned');
    my $info4 = Berktie::BTREEINFO->new;
    $info4->{compare} = sub { die "compare died\n" };
    my $db4 = tie(my %h4, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $info4);
    eval { $h4{a} = 1; $h4{b} = 2 };
    is($@, "compare died\n", 'a compare sub that dies: its error reaches the caller');
    undef $db3;
    untie %h3;
    undef $db4;
    untie %h4;
    ok(1, 'abandoned records are released');
}

# A hash call-back.
{
    my $info = Berktie::HASHINFO->new;
    my $n = 0;
    $info->{hash} = sub { $n++; length($_[0]) };
    my $db = tie(my %h, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $info);
    $h{$_} = $_ foreach 'a' .. 'j';
    ok($n > 0 && $h{e} eq 'e' && keys(%h) == 10, 'a hash sub is called and the data is right');
}

# Record-number arrays.
{
    my $db = tie(my @a, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $DB_RECNO);
    ok($db && $db->length == 0 && !defined($db->pop) && !defined($db->shift), 'an empty array: length 0, pop and shift undef');
    is($db->push('one'), 0, 'push of one value gives 0');
    push @a, 'two', 'three';
    is(scalar(@a), 3, 'push @a');
    ok($a[-1] eq 'three' && $a[-3] eq 'one', 'negative indexes count from the end');
    ok(!defined($a[-4]), 'an element before the first reads undef');
    eval { my $x = $db->FETCH(-4) };
    ok($@ =~ /^Modification of non-creatable array value attempted, subscript -4/, 'FETCH of one before the first dies');
    is($db->FIRSTKEY, 0, 'FIRSTKEY gives 0');
    unshift @a, 'x', 'y';
    is(join(',', @a), 'x,y,one,two,three', 'unshift inserts the values in order');
    is(shift(@a), 'x', 'shift');
    is($a[0], 'y', 'and the records are renumbered');
    is(pop(@a), 'three', 'pop');
    $a[1] = 'ONE';
    splice(@a, 1, 1, 'a', 'b');
    is(join(',', @a), 'y,a,b,two', 'STORE and splice');
    eval { Berktie::POP(bless({}, 'Other')) };
    ok($@ =~ /^POP: db is not of type Berktie/, 'POP names itself in the type message');
    my $k = 0;
    ok($db->put($k, 'inserted', R_IAFTER) == 0 && $k == 1 && $a[1] eq 'inserted' && $a[2] eq 'a',
       'put R_IAFTER inserts after a record and gives back the new index');
    @a = ();
    is(scalar(@a), 0, 'clearing');
    my $e = tie(my @b, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $DB_RECNO);
    unshift @b, 'p', 'q';
    is(join(',', @b), 'p,q', 'unshift onto an empty array stores the values');
}

# A record-number database over a text file.
{
    open(my $fh, '>', "$dir/lines.txt") or die;
    print $fh "first\nsecond\nthird\n";
    close $fh;
    my $info = Berktie::RECNOINFO->new;
    $info->{bfname} = "$dir/lines.db";
    my $db = tie(my @l, 'Berktie', "$dir/lines.txt", O_RDWR | O_CREAT, 0640, $info);
    ok($db && scalar(@l) == 3 && $l[1] eq 'second', 'the records come from the text file');
}
# A text file that does not exist yet: made under O_CREAT, written back
# when the array is let go; without O_CREAT the tie fails.
{
    my $text = "$dir/new.txt";
    ok(!tie(my @n, 'Berktie', $text, O_RDWR, 0640, $DB_RECNO) && !-e $text, 'a missing text file without O_CREAT');
    my $db = tie(my @l, 'Berktie', $text, O_RDWR | O_CREAT, 0640, $DB_RECNO);
    ok($db && -e $text && scalar(@l) == 0, 'is made under O_CREAT');
    push @l, 'one', 'two';
    undef $db;
    untie @l;
    open(my $fh, '<', $text) or die;
    is(join('', <$fh>), "one\ntwo\n", 'and holds the records after untie');
}

# Filters: fetch filters only after a successful call.
{
    my $db = tie(my %h, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $DB_HASH);
    $db->filter_store_key(sub { $_ = "k_$_" });
    $db->filter_store_value(sub { $_ = uc $_ });
    my $seen = 0;
    $db->filter_fetch_value(sub { $seen++; $_ = "[$_]" });
    $db->filter_fetch_key(sub { s/^k_// });
    $h{a} = 'lower';
    ok($h{a} eq '[LOWER]' && !defined($h{missing}) && $seen == 1, 'the filters run, fetch ones only on success');
    is(join(',', keys %h), 'a', 'filter_fetch_key on the keys');
}

# Info objects and argument errors.
{
    my @cases = (
        [sub { tie(my @x, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $DB_BTREE) },
         qr/^Berktie can only tie an associative array to a DB_BTREE database/],
        [sub { tie(my %x, 'Berktie', undef, O_RDWR | O_CREAT, 0640, $DB_RECNO) },
         qr/^Berktie can only tie an array to a DB_RECNO database/],
        [sub { Berktie::DoTie_(1, 'Berktie', undef, O_RDWR | O_CREAT, 0640, bless({ GOT => {} }, 'Mine')) },
         qr/^type is not of type Berktie::HASHINFO, Berktie::BTREEINFO or Berktie::RECNOINFO/],
        [sub { Berktie::DoTie_(1, 'Berktie', undef, O_RDWR | O_CREAT, 0640, 'string') },
         qr/^type parameter is not a reference/],
    );
    foreach my $c (@cases) {
        eval { $c->[0]->() };
        ok($@ =~ $c->[1], "dies: $c->[1]") or diag($@);
    }
    my $db = Berktie::DoTie_(1, 'Berktie');
    ok($db && $db->fd == -1, 'DoTie_ with two arguments: a hash database in memory');
    my $gone = Berktie::DoTie_(1, 'Berktie');
    Berktie::DESTROY($_) for \\1, \my $x, bless(\(my $n = 5), 'Other'), $gone, $gone;
    ok(!eval { $gone->fd; 1 } && $@ =~ /^Berktie::fd: the database is closed/ ? 1 : 0,
       'DESTROY called by hand frees only a live database, and once');
    ok(!defined(Berktie::DoTie_(1, 'Berktie', "$dir/no/such/dir/x.db", O_RDWR, 0640)), 'a database that cannot be opened: undef');
    my @empty = map { my $r = Berktie::DoTie_(1, 'Berktie', '', O_RDWR | O_CREAT, 0640); defined($r) ? 'opened' : $!{ENOENT} ? 'ENOENT' : "$!" } 1 .. 2;
    is("@empty", 'ENOENT ENOENT', 'an empty name is no file, and a second try does not wait for the first');
    $Berktie::Error = '';
    ok(!defined(tie(my %w, 'Berktie', "$dir/h.db", O_RDWR, 0640, $DB_BTREE)) && length($Berktie::Error),
       "a hash file opened as a btree: undef, the library's text in \$Berktie::Error ($Berktie::Error)");
    my @r = Berktie::constant('R_SETCURSOR');
    is($r[1], -100, 'R_SETCURSOR is the module\'s own -100');
    is(scalar(Berktie::constant('HASHMAGIC')), 'Your vendor has not defined Berktie macro HASHMAGIC, used', 'HASHMAGIC is not defined');
}

system('rm', '-rf', $dir);
done_testing();
