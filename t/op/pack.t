# requires: programs
# pack and unpack as operators: byte templates, groups, lengths, checksums
# and character mode, printed as hex so that the output is plain text.
print unpack("H*", pack("n N v", 258, 16909060, 513)), "\n";
print unpack("H*", pack("A3 A5 Z3", "abcdef", "ab", "abc")), "\n";
print unpack("H*", pack("n/a*", "hello")), "\n";
print unpack("H*", pack("w w", 128, 300)), "\n";
print unpack("H*", pack("d", 1)), "\n";
print unpack("H*", pack("q> Q", -2, 1)), "\n";
@v = unpack("C*", "abc");
print "@v\n";
@v = unpack("n/a* a", "\0\3abcdef");
print "@v\n";
print unpack("%32C*", "abc"), "\n";
@v = unpack("(a)3", "xyz");
print "@v\n";
$s = unpack("(a)3", "xyz");
print "$s\n";
$u = pack("U", 0x263A);
@v = unpack("U*", $u);
print "@v\n";
@v = unpack("U0 C*", $u);
print "@v\n";
@v = unpack("w2", pack("w2", 18446744073709551615, 0));
print "@v\n";
eval { pack("w", -1) }; print $@ eq "Cannot compress negative numbers in pack at " . __FILE__ . " line " . __LINE__ . ".\n" ? "negative BER dies\n" : "wrong: $@";
# an infinity or NaN has no BER digits
for my $c (["an infinity", 9**9**9], ["a NaN", -(9**9**9) / -(9**9**9)]) {
    eval { pack("w", $c->[1]) }; print $@ =~ /^Cannot compress integer in pack at / ? "BER of $c->[0] dies\n" : "wrong: $@";
}
eval { unpack("n/", "ab") }; print $@ eq "Code missing after '/' in unpack at " . __FILE__ . " line " . __LINE__ . ".\n" ? "missing code dies\n" : "wrong: $@";
# A group repeated with * runs until the input ends, whatever counts its
# own items have.
for $t ("(a)*", "(A2)*", "(a1)*", "(C)*", "(a2 a)*", "((a)2)*", "(a)2") {
    @v = unpack($t, "abcdef");
    print "$t: @v\n";
}
@v = unpack("(a)*", "");
print scalar(@v), "\n";
# checksums of floating-point items: the sum modulo 2**bits, also for
# negative sums far below it (which used to take for ever)
for my $c (['%d', -1.5], ['%16d', -1e300], ['%32d', -3e18], ['%8d', 1e20 + 1]) {
    my ($t, $v) = @$c;
    print "$t ", unpack($t, pack("d", $v)), "\n";
}
# a group repeated by a count from the data stops at the end of the data
# (the counts here are 2**32 - 1 and about 2**51: damaged data must not
# ask for that many values), like a star count; a count in the template
# still repeats past the end
@v = unpack("N/(C)", "\xff\xff\xff\xff\x01\x02");
print "@v\n";
@v = unpack("C/(a2)", "\x05abcd");
print scalar(@v), " [@v]\n";
@v = unpack("q</(a1)", "3\xe2\xe2\xe2\xe2\xe2\x08\0xy");
print scalar(@v), " [@v]\n";
@v = unpack("(a2)3", "abcd");
print scalar(@v), " [@v]\n";
# a checksum group over an odd tail reads nothing but gives a value
@v = unpack("N/(%S)", "\x01\x00\x00\x66\x01\x00\x02\x00\x07");
print scalar(@v), " [@v]\n";
