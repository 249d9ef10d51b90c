# requires: programs
# What cannot be declared, and an assignment that is neither a list nor a
# scalar one.
my (1);
my $c;
($c ? @a : $b) = 1;
