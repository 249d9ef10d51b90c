# requires: programs
# Lexical names must be legal; every bad one is reported and compilation
# goes on to the end.
my $1;
my @2 = ();
my $^W;
our $3;
my $_;
my $fine;
print "not reached\n";
