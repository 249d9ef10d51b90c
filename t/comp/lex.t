# requires: programs
# The tokenizer: here-documents of every quoting, strings and their
# escapes, documentation between statements, line numbers and the logical
# end of the program.
my $x = "ten";
print "a" . 'b' . "\n";
print <<A . <<'B' . <<"C";
x $x
A
y $x
B
z $x
C
print "tab:\t|", 'no\tescape', "|\n";

=head1 skipped

print "not printed\n";

=cut

print "after pod\n";
print __LINE__, " ", __PACKAGE__, "\n";
print "last\n";
__END__
print "not run\n";
