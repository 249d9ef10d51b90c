# requires: modules
# Getopt::Std: bundled switches, values joined or apart, "--", the first
# plain argument, unknown letters, package variables, and getopt.
require "./t/lib/test.tqk";
use Getopt::Std;

sub run_getopts {
    my ($spec, @args) = @_;
    local @ARGV = @args;
    my %o;
    my @w;
    local $SIG{__WARN__} = sub { push @w, @_ };
    my $ok = getopts($spec, \%o);
    return join(' ', ($ok ? 'ok' : 'fail'), map({ "$_=$o{$_}" } sort keys %o), '|', @ARGV, (@w ? ('|', map { chomp(my $x = $_); $x } @w) : ()));
}
my @cases = (
    ['vo:n:', [qw(-v -o out.txt file)], 'ok o=out.txt v=1 | file'],
    ['vo:n:', [qw(-vn3 -ofile a b)], 'ok n=3 o=file v=1 | a b'],
    ['vo:n:', [qw(-v -- -n 3)], 'ok v=1 | -n 3'],
    ['vo:n:', [qw(-v plain -n 3)], 'ok v=1 | plain -n 3'],
    ['vo:n:', [qw(- -v)], 'ok | - -v'],
    ['vo:n:', [qw(-x -v)], 'fail v=1 | | Unknown option: x'],
    ['vo:n:', [qw(-vxv)], 'fail v=1 | | Unknown option: x'],
    ['ab', [qw(-ab -ba)], 'ok a=1 b=1 |'],
    ['o:', [qw(-o -v)], 'ok o=-v |'],
);
for my $c (@cases) {
    is(run_getopts($c->[0], @{ $c->[1] }), $c->[2], "getopts $c->[0] @{ $c->[1] }");
}
{
    local @ARGV = qw(-q -f name rest);
    our ($opt_q, $opt_f);
    ok(getopts('qf:') && $opt_q == 1 && $opt_f eq 'name' && "@ARGV" eq 'rest' ? 1 : 0, 'without a hash: $opt_X of the caller');
}
{
    local @ARGV = qw(-xyz -Dname=val -o file arg);
    my %o;
    getopt('oD', \%o);
    is(join(' ', map({ "$_=$o{$_}" } sort keys %o), '|', @ARGV), 'D=name=val o=file x=1 y=1 z=1 | arg', 'getopt: listed letters take values, others are switches');
}
done_testing();
