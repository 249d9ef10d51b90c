# requires: programs modules loops filesys tie
# Elmtie: one database per process, creating the files, and the open
# errors.
require "./t/lib/test.tqk";
use Fcntl;
use Elmtie;

my $dir = "/tmp/tq_elmtie_$$";
mkdir $dir or die "mkdir: $!";

my $db = tie(my %h, 'Elmtie', "$dir/a", O_RDWR | O_CREAT, 0640);
ok($db && -e "$dir/a.dir" && -e "$dir/a.pag", 'O_CREAT creates NAME.dir and NAME.pag');
$h{one} = 1;
eval { tie(my %g, 'Elmtie', "$dir/b", O_RDWR | O_CREAT, 0640) };
ok($@ =~ /^Old dbm can only open one database/, 'a second tie while one is open dies');
$db->STORE('two', 2, 12345);
is($h{two}, 2, 'STORE with a flags argument stores as without');
undef $db;
untie %h;
$db = tie(my %g, 'Elmtie', "$dir/b", O_RDWR | O_CREAT, 0640);
ok($db, 'after untie a new database can be tied');
undef $db;
untie %g;

eval { tie(my %x, 'Elmtie', "$dir/missing", O_RDWR, 0640) };
ok($@ =~ /^ELMTIE: Can't open \Q$dir\E\/missing/, 'without O_CREAT a missing .dir dies') or diag($@);
eval { tie(my %x, 'Elmtie', "$dir/neg", O_RDWR | O_CREAT, -1) };
ok($@ =~ /^Elmtie: Can't create \Q$dir\E\/neg/, 'a negative mode cannot create');
$db = tie(my %y, 'Elmtie', "$dir/a", O_RDWR, 0640);
ok($db && $y{one} == 1, 'after the errors a correct tie works and the data is there');
undef $db;
untie %y;

# a .dir file that the library cannot open as a database: no tie object
# (and so no dbm call without an open database)
open(my $fh, '>', "$dir/junk.dir") or die;
close $fh;
mkdir "$dir/junk.pag";
my $r = tie(my %z, 'Elmtie', "$dir/junk", O_RDWR, 0640);
ok(!defined($r) && $! != 0, 'a database that does not open gives no tie object and sets $!');
$db = tie(my %w, 'Elmtie', "$dir/a", O_RDWR, 0640);
ok($db && $w{one} == 1, 'and leaves no database counted as open');
undef $db;
untie %w;

system('rm', '-rf', $dir);
done_testing();
