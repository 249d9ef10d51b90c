# requires: programs
# References: \ refers to the variable itself, so writes go through it, and
# ref names the referent's type.
my $x = 1;
my $r = \$x;
$$r = 7;
print "$x ", ref($r), "\n";

# A handle alone used as a glob is an unnamed glob that still holds it.
my $io = *STDERR{IO};
my $g = *$io;
print "[$g] ", fileno($g), "\n";
