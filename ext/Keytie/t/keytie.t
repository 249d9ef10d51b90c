# requires: programs modules loops filesys tie
# Keytie: two databases side by side, NEXTKEY ignoring its key, the error
# methods and a failed open.
require "./t/lib/test.tqk";
use Fcntl;
use Keytie;

my $dir = "/tmp/tq_keytie_$$";
mkdir $dir or die "mkdir: $!";

my $a = tie(my %a, 'Keytie', "$dir/a", O_RDWR | O_CREAT, 0640);
my $b = tie(my %b, 'Keytie', "$dir/b", O_RDWR | O_CREAT, 0640);
$a{$_} = "a$_" foreach 1 .. 50;
$b{$_} = "b$_" foreach 1 .. 50;
ok(!grep({ $a{$_} ne "a$_" || $b{$_} ne "b$_" } 1 .. 50), 'two databases open at once keep their own data');

my $calls = 0;
$a->filter_store_key(sub { $calls++ });
my $first = $a->FIRSTKEY;
my $n1 = $a->NEXTKEY($first);
my $a2 = tie(my %c, 'Keytie', "$dir/a", O_RDWR, 0640);
my $f2 = $a2->FIRSTKEY;
is($a2->NEXTKEY(undef), $n1, 'NEXTKEY with undef gives the key it gives after FIRSTKEY');
is($calls, 0, 'and runs no store-key filter');
$a->filter_store_key(undef);

is($a->error, 0, 'error is always 0');
my @r = $a->clearerr;
is(scalar(@r), 0, 'clearerr returns nothing');

my $ro = tie(my %ro, 'Keytie', "$dir/b", O_RDONLY, 0640);
eval { $ro{new} = 1 };
ok($@ =~ /^No write permission to ndbm file/ && $ro{1} eq 'b1', 'a store on a read-only database: the permission message');
undef $ro;
untie %ro;

ok(!defined(tie(my %d, 'Keytie', "$dir/none/x", O_RDWR, 0640)) && $! != 0, 'a failed open: undef and $!');
undef $a; undef $a2; undef $b;
untie %a; untie %b; untie %c;
system('rm', '-rf', $dir);
done_testing();
