# requires: programs modules io loops filesys patterns sysdb
# File::Glob: wildcards, bracket sets, braces, tildes, the sort orders,
# the flags and GLOB_ERROR, and the glob operator going through csh_glob.
require "./t/lib/test.tqk";
use File::Glob qw(:bsd_glob);

my $top = `pwd`;
chomp $top;
my $d = "/tmp/tq_glob_$$";
sub touch { open(my $fh, ">", "$d/$_") or die "$d/$_: $!" for @_ }
mkdir $d or die "mkdir $d: $!";
mkdir "$d/$_" or die for qw(w s m m/dir q);
touch(map { "w/$_" } 'a.c', 'b.c', 'c.h', '.hid', 'ab', 'abc', ']', '-', 'x', '[ab');
touch(map { "s/$_" } qw(c D e x X));
touch('m/f', 'q/sp ace', "q/\xc3\xa9t");
symlink("dir", "$d/m/link") or die "symlink: $!";
chdir $d or die;

my $wide = "q/\x{e9}*";
utf8::upgrade($wide);
my $Q = GLOB_QUOTE;
my $B = GLOB_BRACE;
my @cases = (
    # pattern, flags, names joined with |
    ['w/*.c', 0, 'w/a.c|w/b.c', 'a star'],
    ['w/***.c', 0, 'w/a.c|w/b.c', 'a run of stars is one star'],
    ['w/?b', 0, 'w/ab', 'a question mark'],
    ['w/*', 0, 'w/-|w/[ab|w/]|w/a.c|w/ab|w/abc|w/b.c|w/c.h|w/x', 'a star skips dot names; byte order'],
    ['w/.*', 0, 'w/.|w/..|w/.hid', 'a leading dot matches dot names'],
    ['w/\.*', $Q, 'w/.|w/..|w/.hid', 'so does a protected dot'],
    ['w/[ab]*', 0, 'w/a.c|w/ab|w/abc|w/b.c', 'a set'],
    ['w/[!ab]*', 0, 'w/-|w/[ab|w/]|w/c.h|w/x', 'a negated set'],
    ['w/[]x]', 0, 'w/]|w/x', 'a ] first in a set is a member'],
    ['w/[!]x]', 0, 'w/-', 'also in a negated set'],
    ['w/[x-]', 0, 'w/-|w/x', 'a - last in a set is a member'],
    ['w/[a-c]?c', 0, 'w/a.c|w/abc|w/b.c', 'a range'],
    ['w/[a*', 0, 'w/[ab', 'a [ without ] is an ordinary character'],
    ['w/\[a*', $Q, 'w/[ab', 'a protected ['],
    ['w/A[A-B]*', GLOB_NOCASE, 'w/ab|w/abc', 'GLOB_NOCASE'],
    ['w/{b,a}.c', $B, 'w/b.c|w/a.c', 'alternatives keep their order'],
    ['w/{x,{a,b}.c}', $B, 'w/x|w/a.c|w/b.c', 'nested braces'],
    ['w/{[,x],a.c}', $B, 'w/x|w/a.c', 'a comma in a set does not split'],
    ['w/a{}b', $B, 'w/ab', 'an empty group is one empty alternative'],
    ['{}', $B | GLOB_NOCHECK, '{}', 'a lone {} is literal'],
    ['w/a{b', $B | GLOB_NOCHECK, 'w/a{b', 'an unbalanced brace is literal'],
    ['w/\{b,a}.c', $B | $Q | GLOB_NOCHECK, 'w/{b,a}.c', 'a protected brace opens no group'],
    ['w/{b,a}.c', 0, '', 'no brace groups without GLOB_BRACE'],
    ['w/*.none', 0, '', 'no match: nothing'],
    ['w/*.none', GLOB_NOCHECK, 'w/*.none', 'GLOB_NOCHECK returns the pattern'],
    ['w/\*.n\one', $Q | GLOB_NOCHECK, 'w/*.none', 'without its backslashes'],
    ['w/nothere', GLOB_NOMAGIC, 'w/nothere', 'GLOB_NOMAGIC: a plain name stands'],
    ['w/no*', GLOB_NOMAGIC, '', 'GLOB_NOMAGIC: a wildcard does not'],
    ['s/*', 0, 's/D|s/X|s/c|s/e|s/x', 'byte order'],
    ['s/*', GLOB_ALPHASORT, 's/c|s/D|s/e|s/X|s/x', 'GLOB_ALPHASORT'],
    ['s/?', GLOB_NOCASE, 's/c|s/D|s/e|s/X|s/x', 'GLOB_NOCASE sorts the same way'],
    ['m/*', GLOB_MARK, 'm/dir/|m/f|m/link/', 'GLOB_MARK marks directories and links to them'],
    ['m/dir/', GLOB_MARK, 'm/dir/', 'and never doubles a slash'],
    ['w/*.c', GLOB_ALTDIRFUNC, 'w/a.c|w/b.c', 'GLOB_ALTDIRFUNC is ignored'],
    ['~nosuchuser_tq/x', GLOB_TILDE | GLOB_NOCHECK, '~nosuchuser_tq/x', 'an unknown user keeps the ~'],
    [$wide, 0, "q/\xc3\xa9t", 'a character string is globbed as its bytes'],
);
plan(@cases + 27);

