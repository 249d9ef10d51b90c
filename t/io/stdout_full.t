# Output that the standard output cannot take at the end of the program is
# reported and fails the program; a status set by exit or die stays.
my @programs = (
    'print "lost\n"',
    'print "lost\n"; exit 3',
    'print "lost\n"; $! = 0; die "dead\n"',
    'print "kept\n"; close(STDOUT); 1',
);
for my $p (@programs) {
    my $status = system($^X, '-e', 'open(STDOUT, ">", "/dev/full") or die "$!\n"; ' . $p);
    print "$p: ", $status >> 8, "\n";
}
open(STDOUT, '>', '/dev/full') or die "/dev/full: $!\n";
print "this one too\n";
