# requires: modules io
# File::Find: the names, folders and current folder wanted sees, going
# down first or by depth, prune, pre- and postprocess, no_chdir, links
# followed or not (loops, links to nothing), deep trees and the errors.
require "./t/lib/test.tqk";
use File::Find;
use File::Temp qw(tempdir);
use Cwd qw(getcwd);

my $root = tempdir(CLEANUP => 1);
chdir $root or die "chdir: $!";
for my $d (qw(top top/a top/a/deep top/b top/skip)) { mkdir $d or die "mkdir $d: $!" }
for my $f (qw(top/f1 top/a/f2 top/a/deep/f3 top/b/f4 top/skip/hidden)) {
    open(my $fh, '>', $f) or die "$f: $!";
    print $fh "x";
    close $fh;
}
my $start = getcwd();

# Each call as "name|dir|$_|whether $_ names an existing entry from the
# current folder".
my @calls;
sub record { push @calls, join('|', $File::Find::name, $File::Find::dir, $_, (-e $_ || -l $_) ? 'here' : 'elsewhere') }

find(\&record, 'top');
is(join("\n", sort @calls), join("\n",
    'top/a/deep/f3|top/a/deep|f3|here', 'top/a/deep|top/a|deep|here', 'top/a/f2|top/a|f2|here',
    'top/a|top|a|here', 'top/b/f4|top/b|f4|here', 'top/b|top|b|here', 'top/f1|top|f1|here',
    'top/skip/hidden|top/skip|hidden|here', 'top/skip|top|skip|here', 'top|top|.|here'),
   'find: name, dir and $_ of every entry, run in the folder holding it');
is(getcwd(), $start, 'the current folder is given back');
my %pos;
@pos{map { (split /\|/)[0] } @calls} = 0 .. $#calls;
ok($pos{'top'} < $pos{'top/a'} && $pos{'top/a'} < $pos{'top/a/deep'} && $pos{'top/a/deep'} < $pos{'top/a/deep/f3'} ? 1 : 0,
   'find visits a folder before what it holds');

