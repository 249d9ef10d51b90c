# requires: modules io programs
# File::Copy: names, folders and handles as either side, a file onto
# itself, failures with $!, move within and across file systems; FindBin
# for a program run by name, through a symbolic link, and for -e.
require "./t/lib/test.tqk";
use File::Copy qw(copy move cp);
use Errno qw(ENOENT);

my $dir = "t/lib/tmp-file-copy-$$";
mkdir $dir or die;
mkdir "$dir/sub" or die;
open(my $f, '>', "$dir/a") or die;
binmode $f;
print $f map { chr } 0 .. 255 for 1 .. 5000;
close $f;
chmod 0640, "$dir/a";
ok(copy("$dir/a", "$dir/b") && -s "$dir/b" == 1280000 && ((stat "$dir/b")[2] & 0777) == (0640 & ~umask) ? 1 : 0, 'copy: every byte, and the mode');
ok(cp("$dir/a", "$dir/sub") && -s "$dir/sub/a" == 1280000 ? 1 : 0, 'into a folder under the same name');
my @w;
{
    local $SIG{__WARN__} = sub { push @w, @_ };
    ok(!copy("$dir/a", "$dir/a"), 'a file onto itself is refused');
}
ok(@w && $w[0] =~ /are identical \(not copied\)/ ? 1 : 0, 'with a warning');
ok(!copy("$dir/none", "$dir/c") && $! == ENOENT ? 1 : 0, 'a missing source fails with $!');
open(my $in, '<', "$dir/a") or die;
my $mem = '';
open(my $out, '>', \$mem) or die;
ok(copy($in, $out) && length($mem) == 1280000 ? 1 : 0, 'handle to handle');
close $in;
ok(move("$dir/b", "$dir/sub/moved") && !-e "$dir/b" && -s "$dir/sub/moved" == 1280000 ? 1 : 0, 'move renames');
my $elsewhere = -d '/dev/shm' && (stat '/dev/shm')[0] != (stat $dir)[0] ? "/dev/shm/tq-move-$$" : undef;
SKIP: {
    if ($elsewhere) {
        ok(move("$dir/sub/moved", $elsewhere) && -s $elsewhere == 1280000 && !-e "$dir/sub/moved" ? 1 : 0, 'move across file systems copies and removes');
        unlink $elsewhere;
    } else {
        ok(1, 'no second file system to move to');
    }
}

# FindBin in a child program
open($f, '>', "$dir/prog.t") or die;
print $f 'use FindBin qw($Bin $Script $RealBin $RealScript); print "$Bin|$Script|$RealBin|$RealScript";';
close $f;
symlink("../prog.t", "$dir/sub/link.t") or die;
require Cwd;
my $abs = Cwd::abs_path($dir);
is(`$^X $dir/prog.t`, "$abs|prog.t|$abs|prog.t", 'FindBin for a program run by name');
is(`$^X $dir/sub/link.t`, "$abs/sub|link.t|$abs|prog.t", 'and through a symbolic link');
is(`$^X -MFindBin -e 'print "\$FindBin::Bin|\$FindBin::Script"'`, Cwd::getcwd() . '|-e', 'and for -e');
system('rm', '-rf', $dir);
done_testing();