for my $c (@cases) {
    my ($pattern, $flags, $want, $name) = @$c;
    is(join('|', bsd_glob($pattern, $flags)), $want, "$name ($pattern)");
}

# GLOB_NOSORT: directory order.
opendir(my $dh, "s") or die;
my @order = map { "s/$_" } grep { !/^\./ } readdir $dh;
closedir $dh;
is(join('|', bsd_glob('s/*', GLOB_NOSORT)), join('|', @order), 'GLOB_NOSORT keeps directory order');

# Tildes.
{
    local $ENV{HOME} = "$d/w";
    is(join('|', bsd_glob('~/*.c', GLOB_TILDE)), "$d/w/a.c|$d/w/b.c", '~ is $HOME');
    is(join('|', bsd_glob('~', GLOB_TILDE)), "$d/w", 'a lone ~');
    is(join('|', bsd_glob('~/*.c', 0)), '', 'no ~ without GLOB_TILDE');
    delete $ENV{HOME};
    is(join('|', bsd_glob('~', GLOB_TILDE)), (getpwuid($<))[7], 'without HOME: the home of the real user');
}
is(join('|', bsd_glob('~root', GLOB_TILDE)), (getpwnam('root'))[7], '~user');

# Lengths and the empty pattern.
my @empty = bsd_glob('', GLOB_NOCHECK);
ok(@empty == 1 && $empty[0] eq '', 'an empty pattern with GLOB_NOCHECK is one empty name');
is(scalar(my @none = bsd_glob('', 0)), 0, 'an empty pattern matches nothing');
# (4096 is this system's path-length limit, terminator included)
my @long = bsd_glob('a' x 5000, GLOB_NOCHECK);
is(length($long[0]), 4095, 'a long pattern is cut to the path-length limit');

# GLOB_ERROR and GLOB_ERR: a directory that cannot be opened.
my @got = bsd_glob('{w/a*,w/a.c/*,w/x}', $B | GLOB_ERR);
is(join('|', @got) . ' ' . GLOB_ERROR, 'w/a.c|w/ab|w/abc|w/x -2', 'GLOB_ERR: the matches so far, GLOB_ABEND');
@got = bsd_glob('{w/a*,w/a.c/*,w/x}', $B);
is(join('|', @got) . ' ' . GLOB_ERROR, 'w/a.c|w/ab|w/abc|w/x 0', 'without GLOB_ERR the directory is passed over');
bsd_glob('w/a.c/*', GLOB_ERR);
my $was = GLOB_ERROR;
bsd_glob('w/*.none');
is("$was " . GLOB_ERROR, '-2 0', 'GLOB_ERROR is 0 again after a call that did not fail');

