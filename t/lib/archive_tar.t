# requires: modules io
# Archive::Tar: archives made by python3's tarfile (ustar, GNU long
# names, pax names; gzip) read back, entries looked at and changed,
# archives written (long names by prefix and by a GNU entry) and read
# again, extraction with modes, links and times, names that would climb
# out refused, and the errors.
require "./t/lib/test.tqk";
use Archive::Tar;
use File::Temp qw(tempdir);
use Cwd qw(getcwd);

sub unhex { pack 'H*', $_[0] }
# python3 tarfile, mtime 1700000000, gzip: pkg/, pkg/README, pkg/bin/run (0755), pkg/link -> README
my $ustar = unhex('1f8b0800000000000203edd6bd0e82301885e1ce5c458d17405b5b3a9bc8e8e21df843d4a04840eedfcaa6469d8a09becfd2869074389cf2d5e53e1591a9c03bd7afc1f3daefb575c67aaf6cffdc6b63857462005d7b5d37e1c8eecb7b7b314a75c87f95cf17cb3c6efe99b5eff3d72ff97b3f1352917f744db1dec9739108fca57bff37c72a6dbaea77f7bf993df65f2b6b34fd1fc274d2c7df1e92627bb8c8f0197015fc5bff4fc7aa8c3dff7dfcff3fcf7f5a65ce0869620f26f41f000000000000000000c088dc00c124bf0400280000');
# GNU format: deep/nnn...(120).txt; pax format: p/yyy...(150)/zzz...(120)
my $gnu = unhex('1f8b0800000000000203edd4410ac2400c85e1ac3dc59ca04da75367eb01e612058722ea283a058f5f4bc15d7165c5fa7f9b84905d7829caa2dc854beac2211de533743257d5aa7df5d3dc7be7c50459407fcfedcd18f953fb18af65fa92223fb260edf71f43bd756e36ff5a59a95c639df7eac6795d3775234697cc7fff66af5be7fd4fcfd76f527b8e1bb2000000000000000000000000f08b065df2605a00280000');
my $pax = unhex('1f8b0800000000000203edd3bd0ac2301486e133f72a72054dd2a4ad8be0e8e82d040cba28a5b650bd7aad825b7132fef47d961c0e81337c7cb9cef56a1386750cdbd8ca5b9887a9d778e79ef37d6f4d614b518324d09fbad0dececb3c150ba79ad0ed978d3e7f257df9906c16f9a7887d2c75e5fd64ff8db5627d59f8ba367edcbbb2b6952893b2fffd8b7fbb3fcd3f0cea180e3113000000000000000000000000fca22b288d240500280000');

my $dir = tempdir(CLEANUP => 1);
sub put { my ($name, $data) = @_; open(my $fh, '>', "$dir/$name") or die; binmode $fh; print $fh $data; close $fh; "$dir/$name" }
my $start = getcwd();

my $tar = Archive::Tar->new(put('py.tgz', $ustar));
ok($tar ? 1 : 0, 'a gzip archive from python3 reads');
is(join(',', $tar->list_files), 'pkg/,pkg/README,pkg/bin/run,pkg/link', 'its names, in order');
is($tar->get_content('pkg/README'), "read me\n", 'get_content');
my ($run, $link) = $tar->get_files('pkg/bin/run', 'pkg/link');
is(join(' ', $run->is_file, sprintf('%o', $run->mode), $run->mtime, $run->uname, $run->gname, $run->size),
   '1 755 1700000000 u g 19', 'the fields of an entry');
is(join(' ', $link->is_symlink, $link->linkname), '1 README', 'a symbolic link');
is(join('|', map { "$_->{name}:$_->{size}" } $tar->list_files([qw(name size)])), 'pkg/:0|pkg/README:8|pkg/bin/run:19|pkg/link:0',
   'list_files with properties');
my ($long) = Archive::Tar->new(put('gnu.tgz', $gnu))->list_files;
is($long, 'deep/' . ('n' x 120) . '.txt', 'a GNU long name');
my $p = Archive::Tar->new(put('pax.tgz', $pax));
my ($pname) = $p->list_files;
is($pname . ' ' . $p->get_content($pname), 'p/' . ('y' x 150) . '/' . ('z' x 120) . " pax name\n", 'a pax name');

# changes, written and read again
$tar->replace_content('pkg/README', "changed\n");
$tar->rename('pkg/bin/run', 'pkg/bin/start');
$tar->remove('pkg/link');
$tar->add_data('pkg/' . ('q' x 130) . '.txt', "by prefix\n", { mtime => 1, mode => 0600 });
$tar->add_data('pkg/' . ('r' x 160), "by long name\n");
for my $c (['plain.tar', 0], ['packed.tgz', COMPRESS_GZIP]) {
    my ($name, $how) = @$c;
    ok($tar->write("$dir/$name", $how) ? 1 : 0, "write $name");
    my $again = Archive::Tar->new("$dir/$name");
    is(join(',', map { length > 20 ? length : $_ } $again->list_files), 'pkg/,pkg/README,pkg/bin/start,138,164', 'the names read back');
    is($again->get_content('pkg/README') . $again->get_content('pkg/' . ('r' x 160)), "changed\nby long name\n", 'and the contents');
}
is(-s "$dir/plain.tar", 10240, 'a plain archive is padded to a whole record');
my $bytes = $tar->write;
is(length($bytes) % 10240, 0, 'write without a file gives the bytes');

# extraction
chdir $dir or die;
ok(Archive::Tar->new("$dir/py.tgz")->extract ? 1 : 0, 'extract everything');
ok(-d 'pkg/bin' && -x 'pkg/bin/run' && readlink('pkg/link') eq 'README' && (stat 'pkg/README')[9] == 1700000000 ? 1 : 0,
   'folders, modes, links and times');
