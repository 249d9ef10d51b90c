# requires: modules io programs
# Time::localtime and Time::gmtime (the fields, :FIELDS, ctime),
# DirHandle and IO::Dir (reading, rewinding, the tied hash), IO::Pipe (to
# and from a command, between the two sides of a fork, the status at
# close) and Search::Dict (the line found by the binary search, folded
# and numeric orders).
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);

use Time::gmtime;
my $g = gmtime(951782400 + 3723);    # 2000-02-29 01:02:03, a Tuesday
is(join(' ', map { $g->$_ } qw(year mon mday hour min sec wday yday isdst)), '100 1 29 1 2 3 2 59 0',
   'gmtime: every field by name');
is(gmctime(0), 'Thu Jan  1 00:00:00 1970', 'gmctime is the text of the built-in gmtime');
{
    package WithFields;
    use Time::localtime qw(:FIELDS);
    my $t = localtime(86400 * 3);
    main::is(join(' ', $tm_year, $tm_yday, ref $t, $t->mday), join(' ', (CORE::localtime(86400 * 3))[5, 7], 'Time::localtime', (CORE::localtime(86400 * 3))[3]),
             'localtime with :FIELDS sets the variables');
    main::is(ctime(5), scalar(CORE::localtime(5)), 'ctime');
}

my $dir = tempdir(CLEANUP => 1);
for my $n (qw(a b c)) { open(my $fh, '>', "$dir/$n") or die; print $fh $n x 3; close $fh }
use DirHandle;
my $d = DirHandle->new($dir);
my @names = sort grep { !/^\./ } $d->read;
$d->rewind;
my $first = $d->read;
is(join(',', @names) . ' ' . (defined $first ? 'again' : 'none'), 'a,b,c again', 'DirHandle: read and rewind');
ok($d->close && !defined(DirHandle->new("$dir/missing")) ? 1 : 0, 'close; a missing folder gives undef');
use IO::Dir qw(DIR_UNLINK);
my $io = IO::Dir->new($dir);
my $pos = $io->tell;
my @all = sort grep { !/^\./ } map { $io->read } 1 .. 5;
$io->seek($pos);
is(join(',', @all) . ' ' . (defined $io->read ? 'back' : 'lost'), 'a,b,c back', 'IO::Dir: read, tell and seek');
tie my %h, 'IO::Dir', $dir, DIR_UNLINK;
is(join(',', sort grep { !/^\./ } keys %h) . ' ' . $h{b}->size, 'a,b,c 3', 'the tied hash: names, and stat objects');
$h{new} = 1000;
is((stat "$dir/new")[9], 1000, 'storing a time makes the file and sets its times');
delete $h{a};
ok(!-e "$dir/a" ? 1 : 0, 'delete removes the file with DIR_UNLINK');
untie %h;

use IO::Pipe;
my $p = IO::Pipe->new;
$p->reader($^X, '-e', 'print "from the command\n"; exit 2');
is(scalar(<$p>), "from the command\n", 'IO::Pipe: reading a command\'s output');
$p->close;
is($? >> 8, 2, 'close waits for it and gives its status');
my $w = IO::Pipe->new;
$w->writer($^X, '-e', "open(my \$o, '>', '$dir/out') or die; print \$o uc <STDIN>");
print $w "to the command\n";
$w->close;
open(my $o, '<', "$dir/out") or die;
is(scalar(<$o>), "TO THE COMMAND\n", 'writing to a command\'s input');
close $o;
my $f = IO::Pipe->new;
my $pid = fork;
if (!$pid) {
    $f->writer;
    print $f "from the child\n";
    exit 0;
}
$f->reader;
is(scalar(<$f>), "from the child\n", 'between the two sides of a fork');
waitpid($pid, 0);

use Search::Dict;
# Lines "w00000", "w00003", ... (7 bytes each) across several blocks.
my $words = "$dir/words";
open(my $wf, '>', $words) or die;
printf $wf "w%05d\n", 3 * $_ for 0 .. 2999;
close $wf;
open(my $wh, '<', $words) or die;
my @keys = (['w00000', 0], ['w00001', 7], ['w04500', 7 * 1500], ['w04501', 7 * 1501], ['w08997', 7 * 2999],
            ['w09999', 7 * 3000], ['a', 0], ['w02048', 7 * 683]);
for my $k (@keys) {
    my ($key, $at) = @$k;
    my $got = look($wh, $key);
    my $line = <$wh>;
    my $want = $at < 7 * 3000 ? sprintf("w%05d\n", 3 * ($at / 7)) : undef;
    is(join(' ', $got, defined $line ? $line : 'eof'), join(' ', $at, defined $want ? $want : 'eof'), "look '$key'");
}
open(my $ff, '>', "$dir/folded") or die;
print $ff "Apple\nbanana\nCherry\n";
close $ff;
open(my $fh2, '<', "$dir/folded") or die;
is(look($fh2, 'CH', 0, 1), 13, 'look with case folded');
open(my $nf, '>', "$dir/numbers") or die;
print $nf "1\n2\n10\n20\n";
close $nf;
open(my $nh, '<', "$dir/numbers") or die;
is(look($nh, 5, { comp => sub { $_[0] <=> $_[1] } }) . ' ' . <$nh>, "4 10\n", 'look with a comparison of its own');
done_testing();
