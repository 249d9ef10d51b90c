# requires: programs loops
# goto into a block enters it, with the default-on deprecation warning;
# a goto within its own block does not warn.
goto INSIDE;
print "skipped\n";
if (1) {
    print "not run\n";
  INSIDE: print "inside the if block\n";
}
{
    goto LATER;
    print "skipped\n";
  LATER: print "same block\n";
}
print "after\n";
