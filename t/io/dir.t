# requires: filesys
# Directory handles.
require "./t/lib/test.tqk";
plan(14);

my $dir = "t/io/tmp-dir-$$";
mkdir($dir) or die "mkdir: $!";
for my $n ("a", "b", "c") { open(my $fh, ">", "$dir/$n") or die; close($fh); }

ok(opendir(D, $dir), "opendir");
my @all = readdir(D);
is(scalar(@all), 5, "list context gives every entry with . and ..");
my %seen = map { $_ => 1 } @all;
ok($seen{"."} && $seen{".."} && $seen{a} && $seen{b} && $seen{c}, "the names");
is(scalar(@{[readdir(D)]}), 0, "a second read gives the empty list");
$! = 0;
ok(!defined(scalar(readdir(D))), "scalar readdir at the end is undef");
is($! + 0, 9, "and leaves EBADF");
rewinddir(D);
my $pos = telldir(D);
my $first = readdir(D);
is($first, $all[0], "rewinddir starts again at the first entry");
seekdir(D, $pos);
is(scalar(readdir(D)), $first, "seekdir back to a telldir position");
ok(closedir(D), "closedir");

my @w;
local $SIG{__WARN__} = sub { push @w, $_[0] };
use warnings;
my $r = readdir(D);
ok(!defined($r), "readdir on a closed dirhandle is undef");
is($w[0], "readdir() attempted on invalid dirhandle D at $0 line " . (__LINE__ - 2) . ".\n", "with a warning naming it");
ok(!opendir(E, "$dir/none"), "opendir of a missing directory fails");

# A value that names no handle is an invalid dirhandle for every operation.
{
    no warnings;
    my @bad;
    for my $h ("no_such_handle", undef, "", 1.5) {
        for my $op ([telldir => sub { telldir($_[0]) }], [seekdir => sub { seekdir($_[0], 0) }],
                    [rewinddir => sub { rewinddir($_[0]) }], [closedir => sub { closedir($_[0]) }],
                    [readdir => sub { scalar readdir($_[0]) }]) {
            my $r = eval { $op->[1]->($h) };
            push @bad, "$op->[0](" . ($h // 'undef') . "): " . ($@ || $r) if $@ || defined $r;
        }
    }
    is(join("; ", @bad), "", "directory operations on a name that is no handle give undef");
}

# Under taint checks the names are tainted, in both contexts.
my $taint = `$^X -T -e 'opendir(my \$d, "$dir") or die; my \@n = readdir(\$d); rewinddir(\$d); my \$one = readdir(\$d); for my \$n (\$n[0], \$one) { print eval { unlink("$dir/none-" . \$n); 1 } ? "clean " : "tainted " } print eval { unlink("$dir/none"); 1 } ? "clean" : "tainted"'`;
is($taint, "tainted tainted clean", "readdir names are tainted under -T");

unlink("$dir/a", "$dir/b", "$dir/c");
rmdir($dir);
