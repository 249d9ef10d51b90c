# requires: programs
# The tokenizer: operators against terms, quoting, here-documents,
# documentation between statements and the logical end of the program.
print "a" . "b" x 2, "\n";
my $x = 10;
my $y = $x -1;
print $y, "\n";
print qw(a b c), "\n";
print <<A . <<'B';
x $x
A
y $x
B
print "${\ 'in'}side\n";

=head1 skipped

print "not printed\n";

=cut

print "after pod\n";
print __LINE__, "\n";
print "last\n";
__END__
print "not run\n";
