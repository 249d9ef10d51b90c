# requires: programs io
# The first open of an in-memory file loads its layer's module, whose
# BEGIN blocks can move the argument stack: the open still reads the
# reference it was given (the program does nothing before it, so that
# the stack is as small as it starts).
open(my $f, "<", \"one\ntwo\n") or die "open: $!";
print <$f>;
my @list = ("x") x 3;
open(my $g, "<", \join(",", @list, "\n")) or die "open: $!";
print <$g>;
