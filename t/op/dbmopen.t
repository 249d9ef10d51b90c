# requires: programs modules filesys tie
# dbmopen ties a hash to the first database module that loads: what is
# stored is there after dbmclose and a new dbmopen; without a mode a
# missing database is not created.
require "./t/lib/test.tqk";

my $dir = "/tmp/tq_dbmopen_$$";
mkdir $dir or die "mkdir $dir: $!";
my %h;
ok(dbmopen(%h, "$dir/db", 0640) ? 1 : 0, 'dbmopen creates a database');
$h{$_} = "value $_" for 1 .. 100;
is(ref(tied %h) . ' ' . scalar(@Anytie::ISA), 'Anytie 1', 'the tie object is an Anytie over one module');
ok(dbmclose(%h) ? 1 : 0, 'dbmclose');
my %g;
ok(dbmopen(%g, "$dir/db", 0640) ? 1 : 0, 'dbmopen of the existing database');
is(join(',', scalar(keys %g), $g{1}, $g{100}), '100,value 1,value 100', 'what was stored is there');
dbmclose(%g);
my %m;
ok(!dbmopen(%m, "$dir/missing", undef) && $! != 0 ? 1 : 0, 'without a mode a missing database is not created');
system('rm', '-rf', $dir);
done_testing();
