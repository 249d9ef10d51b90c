# requires: modules io
# Tie::File: the records of a file read and changed through the array:
# stores in place and with a new length, growing and cutting, splice and
# its kin, a last line without a separator, another separator, autochomp
# off, deferred writes and discard, read-only files and the errors.
require "./t/lib/test.tqk";
use Tie::File;
use Fcntl qw(O_RDONLY);
use File::Temp qw(tempdir);

my $dir = tempdir(CLEANUP => 1);
my $file = "$dir/f";

sub put { my ($text) = @_; open(my $fh, '>', $file) or die; print $fh $text; close $fh }
sub content { open(my $fh, '<', $file) or die; local $/; my $c = <$fh>; close $fh; $c = '' unless defined $c; $c =~ s/\n/\\n/g; $c }

put("one\ntwo\nthree\n");
my $t = tie my @l, 'Tie::File', $file;
ok($t ? 1 : 0, 'tie gives the object');
is(scalar(@l) . " $l[0] $l[2] " . (defined $l[3] ? 'more' : 'end'), '3 one three end', 'the records, without separators');
$l[1] = 'TWO';
is(content(), 'one\nTWO\nthree\n', 'a store of the same length, at once');
$l[0] = 'first';
is(content(), 'first\nTWO\nthree\n', 'a store of another length, at once');
$l[5] = 'six';
is(content(), 'first\nTWO\nthree\n\n\nsix\n', 'a store past the end makes empty records between');
$#l = 1;
is(content(), 'first\nTWO\n', 'cutting the array cuts the file');
push @l, 'c', "d\n";
unshift @l, 'z';
is(content(), 'z\nfirst\nTWO\nc\nd\n', 'push and unshift; a separator given is not doubled');
my @gone = splice(@l, 1, 2, 'x');
is(join(',', @gone) . ' ' . content(), 'first,TWO z\nx\nc\nd\n', 'splice gives what it took');
is(pop(@l) . shift(@l) . ' ' . content(), 'dz x\nc\n', 'pop and shift');
s/^/>/ for @l;
is(join('', @l), '>x>c', 'an edit of every record reads back at once');
$t->flush;
is(content(), '>x\n>c\n', 'and is in the file after flush');
is($t->offset(1), 3, 'offset of a record');
$l[0] = '>xx';
$l[1] = '>cc';
is(content(), '>xx\n>c\n', 'a store above the last one is held back');
$l[0] = '>y';
is(content(), '>y\n>cc\n', 'one below it writes what was held, and itself');
@l = ();
is(content(), '', 'clearing empties the file');
undef $t;
untie @l;

put("a\nb");
tie @l, 'Tie::File', $file;
is(scalar(@l) . $l[1], '2b', 'a last record without a separator');
$l[0] = 'AA';
untie @l;
is(content(), 'AA\nb\n', 'gets one when the file is written again');
# Records added after a last one without a separator: the file must not
# get a hole (a NUL byte) where that separator was missing.
for my $c (
    [sub { push @l, 'c' },         'a\nb\nc\n',       'push'],
    [sub { $l[3] = 'd' },          'a\nb\n\nd\n',    'a store past the end'],
    [sub { $#l = 3 },              'a\nb\n\n\n',     'growing the array'],
    [sub { splice(@l, 2, 0, 'c') }, 'a\nb\nc\n',      'splice at the end'],
) {
    put("a\nb");
    tie @l, 'Tie::File', $file;
    $c->[0]->();
    untie @l;
    (my $got = content()) =~ s/\0/\\0/g;
    is($got, $c->[1], "$c->[2] after a last record without a separator");
}

put('x::y::z::');
tie @l, 'Tie::File', $file, recsep => '::', autochomp => 0;
is(join('|', @l), 'x::|y::|z::', 'recsep, and records read with it when autochomp is off');
$l[1] = 'long';
untie @l;
is(content(), 'x::long::z::', 'stores with that separator');

put("1\n2\n3\n");
$t = tie @l, 'Tie::File', $file;
$t->defer;
$l[0] = 'one';
$l[2] = 'three';
is(content() . ' ' . $l[0], '1\n2\n3\n one', 'defer holds the changes back, which read back all the same');
$t->flush;
is(content(), 'one\n2\nthree\n', 'until flush');
$t->defer;
$l[1] = 'lost';
$t->discard;
is($l[1] . ' ' . content(), '2 one\n2\nthree\n', 'discard drops them');
undef $t;
untie @l;

tie my @ro, 'Tie::File', $file, mode => O_RDONLY or die;
is($ro[1], '2', 'a read-only file reads');
ok(!eval { $ro[0] = 'no'; 1 } && $@ =~ /^Tie::File: can't write to a file opened read-only at / ? 1 : 0, 'and refuses writes');
untie @ro;
ok(!tie(my @none, 'Tie::File', "$dir/missing/f") && $!{ENOENT} ? 1 : 0, 'a file that cannot be opened: tie fails with $!');
ok(!eval { tie my @x, 'Tie::File', $file, colour => 1; 1 } && $@ =~ /^Tie::File: unknown option 'colour'/ ? 1 : 0, 'an unknown option dies');
done_testing();
