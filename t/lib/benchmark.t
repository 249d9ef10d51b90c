# requires: modules
# Benchmark: code run as many times as asked (a reference, or a string in
# the caller's package), for a time instead of a count, the texts of
# timestr in each style, what timethis and timethese print, and the rate
# table of cmpthese from results whose times are known.
require "./t/lib/test.tqk";
use Benchmark qw(:all);

# Output of a piece of code, printed to a string.
sub printed {
    my ($code) = @_;
    my $out = '';
    open(my $fh, '>', \$out) or die;
    my $old = select $fh;
    my @r = $code->();
    select $old;
    close $fh;
    return ($out, @r);
}

my $runs = 0;
my $t = timeit(250, sub { $runs++ });
is("$runs " . $t->iters . ' ' . ref($t), '250 250 Benchmark', 'timeit runs the code the count of times');
ok($t->cpu_p >= 0 && $t->real >= 0 ? 1 : 0, 'and measures no time below zero');
our $counter = 0;
timeit(40, '$counter += 2');
is($counter, 80, 'code as a string runs in the caller\'s package');
ok(!eval { timeit(5, '$x +'); 1 } && $@ =~ /^Benchmark: error in code: / ? 1 : 0, 'a string that does not compile dies');
ok(!eval { timeit(-1, sub {}); 1 } && $@ =~ /COUNT must be a positive number/ ? 1 : 0, 'timeit wants a count');

my $c = countit(0.1, sub { $runs++ });
ok($c->iters > 0 && $c->cpu_p >= 0.1 ? 1 : 0, 'countit runs for at least the time');

# timestr of known times: wall, user, system, child user, child system, count
my $known = bless [12.3, 1.5, 0.25, 0, 0, 1000], 'Benchmark';
my $kids = bless [3, 1.5, 0.25, 0.5, 0.25, 1000], 'Benchmark';
my @styles = (
    [$known, undef, undef, '12 wallclock secs ( 1.50 usr +  0.25 sys =  1.75 CPU) @ 571.43/s (n=1000)'],
    [$kids, undef, undef, ' 3 wallclock secs ( 1.50 usr  0.25 sys +  0.50 cusr  0.25 csys =  2.50 CPU) @ 400.00/s (n=1000)'],
    [$kids, 'noc', undef, ' 3 wallclock secs ( 1.50 usr +  0.25 sys =  1.75 CPU) @ 571.43/s (n=1000)'],
    [$kids, 'nop', undef, ' 3 wallclock secs ( 0.50 cusr +  0.25 csys =  0.75 CPU) @ 1333.33/s (n=1000)'],
    [$known, 'all', '.1f', '12 wallclock secs (1.5 usr 0.2 sys + 0.0 cusr 0.0 csys = 1.8 CPU) @ 571.4/s (n=1000)'],
    [$known, 'none', undef, ''],
    [bless([0, 0, 0, 0, 0, 5], 'Benchmark'), undef, undef, ' 0 wallclock secs ( 0.00 usr +  0.00 sys =  0.00 CPU)'],
);
for my $s (@styles) {
    my ($obj, $style, $format, $want) = @$s;
    is(timestr($obj, $style, $format), $want, 'timestr, style ' . (defined $style ? $style : 'auto'));
}
my $sum = timesum($known, $kids);
my $diff = timediff($kids, $known);
is(join(' ', $sum->real, $sum->cpu_a, $sum->iters, $diff->real, $diff->cpu_c), '15.3 4.25 2000 -9.3 0.75', 'timesum and timediff');

my ($out, $r) = printed(sub { timethis(30, sub { 1 }) });
like_out($out, qr/^timethis 30: +\d+ wallclock secs \( *[\d.]+ usr \+ +[\d.]+ sys = +[\d.]+ CPU\)/, 'timethis prints its title and the times');
is(ref($r) . ' ' . $r->iters, 'Benchmark 30', 'and gives the object');
($out) = printed(sub { timethis(30, sub { 1 }, 'mine', 'none') });
is($out, '', "style 'none' prints nothing");
($out, $r) = printed(sub { timethese(20, { b => sub { 1 }, a => '1' }) });
my @lines = split /\n/, $out;
is($lines[0], 'Benchmark: timing 20 iterations of a, b, each...', 'timethese: the first line');
ok($lines[1] =~ /^ +a: +\d+ wallclock/ && $lines[-1] =~ /^ +b: |^ +\(warning/ ? 1 : 0, 'then each result, by name');
is(join(',', sort keys %$r), 'a,b', 'and gives the objects by name');
($out) = printed(sub { timethese(-0.05, { x => sub { 1 } }) });
is((split /\n/, $out)[0], 'Benchmark: running x for at least 0.05 CPU seconds...', 'the first line for a time');

# cmpthese of results with known rates: a 500/s, b 3000/s, c 100/s
my %res = (
    a => bless([3, 2, 0, 0, 0, 1000], 'Benchmark'),
    b => bless([1, 0.75, 0.25, 0, 0, 3000], 'Benchmark'),
    c => bless([1, 0.5, 0, 0, 0, 50], 'Benchmark'),
);
my $rows;
($out, $rows) = printed(sub { cmpthese(\%res) });
is($out, "    Rate     c    a    b\nc  100/s    -- -80% -97%\na  500/s  400%   -- -83%\nb 3000/s 2900% 500%   --\n",
   'cmpthese: slowest first, each row against each column');
is(join('|', map { join(',', @$_) } @$rows), ',Rate,c,a,b|c,100/s,--,-80%,-97%|a,500/s,400%,--,-83%|b,3000/s,2900%,500%,--',
   'and gives the rows');
my %slow = (p => bless([4, 4, 0, 0, 0, 2], 'Benchmark'), q => bless([1, 1, 0, 0, 0, 2], 'Benchmark'));
($out) = printed(sub { cmpthese(\%slow) });
is($out, "  s/iter    p    q\np   2.00   -- -75%\nq  0.500 300%   --\n", 'below one a second: seconds for each');
done_testing();

sub like_out {
    my ($got, $re, $name) = @_;
    ok($got =~ $re ? 1 : 0, $name) or diag("got: $got");
}
