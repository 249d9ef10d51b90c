# requires: modules
# Memoize: calls answered from the cache, scalar and list context apart,
# NORMALIZER, INSTALL, the HASH, FAULT and MERGE caches, prototypes kept,
# unmemoize and flush_cache, and the errors.
require "./t/lib/test.tqk";
use Memoize qw(memoize unmemoize flush_cache);

my $calls = 0;
sub fib { $calls++; my $n = shift; return $n < 2 ? $n : fib($n - 1) + fib($n - 2) }
my $m = memoize('fib');
is(fib(40) . " $calls", '102334155 41', 'each argument is computed once, also in the recursion');
is(ref($m) . ' ' . ($m == \&fib ? 'installed' : 'not'), 'CODE installed', 'memoize gives the new function, put in place');

sub ctx { $calls++; return wantarray ? ('list', @_) : "scalar @_" }
memoize('ctx');
$calls = 0;
my @l = ctx(1, 2);
my $s = ctx(1, 2);
@l = ctx(1, 2);
$s = ctx(1, 2);
is(join(' ', @l) . "|$s|$calls", 'list 1 2|scalar 1 2|2', 'scalar and list context are remembered apart');
$calls = 0;
ctx('a', 'b');
ctx('a' . chr(28) . 'b');
ctx(undef);
ctx('');
is($calls, 2, 'the key is the arguments joined by chr(28); undef counts as empty');

sub lower { $calls++; return uc $_[0] }
memoize('lower', NORMALIZER => sub { lc $_[0] });
$calls = 0;
my $r = lower('Abc') . lower('aBC') . lower('x');
is("$r $calls", 'ABCABCX 2', 'NORMALIZER makes the key');
sub norm_by_name { join ',', sort @_ }
sub sum { $calls++; my $t = 0; $t += $_ for @_; $t }
memoize('sum', NORMALIZER => 'norm_by_name');
$calls = 0;
$r = sum(1, 2, 3) + sum(3, 2, 1);
is("$r $calls", '12 1', 'a NORMALIZER given by name');

sub plain { $calls++; return $_[0] * 2 }
my $fast = memoize('plain', INSTALL => 'quick');
$calls = 0;
$r = quick(4) + quick(4) + plain(4);
is("$r $calls", '24 2', 'INSTALL puts it under another name; the original stays');
my $anon = memoize(sub { $calls++; $_[0] + 1 }, INSTALL => undef);
$calls = 0;
$r = $anon->(1) + $anon->(1);
is("$r $calls", '4 1', 'a code reference, installed nowhere');

my %store;
sub stored { $calls++; return "v$_[0]" }
memoize('stored', SCALAR_CACHE => [HASH => \%store], LIST_CACHE => 'FAULT');
$calls = 0;
$r = stored(1) . stored(1);
is("$r $calls " . join(',', map { "$_=$store{$_}" } keys %store), 'v1v1 1 1=v1', 'a HASH cache is the hash given');
$store{2} = 'planted';
is(scalar(stored(2)), 'planted', 'and is read from it');
ok(!eval { my @x = stored(1); 1 } && $@ =~ /^main::stored called in forbidden list context; faulting at / ? 1 : 0,
   'FAULT: a call in that context dies');

sub both { $calls++; return wantarray ? (7, 8) : 9 }
memoize('both', SCALAR_CACHE => 'MERGE');
$calls = 0;
my @b = both(1);
my $b = both(1);
is("@b|$b|$calls", '7 8|7|1', 'MERGE: one cache for both contexts');

sub proto ($$) { "$_[0]-$_[1]" }
memoize('proto');
is(prototype('proto') . ' ' . proto(1, 2), '$$ 1-2', 'the prototype is kept');

$calls = 0;
flush_cache('lower');
lower('abc');
is($calls, 1, 'flush_cache empties the caches');
my $orig = unmemoize('lower');
$calls = 0;
lower('z');
lower('z');
is($calls . ' ' . ref($orig), '2 CODE', 'unmemoize puts the original back and gives it');

ok(!eval { memoize('no_such_function'); 1 } && $@ =~ /^Cannot operate on nonexistent function `no_such_function' at / ? 1 : 0,
   'memoize of a function that does not exist dies');
ok(!eval { unmemoize('plain'); 1 } && $@ =~ /^Could not unmemoize function `plain', because it was not memoized to begin with/ ? 1 : 0,
   'unmemoize of one that is not memoized dies');
ok(!eval { memoize('sum', LIST_CACHE => 'ELSEWHERE'); 1 } && $@ =~ /^Unrecognized option to `LIST_CACHE': `ELSEWHERE'/ ? 1 : 0,
   'an unknown cache dies');
done_testing();
