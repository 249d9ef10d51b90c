# requires: modules io programs
# File::Temp: files made exclusively with mode 0600 from templates, in
# the temporary folder or a given one, folders with mode 0700 removed with
# their contents at exit, the handle objects and their clean-up.
require "./t/lib/test.tqk";
use File::Temp qw(tempfile tempdir);

my ($fh, $name) = tempfile();
ok(-f $name && ((stat $name)[2] & 07777) == 0600 && index($name, File::Spec->tmpdir . '/') == 0 ? 1 : 0,
   'tempfile: a file of mode 0600 in the temporary folder');
print $fh "abc";
close $fh;
is(-s $name, 3, 'the handle writes to it');
unlink $name;
my $dir = tempdir(CLEANUP => 1);
ok(-d $dir && ((stat $dir)[2] & 07777) == 0700 ? 1 : 0, 'tempdir: a folder of mode 0700');
my ($f2, $n2) = tempfile('partXXXXXX', DIR => $dir, SUFFIX => '.dat');
like_name($n2, qr{^\Q$dir\E/part[A-Za-z0-9_]{6}\.dat\z}, 'a template with DIR and SUFFIX');
my %seen;
$seen{ (tempfile('tXXXX', DIR => $dir))[1] }++ for 1 .. 50;
is(scalar(keys %seen), 50, 'fifty names from one template are all different');
ok(!eval { tempfile('tooshortXXX'); 1 } && $@ =~ /^The template must end with at least 4 'X' characters/ ? 1 : 0,
   'a template with fewer than four X dies');
ok(!eval { tempfile('aXXXX', DIR => "$dir/missing"); 1 } && $@ =~ /Could not create temp file/ ? 1 : 0,
   'a folder that does not exist dies');

my $tmp = File::Temp->new(SUFFIX => '.log');
print $tmp "line\n";
$tmp->flush;
my $tname = "$tmp";
ok($tname eq $tmp->filename && -s $tname == 5 ? 1 : 0, 'an object is a handle whose string is its name');
undef $tmp;
ok(!-e $tname, 'and the file goes with the object');
my $keep = File::Temp->new(UNLINK => 0, DIR => $dir);
my $kname = $keep->filename;
undef $keep;
ok(-e $kname, 'UNLINK => 0 keeps it');
my $nd = File::Temp->newdir;
my $dname = "$nd";
mkdir "$dname/inner";
open(my $x, '>', "$dname/inner/f") or die;
close $x;
symlink('/', "$dname/link");
undef $nd;
ok(!-e $dname && -d '/' ? 1 : 0, 'newdir goes with its contents; a symbolic link in it is not followed');

# at exit: the CLEANUP folder and the UNLINK file
my $out = `$^X -e 'use File::Temp qw(tempdir tempfile); my \$d = tempdir(CLEANUP => 1); open my \$f, ">", "\$d/x"; my (\$h, \$n) = tempfile(UNLINK => 1); print "\$d \$n"; exit 3'`;
my $status = $? >> 8;
my @made = split ' ', $out;
ok(@made == 2 && !-e $made[0] && !-e $made[1] && $status == 3 ? 1 : 0, 'removed at exit, and the exit status is kept');
# A child made by fork that exits leaves its parent's to the parent.
$out = `$^X -e 'use File::Temp qw(tempdir tempfile); my \$d = tempdir(CLEANUP => 1); my (\$h, \$n) = tempfile(UNLINK => 1); my \$pid = fork; exit 0 unless \$pid; waitpid(\$pid, 0); print -d \$d && -e \$n ? "kept" : "gone"'`;
is($out, 'kept', 'a forked child exiting removes nothing of its parent\'s');
sub like_name { my ($got, $re, $n) = @_; ok($got =~ $re ? 1 : 0, $n) or diag("got: $got") }
done_testing();
