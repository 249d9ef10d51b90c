# requires: programs
# A die out of a sub called at the top of the program, after a counting
# loop: the program ends with the message and status 255, and nothing
# more (freeing the program's ops read the sub's pad, left current).
for my $i (0 .. 1) { }
sub fail { my $x = 1; die "failed\n" }
fail();