# GLOB_LIMIT: the result may not reach 1048320 bytes (vector slots and
# strings); the name that reaches it is the last one returned.
mkdir "$d/l" or die;
my $tail = 'n' x 245;
touch(map { sprintf("l/%04d%s", $_, $tail) } 1 .. 4100);
my @all = bsd_glob('l/*', 0);
my $all_code = GLOB_ERROR;
my @limited = bsd_glob('l/*', GLOB_LIMIT | GLOB_NOSORT);
my $bytes = (@limited + 1) * length(pack('p', undef)) + 252 * @limited;
is(scalar(@all) . " $all_code", '4100 0', 'without GLOB_LIMIT every name');
ok(@limited < 4100 && GLOB_ERROR == GLOB_NOSPACE && $bytes >= 1048320 && $bytes - 260 < 1048320,
    'GLOB_LIMIT stops at the bound with GLOB_NOSPACE');

# Brace groups multiply: a call stops after 2**17 expanded patterns with
# GLOB_NOSPACE (the names so far kept) instead of building 2**40 names;
# under GLOB_LIMIT the strings of every alternative count towards the
# bound, and the alternative that meets it ends the call.
my @many = bsd_glob('{a,b}' x 40);
is(scalar(@many) . ' ' . GLOB_ERROR . " $many[-1]", '131072 -1 ' . ('a' x 23) . ('b' x 17),
   'brace expansion is bounded');
my @long = bsd_glob(('x' x 900) . '{a,b}' x 20, GLOB_BRACE | GLOB_NOCHECK | GLOB_LIMIT);
ok(@long > 1000 && @long < 1200 && GLOB_ERROR == GLOB_NOSPACE ? 1 : 0, 'GLOB_LIMIT ends a brace expansion');

# The import tags that set the default flags.
File::Glob->import(':nocase');
my $nocase = join('|', bsd_glob('w/A.*'));
File::Glob->import(':case');
is($nocase . ' ' . join('|', bsd_glob('w/A.*')), 'w/a.c ', ':nocase and :case');

# The binding's own checks.
is(join('|', map { defined $_ ? $_ : 'undef' } File::Glob::constant('GLOB_NOSORT')), 'undef|32', 'constant: a known name');
is(scalar(File::Glob::constant('GLOB_NOPE')), 'GLOB_NOPE is not a valid File::Glob macro', 'constant: an unknown name');
eval { &File::Glob::doglob() };
ok($@ =~ /^Usage: File::Glob::doglob\(pattern, \.\.\.\)/, 'doglob needs a pattern');
is(GLOB_NOSPACE . ' ' . GLOB_ABEND . ' ' . GLOB_CSH, '-1 -2 11904', 'the constants');

# The glob operator: words, quotes, braces and tildes, scalar iteration.
is(join('|', glob('w/*.c  w/c.*')), 'w/a.c|w/b.c|w/c.h', 'glob: words at white space');
is(join('|', <w/{b,a}.c s/[cD]>), 'w/b.c|w/a.c|s/c|s/D', '<...>: braces, sorted without regard to case');
is(join('|', glob('q/"sp ace" q/sp\ a*')), 'q/sp ace|q/sp ace', 'glob: quotes and a backslash keep a space');
my @seen;
while (my $f = <w/*.c>) {
    push @seen, $f;
}
is(join('|', @seen), 'w/a.c|w/b.c', 'scalar context: one name per call, then the end');
my $first = glob('s/*');
is($first, 's/c', 'scalar context: the first name');
my @again = map { scalar glob('w/?b*') } 1 .. 3;
is(join('|', map { defined $_ ? $_ : 'undef' } @again), 'w/ab|w/abc|undef', 'each call site iterates');

chdir $top;
system('rm', '-rf', $d);
