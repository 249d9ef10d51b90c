# A die in the lexer (an unrecognised character) abandons the parse: the
# ops built so far are freed once each.  The block of a call to a sub
# taking a block already belongs to the sub made for it.
require "./t/lib/test.tqk";

for my $n (1 .. 3) {
    # each eval redefines the sub, which frees the code of the one before
    my $ok = eval "sub takes_block (&) { } takes_block { /x/; 1 } \x{9b}; 1";
    ok(!$ok && $@ =~ /^Unrecognized character \\x9B/ ? 1 : 0, "parse $n abandoned after a block argument");
}

done_testing();
