# Running out of memory ends the program the way exit does: the END
# blocks run and what the handles hold (output not yet written) goes
# out, after the message.
END { print "END block\n" }
print "written before\n";
my $x = "";
vec($x, 1 << 61, 64) = 1;
print "not reached\n";
