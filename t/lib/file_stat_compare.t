# requires: modules io
# File::stat (objects from stat and lstat of names and handles, failure,
# :FIELDS, stat_cando) and File::Compare (equal, different, sizes alike,
# handles, errors, compare_text with and without a function).
require "./t/lib/test.tqk";
use File::Temp qw(tempdir);
use File::stat qw(:FIELDS stat_cando);
use File::Compare qw(compare compare_text);

my $dir = tempdir(CLEANUP => 1);
sub put { my ($name, $text) = @_; open(my $fh, '>', "$dir/$name") or die; print $fh $text; close $fh; "$dir/$name" }
my $a = put('a', "line one\nline two\n");
my @core = CORE::stat($a);
my $st = stat($a);
is(join(' ', map { $st->$_ } @File::stat::fields), join(' ', @core), 'stat: every field by name');
is("$st_size $st_ino", "$core[7] $core[1]", ':FIELDS sets the variables');
symlink($a, "$dir/link") or die;
ok(lstat("$dir/link")->ino != $st->ino && stat("$dir/link")->ino == $st->ino ? 1 : 0, 'lstat of a link, stat of what it names');
open(my $fh, '<', $a) or die;
is(stat($fh)->ino, $st->ino, 'stat of a handle');
is(stat(STDIN)->ino, (CORE::stat(STDIN))[1], 'stat of a bare handle name');
$_ = $a;
is(stat->size, 18, 'stat of $_');
my $none = stat("$dir/missing");
my @none = stat("$dir/missing");
ok(!defined $none && !@none && $!{ENOENT} ? 1 : 0, 'a missing file: undef, an empty list, and $!');
chmod 0400, $a;
is(join('', stat_cando($st = stat($a), 0400, 1), ($> == 0 ? 0 : stat_cando($st, 0200, 1))), '10', 'stat_cando: readable, not writable');

my $b = put('b', "line one\nline two\n");
my $c = put('c', "line one\nline TWO\n");
my $d = put('d', "line one\n");
is(join(',', compare($a, $b), compare($a, $c), compare($a, $d), compare($a, "$dir/missing")), '0,1,1,-1',
   'compare: equal, different of one size, of two sizes, a missing file');
ok($!{ENOENT} ? 1 : 0, 'the error leaves $!');
open(my $ha, '<', $a) or die;
is(compare($ha, $b, 4), 0, 'a handle and a small buffer');
is(compare_text($a, $c) . compare_text($a, $c, sub { lc $_[0] ne lc $_[1] }) . compare_text($a, $d), '101',
   'compare_text, with a function of its own');
ok(!eval { compare($a); 1 } && $@ =~ /^Usage: compare\( file1, file2 \[, buffersize\]\) at / ? 1 : 0, 'compare wants two files');
done_testing();
