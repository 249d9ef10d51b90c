# requires: modules
# Getopt::Long: every kind of specification, destinations of each kind,
# the hash form, abbreviations, negation, mixed arguments, "--", "<>",
# errors, and bundling.
require "./t/lib/test.tqk";
use Getopt::Long qw(GetOptionsFromArray Configure);

sub show {
    my ($v) = @_;
    return 'u' unless defined $v;
    return '[' . join(',', @$v) . ']' if ref $v eq 'ARRAY';
    return '{' . join(',', map { "$_=$v->{$_}" } sort keys %$v) . '}' if ref $v eq 'HASH';
    return $v;
}
# Runs GetOptions on the arguments into a hash; the result, the hash, what
# is left and the warnings.
sub run {
    my ($args, @specs) = @_;
    my @argv = @$args;
    my %h;
    my @w;
    local $SIG{__WARN__} = sub { my $m = shift; chomp $m; push @w, $m };
    my $ok = GetOptionsFromArray(\@argv, \%h, @specs);
    return join(' ', ($ok ? 'ok' : 'fail'), map({ "$_=" . show($h{$_}) } sort keys %h), '|', @argv, (@w ? ('|', join(' | ', @w)) : ()));
}
my @cases = (
    [[qw(--flag)], ['flag'], 'ok flag=1 |'],
    [[qw(--name=x --count 3 a)], ['name=s', 'count=i'], 'ok count=3 name=x | a'],
    [[qw(-v -v --verbose)], ['verbose|v+'], 'ok verbose=3 |'],
    [[qw(--nodebug --no-quiet --quiet)], ['debug!', 'quiet!'], 'ok debug=0 quiet=1 |'],
    [[qw(--lib a --lib=b)], ['lib=s@'], 'ok lib=[a,b] |'],
    [[qw(--def k=v --def flag)], ['def=s%'], 'fail def={k=v} | | Option def, key "flag", requires a value'],
    [[qw(--def k=v --def flag --n a=5 --n b=x)], ['def:s%', 'n=i%'], 'fail def={flag=,k=v} n={a=5} | | Value "x" invalid for option n (number expected)'],
    [[qw(--level x --size)], ['level:i', 'size:5'], 'ok level=0 size=5 | x'],
    [[qw(--opt --next)], ['opt:s', 'next'], 'ok next=1 opt= |'],
    [[qw(--num -3 --real 2.5e3)], ['num=i', 'real=f'], 'ok num=-3 real=2.5e3 |'],
    [[qw(--verb --out f)], ['verbose', 'output=s'], 'ok output=f verbose=1 |'],
    [[qw(--VERBOSE)], ['verbose'], 'ok verbose=1 |'],
    [[qw(a --x b -- --y c)], ['x', 'y'], 'ok x=1 | a b --y c'],
    [[qw(--bogus --v)], ['verbose', 'version'], 'fail | | Unknown option: bogus | Option v is ambiguous (verbose, version)'],
    [[qw(--count abc --name)], ['count=i', 'name=s'], 'fail | | Value "abc" invalid for option count (number expected) | Option name requires an argument'],
    [[qw(--flag=1)], ['flag'], 'fail | | Option flag does not take an argument'],
    [[qw(--name -x)], ['name=s'], 'ok name=-x |'],
    [[qw(- -5)], ['x'], 'ok | - -5'],
    # extended integers, and a count that may be given a value
    [[qw(--mask 0x1F --perm 0755 --bits=0b101 --dec -12 --zero 0)], ['mask=o', 'perm=o', 'bits=o', 'dec=o', 'zero=o'],
     'ok bits=5 dec=-12 mask=31 perm=493 zero=0 |'],
    [[qw(--at 0x10 --opt --list 010 --list=3 --h a=0b11)], ['at:o', 'opt:o', 'list=o@', 'h=o%'], 'ok at=16 h={a=3} list=[8,3] opt=0 |'],
    [[qw(--mask 0x1G --perm 089)], ['mask=o', 'perm=o'],
     'fail | | Value "0x1G" invalid for option mask (extended number expected) | Value "089" invalid for option perm (extended number expected)'],
    [[qw(--v --v -v 7 --q x)], ['v:+', 'q:+'], 'ok q=1 v=7 | x'],
    [[qw(--v 2 --v)], ['v:+'], 'ok v=3 |'],
);
for my $c (@cases) {
    is(run($c->[0], @{ $c->[1] }), $c->[2], "@{ $c->[0] } with @{ $c->[1] }");
}

# destinations of their own
{
    my @argv = qw(--size 4 --tag a --tag b --set k=v --cb 7 plain --inc --inc);
    my ($size, @tags, %set, @calls, $inc, @plain);
    GetOptionsFromArray(\@argv, 'size=i' => \$size, 'tag=s' => \@tags, 'set=s' => \%set,
        'cb=i' => sub { push @calls, "@_" }, 'inc+' => \$inc, '<>' => sub { push @plain, @_ });
    is(join(' ', $size, show(\@tags), show(\%set), show(\@calls), $inc, show(\@plain), scalar @argv), '4 [a,b] {k=v} [cb 7] 2 [plain] 0',
       'scalar, array, hash and code destinations, "<>"');
}
{
    # a list or pair option into a scalar: the scalar gets a reference to the values
    my @argv = qw(--tag a --tag b --set k=v --set j=w --one x);
    my ($tags, $set, $one);
    my $kept = [ 'old' ];
    GetOptionsFromArray(\@argv, 'tag=s@' => \$tags, 'set=s%' => \$set, 'one=s@' => \$kept);
    is(join(' ', show($tags), show($set), show($kept)), '[a,b] {j=w,k=v} [old,x]', 'list and pair options into scalars');
}
{
    local @ARGV = qw(--alpha=1 rest);
    our $opt_alpha;
    ok(Getopt::Long::GetOptions('alpha=i') && $opt_alpha == 1 && "@ARGV" eq 'rest' ? 1 : 0, 'without destinations: $opt_NAME of the caller');
}
{
    my $old = Configure('bundling');
    my @argv = qw(-vvx -ofile -n 3 --long);
    my ($v, $x, $o, $n, $long) = (0);
    GetOptionsFromArray(\@argv, 'v+' => \$v, 'x' => \$x, 'o=s' => \$o, 'n=i' => \$n, 'long' => \$long);
    is("$v $x $o $n $long", '2 1 file 3 1', 'bundling: letters together and values joined');
    Configure('no_bundling', 'require_order');
    @argv = qw(--a plain --b);
    my ($a1, $b1);
    GetOptionsFromArray(\@argv, 'a' => \$a1, 'b' => \$b1);
    is(join(' ', $a1, defined $b1 ? 1 : 0, @argv), '1 0 plain --b', 'require_order stops at the first other argument');
    Configure('default');
}
ok(!eval { GetOptionsFromArray([], 'bad spec=') ; 1 } && $@ =~ /^Error in option spec/ ? 1 : 0, 'a bad specification dies');
done_testing();
