# requires: patterns
# A die while a code block compiles (here the lexer meets a stray byte)
# stops the program with the failure status.
print "not reached\n" if "ac" =~ /a(?{ 2  })c/;