@calls = ();
finddepth(\&record, 'top');
%pos = ();
@pos{map { (split /\|/)[0] } @calls} = 0 .. $#calls;
ok($pos{'top/a/deep/f3'} < $pos{'top/a/deep'} && $pos{'top/a/deep'} < $pos{'top/a'} && $pos{'top/b/f4'} < $pos{'top/b'}
   && $pos{'top'} == $#calls && $calls[-1] eq 'top|top|.|here' ? 1 : 0, 'finddepth visits a folder after what it holds');
@calls = ();
find({ wanted => \&record, bydepth => 1 }, 'top/');
is($calls[-1], 'top|top|.|here', 'bydepth as an option; a trailing slash is dropped from the top name');

# prune, preprocess and postprocess.
my @names;
find(sub { push @names, $File::Find::name; $File::Find::prune = 1 if $_ eq 'skip' }, 'top');
is(join(' ', sort @names), 'top top/a top/a/deep top/a/deep/f3 top/a/f2 top/b top/b/f4 top/f1 top/skip',
   'prune keeps the walk out of a folder but reports the folder');
my (@pre, @post);
@names = ();
find({ wanted => sub { push @names, $_ },
       preprocess => sub { push @pre, "$File::Find::dir:" . join(',', sort @_); return grep { $_ ne 'b' } sort @_ },
       postprocess => sub { push @post, $File::Find::dir } }, 'top');
is(join(' ', @pre), 'top:a,b,f1,skip top/a:deep,f2 top/a/deep:f3 top/skip:hidden',
   'preprocess gets each folder\'s names without . and ..');
is(join(' ', @names), '. a deep f3 f2 f1 skip hidden', 'what preprocess returns is visited, in its order');
is(join(' ', @post), 'top/a/deep top/a top/skip top', 'postprocess runs as each folder is left');

# no_chdir
my @nc;
find({ no_chdir => 1, wanted => sub { push @nc, ($_ eq $File::Find::name && getcwd() eq $start ? 'ok' : "bad:$_") } }, 'top');
is(join('', sort(@nc)), 'ok' x 10, 'no_chdir: $_ is the whole name and the folder stays');
@calls = ();
find(\&record, 'top/a/f2', "$root/top/b");
is(join("\n", @calls), "top/a/f2|top/a|f2|here\n$root/top/b|$root/top/b|.|here\n$root/top/b/f4|$root/top/b|f4|here",
   'a top file is visited from its folder; an absolute top folder');

# links: not followed, followed, a loop, a link to nothing
symlink("$root/top/a", 'top/b/toa') or die "symlink: $!";
@names = ();
find(sub { push @names, $File::Find::name }, 'top/b');
is(join(' ', sort @names), 'top/b top/b/f4 top/b/toa', 'a link to a folder is not followed by default');
my %full;
find({ follow => 1, wanted => sub { $full{$File::Find::name} = $File::Find::fullname } }, 'top/b');
is(join(' ', sort keys %full), 'top/b top/b/f4 top/b/toa top/b/toa/deep top/b/toa/deep/f3 top/b/toa/f2',
   'follow walks through the link');
is($full{'top/b/toa/f2'}, "$root/top/a/f2", 'fullname is the resolved name');
symlink("$root/top", 'top/a/up') or die "symlink: $!";
ok(!eval { find({ follow => 1, wanted => sub {} }, 'top'); 1 } && $@ =~ /^top\/\S+ encountered a second time/ ? 1 : 0,
   'follow: a loop of links dies with the name met twice');
is(getcwd(), $start, 'dying part way leaves the current folder where it was');
my %count;
find({ follow_fast => 1, follow_skip => 2, wanted => sub { $count{$File::Find::fullname}++ } }, 'top');
is(join(',', scalar(keys %count), grep { $_ != 1 } values %count), '10', 'follow_skip 2: each file once despite the loop');
unlink 'top/a/up', 'top/b/toa';
symlink("$root/nothing", 'top/b/gone') or die;
my (@dang, @seen_gone);
find({ follow => 1, dangling_symlinks => sub { push @dang, "@_" },
       wanted => sub { push @seen_gone, defined $File::Find::fullname ? 'defined' : 'undef' if $_ eq 'gone' } }, 'top/b');
is("@dang|@seen_gone", 'gone top/b|undef', 'a link to nothing: the handler gets its name and folder; fullname is undef');
unlink 'top/b/gone';

# `_` holds the entry's lstat when wanted runs.
my @kinds;
find(sub { push @kinds, "$_:" . (-d _ ? 'd' : -f _ ? 'f' : '?') if /^(?:a|f1)$/ }, 'top');
is(join(' ', sort @kinds), 'a:d f1:f', 'the file tests can use _');

# a deep tree, both ways
my $depth = 600;
my $p = 'deep';
mkdir $p or die;
for (2 .. $depth) { $p .= '/d'; mkdir $p or die "mkdir at $_: $!" }
my ($n, $max) = (0, 0);
find(sub { $n++; $max = length $File::Find::name if length $File::Find::name > $max }, 'deep');
is("$n $max", "$depth " . length($p), "a tree $depth folders deep");
$n = 0;
finddepth({ no_chdir => 1, wanted => sub { $n++ } }, 'deep');
is($n, $depth, 'the same without changing folder, by depth');
{
    my @warned;
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    local $^W = 1;
    find(sub { }, 'deep');
    is(scalar(@warned), 0, 'and without warnings about deep recursion');
}

# a walk inside a walk
my @inner;
find(sub { if ($_ eq 'b') { find(sub { push @inner, $File::Find::name }, 'b/f4') } }, 'top');
is("@inner|" . getcwd(), "b/f4|$start", 'a walk started from wanted runs from the folder wanted is in');

# errors
ok(!eval { find({ no_chdir => 1 }, 'top'); 1 } && $@ =~ /^no &wanted subroutine given at / ? 1 : 0, 'no wanted dies');
my @warned;
{
    local $SIG{__WARN__} = sub { push @warned, $_[0] };
    @names = ();
    find(sub { push @names, $_ }, 'missing', 'top/f1');
}
is(join('|', @names), 'f1', 'a top name that does not exist is skipped');
ok(@warned == 1 && $warned[0] =~ /^Can't stat missing: No such file or directory/ ? 1 : 0, 'with a warning');

# A folder that wanted replaces by a link to elsewhere before it is
# entered is not walked (the link is not followed), in either mode.
mkdir 'outside' or die;
open(my $sfh, '>', 'outside/secret') or die;
close $sfh;
for my $o ({}, { no_chdir => 1 }) {
    mkdir 'swap' or die;
    mkdir 'swap/d' or die;
    my (@got, @w);
    local $SIG{__WARN__} = sub { push @w, $_[0] };
    find({ %$o, wanted => sub {
        push @got, $File::Find::name;
        if ($File::Find::name eq 'swap/d') { rename($_, "$_.old") && symlink('../outside', $_) or die "swap: $!" }
    } }, 'swap');
    my $mode = %$o ? 'no_chdir' : 'chdir';
    is(join(' ', sort @got) . '|' . join('', @w) . '|' . (getcwd() eq $start ? 'back' : getcwd()),
       "swap swap/d|swap/d changed during the walk: not entered\n|back", "$mode: a folder swapped for a link is not entered");
    unlink 'swap/d';
    rmdir 'swap/d.old';
    rmdir 'swap';
}
chdir '/';
done_testing();
