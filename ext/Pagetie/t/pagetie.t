# requires: programs modules loops filesys tie
# Pagetie and the sdbm files: the page and directory layout, the pair size
# limit, the error methods, read-only databases and page splits.
require "./t/lib/test.tqk";
use Fcntl;
use Pagetie;

my $dir = "/tmp/tq_pagetie_$$";
mkdir $dir or die "mkdir: $!";
sub slurp { my ($f) = @_; open(my $fh, '<', $f) or die "$f: $!"; binmode $fh; local $/; my $d = <$fh>; close $fh; return $d; }

# 1-4: a new database is two empty files; one pair's page layout.
{
    my $db = tie(my %h, 'Pagetie', "$dir/one", O_RDWR | O_CREAT, 0640);
    ok(-e "$dir/one.dir" && -z "$dir/one.dir" && -e "$dir/one.pag" && -z "$dir/one.pag", 'tie creates two empty files');
    $h{abc} = '12345';
    my $pag = slurp("$dir/one.pag");
    is(length($pag), 1024, 'one page after the first store');
    is(join(' ', unpack('s3', $pag)), '2 1021 1016', 'n = 2, o[1] = 1021, o[2] = 1016');
    ok(substr($pag, 1021, 3) eq 'abc' && substr($pag, 1016, 5) eq '12345' && -z "$dir/one.dir",
       'the key ends the page, the value lies below it; no directory yet');
}

# 5-8: page 0 splits once: one directory block starting 0x01, odd hashes
# on page 1 ("a" and "c" hash to 97 and 99, "b" and "d" to 98 and 100).
{
    my $db = tie(my %h, 'Pagetie', "$dir/split", O_RDWR | O_CREAT, 0640);
    $h{$_} = $_ x 300 foreach qw(a b c d);
    my $d = slurp("$dir/split.dir");
    ok(length($d) == 4096 && substr($d, 0, 1) eq "\x01" && substr($d, 1) eq "\0" x 4095,
       'the directory is one block whose first bit is set');
    my $pag = slurp("$dir/split.pag");
    my ($p0, $p1) = (substr($pag, 0, 1024), substr($pag, 1024, 1024));
    ok(index($p1, 'a' x 300) >= 0 && index($p1, 'c' x 300) >= 0, 'odd hashes on page 1');
    ok(index($p0, 'b' x 300) >= 0 && index($p0, 'd' x 300) >= 0, 'even hashes on page 0');
    is(join('', map { substr($h{$_}, 0, 1) } qw(a b c d)), 'abcd', 'all four read back');
}

# 9-12: the pair size limit and the store errors.
{
    my $db = tie(my %h, 'Pagetie', "$dir/big", O_RDWR | O_CREAT, 0640);
    $h{abcd} = 'x' x 1004;
    is(length($h{abcd}), 1004, 'a pair of 1008 bytes is stored');
    eval { $h{abcde} = 'y' x 1004 };
    is($@, "sdbm store returned -1, errno 22, key \"abcde\" at $0 line " . (__LINE__ - 1) . ".\n",
       'a pair of 1009 bytes dies with EINVAL');
    ok(!defined($h{abcde}) && length($h{abcd}) == 1004, 'and writes nothing');
    eval { $db->STORE('abcd', 'other', 0) };
    ok($@ =~ /^sdbm store returned 1, errno \d+, key "abcd"/ && length($h{abcd}) == 1004,
       'insert mode under a stored key dies with 1 and keeps the value');
}

# 13-16: error and clearerr; a read-only database.
{
    my $db = tie(my %h, 'Pagetie', "$dir/one", O_RDONLY, 0640);
    is($db->error, 0, 'no error after opening');
    my @k = keys %h;
    ok(@k == 1 && $db->error == 2, 'a complete iteration leaves error 2');
    is($db->clearerr, 1, 'clearerr on a read-only database returns 1');
    eval { $h{new} = 1 };
    ok($@ =~ /^No write permission to sdbm file/ && $db->error == 0, 'a store on it dies with the permission message');
}

# 17-18: two empty files read as an empty database.
{
    foreach my $s ('.dir', '.pag') { open(my $fh, '>', "$dir/empty$s") or die; close $fh; }
    my $db = tie(my %h, 'Pagetie', "$dir/empty", O_RDWR, 0640);
    ok($db && !keys(%h) && !defined($h{x}), 'two empty files are an empty database');
    is($db->EXISTS('x'), 0, 'EXISTS of an absent key: 0');
}

# 19: ten splits that cannot separate the keys: the store fails.
# k100, k221, k342 and k463 hash alike in their low 12 bits.
{
    my $db = tie(my %h, 'Pagetie', "$dir/spltmax", O_RDWR | O_CREAT, 0640);
    open(my $save, '>&', \*STDERR) or die;
    open(STDERR, '>', "$dir/stderr") or die;
    eval { $h{$_} = 'v' x 330 foreach qw(k100 k221 k342 k463) };
    open(STDERR, '>&', $save) or die;
    ok($@ =~ /^sdbm store returned -1/ && slurp("$dir/stderr") eq "sdbm: cannot insert after SPLTMAX attempts.\n",
       'SPLTMAX: the library\'s message and a failed store') or diag($@);
}

# 20: deleting each key right after the iteration gave it skips keys.
{
    my $db = tie(my %h, 'Pagetie', "$dir/walk", O_RDWR | O_CREAT, 0640);
    $h{$_} = 1 foreach 1 .. 6;
    my $n = 0;
    while (defined(my $k = each %h)) { delete $h{$k}; $n++ }
    ok($n < 6 && keys(%h) == 6 - $n, "deleting while iterating skips keys ($n of 6 seen)");
}

# 21: DESTROY of an object without a record does nothing.
{
    my $fake = bless \(my $zero = 0), 'Pagetie';
    Pagetie::DESTROY($fake);
    ok(1, 'DESTROY with record address 0');
}

# DESTROY called by hand (the four dbm tie modules share it) frees only a
# live tie object of its class, and once; the object's methods then say
# the database is closed.
{
    my @bad;
    for my $cls (qw(Pagetie Keytie Vaultie Elmtie)) {
        (my $file = "$cls.tqk") =~ s{::}{/}g;
        require $file;
        my $db = tie(my %h, $cls, "$dir/by-hand-$cls", O_RDWR | O_CREAT, 0640) or die "$cls: $!";
        $h{a} = 1;
        my $destroy = \&{"${cls}::DESTROY"};
        $destroy->($_) for \\1, \my $x, bless(\(my $n = 5), 'Other'), bless([], 'Other'), $db, $db;
        push @bad, "$cls: " . (eval { $db->FETCH('a'); 1 } ? 'lived' : $@) unless !eval { $db->FETCH('a'); 1 } && $@ =~ /^${cls}::FETCH: the database is closed/;
        undef $db;
        untie %h;
    }
    is(join('; ', @bad), '', 'DESTROY called by hand');
}

system('rm', '-rf', $dir);
done_testing();
