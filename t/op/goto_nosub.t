# requires: programs
# goto with a code reference needs a sub to replace.
my $c = sub { 1 };
goto $c;