open(my $rd, '<', 'pkg/README') or die;
is(scalar(<$rd>), "read me\n", 'the contents');
close $rd;
my $evil = Archive::Tar->new;
$evil->add_data('../escaped', "no\n");
$evil->add_data('/tmp/absolute-from-archive', "no\n");
{
    local $Archive::Tar::WARN = 0;
    ok(!$evil->extract('../escaped') && !-e "$dir/../escaped" && $evil->error =~ /^Refusing to extract '\.\.\/escaped'/ ? 1 : 0,
       'a name with .. is refused');
    ok(!$evil->extract('/tmp/absolute-from-archive') ? 1 : 0, 'an absolute name is refused');
    # Entries that write through a link an earlier entry made: the file
    # outside keeps its contents, whatever the order of refusal.
    mkdir "$dir/outside" or die;
    for my $c (
        [[['ln1', '', { type => '2', linkname => '../outside' }], ['ln1/planted', "no\n"]],
         "Refusing to extract 'ln1/planted': it goes through the symbolic link 'ln1'", 'a file under a symbolic link to a folder outside'],
        [[['ln2', '', { type => '2', linkname => '../outside/victim' }], ['ln2', "no\n"]],
         '', 'a file over a symbolic link replaces the link'],
        [[['ln3', '', { type => '1', linkname => '../outside/victim' }], ['ln3', "no\n"]],
         "Refusing to extract 'ln3': its link '../outside/victim' leaves the current folder", 'a hard link to a file outside'],
        [[['ln4', '', { type => '2', linkname => '../outside' }], ['ln4/', '', { type => '5', mode => 0700 }]],
         '', 'a folder over a symbolic link replaces the link'],
    ) {
        my ($entries, $err, $what) = @$c;
        open(my $v, '>', "$dir/outside/victim") or die;
        print $v "kept\n";
        close $v;
        chmod 0755, "$dir/outside";
        my $t = Archive::Tar->new;
        $t->add_data(@$_) for @$entries;
        my $ok = $t->extract;
        my $name = $entries->[-1][0];
        my $victim = do { open(my $f, '<', "$dir/outside/victim") or die; local $/; <$f> };
        is(join('|', $ok ? 'done' : $t->error, $victim, -e "$dir/outside/planted" ? 'planted' : 'clean',
                (stat "$dir/outside")[2] & 07777, -l $name ? 'link' : -e $name ? 'made' : 'none'),
           join('|', $err || 'done', "kept\n", 'clean', 0755, $err ? 'none' : 'made'), $what);
        unlink $name, "$name/planted";
        rmdir $name;
        unlink $_->[0] for @$entries;
    }
    ok(!Archive::Tar->new("$dir/missing.tar") && Archive::Tar->error =~ /^Could not open '.*missing\.tar'/ ? 1 : 0, 'a missing archive');
    ok(!Archive::Tar->new(put('junk.tar', 'x' x 1024)) && Archive::Tar->error =~ /^Invalid header block at offset 0/ ? 1 : 0,
       'a damaged header');
    ok(!defined $tar->get_content('nothing') ? 1 : 0, 'get_content of a name not there');
}
chdir $start;

# Headers whose numbers are not octal digits (checksums right): refused,
# not read with a size of -1 that took the rest of the archive as data.
for my $c (['a size', '1f8b08000000000002ffedcecb09c3301004d02dc52528662dd5e38b0bf007527e846e29c081e0f70e33b0979d2dee57ba9a39bafbee9173bc7299b3b592e3524b6d31951f6c8beb38d7bdbf8c677a07000000000000000000ffe8032bff565f00280000'],
           ['a mode', '1f8b08000000000002ffedce3b0e40501404d05b5b85253c3cac4763013e89e5133a3d8938a799649a99319e97ba2d9f79b9e7a18e2ab775eefb94cfbe4b4d13657ae15bacf3324cc764fcd356040000000000000000001fb4031851522c00280000']) {
    my ($what, $hex) = @$c;
    ok(!Archive::Tar->new(put('bad.tgz', unhex($hex))) && Archive::Tar->error =~ /^Invalid header block at offset 0/ ? 1 : 0,
       "a header with $what that is not a number");
}
# pax names holding a NUL byte (a file and a link: "keep\0cut", "tgt\0x")
# end there, as any header name does: written again, they read back the same.
{
    my $nul = Archive::Tar->new(put('nul.tgz', unhex('1f8b08000000000002ffedd6b10e82301485e1ce3e058f506a4b5ddc1d7d85461a24102458121edf861107261a63ff6fb949973b9d9e7b77cbcdbbda4fe23832aab45e67b49d52aa5294da286dadd4ebbbadac16c5221298dfc14d71a5c853698bd185e7b5f37e148f399c0472d236c36bf2f5a13b76f32fcd36ff6713f32fc9ffe16a171c99cfd7fd27fa5f7df7bfa1ff93f4ffa5e8dba15b6f80d004b1f01964a54fb063bfffe536ff46c5fcab14c749e6f9070000000000000000c07ff900fc450fc500280000')));
    my $names = sub { join '|', map { join ',', $_->full_path, $_->type, $_->linkname, $_->get_content } $_[0]->get_files };
    is($names->($nul), "keep,0,,data\n|l,2,tgt,", 'pax names end at a NUL byte');
    my $again = Archive::Tar->new;
    open(my $fh, '<', \$nul->write) or die;
    $again->read($fh);
    is($names->($again), $names->($nul), 'and read back the same when written again');
}
ok(Archive::Tar->create_archive("$dir/made.tar", 0, "$dir/py.tgz") && (Archive::Tar->list_archive("$dir/made.tar"))[0] =~ /py\.tgz\z/ ? 1 : 0,
   'create_archive and list_archive');
done_testing();
